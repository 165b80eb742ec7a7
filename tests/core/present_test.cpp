// What the front ends show of a walk: the rules that make its events into
// rows and status lines, as the window, the web page and the tool's report
// show them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "present/event_presenter.h"
#include "present/status_texts.h"
#include "walk/extraction_events.h"

using namespace tarnwick;

namespace {

using Shows = Presented::Shows;

// One event handed to the presenter (kind, argument, count) and the four fields of Presented it
// must give back, each compared on its own.
struct Step {
    std::int32_t kind;
    std::intptr_t argument;
    std::int32_t count;
    Shows shows;
    std::string text;
    std::string secondLine;
    bool stop;
};

// Items carry their name as the address of a C string in the intptr_t argument; an argument of 0
// gives an empty name, as the last item of the next test shows.
std::intptr_t label(const char* text) { return reinterpret_cast<std::intptr_t>(text); }

// Plays the steps' events through one presenter and checks what each shows.
void play(const std::vector<Step>& steps) {
    // One presenter plays every step because it keeps state between events: the not-written marks
    // and the failure count in the finished line come from earlier BlockDone events.
    EventPresenter presenter;
    for (std::size_t at = 0; at < steps.size(); ++at) {
        const Step& step = steps[at];
        const Presented shown = presenter.present(step.kind, step.argument, step.count);
        EXPECT_EQ(shown.shows, step.shows) << "event " << at;
        EXPECT_EQ(shown.text, step.text) << "event " << at;
        EXPECT_EQ(shown.secondLine, step.secondLine) << "event " << at;
        EXPECT_EQ(shown.stop, step.stop) << "event " << at;
    }
}

// An unknown section number (9) still makes a section row, with empty text; the finished event's
// count, 3, is the number put in its second line.
TEST(EventPresenter, RowsAndTheFinishedStatusOfACompleteWalk) {
    play({
        {EventSection, SectionVarious, 0, Shows::SectionRow, "Various resources", "", false},
        {EventBlockDone, BlockOk, 0, Shows::Nothing, "", "", false},
        {EventItem, label("Game icon"), 0, Shows::ResourceRow, "Game icon", "", false},
        {EventSection, SectionSounds, 0, Shows::SectionRow, "Sounds", "", false},
        {EventSection, 9, 0, Shows::SectionRow, "", "", false},
        {99, 5, 7, Shows::Nothing, "", "", false},  // an unknown kind shows nothing
        {EventFinished, FinishedComplete, 3, Shows::Status, StatusFinished, "Extracted 3 files.", false},
    });
}

// Two failed blocks before hero mark it once and the item clears the mark, so coin stays plain;
// the three failures give the 3 in the finished line, beside the 2 passed as the count.
TEST(EventPresenter, MarksTheRowOfEachResourceThatLostAFileAndCountsThem) {
    play({
        {EventSection, SectionSprites, 0, Shows::SectionRow, "Sprites", "", false},
        {EventBlockDone, BlockOk, 0, Shows::Nothing, "", "", false},
        {EventBlockDone, BlockCannotWrite, 0, Shows::Nothing, "", "", false},
        {EventBlockDone, BlockCannotWrite, 0, Shows::Nothing, "", "", false},
        {EventItem, label("hero"), 0, Shows::ResourceRow, "hero (not written)", "", false},
        {EventBlockDone, BlockOk, 0, Shows::Nothing, "", "", false},
        {EventItem, label("coin"), 0, Shows::ResourceRow, "coin", "", false},
        {EventBlockDone, BlockCannotWrite, 0, Shows::Nothing, "", "", false},
        {EventItem, 0, 0, Shows::ResourceRow, " (not written)", "", false},
        {EventFinished, FinishedComplete, 2, Shows::Status, StatusFinishedWithErrors,
         "Extracted 2 files, 3 could not be written.", false},
    });
}

// A corrupt block shows the corrupt status and sets stop at once.
TEST(EventPresenter, ACorruptBlockStopsTheWalkAndACorruptEndSaysSo) {
    play({
        {EventSection, SectionBackgrounds, 0, Shows::SectionRow, "Backgrounds", "", false},
        {EventBlockDone, BlockCorrupt, 0, Shows::Status, StatusCorrupt, "", true},
    });
    // FinishedCorrupt, on a fresh presenter, shows the same status but leaves stop false.
    play({{EventFinished, FinishedCorrupt, 0, Shows::Status, StatusCorrupt, "", false}});
}

// Without failures the second clause is left out, numbers carry no separators, and a caller may
// swap the verb and add text before the full stop.
TEST(EventPresenter, TheCountLineInEveryWording) {
    EXPECT_EQ(filesLine(0, 0), "Extracted 0 files.");
    EXPECT_EQ(filesLine(1234567, 1), "Extracted 1234567 files, 1 could not be written.");
    EXPECT_EQ(filesLine(4, 0, "Inflated", ", 2 written as stored"), "Inflated 4 files, 2 written as stored.");
}

}  // namespace
