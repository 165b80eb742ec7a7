// Text for a terminal: what a terminal would take as a command is shown as
// an escape instead, so that a name in a project cannot move the cursor,
// change colours or retitle the window of whoever lists it.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::text {

// text with every control escaped, the rest as it is:
//   C0 controls (0x00-0x1F, ESC and TAB among them) and DEL   -> \x1b, \x7f, ...
//   C1 controls (U+0080 to U+009F, written in UTF-8)          -> \u009b, ...
//   bytes that are not part of well-formed UTF-8 (a raw 0x9B,
//   which 8-bit terminals take as CSI, among them)            -> \x9b, ...
// Printable ASCII, backslash included, and every other character stay as
// they are, so a plain name prints unchanged and the result is valid UTF-8.
std::string escapeForTerminal(std::string_view text);

}  // namespace tarnwick::text
