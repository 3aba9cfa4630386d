// The seal of uninstall.log: SHA-256 from the system's provider, the digest
// stored beside the uninstall registration (machine-wide, or the user's own
// when there is no machine-wide one), and the uninstaller's reading of a log
// that matches its seal or not.
#include "engine/log_seal.h"

#include "startup/run_state.h"
#include "startup/setup_state.h"
#include "support/registry.h"
#include "support/runtime.h"
#include "support/strings.h"
#include "tests/win32/test_files.h"
#include "uninstall/uninstaller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testfiles::TempPath;
using testfiles::WriteText;

const char kProduct[] = "MarlinSealTest";
const char kKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MarlinSealTest";

std::string Hex(const unsigned char* bytes, int size)
{
    std::string text;
    char pair[3];
    for (int i = 0; i < size; ++i) {
        wsprintfA(pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

std::string DigestOf(const std::string& bytes)
{
    unsigned char digest[kDigestSize];
    if (!DigestBytes(bytes.data(), static_cast<unsigned>(bytes.size()), digest)) return "<failed>";
    return Hex(digest, kDigestSize);
}

TEST(LogDigest, IsSha256AndTheSameWholeOrInPieces)
{
    // FIPS 180-2 test vectors.
    EXPECT_EQ(DigestOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(DigestOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(DigestOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

    Digest digest;
    ASSERT_TRUE(StartDigest(&digest));
    AddToDigest(&digest, "a", 1);
    AddToDigest(&digest, "", 0);
    AddToDigest(&digest, "bc", 2);
    unsigned char pieces[kDigestSize];
    ASSERT_TRUE(FinishDigest(&digest, pieces));
    EXPECT_EQ(Hex(pieces, kDigestSize), DigestOf("abc"));
}

class LogSealTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitSetupState());
        ASSERT_TRUE(InitRunState());
        RemoveSeals();
        ASSERT_TRUE(lines.Create(8));
        for (const char* line : {"=== Marlinsetup log file ===\n", "Marlin Seal Test\n", "MarlinSealTest\n",
                                 "0,0x0,0x0,0x0,0x0,MS Sans Serif,0x0,MS Sans Serif,0x0\n",
                                 "b,C:\\Seal Test\\app.exe\n"})
            lines.Add(line);
        for (int i = 0; i < lines.Count(); ++i) text += lines.Get(i);
        path = TempPath("marlin seal test.log");
        ASSERT_TRUE(WriteText(path, text));
    }
    void TearDown() override
    {
        RemoveSeals();
        DeleteFileA(path.c_str());
        lines.Destroy();
        ReleaseUninstaller();
        ReleaseSetupState();
        ZeroBytes(&run, sizeof run);
    }
    static void RemoveSeals()
    {
        DeleteRegistryKey(HKEY_LOCAL_MACHINE, kKey, true);
        DeleteRegistryKey(HKEY_CURRENT_USER, kKey, true);
    }
    // Whether the uninstaller takes the file at path as its installation's log.
    bool Sealed()
    {
        EXPECT_TRUE(LoadUninstallLog(path.c_str(), true));
        return uninstaller.sealed;
    }
    void DigestOfText(unsigned char* out) const
    {
        ASSERT_TRUE(DigestBytes(text.data(), static_cast<unsigned>(text.size()), out));
    }

    StringList lines{};
    std::string text;
    std::string path;
};

TEST_F(LogSealTest, ALogMatchesTheSealOfItsLinesAndNothingElse)
{
    EXPECT_FALSE(Sealed()) << "no seal at all";
    ASSERT_TRUE(SealLog(HKEY_LOCAL_MACHINE, kProduct, lines));
    EXPECT_TRUE(Sealed());
    EXPECT_STREQ(uninstaller.product, kProduct);

    // Every way of changing the file: a line more, a byte changed, a line less.
    const std::string changed[] = {
        text + "d,C:\\windows\\system32\\cmd.exe,/c echo x,,1\n",
        text.substr(0, text.size() - 5) + "X.exe\n",
        text.substr(0, text.rfind("b,")),
    };
    for (const std::string& other : changed) {
        ASSERT_TRUE(WriteText(path, other));
        EXPECT_FALSE(Sealed()) << other;
    }
}

TEST_F(LogSealTest, TheMachineWideRegistrationDecidesWhenThereIsOne)
{
    unsigned char digest[kDigestSize];
    DigestOfText(digest);
    // Only the user's own: taken.
    ASSERT_TRUE(SealLog(HKEY_CURRENT_USER, kProduct, lines));
    EXPECT_TRUE(MatchesLogSeal(kProduct, digest));
    EXPECT_TRUE(Sealed());
    // A machine-wide registration without a seal: the user's seal no longer counts.
    ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, kKey, "DisplayName", REG_SZ, "x", 2), ERROR_SUCCESS);
    EXPECT_FALSE(MatchesLogSeal(kProduct, digest));
    // A seal of another size is none.
    ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, kKey, "LogDigest", REG_BINARY, digest, kDigestSize - 1),
              ERROR_SUCCESS);
    EXPECT_FALSE(MatchesLogSeal(kProduct, digest));
    std::vector<unsigned char> longer(digest, digest + kDigestSize);
    longer.push_back(0);
    ASSERT_EQ(
        WriteRegistryValue(HKEY_LOCAL_MACHINE, kKey, "LogDigest", REG_BINARY, longer.data(), kDigestSize + 1),
        ERROR_SUCCESS);
    EXPECT_FALSE(MatchesLogSeal(kProduct, digest));
    ASSERT_TRUE(SealLog(HKEY_LOCAL_MACHINE, kProduct, lines));
    EXPECT_TRUE(MatchesLogSeal(kProduct, digest));
    // Another product's name finds no seal.
    EXPECT_FALSE(MatchesLogSeal("MarlinSealTestOther", digest));
    EXPECT_FALSE(MatchesLogSeal("", digest)) << "the Uninstall key itself holds no seal";
}

} // namespace
