// Pictures of the wizard with the example product's own texts: every page of
// both dialog sets, the background window and the uninstaller's leftover
// page, each taken from the screen into a BMP file. `make screenshots` runs
// this with MARLIN_SCREENSHOTS naming the folder; otherwise the pictures go
// to a temporary folder and the test only checks that each page could be
// shown and taken.
#include "wizard_test_support.h"

#include <cstdio>
#include <vector>

#include "startup/package_win32.h"
#include "support/folders.h"
#include "tests/win32/test_files.h"
#include "ui/background_win32.h"
#include "ui/leftover_tree_win32.h"

namespace {

using wizardtest::WindowsPath;
using wizardtest::WizardTest;

// The window as the screen shows it, written as a 24-bit BMP; false when
// nothing could be taken.
bool SaveWindow(HWND window, const std::string& path)
{
    RECT bounds;
    GetWindowRect(window, &bounds);
    // A maximised window's borders lie off the screen, which has no pixels there.
    const RECT screenArea = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // Clipping to the primary screen keeps BitBlt within pixels that exist. A window lying wholly
    // off screen leaves an empty rectangle, and the function returns false.
    IntersectRect(&bounds, &bounds, &screenArea);
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    if (width <= 0 || height <= 0) return false;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // bottom-up, as BMP files store it
    info.bmiHeader.biPlanes = 1;
    // Twenty-four bits means three bytes per pixel and no colour table, so the pixel data follows
    // the info header directly.
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    // A DIB section exposes its pixels through bits, and those pixels are written to the file
    // unchanged.
    const HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    // The copy is taken from the screen, not from the window, so anything covering the window at
    // that moment is captured too.
    BitBlt(memory, 0, 0, width, height, screen, bounds.left, bounds.top, SRCCOPY);
    // GdiFlush makes sure the batched BitBlt has finished before the pixels are read through bits.
    GdiFlush();
    // Each BMP row is padded to a multiple of four bytes. A width of 101 gives 303 bytes, which is
    // rounded up to 304.
    const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD imageBytes = rowBytes * height;
    BITMAPFILEHEADER file = {};
    // 0x4D42 is the "BM" signature stored little-endian.
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + imageBytes;
    bool written = false;
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        written = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                  std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                  std::fwrite(bits, imageBytes, 1, out) == 1;
        // The close is checked as well, because buffered data can fail only when it is flushed.
        written = std::fclose(out) == 0 && written;
    }
    // The GDI objects are released whether or not the file was written.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return written;
}

class WizardScreenshots : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        const char* folder = std::getenv("MARLIN_SCREENSHOTS");
        if (folder) {
            out = WindowsPath(folder);
        } else {
            out = testfiles::TempPath("marlin-screenshots");
        }
        // The result is ignored, so a folder that already exists is simply reused.
        CreateDirectoryA(out.c_str(), nullptr);
        // The example product's package: its pages, texts, licence and readme.
        const char* example = std::getenv("MARLIN_EXAMPLE_INSTALLER");
        ASSERT_NE(example, nullptr) << "MARLIN_EXAMPLE_INSTALLER is not set";
        HANDLE file = CreateFileA(WindowsPath(example).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << example;
        // Only the leading header is read here, and LoadPackage receives it together with a source
        // over the open file.
        unsigned char header[kDosHeaderSize];
        DWORD done = 0;
        ReadFile(file, header, sizeof header, &done, nullptr);
        // The setup state is released and built again, so the example package loads into a fresh
        // state.
        ReleaseSetupState();
        InitSetupState();
        ResolveAllFolders(&setup.folderPaths);
        StartupStep(2); // the language names
        ASSERT_EQ(LoadPackage(FilePackageSource(&file), header), PACKAGE_LOADED);
        CloseHandle(file);
        // English is set after loading, so every picture uses the same language.
        setup.languageId = wizardtest::kEnglish;
        SetVariable("%INSTALLPATH%", "C:\\Program Files\\Hello Marlin");
    }

    // Shows page alone in the given set and saves the frame.
    void Take(int page, int offset, const std::string& name)
    {
        UseDialogSet(offset);
        ShowOnly({page});
        ASSERT_NE(StartWizard(), nullptr) << name;
        // The installing page is given a status text, a file name and a progress of 40, so the
        // picture shows a page that is part way through.
        if (page == PAGE_INSTALLING) {
            SetDlgItemTextA(wizard.page, 1004, GetText(setup.pages[PAGE_INSTALLING].texts, 4));
            SetDlgItemTextA(wizard.page, 1005, "C:\\Program Files\\Hello Marlin\\hello.exe");
            SendDlgItemMessageA(wizard.page, 1023, PBM_SETPOS, 40, 0);
        }
        // Pumping for 250 ms lets the page paint before the screen is read.
        Pump(250);
        Save(frame, name);
        DestroyWindow(frame);
        Pump(20);
        DropQuit();
    }

    void Save(HWND window, const std::string& name)
    {
        const std::string path = out + "\\" + name + ".bmp";
        EXPECT_TRUE(SaveWindow(window, path)) << path;
        // Every path is recorded even when saving failed, so the final checks still cover it.
        taken.push_back(path);
    }

    std::string out;
    std::vector<std::string> taken;
};

TEST_F(WizardScreenshots, EveryPageOfBothSetsTheBackgroundAndTheLeftoverPage)
{
    struct Page {
        int index;
        const char* name;
    };
    const Page pages[] = {{0, "language"}, {1, "welcome"},    {2, "licence"}, {3, "readme"},
                          {6, "destination"}, {8, "start-menu"}, {9, "ready"}, {10, "installing"},
                          {11, "finish"}};
    // The shortcut, readme and launch options are switched on, so the pages that offer them have
    // their boxes to show.
    setup.hasGroupShortcuts = setup.createGroupShortcuts = true;
    setup.hasDesktopShortcuts = setup.createDesktopShortcuts = true;
    setup.openReadme = setup.launchProgram = true;
    for (int offset : {0, 20})
        for (const Page& page : pages)
            Take(page.index, offset, std::string(offset ? "compact-" : "large-") + page.name);

    // The background behind the welcome page, with a caption line.
    UseDialogSet(0);
    setup.backgroundEnabled = true;
    setup.backgroundTopColor = RGB(0, 0, 128);
    setup.backgroundBottomColor = RGB(0, 0, 0);
    setup.backgroundCaptions.Clear();
    setup.backgroundCaptions.Add("\"%PRODUCTTITLE% Setup\",left,top,24,16,Arial,28,0,7,1,0,0xFFFFFF,2,0x000000");
    StartupStep(1);
    // The background window is created first, so that it can be passed as the frame's parent.
    const HWND background = CreateBackgroundWindow(GetModuleHandleA(nullptr));
    ASSERT_NE(background, nullptr);
    ShowOnly({1});
    // The frame is made directly over the background window instead of through StartWizard, and it
    // is stored in run.frameWindow.
    frame = CreateDialogParamA(run.instance, MAKEINTRESOURCEA(142), background, WizardFrameProc, 0);
    run.frameWindow = frame;
    Pump(400);
    Save(background, "background");
    DestroyWindow(frame);
    DestroyWindow(background);
    // The window class the background used is unregistered, so it does not stay registered after
    // the test.
    UnregisterClassA("BGWnd", GetModuleHandleA(nullptr));
    Pump(20);
    DropQuit();
    setup.backgroundEnabled = false;

    // The uninstaller dialog as the leftover page, over a folder made here.
    const std::string leftover = std::string(setup.folderPaths.Get(13 /* <ProgramFiles> */)) + "\\Hello Marlin";
    // The leftover folder gets one subfolder and one empty file, so the expanded tree shows both
    // kinds of item.
    CreateDirectoryA(leftover.c_str(), nullptr);
    CreateDirectoryA((leftover + "\\Settings").c_str(), nullptr);
    if (FILE* note = std::fopen((leftover + "\\notes.txt").c_str(), "wb")) std::fclose(note);
    for (int offset : {0, 20}) {
        UseDialogSet(offset);
        setup.pages[PAGE_UNINSTALLER].texts[wizardtest::kEnglish].Set(0, "HelloMarlin Uninstall");
        // Adding the offset to 141 picks the uninstaller template of the chosen dialog set.
        const HWND dialog = CreateDialogParamA(run.instance, MAKEINTRESOURCEA(141 + offset), nullptr,
                                               WizardPageProc, PAGE_UNINSTALLER);
        ASSERT_NE(dialog, nullptr);
        SetDlgItemTextA(dialog, 1012, "Finish");
        SetDlgItemTextA(dialog, 1001, "Uninstall Completed");
        const char* const explanation =
            "Some folders contain files that were not created by this installation and cannot be deleted "
            "automatically. You can delete them yourself: select the check box next to a file or a folder "
            "and then click 'Delete'.";
        SetDlgItemTextA(dialog, 1002, "Hello Marlin 1.2 has been successfully removed from your computer.");
        // The compact set takes the explanation in control 1007 and hides the two text controls
        // that the large set uses.
        SetDlgItemTextA(dialog, offset ? 1007 : 1003, explanation);
        if (offset) {
            ShowWindow(GetDlgItem(dialog, 1002), SW_HIDE);
            ShowWindow(GetDlgItem(dialog, 1003), SW_HIDE);
        }
        for (int hidden : {1004, 1023}) ShowWindow(GetDlgItem(dialog, hidden), SW_HIDE);
        for (int shown : {1010, 1011, 1026}) ShowWindow(GetDlgItem(dialog, shown), SW_SHOW);
        // Only the folder made here is listed, so the tree shows a single root.
        run.leftoverFolders.Clear();
        run.leftoverFolders.Add(leftover.c_str());
        const HWND tree = GetDlgItem(dialog, 1026);
        FillLeftoverTree(tree);
        // The first root is expanded, so the picture shows Settings and notes.txt beneath it.
        SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        ShowWindow(dialog, SW_SHOW);
        Pump(300);
        Save(dialog, offset ? "compact-leftover" : "large-leftover");
        DestroyWindow(dialog);
    }
    DeleteTree(leftover.c_str());

    // Nine pages in each of the two sets, one background and two leftover pages add up to 21
    // pictures.
    ASSERT_EQ(taken.size(), 2 * 9 + 1 + 2u);
    for (const std::string& path : taken) {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        EXPECT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) << path;
        // More than 10000 bytes rules out a file that holds little beyond its headers.
        EXPECT_GT(data.nFileSizeLow, 10000u) << path;
    }
}

} // namespace
