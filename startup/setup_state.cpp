// The process-wide configuration model: defaults, list creation and release.
#include "startup/setup_state.h"

#include "support/runtime.h"
#include "support/strings.h"

SetupState setup;

const char* const kFolderNames[kFolderCount] = {
    "<AppData>",       "<CommonDesktop>", "<CommonFavorites>", "<CommonFiles>",
    "<CommonPrograms>", "<CommonStartMenu>", "<CommonStartup>", "<CommonTemplates>",
    "<Desktop>",       "<Favorites>",     "<Fonts>",           "<NetHood>",
    "<Documents>",     "<ProgramFiles>",  "<Programs>",        "<QuickLaunch>",
    "<SentTo>",        "<StartMenu>",     "<StartUp>",         "<System>",
    "<Temp>",          "<Template>",      "<Windows>",
};

namespace {

constexpr int kListGrowth = 5;

StringList* const kSingleLists[] = {
    &setup.variableNames,      &setup.variableValues,      &setup.shortcutEntries,
    &setup.registryEntries,    &setup.iniEntries,          &setup.associationEntries,
    &setup.backgroundCaptions, &setup.startupRunEntries,   &setup.startupCallEntries,
    &setup.uninstallRunEntries, &setup.uninstallCallEntries, &setup.languageNames,
    &setup.folderPaths,        &setup.pendingReplacementTargets, &setup.pendingReplacementShared,
};

// Every list of the model, so that creation and release cannot miss one.
// Visits all of them; true when every visit returned true. One function
// with a pointer rather than a template: both users share its code.
bool ForEachList(bool (*visit)(StringList& list))
{
    bool all = true;
    for (PageRecord& page : setup.pages) {
        for (StringList& texts : page.texts) all &= visit(texts);
        all &= visit(page.runEntries);
        all &= visit(page.callEntries);
    }
    for (StringList& list : setup.messageTexts) all &= visit(list);
    for (StringList& list : setup.errorTexts) all &= visit(list);
    for (StringList& list : setup.buttonTexts) all &= visit(list);
    for (StringList* list : kSingleLists) all &= visit(*list);
    return all;
}

bool CreateList(StringList& list) { return list.Create(kListGrowth); }

bool DestroyList(StringList& list)
{
    list.Destroy();
    return true;
}

} // namespace

bool InitSetupState()
{
    setup.dialogSetOffset = 0;
    setup.accentColor = 0x00C88C00;
    setup.languageId = 9;
    setup.lastPageReached = -1;
    setup.installSucceeded = true;

    return ForEachList(CreateList);
}

void ReleaseSetupState()
{
    ForEachList(DestroyList);

    char** const strings[] = {
        &setup.productName, &setup.productTitle, &setup.setupCaption,
        &setup.launchProgramPath, &setup.readmePath, &setup.licenceText, &setup.readmeText,
    };
    for (char** text : strings) FreeMemory(*text);
    FreeMemory(setup.scriptBuffer);
    FreeMemory(setup.languageIds);

    // Back to the state of a fresh process: every pointer null, every flag clear,
    // so a second release does nothing and InitSetupState can run again.
    ZeroBytes(&setup, static_cast<int>(sizeof(setup)));
}
