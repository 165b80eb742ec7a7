// The events through which the resource walk reports everything it does, and by
// which its listener steers it. A leaf: it includes no header of the project,
// so the reader can name the sink type without depending on the walk.
#pragma once

#include <cstdint>

namespace tarnwick {

// One callback, no context: kind, argument, count; answers true to go on.
// The argument is a small code for kinds 1 to 3 and a pointer to a
// NUL-terminated narrow text for EventItem; the text lives only for the call.
using ExtractionSink = bool (*)(std::int32_t kind, std::intptr_t argument, std::int32_t count);

enum EventKind : std::int32_t {
    EventFinished = 1,   // argument 0: complete (count = files written); 3: corrupt (count 0)
    EventSection = 2,    // argument: a SectionId
    EventBlockDone = 3,  // argument: a BlockResult; the only event whose answer is used
    EventItem = 4,       // argument: const char* label of the resource just handled
};

// Argument values of EventFinished.
enum FinishedOutcome : std::int32_t {
    FinishedComplete = 0,
    FinishedCorrupt = 3,
};

// Argument values of EventBlockDone: how a block came out (the reader's
// result for it too).
enum BlockResult : std::int32_t {
    BlockOk = 0,           // the file was created and the block's whole content written
    BlockCannotWrite = 2,  // the file could not be created or written (a partial file is
                           // removed), or memory for the inflated content ran out
    BlockCorrupt = 3,      // the length is unreadable, 0 or past the end, or the data is not
                           // a complete zlib stream; for 8.x also a record whose fields do
                           // not fit it, or pixels that are not width x height x 4 bytes;
                           // nothing was written
};

// Numbered as the display knows them; a walk announces them 0, 3, 1, 2,
// which is their order in the project file.
enum SectionId : std::int32_t {
    SectionVarious = 0,
    SectionSprites = 1,
    SectionBackgrounds = 2,
    SectionSounds = 3,
};

// The header text of a section: "Various resources", "Sprites", "Backgrounds",
// "Sounds". Any other value gives an empty text.
constexpr const char* sectionHeaderText(std::int32_t section) {
    switch (section) {
    case SectionVarious: return "Various resources";
    case SectionSprites: return "Sprites";
    case SectionBackgrounds: return "Backgrounds";
    case SectionSounds: return "Sounds";
    default: return "";
    }
}

}  // namespace tarnwick
