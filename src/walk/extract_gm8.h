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

// What differs between the records of the 8.x containers: the fields a
// record holds or lacks, where the settings the walk needs end, and what
// counts as damage. A project file's records are the format as documented
// (the defaults); a compiled game's differ as its source says.
struct Gm8RecordLayout {
    // Every resource record holds a "last changed" double after its name.
    bool lastChanged = true;
    // The settings store the bar images whenever the loading bar is shown
    // (its mode not 0), not only the project's own ones (mode 2).
    bool barImagesWhenBarShown = false;
    // A "show own loading image" flag stands before the loading image's own.
    bool loadingImageShowFlag = true;
    // The walk reads the settings no further than the loading image: the
    // icon is elsewhere (Gm8RecordSource::separateIcon), and what follows
    // is neither needed nor checked.
    bool settingsEndAfterLoadingImage = false;
    // Sprites end in collision masks (and may be of version 810, whose masks
    // follow a collision shape field), not in 32 fixed bytes.
    bool collisionMasks = false;
    // A sprite's frame stores its pixels' length even without pixels.
    bool framesAlwaysHaveLength = false;
    // Backgrounds hold their tile settings.
    bool tileSettings = true;
    // A fonts section (glyph atlases) follows the paths and scripts.
    bool fontsSection = false;
    // Bytes after a record's last field, or after its stream in its block,
    // are damage.
    bool bytesAfterRecordAreDamage = true;
    // A section's count is checked against the data left (a record takes at
    // least its 4-byte length) before its first entry is read.
    bool countsCheckedAgainstData = false;
};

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

    // How the records are laid out (a project file's by default).
    virtual const Gm8RecordLayout& layout() const;
    // The settings version that the container states apart from the settings
    // record (a project file's header does), for the walk to check before it
    // reads the record; nothing where none is stated.
    virtual std::optional<std::int32_t> statedSettingsVersion(const ProjectReader& reader) const {
        static_cast<void>(reader);
        return std::nullopt;
    }
    // The game icon when it is not in the settings record (a game's is in its
    // program's resources): the .ico file's bytes, or empty.
    virtual std::span<std::uint8_t> separateIcon() { return {}; }
    // Whether that icon is lost to damage in the resources it comes from: the
    // walk reports it as not written and reads on.
    virtual bool separateIconDamaged() const { return false; }
    // With a fonts section (Gm8RecordLayout::fontsSection): moves reader
    // from the end of the backgrounds to it, as passOverBeforeSounds does.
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
