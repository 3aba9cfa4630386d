// Fuzz target: the record walk and parser over arbitrary inflated-script bytes,
// then the uses the rest of the program makes of what was stored.
#include "fuzz_common.h"

#include "support/runtime.h"

namespace {

// Expands an entry the way the install thread does and drops the result.
void ExpandEntry(const char* entry)
{
    if (!entry) return;
    char* const folders = ExpandFolders(entry);
    char* const variables = ExpandVariables(folders);
    FreeMemory(folders);
    FreeMemory(variables);
}

void UseModel()
{
    const StringList* const lists[] = {
        &setup.shortcutEntries, &setup.registryEntries, &setup.iniEntries,
        &setup.associationEntries, &setup.backgroundCaptions, &setup.startupRunEntries,
        &setup.uninstallCallEntries,
    };
    for (const StringList* list : lists)
        for (int i = 0; i < list->Count(); ++i) ExpandEntry(list->Get(i));
    for (int index = 0; index < 16; ++index) {
        ExpandEntry(GetText(setup.pages[index % kPageCount].texts, index));
        ExpandEntry(GetText(setup.messageTexts, index));
        ExpandEntry(GetText(setup.buttonTexts, index));
    }
    ExpandEntry(LookupVariable("%INSTALLPATH%"));

    // The variable lists must stay parallel, whatever the script held.
    if (setup.variableNames.Count() != setup.variableValues.Count()) __builtin_trap();
    if (setup.languageIdCount > setup.languageIdCapacity) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (InitSetupState()) {
        fuzz::FillFolders();
        fuzz::InstallHost();
        WalkScript(data, static_cast<unsigned>(size));
        UseModel();
    }
    ReleaseSetupState();
    fieldList.Destroy();
    return 0;
}
