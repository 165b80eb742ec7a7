// The resource walk over Game Maker 8.0 and 8.1 projects; ExtractResources
// hands projects of format 800 and 810 to it. Internal to the walk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "reader/project_reader.h"
#include "walk/extract_resources.h"

namespace tarnwick {

// What ends an 8.x walk where no block is to blame: damage of a section (a
// negative count), or a section of a version this tool does not read.
struct SectionTrouble {
    std::string what;  // "the sounds section has a negative count (-1)"
    bool unsupported = false;
};

// A section's version and count as the format fixes them: the version 800,
// the count not negative. Answers the trouble, naming the section
// (sectionName: "sounds"), or nothing when both are right.
std::optional<SectionTrouble> checkSectionHead(const char* sectionName, std::int32_t version, std::int32_t count);

// Where the records of an 8.x walk come from. The walk reads the settings
// record where reader stands, asks the source to pass over what follows it
// up to the sounds section, then reads the sections of sounds, sprites and
// backgrounds (each a version, a count and one zlib record per entry) in
// turn. A project file holds triggers and constants in between; another
// container of the same records (a game's data, once decoded into a
// reader's memory) passes over its own parts and feeds the same walk.
class Gm8RecordSource {
public:
    virtual ~Gm8RecordSource() = default;
    // Moves reader from the end of the settings record to the sounds
    // section. place names the part being read, for the damage reported
    // when the reader fails (it must outlive the walk: a literal). Answers
    // the trouble that ends the walk (checkSectionHead of what it passes
    // over), or nothing; a reader that failed is the walk's to report.
    virtual std::optional<SectionTrouble> passOverBeforeSounds(ProjectReader& reader, const char*& place) = 0;

    // Whether the records are a compiled game's: no "last changed" doubles,
    // a settings record that stores the bar images whenever the loading bar
    // mode is not 0 and ends after the loading image as far as the walk is
    // concerned, sprites that end in collision masks and whose frames always
    // carry a length, backgrounds without tile settings, and a fonts section
    // (glyph atlases) after the paths and scripts. Bytes after a record's
    // last field are not damage there.
    virtual bool gameRecords() const { return false; }
    // The game icon when it is not in the settings record (a game's is in its
    // program's resources): the .ico file's bytes, or empty.
    virtual std::span<std::uint8_t> separateIcon() { return {}; }
    // Games: moves reader from the end of the backgrounds to the fonts
    // section, as passOverBeforeSounds does.
    virtual std::optional<SectionTrouble> passOverBeforeFonts(ProjectReader& reader, const char*& place) {
        static_cast<void>(reader), static_cast<void>(place);
        return std::nullopt;
    }
};

// The 8.x record walk over reader, its records placed by source, with the
// same events, answers and endings (and workers, sink, and decoding of
// names) as ExtractResources.
void walkGm8Records(ProjectReader& reader, OutputFolder& output, Gm8RecordSource& source, ResourceListener* listener,
                    const WalkOptions& options);

// Walks an 8.x project that reader has opened.
void extractGm8Resources(ProjectReader& reader, OutputFolder& output, ResourceListener* listener,
                         const WalkOptions& options);

}  // namespace tarnwick
