/*
 * Turns an installer image into readable text. ReadInstaller parses the image, and DumpInstaller
 * prints the DOS header values, the signature, the package header, each file group with its
 * entries, each script record through DescribeRecord, and then the problems the reader collected.
 * The small helpers read little-endian numbers and NUL-ended texts out of record bodies and render
 * them quoted, as hex or as colours. They never fail on short data; missing bytes read as zero or
 * as empty text.
 */
#include "dump.h"

#include "codepage.h"
#include "default_texts.h"
#include "languages.h"
#include "pe_version.h"

#include <ctime>
#include <string>

namespace marlinpack {

namespace {

// Reads width bytes, least significant first. Bytes past the body's end count as zero, so a short
// body gives a partial value instead of failing: {0x34, 0x12} read with width 4 gives 0x1234.
uint32_t Le(const std::vector<unsigned char>& body, size_t offset, unsigned width)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < width && offset + i < body.size(); i++)
        value |= static_cast<uint32_t>(body[offset + i]) << (8 * i);
    return value;
}

// The text starting at offset (up to its NUL or the body's end); offset moves past it.
std::string TextAt(const std::vector<unsigned char>& body, size_t& offset)
{
    std::string text;
    while (offset < body.size() && body[offset] != 0)
        text += static_cast<char>(body[offset++]);
    // offset steps over the NUL even when none was found, so it can end past body.size(). Later
    // calls then return an empty text.
    offset++;
    return text;
}

// A quoted, escaped text for one line of output.
std::string Quote(const std::string& ansi, unsigned codePage = 1252)
{
    std::string out = "\"";
    // The text goes through FromCodePage with codePage before escaping. Only newline, carriage
    // return, tab, quote and backslash are escaped; every other character is copied as it comes.
    for (char c : FromCodePage(ansi, codePage)) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

std::string Hex(uint32_t value, int digits)
{
    char text[16];
    // "%0*X" takes its width from digits, so Hex(0x2A, 4) gives "0x002A". Wider values are printed
    // in full, not cut.
    snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string Rgb(uint32_t value)
{
    char text[16];
    // Only the low 24 bits are printed; the top byte is masked away.
    snprintf(text, sizeof text, "#%06X", value & 0xFFFFFF);
    return text;
}

std::string GroupName(int group)
{
    if (group == 0x60) return "messages";
    if (group == 0x70) return "errors";
    if (group == 0x80) return "buttons";
    if (const char* page = PageName(group)) return "page " + std::string(page);
    return "group " + std::to_string(group);
}

std::string Preview(const std::string& text)
{
    // Only the first line is shown. It is cut to 60 bytes of the stored ANSI text, before the
    // code-page conversion in Quote.
    const size_t lineEnd = text.find_first_of("\r\n");
    std::string first = text.substr(0, lineEnd == std::string::npos ? text.size() : lineEnd);
    if (first.size() > 60)
        first = first.substr(0, 60) + "...";
    return Quote(first);
}

const char* const kOverwriteModes[] = {"always", "if-newer", "if-newer-or-same", "if-older", "never"};
const char* const kComparisonBases[] = {"time", "version", "version-and-time"};

} // namespace

std::string FormatFileTime(uint64_t fileTime)
{
    if (fileTime == 0)
        return "0";
    // A FILETIME counts 100-nanosecond intervals since 1601. Dividing by 10^7 gives seconds, and
    // 11644473600 is the number of seconds from 1601 to 1970. Example: 116444736000000000 gives 0,
    // which prints as 1970-01-01 00:00:00 UTC. Fractions of a second are dropped.
    const int64_t seconds = static_cast<int64_t>(fileTime / 10000000) - 11644473600;
    const time_t unixTime = static_cast<time_t>(seconds);
    struct tm parts;
    gmtime_r(&unixTime, &parts);
    char text[40];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

std::string DescribeRecord(const RecordView& record)
{
    const std::vector<unsigned char>& body = record.body;
    size_t at = 0;
    switch (record.type) {
    case 1: {
        const std::string name = TextAt(body, at);
        return "variable " + Quote(name) + " = " + Quote(TextAt(body, at));
    }
    case 2: {
        std::string pages;
        // Body bytes 0 to 11 are flags, one per page number. Each nonzero byte adds the page's
        // name, or its number when PageName has no name for it.
        for (size_t i = 0; i < 12 && i < body.size(); i++)
            if (body[i]) {
                const char* name = PageName(static_cast<int>(i));
                pages += std::string(pages.empty() ? "" : " ") + (name ? name : std::to_string(i));
            }
        return "pages: " + (pages.empty() ? std::string("none") : pages);
    }
    case 3:
        // The byte count leaves out the text's trailing NUL; an empty body counts as 0.
        return "licence text, " + std::to_string(body.empty() ? 0 : body.size() - 1) + " bytes: " +
               Preview(TextAt(body, at));
    case 4:
        return "readme text, " + std::to_string(body.empty() ? 0 : body.size() - 1) + " bytes: " +
               Preview(TextAt(body, at));
    case 5: {
        // Layout: a 2-byte language id, a 1-byte group, a 1-byte index, then the text. The text is
        // decoded in the language's code page, or in 1252 when the id has no entry.
        const uint16_t language = static_cast<uint16_t>(Le(body, 0, 2));
        const int group = static_cast<int>(Le(body, 2, 1));
        const int index = static_cast<int>(Le(body, 3, 1));
        at = 4;
        const LanguageInfo* info = FindLanguage(language);
        return "text " + LanguageName(language) + " " + GroupName(group) + " [" + std::to_string(index) +
               "] " + Quote(TextAt(body, at), info ? info->codePage : 1252);
    }
    case 6: {
        std::string ids;
        // Byte 0 is the flag for choosing the user's language. The ids follow as 2-byte values
        // from offset 1, and a lone trailing byte is ignored.
        for (size_t i = 1; i + 2 <= body.size(); i += 2) {
            const uint16_t id = static_cast<uint16_t>(Le(body, i, 2));
            ids += (ids.empty() ? "" : ", ") + LanguageName(id) + " (" + std::to_string(id) + ")";
        }
        return "languages: " + ids + "; choose the user's language: " +
               (!body.empty() && body[0] ? "yes" : "no");
    }
    case 7:
        return "background: top " + Rgb(Le(body, 0, 4)) + ", bottom " + Rgb(Le(body, 4, 4));
    case 8: {
        const uint32_t colour = Le(body, 0, 4); // COLORREF: red in the low byte
        // Moves red from the low byte to the high byte, so the colour prints as #RRGGBB:
        // 0x00332211 becomes #112233.
        return "accent colour " + Rgb((colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF));
    }
    case 9: {
        const std::string name = TextAt(body, at);
        const std::string title = TextAt(body, at);
        // A text, 8 bytes, another text and 5 bytes lie between the title and the previous-install
        // text. They are stepped over and not shown.
        TextAt(body, at);
        at += 8;
        TextAt(body, at);
        at += 5;
        const std::string previous = TextAt(body, at);
        const std::string launch = TextAt(body, at);
        const std::string readme = TextAt(body, at);
        // A missing flag byte counts as 0. Bits 0 to 5 add names; higher bits show only in the hex
        // value. For example, 0x11 prints as "0x11 (compact-dialogs restart)".
        const uint32_t flags = at < body.size() ? body[at] : 0;
        static const char* const kFlags[] = {"compact-dialogs", "group-choice", "desktop-choice",
                                             "quick-launch-choice", "restart", "register-uninstall"};
        std::string names;
        for (int bit = 0; bit < 6; bit++)
            if (flags & (1u << bit))
                names += std::string(names.empty() ? "" : " ") + kFlags[bit];
        return "product name " + Quote(name) + ", title " + Quote(title) + ", previous install " +
               Quote(previous) + ", launch " + Quote(launch) + ", readme " + Quote(readme) + ", flags " +
               Hex(flags, 2) + (names.empty() ? "" : " (" + names + ")");
    }
    case 10: return "shortcut " + Quote(TextAt(body, at));
    case 11: return "registry " + Quote(TextAt(body, at));
    case 12: return "ini " + Quote(TextAt(body, at));
    case 13: return "run " + Quote(TextAt(body, at));
    case 14: return "call " + Quote(TextAt(body, at));
    case 15: return "association " + Quote(TextAt(body, at));
    case 16: return "background caption " + Quote(TextAt(body, at));
    default:
        return "record of unknown type " + std::to_string(record.type) + ", " + std::to_string(body.size()) +
               " bytes";
    }
}

bool DumpInstaller(const std::vector<unsigned char>& file, std::ostream& out)
{
    // ReadInstaller reports trouble through view.problems rather than by stopping, so whatever it
    // did read is printed even for a broken file.
    const InstallerView view = ReadInstaller(file);
    out << "file size: " << view.fileSize << " bytes\n";
    out << "DOS header: package offset " << view.packageOffset << " (" << Hex(view.packageOffset, 4)
        << "), compressed script " << view.compressedSize << " bytes, sum " << Hex(view.storedSum, 8)
        << (view.SumMatches() ? " (matches)" : " (DOES NOT MATCH: computed " + Hex(view.computedSum, 8) + ")")
        << "\n";
    if (view.signedFile)
        out << "certificate table: at " << view.certificateOffset << ", " << view.certificateSize << " bytes, "
            << view.certificateEntries << (view.certificateEntries == 1 ? " entry" : " entries")
            << " (signed; the sum stops at the table)\n";
    else
        out << "certificate table: none (not signed)\n";
    out << "execution level: " << (view.executionLevel.empty() ? "none (no manifest)" : view.executionLevel) << "\n";
    // This part is skipped when either offset is 0, for example when the reader stopped at an
    // uninstaller's zero package offset.
    if (view.packageOffset != 0 && view.scriptOffset != 0) {
        out << "package header: file data at +" << view.fileDataOffset << ", script at +" << view.scriptOffset
            << ", installed size " << view.installedSize << " bytes (" << (view.installedSize >> 10) << " Kb)\n";
    }
    int groupNumber = 0;
    for (const GroupView& group : view.groups) {
        out << "file group " << ++groupNumber << " at +" << group.offset << ", ends at +" << group.endOffset
            << ": folder " << Quote(group.folder) << ", overwrite "
            << (group.overwriteMode < 5 ? kOverwriteModes[group.overwriteMode] : "?") << " ("
            << group.overwriteMode << "), compare "
            << (group.comparisonBasis < 3 ? kComparisonBases[group.comparisonBasis] : "?") << " ("
            << group.comparisonBasis << "), shared " << (group.shared ? "yes" : "no") << "\n";
        for (const EntryView& entry : group.entries) {
            if (!entry.IsFile()) {
                out << "  folder " << Quote(entry.path) << " (level " << entry.level << ")\n";
                continue;
            }
            FileVersion version;
            version.mostSignificant = entry.versionMs;
            version.leastSignificant = entry.versionLs;
            // The version counts as present when either half is nonzero, so an all-zero version
            // prints as absent.
            version.present = entry.versionMs != 0 || entry.versionLs != 0;
            out << "  file   " << Quote(entry.path) << " (level " << entry.level << "): " << entry.size
                << " bytes, " << (entry.IsCompressed() ? "compressed to " : "stored, ") << entry.dataLength
                << (entry.IsCompressed() ? " bytes" : " bytes of data") << ", attributes "
                << Hex(entry.attributes, 2) << ", written " << FormatFileTime(entry.writeTime) << ", created "
                << FormatFileTime(entry.creationTime) << ", version " << FormatVersion(version) << "\n";
        }
    }
    // The section appears when anything was inflated or the header declared a nonzero size, so a
    // script that failed to inflate still shows its declared size.
    if (!view.script.empty() || view.scriptSize != 0) {
        out << "script: " << view.scriptSize << " bytes, " << view.records.size() << " records\n";
        int number = 0;
        for (const RecordView& record : view.records)
            out << "  " << ++number << ". " << DescribeRecord(record) << "\n";
        if (view.scriptEnded)
            out << "  end\n";
    }
    for (const std::string& problem : view.problems)
        out << "problem: " << problem << "\n";
    // ReadInstaller adds a sum mismatch to view.problems like any other problem, so the result
    // depends on this list alone.
    return view.problems.empty();
}

} // namespace marlinpack
