// The example's installer, as marlinpack wrote it, read from a real file
// through the stub's own reader: intact it loads into the model the project
// describes; damaged or cut short it is refused.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "startup/package_win32.h"
#include "startup/script.h"
#include "support/folders.h"
#include "support/shell_binding.h"
#include "support/strings.h"
#include "tests/win32/test_files.h"

namespace {

// Reads the installer's path from the MARLIN_EXAMPLE_INSTALLER environment variable, giving ""
// when it is unset, so that SetUp can stop with a message instead of opening an empty path.
std::string ExampleInstaller()
{
    const char* path = std::getenv("MARLIN_EXAMPLE_INSTALLER");
    return path ? path : "";
}

using testfiles::ReadBytes;
using testfiles::TempPath;
using testfiles::WriteTemp;

// Opens path, reads its DOS header and runs LoadPackage on the handle.
PackageResult LoadFile(const std::string& path)
{
    // Read access only, with FILE_SHARE_READ, so other readers of the same file are not locked out
    // while it is checked.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    unsigned char header[kDosHeaderSize];
    DWORD done = 0;
    // The first kDosHeaderSize bytes are read here and handed over separately, so the handle's
    // file position lies just past the header when LoadPackage starts reading through it.
    ReadFile(file, header, sizeof header, &done, nullptr);
    EXPECT_EQ(done, kDosHeaderSize);
    // The source holds the address of the local handle, which is closed right after this call, so
    // only the returned result may be used afterwards.
    const PackageResult result = LoadPackage(FilePackageSource(&file), header);
    CloseHandle(file);
    return result;
}

class PackageFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // fieldList is created after InitSetupState, and TearDown releases the setup state before
        // destroying it.
        ASSERT_TRUE(InitSetupState());
        ASSERT_TRUE(fieldList.Create(15));
        // As the stub does at start-up: folder names resolve to real folders.
        ASSERT_TRUE(BindShell32());
        // Folders are resolved before any load, because loading replaces folder placeholders such
        // as "<ProgramFiles>" in variables with these paths; the check on %INSTALLPATH% below
        // depends on it.
        ASSERT_TRUE(ResolveAllFolders(&setup.folderPaths));
        installer = ExampleInstaller();
        ASSERT_FALSE(installer.empty()) << "MARLIN_EXAMPLE_INSTALLER is not set";
    }
    void TearDown() override
    {
        ReleaseSetupState();
        fieldList.Destroy();
        ReleaseShell32();
    }
    std::string installer;
};

TEST_F(PackageFileTest, ExampleInstallerLoadsIntoTheModel)
{
    ASSERT_EQ(LoadFile(installer), PACKAGE_LOADED);

    EXPECT_STREQ(setup.productName, "HelloMarlin");
    EXPECT_STREQ(setup.productTitle, "Hello Marlin 1.2");
    EXPECT_STREQ(setup.setupCaption, "Hello Marlin 1.2 Setup");
    EXPECT_TRUE(setup.registerUninstall);
    EXPECT_TRUE(setup.launchProgram);
    EXPECT_STREQ(setup.launchProgramPath, "%INSTALLPATH%\\hello.exe");

    // Each shown page's dialog id is 129 plus its index, e.g. page 6 has 135; of the pages not
    // listed, only page 4 is checked to be hidden.
    const int shownPages[] = {0, 1, 2, 3, 6, 8, 9, 10, 11};
    for (int page : shownPages) {
        EXPECT_TRUE(setup.pages[page].shown) << "page " << page;
        EXPECT_EQ(setup.pages[page].dialogId, 129 + page) << "page " << page;
    }
    EXPECT_FALSE(setup.pages[4].shown);

    EXPECT_EQ(setup.shortcutEntries.Count(), 3);
    EXPECT_TRUE(setup.hasGroupShortcuts);
    EXPECT_TRUE(setup.hasDesktopShortcuts);
    EXPECT_FALSE(setup.hasQuickLaunchShortcuts);
    EXPECT_EQ(setup.registryEntries.Count(), 1);
    EXPECT_EQ(setup.iniEntries.Count(), 1);
    EXPECT_EQ(setup.associationEntries.Count(), 1);

    // The ids keep the package's order: 9 is LANG_ENGLISH and 7 is LANG_GERMAN.
    ASSERT_EQ(setup.languageIdCount, 2);
    EXPECT_EQ(setup.languageIds[0], 9);
    EXPECT_EQ(setup.languageIds[1], 7);

    // "<ProgramFiles>" in the variable's value was replaced by the real folder.
    const char* installPath = LookupVariable("%INSTALLPATH%");
    ASSERT_NE(installPath, nullptr);
    EXPECT_EQ(FindText(installPath, "<ProgramFiles>", -1), nullptr) << installPath;
    EXPECT_NE(FindText(installPath, "Hello Marlin", -1), nullptr) << installPath;

    // Both languages carry the texts the installer needs.
    setup.languageId = 9;
    EXPECT_NE(GetText(setup.buttonTexts, 1), nullptr);
    setup.languageId = 7;
    EXPECT_NE(GetText(setup.buttonTexts, 1), nullptr);

    // The file-data area lies between the header and the script.
    EXPECT_EQ(setup.packageHeader.fileDataOffset, 12u);
    EXPECT_GT(setup.packageHeader.scriptOffset, setup.packageHeader.fileDataOffset);
    EXPECT_GT(setup.packageHeader.installedSize, 0u);
}

TEST_F(PackageFileTest, DamagedOrTruncatedFilesAreRefused)
{
    const std::vector<unsigned char> intact = ReadBytes(installer);
    ASSERT_GT(intact.size(), 1000u);
    // The package's offset is a little-endian 16-bit field in the DOS header, and two of the
    // damage offsets below are counted from it.
    const unsigned packageOffset = ReadLe16(intact.data() + kPackageOffsetField);
    ASSERT_GT(packageOffset, 0u);

    struct Case {
        const char* what;
        size_t offset;
    } flips[] = {
        {"first summed byte", 40},
        {"inside the executable image", 1000},
        {"package header", packageOffset + 4},
        {"file data", packageOffset + 40},
        {"last byte", intact.size() - 1},
    };
    for (const Case& c : flips) {
        std::vector<unsigned char> damaged = intact;
        // Exclusive-or with 0x01 flips only the lowest bit, so each copy differs from the intact
        // file by one bit, e.g. 0x4D becomes 0x4C.
        damaged[c.offset] ^= 0x01;
        EXPECT_EQ(LoadFile(WriteTemp(damaged, "marlin-damaged.exe")), PACKAGE_DAMAGED) << c.what;
        // A refused load may leave a partly filled model, so the state is rebuilt and the folders
        // resolved again, as in SetUp, before the next case.
        ReleaseSetupState();
        ASSERT_TRUE(InitSetupState());
        ASSERT_TRUE(ResolveAllFolders(&setup.folderPaths));
    }

    // Dropping the last 100 bytes keeps every header intact and removes only the file's tail.
    std::vector<unsigned char> truncated(intact.begin(), intact.end() - 100);
    EXPECT_EQ(LoadFile(WriteTemp(truncated, "marlin-truncated.exe")), PACKAGE_DAMAGED);
    // Both temporary copies are removed under the same names WriteTemp was given.
    DeleteFileA(TempPath("marlin-damaged.exe").c_str());
    DeleteFileA(TempPath("marlin-truncated.exe").c_str());
}

TEST(PackageResultTextTest, FixedEnglishTexts)
{
    // These texts are checked with no language chosen from a package.
    EXPECT_STREQ(PackageResultText(PACKAGE_SIZE_FAILED), "Error retrieving the module file size.");
    EXPECT_STREQ(PackageResultText(PACKAGE_SUM_READ_FAILED), "Error verifying the file CRC.");
    EXPECT_STREQ(PackageResultText(PACKAGE_DAMAGED), "The installer file is damaged!");
}

} // namespace
