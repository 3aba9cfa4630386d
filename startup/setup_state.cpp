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

// Every list of the model, so that creation and release cannot miss one.
template <typename Visit>
void ForEachList(Visit visit)
{
    for (PageRecord& page : setup.pages) {
        for (StringList& texts : page.texts) visit(texts);
        visit(page.runEntries);
        visit(page.callEntries);
    }
    for (StringList& list : setup.messageTexts) visit(list);
    for (StringList& list : setup.errorTexts) visit(list);
    for (StringList& list : setup.buttonTexts) visit(list);
    StringList* const singles[] = {
        &setup.variableNames,      &setup.variableValues,      &setup.shortcutEntries,
        &setup.registryEntries,    &setup.iniEntries,          &setup.associationEntries,
        &setup.backgroundCaptions, &setup.startupRunEntries,   &setup.startupCallEntries,
        &setup.uninstallRunEntries, &setup.uninstallCallEntries, &setup.languageNames,
        &setup.folderPaths,        &setup.pendingReplacementTargets, &setup.pendingReplacementShared,
    };
    for (StringList* list : singles) visit(*list);
}

} // namespace

bool InitSetupState()
{
    setup.dialogSetOffset = 0;
    setup.accentColor = 0x00C88C00;
    setup.languageId = 9;
    setup.lastPageReached = -1;
    setup.installSucceeded = true;

    bool created = true;
    ForEachList([&created](StringList& list) {
        if (!list.Create(kListGrowth)) created = false;
    });
    return created;
}

void ReleaseSetupState()
{
    ForEachList([](StringList& list) { list.Destroy(); });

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
