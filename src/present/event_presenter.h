// What the walk's events show, by the window's rules, written once for every
// front end: the window's progress display turns each event into a log row or
// a status text with it, the web page's entry point sends the page the rows
// and status lines it gives, and the command-line tool's report says the
// count of files in the same words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// Appended to the row of a resource of which a file could not be written.
inline constexpr char NotWrittenSuffix[] = " (not written)";

// The line under a finished status: "Extracted N files." or, when some could
// not be written, "Extracted N files, M could not be written.". verb takes
// the place of "Extracted", and more goes before the period (the
// command-line tool's other counts).
std::string filesLine(std::int64_t files, std::int64_t notWritten, std::string_view verb = "Extracted",
                      std::string_view more = {});

// What one event shows.
struct Presented {
    enum class Shows { Nothing, SectionRow, ResourceRow, Status };
    Shows shows = Shows::Nothing;
    std::string text;        // the row, or the status's first line
    std::string secondLine;  // under a status: the count of files, or empty
    bool stop = false;       // the walk ends here (a corrupt block)
};

// The rules, with what they remember of one walk (a new presenter for each).
class EventPresenter {
public:
    // One event as the walk sends it (walk/extraction_events.h): a section
    // gives its header row; a block whose file could not be written marks
    // the row of its resource; an item gives that row, its label followed by
    // " (not written)" when one of its files was not; a corrupt block stops
    // the walk, with the status that the file is corrupted; the end gives the
    // finished status and the count of files, or that the file is corrupted.
    Presented present(std::int32_t kind, std::intptr_t argument, std::int32_t count);

private:
    std::int32_t filesNotWritten = 0;
    bool rowLostAFile = false;
};

}  // namespace tarnwick
