// The resource walk over Game Maker 8.0 and 8.1 projects (format 800 and 810).
//
// After the fixed header, where open leaves the read position, a project file holds:
//   settings   one zlib record (below)
//   triggers   version, count, that many zlib records, a double: passed over
//   constants  version, count, that many pairs of strings, a double: passed over
//   sounds, sprites, backgrounds: version, count, that many zlib records,
//              one per entry, absent entries included (their record is the
//              integer 0 alone)
// 8.1 files differ from 8.0 files only in the version of the header. The
// records themselves are read by Gm8Walk; where they lie, and what lies
// between the settings and the sounds, is the source's (ProjectFileRecords
// for a project file).
//
// Every record is inflated once, into the reader's record buffer, and its
// fields are read and checked whole before any of its files is written: a
// record that ends before its fields, or an image whose length is not width x
// height x 4, writes nothing and is reported as one corrupt block. Sounds are
// written as stored, images as PNG of their pixels, the settings images inflated.
#include "walk/extract_gm8.h"

#include <string>
#include <vector>

#include "reader/record_cursor.h"
#include "walk/walk_events.h"

namespace tarnwick {

namespace {

// The fixed stretches passed over, in bytes, by what they hold.
constexpr std::size_t SettingsBeforeBarMode = 92;         // 23 integers: screen, resolution, keys, priority
constexpr std::size_t LoadingBarSettings = 12;            // image partly transparent, alpha, scale progress bar
constexpr std::int32_t SectionVersionField = 4;           // triggers, constants and every resource section
constexpr std::int32_t LastChangedField = 8;              // a double closing triggers and constants
constexpr std::size_t SoundBeforeFileType = 8 + 4 + 4;    // last changed, version, kind
constexpr std::size_t SoundAfterData = 4 + 8 + 8 + 4;     // effects, volume, pan, preload
constexpr std::size_t SpriteBeforeImages = 8 + 4 + 4 + 4; // last changed, version, origin x and y
constexpr std::size_t SpriteAfterImages = 32;             // collision shape, alpha tolerance, masks, bounding box
constexpr std::size_t BackgroundBeforeImage = 8 + 4 + 28; // last changed, version, 7 tile set integers
constexpr std::size_t ImageVersionField = 4;
constexpr std::size_t SmallestImage = 12;                 // version, width, height: an image without pixels

constexpr std::int32_t OwnLoadingBarImages = 2;           // the loading bar mode that stores the bar images
constexpr std::int32_t EntryAbsent = 0;              // an absent entry's record is this integer alone

// One image as a record stores it: its size, and its pixels where they lie
// in the record (none when a side is 0).
struct ImageFields {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::span<std::uint8_t> pixels;
};

// An image is its version, width and height, then, when both sides are
// non-zero, a length and that many bytes of B, G, R, A pixels. The length
// field is there only when both sides are non-zero: that is how the format
// is documented, and real files only show both sides 0 or both non-zero, so
// an image with one side 0 is read as an image without pixels. The length
// must be exactly width x height x 4, compared in 64 bits before anything is
// taken; a negative side is damage too.
BlockProblem readImage(RecordCursor& cursor, ImageFields& image) {
    cursor.skip(ImageVersionField);
    image.width = cursor.readInt32();
    image.height = cursor.readInt32();
    image.pixels = {};
    if (cursor.failed()) return BlockProblem::RecordCutShort;
    if (image.width < 0 || image.height < 0) return BlockProblem::ImageSizeMismatch;
    if (image.width == 0 || image.height == 0) return BlockProblem::None;
    const std::int32_t length = cursor.readInt32();
    if (cursor.failed()) return BlockProblem::RecordCutShort;
    const std::uint64_t expected = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) * 4;
    if (length < 0 || static_cast<std::uint64_t>(length) != expected) return BlockProblem::ImageSizeMismatch;
    image.pixels = cursor.readBytes(static_cast<std::size_t>(length));
    return cursor.failed() ? BlockProblem::RecordCutShort : BlockProblem::None;
}

OutputContent storedContent(std::span<std::uint8_t> bytes) { return {OutputContent::Form::Stored, bytes, 0, 0}; }
OutputContent compressedContent(std::span<std::uint8_t> bytes) { return {OutputContent::Form::Compressed, bytes, 0, 0}; }
OutputContent pixelContent(const ImageFields& image) {
    return {OutputContent::Form::BgraPixels, image.pixels, image.width, image.height};
}

// What the records hold, whatever holds the records: the settings record,
// then the sections of sounds, sprites and backgrounds, turned into files and
// events. source passes over what lies between the settings and the sounds.
class Gm8Walk {
public:
    Gm8Walk(ProjectReader& reader, Gm8RecordSource& source, ResourceListener* listener, unsigned workers,
            text::NameDecoder* names)
        : reader(reader), source(source), events(reader, listener, workers), names(names) {}

    void run() {
        if (!settings()) return;
        source.passOverBeforeSounds(reader, place);
        if (!sounds() || !sprites() || !backgrounds() || !intact()) return;
        events.finishComplete();
    }

private:
    // Each stretch answers false when the walk has ended.

    // The settings record: 23 integers, the loading bar mode, the bar images
    // when the mode is 2, the loading image, three integers and the game icon
    // (stored as the .ico file itself); what follows the icon is not needed.
    bool settings() {
        events.send(EventSection, SectionVarious);
        place = "the game settings";
        std::span<std::uint8_t> record;
        if (const BlockResult read = reader.readRecord(record); read != BlockOk) {
            return recordNotRead(ResourceKind::SettingsImage, -1, read);
        }
        keepRecord(record);
        RecordCursor cursor(record);
        cursor.skip(SettingsBeforeBarMode);

        struct SettingsImage {
            const char* fileName;
            const char* label;
            std::span<std::uint8_t> stream;  // a zlib stream whose content is a BMP file
        };
        SettingsImage images[3];
        int imageCount = 0;
        // Each image has a flag; only when it is not 0 does its zlib block follow.
        const auto storedImage = [&](const char* fileName, const char* label) {
            if (cursor.readInt32() != 0) images[imageCount++] = {fileName, label, cursor.readCounted()};
        };
        if (cursor.readInt32() == OwnLoadingBarImages) {
            // Back before front: the order the format's documentation gives.
            // No real 8.x project stores its own bar images, so nothing shows
            // otherwise; read in this order, each file at least carries the
            // name the documentation gives it.
            storedImage("various_progressbar_back.bmp", "Back loading progressbar");
            storedImage("various_progressbar_front.bmp", "Front loading progressbar");
        }
        // "Show own loading image", then whether that image is stored.
        if (cursor.readInt32() != 0) storedImage("various_loading_image.bmp", "Loading image");
        cursor.skip(LoadingBarSettings);
        const std::span<std::uint8_t> icon = cursor.readCounted();
        if (cursor.failed()) return damaged(ResourceKind::SettingsImage, -1, -1, "", "", BlockProblem::RecordCutShort);

        for (int i = 0; i < imageCount; ++i) {
            const SettingsImage& image = images[i];
            const BlockOutcome result =
                write(compressedContent(image.stream), image.fileName, ResourceKind::SettingsImage, -1, -1, image.label);
            if (!events.ask(result)) return false;
            events.item(image.label);
        }
        // An icon of no bytes is no file; like every resource that stores
        // nothing, it writes nothing and is not mentioned.
        if (!icon.empty()) {
            const BlockOutcome result =
                write(storedContent(icon), "various_gameicon.ico", ResourceKind::GameIcon, -1, -1, "Game icon");
            if (!events.ask(result)) return false;
            events.item("Game icon");
        }
        return true;
    }

    // A sound: name, 16 bytes, the file type (".wav", ".mp3", ".mid", or
    // empty), the original file name, a data flag and, when it is not 0, the
    // sound file as it was loaded, then 24 bytes.
    bool sounds() {
        return section(SectionSounds, "the sounds", ResourceKind::Sound, [&](std::int32_t index, RecordCursor& cursor) {
            const std::string name = decodedName(names, cursor.readString());
            cursor.skip(SoundBeforeFileType);
            const std::string fileType = decodedName(names, cursor.readString());
            cursor.readCounted();  // the original file name
            std::span<std::uint8_t> data;
            if (cursor.readInt32() != 0) data = cursor.readCounted();
            cursor.skip(SoundAfterData);
            if (cursor.failed()) return damaged(ResourceKind::Sound, index, -1, name, "", BlockProblem::RecordCutShort);
            if (data.empty()) return true;  // no data: nothing written, nothing said

            const std::string fileName = soundFileName(name, index, fileType);
            if (!events.ask(write(storedContent(data), fileName, ResourceKind::Sound, index, -1, name))) return false;
            events.item(name.c_str());
            return true;
        });
    }

    // A sprite: name, 20 bytes, a sub-image count, the sub-images, 32 bytes.
    bool sprites() {
        return section(SectionSprites, "the sprites", ResourceKind::SpriteImage, [&](std::int32_t index, RecordCursor& cursor) {
            const std::string name = decodedName(names, cursor.readString());
            cursor.skip(SpriteBeforeImages);
            const std::int32_t count = cursor.readInt32();
            // Every sub-image takes at least its three integers: a count the
            // record cannot hold is damage, found before anything is kept for
            // it. A negative count, taken as unsigned, is beyond any record.
            if (static_cast<std::uint32_t>(count) > cursor.remaining() / SmallestImage) {
                return damaged(ResourceKind::SpriteImage, index, -1, name, "", BlockProblem::RecordCutShort);
            }
            subImages.clear();
            for (std::int32_t image = 0; image < count; ++image) {
                ImageFields fields;
                const BlockProblem problem = readImage(cursor, fields);
                if (problem != BlockProblem::None) {
                    const std::string fileName =
                        problem == BlockProblem::ImageSizeMismatch ? spriteFileStem(name, index, image) + ".png" : "";
                    return damaged(ResourceKind::SpriteImage, index, image, name, fileName, problem);
                }
                subImages.push_back(fields);
            }
            cursor.skip(SpriteAfterImages);
            if (cursor.failed()) return damaged(ResourceKind::SpriteImage, index, -1, name, "", BlockProblem::RecordCutShort);

            for (std::size_t image = 0; image < subImages.size(); ++image) {
                if (subImages[image].pixels.empty()) continue;  // a sub-image without pixels writes nothing
                const std::string fileName = spriteFileStem(name, index, static_cast<std::int32_t>(image)) + ".png";
                const BlockOutcome result = write(pixelContent(subImages[image]), fileName, ResourceKind::SpriteImage,
                                                 index, static_cast<std::int32_t>(image), name);
                if (!events.ask(result)) return false;
            }
            events.item(name.c_str());
            return true;
        });
    }

    // A background: name, 40 bytes, one image.
    bool backgrounds() {
        return section(SectionBackgrounds, "the backgrounds", ResourceKind::Background, [&](std::int32_t index, RecordCursor& cursor) {
            const std::string name = decodedName(names, cursor.readString());
            cursor.skip(BackgroundBeforeImage);
            ImageFields image;
            const std::string fileName = backgroundFileStem(name, index) + ".png";
            if (const BlockProblem problem = readImage(cursor, image); problem != BlockProblem::None) {
                return damaged(ResourceKind::Background, index, -1, name,
                               problem == BlockProblem::ImageSizeMismatch ? fileName : "", problem);
            }
            if (!image.pixels.empty()) {
                const BlockOutcome result = write(pixelContent(image), fileName, ResourceKind::Background, index, -1, name);
                if (!events.ask(result)) return false;
            }
            events.item(name.c_str());
            return true;
        });
    }

    // Sounds, sprites and backgrounds share one frame: a version, the entry
    // count, then one zlib record per entry that starts with 1 when the entry
    // is present. entry(index, cursor) reads the rest of a present entry and
    // answers false when the walk has ended. Names may be empty in 8.x.
    template <typename Entry>
    bool section(SectionId id, const char* sectionPlace, ResourceKind kind, Entry&& entry) {
        if (!intact()) return false;
        place = sectionPlace;
        reader.skip(SectionVersionField);
        events.send(EventSection, id);
        const std::int32_t count = readInt();
        for (std::int32_t index = 0; index < count; ++index) {
            if (!intact()) return false;
            // With workers, records held for blocks in flight count against
            // their budget: make room before inflating the next one.
            recordOwner.reset();
            events.makeRoom();
            std::span<std::uint8_t> record;
            if (const BlockResult read = reader.readRecord(record); read != BlockOk) {
                if (!recordNotRead(kind, index, read)) return false;
                continue;
            }
            keepRecord(record);
            RecordCursor cursor(record);
            const std::int32_t present = cursor.readInt32();
            if (cursor.failed()) {
                if (!damaged(kind, index, -1, "", "", BlockProblem::RecordCutShort)) return false;
                continue;
            }
            if (present == EntryAbsent) continue;  // absent: its index still counts
            if (!entry(index, cursor)) return false;
        }
        return true;
    }

    // One output file through the reader, reported to the listener; the caller asks.
    BlockOutcome write(const OutputContent& content, const std::string& fileName, ResourceKind kind,
                      std::int32_t index, std::int32_t subImage, std::string_view name) {
        return events.write(content, fileName, kind, index, subImage, name, recordOwner);
    }

    // With workers, the record just read must outlive the next one while
    // blocks of it are prepared: it is taken from the reader and held by them.
    void keepRecord(std::span<std::uint8_t> current) {
        recordOwner.reset();
        if (events.parallel()) recordOwner = events.keepRecord(current.size());
    }

    // A record whose fields do not fit: one corrupt block for the resource,
    // named by its file when the damage lies in one image, else by its kind
    // and index alone. Answers whether the walk goes on.
    bool damaged(ResourceKind kind, std::int32_t index, std::int32_t subImage, std::string_view name,
                 std::string_view fileName, BlockProblem problem) {
        reader.lastBlock = BlockReport{};
        reader.lastBlock.problem = problem;
        events.report({kind, index, subImage, name, fileName, BlockCorrupt, reader.lastBlock});
        return events.ask(BlockCorrupt);
    }

    // A record that could not be read or inflated (the reader's lastBlock
    // says why). Lacking memory is not damage: when the walk goes on, the
    // resource gets its row, unnamed, so that the file it lost is counted
    // against it and not against the next one.
    bool recordNotRead(ResourceKind kind, std::int32_t index, BlockResult result) {
        events.report({kind, index, -1, "", "", result, reader.lastBlock});
        if (!events.ask(result)) return false;
        if (result == BlockCannotWrite) events.item("");
        return true;
    }

    // Whether the reader is still whole; if not, the walk ends as corrupt,
    // saying in which part of the project (see WalkEvents::intact).
    bool intact() { return events.intact(place); }
    std::int32_t readInt() { return readField(reader); }

    ProjectReader& reader;
    Gm8RecordSource& source;
    WalkEvents events;
    std::shared_ptr<void> recordOwner;  // with workers: the owner of the record being read
    std::vector<ImageFields> subImages;  // of the sprite being read; kept to reuse its memory
    const char* place = "the game settings";  // the part of the project being read
    text::NameDecoder* const names;
};


// A project file: triggers and constants lie between the settings and the
// sounds. Triggers are zlib records and constants pairs of strings; only
// their lengths matter here. A count of 0 or less holds nothing. A length
// that leaves the file fails the reader, and the next section ends the walk.
class ProjectFileRecords final : public Gm8RecordSource {
public:
    void passOverBeforeSounds(ProjectReader& reader, const char*& place) override {
        if (reader.failed()) return;
        place = "the triggers";
        reader.skip(SectionVersionField);
        const std::int32_t triggers = readField(reader);
        for (std::int32_t i = 0; i < triggers && !reader.failed(); ++i) reader.skipBlob();
        reader.skip(LastChangedField);

        if (reader.failed()) return;
        place = "the constants";
        reader.skip(SectionVersionField);
        const std::int32_t constants = readField(reader);
        for (std::int32_t i = 0; i < constants && !reader.failed(); ++i) {
            reader.skipBlob();
            reader.skipBlob();
        }
        reader.skip(LastChangedField);
    }
};

}  // namespace

void walkGm8Records(ProjectReader& reader, Gm8RecordSource& source, ResourceListener* listener, unsigned workers,
                    text::NameDecoder* names) {
    Gm8Walk(reader, source, listener, workers, names).run();
}

void extractGm8Resources(ProjectReader& reader, ResourceListener* listener, unsigned workers,
                         text::NameDecoder* names) {
    ProjectFileRecords project;
    walkGm8Records(reader, project, listener, workers, names);
}

}  // namespace tarnwick
