// Code pages: the byte encodings of Windows that Game Maker projects store
// their names in, known by their Windows numbers (1252 Western European,
// 1250 Central European, 1251 Cyrillic, 932 Japanese, 936 and 950 Chinese,
// 949 Korean, ..., 65001 UTF-8), and their conversion to UTF-8.
//
// The conversion is the system's own: iconv on POSIX systems (glibc's
// tables), MultiByteToWideChar on Windows. UTF-8 (65001) is read here on
// every system, the same way.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwick::text {

using CodePage = unsigned;

inline constexpr CodePage Utf8CodePage = 65001;
inline constexpr CodePage WesternCodePage = 1252;

// The code page names are read in when none is given: on Windows the
// system's ANSI code page (the one Game Maker used on the same machine),
// elsewhere 1252.
CodePage defaultCodePage();
// defaultCodePage in words, for a help text.
const char* defaultCodePageText();

// Converts text from one code page to UTF-8. Holds what the system needs for
// it (an iconv descriptor), so one converter serves many names; not to be
// shared between threads.
class CodePageConverter {
public:
    explicit CodePageConverter(CodePage page);
    ~CodePageConverter();
    CodePageConverter(const CodePageConverter&) = delete;
    CodePageConverter& operator=(const CodePageConverter&) = delete;

    // Whether this system can convert from the page; when false, convert
    // only replaces every byte that is not ASCII.
    bool usable() const;

    // bytes in the page, as UTF-8 in utf8. A byte the page gives no character
    // (an unassigned byte, a lead byte without a valid second byte) becomes
    // '_' and the conversion goes on behind it. Answers how many bytes were
    // replaced; 0 when the whole text converted.
    std::size_t toUtf8(std::string_view bytes, std::string& utf8);

    CodePage page() const { return codePage; }

private:
    struct System;  // the platform's converter state
    CodePage codePage;
    std::unique_ptr<System> system;
};

// Whether this system can convert text from page.
bool codePageUsable(CodePage page);

}  // namespace tarnwick::text
