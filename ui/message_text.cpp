// Filling the "%s" placeholders of a message text (see message_text.h).
#include "ui/message_text.h"

namespace {

// Appends text to buffer while room is left; keeps one byte for the terminator.
void Append(char* buffer, int capacity, int* length, const char* text)
{
    if (!text) return;
    while (*text && *length < capacity - 1) buffer[(*length)++] = *text++;
}

void AppendChar(char* buffer, int capacity, int* length, char c)
{
    if (*length < capacity - 1) buffer[(*length)++] = c;
}

} // namespace

int FormatMessageText(char* buffer, int capacity, const char* format,
                      const char* const* arguments, int count)
{
    int length = 0;
    if (format && count <= 0) {
        Append(buffer, capacity, &length, format);
    } else if (format) {
        int next = 0;
        for (const char* p = format; *p && length < capacity - 1; ++p) {
            if (p[0] == '%' && p[1] == 's' && next < count) {
                Append(buffer, capacity, &length, arguments[next++]);
                ++p;
            } else if (p[0] == '%' && p[1] == '%') {
                AppendChar(buffer, capacity, &length, '%');
                ++p;
            } else {
                AppendChar(buffer, capacity, &length, *p);
            }
        }
    }
    buffer[length] = 0;
    return length;
}
