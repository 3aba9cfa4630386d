// The entries of a project that become comma-list records (shortcuts,
// registry values, INI entries, runs, calls, associations, background
// captions) and its file groups.
#include "project_loader_internal.h"

#include "source_files.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace marlinpack {
namespace loading {

namespace {

// Index of a registry root by its short or long name (any case), or -1.
int RegistryRoot(const std::string& name)
{
    // The index of each pair is the root number written into a registry line, and it matches the
    // numbers 0 to 6 that LoadRegistry also accepts directly. WarnAboutUserLevel relies on 0 being
    // HKCR and 2 being HKLM.
    static const char* const kRoots[][2] = {
        {"hkcr", "hkey_classes_root"}, {"hkcu", "hkey_current_user"}, {"hklm", "hkey_local_machine"},
        {"hku", "hkey_users"}, {"hkpd", "hkey_performance_data"}, {"hkcc", "hkey_current_config"},
        {"hkdd", "hkey_dyn_data"},
    };
    // Only the given name is lowered, so both columns of the table must stay lower case. For
    // example "HKLM" and "HKEY_Local_Machine" both return 2.
    for (int i = 0; i < 7; i++)
        if (Lower(name) == kRoots[i][0] || Lower(name) == kRoots[i][1])
            return i;
    return -1;
}

} // namespace

// Builds one record per caption and sets the two gradient colours. It also registers each caption
// with commaLines_ and quotedTexts_, so that CheckVariablesInFields can later refuse variables
// whose values would break the record.
void Loader::LoadBackground(const toml::table* table)
{
    // With no [background] table, hasBackground and the captions are left as they were.
    if (!table)
        return;
    Fields fields(*this, *table, "[background]");
    project_.hasBackground = true;
    // Both colours are required and may be given as an integer 0xRRGGBB or as the text "#RRGGBB".
    project_.backgroundTop = ColourRgb(fields.Require("top_color"), "'top_color'");
    project_.backgroundBottom = ColourRgb(fields.Require("bottom_color"), "'bottom_color'");
    if (const toml::array* captions = fields.Array("caption")) {
        // The error is placed on the third element, so the reported location points at the first
        // caption that would be dropped.
        if (captions->size() > 2)
            Fail((*captions)[2], "the background window draws two caption lines; a third would be ignored");
        int number = 0;
        for (const toml::node& node : *captions) {
            // Captions are numbered from 1 in array order, giving contexts such as
            // "[[background.caption]] #2".
            const std::string context = "[[background.caption]] #" + std::to_string(++number);
            if (!node.is_table())
                Fail(node, "each caption must be a table ([[background.caption]])");
            Fields caption(*this, *node.as_table(), context);
            const toml::node& textNode = caption.Require("text");
            const std::string& text = StringOf(textNode, "'text'");
            // Commas are not refused here, because the text sits between quotes in the record
            // built below. Only the fields after it are split at commas.
            if (text.find('"') != std::string::npos)
                Fail(textNode, "a caption text cannot hold a double quote: the installer reads it between quotes");
            for (unsigned char c : text)
                if (c < 0x20)
                    Fail(textNode, "a caption text cannot hold control characters");
            // A missing key yields the first choice. Any other value fails, so "Left" is refused
            // because the comparison is case sensitive.
            const auto choice = [&](const char* key, const char* first, const char* second) {
                const std::string value = caption.Text(key).value_or(first);
                if (value != first && value != second)
                    Fail(*caption.Find(key), "'" + std::string(key) + "' must be \"" + first + "\" or \"" + second + "\"");
                return value;
            };
            const std::string horizontal = choice("horizontal", "left", "right");
            const std::string vertical = choice("vertical", "top", "bottom");
            // Both margins accept 0 to 100000 and default to 0.
            const int64_t marginX = caption.Integer("margin_x", 0, 100000).value_or(0);
            const int64_t marginY = caption.Integer("margin_y", 0, 100000).value_or(0);
            // FieldText refuses commas and control characters in the font name and checks that the
            // code page can hold it. The name is still UTF-8 at this point.
            const std::string font = FieldText(caption, "font", "Tahoma");
            // The size defaults to 12 and must lie between 1 and 1000. The width must lie between
            // 0 and 1000 and defaults to 0.
            const int64_t size = caption.Integer("size", 1, 1000).value_or(12);
            const int64_t width = caption.Integer("width", 0, 1000).value_or(0);
            // The weight starts at 400. Only "normal", "bold" or a multiple of 100 from 100 to 900
            // is accepted, because the record stores weight / 100 (700 becomes 7).
            int64_t weight = 400;
            if (const toml::node* weightNode = caption.Find("weight")) {
                if (weightNode->is_string() && weightNode->as_string()->get() == "normal")
                    weight = 400;
                else if (weightNode->is_string() && weightNode->as_string()->get() == "bold")
                    weight = 700;
                else if (weightNode->is_integer() && weightNode->as_integer()->get() % 100 == 0 &&
                         weightNode->as_integer()->get() >= 100 && weightNode->as_integer()->get() <= 900)
                    weight = weightNode->as_integer()->get();
                else
                    Fail(*weightNode, "'weight' must be \"normal\", \"bold\" or 100, 200, ... 900");
            }
            const bool italic = caption.Flag("italic").value_or(false);
            const bool underline = caption.Flag("underline").value_or(false);
            // A missing colour or shadow colour is written as 0x000000.
            const toml::node* colourNode = caption.Find("color");
            const uint32_t colour = colourNode ? ColourRgb(*colourNode, "'color'") : 0;
            const int64_t shadow = caption.Integer("shadow", 0, 1000).value_or(0);
            const toml::node* shadowNode = caption.Find("shadow_color");
            const uint32_t shadowColour = shadowNode ? ColourRgb(*shadowNode, "'shadow_color'") : 0;
            // Finish runs before the record is built, so an unknown key in a caption fails even
            // when every known field is valid.
            caption.Finish();

            // Each colour is formatted as six upper-case hex digits after "0x", for example
            // 16744448 becomes "0xFF8000". The longest result, "0xFFFFFF", fits easily in 16
            // bytes.
            char colours[2][16];
            snprintf(colours[0], sizeof colours[0], "0x%06X", colour);
            snprintf(colours[1], sizeof colours[1], "0x%06X", shadowColour);
            // The thirteen comma fields are horizontal, vertical, margin x, margin y, font, size,
            // width, weight/100, italic, underline, colour, shadow and shadow colour. With every
            // default the result is "left,top,0,0,Tahoma,12,0,4,0,0,0x000000,0,0x000000".
            const std::string fieldsPart = horizontal + "," + vertical + "," + std::to_string(marginX) + "," +
                                           std::to_string(marginY) + "," + font + "," + std::to_string(size) + "," +
                                           std::to_string(width) + "," + std::to_string(weight / 100) + "," +
                                           (italic ? "1" : "0") + "," + (underline ? "1" : "0") + "," + colours[0] +
                                           "," + std::to_string(shadow) + "," + colours[1];
            // The fields part and the quoted text are recorded separately, in UTF-8 with their
            // locations. CheckVariablesInFields then tests commas only against the fields and
            // double quotes only against the text.
            commaLines_.push_back({fieldsPart, At(node), context});
            quotedTexts_.push_back({text, At(textNode), context});
            // The stored record is the quoted text, a comma, then the fields, converted to the
            // project's code page. The caption node serves as the location for conversion errors.
            project_.backgroundCaptions.push_back(Ansi(node, "\"" + text + "\"," + fieldsPart, project_.codePage));
        }
    }
    // The [background] table is checked for unknown keys only after all of its captions have been
    // processed.
    fields.Finish();
}

// Produces one comma line per [[shortcut]] with eight fields: link, target, arguments, working
// folder, icon, icon index, show command and hotkey.
void Loader::LoadShortcut(const toml::table& table, const std::string& context)
{
    Fields fields(*this, table, context);
    // RequiredField refuses a missing or empty link, commas, control characters and text the code
    // page cannot hold.
    const std::string link = RequiredField(fields, "link");
    // The comparison ignores case, so "App.LNK" passes.
    if (!EndsWithNoCase(link, ".lnk"))
        Fail(*fields.Find("link"), "a shortcut file must end in .lnk, or Windows does not treat it as a shortcut");
    const std::string target = RequiredField(fields, "target");
    const std::string arguments = FieldText(fields, "arguments", std::string());
    const std::string workingFolder = FieldText(fields, "working_folder", std::string());
    const std::string icon = FieldText(fields, "icon", std::string());
    // The icon index may be any 32-bit signed value and defaults to 0.
    const int64_t iconIndex = fields.Integer("icon_index", INT32_MIN, INT32_MAX).value_or(0);

    int64_t show = 1; // SW_SHOWNORMAL
    if (const toml::node* node = fields.Find("show")) {
        // Integers 0 to 11 are passed through unchanged, while the three names map to 1, 3 and 7.
        // Any other type or value fails.
        if (node->is_integer() && node->as_integer()->get() >= 0 && node->as_integer()->get() <= 11)
            show = node->as_integer()->get();
        else if (node->is_string() && node->as_string()->get() == "normal")
            show = 1;
        else if (node->is_string() && node->as_string()->get() == "maximized")
            show = 3; // SW_SHOWMAXIMIZED
        else if (node->is_string() && node->as_string()->get() == "minimized")
            show = 7; // SW_SHOWMINNOACTIVE
        else
            Fail(*node, "'show' must be \"normal\", \"maximized\", \"minimized\" or a SW_ number 0 to 11");
    }

    int64_t hotkey = 0;
    if (const toml::node* node = fields.Find("hotkey")) {
        // An integer is taken as the finished 16-bit hotkey word, with no check of its parts.
        if (node->is_integer()) {
            hotkey = node->as_integer()->get();
            if (hotkey < 0 || hotkey > 0xFFFF)
                Fail(*node, "'hotkey' must lie between 0 and 0xFFFF");
        } else {
            // "Ctrl+Alt+H": modifier bits in the high byte, the virtual key in the low byte.
            const std::string& text = StringOf(*node, "'hotkey'");
            // Each part before the last '+' must be a modifier, and the part after the last '+' is
            // the key. Parts are lowered, so "CTRL+alt+h" is accepted.
            std::string rest = text;
            int modifiers = 0, key = 0;
            for (;;) {
                const size_t plus = rest.find('+');
                // When no '+' remains, substr(0, npos) yields the whole remaining text as the key
                // part.
                const std::string part = Lower(rest.substr(0, plus));
                if (plus == std::string::npos) {
                    // A single letter or digit becomes its upper-case character code, so "h" gives
                    // 0x48 and "5" gives 0x35.
                    if (part.size() == 1 && isalnum(static_cast<unsigned char>(part[0])))
                        key = toupper(static_cast<unsigned char>(part[0]));
                    else if (part.size() >= 2 && part[0] == 'f' &&
                             part.find_first_not_of("0123456789", 1) == std::string::npos &&
                             std::stoi(part.substr(1)) >= 1 && std::stoi(part.substr(1)) <= 24)
                        key = 0x70 + std::stoi(part.substr(1)) - 1;
                    // The loop ends after the last part whether or not it named a key. An
                    // unrecognised key leaves key at 0, which fails below.
                    break;
                }
                // An unknown modifier or an empty part, as in "Ctrl++H", stops the loop with key
                // still 0, so the text is refused.
                if (part == "shift")
                    modifiers |= 1;
                else if (part == "ctrl" || part == "control")
                    modifiers |= 2;
                else if (part == "alt")
                    modifiers |= 4;
                else
                    break;
                rest = rest.substr(plus + 1);
            }
            if (key == 0)
                Fail(*node, "'hotkey' must be written like \"Ctrl+Alt+H\" (Shift, Ctrl, Alt, then A-Z, 0-9 or F1-F24)");
            // Modifier bits are Shift 1, Ctrl 2 and Alt 4. "Ctrl+Alt+H" therefore gives (2|4) << 8
            // | 0x48 = 0x0648.
            hotkey = modifiers << 8 | key;
        }
    }
    fields.Finish();

    const std::string line = link + "," + target + "," + arguments + "," + workingFolder + "," + icon + "," +
                             std::to_string(iconIndex) + "," + std::to_string(show) + "," + std::to_string(hotkey);
    // AddCommaLine converts the assembled line to the project's code page before storing it.
    AddCommaLine(project_.shortcuts, line, table, context);
}


// Writes one comma line per [[registry]] value: root number, key as written, value name, type
// number and data. The data form depends on the type.
void Loader::LoadRegistry(const toml::table& table, const std::string& context)
{
    Fields fields(*this, table, context);
    const toml::node& rootNode = fields.Require("root");
    int root;
    if (rootNode.is_integer()) {
        // A root given as a number is used as the table index, and 0 to 6 are the only numbers
        // accepted.
        root = static_cast<int>(rootNode.as_integer()->get());
        if (root < 0 || root > 6)
            Fail(rootNode, "a registry root number must lie between 0 and 6");
    } else {
        root = RegistryRoot(StringOf(rootNode, "'root'"));
        if (root < 0)
            Fail(rootNode, "unknown registry root '" + rootNode.as_string()->get() +
                               "'; use HKCR, HKCU, HKLM, HKU, HKPD, HKCC or HKDD");
    }
    // The key is written to the line unchanged. The trimmed copy exists only for the emptiness
    // check, so "\\" and "\\\\" both fail while "\\Software\\" passes and keeps its backslashes.
    std::string key = RequiredField(fields, "key");
    // The installer drops one leading and one trailing backslash; an empty key
    // would be logged as the root itself, which the uninstaller then deletes.
    std::string trimmed = key;
    if (!trimmed.empty() && trimmed[0] == '\\')
        trimmed.erase(0, 1);
    if (!trimmed.empty() && trimmed.back() == '\\')
        trimmed.pop_back();
    if (trimmed.empty())
        Fail(*fields.Find("key"), "the registry key cannot be empty: the uninstaller would delete the whole root");
    const std::string name = FieldText(fields, "name", std::string());

    const toml::node& value = fields.Require("value");
    std::string type;
    // An explicit 'type' wins. Otherwise the TOML type chooses: strings, integers and arrays map
    // to string, dword and multi-string, and floats, booleans and tables fail.
    if (auto given = fields.Text("type"))
        type = *given;
    else if (value.is_string())
        type = "string";
    else if (value.is_integer())
        type = "dword";
    else if (value.is_array())
        type = "multi-string";
    else
        Fail(value, "a registry value must be a string, an integer or an array of strings");

    int typeNumber;
    std::string data;
    // "string" and "sz" give type 1, while "expand-string" and "expand-sz" give type 2. Tabs and
    // line breaks are allowed here, but commas are not.
    if (type == "string" || type == "sz" || type == "expand-string" || type == "expand-sz") {
        typeNumber = (type == "string" || type == "sz") ? 1 : 2;
        data = StringOf(value, "a " + type + " value");
        CheckField(value, data, "a registry value", MULTILINE_FIELD);
    } else if (type == "dword") {
        typeNumber = 4;
        if (!value.is_integer())
            Fail(value, "a dword value must be an integer, not " + std::string(TypeName(value)));
        const int64_t number = value.as_integer()->get();
        // Values from INT32_MIN to UINT32_MAX are accepted. Those above INT32_MAX are written in
        // hex and the rest in decimal, so 4294967295 becomes "0xFFFFFFFF" and -1 stays "-1".
        if (number < INT32_MIN || number > UINT32_MAX)
            Fail(value, "a dword value must fit 32 bits");
        char text[24];
        if (number > INT32_MAX)
            snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(number));
        else
            snprintf(text, sizeof text, "%lld", static_cast<long long>(number));
        data = text;
    } else if (type == "binary") {
        typeNumber = 3;
        // An array of bytes becomes lower-case hex pairs, so [1, 255] gives "01ff". An empty array
        // gives empty data.
        if (value.is_array()) {
            for (const toml::node& byte : *value.as_array()) {
                if (!byte.is_integer() || byte.as_integer()->get() < 0 || byte.as_integer()->get() > 255)
                    Fail(byte, "binary data bytes must be integers from 0 to 255");
                char hex[4];
                snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(byte.as_integer()->get()));
                data += hex;
            }
        } else {
            // The string form keeps hex digits, lowered, and drops blanks, ':' and '-'. For
            // example "DE:AD be-ef" becomes "deadbeef", while "abc" fails the even-length check
            // below.
            for (char c : StringOf(value, "binary data")) {
                if (isxdigit(static_cast<unsigned char>(c)))
                    data += static_cast<char>(tolower(static_cast<unsigned char>(c)));
                else if (c != ' ' && c != ':' && c != '-')
                    Fail(value, "binary data must be hexadecimal digits, optionally separated by blanks, ':' or '-'");
            }
            if (data.size() % 2 != 0)
                Fail(value, "binary data must have an even number of hexadecimal digits");
        }
    } else if (type == "multi-string" || type == "multi-sz") {
        typeNumber = 7;
        if (!value.is_array())
            Fail(value, "a multi-string value must be an array of strings");
        // The items are joined with '|', so ["a", "b"] gives "a|b". CheckField uses its default
        // rule here, not the multiline one.
        for (const toml::node& item : *value.as_array()) {
            const std::string& text = StringOf(item, "each string of a multi-string value");
            // The installer writes '|' as the separator and an empty string ends the list.
            if (text.empty() || text.find('|') != std::string::npos)
                Fail(item, "the strings of a multi-string value can be neither empty nor hold '|'");
            CheckField(item, text, "a registry value");
            data += (data.empty() ? "" : "|") + text;
        }
        // This test runs after the loop, so an empty array is refused here rather than by any item
        // check.
        if (value.as_array()->empty())
            Fail(value, "a multi-string value needs at least one string");
    } else {
        // Only an explicit 'type' can reach this branch, so Find("type") returns the node that
        // holds the unknown name.
        Fail(*fields.Find("type"), "unknown registry value type '" + type +
                                      "'; use string, expand-string, binary, dword or multi-string");
    }
    fields.Finish();

    // For example root HKLM, key "Software\\X", no name and dword 1 give "2,Software\\X,,4,1".
    const std::string line = std::to_string(root) + "," + key + "," + name + "," + std::to_string(typeNumber) + "," + data;
    AddCommaLine(project_.registryValues, line, table, context);
}

void Loader::LoadIni(const toml::table& table, const std::string& context)
{
    Fields fields(*this, table, context);
    const std::string file = RequiredField(fields, "file");
    const std::string section = RequiredField(fields, "section");
    // The nodes are kept so that an absent key or value can be told from an empty one. FieldText
    // returns "" in both cases.
    const toml::node* keyNode = fields.Find("key");
    const std::string key = FieldText(fields, "key", std::string());
    const toml::node* valueNode = fields.Find("value");
    const std::string value = FieldText(fields, "value", std::string());
    const bool remove = fields.Flag("remove").value_or(false);
    // Finish comes before the combination rules, so an unknown key is reported before a wrong
    // combination.
    fields.Finish();
    // An empty key removes the whole section and an empty value the key:
    // that has to be asked for explicitly.
    if (keyNode && key.empty())
        Fail(*keyNode, "'key' cannot be empty; leave it out and set 'remove = true' to delete the section");
    if (valueNode && value.empty())
        Fail(*valueNode, "'value' cannot be empty; leave it out and set 'remove = true' to delete the key");
    // With 'remove' set, a key without a value deletes that key, and no key at all deletes the
    // section. In both cases the missing fields are written empty, as in "app.ini,Main,,".
    if (remove && valueNode)
        Fail(*valueNode, "an entry with 'remove = true' takes no 'value'");
    if (!remove && (!keyNode || !valueNode))
        Fail(table, "an INI entry needs 'key' and 'value', or 'remove = true' to delete a key (or a whole section)");
    // The 'remove' flag itself is not written. Deletion is expressed only by the empty key or
    // value fields.
    const std::string line = file + "," + section + "," + key + "," + value;
    AddCommaLine(project_.iniEntries, line, table, context);
}

// Writes one comma line per [[run]] with six fields. The first field is the program, or the verb
// "open" when a document is opened.
void Loader::LoadRun(const toml::table& table, const std::string& context)
{
    Fields fields(*this, table, context);
    const toml::node* programNode = fields.Find("program");
    const toml::node* openNode = fields.Find("open");
    // Comparing the two presence tests fails both when both keys are given and when neither is.
    if ((programNode != nullptr) == (openNode != nullptr))
        Fail(table, context + " needs either 'program' (to start) or 'open' (a document to open)");
    const int stage = Stage(fields.Find("stage"));
    const std::string arguments = FieldText(fields, "arguments", std::string());
    const std::string workingFolder = FieldText(fields, "working_folder", std::string());
    const toml::node* waitNode = fields.Find("wait");
    // Waiting defaults to true only for the uninstall stage (-1).
    const bool wait = fields.Flag("wait").value_or(stage == -1);
    const bool once = fields.Flag("once").value_or(false);
    std::string first, second;
    if (programNode) {
        first = RequiredField(fields, "program");
        // The comparison ignores case, so "Open" is refused too.
        if (Lower(first) == "open")
            Fail(*programNode, "a program named \"open\" is taken as the verb; use 'open' to open a document");
        second = arguments;
    } else {
        first = "open";
        second = RequiredField(fields, "open");
        if (!arguments.empty())
            Fail(*fields.Find("arguments"), "a document opened with 'open' takes no arguments");
        // Only an explicit wait = true is refused. The default true of the uninstall stage passes
        // here and is written as 0 below, because programNode is null.
        if (wait && waitNode)
            Fail(*waitNode, "the installer does not wait for documents it opens");
    }
    fields.Finish();
    // For example open = "doc.txt" with no other keys gives "open,doc.txt,,11,0,0".
    const std::string line = first + "," + second + "," + workingFolder + "," + std::to_string(stage) + "," +
                             (wait && programNode ? "1" : "0") + "," + (once ? "1" : "0");
    AddCommaLine(project_.programRuns, line, table, context);
}

// Writes one comma line per [[call]]: library, function, two argument slots that stay empty when
// unused, stage and the once flag.
void Loader::LoadCall(const toml::table& table, const std::string& context)
{
    Fields fields(*this, table, context);
    const std::string library = RequiredField(fields, "library");
    const std::string function = RequiredField(fields, "function");
    const int stage = Stage(fields.Find("stage"));
    const bool once = fields.Flag("once").value_or(false);
    std::string arguments[2];
    if (const toml::array* list = fields.Array("arguments")) {
        // The error sits on the third element, so the location points at the first argument that
        // cannot be passed.
        if (list->size() > 2)
            Fail((*list)[2], "a component call passes at most two arguments");
        // These four function names may have an empty 'arguments' array, but not one with any
        // element.
        static const char* const kRegistration[] = {"DllRegisterServer", "DllUnregisterServer", "TLBRegister",
                                                    "TLBUnregister"};
        for (const char* name : kRegistration)
            if (function == name && !list->empty())
                Fail(*list, function + " is always called without arguments");
        // The size check above keeps i below 2, which is the size of arguments.
        for (size_t i = 0; i < list->size(); i++) {
            const toml::node& node = (*list)[i];
            arguments[i] = StringOf(node, "an argument");
            if (arguments[i].empty())
                Fail(node, "an argument cannot be empty: the installer reads an empty field as no argument");
            CheckField(node, arguments[i], "an argument");
        }
    }
    fields.Finish();
    const std::string line = library + "," + function + "," + arguments[0] + "," + arguments[1] + "," +
                             std::to_string(stage) + "," + (once ? "1" : "0");
    AddCommaLine(project_.componentCalls, line, table, context);
}

// Writes one comma line per [[association]] with eight fields, from the extension through the icon
// index.
void Loader::LoadAssociation(const toml::table& table, const std::string& context)
{
    Fields fields(*this, table, context);
    // Both names become registry keys under HKEY_CLASSES_ROOT that the
    // uninstaller deletes recursively: empty ones would take the whole root.
    const std::string extension = RequiredField(fields, "extension");
    // The extension must have at least one character after its leading dot and no blank or
    // backslash, so ".txt" passes while "." and "txt" fail.
    if (extension.size() < 2 || extension[0] != '.' || extension.find_first_of("\\ ") != std::string::npos)
        Fail(*fields.Find("extension"), "'extension' must be a dot and a name without blanks or backslashes, like \".txt\"");
    const std::string className = RequiredField(fields, "class");
    // RequiredField has already refused an empty class name.
    if (className.find('\\') != std::string::npos)
        Fail(*fields.Find("class"), "'class' is a single registry key name: it cannot hold a backslash");
    const std::string contentType = FieldText(fields, "content_type", std::string());
    const std::string description = FieldText(fields, "description", std::string());
    const std::string infoTip = FieldText(fields, "info_tip", std::string());
    const std::string command = FieldText(fields, "command", std::string());
    const std::string icon = FieldText(fields, "icon", std::string());
    const int64_t iconIndex = fields.Integer("icon_index", INT32_MIN, INT32_MAX).value_or(0);
    fields.Finish();
    const std::string line = extension + "," + className + "," + contentType + "," + description + "," + infoTip +
                             "," + command + "," + icon + "," + std::to_string(iconIndex);
    AddCommaLine(project_.associations, line, table, context);
}

// Reads one [[files]] table into a FileGroup, then hands its validated sources and exclusions to
// CollectSources, which fills the group before it is appended to project_.fileGroups.
void Loader::LoadFileGroup(const toml::table& table, const std::string& context)
{
    Fields fields(*this, table, context);
    FileGroup group;
    // The folder defaults to the install path variable, which is ASCII and so needs no code-page
    // conversion.
    group.folder = "%INSTALLPATH%";
    if (const toml::node* node = fields.Find("folder")) {
        const std::string& folder = StringOf(*node, "'folder'");
        if (folder.empty())
            Fail(*node, "'folder' cannot be empty");
        for (unsigned char c : folder)
            if (c < 0x20)
                Fail(*node, "'folder' cannot hold control characters");
        // Only emptiness and control characters are checked before the folder is converted to the
        // project's code page. Commas are not refused.
        group.folder = Ansi(*node, folder, project_.codePage);
    }
    if (const toml::node* node = fields.Find("overwrite")) {
        // The position in this list is the stored mode, from always = 0 to never = 4. The value 5
        // marks "not found" until a match replaces it.
        static const char* const kModes[] = {"always", "if-newer", "if-newer-or-same", "if-older", "never"};
        const std::string& mode = StringOf(*node, "'overwrite'");
        group.overwriteMode = 5;
        for (uint32_t i = 0; i < 5; i++)
            if (mode == kModes[i])
                group.overwriteMode = i;
        if (group.overwriteMode == 5)
            Fail(*node, "'overwrite' must be always, if-newer, if-newer-or-same, if-older or never");
    }
    if (const toml::node* node = fields.Find("compare")) {
        // As with overwrite, the index is stored: time 0, version 1, version-and-time 2. The value
        // 3 marks an unknown basis.
        static const char* const kBases[] = {"time", "version", "version-and-time"};
        const std::string& basis = StringOf(*node, "'compare'");
        group.comparisonBasis = 3;
        for (uint32_t i = 0; i < 3; i++)
            if (basis == kBases[i])
                group.comparisonBasis = i;
        if (group.comparisonBasis == 3)
            Fail(*node, "'compare' must be time, version or version-and-time");
    }
    group.shared = fields.Flag("shared").value_or(false);
    // The default is the project level from [package]. Load reads that table before any file
    // group, so the default is already set here.
    group.compressionLevel = static_cast<int>(fields.Integer("compression", 0, 9).value_or(project_.compressionLevel));

    std::vector<std::string> excludes;
    if (const toml::array* list = fields.Array("exclude"))
        for (const toml::node& node : *list)
            excludes.push_back(StringOf(node, "an exclusion pattern"));

    std::vector<SourceSpec> sources;
    const toml::node& sourcesNode = fields.Require("sources");
    if (!sourcesNode.is_array())
        Fail(sourcesNode, "'sources' must be an array of paths, patterns or tables");
    for (const toml::node& node : *sourcesNode.as_array()) {
        SourceSpec source;
        // Each source keeps its own location for messages raised while its pattern is collected.
        source.where = At(node);
        if (node.is_string()) {
            source.pattern = node.as_string()->get();
        } else if (node.is_table()) {
            // In table form, 'source' is required. 'name' renames the file and must not be empty,
            // and 'attributes' sets the file attributes.
            Fields entry(*this, *node.as_table(), "a source table");
            source.pattern = StringOf(entry.Require("source"), "'source'");
            if (auto name = entry.Text("name")) {
                if (name->empty())
                    Fail(*entry.Find("name"), "'name' cannot be empty");
                source.rename = *name;
            }
            if (const toml::array* attributes = entry.Array("attributes")) {
                // Giving an attribute list, even an empty one, marks the attributes as set. An
                // empty list therefore means ATTRIBUTE_NORMAL rather than "leave unchanged".
                source.hasAttributes = true;
                for (const toml::node& attribute : *attributes) {
                    const std::string& name = StringOf(attribute, "an attribute");
                    if (name == "read-only")
                        source.attributes |= ATTRIBUTE_READONLY;
                    else if (name == "hidden")
                        source.attributes |= ATTRIBUTE_HIDDEN;
                    else if (name == "system")
                        source.attributes |= ATTRIBUTE_SYSTEM;
                    else if (name == "archive")
                        source.attributes |= ATTRIBUTE_ARCHIVE;
                    else
                        Fail(attribute, "unknown attribute '" + name + "'; use read-only, hidden, system or archive");
                }
                if (source.attributes == 0)
                    source.attributes = ATTRIBUTE_NORMAL;
            }
            entry.Finish();
        } else {
            Fail(node, "a source must be a path or pattern string, or a table with 'source'");
        }
        // This check covers both the string and the table form.
        if (source.pattern.empty())
            Fail(node, "a source cannot be empty");
        sources.push_back(source);
    }
    // Unknown keys are reported before CollectSources starts any search for files.
    fields.Finish();
    CollectSources(sources, bases_, excludes, project_.codePage, group);
    project_.fileGroups.push_back(std::move(group));
}

} // namespace loading
} // namespace marlinpack
