// Code pages on Windows, through the system's own conversion functions
// (MultiByteToWideChar, WideCharToMultiByte); MinGW has no iconv.
#include "text/code_page.h"

#include <windows.h>

#include "text/utf8.h"
#include "text/wide.h"

namespace tarnwick::text {

struct CodePageConverter::System {};

CodePage defaultCodePage() { return GetACP(); }
const char* defaultCodePageText() { return "the system's ANSI code page"; }

CodePageConverter::CodePageConverter(CodePage page) : codePage(page), system(std::make_unique<System>()) {}

CodePageConverter::~CodePageConverter() = default;

bool CodePageConverter::usable() const { return codePage == Utf8CodePage || IsValidCodePage(codePage) != FALSE; }

namespace {

// The UTF-16 of bytes in page, or nothing when a byte has no character there.
bool strictWide(std::string_view bytes, CodePage page, std::wstring& wide) {
    wide.clear();
    if (bytes.empty()) return true;
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<std::size_t>(length));
    return MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), length) == length;
}

}  // namespace

std::size_t CodePageConverter::toUtf8(std::string_view bytes, std::string& utf8) {
    if (codePage == Utf8CodePage) return utf8WithReplacements(bytes, utf8);
    utf8.clear();
    std::size_t replaced = 0;
    if (!usable()) return asciiWithReplacements(bytes, utf8);
    std::wstring wide;
    if (strictWide(bytes, codePage, wide)) {
        utf8 = wideToUtf8(wide);
        return 0;
    }
    // Character by character: a lead byte takes its second byte with it.
    while (!bytes.empty()) {
        const auto byte = static_cast<BYTE>(bytes[0]);
        std::size_t n = (IsDBCSLeadByteEx(codePage, byte) && bytes.size() > 1) ? 2 : 1;
        if (strictWide(bytes.substr(0, n), codePage, wide)) {
            utf8 += wideToUtf8(wide);
        } else {
            utf8.push_back('_');
            ++replaced;
            n = 1;  // the byte after a bad lead byte may start a character of its own
        }
        bytes.remove_prefix(n);
    }
    return replaced;
}

bool codePageUsable(CodePage page) { return CodePageConverter(page).usable(); }

std::wstring toWide(std::string_view text, CodePage page) {
    std::wstring wide;
    if (text.empty()) return wide;
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(page, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return wide;
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(page, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::wstring utf8ToWide(std::string_view utf8) { return toWide(utf8, CP_UTF8); }

std::string wideToUtf8(std::wstring_view wide) {
    std::string utf8;
    if (wide.empty()) return utf8;
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return utf8;
    utf8.resize(static_cast<std::size_t>(length));
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

}  // namespace tarnwick::text
