/*
 * Turns the walk's events into rows and statuses, remembering across calls how many files were not
 * written and whether the next item row lost one. A block that could not be written counts and
 * marks; the following item takes the suffix and clears the mark; and the finish picks its status
 * from the count.
 */
#include "present/event_presenter.h"

#include <utility>

#include "present/status_texts.h"
#include "walk/extraction_events.h"

namespace tarnwick {

namespace {

Presented shown(Presented::Shows shows, std::string text, std::string secondLine = {}, bool stop = false) {
    return {shows, std::move(text), std::move(secondLine), stop};
}

}  // namespace

// For example filesLine(12, 2) gives "Extracted 12 files, 2 could not be written."; a notWritten
// of 0 or less drops that clause.
std::string filesLine(std::int64_t files, std::int64_t notWritten, std::string_view verb, std::string_view more) {
    std::string line = std::string(verb) + " " + std::to_string(files) + " files";
    if (notWritten > 0) line += ", " + std::to_string(notWritten) + " could not be written";
    return line.append(more) + ".";
}

Presented EventPresenter::present(std::int32_t kind, std::intptr_t argument, std::int32_t count) {
    using Shows = Presented::Shows;
    switch (kind) {
    case EventSection: return shown(Shows::SectionRow, sectionHeaderText(static_cast<std::int32_t>(argument)));
    case EventBlockDone:
        if (argument == BlockCorrupt) return shown(Shows::Status, StatusCorrupt, {}, true);
        if (argument == BlockCannotWrite) {
            ++filesNotWritten;
            rowLostAFile = true;
        }
        return {};
    case EventItem: {
        const auto* label = reinterpret_cast<const char*>(argument);
        std::string row = label != nullptr ? label : "";
        if (rowLostAFile) row += NotWrittenSuffix;
        rowLostAFile = false;
        return shown(Shows::ResourceRow, std::move(row));
    }
    case EventFinished:
        // count is read only here, for a complete finish.
        if (argument != FinishedComplete) return shown(Shows::Status, StatusCorrupt);
        return shown(Shows::Status, filesNotWritten == 0 ? StatusFinished : StatusFinishedWithErrors,
                     filesLine(count, filesNotWritten));
    default: return {};
    }
}

}  // namespace tarnwick
