/*
 * Serialises a project into one byte buffer of records, each a 32-bit little-endian type, a 32-bit
 * little-endian body length and the body, with every text stored as its bytes plus a NUL.
 * WriteScript emits the variable records, the product record, the page and language records and
 * one record per localized text. It then adds the optional licence, readme, background and accent
 * records, one record per line of each list, and finally the end type with no length.
 */
#include "script_writer.h"

namespace marlinpack {

// Keeps only the low 8 bits, so 0x1234 appends 0x34.
void AppendU8(std::vector<unsigned char>& out, uint32_t value)
{
    out.push_back(static_cast<unsigned char>(value));
}

// Low byte first: 0x1234 appends 34 12, and bits above 16 are dropped.
void AppendU16(std::vector<unsigned char>& out, uint32_t value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

// Two 16-bit halves, low half first: 0x11223344 appends 44 33 22 11.
void AppendU32(std::vector<unsigned char>& out, uint32_t value)
{
    AppendU16(out, value);
    AppendU16(out, value >> 16);
}

void AppendU64(std::vector<unsigned char>& out, uint64_t value)
{
    AppendU32(out, static_cast<uint32_t>(value));
    AppendU32(out, static_cast<uint32_t>(value >> 32));
}

// The bytes go in unconverted; an empty string appends a single zero byte.
void AppendText(std::vector<unsigned char>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

namespace {

// Eight header bytes, then the body; the length counts the body only. A text record holding 'ab'
// is 05 00 00 00, 03 00 00 00, 'a' 'b' 00.
void AppendRecord(std::vector<unsigned char>& script, int32_t type, const std::vector<unsigned char>& body)
{
    AppendU32(script, static_cast<uint32_t>(type));
    AppendU32(script, static_cast<uint32_t>(body.size()));
    script.insert(script.end(), body.begin(), body.end());
}

void AppendTextRecord(std::vector<unsigned char>& script, int32_t type, const std::string& text)
{
    std::vector<unsigned char> body;
    AppendText(body, text);
    AppendRecord(script, type, body);
}

std::vector<unsigned char> ProductBody(const Project& project)
{
    std::vector<unsigned char> body;
    AppendText(body, project.productName);
    AppendText(body, project.productTitle);
    // Two spare texts, each followed by bytes the installer skips unread.
    AppendText(body, "");
    body.insert(body.end(), 8, 0);
    AppendText(body, "");
    body.insert(body.end(), 5, 0);
    AppendText(body, project.previousFolder);
    AppendText(body, project.launchProgram);
    AppendText(body, project.readmeFile);
    AppendU8(body, project.flags);
    return body;
}

} // namespace

std::vector<unsigned char> WriteScript(const Project& project)
{
    std::vector<unsigned char> script;

    for (const Variable& variable : project.variables) {
        std::vector<unsigned char> body;
        AppendText(body, variable.name);
        AppendText(body, variable.value);
        AppendRecord(script, RECORD_VARIABLE, body);
    }

    // The page selection uses the dialog set chosen by the product record.
    AppendRecord(script, RECORD_PRODUCT, ProductBody(project));

    std::vector<unsigned char> pages;
    // One byte per page flag and no count, so the number of pages is only implied by the record
    // length.
    for (bool shown : project.pages)
        AppendU8(pages, shown ? 1 : 0);
    AppendRecord(script, RECORD_PAGES, pages);

    std::vector<unsigned char> languages;
    // One flag byte, then two bytes per language id, so n languages make a body of 1 + 2n bytes.
    AppendU8(languages, project.autoSelectLanguage ? 1 : 0);
    for (uint16_t id : project.languages)
        AppendU16(languages, id);
    AppendRecord(script, RECORD_LANGUAGES, languages);

    // Body: the language id in two bytes, the group and the index in one byte each, then the text
    // exactly as stored in project.texts.
    for (const TextRecord& text : project.texts) {
        std::vector<unsigned char> body;
        AppendU16(body, text.language);
        AppendU8(body, text.group);
        AppendU8(body, text.index);
        AppendText(body, text.text);
        AppendRecord(script, RECORD_TEXT, body);
    }

    if (project.hasLicence)
        AppendTextRecord(script, RECORD_LICENCE, project.licenceText);
    if (project.hasReadme)
        AppendTextRecord(script, RECORD_README, project.readmeText);
    if (project.hasBackground) {
        std::vector<unsigned char> body;
        AppendU32(body, project.backgroundTop);
        AppendU32(body, project.backgroundBottom);
        AppendRecord(script, RECORD_BACKGROUND, body);
    }
    if (project.hasAccent) {
        std::vector<unsigned char> body;
        AppendU32(body, project.accentColor);
        AppendRecord(script, RECORD_ACCENT, body);
    }

    // Each entry refers to the project's own vector. Each line becomes its own text record,
    // ordered first by this table and then by the order of the lines.
    const struct {
        int32_t type;
        const std::vector<std::string>& lines;
    } lists[] = {
        {RECORD_SHORTCUT, project.shortcuts},      {RECORD_REGISTRY, project.registryValues},
        {RECORD_INI, project.iniEntries},          {RECORD_RUN, project.programRuns},
        {RECORD_CALL, project.componentCalls},     {RECORD_ASSOCIATION, project.associations},
        {RECORD_CAPTION, project.backgroundCaptions},
    };
    for (const auto& list : lists)
        for (const std::string& line : list.lines)
            AppendTextRecord(script, list.type, line);

    // The terminator is a type without a length.
    AppendU32(script, static_cast<uint32_t>(RECORD_END));
    return script;
}

} // namespace marlinpack
