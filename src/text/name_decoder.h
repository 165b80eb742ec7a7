// The names a project stores (of sounds, sprites, backgrounds, and the file
// types of sounds), made into UTF-8 text.
//
// Game Maker up to 8.0 stores names as bytes in the ANSI code page of the
// machine that saved the project, which the file does not record: they are
// read in a code page the user chooses. 8.1 stores UTF-8: a name that is
// valid UTF-8 is taken as it is, and one that is not is read in the code
// page as for 8.0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/code_page.h"

namespace tarnwick::text {

class NameDecoder {
public:
    // utf8First: names that are valid UTF-8 are UTF-8 (8.1 projects).
    // page should be usable (codePageUsable).
    NameDecoder(CodePage page, bool utf8First);

    // A stored name as UTF-8. A byte that has no character in the code page
    // becomes '_'; such a name is counted in namesChanged.
    std::string decode(std::string_view stored);

    // The names decode changed so, since the decoder was made.
    std::int32_t namesChanged() const { return changed; }
    CodePage page() const { return converter.page(); }

private:
    CodePageConverter converter;
    bool utf8First;
    std::int32_t changed = 0;
};

}  // namespace tarnwick::text
