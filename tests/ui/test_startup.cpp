// The start-up steps, mode selection and clean-up. The reads of the running
// executable go through a PackageSource, so the failures a real file cannot
// be made to produce (a short header, a failed size query) are provoked here.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "startup/life_cycle.h"
#include "startup/run_state.h"
#include "startup/setup_state.h"
#include "support/runtime.h"
#include "support/shell_binding.h"
#include "support/strings.h"
#include "support/system_library.h"
#include "ui_test_support.h"

namespace {

using uitest::Answer;
using uitest::WindowAnswerer;

// A file in memory with switchable faults.
struct FakeFile {
    // These are the bytes every read is served from.
    std::vector<unsigned char> bytes;
    // Seek sets the position and each Read moves it forward by the bytes it returned.
    unsigned position = 0;
    // The size is still written when the query fails, so a caller that trusts it anyway gets a
    // real number.
    bool sizeFails = false;
    // When this is set, every Read fails and reports 0 bytes done.
    bool readFails = false;
    unsigned readLimit = 0xFFFFFFFFu;  // the most one read returns

    // The source keeps a pointer to this FakeFile as its context, so the file must outlive every
    // use of the source.
    PackageSource Source() { return PackageSource{this, GetSize, Seek, Read}; }

    static bool GetSize(void* context, unsigned long long* size)
    {
        FakeFile* const file = static_cast<FakeFile*>(context);
        *size = static_cast<unsigned>(file->bytes.size());
        return !file->sizeFails;
    }
    static bool Seek(void* context, unsigned long long offset)
    {
        // Seek never fails; a position past the end makes later reads return 0 bytes.
        static_cast<FakeFile*>(context)->position = offset;
        return true;
    }
    static bool Read(void* context, void* buffer, unsigned count, unsigned* done)
    {
        FakeFile* const file = static_cast<FakeFile*>(context);
        *done = 0;
        if (file->readFails) return false;
        // Left is what remains from the position to the end, and 0 past the end. For the 63-byte
        // file, a 64-byte header read at 0 gets 63.
        const unsigned left =
            file->position < file->bytes.size() ? static_cast<unsigned>(file->bytes.size()) - file->position : 0;
        unsigned n = count < left ? count : left;
        // With readLimit 40, a 64-byte request returns 40 and still reports success.
        if (n > file->readLimit) n = file->readLimit;
        std::memcpy(buffer, file->bytes.data() + file->position, n);
        file->position += n;
        *done = n;
        return true;
    }
};

// 64 header bytes ("MZ", package offset at 0x12) and some more.
FakeFile FileWithPackageOffset(unsigned packageOffset, size_t size = 4096)
{
    // Every byte is filled with a non-zero value, so only the offset bytes set below can be zero.
    FakeFile file;
    file.bytes.assign(size, 0x5A);
    file.bytes[0] = 'M';
    file.bytes[1] = 'Z';
    // The offset is stored little-endian in two bytes, so 0x6000 becomes 0x00 followed by 0x60.
    file.bytes[0x12] = static_cast<unsigned char>(packageOffset);
    file.bytes[0x13] = static_cast<unsigned char>(packageOffset >> 8);
    return file;
}

// Every test starts from the state of a fresh process and cleans up after.
class StartupTest : public ::testing::Test {
protected:
    // Cleanup runs after every test, including the tests that stop partway through start-up.
    void TearDown() override { Cleanup(); }
};

TEST_F(StartupTest, ModeComesFromThePackageOffset)
{
    const struct {
        unsigned offset;
        ProgramMode expected;
    } cases[] = {{0, MODE_UNINSTALLER}, {0x6000, MODE_INSTALLER}, {1, MODE_INSTALLER}, {0xFFFF, MODE_INSTALLER}};
    for (const auto& c : cases) {
        FakeFile file = FileWithPackageOffset(c.offset);
        // A watcher with no caption catches any box at all, and none may appear.
        WindowAnswerer watcher(Answer::Press(IDOK));
        unsigned char header[kDosHeaderSize];
        EXPECT_EQ(ReadProgramMode(file.Source(), header), c.expected) << c.offset;
        watcher.Stop();
        EXPECT_FALSE(watcher.Seen().found) << "a message was shown for offset " << c.offset;
    }
}

TEST_F(StartupTest, AShortOrFailedHeaderReadIsReported)
{
    // The short file is one byte under the 64-byte header, the sliced file returns 40 bytes per
    // read, and the failing file refuses every read; all three must produce the same message.
    FakeFile shortFile = FileWithPackageOffset(0x6000, 63);
    FakeFile slicedFile = FileWithPackageOffset(0x6000);
    slicedFile.readLimit = 40;  // a read that returns less than asked for
    FakeFile failingFile = FileWithPackageOffset(0x6000);
    failingFile.readFails = true;
    FakeFile* const files[] = {&shortFile, &slicedFile, &failingFile};
    for (FakeFile* file : files) {
        WindowAnswerer answerer(Answer::Press(IDOK), "Marlinsetup");
        unsigned char header[kDosHeaderSize];
        EXPECT_EQ(ReadProgramMode(file->Source(), header), MODE_FAILED);
        const uitest::SeenWindow& seen = answerer.Seen();
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(seen.boxText, "Error reading the module file header.");
    }
}

TEST_F(StartupTest, PackageFailuresAreReportedAndEndTheRun)
{
    // RunInstallerMode works on the state that step 0 creates.
    ASSERT_TRUE(StartupStep(0));
    FakeFile sizeless = FileWithPackageOffset(2048);
    sizeless.sizeFails = true;
    FakeFile unreadable = FileWithPackageOffset(2048);
    FakeFile damaged = FileWithPackageOffset(2048);  // the sum field holds no sum
    const struct {
        FakeFile* file;
        bool readFailsAfterHeader;
        const char* expected;
    } cases[] = {
        {&sizeless, false, "Error retrieving the module file size."},
        {&unreadable, true, "Error verifying the file CRC."},
        {&damaged, false, "The installer file is damaged!"},
    };
    for (const auto& c : cases) {
        unsigned char header[kDosHeaderSize];
        // The header is copied before any fault is switched on, so it is intact and only the reads
        // made afterwards can fail.
        std::memcpy(header, c.file->bytes.data(), kDosHeaderSize);
        c.file->readFails = c.readFailsAfterHeader;
        WindowAnswerer answerer(Answer::Press(IDOK), "Marlinsetup");
        RunInstallerMode(c.file->Source(), header);
        const uitest::SeenWindow& seen = answerer.Seen();
        ASSERT_TRUE(seen.found) << c.expected;
        EXPECT_EQ(seen.boxText, c.expected);
        // Nothing of the wizard was built.
        EXPECT_EQ(run.dialogFont, nullptr) << c.expected;
        EXPECT_EQ(run.ownerWindow, nullptr) << c.expected;
    }
}

std::string SystemFolder()
{
    // GetSystemDirectoryA gives the folder without a trailing backslash, so the DLL name is added
    // with one.
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return folder;
}

std::string ModuleFileOf(HMODULE module)
{
    // A null module gives the path of the running test executable.
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    return path;
}

TEST_F(StartupTest, Step0BindsLibrariesFromTheSystemFolderAndCreatesTheState)
{
    ASSERT_TRUE(StartupStep(0));
    EXPECT_EQ(run.instance, GetModuleHandleA(nullptr));
    ASSERT_NE(run.richEditLibrary, nullptr);
    const std::string richEdit = ModuleFileOf(run.richEditLibrary);
    // Windows paths ignore case, so they are compared with lstrcmpiA.
    EXPECT_EQ(lstrcmpiA(richEdit.c_str(), (SystemFolder() + "\\riched32.dll").c_str()), 0) << richEdit;
    EXPECT_NE(commonControls.initCommonControls, nullptr);
    EXPECT_NE(shellFunctions.getPathFromIDList, nullptr);

    // The worker gate starts signalled and both done events start unsignalled.
    EXPECT_EQ(WaitForSingleObject(run.workerGateEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(run.installDoneEvent, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(run.uninstallDoneEvent, 0), WAIT_TIMEOUT);
    EXPECT_NE(run.threadToken, nullptr);
    // -1 means that no wizard page has been reached yet.
    EXPECT_EQ(setup.lastPageReached, -1);
    EXPECT_EQ(setup.folderPaths.Count(), kFolderCount);
    EXPECT_EQ(run.gradientSteps, 200);
    // 0x01000000 is the setting that Step1WizardBackgroundColour maps to the button face colour.
    EXPECT_EQ(run.wizardBackColor, 0x01000000u);
    EXPECT_STREQ(run.dialogFontFace, "MS Sans Serif");
    EXPECT_TRUE(run.restartDeleteList.IsCreated());
}

TEST_F(StartupTest, Steps3And4FindTheModuleAndItsFolder)
{
    ASSERT_TRUE(StartupStep(3));
    // The result of step 4 is not checked; the module folder is the module path up to its last
    // backslash.
    StartupStep(4);
    const std::string self = ModuleFileOf(nullptr);
    EXPECT_EQ(run.modulePath, self);
    EXPECT_EQ(run.moduleDir, self.substr(0, self.rfind('\\')));
}

TEST_F(StartupTest, CleanupIsSafeOnPartialStateAndTwice)
{
    // Cleanup must cope with a state where nothing was created, and with being called again at the
    // end of the test.
    Cleanup();  // nothing created at all
    ASSERT_TRUE(StartupStep(0));
    ASSERT_TRUE(StartupStep(3));  // no step 4, 5 or 6: partial state
    Cleanup();
    // Each handle and pointer must go back to null, which is what lets the second Cleanup find
    // nothing left to release.
    EXPECT_EQ(run.richEditLibrary, nullptr);
    EXPECT_EQ(run.workerGateEvent, nullptr);
    EXPECT_EQ(run.modulePath, nullptr);
    EXPECT_EQ(shellFunctions.library, nullptr);
    EXPECT_EQ(commonControls.library, nullptr);
    EXPECT_FALSE(setup.folderPaths.IsCreated());
    Cleanup();
}

// --- step 1: palette, fonts, brushes, pen ---

LOGFONTA FontOf(HFONT font)
{
    LOGFONTA description = {};
    GetObjectA(font, sizeof description, &description);
    return description;
}

COLORREF BrushColour(HBRUSH brush)
{
    LOGBRUSH description = {};
    GetObjectA(brush, sizeof description, &description);
    return description.lbColor;
}

TEST_F(StartupTest, Step1BuildsTheGradientPalette)
{
    ASSERT_TRUE(StartupStep(0));
    setup.backgroundTopColor = RGB(0, 100, 255);
    setup.backgroundBottomColor = RGB(255, 0, 55);
    setup.accentColor = RGB(1, 2, 3);
    StartupStep(1);
    ASSERT_NE(run.palette, nullptr);

    PALETTEENTRY entries[230] = {};
    // 222 entries are expected: 20 black ones, 200 gradient steps at 20 to 219, the accent at 220
    // and the button face at 221.
    ASSERT_EQ(GetPaletteEntries(run.palette, 0, 230, entries), 222u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(entries[i].peRed | entries[i].peGreen | entries[i].peBlue, 0) << i;
    }
    const struct {
        int entry;
        int red, green, blue;
    } expected[] = {
        {20, 0, 100, 255},    // the top colour
        {120, 128, 50, 155},  // step 100 of 199, each channel truncated towards zero
        {219, 255, 0, 55},    // the bottom colour
        {220, 1, 2, 3},       // the accent
    };
    for (const auto& e : expected) {
        EXPECT_EQ(entries[e.entry].peRed, e.red) << e.entry;
        EXPECT_EQ(entries[e.entry].peGreen, e.green) << e.entry;
        EXPECT_EQ(entries[e.entry].peBlue, e.blue) << e.entry;
    }
    const COLORREF buttonFace = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(RGB(entries[221].peRed, entries[221].peGreen, entries[221].peBlue), buttonFace);
    // The accent brush and pen refer to palette entry 220 instead of holding an RGB value.
    EXPECT_EQ(BrushColour(run.accentBrush), PALETTEINDEX(220));
    LOGPEN pen = {};
    GetObjectA(run.accentPen, sizeof pen, &pen);
    EXPECT_EQ(pen.lopnColor, PALETTEINDEX(220));
}

TEST_F(StartupTest, Step1FontsAndFooterFollowTheDialogSet)
{
    // Offset 0 gives a 12-point title and a 48-pixel footer at 96 dpi; offset 20 gives 10 points
    // and 33 pixels.
    const struct {
        int dialogSetOffset;
        int titlePoints;
        int footerHeight; // at 96 dpi
    } cases[] = {{0, 12, 48}, {20, 10, 33}};
    // Points and pixels at 96 dpi, on the screen's own resolution: the program
    // is DPI-aware (its manifest says so), so its dialogs grow with it.
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    for (const auto& c : cases) {
        // Each case builds its own state and cleans it up at the end, because step 1 reads
        // settings that are changed after step 0.
        ASSERT_TRUE(StartupStep(0));
        setup.dialogSetOffset = c.dialogSetOffset;
        lstrcpyA(run.titleFontFace, "Arial");
        StartupStep(1);
        EXPECT_EQ(run.screenDpi, dpi);
        const LOGFONTA dialogFont = FontOf(run.dialogFont);
        // A negative height gives the character height; 8 points at 96 dpi is -MulDiv(8, 96, 72) =
        // -11.
        EXPECT_EQ(dialogFont.lfHeight, -MulDiv(8, dpi, 72));
        EXPECT_EQ(dialogFont.lfWeight, 400);
        EXPECT_STREQ(dialogFont.lfFaceName, "MS Sans Serif");
        EXPECT_EQ(dialogFont.lfQuality, DRAFT_QUALITY);
        EXPECT_EQ(dialogFont.lfOutPrecision, OUT_TT_PRECIS);
        EXPECT_EQ(dialogFont.lfPitchAndFamily, 0x30);
        const LOGFONTA titleFont = FontOf(run.titleFont);
        EXPECT_EQ(titleFont.lfHeight, -MulDiv(c.titlePoints, dpi, 72)) << c.dialogSetOffset;
        EXPECT_EQ(titleFont.lfWeight, 700);
        EXPECT_STREQ(titleFont.lfFaceName, "Arial");
        // The footer is scaled from 96 dpi, so 48 pixels becomes 60 at 120 dpi.
        EXPECT_EQ(run.footerHeight, MulDiv(c.footerHeight, dpi, 96));
        Cleanup();
    }
}

TEST_F(StartupTest, Step1WizardBackgroundColour)
{
    const struct {
        unsigned setting;
        // 0x02000000 and 0x03000000 select the window colour and 0x01000000 the button face; any
        // other value is used directly as the colour.
        COLORREF expected;
    } cases[] = {
        {0x02000000, GetSysColor(COLOR_WINDOW)},
        {0x03000000, GetSysColor(COLOR_WINDOW)},
        {0x01000000, GetSysColor(COLOR_BTNFACE)},
        {0x00123456, 0x00123456},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(StartupStep(0));
        run.wizardBackColor = c.setting;
        StartupStep(1);
        EXPECT_EQ(BrushColour(run.wizardBackBrush), c.expected) << std::hex << c.setting;
        Cleanup();
    }
}

// --- step 5: the temporary folder ---

class TempFolderTest : public StartupTest {
protected:
    void SetUp() override
    {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        // GetTempPathA ends its path with a backslash, so the folder name is appended to it
        // directly.
        saved = base;
        folder = saved + "marlin-temp-check";
        // The folder is created here and removed in TearDown, after Cleanup has run.
        CreateDirectoryA(folder.c_str(), nullptr);
        ASSERT_TRUE(StartupStep(0));
    }
    void TearDown() override
    {
        // Both variables are set back to the saved path, so later tests see the original temporary
        // folder.
        SetEnvironmentVariableA("TMP", saved.c_str());
        SetEnvironmentVariableA("TEMP", saved.c_str());
        StartupTest::TearDown();
        RemoveDirectoryA(folder.c_str());
    }
    void UseAsTemp(const std::string& path)
    {
        // The trailing backslash copies the form GetTempPathA returns; the test expects tempDir to
        // come back without it.
        SetEnvironmentVariableA("TMP", (path + "\\").c_str());
        SetEnvironmentVariableA("TEMP", (path + "\\").c_str());
    }
    std::string saved, folder;
};

TEST_F(TempFolderTest, AWritableFolderPassesSilently)
{
    UseAsTemp(folder);
    // Any box that appeared would be answered No, and no box may appear at all.
    WindowAnswerer watcher(Answer::Press(IDNO));
    EXPECT_TRUE(StartupStep(5));
    watcher.Stop();
    EXPECT_FALSE(watcher.Seen().found);
    EXPECT_EQ(run.tempDir, folder);
}

TEST_F(TempFolderTest, AFolderWhoseSecurityCannotBeReadPasses)
{
    // The missing subfolder has no security to read, and the step must still pass without asking
    // anything.
    UseAsTemp(folder + "\\missing");
    WindowAnswerer watcher(Answer::Press(IDNO));
    EXPECT_TRUE(StartupStep(5));
    watcher.Stop();
    EXPECT_FALSE(watcher.Seen().found);
}

// Wine derives a file's security from its Unix mode and always lets the owner
// add files, so a refusing folder cannot be made here: the decision is tested
// on the check's outcome instead.
TEST_F(StartupTest, ATempFolderThatRefusesFilesAsksWhetherToGoOn)
{
    // Only a check that succeeded and granted nothing leads to a question. A check that failed
    // goes on silently, Yes goes on, and No stops.
    const struct {
        DWORD checkResult;
        bool granted;
        int answer;
        bool asked;
        bool goesOn;
    } cases[] = {
        {ERROR_SUCCESS, true, IDNO, false, true},
        {ERROR_ACCESS_DENIED, false, IDNO, false, true},  // the security could not be read
        {ERROR_SUCCESS, false, IDYES, true, true},
        {ERROR_SUCCESS, false, IDNO, true, false},
    };
    for (const auto& c : cases) {
        WindowAnswerer answerer(Answer::Press(c.answer), "Marlinsetup");
        // The folder is given as it is, and the question quotes it in full, space included.
        EXPECT_EQ(AcceptTempFolder("C:\\Temp folder", c.checkResult, c.granted), c.goesOn);
        answerer.Stop();
        const uitest::SeenWindow& seen = answerer.Seen();
        EXPECT_EQ(seen.found, c.asked) << c.checkResult << " " << c.granted;
        if (c.asked && seen.found) {
            EXPECT_EQ(seen.boxText,
                      "Insufficient access rights to create files in the temporary directory "
                      "'C:\\Temp folder'.\nContinue?");
        }
    }
}

} // namespace
