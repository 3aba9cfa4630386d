// Program launches and DLL calls, with probes that record how they were
// started or called: the exact command line and folder, waiting, the "open"
// verb, the once flag's removal, the arguments a function gets (counted by
// the stack pointer it sees), OLE around the registration functions, a
// callee that pops more than was pushed, and where bare names and the
// dependencies of a library are looked up.
#include <gtest/gtest.h>
#include <windows.h>
#include <ole2.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "change_test_support.h"
#include "engine/launch.h"
#include "startup/script.h"
#include "startup/setup_state.h"
#include "support/strings.h"

namespace {

using changetest::Exists;
using changetest::FreshTempFolder;
using changetest::HostPath;
using changetest::ReadText;
using changetest::RemoveTree;
using changetest::SystemFolder;
using changetest::WaitForFile;
using Strings = std::vector<std::string>;

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitSetupState());
        ASSERT_TRUE(fieldList.Create(kFieldCount));
        probeDir = FreshTempFolder("marlin-launch-probes");
        workDir = FreshTempFolder("marlin-launch-work");
        // One trailing backslash, which the working folder loses.
        ASSERT_TRUE(SetVariable("%INSTALLPATH%", (workDir + "\\").c_str()));
        probe = probeDir + "\\launch_probe.exe";
        library = probeDir + "\\call_probe.dll";
        ASSERT_TRUE(CopyFileA(HostPath(MARLIN_LAUNCH_PROBE).c_str(), probe.c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(HostPath(MARLIN_CALL_PROBE).c_str(), library.c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(HostPath(MARLIN_CALL_PROBE_DEP).c_str(),
                              (probeDir + "\\call_probe_dep.dll").c_str(), FALSE));
        ASSERT_TRUE(list.Create(5));
    }
    void TearDown() override
    {
        list.Destroy();
        ReleaseSetupState();
        fieldList.Destroy();
        SetCurrentDirectoryA(SystemFolder().c_str());
        RemoveTree(probeDir);
        RemoveTree(workDir);
    }

    // The probe's record: command line, then current folder.
    static Strings Marker(const std::string& path) { return changetest::Lines(ReadText(path)); }
    Strings Calls() const { return changetest::Lines(ReadText(library + ".log")); }

    // Every call from this one place, so that the stack pointers the probe
    // records differ only by what was pushed for it.
    __attribute__((noinline)) void Call(const char* function, const char* first, const char* second,
                                        bool once = false, int* index = nullptr)
    {
        CallLibraryFunction(library.c_str(), function, first, second, once, index ? &list : nullptr, index);
    }

    void FillList(std::initializer_list<const char*> items)
    {
        list.Clear();
        for (const char* item : items) list.Add(item);
    }
    Strings ListItems() const
    {
        Strings items;
        for (int i = 0; i < list.Count(); ++i) items.push_back(list.Get(i));
        return items;
    }

    std::string probeDir, workDir, probe, library;
    StringList list{};
};

// The value after "name=" in a probe's line, or "" when it has none.
std::string Field(const std::string& line, const std::string& name)
{
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return "";
    const size_t start = at + name.size() + 2;
    const size_t end = name == "first" || name == "second" ? line.find(" second=", start) : line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

long Stack(const std::string& line) { return std::atol(Field(line, "stack").c_str()); }

TEST_F(LaunchTest, ProgramGetsItsQuotedPathAndArgumentsInTheInstallPath)
{
    const std::string marker = probeDir + "\\run.marker";
    LaunchProgram(probe.c_str(), ("\"" + marker + "\" 0").c_str(), "", true, false, nullptr, nullptr);
    // Waited for: the record is there as soon as the call returns.
    const Strings record = Marker(marker);
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0], "\"" + probe + "\" \"" + marker + "\" 0");
    EXPECT_EQ(record[1], workDir);
}

TEST_F(LaunchTest, WorkingFolderFieldLosesOneTrailingBackslash)
{
    const std::string marker = probeDir + "\\folder.marker";
    LaunchProgram(probe.c_str(), ("\"" + marker + "\"").c_str(), (probeDir + "\\").c_str(), true,
                  false, nullptr, nullptr);
    const Strings record = Marker(marker);
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[1], probeDir);
}

TEST_F(LaunchTest, WithoutWaitingTheCallReturnsWhileTheProgramRuns)
{
    const std::string marker = probeDir + "\\late.marker";
    LaunchProgram(probe.c_str(), ("\"" + marker + "\" 1500").c_str(), "", false, false, nullptr, nullptr);
    EXPECT_FALSE(Exists(marker));
    EXPECT_TRUE(WaitForFile(marker, 20000));
}

TEST_F(LaunchTest, OnceFlagRemovesTheEntryAndStepsTheIndexBack)
{
    FillList({"before", "this", "after"});
    int index = 1;
    const std::string marker = probeDir + "\\once.marker";
    LaunchProgram(probe.c_str(), ("\"" + marker + "\"").c_str(), "", true, true, &list, &index);
    EXPECT_TRUE(Exists(marker));
    EXPECT_EQ(ListItems(), (Strings{"before", "after"}));
    EXPECT_EQ(index, 0);

    // A program that cannot be started leaves its entry in place.
    index = 1;
    LaunchProgram((probeDir + "\\missing.exe").c_str(), "", "", true, true, &list, &index);
    EXPECT_EQ(ListItems(), (Strings{"before", "after"}));
    EXPECT_EQ(index, 1);
}

TEST_F(LaunchTest, BareProgramNamesComeFromTheSystemFolderOnly)
{
    // Beside the installer and in the current folder: never taken.
    ASSERT_TRUE(SetCurrentDirectoryA(probeDir.c_str()));
    const std::string marker = probeDir + "\\bare.marker";
    FillList({"entry"});
    int index = 0;
    LaunchProgram("launch_probe.exe", ("\"" + marker + "\"").c_str(), probeDir.c_str(), true, true,
                  &list, &index);
    Sleep(300);
    EXPECT_FALSE(Exists(marker));
    EXPECT_EQ(list.Count(), 1);

    const std::string system = SystemFolder() + "\\marlin_launch_probe.exe";
    ASSERT_TRUE(CopyFileA(probe.c_str(), system.c_str(), FALSE));
    LaunchProgram("marlin_launch_probe.exe", ("\"" + marker + "\"").c_str(), "", true, false, nullptr,
                  nullptr);
    DeleteFileA(system.c_str());
    const Strings record = Marker(marker);
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0], "\"" + system + "\" \"" + marker + "\"");
}

TEST_F(LaunchTest, OpenVerbOpensTheDocumentWithoutWaitingAndAlwaysLeavesTheList)
{
    FillList({"open entry", "next"});
    int index = 0;
    // An executable opened as a document runs without arguments.
    LaunchProgram("OPEN", probe.c_str(), "", true, true, &list, &index);
    EXPECT_TRUE(WaitForFile(probe + ".opened", 20000));
    EXPECT_EQ(ListItems(), Strings{"next"});
    EXPECT_EQ(index, -1);

    index = 0;
    LaunchProgram("open", (probeDir + "\\no such document.txt").c_str(), "", false, true, &list, &index);
    EXPECT_TRUE(ListItems().empty());
}

TEST_F(LaunchTest, ArgumentsArePassedByTheFieldsThatAreFilled)
{
    Call("StackProbe", "", "");
    Call("StackProbe", "a", "");
    Call("StackProbe", "a", "b");
    Call("StackProbe", "", "b"); // the second alone: none
    Call("OneArgument", "first text", "");
    Call("TwoArguments", "alpha", "beta");
    const Strings calls = Calls();
    ASSERT_EQ(calls.size(), 6u);
    const long none = Stack(calls[0]);
    EXPECT_NE(none, 0);
    EXPECT_EQ(Stack(calls[1]), none - 4);
    EXPECT_EQ(Stack(calls[2]), none - 8);
    EXPECT_EQ(Stack(calls[3]), none);
    EXPECT_EQ(Field(calls[4], "first"), "first text");
    EXPECT_EQ(Field(calls[5], "first"), "alpha");
    EXPECT_EQ(Field(calls[5], "second"), "beta");
    // The library found its dependency beside it.
    EXPECT_EQ(Field(calls[0], "dependency"), "42");
}

TEST_F(LaunchTest, RegistrationFunctionsGetNoArgumentsInsideOle)
{
    ASSERT_EQ(OleInitialize(nullptr), S_OK) << "OLE must not be up on the test thread";
    OleUninitialize();

    Call("StackProbe", "", "");
    for (const char* name : {"DllRegisterServer", "DllUnregisterServer", "TLBRegister", "TLBUnregister"})
        Call(name, "ignored", "too");
    // Another case is another function: it gets its argument.
    Call("dllregisterserver", "given", "");
    const Strings calls = Calls();
    ASSERT_EQ(calls.size(), 6u);
    const long none = Stack(calls[0]);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(Stack(calls[i]), none) << calls[i];
        EXPECT_EQ(Field(calls[i], "ole"), "1") << calls[i];
    }
    EXPECT_EQ(Stack(calls[5]), none - 4);
    EXPECT_EQ(Field(calls[5], "first"), "given");

    // Every OLE session was ended again.
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    OleUninitialize();
}

TEST_F(LaunchTest, ACalleeThatPopsMoreThanWasPushedLeavesTheStackIntact)
{
    // A standard-convention function of three arguments pops 12 bytes; called
    // with fewer, a caller that trusted the convention would lose its frame.
    volatile unsigned canary[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    for (int round = 0; round < 100; ++round) {
        Call("PopsTwelve", "", "");
        Call("PopsTwelve", "a", "");
        Call("PopsTwelve", "a", "b");
    }
    EXPECT_EQ(canary[0], 0x11111111u);
    EXPECT_EQ(canary[3], 0x44444444u);
    const Strings calls = Calls();
    ASSERT_EQ(calls.size(), 300u);
    // The stack pointer was back in place before each call.
    EXPECT_EQ(Stack(calls[0]), Stack(calls[297]));
    EXPECT_EQ(Stack(calls[2]), Stack(calls[299]));
}

TEST_F(LaunchTest, OnceFlagRemovesACallOnlyWhenTheFunctionWasFound)
{
    FillList({"first", "missing", "found"});
    int index = 1;
    Call("NoSuchFunction", "", "", true, &index);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(index, 1);
    index = 2;
    Call("StackProbe", "", "", true, &index);
    EXPECT_EQ(ListItems(), (Strings{"first", "missing"}));
    EXPECT_EQ(index, 1);

    // A library that does not load is passed over.
    CallLibraryFunction((probeDir + "\\absent.dll").c_str(), "StackProbe", "", "", true, &list, &index);
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(LaunchTest, BareLibraryNamesComeFromTheSystemFolderOnly)
{
    ASSERT_TRUE(SetCurrentDirectoryA(probeDir.c_str()));
    CallLibraryFunction("call_probe.dll", "StackProbe", "", "", false, nullptr, nullptr);
    EXPECT_FALSE(Exists(library + ".log"));

    const std::string system = SystemFolder();
    ASSERT_TRUE(CopyFileA(library.c_str(), (system + "\\call_probe.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((probeDir + "\\call_probe_dep.dll").c_str(),
                          (system + "\\call_probe_dep.dll").c_str(), FALSE));
    CallLibraryFunction("call_probe.dll", "StackProbe", "", "", false, nullptr, nullptr);
    const Strings calls = changetest::Lines(ReadText(system + "\\call_probe.dll.log"));
    DeleteFileA((system + "\\call_probe.dll").c_str());
    DeleteFileA((system + "\\call_probe_dep.dll").c_str());
    DeleteFileA((system + "\\call_probe.dll.log").c_str());
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_FALSE(Exists(library + ".log"));
}

TEST_F(LaunchTest, ALibraryGivenWithItsFolderFindsItsDependenciesThere)
{
    // As the installer runs: libraries are searched in the system folder only.
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFunction)(DWORD);
    const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories")));
    ASSERT_NE(setDefault, nullptr);
    ASSERT_TRUE(setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32));

    // Loaded plainly, the library's dependency is not found.
    const HMODULE plain = LoadLibraryA(library.c_str());
    if (plain) FreeLibrary(plain);
    CallLibraryFunction(library.c_str(), "StackProbe", "", "", false, nullptr, nullptr);
    setDefault(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);

    EXPECT_EQ(plain, nullptr) << "the search did not exclude the library's folder; the test proves nothing";
    EXPECT_EQ(Calls().size(), 1u);
}

} // namespace
