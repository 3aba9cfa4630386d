// Short names, the run-once command and the rename-list edit.
#include "engine/restart_replace.h"

#include "support/strings.h"

bool IsShortFileName(const char* name)
{
    const char* const dot = FindChar(name, '.', -1);
    const int length = TextLength(name);
    // A name with no dot is measured whole.
    if (!dot) return length <= 8;
    const int base = static_cast<int>(dot - name);
    // "readme.txt" has 6 characters before the dot and 3 after, so it is short. "name.tar.gz" has
    // 6 after the first dot, so it is not.
    return base <= 8 && length - base - 1 <= 3;
}

char* RunOnceMoveCommand(const char* source, const char* target)
{
    // The quotes keep a path that contains spaces as one argument.
    return Concat("command.com /c move \"", source, "\" \"", target, "\"");
}

char* RenameListLine(const char* target, const char* source)
{
    // The line starts with CR LF, so it always begins on a line of its own after whatever precedes
    // it.
    return Concat("\r\n", target ? target : "NUL", "=", source);
}

unsigned InsertRenameLine(char* text, unsigned size, const char* line, unsigned lineLength)
{
    const int limit = static_cast<int>(size);
    const char* const section = FindText(text, kRenameSection, limit);
    if (!section) {
        unsigned end = size;
        // The separator is added only when other sections exist. Section name, CR LF and line
        // together fit in RenameListRoom.
        if (FindChar(text, '[', limit)) {
            CopyBytes(text + end, "\r\n", 2);
            end += 2;
        }
        CopyBytes(text + end, kRenameSection, kRenameSectionLength);
        end += kRenameSectionLength;
        CopyBytes(text + end, line, static_cast<int>(lineLength));
        return end + lineLength;
    }
    const unsigned sectionEnd = static_cast<unsigned>(section - text) + kRenameSectionLength;
    const char* const next = FindChar(section + kRenameSectionLength, '[',
                                      static_cast<int>(size - sectionEnd));
    unsigned at = next ? static_cast<unsigned>(next - text) : size;
    // The new line goes after the section's last line, not after its blank lines.
    while (at >= sectionEnd + 2 && text[at - 2] == '\r' && text[at - 1] == '\n') at -= 2;
    // The tail moves before the copy, into the room the caller reserved.
    MoveBytes(text + at + lineLength, text + at, static_cast<int>(size - at));
    CopyBytes(text + at, line, static_cast<int>(lineLength));
    return size + lineLength;
}
