// Reading the command-line switches (see switches.h).
#include "startup/switches.h"

CommandSwitches commandSwitches;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether text starts with name (lower case, ASCII) in any case; returns what follows or null.
char* AfterName(char* text, const char* name)
{
    for (; *name; ++text, ++name) {
        // Folds ASCII capitals only, so name must be lower case. A text shorter than name fails at
        // its terminator, since 0 matches no character of name.
        const char c = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text + 32) : *text;
        if (c != *name) return nullptr;
    }
    return text;
}

// Cuts the blanks at the end of text.
void CutTrailingBlanks(char* text)
{
    char* end = text;
    while (*end) ++end;
    while (end > text && IsBlank(end[-1])) *--end = 0;
}

} // namespace

void ReadSwitches(char* line, CommandSwitches* switches)
{
    *switches = CommandSwitches();
    char* p = line;
    // A quoted program path ends after its closing quote; without a closing quote the whole line
    // is the path and no switch is read.
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') ++p;
        if (*p) ++p;
    } else {
        while (*p && !IsBlank(*p)) ++p;
    }
    for (;;) {
        while (IsBlank(*p)) ++p;
        if (!*p) return;
        if (*p != '/') {
            switches->rest = p;
            CutTrailingBlanks(p);
            return;
        }
        switches->given = true;
        // /D= keeps everything to the end of the line, blanks inside included: "/D=C:\My App  "
        // yields "C:\My App". Nothing after it is read as a switch.
        if (char* const folder = AfterName(p, "/d=")) {
            CutTrailingBlanks(folder);
            if (*folder) switches->destination = folder;
            else switches->bad = true;
            return;
        }
        // For any item but /LOG=, value stays null and end starts at the slash. The item is then
        // cut at its first blank, and only a bare "/s" or "/S" is accepted.
        char* value = AfterName(p, "/log=");
        char* end = value ? value : p;
        const bool quoted = *end == '"';
        if (quoted) value = ++end;
        while (*end && (quoted ? *end != '"' : !IsBlank(*end))) ++end;
        // Whether a blank or closing quote was overwritten: "/LOG="a b.txt" /S" is cut at the
        // quote, then reading resumes after it and finds /S.
        const bool more = *end != 0;
        *end = 0;
        if (value && *value) switches->logFile = value;
        else if (!value && (p[1] | 0x20) == 's' && !p[2]) switches->silent = true;
        else switches->bad = true;
        if (!more) return;
        p = end + 1;
    }
}
