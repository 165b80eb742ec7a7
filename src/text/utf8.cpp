/*
 * Every routine here walks its input with utf8SequenceLength, the single check of well-formedness.
 * isValidUtf8, the two copiers and displayWidth take a whole sequence when it answers 1 to 4, and
 * otherwise step over one byte. The copiers write '_' for each such byte and count it.
 */
#include "text/utf8.h"

#include <cstdint>

namespace tarnwick::text {

namespace {

// The code point of the well-formed sequence of length n at bytes.
char32_t codePointOf(std::string_view bytes, std::size_t n) {
    // Trusts n from utf8SequenceLength and reads n bytes without bounds checks. Example: C3 A9
    // gives (0x03 << 6) | 0x29 = 0xE9.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    switch (n) {
    case 1: return byte(0);
    case 2: return (char32_t{byte(0)} & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (char32_t{byte(0)} & 0x0F) << 12 | (char32_t{byte(1)} & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
        return (char32_t{byte(0)} & 0x07) << 18 | (char32_t{byte(1)} & 0x3F) << 12 | (char32_t{byte(2)} & 0x3F) << 6 |
               (byte(3) & 0x3F);
    }
}

// The last range covers all of planes 2 and 3, the supplementary ideographs.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view bytes) {
    if (bytes.empty()) return 0;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return 1;
    std::size_t n = 0;
    // Only the second byte needs a narrowed range, because overlong forms, surrogates and code
    // points above U+10FFFF are all decided by it. Example: E0 80 80 is rejected because 0x80 is
    // below 0xA0.
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0) low = 0x90;   // overlong below U+10000
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;  // a continuation byte, C0/C1 (overlong) or F5-FF
    }
    // A sequence cut short by the end of the view is not well-formed, and returning here keeps the
    // reads below in bounds.
    if (bytes.size() < n) return 0;
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return 0;
    }
    return n;
}

bool isValidUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t n = utf8SequenceLength(bytes);
        if (n == 0) return false;
        bytes.remove_prefix(n);
    }
    return true;
}

std::size_t asciiWithReplacements(std::string_view bytes, std::string& utf8) {
    utf8.clear();
    utf8.reserve(bytes.size());
    std::size_t replaced = 0;
    for (const char c : bytes) {
        const bool ascii = static_cast<unsigned char>(c) < 0x80;
        // The output is always exactly as long as the input.
        utf8.push_back(ascii ? c : '_');
        replaced += ascii ? 0 : 1;
    }
    return replaced;
}

std::size_t utf8WithReplacements(std::string_view bytes, std::string& utf8) {
    utf8.clear();
    utf8.reserve(bytes.size());
    std::size_t replaced = 0;
    while (!bytes.empty()) {
        std::size_t n = utf8SequenceLength(bytes);
        // Bad bytes are replaced one at a time: E2 82 41 gives "__A" and counts 2, because the
        // lone 82 left after E2 is rejected as well.
        if (n == 0) {
            utf8.push_back('_');
            ++replaced;
            n = 1;
        } else {
            utf8.append(bytes.substr(0, n));
        }
        bytes.remove_prefix(n);
    }
    return replaced;
}

std::size_t displayWidth(std::string_view utf8) {
    std::size_t width = 0;
    while (!utf8.empty()) {
        std::size_t n = utf8SequenceLength(utf8);
        if (n == 0) {
            n = 1;
            width += 1;
        } else {
            width += isWide(codePointOf(utf8, n)) ? 2 : 1;
        }
        utf8.remove_prefix(n);
    }
    return width;
}

}  // namespace tarnwick::text
