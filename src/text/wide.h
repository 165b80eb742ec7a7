// UTF-16 for the wide (W) functions of Windows: file names and drawn texts of
// names that are Unicode. Windows only: defined with the Win32 conversion
// (code_page_win32.cpp), included only by Windows code.
#pragma once

#include <string>
#include <string_view>

#include "text/code_page.h"

namespace tarnwick::text {

// The system's ANSI code page, as the conversion functions name it (CP_ACP).
inline constexpr CodePage SystemAnsiCodePage = 0;

// text in page as UTF-16; bytes with no character become U+FFFD.
std::wstring toWide(std::string_view text, CodePage page);

// UTF-8 as UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring utf8ToWide(std::string_view utf8);

// UTF-16 as UTF-8.
std::string wideToUtf8(std::wstring_view wide);

}  // namespace tarnwick::text
