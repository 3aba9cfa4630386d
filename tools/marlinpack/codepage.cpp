/*
 * Converts text between UTF-8 and the Windows ANSI code pages with iconv, naming each code page as
 * "CP" plus its number. ToCodePage checks its input with IsValidUtf8, passes pure ASCII through
 * unchanged, and otherwise converts in one iconv call, turning a failure into
 * std::invalid_argument. That message names the character that has no equivalent. FromCodePage
 * never fails: it tries each non-ASCII byte alone, then as a lead and trail pair, and escapes
 * whatever does not convert.
 */
#include "codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace marlinpack {

bool IsSupportedCodePage(unsigned codePage)
{
    switch (codePage) {
    case 874: case 932: case 936: case 949: case 950:
        return true;
    default:
        // Besides the five listed, only 1250 to 1258 inclusive are accepted; 0 is refused.
        return codePage >= 1250 && codePage <= 1258;
    }
}

bool IsValidUtf8(const std::string& bytes)
{
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t extra;
        unsigned value;
        // A stray continuation byte (10xxxxxx) or a byte from 0xF8 up falls through to the final
        // else and is refused.
        if (c < 0x80) { i++; continue; }
        if ((c & 0xE0) == 0xC0) { extra = 1; value = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; value = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; value = c & 0x07; }
        else return false;
        // The last continuation byte sits at i + extra, so it must be below n; a sequence cut
        // short by the end of the string is invalid.
        if (i + extra >= n) return false;
        for (size_t k = 1; k <= extra; k++) {
            const unsigned char t = static_cast<unsigned char>(bytes[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            value = (value << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static const unsigned kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        // Example: C0 80 decodes to 0 with extra 1, below the minimum 0x80, so this overlong form
        // is refused; ED A0 80 decodes to 0xD800, a surrogate, also refused.
        if (value < kMinimum[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

namespace {

// The character at the start of text, for messages ("U+00E9 'é'").
std::string DescribeCharacter(const char* text, size_t left)
{
    // The length comes from the lead byte alone; ToCodePage only calls this on text that has
    // passed IsValidUtf8.
    size_t length = 1;
    const unsigned char c = static_cast<unsigned char>(text[0]);
    if ((c & 0xE0) == 0xC0) length = 2;
    else if ((c & 0xF0) == 0xE0) length = 3;
    else if ((c & 0xF8) == 0xF0) length = 4;
    // Clipped to the bytes left, so neither the decode nor the quoted string reads past the end.
    if (length > left) length = left;
    // The mask keeps the lead byte's payload: length 2 gives 0xFF >> 3 = 0x1F, and C3 A9 becomes
    // (0x03 << 6) | 0x29 = 0xE9, shown as U+00E9.
    unsigned value = length == 1 ? c : (c & (0xFF >> (length + 1)));
    for (size_t k = 1; k < length; k++)
        value = (value << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
    char code[16];
    snprintf(code, sizeof code, "U+%04X", value);
    return std::string(code) + " '" + std::string(text, length) + "'";
}

} // namespace

std::string ToCodePage(const std::string& utf8, unsigned codePage)
{
    if (!IsValidUtf8(utf8))
        throw std::invalid_argument("the text is not valid UTF-8");
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
    // This returns before the code page is checked, so ASCII text passes even with an unsupported
    // code page number.
    if (ascii)
        return utf8; // every supported code page keeps ASCII as it is
    if (!IsSupportedCodePage(codePage))
        throw std::invalid_argument("code page " + std::to_string(codePage) + " is not supported");

    const std::string name = "CP" + std::to_string(codePage);
    iconv_t converter = iconv_open(name.c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw std::invalid_argument("the system cannot convert to " + name);

    // Room for twice the input plus slack; iconv is called only once, and any failure other than
    // EILSEQ gives the general message below.
    std::vector<char> out(utf8.size() * 2 + 8);
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t result = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
    // errno is saved before iconv_close, which may change it.
    const int error = errno;
    iconv_close(converter);
    if (result == static_cast<size_t>(-1)) {
        // On EILSEQ, iconv leaves in pointing at the character that has no equivalent, so the
        // message can name it.
        if (error == EILSEQ)
            throw std::invalid_argument(DescribeCharacter(in, inLeft) +
                                        " cannot be written in code page " + std::to_string(codePage));
        throw std::invalid_argument("the text cannot be converted to code page " + std::to_string(codePage));
    }
    return std::string(out.data(), outPtr);
}

std::string FromCodePage(const std::string& ansi, unsigned codePage)
{
    std::string out;
    iconv_t converter = iconv_open("UTF-8", ("CP" + std::to_string(codePage)).c_str());
    // Without a converter, every non-ASCII byte is escaped.
    const bool canConvert = converter != reinterpret_cast<iconv_t>(-1);
    // One character of length bytes at position, appended as UTF-8; false when it does not convert.
    const auto convert = [&](size_t position, size_t length) {
        char buffer[8];
        // Resets the converter's state before each try, so a failed try leaves nothing behind for
        // the next.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(ansi.data() + position);
        size_t inLeft = length;
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // Input left unused counts as a failure: a lone lead byte forms no character.
        if (iconv(converter, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
            return false;
        out.append(buffer, outPtr);
        return true;
    };
    for (size_t i = 0; i < ansi.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(ansi[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // One byte is tried first, then lead plus trail; in a double-byte code page a lone lead
        // byte fails and the pair is tried next.
        if (canConvert && convert(i, 1))
            continue;
        if (canConvert && i + 1 < ansi.size() && convert(i, 2)) {
            i++; // a lead byte and its trail byte
            continue;
        }
        char escaped[8];
        // Example: a byte 0xFF that does not convert becomes the four characters \xFF.
        snprintf(escaped, sizeof escaped, "\\x%02X", c);
        out += escaped;
    }
    if (canConvert)
        iconv_close(converter);
    return out;
}

} // namespace marlinpack
