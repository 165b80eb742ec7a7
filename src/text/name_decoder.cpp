#include "text/name_decoder.h"

#include "text/utf8.h"

namespace tarnwick::text {

namespace {

bool isAscii(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

NameDecoder::NameDecoder(CodePage page, bool utf8First) : converter(page), utf8First(utf8First) {}

std::string NameDecoder::decode(std::string_view stored) {
    // ASCII is the same in every code page this is used with: as it is.
    if (isAscii(stored) || (utf8First && isValidUtf8(stored))) return std::string(stored);
    std::string utf8;
    if (converter.toUtf8(stored, utf8) > 0) ++changed;
    return utf8;
}

}  // namespace tarnwick::text
