// The setup script's record parser, the script variables and the two text
// expansions. Records come from the inflated script and are untrusted: every
// body is read through RecordReader, which never reads past the body.
//
// Short bodies: a record whose body is shorter than its layout is not
// dropped; the fields it lacks read as 0 or as empty texts (a page selection
// of 5 bytes hides pages 5..11, a product record cut after the title has no
// launch program and no flags). The build tool always writes whole layouts,
// so this only gives damaged scripts a defined, harmless meaning.
#include "startup/script.h"

#include "startup/package.h"
#include "startup/setup_state.h"
#include "support/runtime.h"
#include "support/strings.h"

ScriptHost scriptHost;

const char kInstallPathVariable[] = "%INSTALLPATH%";
const char kShortcutsGroupVariable[] = "%SHORTCUTSGROUP%";

namespace {

constexpr int kStageAfterInstalling = 11; // an empty stage field
constexpr int kPageSelectionBytes = 12;   // pages 0..11
constexpr int kFirstDialogId = 129;
constexpr int kCompactDialogOffset = 20;

// Replaces an owned string of the model.
void ReplaceText(char** field, char* text)
{
    FreeMemory(*field);
    *field = text;
}

// Field index of the last SplitFields, with an empty text for a missing one.
const char* Field(int index)
{
    const char* const text = fieldList.Get(index);
    return text ? text : "";
}

// Appends the folder-expanded body text to list.
void AddExpanded(RecordReader& body, StringList& list)
{
    char* const text = body.Text();
    if (!text) return;
    char* const expanded = ExpandFolders(text);
    FreeMemory(text);
    if (expanded) list.Add(expanded);
    FreeMemory(expanded);
}

void ParseVariable(RecordReader& body)
{
    char* const name = body.Text();
    char* const value = body.Text();
    char* const expanded = ExpandFolders(value);
    FreeMemory(value);
    if (name && expanded) {
        // The lists are parallel: a name without its value would shift every later pair.
        const int index = setup.variableNames.Add(name);
        if (index >= 0 && setup.variableValues.Add(expanded) < 0)
            setup.variableNames.Remove(index);
    }
    FreeMemory(name);
    FreeMemory(expanded);
}

void ParsePageSelection(RecordReader& body)
{
    for (int i = 0; i < kPageSelectionBytes; ++i) {
        setup.pages[i].shown = body.Byte() != 0;
        setup.pages[i].dialogId = setup.dialogSetOffset + kFirstDialogId + i;
    }
}

// 0x00RRGGBB as written by the build tool to the COLORREF 0x00BBGGRR.
unsigned SwapRedBlue(unsigned colour)
{
    return (colour & 0xFF00FF00u) | (colour & 0xFFu) << 16 | (colour >> 16 & 0xFFu);
}

void ParseBackground(RecordReader& body)
{
    setup.backgroundEnabled = true;
    setup.backgroundTopColor = SwapRedBlue(body.Le32());
    setup.backgroundBottomColor = SwapRedBlue(body.Le32());
}

// The folder of an earlier installation, named by a "root,key,value" line,
// becomes "%INSTALLPATH%". Only a non-empty text replaces the script's value.
void ReadPreviousFolder(const char* line)
{
    if (!line || !scriptHost.readRegistryText) return;
    SplitFields(line, false);
    char* const folder = scriptHost.readRegistryText(Field(0), Field(1), Field(2));
    if (folder && folder[0]) SetVariable(kInstallPathVariable, folder);
    FreeMemory(folder);
}

// Folder-expanded text into *path; true when the result is not empty.
bool TakeExpandedPath(char** path, char* text)
{
    ReplaceText(path, ExpandFolders(text));
    FreeMemory(text);
    return *path && (*path)[0];
}

void ParseProduct(RecordReader& body)
{
    ReplaceText(&setup.productName, body.Text());
    ReplaceText(&setup.productTitle, body.Text());
    // Two texts of the build tool's own, each followed by bytes of its own.
    body.SkipText();
    body.Skip(8);
    body.SkipText();
    body.Skip(5);

    char* const previousFolder = body.Text();
    ReadPreviousFolder(previousFolder);
    FreeMemory(previousFolder);

    setup.launchProgram = TakeExpandedPath(&setup.launchProgramPath, body.Text());
    setup.openReadme = TakeExpandedPath(&setup.readmePath, body.Text());

    const unsigned flags = body.Byte();
    setup.dialogSetOffset = (flags & PRODUCT_COMPACT_DIALOGS) ? kCompactDialogOffset : 0;
    setup.allowGroupChoice = (flags & PRODUCT_GROUP_CHOICE) != 0;
    setup.allowDesktopChoice = (flags & PRODUCT_DESKTOP_CHOICE) != 0;
    setup.allowQuickLaunchChoice = (flags & PRODUCT_QUICKLAUNCH_CHOICE) != 0;
    setup.restartRequired = setup.restartNow = (flags & PRODUCT_RESTART) != 0;
    setup.registerUninstall = (flags & PRODUCT_REGISTER_UNINSTALL) != 0;

    ReplaceText(&setup.setupCaption, Concat(setup.productTitle, " Setup"));
}

// Stored as written; the shortcut kinds it names are noted for the pages.
void ParseShortcut(RecordReader& body)
{
    char* const line = body.Text();
    if (!line) return;
    if (FindText(line, kShortcutsGroupVariable, -1))
        setup.hasGroupShortcuts = setup.createGroupShortcuts = true;
    if (FindText(line, "<Desktop>", -1) || FindText(line, "<CommonDesktop>", -1))
        setup.hasDesktopShortcuts = setup.createDesktopShortcuts = true;
    if (FindText(line, "<QuickLaunch>", -1))
        setup.hasQuickLaunchShortcuts = setup.createQuickLaunchShortcuts = true;
    setup.shortcutEntries.Add(line);
    FreeMemory(line);
}

// The list a run (or call) entry of stage is kept in; null drops the entry.
StringList* StageList(int stage, bool call)
{
    if (stage == -1) return call ? &setup.uninstallCallEntries : &setup.uninstallRunEntries;
    if (stage == 0) return call ? &setup.startupCallEntries : &setup.startupRunEntries;
    if (stage >= 1 && stage <= kPageCount - 1) {
        PageRecord& page = setup.pages[stage - 1];
        return call ? &page.callEntries : &page.runEntries;
    }
    return nullptr;
}

// New string: fields 0..5 of the last split without the field skipped, joined by commas.
char* JoinFieldsWithout(int skipped)
{
    constexpr int kEntryFields = 6;
    int length = 0;
    for (int i = 0; i < kEntryFields; ++i)
        if (i != skipped) length += TextLength(Field(i)) + 1;
    char* const entry = static_cast<char*>(AllocZeroed(static_cast<unsigned>(length)));
    if (!entry) return nullptr;
    char* out = entry;
    bool first = true;
    for (int i = 0; i < kEntryFields; ++i) {
        if (i == skipped) continue;
        if (!first) *out++ = ',';
        first = false;
        const int fieldLength = TextLength(Field(i));
        CopyBytes(out, Field(i), fieldLength);
        out += fieldLength;
    }
    return entry; // zero-filled: the terminator is already there
}

// Program run (13, stage in field 3) and component call (14, stage in field 4).
void ParseStagedEntry(RecordReader& body, bool call)
{
    char* const line = body.Text();
    if (!line) return;
    char* const text = ExpandFolders(line);
    FreeMemory(line);
    if (!text) return;
    SplitFields(text, false);
    FreeMemory(text);

    const int stageField = call ? 4 : 3;
    const char* const stageText = Field(stageField);
    const int stage = stageText[0] ? ParseNumber(stageText) : kStageAfterInstalling;
    StringList* const list = StageList(stage, call);
    if (!list) return;
    char* const entry = JoinFieldsWithout(stageField);
    if (entry) list->Add(entry);
    FreeMemory(entry);
}

// One replacement pass per name, in order, each on the result of the
// previous one. A name without a value (or an empty name) is left as written.
// Null when the heap refuses.
char* ExpandNames(const char* text, const char* const* names, const StringList& values, int count)
{
    char* result = DuplicateText(text);
    for (int i = 0; i < count && result; ++i) {
        const char* const name = names[i];
        const char* const value = values.Get(i);
        if (!name || !name[0] || !value) continue;
        char* const next = ReplaceAll(result, name, value);
        FreeMemory(result);
        result = next;
    }
    return result;
}

// Index of the first variable named name (exact match), or -1.
int VariableIndex(const char* name)
{
    if (!name) return -1;
    const int count = setup.variableNames.Count();
    for (int i = 0; i < count; ++i) {
        const char* const candidate = setup.variableNames.Get(i);
        if (candidate && CompareText(candidate, name) == 0) return i;
    }
    return -1;
}

} // namespace

unsigned RecordReader::Byte()
{
    if (length - position < 1) return 0;
    return data[position++];
}

unsigned RecordReader::Le16()
{
    if (length - position < 2) {
        position = length;
        return 0;
    }
    const unsigned value = static_cast<unsigned>(data[position]) |
                           static_cast<unsigned>(data[position + 1]) << 8;
    position += 2;
    return value;
}

unsigned RecordReader::Le32()
{
    if (length - position < 4) {
        position = length;
        return 0;
    }
    const unsigned char* const p = data + position;
    position += 4;
    return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8 |
           static_cast<unsigned>(p[2]) << 16 | static_cast<unsigned>(p[3]) << 24;
}

void RecordReader::Skip(unsigned count)
{
    position = count < length - position ? position + count : length;
}

void RecordReader::SkipText()
{
    while (position < length && data[position] != 0) ++position;
    if (position < length) ++position; // the NUL
}

char* RecordReader::Text()
{
    const unsigned start = position;
    SkipText();
    unsigned end = position;
    if (end > start && data[end - 1] == 0) --end;
    if (end == start) return DuplicateText("");
    return DuplicateBytes(reinterpret_cast<const char*>(data + start),
                          static_cast<int>(end - start));
}

void ParseScriptRecord(int type, const unsigned char* record)
{
    RecordReader body{record + 4, ReadLe32(record), 0};
    switch (type) {
    case RECORD_VARIABLE: ParseVariable(body); break;
    case RECORD_PAGES: ParsePageSelection(body); break;
    case RECORD_LICENCE: ReplaceText(&setup.licenceText, body.Text()); break;
    case RECORD_README: ReplaceText(&setup.readmeText, body.Text()); break;
    case RECORD_TEXT: StoreLocalizedString(body.data, body.length); break;
    case RECORD_LANGUAGES: ReadLanguageList(body.data, body.length); break;
    case RECORD_BACKGROUND: ParseBackground(body); break;
    case RECORD_ACCENT: setup.accentColor = body.Le32(); break;
    case RECORD_PRODUCT: ParseProduct(body); break;
    case RECORD_SHORTCUT: ParseShortcut(body); break;
    case RECORD_REGISTRY: AddExpanded(body, setup.registryEntries); break;
    case RECORD_INI: AddExpanded(body, setup.iniEntries); break;
    case RECORD_RUN: ParseStagedEntry(body, false); break;
    case RECORD_CALL: ParseStagedEntry(body, true); break;
    case RECORD_ASSOCIATION: AddExpanded(body, setup.associationEntries); break;
    case RECORD_CAPTION: AddExpanded(body, setup.backgroundCaptions); break;
    default: break; // unknown types are skipped by their length
    }
}

const char* LookupVariable(const char* name)
{
    const int index = VariableIndex(name);
    return index < 0 ? nullptr : setup.variableValues.Get(index);
}

bool SetVariable(const char* name, const char* value)
{
    if (!name) return false;
    const int found = VariableIndex(name);
    if (found >= 0) return setup.variableValues.Set(found, value) == 1;
    const int index = setup.variableNames.Add(name);
    if (index < 0) return false;
    if (setup.variableValues.Add(value) >= 0) return true;
    setup.variableNames.Remove(index);
    return false;
}

char* ExpandVariables(const char* text)
{
    // Count() is 0 while the list is not created: items is then never read.
    return ExpandNames(text, setup.variableNames.items, setup.variableValues,
                       setup.variableNames.Count());
}

char* ExpandFolders(const char* text)
{
    return ExpandNames(text, kFolderNames, setup.folderPaths, kFolderCount);
}
