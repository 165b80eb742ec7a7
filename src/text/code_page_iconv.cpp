// Code pages on POSIX systems, through iconv.
#include "text/code_page.h"

#include <cerrno>
#include <iconv.h>

#include "text/utf8.h"

namespace tarnwick::text {

namespace {

// The iconv name of a Windows code page. Most are "CP" and the number
// (CP1252, CP932, CP936, CP949, CP950, CP874, CP437, ...); these are known
// under other names.
std::string iconvName(CodePage page) {
    switch (page) {
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28593: return "ISO-8859-3";
    case 28594: return "ISO-8859-4";
    case 28595: return "ISO-8859-5";
    case 28596: return "ISO-8859-6";
    case 28597: return "ISO-8859-7";
    case 28598: return "ISO-8859-8";
    case 28599: return "ISO-8859-9";
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    case 10000: return "MACINTOSH";
    case 20932: return "EUC-JP";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    default: return "CP" + std::to_string(page);
    }
}

}  // namespace

struct CodePageConverter::System {
    iconv_t descriptor = reinterpret_cast<iconv_t>(-1);
};

CodePage defaultCodePage() { return WesternCodePage; }
const char* defaultCodePageText() { return "1252, Western European"; }

CodePageConverter::CodePageConverter(CodePage page) : codePage(page), system(std::make_unique<System>()) {
    if (page != Utf8CodePage) system->descriptor = iconv_open("UTF-8", iconvName(page).c_str());
}

CodePageConverter::~CodePageConverter() {
    if (system->descriptor != reinterpret_cast<iconv_t>(-1)) iconv_close(system->descriptor);
}

bool CodePageConverter::usable() const {
    return codePage == Utf8CodePage || system->descriptor != reinterpret_cast<iconv_t>(-1);
}

std::size_t CodePageConverter::toUtf8(std::string_view bytes, std::string& utf8) {
    if (codePage == Utf8CodePage) return utf8WithReplacements(bytes, utf8);
    utf8.clear();
    std::size_t replaced = 0;
    if (!usable()) return asciiWithReplacements(bytes, utf8);
    iconv(system->descriptor, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
    // Room for 4 bytes of UTF-8 a byte, which no code page exceeds; grown if one does.
    std::string out(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* to = out.data();
    std::size_t toLeft = out.size();
    while (inLeft > 0) {
        if (iconv(system->descriptor, &in, &inLeft, &to, &toLeft) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG || toLeft == 0) {
            const std::size_t used = out.size() - toLeft;
            out.resize(out.size() * 2);
            to = out.data() + used;
            toLeft = out.size() - used;
            continue;
        }
        // EILSEQ: no character for the bytes here; EINVAL: a sequence cut
        // short by the end. Either way the first byte becomes '_'.
        *to++ = '_';
        --toLeft;
        ++in;
        --inLeft;
        ++replaced;
        iconv(system->descriptor, nullptr, nullptr, nullptr, nullptr);
    }
    iconv(system->descriptor, nullptr, nullptr, &to, &toLeft);  // closes a stateful encoding
    out.resize(out.size() - toLeft);
    utf8 = std::move(out);
    return replaced;
}

bool codePageUsable(CodePage page) { return CodePageConverter(page).usable(); }

}  // namespace tarnwick::text
