// The wizard in this process, on the stub's own templates: a fixture that
// sets up the state the entry would have made, starts the frame and runs its
// messages, and install threads that stand in for the real one.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "startup/life_cycle.h"
#include "startup/run_state.h"
#include "startup/script.h"
#include "startup/setup_state.h"
#include "support/runtime.h"
#include "support/strings.h"
#include "ui/wizard_frame_win32.h"
#include "ui/wizard_pages_win32.h"
#include "ui_test_support.h"

namespace wizardtest {

constexpr unsigned short kEnglish = 9;
constexpr unsigned short kGerman = 7;
// Message boxes carry the setup caption; the frame's title is page text 0,
// "Page <n>", so a box is never mistaken for the frame.
const char kBoxCaption[] = "Probe 1.0 Setup";

// A path the Windows side can open: a Unix one is on drive Z:.
inline std::string WindowsPath(const char* path)
{
    return path[0] == '/' ? std::string("Z:") + path : std::string(path);
}

// What a stand-in install thread does and saw.
struct FakeInstall {
    HANDLE release = nullptr;      // set by the test: the thread finishes
    bool abort = false;            // finish with FM_INSTALLABORTED instead of Next
    std::atomic<bool> sawQuit{false};
    std::atomic<int> steps{0};
    std::atomic<int> stepsWhileAsked{-1};
};
inline FakeInstall* fakeInstall = nullptr;

// Works in steps until released or told to quit, waiting on the gate before
// each step and setting the progress bar by a sent message, as the real
// thread does in the middle of a file.
inline DWORD WINAPI FakeInstallThread(LPVOID parameter)
{
    MSG message;
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    const HWND page = static_cast<HWND>(parameter);
    const HWND frame = GetParent(page);
    FakeInstall& fake = *fakeInstall;
    for (;;) {
        WaitForSingleObject(run.workerGateEvent, INFINITE);
        if (PeekMessageA(&message, reinterpret_cast<HWND>(-1), WM_QUIT, WM_QUIT, PM_REMOVE)) {
            fake.sawQuit = true;
            PostMessageA(frame, 0x40C /* FM_INSTALLABORTED */, 0, 0);
            return 0;
        }
        if (WaitForSingleObject(fake.release, 0) == WAIT_OBJECT_0) break;
        ++fake.steps;
        SendMessageA(GetDlgItem(page, 1023), PBM_SETPOS, fake.steps % 100, 0);
        Sleep(5);
    }
    if (fake.abort) {
        PostMessageA(frame, 0x40C, 0, 0);
        return 0;
    }
    SetEvent(run.installDoneEvent);
    PostMessageA(frame, WM_COMMAND, 1011, 0);
    return 0;
}

// A window's client area as a screenshot of the screen sees it: one
// COLORREF per pixel, row by row.
inline std::vector<COLORREF> CaptureClient(HWND window, int* width, int* height)
{
    RECT client;
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    *width = client.right;
    *height = client.bottom;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = *width;
    info.bmiHeader.biHeight = -*height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, *width, *height, screen, origin.x, origin.y, SRCCOPY);
    GdiFlush();
    std::vector<COLORREF> pixels(static_cast<size_t>(*width) * *height);
    const DWORD* const row = static_cast<const DWORD*>(bits);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const DWORD bgr = row[i];
        pixels[i] = RGB(bgr >> 16 & 0xFF, bgr >> 8 & 0xFF, bgr & 0xFF);
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

class WizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartupStep(0));
        // The stub as linked: the packed stub's file holds its templates deflated.
        const char* stub = std::getenv("MARLIN_STUB_RESOURCES");
        ASSERT_NE(stub, nullptr) << "MARLIN_STUB_RESOURCES is not set";
        resources = LoadLibraryExA(WindowsPath(stub).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(resources, nullptr) << stub;
        run.instance = reinterpret_cast<HINSTANCE>(resources);
        setup.languageId = kEnglish;
        setup.installSucceeded = true;
        setup.setupCaption = DuplicateText(kBoxCaption);
        UseDialogSet(0);
        const char* const buttons[] = {"< &Back", "&Next >", "Cancel", "&Install", "E&xit", "&Yes",
                                       "&No", "&Browse...", "Finish"};
        for (int i = 0; i < 9; ++i) setup.buttonTexts[kEnglish].Set(i, buttons[i]);
        setup.messageTexts[kEnglish].Set(0, "Quit before installing?");
        setup.messageTexts[kEnglish].Set(2, "Not a full path.");
        setup.messageTexts[kEnglish].Set(8, "Quit while installing?");
        setup.errorTexts[kEnglish].Set(31, "The target drive is not exists.");
        for (int page = 0; page < kPageCount; ++page)
            setup.pages[page].texts[kEnglish].Set(0, ("Page " + std::to_string(page)).c_str());
        SetVariable("%INSTALLPATH%", "C:\\Program Files\\Probe");
        SetVariable("%SHORTCUTSGROUP%", "Probe Group");
        savedThreadStart = installThreadStart;
        installThreadStart = FakeInstallThread;
        fake.release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        fakeInstall = &fake;
    }

    void TearDown() override
    {
        if (IsWindow(frame)) DestroyWindow(frame);
        SetEvent(fake.release);
        if (wizard.installThread) WaitForSingleObject(wizard.installThread, 5000);
        Pump(50);
        DropQuit();
        installThreadStart = savedThreadStart;
        fakeInstall = nullptr;
        CloseHandle(fake.release);
        ZeroBytes(&wizard, sizeof wizard);
        Cleanup();
        if (resources) FreeLibrary(resources);
    }

    // Selects the dialog set and the palette, fonts and brushes of step 1.
    void UseDialogSet(int offset)
    {
        setup.dialogSetOffset = offset;
        for (int page = 0; page < 12; ++page) setup.pages[page].dialogId = offset + 129 + page;
        setup.pages[PAGE_UNINSTALLER].dialogId = offset + 141;
        StartupStep(1);
    }

    void ShowOnly(std::initializer_list<int> shown)
    {
        for (PageRecord& page : setup.pages) page.shown = false;
        for (int page : shown) setup.pages[page].shown = true;
    }

    HWND StartWizard()
    {
        frame = CreateDialogParamA(run.instance, MAKEINTRESOURCEA(142 + setup.dialogSetOffset), nullptr,
                                   WizardFrameProc, 0);
        run.frameWindow = frame;
        Pump(100);
        return frame;
    }

    // Runs this thread's messages as the entry's loop does, for ms.
    void Pump(DWORD ms)
    {
        const DWORD start = GetTickCount();
        do {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    quitPosted = true;
                    continue;
                }
                if (!IsWindow(frame) || !IsDialogMessageA(frame, &message)) DispatchMessageA(&message);
            }
            Sleep(5);
        } while (GetTickCount() - start < ms);
    }

    // Pumps until the frame is gone; false after ms.
    bool PumpUntilGone(DWORD ms)
    {
        const DWORD start = GetTickCount();
        while (IsWindow(frame)) {
            if (GetTickCount() - start >= ms) return false;
            Pump(10);
        }
        return true;
    }

    void DropQuit()
    {
        MSG message;
        while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
    }

    void Press(int id)
    {
        SendMessageA(frame, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(frame, id)));
        Pump(50);
    }

    // Enter or Esc as the dialog manager passes it on: to the frame, or to
    // the page when the focus is inside it.
    void Key(int command, bool insidePage)
    {
        SendMessageA(insidePage ? wizard.page : frame, WM_COMMAND, command, 0);
        Pump(50);
    }

    std::string Title() const { return driver::WindowText(frame); }
    std::string FrameText(int id) const { return driver::ControlText(frame, id); }
    std::string PageText(int id) const { return driver::ControlText(wizard.page, id); }
    bool FrameShows(int id) const { return IsWindowVisible(GetDlgItem(frame, id)) != FALSE; }
    bool FrameEnables(int id) const { return IsWindowEnabled(GetDlgItem(frame, id)) != FALSE; }
    bool PageShows(int id) const { return IsWindowVisible(GetDlgItem(wizard.page, id)) != FALSE; }
    bool PageChecks(int id) const
    {
        return SendDlgItemMessageA(wizard.page, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
    }

    HMODULE resources = nullptr;
    HWND frame = nullptr;
    bool quitPosted = false;
    FakeInstall fake;
    LPTHREAD_START_ROUTINE savedThreadStart = nullptr;
};

} // namespace wizardtest
