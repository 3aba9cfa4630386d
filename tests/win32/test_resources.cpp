// The resources of the built stub, read through the system's own resource
// functions from the stub loaded as a data file: every page template of both
// sets with its controls where the page procedure expects them, the frame and
// question dialogs, the icons, the uninstaller's icon file and the version
// resource; and the uninstaller copy's icon exchange applied to a real copy.
// The stub's file holds the dialog templates only deflated, so they are read
// from the program as linked; the packed stub must give every other resource
// from its file as linked, and every resource, templates included, once its
// boot code has unpacked it.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "resources/resource_ids.h"
#include "support/pe_resources.h"
#include "tests/win32/test_files.h"
#include "zlib.h"

namespace {

using testfiles::Bytes;
using testfiles::ReadBytes;
using testfiles::TempPath;
using testfiles::WriteBytes;

// The build names the stub with forward slashes, which the loader does not
// take for separators; its Unix path names drive Z: under Wine, said so as
// other tests change the current drive.
std::string StubPath() { return testfiles::HostPath(MARLIN_STUB_FILE); }

// The stub loaded as a data file, once for all tests.
HMODULE Stub()
{
    // Loaded on the first call and kept for the whole process. It is null when the file cannot be
    // loaded, which every test asserts before use.
    static const HMODULE stub = LoadLibraryExA(StubPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    return stub;
}

// The stub as linked, before packing, loaded as a data file: the dialog
// templates' bytes.
HMODULE Templates()
{
    // The same one-time load for the program as linked. It supplies every dialog template and is
    // the reference for the packed stub's resources.
    static const HMODULE linked = LoadLibraryExA(testfiles::HostPath(MARLIN_STUB_RESOURCES_FILE).c_str(),
                                                 nullptr, LOAD_LIBRARY_AS_DATAFILE);
    return linked;
}

// A resource's bytes, empty when it is missing.
Bytes ResourceBytes(HMODULE module, const char* type, unsigned id)
{
    // FindResourceA takes the name before the type, the reverse of this function's parameters.
    const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (!found) return Bytes();
    const unsigned char* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
    // A missing resource and an empty one both give empty Bytes.
    return data ? Bytes(data, data + SizeofResource(module, found)) : Bytes();
}

// No bounds checks: the caller keeps at + 1 (at + 3 for Le32) inside b. Example: the bytes BD 04
// EF FE give Le32 0xFEEF04BD.
unsigned Le16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
unsigned Le32(const Bytes& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

// --- dialog templates, decoded from their bytes --------------------------------

struct ItemTemplate {
    // Style and extended style as stored; the layout decides which is read first.
    DWORD style;
    DWORD exStyle;
    // The control's id, -1 for controls the program does not reach by id.
    int id;
    std::string windowClass; // "#128" style for the system's ordinals
    std::string text;
    // Position and size in dialog units.
    short x, y, cx, cy;
};

struct DialogTemplate {
    // False when the reader ran out of bytes or no template was found.
    bool valid;
    DWORD style;
    DWORD exStyle;
    short cx, cy;
    // Zero when the template has no font block.
    int pointSize;
    std::string font;
    std::vector<ItemTemplate> items;
};

// Reads the DLGTEMPLATE or DLGTEMPLATEEX layouts; valid is false when the
// bytes run out.
class TemplateReader {
public:
    // Keeps only a reference, so the bytes must outlive the reader, as the local in LoadTemplate
    // does.
    explicit TemplateReader(const Bytes& bytes) : bytes_(bytes) {}

    DialogTemplate Read()
    {
        DialogTemplate dialog = {};
        // An extended template starts with the words 1 and 0xFFFF. Input shorter than four bytes
        // is read as a classic template.
        const bool extended = Room(4) && Le16(bytes_, 0) == 1 && Le16(bytes_, 2) == 0xFFFF;
        // The extended layout stores the extended style before the style; the classic layout
        // stores them the other way round.
        if (extended) {
            at_ = 8; // version, signature, help id
            dialog.exStyle = Dword();
            dialog.style = Dword();
        } else {
            dialog.style = Dword();
            dialog.exStyle = Dword();
        }
        // The item count, then the dialog's x and y. Those two are read past, since only the size
        // is compared.
        const unsigned count = Word();
        Word();
        Word();
        dialog.cx = static_cast<short>(Word());
        dialog.cy = static_cast<short>(Word());
        NameOrOrdinal(); // menu
        NameOrOrdinal(); // class
        NameOrOrdinal(); // caption
        // The font block is present only when one of these styles is set. A classic template then
        // holds just the point size and the face name.
        if (dialog.style & (DS_SETFONT | DS_FIXEDSYS)) {
            dialog.pointSize = Word();
            if (extended) at_ += 4; // weight, italic, character set
            dialog.font = NameOrOrdinal();
        }
        // Stops once a read has failed, so a truncated template yields fewer items and valid
        // false.
        for (unsigned i = 0; i < count && ok_; ++i) {
            // Every item starts on a four-byte boundary: an offset of 74 rounds up to 76, and 76
            // stays as it is.
            at_ = (at_ + 3) & ~size_t(3);
            ItemTemplate item = {};
            if (extended) {
                at_ += 4; // help id
                item.exStyle = Dword();
                item.style = Dword();
            } else {
                item.style = Dword();
                item.exStyle = Dword();
            }
            item.x = static_cast<short>(Word());
            item.y = static_cast<short>(Word());
            item.cx = static_cast<short>(Word());
            item.cy = static_cast<short>(Word());
            // Extended ids take 32 bits. Classic ids take 16 bits read as signed, so 0xFFFF
            // becomes -1, as in the cases' unaddressed controls.
            item.id = extended ? static_cast<int>(Dword()) : static_cast<short>(Word());
            item.windowClass = NameOrOrdinal();
            item.text = NameOrOrdinal();
            at_ += Word(); // creation data
            dialog.items.push_back(item);
        }
        // Both conditions are needed: skipping creation data can move the cursor past the end
        // without any read failing.
        dialog.valid = ok_ && at_ <= bytes_.size();
        return dialog;
    }

private:
    bool Room(size_t count) const { return at_ + count <= bytes_.size(); }

    // On overrun it sets ok_ to false and returns 0 without moving, so every later read fails too.
    unsigned Word()
    {
        if (!Room(2)) {
            ok_ = false;
            return 0;
        }
        const unsigned value = Le16(bytes_, at_);
        at_ += 2;
        return value;
    }

    DWORD Dword()
    {
        // The low word is read in its own statement; within one expression the two calls could run
        // in either order.
        const unsigned low = Word();
        return low | Word() << 16;
    }

    // A 0xFFFF-prefixed ordinal ("#n") or a NUL-ended UTF-16 text (ASCII kept).
    std::string NameOrOrdinal()
    {
        const unsigned first = Word();
        // Example: the words 0xFFFF and 0x0080 give "#128".
        if (first == 0xFFFF) return "#" + std::to_string(Word());
        std::string text;
        // Each UTF-16 unit is cut to one char, so only ASCII survives intact. A first word of 0
        // gives the empty string.
        for (unsigned c = first; c != 0 && ok_; c = Word()) text += static_cast<char>(c);
        return text;
    }

    const Bytes& bytes_;
    size_t at_ = 0;
    // Once false, it stays false for the rest of the read.
    bool ok_ = true;
};

DialogTemplate LoadTemplate(unsigned id)
{
    // Templates are read from the linked program, since the stub's file holds them only deflated.
    const Bytes bytes = ResourceBytes(Templates(), MAKEINTRESOURCEA(5) /* RT_DIALOG */, id);
    // For a missing template the result is all zeros, so valid is false.
    if (bytes.empty()) return DialogTemplate{};
    return TemplateReader(bytes).Read();
}

const ItemTemplate* FindItem(const DialogTemplate& dialog, int id)
{
    // Returns the first item with the id. The pointer is only good while the dialog lives.
    for (const ItemTemplate& item : dialog.items)
        if (item.id == id) return &item;
    return nullptr;
}

// What a control is, as the class and the type bits of its style tell.
enum Kind { Label, RightLabel, NoWrapLabel, Line, IconLabel, Push, DefaultPush, Check, GroupBox,
            // One value per control type the templates use; IsKind decides each from the window
            // class and the type bits of the style.
            Edit, DropList, DropCombo, List, Rich, Progress, Tree };

// Window class names are not case-sensitive (the resource compiler may write
// them in capitals).
bool IsClass(const ItemTemplate& item, const char* name)
{
    // lstrcmpiA compares without regard to case.
    return lstrcmpiA(item.windowClass.c_str(), name) == 0;
}

bool IsKind(const ItemTemplate& item, Kind kind)
{
    // These types are values in a masked field, not single flags, so each is compared for equality
    // after masking. SS_LEFT is 0, and a bit test could never find it.
    const DWORD staticType = item.style & SS_TYPEMASK;
    const DWORD buttonType = item.style & 0xF; // BS_TYPEMASK
    // The low two bits choose the combo box type, which is where a drop-down list differs from a
    // drop-down combo.
    const DWORD comboType = item.style & 0x3;
    // The predefined classes are stored as ordinals. The style constants paired with them below
    // treat #128 as button, #129 as edit, #130 as static, #131 as list box and #133 as combo box.
    const bool isStatic = item.windowClass == "#130";
    const bool isButton = item.windowClass == "#128";
    switch (kind) {
    case Label: return isStatic && staticType == SS_LEFT;
    case RightLabel: return isStatic && staticType == SS_RIGHT;
    case NoWrapLabel: return isStatic && staticType == SS_LEFTNOWORDWRAP;
    case Line: return isStatic && staticType == SS_ETCHEDHORZ;
    case IconLabel: return isStatic && staticType == SS_ICON;
    case Push: return isButton && buttonType == BS_PUSHBUTTON;
    case DefaultPush: return isButton && buttonType == BS_DEFPUSHBUTTON;
    case Check: return isButton && buttonType == BS_AUTOCHECKBOX;
    case GroupBox: return isButton && buttonType == BS_GROUPBOX;
    // An edit control counts only when it scrolls horizontally.
    case Edit: return item.windowClass == "#129" && (item.style & ES_AUTOHSCROLL);
    case DropList: return item.windowClass == "#133" && comboType == CBS_DROPDOWNLIST;
    case DropCombo: return item.windowClass == "#133" && comboType == CBS_DROPDOWN;
    case List: return item.windowClass == "#131";
    case Rich:
        // A rich edit is found by class name in any case and must be multiline, read-only and
        // vertically scrolling, all three.
        return IsClass(item, "RichEdit") && (item.style & ES_MULTILINE) &&
               (item.style & ES_READONLY) && (item.style & WS_VSCROLL);
    case Progress: return IsClass(item, PROGRESS_CLASSA) && (item.style & PBS_SMOOTH);
    case Tree: {
        const DWORD wanted = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_CHECKBOXES |
                             TVS_DISABLEDRAGDROP;
        // Every wanted bit must be set; other tree-view styles are allowed.
        return IsClass(item, WC_TREEVIEWA) && (item.style & wanted) == wanted;
    }
    }
    // Reached only for a value outside the enum.
    return false;
}

// Extra expectations on a control's style.
enum Flags { NoFlags = 0, Hidden = 1, Disabled = 2, StartsGroup = 4, NoTab = 8, Tab = 16,
             // Bit flags, combined with |. Hidden and Disabled are checked both ways, so a control
             // without them must be visible and enabled. The others are enforced only when a case
             // names them.
             Sorted = 32, VScroll = 64, Notify = 128, Sunken = 256 };

struct ControlCase {
    // The expected id, or -1 where the template gives none.
    int id;
    Kind kind;
    short x, y, cx, cy;
    unsigned flags;
};

struct TemplateCase {
    // The template's resource id; cx and cy are the dialog's size in dialog units.
    unsigned id;
    short cx, cy;
    std::vector<ControlCase> controls; // in tab order
};

// The page templates as the page procedure expects them, large set first.
const std::vector<TemplateCase>& PageCases()
{
    // Each large page is followed by its compact counterpart. 141 and 161 differ in size from the
    // other pages of their sets and carry their own buttons, a line and footer labels.
    static const std::vector<TemplateCase> cases = {
        {129, 331, 185, {
            {1001, Label, 7, 6, 250, 26, 0}, {1027, Line, 0, 34, 331, 1, 0},
            {1002, Label, 14, 41, 240, 15, 0}, {1003, Label, 24, 64, 113, 10, 0},
            {1021, DropList, 24, 75, 215, 63, Sorted | VScroll | Tab}}},
        {149, 266, 117, {
            {1001, Label, 7, 3, 250, 11, 0}, {1027, Line, 0, 20, 266, 1, 0},
            {1002, Label, 14, 27, 240, 15, 0}, {1003, Label, 14, 42, 120, 11, 0},
            {1021, DropList, 14, 53, 237, 63, Sorted | VScroll | Tab}}},
        {130, 331, 185, {
            {1001, Label, 7, 6, 250, 26, 0}, {1027, Line, 0, 34, 331, 1, 0},
            {1002, Label, 14, 41, 240, 23, 0}, {1003, Label, 14, 64, 230, 23, 0},
            {1006, Label, 14, 149, 210, 23, 0}}},
        {150, 266, 117, {
            {1001, Label, 7, 3, 250, 11, 0}, {1027, Line, 0, 20, 266, 1, 0},
            {1002, Label, 14, 27, 236, 17, 0}, {1006, Label, 14, 93, 236, 17, 0}}},
        {131, 331, 185, {
            {1001, Label, 7, 6, 250, 26, 0}, {1027, Line, 0, 34, 331, 1, 0},
            {1002, Label, 14, 41, 240, 12, 0}, {1017, Rich, 14, 54, 303, 108, 0},
            {1003, Label, 14, 169, 210, 9, 0}}},
        {151, 266, 117, {
            {1001, Label, 7, 3, 230, 11, 0}, {1027, Line, 0, 20, 266, 1, 0},
            {1002, Label, 14, 27, 236, 11, 0}, {1017, Rich, 14, 38, 236, 63, 0},
            {1003, Label, 14, 105, 210, 8, 0}}},
        {132, 331, 185, {
            {1001, Label, 7, 6, 250, 26, 0}, {1027, Line, 0, 34, 331, 1, 0},
            {1002, Label, 14, 41, 240, 12, 0}, {1017, Rich, 14, 54, 303, 124, 0}}},
        {152, 266, 117, {
            {1001, Label, 7, 3, 252, 10, 0}, {1027, Line, 0, 20, 266, 1, 0},
            {1002, Label, 14, 27, 236, 11, 0}, {1017, Rich, 14, 38, 236, 73, 0}}},
        {135, 331, 185, {
            {1001, Label, 7, 6, 250, 26, 0}, {1027, Line, 0, 34, 331, 1, 0},
            {1002, Label, 14, 41, 230, 31, 0}, {1003, GroupBox, 14, 75, 225, 34, 0},
            {1018, Edit, 24, 88, 165, 14, Sunken | Tab}, {1013, Push, 187, 88, 43, 14, Tab},
            {1005, Label, 14, 156, 139, 10, 0}, {1006, Label, 14, 166, 139, 12, 0},
            {1007, RightLabel, 153, 156, 37, 10, 0}, {1008, RightLabel, 153, 166, 37, 12, 0}}},
        {155, 266, 117, {
            {1001, Label, 7, 3, 183, 11, 0}, {1027, Line, 0, 20, 266, 1, 0},
            {1002, Label, 14, 27, 236, 27, 0}, {1003, Label, 14, 54, 203, 11, 0},
            {1018, Edit, 14, 65, 195, 14, Sunken | Tab}, {1013, Push, 207, 65, 43, 14, Tab},
            {1005, Label, 14, 93, 146, 10, 0}, {1006, Label, 14, 103, 146, 8, 0},
            {1007, RightLabel, 160, 93, 37, 10, 0}, {1008, RightLabel, 160, 103, 37, 8, 0}}},
        {137, 331, 185, {
            {1001, Label, 7, 6, 250, 26, 0}, {1027, Line, 0, 34, 331, 1, 0},
            {1002, Label, 14, 41, 219, 23, 0}, {1018, Edit, 14, 64, 219, 13, Disabled},
            {1019, List, 14, 81, 219, 48, Notify | Sorted | VScroll | Disabled},
            {-1, GroupBox, 14, 131, 219, 47, 0},
            {1003, Check, 24, 140, 199, 10, Disabled}, {1004, Check, 24, 152, 199, 10, Disabled},
            {1005, Check, 24, 164, 199, 10, Disabled}}},
        {157, 266, 117, {
            {1001, Label, 7, 3, 250, 11, 0}, {1027, Line, 0, 20, 266, 1, 0},
            {1002, Label, 14, 27, 236, 23, 0},
            {1021, DropCombo, 14, 50, 236, 65, VScroll | Disabled},
            {-1, GroupBox, 14, 65, 229, 47, 0},
            {1003, Check, 24, 74, 209, 10, Disabled}, {1004, Check, 24, 86, 209, 10, Disabled},
            {1005, Check, 24, 98, 209, 10, Disabled}}},
        {138, 331, 185, {
            {1001, Label, 7, 6, 250, 26, 0}, {1027, Line, 0, 34, 331, 1, 0},
            {1002, Label, 14, 41, 240, 23, 0}, {1003, Label, 14, 64, 235, 23, 0}}},
        {158, 266, 117, {
            {1001, Label, 7, 3, 250, 11, 0}, {1027, Line, 0, 20, 266, 1, 0},
            {1002, Label, 14, 27, 236, 19, 0}, {1003, Label, 14, 46, 236, 19, 0}}},
        {139, 331, 185, {
            {1001, Label, 7, 6, 250, 26, 0}, {1027, Line, 0, 34, 331, 1, 0},
            {1002, Label, 14, 41, 240, 23, 0}, {1003, Label, 14, 65, 235, 15, 0},
            {1004, Label, 24, 81, 211, 10, 0}, {1005, NoWrapLabel, 24, 91, 210, 10, 0},
            {1023, Progress, 24, 101, 210, 10, 0}}},
        {159, 266, 117, {
            {1001, Label, 7, 3, 250, 11, 0}, {1027, Line, 0, 20, 266, 1, 0},
            {1002, Label, 14, 27, 236, 19, 0}, {1003, Label, 14, 46, 236, 15, 0},
            {1004, Label, 21, 61, 222, 10, 0}, {1005, NoWrapLabel, 21, 71, 222, 10, 0},
            {1023, Progress, 21, 81, 222, 10, 0}}},
        {140, 331, 185, {
            {1001, Label, 7, 6, 250, 26, 0}, {1027, Line, 0, 34, 331, 1, 0},
            {1002, Label, 14, 41, 240, 23, 0}, {1003, Label, 14, 64, 240, 23, 0},
            {1005, Check, 31, 87, 165, 10, Hidden | StartsGroup},
            {1004, Check, 31, 102, 165, 10, Hidden}, {1006, Check, 31, 118, 165, 10, Hidden},
            {1008, Label, 14, 87, 229, 31, Hidden}, {1007, Label, 14, 162, 221, 23, Hidden}}},
        {160, 266, 117, {
            {1001, Label, 7, 3, 250, 11, 0}, {1027, Line, 0, 20, 266, 1, 0},
            {1002, Label, 14, 27, 236, 19, 0}, {1003, Label, 14, 46, 236, 19, 0},
            {1005, Check, 31, 62, 174, 10, Hidden | StartsGroup},
            {1004, Check, 31, 78, 174, 10, Hidden},
            {1006, Check, 31, 85, 174, 10, Hidden | StartsGroup},
            {1008, Label, 14, 65, 232, 19, Hidden}, {1007, Label, 14, 98, 236, 16, Hidden}}},
        {141, 329, 215, {
            {1001, Label, 7, 6, 250, 26, 0}, {1027, Line, 0, 34, 329, 1, 0},
            {1002, Label, 14, 41, 234, 23, 0}, {1003, Label, 14, 64, 224, 39, 0},
            {1004, Label, 24, 79, 214, 10, 0}, {1023, Progress, 24, 89, 214, 10, 0},
            {1026, Tree, 14, 103, 224, 75, Hidden},
            {1010, Push, 166, 194, 50, 14, Hidden}, {1011, Push, 216, 194, 50, 14, Hidden | Disabled},
            {1012, DefaultPush, 273, 194, 50, 14, 0}, {-1, Line, 0, 185, 329, 1, 0},
            {1005, Label, 7, 193, 143, 8, 0}, {1006, Label, 7, 200, 135, 8, 0}}},
        {161, 264, 141, {
            {1001, Label, 7, 3, 252, 11, 0}, {1027, Line, 0, 20, 264, 1, 0},
            {1002, Label, 14, 27, 236, 19, 0}, {1003, Label, 14, 47, 236, 10, 0},
            {1007, Label, 14, 27, 236, 35, 0},
            {1004, Label, 21, 57, 222, 10, 0}, {1023, Progress, 21, 67, 222, 10, 0},
            {1026, Tree, 14, 62, 236, 50, Hidden},
            {1010, Push, 100, 125, 50, 13, Hidden}, {1011, Push, 150, 125, 50, 13, Hidden | Disabled},
            {1012, Push, 209, 125, 50, 13, 0}, {-1, Line, 0, 120, 264, 1, 0},
            {1005, Label, 7, 123, 87, 8, 0}, {1006, Label, 7, 130, 92, 8, 0}}},
    };
    // Built on the first call and kept; a caller that extends the list works on its own copy.
    return cases;
}

// The frames and the question dialog, popups of their own.
const std::vector<TemplateCase>& PopupCases()
{
    // The two frames hold the navigation buttons, a line and two footer labels; 200 holds three
    // answer buttons, a message label and an icon. 142's buttons are tab stops, 162's are not.
    static const std::vector<TemplateCase> cases = {
        {142, 329, 215, {
            {1010, Push, 166, 194, 50, 14, Hidden | Tab}, {1011, Push, 216, 194, 50, 14, Tab},
            {1012, Push, 275, 194, 50, 14, Tab}, {1003, Line, 0, 185, 329, 1, 0},
            {1001, Label, 7, 193, 134, 8, 0}, {1002, Label, 7, 200, 129, 8, 0}}},
        {162, 264, 138, {
            {1010, Push, 100, 122, 50, 13, Hidden | NoTab}, {1011, Push, 150, 122, 50, 13, NoTab},
            {1012, Push, 207, 122, 50, 13, NoTab}, {1003, Line, 0, 117, 263, 1, 0},
            {1001, Label, 7, 120, 87, 8, 0}, {1002, Label, 7, 127, 92, 8, 0}}},
        {200, 307, 110, {
            {IDOK, DefaultPush, 67, 89, 55, 14, Tab}, {1011, Push, 126, 89, 55, 14, Tab},
            {IDCANCEL, Push, 184, 89, 55, 14, Tab}, {1001, Label, 48, 8, 245, 73, StartsGroup},
            {1002, IconLabel, 14, 8, 20, 20, 0}}},
    };
    return cases;
}

void ExpectControls(const TemplateCase& expected, const DialogTemplate& dialog)
{
    // These ASSERTs stop this helper before items are indexed when the template did not read or
    // the counts differ.
    ASSERT_TRUE(dialog.valid) << expected.id;
    EXPECT_EQ(dialog.cx, expected.cx) << expected.id;
    EXPECT_EQ(dialog.cy, expected.cy) << expected.id;
    // Every template must use 8-point MS Sans Serif.
    EXPECT_EQ(dialog.pointSize, 8) << expected.id;
    EXPECT_EQ(dialog.font, "MS Sans Serif") << expected.id;
    ASSERT_EQ(dialog.items.size(), expected.controls.size()) << expected.id;
    // Items are compared by position, so the template's order, which is its tab order, must match
    // the case list.
    for (size_t i = 0; i < expected.controls.size(); ++i) {
        const ControlCase& want = expected.controls[i];
        const ItemTemplate& item = dialog.items[i];
        const std::string where = std::to_string(expected.id) + "/" + std::to_string(want.id);
        EXPECT_EQ(item.id, want.id) << where << " in tab position " << i;
        EXPECT_TRUE(IsKind(item, want.kind)) << where << " class " << item.windowClass << " style "
                                             << std::hex << item.style;
        EXPECT_EQ(item.x, want.x) << where;
        EXPECT_EQ(item.y, want.y) << where;
        EXPECT_EQ(item.cx, want.cx) << where;
        EXPECT_EQ(item.cy, want.cy) << where;
        // Every control must be a child window.
        EXPECT_TRUE(item.style & WS_CHILD) << where;
        // Hidden must mean no WS_VISIBLE, and Disabled must mean WS_DISABLED, whether or not the
        // case names them.
        EXPECT_EQ((item.style & WS_VISIBLE) == 0, (want.flags & Hidden) != 0) << where;
        EXPECT_EQ((item.style & WS_DISABLED) != 0, (want.flags & Disabled) != 0) << where;
        // Each flag the case names must hold; styles it does not name are free.
        const DWORD sorted = want.kind == List ? LBS_SORT : CBS_SORT;
        struct Demand { unsigned flag; bool holds; const char* what; };
        const Demand demands[] = {
            {StartsGroup, (item.style & WS_GROUP) != 0, "starts a group"},
            {Tab, (item.style & WS_TABSTOP) != 0, "tab stop"},
            {NoTab, (item.style & WS_TABSTOP) == 0, "no tab stop"},
            {Sorted, (item.style & sorted) != 0, "sorted"},
            {VScroll, (item.style & WS_VSCROLL) != 0, "vertical scroll bar"},
            {Notify, (item.style & LBS_NOTIFY) != 0, "notifies"},
            {Sunken, (item.exStyle & WS_EX_CLIENTEDGE) != 0, "sunken"},
        };
        for (const Demand& demand : demands)
            EXPECT_TRUE(!(want.flags & demand.flag) || demand.holds) << where << ": " << demand.what;
    }
}

TEST(StubResources, EveryPageTemplateOfBothSetsExistsAndTheReservedOnesDoNot)
{
    ASSERT_NE(Templates(), nullptr) << MARLIN_STUB_RESOURCES_FILE;
    // Page ids of the large set. The compact set holds the same pages at COMPACT_SET_OFFSET above
    // them.
    const unsigned pages[] = {129, 130, 131, 132, 135, 137, 138, 139, 140, 141};
    for (const unsigned offset : {0u, unsigned(COMPACT_SET_OFFSET)}) {
        for (const unsigned page : pages)
            EXPECT_NE(FindResourceA(Templates(), MAKEINTRESOURCEA(page + offset), MAKEINTRESOURCEA(5)), nullptr)
                << page + offset;
        // Ids between the pages that neither set may use.
        for (const unsigned reserved : {133u, 134u, 136u})
            EXPECT_EQ(FindResourceA(Templates(), MAKEINTRESOURCEA(reserved + offset), MAKEINTRESOURCEA(5)),
                      nullptr)
                << reserved + offset;
    }
    // The two frames and the question dialog exist once, outside both sets.
    for (const unsigned other : {142u, 162u, 200u})
        EXPECT_NE(FindResourceA(Templates(), MAKEINTRESOURCEA(other), MAKEINTRESOURCEA(5)), nullptr) << other;
}

TEST(StubResources, PageTemplatesHoldTheirControlsWhereThePageProcedureExpectsThem)
{
    ASSERT_NE(Templates(), nullptr) << MARLIN_STUB_RESOURCES_FILE;
    for (const TemplateCase& expected : PageCases()) {
        const DialogTemplate dialog = LoadTemplate(expected.id);
        ExpectControls(expected, dialog);
        // The uninstaller's templates are popups of their own. Every other page must be a child
        // control dialog without popup or caption styles.
        const bool uninstaller = expected.id == IDD_UNINSTALL || expected.id == IDD_UNINSTALL_COMPACT;
        if (uninstaller) {
            const DWORD popup = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_CENTER;
            EXPECT_EQ(dialog.style & popup, popup) << expected.id;
            EXPECT_TRUE(dialog.exStyle & WS_EX_CONTROLPARENT) << expected.id;
        } else {
            const DWORD page = WS_CHILD | WS_VISIBLE | DS_CONTROL | DS_3DLOOK;
            EXPECT_EQ(dialog.style & page, page) << expected.id;
            EXPECT_FALSE(dialog.style & (WS_POPUP | WS_CAPTION)) << expected.id;
        }
    }
}

TEST(StubResources, FrameAndQuestionTemplatesHoldTheirControls)
{
    ASSERT_NE(Templates(), nullptr) << MARLIN_STUB_RESOURCES_FILE;
    for (const TemplateCase& expected : PopupCases()) {
        const DialogTemplate dialog = LoadTemplate(expected.id);
        ExpectControls(expected, dialog);
        const DWORD popup = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
        EXPECT_EQ(dialog.style & popup, popup) << expected.id;
        // The question dialog has neither the minimize box nor the control-parent style that the
        // frames have.
        const bool frame = expected.id != IDD_YES_TO_ALL;
        EXPECT_EQ((dialog.style & WS_MINIMIZEBOX) != 0, frame) << expected.id;
        EXPECT_EQ((dialog.exStyle & WS_EX_CONTROLPARENT) != 0, frame) << expected.id;
        // The frame has no default button: Enter reaches it as IDOK.
        for (const ItemTemplate& item : dialog.items)
            EXPECT_FALSE(frame && IsKind(item, DefaultPush)) << expected.id << "/" << item.id;
    }
}

TEST(StubResources, TemplateTextsTheProgramShowsUnchanged)
{
    ASSERT_NE(Templates(), nullptr) << MARLIN_STUB_RESOURCES_FILE;
    struct Case { unsigned dialog; int control; const char* text; };
    // Texts must match exactly, placeholders such as %PRODUCT% and %DISK% included.
    const Case cases[] = {
        {142, 1001, "Marlinsetup"}, {142, 1002, MARLIN_MAKER_URL}, {142, 1010, "< Back"},
        {142, 1011, "Next >"}, {142, 1012, "Cancel"},
        {162, 1001, "Marlinsetup"}, {162, 1002, MARLIN_MAKER_URL},
        {141, 1005, "Marlinsetup"}, {141, 1006, MARLIN_MAKER_URL}, {141, 1010, "Select &all"},
        {141, 1011, "&Delete"}, {141, 1012, "Cancel"},
        {161, 1005, "Marlinsetup"}, {161, 1006, MARLIN_MAKER_URL}, {161, 1012, "Cancel"},
        {200, IDOK, "&Yes"}, {200, 1011, "Yes To &All"}, {200, IDCANCEL, "&No"},
        {130, 1001, "Welcome to %PRODUCT% setup program"},
        {150, 1001, "Welcome to %PRODUCT% setup program"},
        {130, 1003, "It is strongly recommended that you exit all Windows programs before running this "
                    "Setup program."},
        {135, 1006, "Available free space on disc %DISK%:"},
        {155, 1006, "Available free space on disc %DISK%:"},
        {135, 1003, "Destination folder"}, {155, 1007, "0"},
        {137, 1002, "Setup will add the program's &shortcuts to the following Start Menu folder:"},
        {157, 1002, "Setup will add the program's &shortcuts to the Programs menu folder listed below."},
        {139, 1004, ".."}, {159, 1004, "Extracting files..."},
        {159, 1002, "Please wait while Setup installs %PRODUCTSHORTNAME% on your computer."},
    };
    for (const Case& c : cases) {
        const DialogTemplate dialog = LoadTemplate(c.dialog);
        // Looked up by id, not by position, so the first item with that id counts.
        const ItemTemplate* item = FindItem(dialog, c.control);
        ASSERT_NE(item, nullptr) << c.dialog << "/" << c.control;
        EXPECT_EQ(item->text, c.text) << c.dialog << "/" << c.control;
    }
}

INT_PTR CALLBACK QuietDialogProc(HWND, UINT message, WPARAM, LPARAM)
{
    // Returning TRUE for WM_INITDIALOG lets the system set the default focus. Every other message
    // is left to the dialog's default handling.
    return message == WM_INITDIALOG;
}

// The window classes the templates name beyond the system's own: the rich
// edit library (from the system folder) and the common controls.
bool RegisterTemplateClasses()
{
    char path[MAX_PATH];
    // Leaves 16 characters for "\\riched32.dll" (13) and its NUL. A result of 0 means the call
    // failed; a result at or above the buffer size means the path did not fit.
    const UINT length = GetSystemDirectoryA(path, MAX_PATH - 16);
    if (length == 0 || length >= MAX_PATH - 16) return false;
    lstrcatA(path, "\\riched32.dll");
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_TREEVIEW_CLASSES};
    // Loading riched32.dll makes its RichEdit class available, and the common controls call adds
    // the progress and tree-view classes. If the library fails to load, the common controls are
    // not initialised and the result is false.
    return LoadLibraryA(path) != nullptr && InitCommonControlsEx(&controls);
}

// Direct children only: a drop-down combo box has an edit child of its own.
int CountChildren(HWND window)
{
    int count = 0;
    // Walks the first child and then its siblings, never deeper.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) ++count;
    return count;
}

// The system itself builds every dialog from its template, with a window for
// each control, the way the program asks for it (CreateDialogParamA by id).
// Windows need a display: without one (plain Wine) the test is skipped,
// unless MARLIN_REQUIRE_DISPLAY is set, as in its run under Xvfb.
TEST(StubDialogs, EveryTemplateMakesADialogWithAllItsControls)
{
    ASSERT_NE(Templates(), nullptr) << MARLIN_STUB_RESOURCES_FILE;
    ASSERT_TRUE(RegisterTemplateClasses());
    // A hidden popup that owns every dialog. The test takes a failure to create it as a missing
    // display.
    const HWND owner = CreateWindowExA(0, "STATIC", "page owner", WS_POPUP, 0, 0, 600, 500, nullptr,
                                       nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!owner && !std::getenv("MARLIN_REQUIRE_DISPLAY")) GTEST_SKIP() << "no display";
    ASSERT_NE(owner, nullptr);
    // A copy of the page cases with the popups appended, so every template goes through the same
    // checks.
    std::vector<TemplateCase> all = PageCases();
    all.insert(all.end(), PopupCases().begin(), PopupCases().end());
    for (const TemplateCase& expected : all) {
        // Built with QuietDialogProc, so no program code touches the controls after creation.
        const HWND dialog = CreateDialogParamA(Templates(), MAKEINTRESOURCEA(expected.id), owner,
                                               QuietDialogProc, 0);
        ASSERT_NE(dialog, nullptr) << expected.id << " error " << GetLastError();
        // The count includes unaddressed controls. GetDlgItem skips them below, since several
        // share one id.
        EXPECT_EQ(CountChildren(dialog), static_cast<int>(expected.controls.size())) << expected.id;
        for (const ControlCase& control : expected.controls)
            if (control.id != IDC_UNADDRESSED)
                EXPECT_NE(GetDlgItem(dialog, control.id), nullptr) << expected.id << "/" << control.id;
        // Each dialog is destroyed before the next one is built.
        DestroyWindow(dialog);
    }
    // The reserved ids of both sets must fail to build a dialog.
    for (const unsigned reserved : {133u, 134u, 136u, 153u, 154u, 156u})
        EXPECT_EQ(CreateDialogParamA(Templates(), MAKEINTRESOURCEA(reserved), owner, QuietDialogProc, 0), nullptr)
            << reserved;
    DestroyWindow(owner);
}

// --- the application manifest ---------------------------------------------------

// The loader reads the manifest from the stub's file (resource 1 of type 24,
// the process's own): the execution level marlinpack overwrites, Windows
// Vista to 11, common controls 6 (visual styles) and system DPI awareness.
TEST(StubResources, TheManifestAsksForAdministratorsVisualStylesAndDpiAwareness)
{
    ASSERT_NE(Stub(), nullptr) << MARLIN_STUB_FILE;
    // Read from the packed file, where the loader reads it: type 24, id 1.
    const Bytes bytes = ResourceBytes(Stub(), MAKEINTRESOURCEA(24) /* RT_MANIFEST */, 1);
    ASSERT_FALSE(bytes.empty());
    const std::string manifest(bytes.begin(), bytes.end());
    // Substring checks, so each fragment must appear with exactly this spelling, spacing and
    // attribute order.
    const char* const parts[] = {
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">",
        "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>",
        "<supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>",
        "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>",
        "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>",
        "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>",
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "publicKeyToken=\"6595b64144ccf1df\"",
        ">true</dpiAware>",
        "</assembly>",
    };
    for (const char* part : parts) EXPECT_NE(manifest.find(part), std::string::npos) << part;
    // It is the one the linked program has: the packer leaves it in the file.
    ASSERT_NE(Templates(), nullptr) << MARLIN_STUB_RESOURCES_FILE;
    // The packed file's manifest must equal the linked program's byte for byte.
    EXPECT_EQ(ResourceBytes(Templates(), MAKEINTRESOURCEA(24), 1), bytes);
}

// --- icons and version ----------------------------------------------------------

TEST(StubResources, IconGroup100AndTheVersionResourceExist)
{
    ASSERT_NE(Stub(), nullptr) << MARLIN_STUB_FILE;
    const Bytes group = ResourceBytes(Stub(), MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, IDI_MAIN);
    // The six-byte group header: a reserved word, type 1 for icons, and an image count of 2.
    ASSERT_GE(group.size(), 6u);
    EXPECT_EQ(Le16(group, 2), 1u);
    EXPECT_EQ(Le16(group, 4), 2u);
    // The system must be able to build a 32 by 32 icon from the group.
    EXPECT_NE(LoadImageA(Stub(), MAKEINTRESOURCEA(IDI_MAIN), IMAGE_ICON, 32, 32, 0), nullptr);

    const Bytes version = ResourceBytes(Stub(), MAKEINTRESOURCEA(16) /* RT_VERSION */, 1);
    // The fixed part starts at 40. A header of three words (6 bytes) plus the 16-unit UTF-16 key
    // with its NUL (32 bytes) make 38, padded to 40. 52 is the size of the fixed file information,
    // thirteen DWORDs.
    ASSERT_GE(version.size(), 40u + 52u);
    const char key[] = "VS_VERSION_INFO";
    // sizeof key counts the NUL, so the key's terminator is compared too.
    for (size_t i = 0; i < sizeof key; ++i) EXPECT_EQ(Le16(version, 6 + 2 * i), unsigned(key[i])) << i;
    EXPECT_EQ(Le32(version, 40), 0xFEEF04BDu);
}

TEST(StubResources, UninstallIconFileHoldsTwoSixteenColourImagesAtTheirOffsets)
{
    ASSERT_NE(Stub(), nullptr) << MARLIN_STUB_FILE;
    const Bytes file = ResourceBytes(Stub(), MAKEINTRESOURCEA(10) /* RT_RCDATA */, IDR_UNINSTALL_ICON);
    // A 6-byte header and two 16-byte entries make 38. A 32 by 32 4-bit image takes 40 header + 64
    // palette + 512 colour + 128 mask = 744 bytes; a 16 by 16 one takes 40 + 64 + 128 + 64 = 296.
    ASSERT_EQ(file.size(), 38u + 744u + 296u);
    // The icon file header: reserved 0, type 1, two images.
    EXPECT_EQ(Le16(file, 0), 0u);
    EXPECT_EQ(Le16(file, 2), 1u);
    EXPECT_EQ(Le16(file, 4), 2u);
    struct Entry { unsigned size; unsigned bytes; unsigned offset; };
    // The second image follows the first: 38 + 744 = 782.
    const Entry entries[] = {{32, 744, 38}, {16, 296, 782}};
    for (int i = 0; i < 2; ++i) {
        const size_t entry = 6 + 16 * i;
        const Entry& want = entries[i];
        EXPECT_EQ(file[entry], want.size) << i;       // width
        EXPECT_EQ(file[entry + 1], want.size) << i;   // height
        EXPECT_EQ(file[entry + 2], 16u) << i;         // colours
        // A reserved byte that must be zero.
        EXPECT_EQ(file[entry + 3], 0u) << i;
        EXPECT_EQ(Le16(file, entry + 4), 1u) << i;    // planes
        EXPECT_EQ(Le16(file, entry + 6), 4u) << i;    // bits per pixel
        EXPECT_EQ(Le32(file, entry + 8), want.bytes) << i;
        EXPECT_EQ(Le32(file, entry + 12), want.offset) << i;
        // Each image is a 4-bit device-independent bitmap of twice the height
        // (colour and mask), as icons store it.
        EXPECT_EQ(Le32(file, want.offset), 40u) << i;
        EXPECT_EQ(Le32(file, want.offset + 4), want.size) << i;
        EXPECT_EQ(Le32(file, want.offset + 8), 2 * want.size) << i;
        // The bit count sits at offset 14 of the bitmap header.
        EXPECT_EQ(Le16(file, want.offset + 14), 4u) << i;
    }
}

// The ids of the RT_ICON images of a group, in its order.
std::vector<unsigned> GroupImageIds(HMODULE module, unsigned groupId)
{
    std::vector<unsigned> ids;
    const Bytes group = ResourceBytes(module, MAKEINTRESOURCEA(14), groupId);
    if (group.size() < 6) return ids;
    // Group entries are 14 bytes each after the 6-byte header, with the image id in the last word.
    // The loop also stops at the end of the bytes, whatever count the header gives.
    for (unsigned i = 0; i < Le16(group, 4) && 6 + 14 * (i + 1) <= group.size(); ++i)
        ids.push_back(Le16(group, 6 + 14 * i + 12));
    return ids;
}

TEST(StubResources, UninstallerCopyFindsAndReplacesTheProgramIconImages)
{
    ASSERT_NE(Stub(), nullptr) << MARLIN_STUB_FILE;
    const Bytes stub = ReadBytes(StubPath());
    const Bytes iconFile = ResourceBytes(Stub(), MAKEINTRESOURCEA(10), IDR_UNINSTALL_ICON);
    ASSERT_FALSE(stub.empty());
    ASSERT_FALSE(iconFile.empty());

    IconPatch patches[4];
    // Plans at most four patches on the stub's file bytes, to replace the images of group IDI_MAIN
    // with those of the icon file.
    const unsigned count = PlanIconPatches(stub.data(), static_cast<unsigned>(stub.size()), IDI_MAIN,
                                           iconFile.data(), static_cast<unsigned>(iconFile.size()),
                                           patches, 4);
    // One patch per image: two images in the group, two in the file.
    ASSERT_EQ(count, 2u);
    const std::vector<unsigned> ids = GroupImageIds(Stub(), IDI_MAIN);
    ASSERT_EQ(ids.size(), 2u);
    // Where each image lies in the icon file and how long it is, as the icon file test
    // establishes.
    const unsigned sourceOffsets[] = {38, 782};
    const unsigned sizes[] = {744, 296};
    for (unsigned i = 0; i < count; ++i) {
        // The located bytes are the images the system's loader finds.
        const Bytes image = ResourceBytes(Stub(), MAKEINTRESOURCEA(3) /* RT_ICON */, ids[i]);
        // Patches follow the group's order, so patch i belongs to image id i.
        ASSERT_EQ(patches[i].size, sizes[i]) << i;
        EXPECT_EQ(patches[i].sourceOffset, sourceOffsets[i]) << i;
        ASSERT_EQ(image.size(), patches[i].size) << i;
        // The target offset must point at the image's bytes in the file itself, the same bytes the
        // loader returns.
        EXPECT_TRUE(std::equal(image.begin(), image.end(), stub.begin() + patches[i].targetOffset)) << i;
    }

    // A copy with the patches applied shows the uninstaller's images.
    Bytes copy = stub;
    // The sizes match the existing images, so the copy is overwritten in place and every offset in
    // the file stays valid.
    for (unsigned i = 0; i < count; ++i)
        std::memcpy(copy.data() + patches[i].targetOffset, iconFile.data() + patches[i].sourceOffset,
                    patches[i].size);
    const std::string path = TempPath("marlin_icon_copy.exe");
    ASSERT_TRUE(WriteBytes(path, copy)) << path;
    // Loaded as data only, so the copy's code never runs.
    const HMODULE patched = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(patched, nullptr);
    for (unsigned i = 0; i < count; ++i) {
        const Bytes image = ResourceBytes(patched, MAKEINTRESOURCEA(3), ids[i]);
        const Bytes expected(iconFile.begin() + sourceOffsets[i], iconFile.begin() + sourceOffsets[i] + sizes[i]);
        EXPECT_EQ(image, expected) << i;
    }
    // The patched group must still give a usable 16 by 16 icon.
    EXPECT_NE(LoadImageA(patched, MAKEINTRESOURCEA(IDI_MAIN), IMAGE_ICON, 16, 16, 0), nullptr);
    FreeLibrary(patched);
    DeleteFileA(path.c_str());
}

// --- the packed stub --------------------------------------------------------------

// A resource's place in a directory: type, name and language; numeric ids
// written "#n".
using ResourceKey = std::tuple<std::string, std::string, unsigned>;

std::string Describe(const ResourceKey& key)
{
    // Example: type "#3", name "#1" and language 0 read "#3/#1/0".
    return std::get<0>(key) + "/" + std::get<1>(key) + "/" + std::to_string(std::get<2>(key));
}

std::string ResourceName(LPCSTR name)
{
    // Integer ids become "#n"; string names are copied as they are.
    return IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name)) : name;
}

LPCSTR AsResourceName(const std::string& name)
{
    // The reverse of ResourceName. For a string name the result points into name, so name must
    // outlive its use.
    return name[0] == '#' ? MAKEINTRESOURCEA(std::stoul(name.substr(1))) : name.c_str();
}

Bytes KeyBytes(HMODULE module, const ResourceKey& key)
{
    // FindResourceExA takes the type before the name and matches only the exact language.
    const HRSRC found = FindResourceExA(module, AsResourceName(std::get<0>(key)),
                                        AsResourceName(std::get<1>(key)),
                                        static_cast<WORD>(std::get<2>(key)));
    if (!found) return Bytes();
    const unsigned char* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
    return data ? Bytes(data, data + SizeofResource(module, found)) : Bytes();
}

// State shared by the nested enumeration callbacks: the type and name of the current level, and
// the keys gathered so far.
struct ResourceWalk {
    std::vector<ResourceKey> keys;
    std::string type;
    std::string name;
};

BOOL CALLBACK ListLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR walk)
{
    ResourceWalk& w = *reinterpret_cast<ResourceWalk*>(walk);
    // Each language completes one key from the type and name the outer callbacks stored.
    w.keys.emplace_back(w.type, w.name, language);
    // TRUE keeps the enumeration going.
    return TRUE;
}

BOOL CALLBACK ListName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR walk)
{
    // Stored before its languages are enumerated, so ListLanguage sees this name.
    reinterpret_cast<ResourceWalk*>(walk)->name = ResourceName(name);
    EnumResourceLanguagesA(module, type, name, ListLanguage, walk);
    return TRUE;
}

BOOL CALLBACK ListType(HMODULE module, LPSTR type, LONG_PTR walk)
{
    reinterpret_cast<ResourceWalk*>(walk)->type = ResourceName(type);
    EnumResourceNamesA(module, type, ListName, walk);
    return TRUE;
}

// Every resource of a module, as the system's enumeration lists them, sorted.
std::vector<ResourceKey> ListResources(HMODULE module)
{
    ResourceWalk walk;
    EnumResourceTypesA(module, ListType, reinterpret_cast<LONG_PTR>(&walk));
    // Sorted, so the lists of two modules compare equal regardless of enumeration order.
    std::sort(walk.keys.begin(), walk.keys.end());
    return walk.keys;
}

// Reads of a mapped image or file that fail outside its bytes.
struct ImageReader {
    // Only a reference, so the bytes must outlive the reader.
    const Bytes& bytes;
    bool ok = true;

    // at is checked first and then count against the room left, so at + count is never computed
    // and cannot overflow.
    bool Has(size_t at, size_t count) const { return at <= bytes.size() && count <= bytes.size() - at; }
    unsigned U16(size_t at)
    {
        // Once ok is false every later read returns 0, even one inside the bytes, so a caller
        // checks ok once after a series of reads.
        if (!Has(at, 2)) ok = false;
        return ok ? Le16(bytes, at) : 0;
    }
    unsigned U32(size_t at)
    {
        if (!Has(at, 4)) ok = false;
        return ok ? Le32(bytes, at) : 0;
    }
};

bool InflateInto(Bytes& image, unsigned target, unsigned size, unsigned stream, unsigned streamSize)
{
    // Both the output range and the stream must lie inside the image, since both are addresses in
    // it.
    const ImageReader bounds{image};
    if (!bounds.Has(target, size) || !bounds.Has(stream, streamSize)) return false;
    z_stream z = {};
    // Capture-free lambdas convert to zlib's function pointers; calloc and free serve its
    // allocations.
    z.zalloc = [](voidpf, uInt items, uInt each) -> voidpf { return std::calloc(items, each); };
    z.zfree = [](voidpf, voidpf address) { std::free(address); };
    z.next_in = image.data() + stream;
    z.avail_in = streamSize;
    z.next_out = image.data() + target;
    z.avail_out = size;
    // inflateInit expects a stream with a zlib wrapper.
    if (inflateInit(&z) != Z_OK) return false;
    // One call with Z_FINISH, since the whole stream and the whole output buffer are supplied at
    // once.
    const int status = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    // Success needs the stream's end and exactly size bytes of output. A stream that ends early,
    // or one that wants more room, fails.
    return status == Z_STREAM_END && z.total_out == size;
}

// The packed stub as the loader maps it and its boot code then fills it:
// each section's file bytes at its address, zeros up to its virtual size,
// then every stream of the packed-layout record ("MARLPACK", a count, and
// per region its target address, size, stream address, stream size and
// protection) inflated to its target. Empty when any of it does not read.
Bytes BootedImage(const Bytes& file)
{
    ImageReader in{file};
    // The word at 0x3C gives the PE header. The optional header follows its 4-byte signature and
    // 20-byte file header.
    const unsigned pe = in.U32(0x3C);
    const unsigned optional = pe + 24;
    // The section count is at offset 6 and the optional header's size at 20; the section table
    // follows the optional header.
    const unsigned sectionCount = in.U16(pe + 6);
    const unsigned table = optional + in.U16(pe + 20);
    // SizeOfImage and SizeOfHeaders, at offsets 56 and 60 of the optional header.
    const unsigned imageSize = in.U32(optional + 56);
    const unsigned headerSize = in.U32(optional + 60);
    // Rejects images over 16 MiB and headers larger than the image or the file.
    if (!in.ok || imageSize > (16u << 20) || headerSize > imageSize || !in.Has(0, headerSize)) return Bytes();
    Bytes image(imageSize, 0);
    std::copy(file.begin(), file.begin() + headerSize, image.begin());
    for (unsigned i = 0; i < sectionCount; ++i) {
        // Section headers are 40 bytes: virtual size at 8, address at 12, raw size at 16, raw
        // offset at 20.
        const unsigned header = table + 40 * i;
        const unsigned virtualSize = in.U32(header + 8);
        const unsigned address = in.U32(header + 12);
        // Copies no more than the virtual size. The rest of each section stays zero from the
        // initial fill.
        const unsigned mapped = std::min(in.U32(header + 16), virtualSize);
        const unsigned rawAt = in.U32(header + 20);
        // The range read from the file and the range written to the image must both lie inside
        // their buffers.
        if (!in.ok || !in.Has(rawAt, mapped) || !ImageReader{image}.Has(address, mapped)) return Bytes();
        std::copy(file.begin() + rawAt, file.begin() + rawAt + mapped, image.begin() + address);
    }
    static const char kSignature[] = "MARLPACK";
    // The first occurrence of the eight signature bytes, without the literal's NUL.
    const auto record = std::search(file.begin(), file.end(), kSignature, kSignature + 8);
    // When the signature is absent, record is the file's end and this read lies beyond it, so ok
    // turns false and the result is empty.
    const size_t count = in.U32(record - file.begin() + 8);
    // At most four regions are accepted.
    if (!in.ok || count > 4) return Bytes();
    for (size_t i = 0; i < count; ++i) {
        // 20-byte regions follow the signature and the count. The fifth field, the protection, is
        // not read.
        const size_t region = record - file.begin() + 12 + 20 * i;
        const unsigned target = in.U32(region);
        const unsigned size = in.U32(region + 4);
        const unsigned stream = in.U32(region + 8);
        const unsigned streamSize = in.U32(region + 12);
        // Stream addresses are offsets into the mapped image, so each stream is read from where
        // its section was placed.
        if (!in.ok || !InflateInto(image, target, size, stream, streamSize)) return Bytes();
    }
    return image;
}

// The entries of the resource directory at offset directory of the tree at
// root: (name or id, target) pairs.
std::vector<std::pair<unsigned, unsigned>> DirectoryEntries(ImageReader& image, size_t root,
                                                            unsigned directory)
{
    std::vector<std::pair<unsigned, unsigned>> entries;
    // A directory is 16 bytes, with the counts of named and id entries at 12 and 14. The entries
    // of both kinds follow as one run of 8-byte pairs.
    const unsigned count = image.U16(root + directory + 12) + image.U16(root + directory + 14);
    for (unsigned i = 0; i < count && image.ok; ++i) {
        const size_t entry = root + directory + 16 + 8 * i;
        // The target keeps its top bit, which marks a subdirectory; callers mask it off.
        entries.emplace_back(image.U32(entry), image.U32(entry + 4));
    }
    return entries;
}

std::string DirectoryName(ImageReader& image, size_t root, unsigned name)
{
    // Top bit clear: an integer id, written "#n" as ResourceName writes it, so these keys compare
    // with the enumerated ones.
    if (!(name & 0x80000000u)) return "#" + std::to_string(name);
    // Top bit set: the offset from the tree's root of a length-prefixed UTF-16 name, each unit cut
    // to one char.
    const size_t at = root + (name & 0x7FFFFFFFu);
    std::string text;
    for (unsigned i = 0, length = image.U16(at); i < length && image.ok; ++i)
        text += static_cast<char>(image.U16(at + 2 + 2 * i));
    return text;
}

// Every resource the directory of a mapped image lists (type, name,
// language), with the bytes at the address its data entry gives.
bool ImageResources(const Bytes& bytes, std::map<ResourceKey, Bytes>* resources)
{
    ImageReader image{bytes};
    // The resource directory's address is data directory 2, at 96 + 16 into a 32-bit optional
    // header. In a mapped image an address is also an offset into the bytes.
    const size_t root = image.U32(image.U32(0x3C) + 24 + 96 + 8 * 2);
    for (const auto& type : DirectoryEntries(image, root, 0)) {
        // The name and language levels are reached by masking off the subdirectory bit.
        for (const auto& name : DirectoryEntries(image, root, type.second & 0x7FFFFFFFu)) {
            for (const auto& language : DirectoryEntries(image, root, name.second & 0x7FFFFFFFu)) {
                // The language level's target is a data entry: the data's address, then its size.
                const unsigned address = image.U32(root + language.second);
                const unsigned size = image.U32(root + language.second + 4);
                // Any data outside the image fails the whole read.
                if (!image.ok || !image.Has(address, size)) return false;
                const ResourceKey key(DirectoryName(image, root, type.first),
                                      DirectoryName(image, root, name.first), language.first);
                (*resources)[key] = Bytes(bytes.begin() + address, bytes.begin() + address + size);
            }
        }
    }
    return image.ok;
}

// The shell, the loader and the uninstaller copy read the stub's file: there
// every resource but the templates is as linked, and the templates' entries
// are still listed, for the running program to find them in memory.
TEST(PackedStub, FileGivesEveryResourceButTheTemplatesAsLinked)
{
    ASSERT_NE(Stub(), nullptr) << MARLIN_STUB_FILE;
    ASSERT_NE(Templates(), nullptr) << MARLIN_STUB_RESOURCES_FILE;
    const std::vector<ResourceKey> linked = ListResources(Templates());
    // The packed file must list the same types, names and languages as the linked program.
    EXPECT_EQ(ListResources(Stub()), linked);
    const Bytes file = ReadBytes(StubPath());
    std::vector<std::string> types;
    for (const ResourceKey& key : linked) {
        const Bytes own = KeyBytes(Templates(), key);
        ASSERT_FALSE(own.empty()) << Describe(key);
        // "#5" is RT_DIALOG. Its bytes must not appear anywhere in the file, and it is left out of
        // the byte comparison and the type list.
        if (std::get<0>(key) == "#5") {
            // RT_DIALOG: in the file only deflated.
            EXPECT_EQ(std::search(file.begin(), file.end(), own.begin(), own.end()), file.end())
                << Describe(key);
            continue;
        }
        // Every other resource's bytes must equal the linked program's.
        EXPECT_EQ(KeyBytes(Stub(), key), own) << Describe(key);
        types.push_back(std::get<0>(key));
    }
    // RT_ICON, RT_GROUP_ICON, RT_RCDATA (the uninstall icon file), RT_VERSION.
    for (const char* type : {"#3", "#14", "#10", "#16"})
        EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
}

// Once the boot code has run, every data entry of the directory, the
// templates' too, points at the bytes the linked program has there.
TEST(PackedStub, BootCodeUnpacksEveryResourceAsLinked)
{
    ASSERT_NE(Templates(), nullptr) << MARLIN_STUB_RESOURCES_FILE;
    // The packed file laid out and unpacked by BootedImage; an empty result means some part did
    // not read.
    const Bytes image = BootedImage(ReadBytes(StubPath()));
    ASSERT_FALSE(image.empty());
    std::map<ResourceKey, Bytes> resources;
    // Reads the unpacked image's resource directory directly, not through the system.
    ASSERT_TRUE(ImageResources(image, &resources));
    const std::vector<ResourceKey> linked = ListResources(Templates());
    // An equal count, with every linked key found holding the linked bytes, means no entry is
    // missing, extra or different.
    EXPECT_EQ(resources.size(), linked.size());
    for (const ResourceKey& key : linked) {
        const auto found = resources.find(key);
        ASSERT_NE(found, resources.end()) << Describe(key);
        EXPECT_EQ(found->second, KeyBytes(Templates(), key)) << Describe(key);
    }
}

} // namespace
