// UTF-8 as this program meets it: names that may or may not be UTF-8, and
// texts that must become UTF-8 whatever they hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::text {

// Whether bytes are well-formed UTF-8: no stray continuation bytes, no
// sequence cut short, no overlong forms, no surrogates (U+D800 to U+DFFF) and
// nothing above U+10FFFF. The empty text and pure ASCII are UTF-8.
bool isValidUtf8(std::string_view bytes);

// The length of the well-formed UTF-8 sequence at the start of bytes (1 to
// 4), or 0 when it does not start with one.
std::size_t utf8SequenceLength(std::string_view bytes);

// bytes taken as UTF-8: every byte that is not part of a well-formed sequence
// becomes '_'. Answers how many bytes were replaced.
std::size_t utf8WithReplacements(std::string_view bytes, std::string& utf8);

// bytes taken as ASCII, for a code page the system cannot convert: every byte
// of 0x80 or above becomes '_'. Answers how many bytes were replaced.
std::size_t asciiWithReplacements(std::string_view bytes, std::string& utf8);

// The columns a terminal gives a UTF-8 text: one per character, two for the
// wide characters of East Asian scripts (CJK ideographs, kana, hangul,
// full-width forms); a byte that is not UTF-8 counts as one.
std::size_t displayWidth(std::string_view utf8);

}  // namespace tarnwick::text
