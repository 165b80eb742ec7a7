// The tool's two output streams and its progress line.
//
// Messages go to stdout, errors to stderr. A progress line, when enabled, is
// drawn on stderr and cleared before anything else is printed, so it never
// mixes with a message.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::cli {

class Console {
public:
    // quiet: no messages on stdout (errors, listings and JSON still print).
    // progress: draw the progress line on stderr.
    void configure(bool quiet, bool progress);

    void message(std::string_view line);  // stdout, one line, unless quiet
    void error(std::string_view line);    // stderr, one line, always
    void output(std::string_view text);   // stdout as it is, even when quiet (listings, JSON)

    // Shows "label NN%" for done out of total, at most a few times a second.
    void progress(std::string_view label, std::uint64_t done, std::uint64_t total);
    void clearProgress();

private:
    bool quiet = false;
    bool progressEnabled = false;
    std::size_t progressWidth = 0;  // characters of the progress line on screen; 0: none shown
    int lastPercent = -1;
    std::chrono::steady_clock::time_point lastDrawn{};
};

// Text made safe to print: what a terminal would take as a control (C0
// controls such as ESC, DEL, C1 controls such as CSI 0x9B, and bytes that are
// not UTF-8) is shown as an escape, \x1b or \u009b (text/terminal.h).
// Messages and errors are printed so; listings escape each cell.
std::string printable(std::string_view text);

}  // namespace tarnwick::cli
