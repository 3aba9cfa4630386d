// LoadProject: the frame of the TOML reader (key checking, value checks,
// locations), the product, the variables and their order, and the wizard.
#define TOML_IMPLEMENTATION // the one place toml++ is compiled
#include "project_loader.h"

#include "project_loader_internal.h"
#include "stub_image.h"

#include "default_texts.h"
#include "languages.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace marlinpack {
namespace loading {

// These built-in variable names are added by LoadProduct. User variables may not reuse them.
const char* const kInstallPathVariable = "%INSTALLPATH%";
const char* const kGroupVariable = "%SHORTCUTSGROUP%";
const char* const kProductNameVariable = "%PRODUCTNAME%";
const char* const kProductTitleVariable = "%PRODUCTTITLE%";

// Returns an article and a type name for error messages. Every type not listed, which covers the
// date and time kinds, falls to the default.
const char* TypeName(const toml::node& node)
{
    switch (node.type()) {
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::array: return "an array";
    case toml::node_type::table: return "a table";
    default: return "a date or time";
    }
}

// Each character is passed through unsigned char so that bytes of 0x80 and above are valid
// arguments to tolower.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Only the end of text is lowered, so tail must already be lower case.
bool EndsWithNoCase(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && Lower(text.substr(text.size() - tail.size())) == tail;
}

// Replaces non-overlapping matches from left to right without rescanning inserted text, so
// ReplaceAll("aaa", "aa", "b") gives "ba". An empty pattern returns the text unchanged, because
// finding it would otherwise never advance.
std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement)
{
    if (pattern.empty())
        return text;
    std::string result;
    size_t start = 0;
    for (;;) {
        const size_t found = text.find(pattern, start);
        if (found == std::string::npos)
            break;
        result.append(text, start, found - start);
        result += replacement;
        start = found + pattern.size();
    }
    result.append(text, start, std::string::npos);
    return result;
}

// The error is placed on the table, since a missing key has no node of its own.
const toml::node& Fields::Require(const char* key)
{
    const toml::node* node = Find(key);
    if (!node)
        loader_.Fail(table_, "'" + std::string(key) + "' is missing in " + context_);
    return *node;
}

// A value that is present but not a string fails through StringOf instead of returning nullopt.
std::optional<std::string> Fields::Text(const char* key)
{
    const toml::node* node = Find(key);
    if (!node)
        return std::nullopt;
    return loader_.StringOf(*node, "'" + std::string(key) + "'");
}

std::optional<bool> Fields::Flag(const char* key)
{
    const toml::node* node = Find(key);
    if (!node)
        return std::nullopt;
    if (!node->is_boolean())
        loader_.Fail(*node, "'" + std::string(key) + "' must be true or false, not " + TypeName(*node));
    return node->as_boolean()->get();
}

// Both bounds are inclusive.
std::optional<int64_t> Fields::Integer(const char* key, int64_t minimum, int64_t maximum)
{
    const toml::node* node = Find(key);
    if (!node)
        return std::nullopt;
    if (!node->is_integer())
        loader_.Fail(*node, "'" + std::string(key) + "' must be an integer, not " + TypeName(*node));
    const int64_t value = node->as_integer()->get();
    if (value < minimum || value > maximum)
        loader_.Fail(*node, "'" + std::string(key) + "' must lie between " + std::to_string(minimum) + " and " +
                                std::to_string(maximum));
    return value;
}

const toml::array* Fields::Array(const char* key)
{
    const toml::node* node = Find(key);
    if (!node)
        return nullptr;
    if (!node->is_array())
        loader_.Fail(*node, "'" + std::string(key) + "' must be an array, not " + TypeName(*node));
    return node->as_array();
}

const toml::table* Fields::Table(const char* key)
{
    const toml::node* node = Find(key);
    if (!node)
        return nullptr;
    if (!node->is_table())
        loader_.Fail(*node, "'" + std::string(key) + "' must be a table, not " + TypeName(*node));
    return node->as_table();
}

// Keys listed in used_ are skipped. Among the rest, the one earliest by line and then column is
// reported, rather than the first in the table's own iteration order.
void Fields::Finish()
{
    // The first unknown key in the file's order, so the message is stable.
    const toml::key* first = nullptr;
    for (auto&& [key, node] : table_) {
        if (used_.count(std::string(key.str())))
            continue;
        const auto& a = key.source().begin;
        if (!first || a.line < first->source().begin.line ||
            (a.line == first->source().begin.line && a.column < first->source().begin.column))
            first = &key;
    }
    if (first)
        loader_.Fail(first->source(), "unknown key '" + std::string(first->str()) + "' in " + context_);
}

// A comma is always refused, and so is any byte below 0x20, except that MULTILINE_FIELD lets tab,
// CR and LF through. Bytes of 0x80 and above, as in UTF-8 text, pass.
void Loader::CheckField(const toml::node& node, const std::string& utf8, const std::string& what,
                        FieldRule rule) const
{
    if (utf8.find(',') != std::string::npos)
        Fail(node, what + " cannot hold a comma: the installer splits this entry at every comma");
    for (unsigned char c : utf8) {
        if (c >= 0x20 || (rule == MULTILINE_FIELD && (c == '\t' || c == '\r' || c == '\n')))
            continue;
        Fail(node, what + " cannot hold control characters such as line breaks");
    }
}

// Returns the UTF-8 text unconverted. The call to Ansi only checks that the code page can hold it,
// and the whole line is converted later. An absent key returns fallback with no checks.
std::string Loader::FieldText(Fields& fields, const char* key, const std::string& fallback, FieldRule rule)
{
    const toml::node* node = fields.Find(key);
    if (!node)
        return fallback;
    const std::string& text = StringOf(*node, "'" + std::string(key) + "'");
    CheckField(*node, text, "'" + std::string(key) + "'", rule);
    Ansi(*node, text, project_.codePage); // refuses what the code page cannot hold
    return text;
}

// Require runs first, so a missing key reports "missing" instead of "cannot be empty".
std::string Loader::RequiredField(Fields& fields, const char* key, FieldRule rule)
{
    const toml::node& node = fields.Require(key);
    const std::string text = FieldText(fields, key, std::string(), rule);
    if (text.empty())
        Fail(node, "'" + std::string(key) + "' cannot be empty");
    return text;
}

// The installer splits these lines at their commas before it expands the
// variables in each field, so variable values may hold commas.
void Loader::AddCommaLine(std::vector<std::string>& list, const std::string& line, const toml::node& where,
                          const std::string&)
{
    // Only the code-page conversion happens here. The context parameter is unused, and the line is
    // not added to commaLines_.
    list.push_back(Ansi(where, line, project_.codePage));
}

// Searches bases_ in order and takes the first regular file found. A name starting with '/' is
// tried once as given, and if bases_ is empty nothing can be found.
std::string Loader::ReadTextFile(const toml::node& node, const std::string& what)
{
    const std::string& name = StringOf(node, what);
    if (name.empty())
        Fail(node, what + " cannot be empty");
    std::string path;
    for (const std::string& base : bases_) {
        const std::string candidate = name[0] == '/' ? name : base + "/" + name;
        std::error_code ignored;
        if (std::filesystem::is_regular_file(candidate, ignored)) {
            path = candidate;
            break;
        }
        if (name[0] == '/')
            break;
    }
    if (path.empty())
        Fail(node, what + " file '" + name + "' not found");
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    std::string bytes = content.str();
    if (bytes.find('\0') != std::string::npos)
        Fail(node, "'" + path + "' holds NUL bytes; give a text or RTF file");
    // A UTF-8 byte order mark is removed before the RTF test, so a marked RTF file is still
    // recognised.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    // Plain text gets Windows line ends; RTF is left as it is.
    const bool rtf = bytes.compare(0, 5, "{\\rtf") == 0;
    if (!rtf) {
        std::string converted;
        // Each lone LF gets a CR before it, while existing CRLF pairs and lone CRs stay as they
        // are. For example "a\nb\r\nc" becomes "a\r\nb\r\nc".
        for (size_t i = 0; i < bytes.size(); i++) {
            if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
                converted += '\r';
            converted += bytes[i];
        }
        bytes.swap(converted);
    }
    // UTF-8 files are converted; anything else is taken to be ANSI already.
    if (IsValidUtf8(bytes)) {
        try {
            return ToCodePage(bytes, project_.codePage);
        } catch (const std::invalid_argument& e) {
            Fail(node, "'" + path + "': " + e.what());
        }
    }
    return bytes;
}

// Returns 0xRRGGBB with red in the high byte. "#ff8000" and 16744448 both give 0xFF8000, and the
// hex digits may be in either case.
uint32_t Loader::ColourRgb(const toml::node& node, const std::string& what) const
{
    if (node.is_integer()) {
        const int64_t value = node.as_integer()->get();
        if (value < 0 || value > 0xFFFFFF)
            Fail(node, what + " must lie between 0x000000 and 0xFFFFFF");
        return static_cast<uint32_t>(value);
    }
    const std::string& text = StringOf(node, what);
    if (text.size() != 7 || text[0] != '#' ||
        text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
        Fail(node, what + " must be written \"#RRGGBB\" or as an integer 0xRRGGBB");
    return static_cast<uint32_t>(std::stoul(text.substr(1), nullptr, 16));
}

uint16_t Loader::LanguageId(const toml::node& node, const std::string& text) const
{
    // English names are tried first. Numeric text is accepted only if it has at most three digits
    // and lies between 1 and kMaxLanguageId, so "1000" falls through to the unknown-language
    // message.
    if (const LanguageInfo* language = FindLanguage(text))
        return language->id;
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() <= 3) {
        const int id = std::stoi(text);
        if (id >= 1 && id <= kMaxLanguageId)
            return static_cast<uint16_t>(id);
        Fail(node, "language id " + text + " is out of range: the installer knows ids 1 to 97");
    }
    Fail(node, "unknown language '" + text + "'; write its English name (\"german\") or its primary language id");
}

// Maps a stage to its number: absent gives 11, "before-wizard" gives 0 and "uninstall" gives -1.
// "after-<page>" gives the page index plus 1, so "after-installing" (page 10) gives the default
// 11.
int Loader::Stage(const toml::node* node)
{
    if (!node)
        return 11; // after the installing page
    // Integers are taken as they are within -1 to 12. 12 can only be given as a number here, since
    // no page name maps above 11.
    if (node->is_integer()) {
        const int64_t value = node->as_integer()->get();
        if (value < -1 || value > 12)
            Fail(*node, "stage must lie between -1 and 12; the installer drops other stages");
        return static_cast<int>(value);
    }
    const std::string& name = StringOf(*node, "'stage'");
    if (name == "before-wizard")
        return 0;
    if (name == "uninstall")
        return -1;
    if (name.compare(0, 6, "after-") == 0) {
        const int page = PageNumber(name.substr(6));
        if (page >= 0 && page <= 11)
            return page + 1;
    }
    Fail(*node, "unknown stage '" + name +
                    "'; use \"before-wizard\", \"after-<page>\" (such as \"after-installing\") or \"uninstall\"");
}

void Loader::LoadPackageSettings(const toml::table* table)
{
    if (!table)
        return;
    Fields fields(*this, *table, "[package]");
    if (const toml::node* node = fields.Find("codepage")) {
        // The value is cast to unsigned before IsSupportedCodePage checks it.
        if (!node->is_integer() || !IsSupportedCodePage(static_cast<unsigned>(node->as_integer()->get())))
            Fail(*node, "'codepage' must be one of 874, 932, 936, 949, 950 and 1250 to 1258");
        // Load calls this method first because every later Ansi conversion uses codePage.
        project_.codePage = static_cast<unsigned>(node->as_integer()->get());
    }
    if (auto level = fields.Integer("compression", 0, 9))
        project_.compressionLevel = static_cast<int>(*level);
    fields.Finish();
}

void Loader::LoadProduct(const toml::table* table, const toml::table& root)
{
    if (!table)
        Fail(root, "the project has no [product] table");
    Fields fields(*this, *table, "[product]");

    // The name must not consist of blanks only, hold a comma, backslash or control character, or
    // fail the code-page conversion. Only the title is checked for being truly empty.
    const toml::node& nameNode = fields.Require("name");
    const std::string name = StringOf(nameNode, "'name'");
    // The name is the key of the uninstall registration and goes into the
    // uninstall log as "2,<key>,1": an empty name or one that holds a comma or
    // backslash would make the uninstaller delete the wrong registry key.
    if (name.find_first_not_of(' ') == std::string::npos)
        Fail(nameNode, "the product name cannot be empty: it names the product's uninstall registry key");
    if (name.find_first_of(",\\") != std::string::npos)
        Fail(nameNode, "the product name cannot hold a comma or backslash: it is a single registry key name");
    for (unsigned char c : name)
        if (c < 0x20)
            Fail(nameNode, "the product name cannot hold control characters");
    project_.productName = Ansi(nameNode, name, project_.codePage);

    const toml::node& titleNode = fields.Require("title");
    const std::string title = StringOf(titleNode, "'title'");
    if (title.empty())
        Fail(titleNode, "the product title cannot be empty");
    for (unsigned char c : title)
        if (c < 0x20)
            Fail(titleNode, "the product title cannot hold control characters");
    project_.productTitle = Ansi(titleNode, title, project_.codePage);

    const toml::node* install = fields.Find("install_path");
    // When install_path is absent, the default is "<ProgramFiles>\\" plus the UTF-8 product name,
    // with the [product] table as its location. Both folder variables are marked as changing at
    // run time.
    VariableSource installPath{kInstallPathVariable, "<ProgramFiles>\\" + name, At(*table), true};
    if (install) {
        installPath.value = StringOf(*install, "'install_path'");
        installPath.where = At(*install);
        if (installPath.value.empty())
            Fail(*install, "'install_path' cannot be empty");
    }
    const toml::node* group = fields.Find("start_menu_group");
    // The Start Menu group defaults to the product title.
    VariableSource groupName{kGroupVariable, title, At(*table), true};
    if (group) {
        groupName.value = StringOf(*group, "'start_menu_group'");
        groupName.where = At(*group);
        if (groupName.value.empty())
            Fail(*group, "'start_menu_group' cannot be empty");
    }
    // This check covers defaults as well as given values. Each error carries the variable's own
    // location.
    for (const VariableSource* v : {&installPath, &groupName})
        for (unsigned char c : v->value)
            if (c < 0x20)
                throw Error(v->where, "a folder cannot hold control characters");
    // The four built-ins are appended in this order. The product name and title are fixed at build
    // time.
    variables_.push_back({kProductNameVariable, name, At(nameNode), false});
    variables_.push_back({kProductTitleVariable, title, At(titleNode), false});
    variables_.push_back(installPath);
    variables_.push_back(groupName);

    if (const toml::table* previous = fields.Table("previous_install")) {
        Fields entry(*this, *previous, "'previous_install'");
        const toml::node& rootNode = entry.Require("root");
        const std::string rootName = StringOf(rootNode, "'root'");
        // The short name of the matching pair is kept in its upper-case form, so
        // "hkey_local_machine" is stored as "HKLM".
        static const char* const kRoots[][2] = {
            {"HKCR", "HKEY_CLASSES_ROOT"}, {"HKCU", "HKEY_CURRENT_USER"}, {"HKLM", "HKEY_LOCAL_MACHINE"},
            {"HKU", "HKEY_USERS"}, {"HKPD", "HKEY_PERFORMANCE_DATA"}, {"HKCC", "HKEY_CURRENT_CONFIG"},
            {"HKDD", "HKEY_DYN_DATA"},
        };
        std::string shortName;
        for (const auto& root : kRoots)
            if (Lower(rootName) == Lower(root[0]) || Lower(rootName) == Lower(root[1]))
                shortName = root[0];
        if (shortName.empty())
            Fail(rootNode, "unknown registry root '" + rootName + "'; use HKCR, HKCU, HKLM, HKU, HKPD, HKCC or HKDD");
        const std::string key = RequiredField(entry, "key");
        const std::string value = FieldText(entry, "value", std::string());
        entry.Finish();
        // Read before any variable is expanded: the line is used as written.
        for (const std::string& part : {key, value})
            if (part.find('%') != std::string::npos)
                Fail(*previous, "'previous_install' is read as written: it cannot use variables");
        // Stored as root, key and value separated by commas, for example "HKLM,Software\\X,Path".
        // The key and value have already been refused if they hold commas.
        project_.previousFolder = shortName + "," + Ansi(*previous, key, project_.codePage) + "," +
                                  Ansi(*previous, value, project_.codePage);
    }

    if (const toml::node* node = fields.Find("launch"))
        project_.launchProgram = Ansi(*node, StringOf(*node, "'launch'"), project_.codePage);
    if (const toml::node* node = fields.Find("open_readme"))
        project_.readmeFile = Ansi(*node, StringOf(*node, "'open_readme'"), project_.codePage);

    // Each flag uses its fallback when absent. With no keys at all, the group, desktop, quick
    // launch and uninstall registration bits are set.
    const struct {
        const char* key;
        unsigned bit;
        bool fallback;
    } flags[] = {
        {"compact_dialogs", FLAG_COMPACT_DIALOGS, false}, {"group_choice", FLAG_GROUP_CHOICE, true},
        {"desktop_choice", FLAG_DESKTOP_CHOICE, true}, {"quick_launch_choice", FLAG_QUICK_LAUNCH_CHOICE, true},
        {"restart", FLAG_RESTART, false}, {"register_uninstall", FLAG_REGISTER_UNINSTALL, true},
    };
    for (const auto& flag : flags)
        if (fields.Flag(flag.key).value_or(flag.fallback))
            project_.flags |= flag.bit;

    if (const toml::node* node = fields.Find("execution_level")) {
        static const char* const kLevels[][2] = {
            {"administrator", kRequireAdministrator}, {"highest", kHighestAvailable}, {"user", kAsInvoker}};
        const std::string& level = StringOf(*node, "'execution_level'");
        // The level is cleared first, so an unknown name leaves it empty and fails below. The node
        // is kept as the location of the later user-level warning.
        project_.executionLevel.clear();
        for (const auto& known : kLevels)
            if (level == known[0])
                project_.executionLevel = known[1];
        if (project_.executionLevel.empty())
            Fail(*node, "'execution_level' must be administrator, highest or user");
        executionLevelNode_ = node;
    }
    fields.Finish();
}

// An installer that runs with the user's own rights (execution_level "user")
// cannot write where only administrators may: such writes fail, or Windows
// sends them to a per-user store the product never sees.
void Loader::WarnAboutUserLevel()
{
    // Reports nothing unless the execution level is kAsInvoker.
    if (project_.executionLevel != kAsInvoker)
        return;
    std::vector<std::string> places;
    if (project_.flags & FLAG_REGISTER_UNINSTALL)
        places.push_back("the uninstall registration (HKLM)");
    // Root numbers come first in each registry line, so a prefix of "0," (HKCR) or "2," (HKLM)
    // identifies them.
    for (const std::string& line : project_.registryValues)
        if (line.compare(0, 2, "0,") == 0 || line.compare(0, 2, "2,") == 0) {
            places.push_back("registry values under HKCR or HKLM");
            break;
        }
    if (!project_.associations.empty())
        places.push_back("file associations (HKCR)");
    std::vector<std::string> folders;
    for (const VariableSource& variable : variables_)
        if (variable.name == kInstallPathVariable)
            folders.push_back(variable.value);
    for (const FileGroup& group : project_.fileGroups)
        folders.push_back(group.folder);
    // "<Common" matches any folder starting with that prefix. The reported place is cut after the
    // first '>', so "<ProgramFiles>\\App" gives "files in <ProgramFiles>".
    for (const std::string& folder : folders)
        for (const char* shared : {"<ProgramFiles>", "<CommonFiles>", "<Windows>", "<System>", "<Fonts>",
                                   "<Common"})
            if (folder.compare(0, std::strlen(shared), shared) == 0) {
                places.push_back("files in " + folder.substr(0, folder.find('>') + 1));
                break;
            }
    if (places.empty())
        return;
    // A place already in the list is not added again, so many file groups in the same folder
    // produce one entry.
    std::string list;
    for (const std::string& place : places)
        if (list.find(place) == std::string::npos)
            list += (list.empty() ? "" : ", ") + place;
    project_.warnings.push_back(FormatLocated(At(*executionLevelNode_),
                                              "execution_level \"user\" runs the installer without administrator "
                                              "rights, which these need: " + list));
}

// Validates [variables] and places them, in document order, in front of the built-ins added by
// LoadProduct. OrderVariables then rearranges the whole list.
void Loader::LoadVariables(const toml::table* table)
{
    if (!table)
        return;
    std::vector<VariableSource> defined;
    for (auto&& [key, node] : *table) {
        const std::string name(key.str());
        if (name.empty() || name.find_first_of("%,") != std::string::npos)
            Fail(key.source(), "a variable name cannot be empty or hold '%' or ','; write it without percent signs");
        for (unsigned char c : name)
            if (c < 0x20)
                Fail(key.source(), "a variable name cannot hold control characters");
        const std::string full = "%" + name + "%";
        // variables_ holds only the four built-ins at this point, so a clash can only be with one
        // of them.
        for (const VariableSource& builtIn : variables_)
            if (builtIn.name == full)
                Fail(key.source(), "'" + name + "' is set by marlinpack itself" +
                                       (builtIn.changesAtRunTime ? " (see [product])" : ""));
        const std::string& value = StringOf(node, "variable '" + name + "'");
        for (unsigned char c : value)
            if (c < 0x20)
                Fail(node, "a variable value cannot hold control characters");
        defined.push_back({full, value, At(node), false});
    }
    // Document order: tables keep their keys sorted, the source keeps the order.
    std::stable_sort(defined.begin(), defined.end(), [](const VariableSource& a, const VariableSource& b) {
        return a.where.line != b.where.line ? a.where.line < b.where.line : a.where.column < b.where.column;
    });
    variables_.insert(variables_.begin(), defined.begin(), defined.end());
}

// Value of text with every variable whose value is fixed at build time
// substituted, recursively. chain detects variables that refer to themselves.
std::string Loader::ResolveStatic(const std::string& text, const Location& where,
                                  std::vector<std::string>& chain, bool withRunTimeDefaults) const
{
    std::string result = text;
    for (const VariableSource& variable : variables_) {
        if ((variable.changesAtRunTime && !withRunTimeDefaults) || result.find(variable.name) == std::string::npos)
            continue;
        // A name already on the chain means the resolution has come back to itself. The error
        // lists the path, for example "%A% -> %B% -> %A%".
        if (std::find(chain.begin(), chain.end(), variable.name) != chain.end()) {
            std::string cycle;
            for (const std::string& name : chain)
                cycle += name + " -> ";
            throw Error(where, "variables refer to each other in a circle: " + cycle + variable.name);
        }
        chain.push_back(variable.name);
        const std::string value = ResolveStatic(variable.value, variable.where, chain, withRunTimeDefaults);
        chain.pop_back();
        result = ReplaceAll(result, variable.name, value);
    }
    return result;
}

// The installer expands variables in list order, each once: a value that
// names another variable is only expanded when that variable comes later.
// So every variable is placed before the variables its value uses.
void Loader::OrderVariables()
{
    // The destination and Start Menu pages show these two values as written,
    // so their references to other variables are substituted now.
    for (VariableSource& variable : variables_) {
        // In the shown code only the install path and Start Menu group variables are marked as
        // changing at run time.
        if (!variable.changesAtRunTime)
            continue;
        std::vector<std::string> chain{variable.name};
        variable.value = ResolveStatic(variable.value, variable.where, chain);
        // Any reference to a run-time variable still left in the value is refused, such as an
        // install_path that contains %SHORTCUTSGROUP%.
        for (const VariableSource& other : variables_)
            if (other.changesAtRunTime && variable.value.find(other.name) != std::string::npos)
                throw Error(variable.where, variable.name + " cannot use " + other.name +
                                                ": the installer shows this value as written");
    }

    // uses[a] lists the variables named in a's value, and usedBy[b] counts how many values name b.
    // A variable is placed only once nothing unplaced still uses it.
    const size_t count = variables_.size();
    std::vector<std::vector<size_t>> uses(count);
    std::vector<size_t> usedBy(count, 0);
    for (size_t a = 0; a < count; a++)
        for (size_t b = 0; b < count; b++)
            if (a != b && variables_[a].value.find(variables_[b].name) != std::string::npos) {
                uses[a].push_back(b);
                usedBy[b]++;
            } else if (a == b && variables_[a].value.find(variables_[a].name) != std::string::npos) {
                throw Error(variables_[a].where, variables_[a].name + " cannot use itself");
            }
    std::vector<size_t> order;
    std::vector<char> placed(count, 0);
    while (order.size() < count) {
        size_t next = count;
        // The lowest free index is taken first, so independent variables keep their existing
        // order. With A = "%B%x" and B = "y", A comes first, and the installer's expansion of A
        // then leaves %B% for B to expand.
        for (size_t i = 0; i < count; i++)
            if (!placed[i] && usedBy[i] == 0) {
                next = i;
                break;
            }
        // When no free candidate is found, at least one variable is still unplaced, so the loop
        // below always throws.
        if (next == count) {
            for (size_t i = 0; i < count; i++)
                if (!placed[i])
                    throw Error(variables_[i].where, "variables refer to each other in a circle, " +
                                                         variables_[i].name + " among them");
        }
        placed[next] = 1;
        order.push_back(next);
        for (size_t b : uses[next])
            usedBy[b]--;
    }
    std::vector<VariableSource> sorted;
    for (size_t i : order)
        sorted.push_back(variables_[i]);
    variables_.swap(sorted);
}

void Loader::LoadWizard(const toml::table* table)
{
    // English, language id 9, is the default even when [wizard] is absent.
    project_.languages = {9};
    if (!table)
        return;
    Fields fields(*this, *table, "[wizard]");

    if (const toml::array* pages = fields.Array("pages")) {
        pagesGiven_ = true;
        pagesNode_ = pages;
        for (const toml::node& node : *pages) {
            const std::string& name = StringOf(node, "a page");
            // Only indices 0 to 11 are accepted. Each listed page sets its flag, and a page listed
            // twice fails.
            const int page = PageNumber(name);
            if (page < 0 || page > 11)
                Fail(node, "unknown page '" + name + "'; the pages are language, welcome, licence, readme, "
                                                     "destination, start-menu, ready, installing and finish");
            if (project_.pages[page])
                Fail(node, "page '" + name + "' is listed twice");
            project_.pages[page] = true;
        }
    }
    // "license" is looked up only when "licence" is absent.
    licenceNode_ = fields.Find("licence");
    if (!licenceNode_)
        licenceNode_ = fields.Find("license");
    if (licenceNode_) {
        project_.licenceText = ReadTextFile(*licenceNode_, "the licence");
        project_.hasLicence = true;
    }
    readmeNode_ = fields.Find("readme");
    if (readmeNode_) {
        project_.readmeText = ReadTextFile(*readmeNode_, "the readme");
        project_.hasReadme = true;
    }
    if (const toml::array* languages = fields.Array("languages")) {
        languagesNode_ = languages;
        project_.languages.clear();
        if (languages->empty())
            Fail(*languages, "'languages' must name at least one language");
        for (const toml::node& node : *languages) {
            // Integers are turned into text so that LanguageId handles both forms. A negative
            // integer therefore fails as an unknown language.
            const std::string text = node.is_integer() ? std::to_string(node.as_integer()->get())
                                                        : StringOf(node, "a language");
            const uint16_t id = LanguageId(node, text);
            if (std::find(project_.languages.begin(), project_.languages.end(), id) != project_.languages.end())
                Fail(node, "language '" + text + "' is listed twice");
            project_.languages.push_back(id);
        }
    }
    project_.autoSelectLanguage = fields.Flag("auto_select_language").value_or(true);
    if (const toml::node* accent = fields.Find("accent_color")) {
        const uint32_t rgb = ColourRgb(*accent, "'accent_color'");
        // The accent colour record holds a COLORREF: blue in the high byte.
        project_.accentColor = (rgb & 0x00FF00) | (rgb >> 16) | ((rgb & 0xFF) << 16);
        project_.hasAccent = true;
    }
    fields.Finish();
}

// Calls load for each table of an array of tables, with contexts numbered from 1 such as "[[run]]
// #3". A single [name] table fails here.
void Loader::ForEachTable(const toml::node* node, const char* name,
                          void (Loader::*load)(const toml::table&, const std::string&))
{
    if (!node)
        return;
    if (!node->is_array_of_tables())
        Fail(*node, "write each " + std::string(name) + " entry as a [[" + name + "]] table");
    int number = 0;
    for (const toml::node& entry : *node->as_array())
        (this->*load)(*entry.as_table(), "[[" + std::string(name) + "]] #" + std::to_string(++number));
}

// A background caption line is expanded before the installer splits it at
// its commas: a variable whose value holds a comma shifts every later field.
void Loader::CheckVariablesInFields()
{
    for (const VariableSource& variable : variables_) {
        // As the installer would expand it before the user changes a folder.
        std::vector<std::string> chain{variable.name};
        const std::string value = ResolveStatic(variable.value, variable.where, chain, true);
        const auto check = [&](const std::vector<CommaLineUse>& lines, char bad, const char* why) {
            if (value.find(bad) == std::string::npos)
                return;
            for (const CommaLineUse& line : lines)
                if (line.text.find(variable.name) != std::string::npos)
                    throw Error(variable.where, "the value of " + variable.name + " (\"" + value + "\") holds '" +
                                                    std::string(1, bad) + "' and " + line.what + " (" + FormatLocation(line.where) +
                                                    ") uses it: " + why);
        };
        check(commaLines_, ',', "the installer splits that caption at every comma after expanding variables");
        check(quotedTexts_, '"', "the installer reads that text between double quotes");
    }
}

Project Loader::Load(const toml::table& root)
{
    // The root stays the location for language errors unless [wizard] gives a 'languages' array.
    languagesNode_ = &root;
    Fields fields(*this, root, "the project");
    // The order matters. Code page and compression come first for conversions and file groups, the
    // built-ins come before user variables, and the variables are ordered before anything uses
    // them.
    LoadPackageSettings(fields.Table("package"));
    LoadProduct(fields.Table("product"), root);
    LoadVariables(fields.Table("variables"));
    OrderVariables();
    LoadWizard(fields.Table("wizard"));

    ForEachTable(fields.Find("shortcut"), "shortcut", &Loader::LoadShortcut);
    ForEachTable(fields.Find("registry"), "registry", &Loader::LoadRegistry);
    ForEachTable(fields.Find("ini"), "ini", &Loader::LoadIni);
    ForEachTable(fields.Find("run"), "run", &Loader::LoadRun);
    ForEachTable(fields.Find("call"), "call", &Loader::LoadCall);
    ForEachTable(fields.Find("association"), "association", &Loader::LoadAssociation);
    LoadBackground(fields.Table("background"));
    ForEachTable(fields.Find("files"), "files", &Loader::LoadFileGroup);

    std::map<uint16_t, const toml::table*> overrides;
    LoadTexts(fields.Table("texts"), overrides);
    // The root's unknown keys are checked only after every known table has been read.
    fields.Finish();
    BuildTexts(overrides);
    CheckVariablesInFields();

    // The shortcut lines are already converted to the code page, but the variable name is ASCII,
    // so the search still finds it.
    bool groupShortcuts = false;
    for (const std::string& line : project_.shortcuts)
        if (line.find(kGroupVariable) != std::string::npos)
            groupShortcuts = true;
    // Without a 'pages' list, the language page appears only for more than one language, and the
    // licence and readme pages only when their files are given. Page 8 appears only when a
    // shortcut uses the group variable. Indices 4, 5 and 7 are not set here.
    if (!pagesGiven_) {
        project_.pages[0] = project_.languages.size() > 1;
        project_.pages[1] = true;
        project_.pages[2] = project_.hasLicence;
        project_.pages[3] = project_.hasReadme;
        project_.pages[6] = true;
        project_.pages[8] = groupShortcuts;
        project_.pages[9] = project_.pages[10] = project_.pages[11] = true;
    }
    // Errors point at the 'pages' array when one was given, and at the root otherwise.
    const toml::node& pagesWhere = pagesNode_ ? *pagesNode_ : static_cast<const toml::node&>(root);
    if (!project_.pages[10])
        Fail(pagesWhere, "the installing page must be shown: the installation runs while it is on screen");
    if (project_.pages[2] && !project_.hasLicence)
        Fail(pagesWhere, "the licence page is shown but [wizard] gives no 'licence' file");
    if (project_.pages[3] && !project_.hasReadme)
        Fail(pagesWhere, "the readme page is shown but [wizard] gives no 'readme' file");
    if (project_.hasLicence && !project_.pages[2])
        project_.warnings.push_back(FormatLocated(At(*licenceNode_), "the licence is packed but its page is not shown"));
    if (project_.hasReadme && !project_.pages[3])
        project_.warnings.push_back(FormatLocated(At(*readmeNode_), "the readme is packed but its page is not shown"));

    WarnAboutUserLevel();

    for (const VariableSource& variable : variables_)
        project_.variables.push_back({Ansi(variable.where, variable.name, project_.codePage),
                                      Ansi(variable.where, variable.value, project_.codePage)});
    // project_ is moved out, so the loader is not meant to be used for a second Load.
    return std::move(project_);
}

} // namespace loading

Project LoadProjectText(const std::string& text, const std::string& fileName, const std::string& directory,
                        const std::vector<std::string>& searchFolders)
{
    toml::table root;
    try {
        // Parse errors are rethrown as Error with the file name and the line and column where the
        // error begins.
        root = toml::parse(text, fileName);
    } catch (const toml::parse_error& e) {
        Location where;
        where.file = fileName;
        where.line = e.source().begin.line;
        where.column = e.source().begin.column;
        throw Error(where, std::string(e.description()));
    }
    loading::Loader loader(fileName, directory, searchFolders);
    return loader.Load(root);
}

Project LoadProject(const std::string& path, const std::vector<std::string>& searchFolders)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error("cannot open the project file '" + path + "'");
    std::ostringstream content;
    content << in.rdbuf();
    const size_t slash = path.rfind('/');
    // The directory is the text before the last '/', or "." when there is none, or "/" for a file
    // directly under the root. For example "proj/app.toml" gives "proj". Backslashes are not
    // treated as separators.
    const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    return LoadProjectText(content.str(), path, directory, searchFolders);
}

} // namespace marlinpack
