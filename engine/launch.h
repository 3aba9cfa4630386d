// Program launches and DLL calls at the stages the setup script names, and
// the stage runner that performs one stage's two lists. Used by the entry
// (stage 0 and the stages after the wizard), the wizard frame (the stage of
// each page passed), the end of the installation (opening the readme and
// the program) and the uninstaller ("d" and "f" log entries).
#pragma once

#include "support/string_list.h"

// Starts program with arguments in folder (empty or null: %INSTALLPATH%;
// one trailing backslash dropped). The program "open" (any case) opens the
// document named by arguments with its associated program, without waiting.
// Any other program runs as "program" arguments; a bare file name is taken
// from the system folder, never searched for. With wait the call returns
// when the program has ended, painting the calling thread's windows
// meanwhile. With once and a list, the entry at *index leaves the list and
// *index steps back, so the caller's loop goes on with the next entry; that
// happens only when the program was started (always for "open").
// Failures are not reported.
void LaunchProgram(const char* program, const char* arguments, const char* folder, bool wait,
                   bool once, StringList* list, int* index);

// Calls function of library. The registration functions "DllRegisterServer",
// "DllUnregisterServer", "TLBRegister" and "TLBUnregister" get no arguments
// and run inside OleInitialize/OleUninitialize (not at all when OLE cannot
// start on this thread). Other functions get the C convention's arguments:
// none when first is empty, first alone when second is empty, else both,
// as pointers to the texts. A bare library name is taken from the system
// folder; a library given with its folder is loaded so that the folder is
// searched for its own dependencies. Whatever the function pops or leaves
// on the stack, the caller's stack stays intact. once, list and index as for
// LaunchProgram, when the function was found. Failures are not reported.
void CallLibraryFunction(const char* library, const char* function, const char* first,
                         const char* second, bool once, StringList* list, int* index);

// New string: path, or for a bare file name the file of that name in the
// system folder; a bare name is never looked up in the installer's own or
// the current folder, where anyone may have put a file of that name. Null
// when the system folder is unknown or the heap refuses.
char* ResolveEntryFile(const char* path);

// CreateProcessA of program (null: the command line's first item) with
// commandLine (writable: the system may change it) in folder (null: the
// current one), with the given creation flags, STARTUPINFO flags and show
// command. With wait the call returns when the process has ended, painting
// the calling thread's windows meanwhile, and *exitCode (when given) gets
// the process's exit code. True when the process was created.
bool StartProcessIn(const char* program, char* commandLine, const char* folder,
                    unsigned creationFlags, unsigned startFlags, unsigned show, bool wait,
                    unsigned long* exitCode = nullptr);

// Runs one stage: every entry of launches (expanded and split: program,
// arguments, folder, wait flag, once flag), then every entry of calls
// (library, function, first and second argument, once flag). Entries run
// once leave their list. Not for two threads at once (fieldList).
void RunStageEntries(StringList* launches, StringList* calls);
