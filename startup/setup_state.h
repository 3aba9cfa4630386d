// SetupState: the configuration model that the setup script fills, and the
// portable part of the run state. One process-wide record, `setup`.
// Strings are owned by the model (FreeMemory); lists own their items.
#pragma once

#include "support/string_list.h"

constexpr int kPageCount = 13;      // pages 0..12 (12: the uninstaller's dialog)
constexpr int kLanguageCount = 98;  // primary language ids 0..97
constexpr int kFolderCount = 23;    // folder names "<AppData>" .. "<Windows>"

// Page numbers.
enum : int {
    PAGE_LANGUAGE = 0, PAGE_WELCOME = 1, PAGE_LICENCE = 2, PAGE_README = 3,
    PAGE_DESTINATION = 6, PAGE_STARTMENU = 8, PAGE_READY = 9,
    PAGE_INSTALLING = 10, PAGE_FINISH = 11, PAGE_UNINSTALLER = 12,
};

// Text groups of the localized string record (type 5); 0..12 are pages.
enum : int { GROUP_MESSAGES = 0x60, GROUP_ERRORS = 0x70, GROUP_BUTTONS = 0x80 };

struct PageRecord {
    bool shown;
    int dialogId;
    StringList texts[kLanguageCount]; // item index = string index
    StringList runEntries;
    StringList callEntries;
};

struct PackageHeader {
    unsigned fileDataOffset;  // from the package start; 12 when right after the header
    unsigned scriptOffset;    // script block; also the end of the file-data area
    unsigned installedSize;   // bytes the installed files need
};

struct SetupState {
    // Package.
    PackageHeader packageHeader;
    unsigned char* scriptBuffer; // inflated script, kept until clean-up
    unsigned scriptSize;         // bytes of scriptBuffer that inflation produced

    // Product record.
    char* productName;
    char* productTitle;
    char* setupCaption;      // "<productTitle> Setup"
    char* launchProgramPath;
    bool launchProgram;
    char* readmePath;
    bool openReadme;
    int dialogSetOffset;     // 0 large dialogs, 20 compact
    bool allowGroupChoice, allowDesktopChoice, allowQuickLaunchChoice;
    bool restartRequired, restartNow;
    bool registerUninstall;

    PageRecord pages[kPageCount];
    char* licenceText;
    char* readmeText;

    StringList variableNames, variableValues; // parallel
    StringList shortcutEntries, registryEntries, iniEntries, associationEntries,
        backgroundCaptions;
    StringList startupRunEntries, startupCallEntries;
    StringList uninstallRunEntries, uninstallCallEntries;

    bool hasGroupShortcuts, createGroupShortcuts;
    bool hasDesktopShortcuts, createDesktopShortcuts;
    bool hasQuickLaunchShortcuts, createQuickLaunchShortcuts;

    bool backgroundEnabled;
    unsigned backgroundTopColor, backgroundBottomColor; // COLORREF 0x00BBGGRR
    unsigned accentColor;                               // COLORREF

    // Texts and languages.
    unsigned short languageId;
    unsigned short* languageIds; // offered ids in record order (growable)
    int languageIdCount, languageIdCapacity;
    StringList messageTexts[kLanguageCount];
    StringList errorTexts[kLanguageCount];
    StringList buttonTexts[kLanguageCount];
    StringList languageNames;   // item = language id

    // One resolved path per folder name, in kFolderNames order.
    StringList folderPaths;

    // Run state shared with the workers.
    int lastPageReached;
    bool installSucceeded;
    // Beside run.pendingReplacementFiles, index for index: the file each
    // temporary file replaces at restart, and "1" when it is a shared component.
    StringList pendingReplacementTargets, pendingReplacementShared;
};

extern SetupState setup;

// The 23 folder names in table order ("<AppData>" first, "<Windows>" last).
extern const char* const kFolderNames[kFolderCount];

// Sets the defaults of the configuration model and creates every list
// (growth step 5). False when a list cannot be created.
bool InitSetupState();
// Frees every string and list of the model; safe on partial state and twice.
void ReleaseSetupState();
