// The localized texts of a project: the built-in tables of each offered
// language with the project's own texts laid over them.
#include "project_loader_internal.h"

#include "default_texts.h"
#include "languages.h"

#include <functional>

namespace marlinpack {
namespace loading {

// Collects each [texts.<language>] table into overrides by language id. The value must be a table,
// the language must be one the project offers, and no id may come twice; a null table leaves
// overrides as it was. TOML keys are unique within a table, so the duplicate check catches two
// different keys that LanguageId maps to the same id.
void Loader::LoadTexts(const toml::table* table, std::map<uint16_t, const toml::table*>& overrides)
{
    if (!table)
        return;
    for (auto&& [key, node] : *table) {
        const uint16_t id = LanguageId(node, std::string(key.str()));
        if (!node.is_table())
            Fail(node, "[texts." + std::string(key.str()) + "] must be a table");
        if (std::find(project_.languages.begin(), project_.languages.end(), id) == project_.languages.end())
            Fail(key.source(), "texts for " + LanguageName(id) + ", which [wizard] 'languages' does not offer");
        if (overrides.count(id))
            Fail(key.source(), "texts for " + LanguageName(id) + " are given twice");
        overrides[id] = node.as_table();
    }
}

// For each offered language in turn, fills a slot map with the built-in texts and lays the
// project's texts for that language over them. It then checks, resolves and converts every slot
// and appends it to project_.texts. Keyed by (group, index), the records come out sorted by group
// and then index, whatever order the tables give.
void Loader::BuildTexts(const std::map<uint16_t, const toml::table*>& overrides)
{
    struct Slot {
        std::string text;          // UTF-8
        const toml::node* node;    // null for a built-in text
    };
    for (uint16_t language : project_.languages) {
        const LanguageInfo* info = FindLanguage(language);
        // The language's own code page, or the project's when FindLanguage does not know the
        // language; a 'codepage' key in the language's texts replaces either.
        unsigned codePage = info ? info->codePage : project_.codePage;
        std::map<std::pair<int, int>, Slot> texts; // (group, index) in writing order

        TextTable builtIn = BuiltInTexts(language);
        if (!builtIn.items) {
            builtIn = kEnglishTexts;
            project_.warnings.push_back("marlinpack has no texts in " + LanguageName(language) +
                                        "; English stands in for every text the project does not give");
        }
        // Built-in slots get a null node, which exempts them from the format check below and sends
        // their conversion errors to the language choice.
        for (size_t i = 0; i < builtIn.count; i++)
            texts[{builtIn.items[i].group, builtIn.items[i].index}] = {builtIn.items[i].text, nullptr};

        const auto found = overrides.find(language);
        if (found != overrides.end()) {
            const std::string context = "[texts." + LanguageName(language) + "]";
            Fields fields(*this, *found->second, context);
            if (const toml::node* node = fields.Find("codepage")) {
                if (!node->is_integer() || !IsSupportedCodePage(static_cast<unsigned>(node->as_integer()->get())))
                    Fail(*node, "'codepage' must be one of 874, 932, 936, 949, 950 and 1250 to 1258");
                codePage = static_cast<unsigned>(node->as_integer()->get());
            }
            // A key is first looked up by name; failing that, a decimal key of one to three digits
            // is the index, so '07' means 7 and stoi cannot overflow, while '1000' is reported as
            // unknown. For messages (last 10), key '3' fills slot 3 and key '11' fails as out of
            // range. A project text replaces the built-in one in its slot.
            const auto readTable = [&](const toml::table& items, int group, const std::string& where,
                                       const std::function<int(const std::string&)>& byName, int last) {
                for (auto&& [key, node] : items) {
                    const std::string name(key.str());
                    int index = byName(name);
                    if (index < 0 && !name.empty() && name.find_first_not_of("0123456789") == std::string::npos &&
                        name.size() <= 3)
                        index = std::stoi(name);
                    if (index < 0)
                        Fail(key.source(), "unknown text '" + name + "' in " + where);
                    if (index > last)
                        Fail(key.source(), "text index " + name + " is out of range in " + where +
                                               ": the installer reads indexes 0 to " + std::to_string(last));
                    texts[{group, index}] = {StringOf(node, "a text"), &node};
                }
            };
            // Messages and errors take numeric keys only.
            const auto none = [](const std::string&) { return -1; };
            if (const toml::table* messages = fields.Table("messages"))
                readTable(*messages, kMessageGroup, context + " messages", none, 10);
            if (const toml::table* errors = fields.Table("errors"))
                readTable(*errors, kErrorGroup, context + " errors", none, 40);
            if (const toml::table* buttons = fields.Table("buttons"))
                readTable(*buttons, kButtonGroup, context + " buttons", ButtonIndex, 10);
            if (const toml::table* pages = fields.Table("pages")) {
                for (auto&& [key, node] : *pages) {
                    const std::string name(key.str());
                    int page = PageNumber(name);
                    if (page < 0 && name.size() <= 2 && !name.empty() &&
                        name.find_first_not_of("0123456789") == std::string::npos)
                        page = std::stoi(name);
                    // A page is a name known to PageNumber or a number of up to two digits; only 0
                    // to 12, without 4, 5 and 7, are accepted. The page number is the group of its
                    // texts.
                    if (page < 0 || page > 12 || page == 4 || page == 5 || page == 7)
                        Fail(key.source(), "unknown page '" + name + "' in " + context + " pages");
                    if (!node.is_table())
                        Fail(node, "the texts of page '" + name + "' must be a table");
                    readTable(*node.as_table(), page, context + " pages." + name,
                              [page](const std::string& item) { return PageItemIndex(page, item); }, 19);
                }
            }
            fields.Finish();
        }

        for (const auto& [slot, value] : texts) {
            const int group = slot.first, index = slot.second;
            // Built-in texts that the chosen code page cannot hold are blamed on
            // the place that chose the language or the code page.
            const toml::node& where = value.node ? *value.node
                                      : found != overrides.end() ? static_cast<const toml::node&>(*found->second)
                                                                 : *languagesNode_;
            std::string text = value.text;
            // wsprintf reads one argument per %s: a text asking for more than
            // the installer passes would read past them.
            const int arguments = FormatArgumentCount(group, index);
            // Only project texts are checked. Each '%' must be followed by 's' or '%', and the
            // pair is skipped as a unit, so in '%%s' no argument starts. 'copied %s of %s' wants
            // 2, and a lone '%' at the end fails. Fewer %s than the installer passes is accepted.
            if (arguments > 0 && value.node) {
                int wanted = 0;
                for (size_t i = 0; i < text.size(); i++) {
                    if (text[i] != '%')
                        continue;
                    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
                    if (next == 's')
                        wanted++;
                    else if (next != '%')
                        Fail(where, "this text is formatted by the installer: write %s for its arguments and %% "
                                    "for a percent sign");
                    i++;
                }
                if (wanted > arguments)
                    Fail(where, "this text has " + std::to_string(wanted) + " %s but the installer passes only " +
                                    std::to_string(arguments));
            }
            if (IsShownUnexpanded(group, index)) {
                std::vector<std::string> chain;
                // Each text starts with an empty chain; built-in texts have no node, so their
                // location is the start of the project file.
                text = ResolveStatic(text, value.node ? At(*value.node) : Location{fileName_, 0, 0}, chain);
            }
            // Ansi converts the UTF-8 text to the chosen code page and reports failures at where.
            project_.texts.push_back({language, static_cast<uint8_t>(group), static_cast<uint8_t>(index),
                                      Ansi(where, text, codePage)});
        }
    }
}

} // namespace loading
} // namespace marlinpack
