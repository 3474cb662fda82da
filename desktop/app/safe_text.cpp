/*
 * Implements the shared text checks: a byte test for C0 controls and DEL, an escaper that walks
 * the text one byte or one UTF-8 sequence at a time, and the login text check. EscapeControlBytes
 * asks PrintableUtf8Length how many bytes of a high-bit sequence may pass unchanged; whatever it
 * rejects is written one byte at a time as \xHH.
 */
#include "app/safe_text.h"

#include <algorithm>
#include <cstdio>

namespace boxdeck {
namespace {

bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

void AppendHexEscape(std::string& out, unsigned char byte)
{
    char escaped[5];
    // Five bytes hold the backslash, the x, two hex digits and the terminating NUL; a byte always
    // prints as exactly two digits, so nothing is cut.
    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
    out += escaped;
}

// Length of the well-formed UTF-8 sequence at the start of `text` that encodes a
// printable code point, or 0 when the bytes there are malformed or a C1 control.
std::size_t PrintableUtf8Length(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t code = 0;
    char32_t smallest = 0;   // a shorter form would be overlong
    // Leads C0 and C1 can only begin overlong two-byte forms and F5 to FF go past U+10FFFF, so
    // they reach the last branch and return 0, as does a continuation byte 80 to BF met as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is rejected before any continuation byte is
    // read.
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3F);
    }
    const bool overlong = code < smallest;
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // Two-byte forms start at U+0080, so this catches exactly U+0080 to U+009F: C2 9B decodes to
    // 0x9B and is refused.
    const bool c1Control = code <= 0x9F;
    if (overlong || surrogate || c1Control || code > 0x10FFFF)
        return 0;
    return length;
}

}  // namespace

bool HasControlCharacter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return IsControlByte(static_cast<unsigned char>(c)); });
}

std::string EscapeControlBytes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text[0]);
        std::size_t length = 1;
        if (byte >= 0x80)
            length = PrintableUtf8Length(text);
        else if (IsControlByte(byte))
            length = 0;
        if (length == 0) {
            AppendHexEscape(out, byte);
            // Only the first byte is escaped; the rest are examined afresh, so a refused C2 9B
            // becomes \xc2 and then \x9b, since 9B alone is no valid lead.
            length = 1;
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

std::string LoginTextProblem(std::string_view what, std::string_view text)
{
    const std::string name(what);
    if (HasControlCharacter(text))
        return "the " + name + " holds a control character (such as a line break) and cannot be sent to the receiver.";
    // size() counts bytes, so text with multi-byte UTF-8 characters reaches the limit with fewer
    // than 49 characters.
    if (text.size() > kMaxLoginTextLength)
        return "the " + name + " is longer than " + std::to_string(kMaxLoginTextLength) + " characters.";
    return {};
}

}  // namespace boxdeck
