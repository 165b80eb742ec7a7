/*
 * Walks the text one well-formed UTF-8 sequence at a time and copies each one, escaping as hex
 * each control character and each byte that starts no sequence.
 */
#include "text/terminal.h"

#include "text/utf8.h"

namespace tarnwick::text {

namespace {

// Writes prefix, then digits lowercase hex digits, most significant first: value 0x1B with 2
// digits uses shifts 4 and 0, giving "1b".
void appendEscape(std::string& out, const char* prefix, unsigned value, int digits) {
    static constexpr char Hex[] = "0123456789abcdef";
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(Hex[(value >> shift) & 0xF]);
}

}  // namespace

std::string escapeForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text[0]);
        const std::size_t n = utf8SequenceLength(text);
        // Only this one byte is escaped, so the next byte is tried as the start of a sequence of
        // its own.
        if (n == 0) {
            appendEscape(out, "\\x", byte, 2);
            text.remove_prefix(1);
        } else if (n == 1 && (byte < 0x20 || byte == 0x7F)) {
            appendEscape(out, "\\x", byte, 2);
            text.remove_prefix(1);
        } else if (n == 2 && byte == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
            // U+0080 to U+009F: C2 80 to C2 9F.
            appendEscape(out, "\\u", static_cast<unsigned char>(text[1]), 4);
            text.remove_prefix(2);
        } else {
            out.append(text.substr(0, n));
            text.remove_prefix(n);
        }
    }
    return out;
}

}  // namespace tarnwick::text
