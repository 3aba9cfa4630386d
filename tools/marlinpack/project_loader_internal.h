// The TOML reader behind LoadProject, shared by project_loader.cpp (the
// frame, product, variables and wizard), project_texts.cpp and
// project_entries.cpp (files and the comma-list records).
#pragma once

#include "codepage.h"
#include "project.h"

#include <toml++/toml.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace marlinpack {
namespace loading {

// Variables the installer itself changes while it runs (the first two):
// their values are never substituted at build time.
extern const char* const kInstallPathVariable;
extern const char* const kGroupVariable;
extern const char* const kProductNameVariable;
extern const char* const kProductTitleVariable;

// "a string", "an integer"... for messages.
const char* TypeName(const toml::node& node);
std::string Lower(std::string text);
bool EndsWithNoCase(const std::string& text, const std::string& lowerTail);
// Every non-overlapping occurrence of pattern replaced, left to right.
std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement);

// Where a comma line came from, for refusals that concern variables used in it.
struct CommaLineUse {
    std::string text;  // the fields, UTF-8, before variables are expanded
    Location where;
    std::string what;  // "[[registry]]"
};

struct VariableSource {
    std::string name;  // with percent signs
    std::string value; // UTF-8
    Location where;
    bool changesAtRunTime = false; // INSTALLPATH, SHORTCUTSGROUP
};

class Loader;

// The keys of one table: the getters mark what they read, Finish refuses the rest.
class Fields {
public:
    Fields(Loader& loader, const toml::table& table, std::string context)
        : loader_(loader), table_(table), context_(std::move(context))
    {
    }
    const toml::table& table() const { return table_; }
    const std::string& context() const { return context_; }

    const toml::node* Find(const char* key)
    {
        used_.insert(key);
        return table_.get(key);
    }
    const toml::node& Require(const char* key);
    std::optional<std::string> Text(const char* key);
    std::optional<bool> Flag(const char* key);
    std::optional<int64_t> Integer(const char* key, int64_t minimum, int64_t maximum);
    const toml::array* Array(const char* key);
    const toml::table* Table(const char* key);
    void Finish();

private:
    Loader& loader_;
    const toml::table& table_;
    std::string context_;
    std::set<std::string> used_;
};

class Loader {
public:
    Loader(const std::string& fileName, const std::string& directory, const std::vector<std::string>& searchFolders)
        : fileName_(fileName)
    {
        project_.path = fileName;
        project_.directory = directory.empty() ? "." : directory;
        bases_.push_back(project_.directory);
        for (const std::string& folder : searchFolders)
            bases_.push_back(folder);
    }

    Project Load(const toml::table& root);

    Location At(const toml::source_region& region) const
    {
        Location where;
        where.file = region.path ? *region.path : fileName_;
        if (where.file.empty())
            where.file = fileName_;
        where.line = region.begin.line;
        where.column = region.begin.column;
        return where;
    }
    Location At(const toml::node& node) const { return At(node.source()); }

    [[noreturn]] void Fail(const toml::node& node, const std::string& message) const
    {
        throw Error(At(node), message);
    }
    [[noreturn]] void Fail(const toml::source_region& region, const std::string& message) const
    {
        throw Error(At(region), message);
    }

    const std::string& StringOf(const toml::node& node, const std::string& what) const
    {
        if (!node.is_string())
            Fail(node, what + " must be a string, not " + TypeName(node));
        return node.as_string()->get();
    }

    // UTF-8 project text in the installer's code page; no NUL, which would end it early.
    std::string Ansi(const Location& where, const std::string& utf8, unsigned codePage) const
    {
        if (utf8.find('\0') != std::string::npos)
            throw Error(where, "a text cannot hold a NUL character");
        try {
            return ToCodePage(utf8, codePage);
        } catch (const std::invalid_argument& e) {
            throw Error(where, e.what());
        }
    }
    std::string Ansi(const toml::node& node, const std::string& utf8, unsigned codePage) const
    {
        return Ansi(At(node), utf8, codePage);
    }

private:
    friend class Fields;

    // Field checks: the installer splits comma lines at every comma.
    enum FieldRule { PLAIN_FIELD, MULTILINE_FIELD };
    void CheckField(const toml::node& node, const std::string& utf8, const std::string& what,
                    FieldRule rule = PLAIN_FIELD) const;
    std::string FieldText(Fields& fields, const char* key, const std::string& fallback, FieldRule rule = PLAIN_FIELD);
    std::string RequiredField(Fields& fields, const char* key, FieldRule rule = PLAIN_FIELD);
    // Appends a comma line (UTF-8) to a record list in the code page, and
    // remembers where it came from for the checks of variables used in it.
    void AddCommaLine(std::vector<std::string>& list, const std::string& line, const toml::node& where,
                      const std::string& context);

    void LoadPackageSettings(const toml::table* table);
    void LoadProduct(const toml::table* table, const toml::table& root);
    void WarnAboutUserLevel();
    void LoadVariables(const toml::table* table);
    void OrderVariables();
    // text with the variables substituted whose values are fixed at build
    // time, recursively (with the default values of %INSTALLPATH% and
    // %SHORTCUTSGROUP% too when withRunTimeDefaults); chain holds the
    // variables being resolved, to refuse circles.
    std::string ResolveStatic(const std::string& text, const Location& where, std::vector<std::string>& chain,
                              bool withRunTimeDefaults = false) const;
    void LoadWizard(const toml::table* table);
    void LoadTexts(const toml::table* table, std::map<uint16_t, const toml::table*>& overrides);
    void BuildTexts(const std::map<uint16_t, const toml::table*>& overrides);
    void LoadBackground(const toml::table* table);
    void LoadShortcut(const toml::table& table, const std::string& context);
    void LoadRegistry(const toml::table& table, const std::string& context);
    void LoadIni(const toml::table& table, const std::string& context);
    void LoadRun(const toml::table& table, const std::string& context);
    void LoadCall(const toml::table& table, const std::string& context);
    void LoadAssociation(const toml::table& table, const std::string& context);
    void LoadFileGroup(const toml::table& table, const std::string& context);
    void ForEachTable(const toml::node* node, const char* name,
                      void (Loader::*load)(const toml::table&, const std::string&));
    void CheckVariablesInFields();
    std::string ReadTextFile(const toml::node& node, const std::string& what);
    int Stage(const toml::node* node);
    uint32_t ColourRgb(const toml::node& node, const std::string& what) const;
    uint16_t LanguageId(const toml::node& node, const std::string& text) const;

    std::string fileName_;
    std::vector<std::string> bases_;
    Project project_;
    std::vector<VariableSource> variables_;
    std::vector<CommaLineUse> commaLines_;
    std::vector<CommaLineUse> quotedTexts_; // caption texts, read between double quotes
    bool pagesGiven_ = false;
    const toml::node* licenceNode_ = nullptr;
    const toml::node* executionLevelNode_ = nullptr;
    const toml::node* readmeNode_ = nullptr;
    const toml::node* languagesNode_ = nullptr; // [wizard] languages, else the root table
    const toml::node* pagesNode_ = nullptr;     // [wizard] pages when given
};

} // namespace loading
} // namespace marlinpack
