/*
 * Implements Console: one-line messages to stdout, errors to stderr, raw text to stdout, and a
 * single progress line on stderr that is redrawn in place with a carriage return. Every printing
 * method calls clearProgress first, so the progress line is blanked before other text appears.
 * progressWidth records how much of that line is on screen, and lastPercent and lastDrawn limit
 * how often it is redrawn. Messages and errors pass through printable; output writes its text
 * unchanged.
 */
#include "cli/console.h"

#include <cstdio>

#include "text/terminal.h"

namespace tarnwick::cli {

namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(250);
constexpr std::size_t LabelLimit = 60;  // keeps the line within an ordinary terminal width

void writeLine(std::FILE* stream, std::string_view text) {
    const std::string line = printable(text);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

void Console::configure(bool quietMode, bool progressMode) {
    quiet = quietMode;
    progressEnabled = progressMode;
}

void Console::message(std::string_view line) {
    if (quiet) return;
    clearProgress();
    writeLine(stdout, line);
}

void Console::error(std::string_view line) {
    clearProgress();
    std::fflush(stdout);  // keeps the order of the two streams on a shared terminal
    writeLine(stderr, line);
}

void Console::output(std::string_view text) {
    clearProgress();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Console::progress(std::string_view label, std::uint64_t done, std::uint64_t total) {
    if (!progressEnabled) return;
    // An empty total counts as finished (100%); for example, done 3 of total 8 gives 300 / 8 = 37.
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    const auto now = std::chrono::steady_clock::now();
    // The first draw always happens because progressWidth is 0. After that, a redraw is skipped
    // when the percent is unchanged or less than 250 ms have passed.
    if (progressWidth != 0 && (percent == lastPercent || now - lastDrawn < RedrawInterval)) return;
    lastPercent = percent;
    lastDrawn = now;

    // A long label keeps only its last 60 characters; a 75-character label keeps characters 15 to
    // 74.
    std::string line = printable(label.size() > LabelLimit ? label.substr(label.size() - LabelLimit) : label);
    line += ' ';
    line += std::to_string(percent);
    line += '%';
    std::string drawn = "\r" + line;
    // Trailing spaces cover whatever is left of a longer line drawn earlier.
    if (line.size() < progressWidth) drawn.append(progressWidth - line.size(), ' ');
    // The width only grows until clearProgress resets it to 0.
    progressWidth = line.size() > progressWidth ? line.size() : progressWidth;
    std::fwrite(drawn.data(), 1, drawn.size(), stderr);
    std::fflush(stderr);
}

void Console::clearProgress() {
    if (progressWidth == 0) return;
    std::string blank = "\r";
    blank.append(progressWidth, ' ');
    blank += '\r';
    std::fwrite(blank.data(), 1, blank.size(), stderr);
    std::fflush(stderr);
    progressWidth = 0;
    lastPercent = -1;
}

std::string printable(std::string_view text) { return text::escapeForTerminal(text); }

}  // namespace tarnwick::cli
