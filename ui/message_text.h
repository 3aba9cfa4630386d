// Filling the "%s" placeholders of a message text. Portable: the texts come
// from the setup script, so a translation may lack a text or carry a stray
// "%" directive, and neither may make the program read past its arguments.
#pragma once

// Size of a message box's text buffer, terminator included.
constexpr int kMessageTextCapacity = 1024;

// Writes format into buffer (capacity bytes, terminator included; capacity
// must be at least 1) and returns the text's length.
// With count 0 the format is copied unchanged, so a lone "%s" or "%" shows as
// written. Otherwise each "%s" takes the next of the count arguments (a null
// argument reads as an empty text), "%%" becomes "%", and a "%s" beyond the
// arguments, like any other "%" sequence, stays as written. A null format is
// an empty text. A text longer than the buffer is cut to fit.
int FormatMessageText(char* buffer, int capacity, const char* format,
                      const char* const* arguments, int count);
