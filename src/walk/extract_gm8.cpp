// The resource walk over Game Maker 8.0 and 8.1 projects (format 800 and 810).
//
// After the fixed header, where open leaves the read position, the file holds:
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
// A file costs what its fields really hold, whatever they declare. A record
// is inflated whole, in one call, into a buffer of a fixed size that is kept
// and reused (WholeInflater) when its stream fits there and is whole and
// valid; its fields are then read where they lie, and its images and sounds
// are prepared from there, with workers too (the buffer goes with them and
// comes back for a later record). Any other record is read as its zlib
// stream inflates (RecordStream), within what its fields really hold, which
// also tells in which field a damaged stream fails. Either way a record is
// checked whole before any of its files is written: every field the format
// fixes (versions, exists flags, counts, image lengths), the record ending
// exactly on its last field and the stream exactly at the end of its block.
// Only then are its files written, from a second reading where a record
// holds more than one (settings, sprites; read as it inflates, each file is
// taken as it comes, so that no more than one is held), or from what the
// first reading kept where it holds one (a sound's data, a background's
// pixels). A damaged record, or one of a version this layout does not
// describe, writes nothing and is reported as one corrupt block. Listing and
// testing (a dry run of the output folder) read and check every record and
// encode nothing.
#include "walk/extract_gm8.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "output/prepared_output.h"
#include "output/whole_record.h"
#include "platform/large_memory.h"
#include "reader/byte_order.h"
#include "reader/record_stream.h"
#include "walk/record_buffers.h"
#include "walk/walk_events.h"

namespace tarnwick {

namespace {

// The versions the format gives its parts (the same in 8.0 and 8.1 files).
constexpr std::int32_t PartVersion = 800;             // settings, sections, sound, sprite and image
constexpr std::int32_t BackgroundRecordVersion = 710; // a background record's own version

// The fixed stretches passed over, in bytes, by what they hold.
constexpr std::size_t SettingsVersionAt = 28;             // in the file header
constexpr std::size_t SettingsBeforeBarMode = 92;         // 23 integers: screen, resolution, keys, priority
constexpr std::size_t LoadingBarSettings = 12;            // image partly transparent, alpha, scale progress bar
constexpr std::size_t SettingsErrorOptions = 16;          // show, log, abort, uninitialised variables
constexpr std::size_t SettingsLastChanged = 8;            // a double
constexpr std::size_t SettingsVersionNumbers = 16;        // major, minor, release, build
constexpr std::int32_t LastChangedField = 8;              // a double closing triggers and constants
constexpr std::size_t LastChanged = 8;                    // a double in every resource record
constexpr std::size_t SoundKind = 4;
constexpr std::size_t SoundAfterData = 4 + 8 + 8 + 4;     // effects, volume, pan, preload
constexpr std::size_t SpriteOrigin = 4 + 4;
constexpr std::size_t SpriteAfterImages = 32;             // collision shape, alpha tolerance, masks, bounding box
constexpr std::size_t BackgroundTileSettings = 28;        // 7 tile set integers

constexpr std::int32_t GameSpriteVersion810 = 810;     // a game sprite with a collision shape field
constexpr std::size_t FontFieldsBeforeGlyphs = 5 * 4;     // size, bold, italic, first and last character
constexpr std::size_t FontGlyphTable = 256 * 6 * 4;       // x, y, width, height, offset, distance per character
constexpr SectionId NoSectionEvent = static_cast<SectionId>(-1);  // a section the window has no row for

constexpr std::int32_t OwnLoadingBarImages = 2;           // the loading bar mode that stores the bar images
constexpr std::int32_t EntryAbsent = 0;                   // an absent entry's record is this integer alone
constexpr std::int32_t EntryPresent = 1;

// Listing a sprite keeps the size of each sub-image it will report, up to
// this many; a sprite with more is read a second time instead.
constexpr std::size_t MostKeptSubImages = std::size_t{1} << 16;

// Records up to this size are inflated whole (the largest of the real files
// holds a 12 MB background). Pages of the buffer cost memory only once
// written, so a smaller record costs what it holds; a stream that would
// inflate to more (a padded record) stops here and is read as it inflates.
// The buffers are kept and reused, so their pages are faulted in once, in
// small pages: in huge pages a record of 4 MiB and a few bytes would hold 6.
constexpr std::size_t WholeRecordCapacity = std::size_t{16} << 20;
// Record buffers kept for later records while workers hold others: their
// pages are memory that no budget counts.
constexpr std::size_t RecordBuffersKept = 1;

// A problem found in a record: what, where (a sub-image, and the file it
// names when the damage lies in one image), and the value at fault.
struct Damage {
    BlockProblem problem = BlockProblem::None;
    std::int32_t subImage = -1;
    bool namesFile = false;
    std::int32_t value = 0;
    explicit operator bool() const { return problem != BlockProblem::None; }
};

Damage recordDamage(const RecordStream& record) { return {record.problem()}; }

// A version field: anything but the one the format gives is not supported.
// An image's version names the image's file.
Damage checkVersion(RecordStream& record, std::int32_t expected, std::int32_t subImage = -1,
                    bool namesFile = false) {
    const std::int32_t version = record.readInt32();
    if (record.failed()) return recordDamage(record);
    if (version != expected) return {BlockProblem::UnsupportedVersion, subImage, namesFile, version};
    return {};
}

// One image's fields before its pixels: version, width, height and, when
// both sides are non-zero, the length of the pixels. The length field is
// there only when both sides are non-zero: that is how the format is
// documented, and real files only show both sides 0 or both non-zero, so an
// image with one side 0 (whatever the sign of the other) is an image without
// pixels. The length must be exactly width x height x 4, compared in 64 bits;
// a negative side never matches.
struct ImageHead {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t length = 0;  // bytes of pixels that follow; 0: none
};

Damage readImageHead(RecordStream& record, ImageHead& image, std::int32_t subImage) {
    if (const Damage d = checkVersion(record, PartVersion, subImage, true)) return d;
    image.width = record.readInt32();
    image.height = record.readInt32();
    image.length = 0;
    if (record.failed()) return recordDamage(record);
    if (image.width == 0 || image.height == 0) return {};
    const std::int32_t length = record.readInt32();
    if (record.failed()) return recordDamage(record);
    if (length < 0 || !isPixelLength(static_cast<std::uint32_t>(length), image.width, image.height)) {
        return {BlockProblem::ImageSizeMismatch, subImage, true};
    }
    image.length = static_cast<std::uint32_t>(length);
    return {};
}

// A field's bytes kept in memory (a sound's data, an image's pixels). The
// buffer grows with the bytes the stream really gives, never to a length
// the record declares before they are there.
struct Kept {
    RecordInflater::Buffer bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;

    // Reads length bytes of record into the buffer. False when the record
    // fails, or with outOfMemory when the buffer cannot grow (the rest of the
    // field is then passed over, so that the record reads on).
    bool read(RecordStream& record, std::uint32_t length, bool& outOfMemory) {
        constexpr std::size_t FirstStep = std::size_t{1} << 20;
        size = 0;
        outOfMemory = false;
        while (size < length) {
            if (size == capacity) {
                std::size_t wanted = capacity == 0 ? FirstStep : capacity * 2;
                if (wanted > length) wanted = length;
                auto* grown = static_cast<std::uint8_t*>(std::realloc(bytes.get(), wanted));
                if (grown == nullptr) {
                    outOfMemory = true;
                    record.skip(length - size);
                    return false;
                }
                static_cast<void>(bytes.release());
                bytes.reset(grown);
                capacity = wanted;
            }
            const std::size_t step = (length < capacity ? length : capacity) - size;
            if (!record.readInto({bytes.get() + size, step})) return false;
            size += step;
        }
        return true;
    }
    std::span<std::uint8_t> content() { return {bytes.get(), size}; }

    // Makes the kept coverage bytes (one a pixel) into white B, G, R, A
    // pixels with that alpha, in place. False when memory runs out (or the
    // pixels would be more than memory can address).
    bool spread() {
        if (size > SIZE_MAX / 4) return false;
        const std::size_t wanted = size * 4;
        if (wanted > capacity) {
            auto* grown = static_cast<std::uint8_t*>(std::realloc(bytes.get(), wanted == 0 ? 1 : wanted));
            if (grown == nullptr) return false;
            static_cast<void>(bytes.release());
            bytes.reset(grown);
            capacity = wanted;
        }
        std::uint8_t* p = bytes.get();
        for (std::size_t i = size; i-- > 0;) {
            const std::uint8_t alpha = p[i];
            p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = 255;
            p[4 * i + 3] = alpha;
        }
        size = wanted;
        return true;
    }
};

OutputContent storedContent(std::span<std::uint8_t> bytes) { return {OutputContent::Form::Stored, bytes, 0, 0}; }
OutputContent pixelContent(std::span<std::uint8_t> pixels, const ImageHead& image) {
    return {OutputContent::Form::BgraPixels, pixels, image.width, image.height};
}

// What the records hold, whatever holds the records: the settings record,
// then the sections of sounds, sprites and backgrounds, turned into files and
// events. source passes over what lies between the settings and the sounds.
class Gm8Walk {
public:
    Gm8Walk(ProjectReader& reader, OutputFolder& output, Gm8RecordSource& source, ResourceListener* listener,
            const WalkOptions& options)
        : reader(reader), source(source), events(reader, output, listener, options.sink, options.workers),
          names(options.names), writing(output.makesFiles()), layout(source.layout()),
          buffers(std::make_shared<RecordBuffers>(WholeRecordCapacity, RecordBuffersKept)) {}

    void run() {
        if (!settings()) return;
        if (const std::optional<SectionTrouble> trouble = source.passOverBeforeSounds(reader, place)) {
            endWith(*trouble);
            return;
        }
        if (!sounds() || !sprites() || !backgrounds() || !intact()) return;
        if (layout.fontsSection) {
            if (const std::optional<SectionTrouble> trouble = source.passOverBeforeFonts(reader, place)) {
                endWith(*trouble);
                return;
            }
            if (!fonts() || !intact()) return;
        }
        events.finishComplete();
    }

private:
    // Each stretch answers false when the walk has ended.

    // A settings image as the first reading found it.
    struct SettingsImage {
        const char* fileName = "";
        const char* label = "";
        std::uint32_t stored = 0;  // bytes of its zlib stream
        std::uint64_t size = 0;    // bytes of the BMP file it holds
    };

    // The settings record: 23 integers, the loading bar mode, the bar images
    // when the mode is 2, the loading image, three integers, the game icon
    // (stored as the .ico file itself) and the closing fields (as far as the
    // layout differs, as it says). Each settings
    // image is a BMP file in a zlib stream of its own inside the record: it
    // is checked against the size its header states, and written as it
    // inflates, from a second reading of the record.
    bool settings() {
        events.send(EventSection, SectionVarious);
        place = "the game settings";
        std::span<const std::uint8_t> block;
        if (!takeRecord(ResourceKind::SettingsImage, -1, block)) return recordNotRead(ResourceKind::SettingsImage, -1);
        const std::optional<std::int32_t> settingsVersion = source.statedSettingsVersion(reader);
        if (settingsVersion && *settingsVersion != PartVersion) {
            return damaged(ResourceKind::SettingsImage, -1, "",
                           {BlockProblem::UnsupportedVersion, -1, false, *settingsVersion});
        }

        // First reading: every field; each image inflated and checked, nothing kept.
        SettingsImage images[3];
        int imageCount = 0;
        std::uint32_t iconLength = 0;
        Damage damage;
        startRecord(block);
        readSettingsFields(
            [&](const char* fileName, const char* label, std::uint32_t stored) {
                SettingsImage& image = images[imageCount++];
                image = {fileName, label, stored, 0};
                const BlockProblem problem = record.readNestedBitmap(stored, nullptr, image.size);
                if (problem != BlockProblem::None) damage = {problem, imageCount - 1, true};
                return !damage && !record.failed();
            },
            [&](std::uint32_t length) {
                iconLength = length;
                record.skip(length);
                passOverSettingsClosingFields();
                return false;
            });
        // Settings that the walk reads only up to the loading image end there for it.
        if (!damage) damage = {layout.settingsEndAfterLoadingImage ? record.problem() : record.finish()};
        if (damage) {
            const SettingsImage* image = damage.namesFile ? &images[damage.subImage] : nullptr;
            damage.subImage = -1;
            return damaged(ResourceKind::SettingsImage, -1, image ? image->label : "", damage,
                           image ? image->fileName : "");
        }

        if (!writing) {
            // Listing and testing: the sizes the first reading found.
            for (int i = 0; i < imageCount; ++i) {
                const SettingsImage& image = images[i];
                if (!events.ask(events.counted(image.fileName, ResourceKind::SettingsImage, -1, -1, image.label,
                                               image.stored, image.size))) {
                    return false;
                }
                events.item(image.label);
            }
            if (layout.settingsEndAfterLoadingImage) return separateIcon();
            if (iconLength == 0) return true;
            if (!events.ask(events.counted(GameIconFile.name, ResourceKind::GameIcon, -1, -1, GameIconFile.label,
                                           iconLength, iconLength))) {
                return false;
            }
            events.item(GameIconFile.label);
            return true;
        }

        // Second reading: each file written as its bytes come.
        bool goOn = true;
        if (!record.replay()) record.start(block);
        readSettingsFields(
            [&](const char* fileName, const char* label, std::uint32_t stored) {
                std::uint64_t size = 0;
                const BlockOutcome result = events.writeStreamed(
                    fileName, stored, ResourceKind::SettingsImage, -1, -1, label,
                    [&](const OutputFolder::PieceWriter& write) {
                        const BlockProblem problem = record.readNestedBitmap(stored, write, size);
                        return record.failed() ? record.problem() : problem;
                    });
                goOn = events.ask(result);
                if (goOn) events.item(label);
                return goOn && !record.failed();
            },
            [&](std::uint32_t length) {
                // An icon of no bytes is no file; like every resource that
                // stores nothing, it writes nothing and is not mentioned.
                if (length == 0) return false;
                const BlockOutcome result = events.writeStreamed(
                    GameIconFile.name, length, ResourceKind::GameIcon, -1, -1, GameIconFile.label,
                    [&](const OutputFolder::PieceWriter& write) {
                        record.readPieces(length, write);
                        return record.failed() ? record.problem() : BlockProblem::None;
                    });
                goOn = events.ask(result);
                if (goOn) events.item(GameIconFile.label);
                return false;
            });
        return goOn && (!layout.settingsEndAfterLoadingImage || separateIcon());
    }

    // The icon a source keeps apart from the settings (a game's, which its
    // program's resources hold): written (listed), or reported as not
    // written when those resources are damaged. Answers whether the walk
    // goes on.
    bool separateIcon() {
        const std::span<std::uint8_t> icon = source.separateIcon();
        const auto size = static_cast<std::uint32_t>(icon.size());
        BlockOutcome result = BlockOk;
        if (!icon.empty() && writing) {
            result = write(storedContent(icon), GameIconFile.name, ResourceKind::GameIcon, -1, -1, GameIconFile.label,
                           ContentLies::WithTheSource);
        } else if (!icon.empty()) {
            result = events.counted(GameIconFile.name, ResourceKind::GameIcon, -1, -1, GameIconFile.label, size, size);
        } else if (source.separateIconDamaged()) {
            result = events.notWritten(GameIconFile.name, ResourceKind::GameIcon, -1, -1, GameIconFile.label,
                                       BlockProblem::IconDamaged);
        } else {
            return true;
        }
        if (!events.ask(result)) return false;
        events.item(GameIconFile.label);
        return true;
    }

    // Reads the settings record's fields in order up to the icon. image(file
    // name, label, stored length) is called where a stored image's zlib stream
    // begins and must read exactly that many bytes; it answers whether to go
    // on. icon(length) is called where the icon's bytes begin.
    template <typename Image, typename Icon>
    void readSettingsFields(Image&& image, Icon&& icon) {
        const auto storedImage = [&](const SettingsFile& file) {
            if (record.readInt32() == 0) return true;  // not stored: no zlib block follows
            const std::uint32_t stored = record.readLength();
            return !record.failed() && image(file.name, file.label, stored);
        };
        record.skip(SettingsBeforeBarMode);
        const std::int32_t barMode = record.readInt32();
        // The bar images, the own ones or (in a game) the stock ones.
        if (layout.barImagesWhenBarShown ? barMode != 0 : barMode == OwnLoadingBarImages) {
            // Back before front: the order the format's documentation gives,
            // confirmed by real projects that store their own bar images.
            if (!storedImage(BackBarFile)) return;
            if (!storedImage(FrontBarFile)) return;
        }
        // "Show own loading image" where it is stored, then whether that image is stored.
        const bool shown = !layout.loadingImageShowFlag || record.readInt32() != 0;
        if (shown && !storedImage(LoadingImageFile)) return;
        if (layout.settingsEndAfterLoadingImage) return;
        record.skip(LoadingBarSettings);
        const std::uint32_t iconLength = record.readLength();
        if (!record.failed()) icon(iconLength);
    }

    // What follows the icon: not needed, but it closes the record exactly.
    void passOverSettingsClosingFields() {
        record.skip(SettingsErrorOptions);
        record.skipCounted();  // author
        record.skipCounted();  // version
        record.skip(SettingsLastChanged);
        record.skipCounted();  // game information
        record.skip(SettingsVersionNumbers);
        for (int text = 0; text < 4; ++text) record.skipCounted();  // company, product, copyright, description
        record.skip(SettingsLastChanged);
    }

    // A section's version and count (checkSectionHead): either wrong ends
    // the walk, naming the section. Answers the count, or -1 when the walk
    // has ended.
    std::int32_t sectionHead(const char* sectionName, SectionId announce) {
        const std::int32_t version = readInt();
        if (announce != NoSectionEvent) events.send(EventSection, announce);
        const std::int32_t count = readInt();
        if (!intact()) return -1;
        if (const std::optional<SectionTrouble> trouble = checkSectionHead(sectionName, version, count)) {
            endWith(*trouble);
            return -1;
        }
        if (layout.countsCheckedAgainstData &&
            std::uint64_t{4} * static_cast<std::uint32_t>(count) > reader.fileLength - reader.position()) {
            endWith({std::string("the ") + sectionName + " section counts " + std::to_string(count) +
                     " entries, more than the data left can hold"});
            return -1;
        }
        return count;
    }

    // Ends the walk where no block is to blame. Always false.
    bool endWith(const SectionTrouble& trouble) {
        return trouble.unsupported ? events.finishUnsupported(trouble.what) : events.finishCorrupt(trouble.what);
    }

    // A sound: name, last changed, version, kind, the file type (".wav",
    // ".mp3", ".mid", or empty), the original file name, a data flag and,
    // when it is not 0, the sound file as it was loaded, then 24 bytes.
    bool sounds() {
        return section(SectionSounds, "the sounds", "sounds", ResourceKind::Sound, [&](std::int32_t index) {
            const std::string name = decodedName(names, record.readString());
            passOverLastChanged();
            Damage damage = checkVersion(record, PartVersion);
            std::string fileType;
            std::uint32_t length = 0;
            bool hasData = false;
            bool outOfMemory = false;
            std::span<std::uint8_t> data;
            if (!damage) {
                record.skip(SoundKind);
                fileType = decodedName(names, record.readString());
                record.skipCounted();  // the original file name
                hasData = record.readInt32() != 0;
                if (hasData) length = record.readLength();
                if (hasData && writing && !record.failed()) {
                    data = keepField(length, outOfMemory);
                } else {
                    record.skip(length);
                }
                record.skip(SoundAfterData);
                damage = {finishRecord()};
            }
            if (damage) return damaged(ResourceKind::Sound, index, name, damage);
            if (outOfMemory) return notKept(ResourceKind::Sound, index, -1, name, length);
            if (!hasData || length == 0) return true;  // no data: nothing written, nothing said

            const std::string fileName =
                soundFileName(name, index, fileType);
            const BlockOutcome result =
                writing ? write(storedContent(data), fileName, ResourceKind::Sound, index, -1, name)
                        : BlockOutcome(events.counted(fileName, ResourceKind::Sound, index, -1, name, length, length));
            if (!events.ask(result)) return false;
            events.item(name.c_str());
            return true;
        });
    }

    // A sprite: name, last changed, version, origin, a sub-image count, the
    // sub-images, 32 bytes. The first reading checks every field and keeps
    // nothing of the sub-images (a listing keeps the size of those it will
    // report); an extraction reads the record again and writes each
    // sub-image as it comes.
    struct SubImage {
        std::int32_t number;
        std::int32_t width;
        std::int32_t height;
    };

    bool sprites() {
        return section(SectionSprites, "the sprites", "sprites", ResourceKind::SpriteImage, [&](std::int32_t index) {
            const std::string name = decodedName(names, record.readString());
            const auto subImageName = [&](std::int32_t number) { return spriteFileStem(name, index, number) + ".png"; };

            std::int32_t count = 0;
            Damage damage = readSpriteHead(count);
            subImages.clear();
            bool allKept = true;
            std::uint64_t withPixels = 0;
            for (std::int32_t number = 0; !damage && number < count; ++number) {
                ImageHead image;
                damage = readFrameHead(image, number);
                if (damage || image.length == 0) continue;
                ++withPixels;
                record.skip(image.length);
                if (writing) continue;
                if (subImages.size() < MostKeptSubImages) {
                    subImages.push_back({number, image.width, image.height});
                } else {
                    allKept = false;
                }
            }
            if (!damage) {
                if (layout.collisionMasks) {
                    damage = passOverMasks(count);
                } else {
                    record.skip(SpriteAfterImages);
                }
            }
            if (!damage) damage = {finishRecord()};
            if (damage) {
                return damaged(ResourceKind::SpriteImage, index, name, damage,
                               damage.namesFile ? subImageName(damage.subImage) : "");
            }

            if (withPixels == 0 || (!writing && allKept)) {
                for (const SubImage& image : subImages) {
                    const std::uint64_t bytes = pixelBytes(image.width, image.height);
                    const BlockOutcome result =
                        events.counted(subImageName(image.number), ResourceKind::SpriteImage, index, image.number, name,
                                       static_cast<std::uint32_t>(bytes), 0, image.width, image.height);
                    if (!events.ask(result)) return false;
                }
                events.item(name.c_str());
                return true;
            }

            // Second reading: each sub-image with pixels, as it comes.
            if (!record.replay()) record.start(currentBlock);
            record.readInt32();  // exists
            record.readString();
            readSpriteHead(count);
            for (std::int32_t number = 0; number < count; ++number) {
                ImageHead image;
                if (readFrameHead(image, number) || record.failed()) break;
                if (image.length == 0) continue;  // a sub-image without pixels writes nothing
                const std::string fileName = subImageName(number);
                BlockOutcome result = BlockOk;
                if (writing) {
                    bool outOfMemory = false;
                    const std::span<std::uint8_t> pixels = keepField(image.length, outOfMemory);
                    if (outOfMemory) {
                        result = reportNotKept(ResourceKind::SpriteImage, index, number, name, fileName, image.length);
                    } else {
                        result = write(pixelContent(pixels, image), fileName, ResourceKind::SpriteImage, index,
                                       number, name);
                    }
                } else {
                    record.skip(image.length);
                    result = events.counted(fileName, ResourceKind::SpriteImage, index, number, name, image.length, 0,
                                            image.width, image.height);
                }
                if (!events.ask(result)) return false;
            }
            events.item(name.c_str());
            return true;
        });
    }

    // The fields of a sprite between its name and its sub-images; the count must not be negative.
    Damage readSpriteHead(std::int32_t& count) {
        passOverLastChanged();
        spriteVersion = record.readInt32();
        if (record.failed()) return recordDamage(record);
        // Some 8.1 runners store sprites of version 810, with one more field.
        if (spriteVersion != PartVersion && !(layout.collisionMasks && spriteVersion == GameSpriteVersion810)) {
            return {BlockProblem::UnsupportedVersion, -1, false, spriteVersion};
        }
        record.skip(SpriteOrigin);
        count = record.readInt32();
        if (record.failed()) return recordDamage(record);
        if (count < 0) return {BlockProblem::NegativeCount, -1, false, count};
        return {};
    }

    // A background: name, last changed, version (710), 7 tile set integers, one image.
    bool backgrounds() {
        return section(SectionBackgrounds, "the backgrounds", "backgrounds", ResourceKind::Background,
                       [&](std::int32_t index) {
            const std::string name = decodedName(names, record.readString());
            const std::string fileName = backgroundFileStem(name, index) + ".png";
            passOverLastChanged();
            Damage damage = checkVersion(record, BackgroundRecordVersion);
            ImageHead image;
            bool outOfMemory = false;
            std::span<std::uint8_t> pixels;
            if (!damage) {
                if (layout.tileSettings) record.skip(BackgroundTileSettings);
                damage = readImageHead(record, image, -1);
            }
            if (!damage) {
                if (writing && image.length > 0) {
                    pixels = keepField(image.length, outOfMemory);
                } else {
                    record.skip(image.length);
                }
                damage = {finishRecord()};
            }
            if (damage) return damaged(ResourceKind::Background, index, name, damage, damage.namesFile ? fileName : "");
            if (image.length > 0) {
                BlockOutcome result = BlockOk;
                if (outOfMemory) {
                    result = reportNotKept(ResourceKind::Background, index, -1, name, fileName, image.length);
                } else if (writing) {
                    result = write(pixelContent(pixels, image), fileName, ResourceKind::Background, index, -1, name);
                } else {
                    result = events.counted(fileName, ResourceKind::Background, index, -1, name, image.length, 0,
                                            image.width, image.height);
                }
                if (!events.ask(result)) return false;
            }
            events.item(name.c_str());
            return true;
        });
    }

    // Sounds, sprites and backgrounds share one frame: a version, the entry
    // count, then one zlib record per entry whose exists flag is 1 when the
    // entry is present and 0 when it is absent (then the flag is the whole
    // record). entry(index) reads the rest of a present entry from record
    // and answers false when the walk has ended. Names may be empty in 8.x.
    template <typename Entry>
    bool section(SectionId id, const char* sectionPlace, const char* sectionName, ResourceKind kind,
                 Entry&& entry) {
        if (!intact()) return false;
        place = sectionPlace;
        const std::int32_t count = sectionHead(sectionName, id);
        if (count < 0) return false;
        for (std::int32_t index = 0; index < count; ++index) {
            if (!intact()) return false;
            makeRoom();
            if (!takeRecord(kind, index, currentBlock)) {
                if (!recordNotRead(kind, index)) return false;
                continue;
            }
            startRecord(currentBlock);
            const std::int32_t exists = record.readInt32();
            Damage damage = recordDamage(record);
            if (!damage && exists == EntryAbsent) damage = {finishRecord()};  // its index still counts
            if (!damage && exists != EntryAbsent && exists != EntryPresent) {
                damage = {BlockProblem::BadExistsFlag, -1, false, exists};
            }
            if (damage) {
                if (!damaged(kind, index, "", damage)) return false;
                continue;
            }
            if (exists == EntryAbsent) continue;
            if (!entry(index)) return false;
        }
        return true;
    }

    // The zlib block at the read position, where it lies in the project.
    // False when its length is unreadable, 0 or past the end (lastBlock says which).
    bool takeRecord(ResourceKind, std::int32_t, std::span<const std::uint8_t>& block) {
        std::span<std::uint8_t> data;
        if (reader.takeBlock(data) != BlockOk) return false;
        block = data;
        return true;
    }

    // A record whose block could not be taken: one corrupt block for the
    // resource, by its kind and index alone. Answers whether the walk goes on.
    bool recordNotRead(ResourceKind kind, std::int32_t index) {
        events.report({kind, index, -1, "", "", BlockCorrupt, reader.lastBlock});
        return events.ask(BlockCorrupt);
    }

    // Starts reading the record whose zlib stream is block: inflated whole
    // into the record's buffer when it fits there and is a whole, valid
    // stream, else read as it inflates. The buffer is the last record's
    // unless workers still read that one; then another is taken.
    void startRecord(std::span<const std::uint8_t> block) {
        recordOwner.reset();
        if (!recordBuffer) recordBuffer = buffers->take();
        if (recordBuffer) {
            std::size_t size = 0;
            bool bytesAfterStream = false;
            if (whole.inflate(block, {recordBuffer.data(), recordBuffer.capacity()}, size, bytesAfterStream) ==
                WholeInflater::Result::Ok) {
                record.startInflated({recordBuffer.data(), size}, bytesAfterStream);
                recordSize = size;
                return;
            }
        }
        record.start(block);
    }

    // The next `length` bytes of the record (a sound's data, an image's
    // pixels), for one file: where they lie when the record is whole in
    // memory, else read into the kept buffer. outOfMemory when that cannot
    // grow (the field is then passed over).
    std::span<std::uint8_t> keepField(std::uint32_t length, bool& outOfMemory) {
        outOfMemory = false;
        if (record.inPlace()) return record.readInPlace(length);
        makeRoom();
        kept.read(record, length, outOfMemory);
        return kept.content();
    }

    // With workers, prepared blocks and the fields kept for them count
    // against their budget: make room before keeping the next field.
    void makeRoom() {
        if (!events.parallel()) return;
        keptOwner.reset();
        events.makeRoom();
    }

    // Where the bytes of a file's content lie, which decides what must live
    // until a worker has prepared it.
    enum class ContentLies {
        AsKeepFieldGave,  // in the record's buffer or the kept bytes, as keepField gave them
        InKept,           // in the kept bytes (a font atlas spread there)
        WithTheSource,    // held by the record source for the whole walk
    };

    // One output file from a field keepField gave, reported to the listener;
    // the caller asks. With workers, the memory it lies in goes with the
    // block: the record's buffer (shared by the record's files, given back
    // for a later record once they are prepared), or the kept bytes, and a
    // new buffer is started.
    BlockOutcome write(const OutputContent& content, const std::string& fileName, ResourceKind kind,
                      std::int32_t index, std::int32_t subImage, std::string_view name,
                      ContentLies lies = ContentLies::AsKeepFieldGave) {
        // Content held by the source for the whole walk (a game's icon)
        // needs no owner.
        if (!events.parallel() || lies == ContentLies::WithTheSource) {
            return events.write(content, fileName, kind, index, subImage, name);
        }
        if (lies == ContentLies::AsKeepFieldGave && record.inPlace()) {
            return events.write(content, fileName, kind, index, subImage, name, recordInFlight());
        }
        keptOwner = events.keepBuffer(std::move(kept.bytes), kept.size);
        kept = Kept{};
        return events.write(content, fileName, kind, index, subImage, name, keptOwner);
    }

    // With workers: the owner of the record's buffer while its files are in
    // flight. Its bytes count against the budget until the buffer comes back
    // to `buffers`.
    std::shared_ptr<void> recordInFlight() {
        if (recordOwner) return recordOwner;
        auto held = std::make_unique<LargeBuffer>(std::move(recordBuffer));
        recordOwner = events.keepMemory(
            held.release(),
            [buffers = buffers](void* memory) {
                std::unique_ptr<LargeBuffer> buffer(static_cast<LargeBuffer*>(memory));
                buffers->giveBack(std::move(*buffer));
            },
            recordSize);
        return recordOwner;
    }

    // A field that fits its record but not in memory: its file is lost, not
    // damaged. The resource gets its row, so that the file it lost is
    // counted against it and not against the next one.
    BlockResult reportNotKept(ResourceKind kind, std::int32_t index, std::int32_t subImage, std::string_view name,
                              std::string_view fileName, std::uint32_t stored) {
        return events.notWritten(fileName, kind, index, subImage, name, BlockProblem::OutOfMemory, stored);
    }
    bool notKept(ResourceKind kind, std::int32_t index, std::int32_t subImage, std::string_view name,
                 std::uint32_t stored) {
        if (!events.ask(reportNotKept(kind, index, subImage, name, "", stored))) return false;
        events.item(std::string(name).c_str());
        return true;
    }

    // A record whose fields do not fit, or of a version not supported: one
    // corrupt block for the resource, named by its file when the damage lies
    // in one image, else by its kind and index alone. Answers whether the
    // walk goes on.
    bool damaged(ResourceKind kind, std::int32_t index, std::string_view name, const Damage& damage,
                 std::string_view fileName = {}) {
        BlockReport corrupt;
        corrupt.problem = damage.problem;
        corrupt.fieldValue = damage.value;
        events.report({kind, index, damage.subImage, name, fileName, BlockCorrupt, corrupt});
        return events.ask(BlockCorrupt);
    }

    // Whether the reader is still whole; if not, the walk ends as corrupt,
    // saying in which part of the project (see WalkEvents::intact).
    bool intact() { return events.intact(place); }
    std::int32_t readInt() { return readField(reader); }

    // The record must end here: bytes after its last field or after its
    // stream are damage, unless the layout says otherwise (a game's records
    // are only read as far as their fields go: its builder is not known to
    // leave nothing behind).
    BlockProblem finishRecord() {
        const BlockProblem problem = record.finish();
        if (!layout.bytesAfterRecordAreDamage &&
            (problem == BlockProblem::RecordTooLong || problem == BlockProblem::BytesAfterStream)) {
            return BlockProblem::None;
        }
        return problem;
    }

    // The "last changed" double after a resource's name, where records hold one.
    void passOverLastChanged() {
        if (layout.lastChanged) record.skip(LastChanged);
    }

    // A sprite sub-image's fields before its pixels: as readImageHead, or,
    // where frames always store their length (even without pixels), that.
    Damage readFrameHead(ImageHead& image, std::int32_t number) {
        if (!layout.framesAlwaysHaveLength) return readImageHead(record, image, number);
        if (const Damage d = checkVersion(record, PartVersion, number, true)) return d;
        image.width = record.readInt32();
        image.height = record.readInt32();
        const std::uint32_t length = record.readLength();
        image.length = 0;
        if (record.failed()) return recordDamage(record);
        if (image.width == 0 || image.height == 0) {
            record.skip(length);  // no pixels to write; the sub-image still counts
            return recordDamage(record);
        }
        if (!isPixelLength(length, image.width, image.height)) return {BlockProblem::ImageSizeMismatch, number, true};
        image.length = length;
        return {};
    }

    // A game sprite's collision masks after its frames: (810: a collision
    // shape,) a flag for one mask per frame, then the masks, each a version,
    // its size, its bounding box and 4 bytes per pixel. A sprite without
    // frames stores at most a flag, which the record's end passes over.
    Damage passOverMasks(std::int32_t frames) {
        if (frames == 0) return {};
        if (spriteVersion == GameSpriteVersion810) record.skip(4);
        const std::int32_t separate = record.readInt32();
        const std::int64_t masks = separate != 0 ? frames : 1;
        for (std::int64_t mask = 0; mask < masks && !record.failed(); ++mask) {
            record.skip(4);  // version
            // Each side below 2^31 (a negative one fails the record), so
            // 4 x width x height stays below 2^64.
            const std::uint32_t width = record.readLength();
            const std::uint32_t height = record.readLength();
            record.skip(16);  // left, right, bottom, top
            record.skip(std::uint64_t{4} * width * height);
        }
        return recordDamage(record);
    }

    // A game's fonts: name, version, the system font's name, size, bold,
    // italic, the character range, a table of 256 glyphs (6 integers each),
    // then the glyph atlas: width, height and one coverage byte per pixel.
    // The atlas is written as a PNG of white pixels whose alpha is the
    // coverage, font_NAME[INDEX].png; one whose length is not width x height
    // is damage of that font. One too large for a PNG is reported as not
    // written, listing too; its bytes, the record's last field, are not
    // inflated at all (a game's record is read as far as its fields go).
    bool fonts() {
        return section(NoSectionEvent, "the fonts", "fonts", ResourceKind::Font, [&](std::int32_t index) {
            const std::string name = decodedName(names, record.readString());
            const std::string fileName = "font_" + fileNamePart(name) + "[" + std::to_string(index) + "].png";
            Damage damage = checkVersion(record, PartVersion);
            ImageHead image;
            std::uint32_t length = 0;
            bool drawn = false;
            bool tooLarge = false;
            bool outOfMemory = false;
            if (!damage) {
                record.skipCounted();             // the system font's name
                record.skip(FontFieldsBeforeGlyphs);
                record.skip(FontGlyphTable);
                image.width = record.readInt32();
                image.height = record.readInt32();
                length = record.readLength();
                damage = recordDamage(record);
                drawn = image.width > 0 && image.height > 0;
                if (!damage && drawn &&
                    std::uint64_t{length} != static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height)) {
                    damage = {BlockProblem::ImageSizeMismatch, -1, true};
                }
                tooLarge = drawn && checkPngSize(image.width, image.height) == PngResult::TooLarge;
                if (!damage && drawn && writing && !tooLarge) {
                    makeRoom();
                    if (kept.read(record, length, outOfMemory)) outOfMemory = !kept.spread();
                } else if (!damage && !tooLarge) {
                    record.skip(length);
                }
                if (!damage) damage = {finishRecord()};
            }
            if (damage) return damaged(ResourceKind::Font, index, name, damage, damage.namesFile ? fileName : "");
            if (drawn) {
                BlockOutcome result = BlockOk;
                if (tooLarge || outOfMemory) {
                    result = events.notWritten(fileName, ResourceKind::Font, index, -1, name,
                                               tooLarge ? BlockProblem::ImageTooLarge : BlockProblem::OutOfMemory,
                                               length);
                } else if (writing) {
                    // The atlas was spread out in the kept buffer, wherever the record lies.
                    result = write(pixelContent(kept.content(), image), fileName, ResourceKind::Font, index, -1, name,
                                   ContentLies::InKept);
                } else {
                    result = events.counted(fileName, ResourceKind::Font, index, -1, name, length, 0, image.width,
                                            image.height);
                }
                if (!events.ask(result)) return false;
            }
            events.item(name.c_str());
            return true;
        });
    }

    ProjectReader& reader;
    Gm8RecordSource& source;
    WalkEvents events;
    text::NameDecoder* const names;  // decodes each name as it is read; none: names stay as stored
    const bool writing;  // false: listing or testing, which encode nothing
    const Gm8RecordLayout& layout;  // how the source's records are laid out
    std::int32_t spriteVersion = PartVersion;  // of the sprite being read
    RecordStream record;
    WholeInflater whole;                        // records inflated in one call
    std::shared_ptr<RecordBuffers> buffers;     // the buffers they are inflated into
    LargeBuffer recordBuffer;                   // the record's, unless workers hold it (recordOwner)
    std::size_t recordSize = 0;                 // the bytes of the record inflated whole
    std::shared_ptr<void> recordOwner;          // with workers: the record's buffer, in flight
    std::span<const std::uint8_t> currentBlock;  // the zlib stream of the record being read
    Kept kept;                                  // the field kept for the next file
    std::shared_ptr<void> keptOwner;            // with workers: the owner of the kept field in flight
    std::vector<SubImage> subImages;            // listing: the sprite's sub-images with pixels
    const char* place = "the game settings";    // the part of the project being read
};

// A project file: triggers and constants lie between the settings and the
// sounds. Triggers are zlib records and constants pairs of strings; only
// their lengths matter here, and their sections' versions and counts. A
// length that leaves the file fails the reader, and the walk ends there.
class ProjectFileRecords final : public Gm8RecordSource {
public:
    // The header states the settings version.
    std::optional<std::int32_t> statedSettingsVersion(const ProjectReader& reader) const override {
        return littleEndian32(reader.memory.bytes.get() + SettingsVersionAt);
    }

    std::optional<SectionTrouble> passOverBeforeSounds(ProjectReader& reader, const char*& place) override {
        if (reader.failed()) return std::nullopt;
        place = "the triggers";
        if (const auto trouble = passOverSection(reader, "triggers", 1)) return trouble;
        if (reader.failed()) return std::nullopt;
        place = "the constants";
        return passOverSection(reader, "constants", 2);
    }

private:
    // A version, a count, that many groups of `blobs` counted blobs, a double.
    static std::optional<SectionTrouble> passOverSection(ProjectReader& reader, const char* name, int blobs) {
        const std::int32_t version = readField(reader);
        const std::int32_t count = readField(reader);
        if (reader.failed()) return std::nullopt;
        if (const auto trouble = checkSectionHead(name, version, count)) return trouble;
        for (std::int32_t i = 0; i < count && !reader.failed(); ++i) {
            for (int blob = 0; blob < blobs; ++blob) reader.skipBlob();
        }
        reader.skip(LastChangedField);
        return std::nullopt;
    }
};

}  // namespace

const Gm8RecordLayout& Gm8RecordSource::layout() const {
    static constexpr Gm8RecordLayout ProjectFileLayout{};
    return ProjectFileLayout;
}

std::optional<SectionTrouble> checkSectionHead(const char* sectionName, std::int32_t version, std::int32_t count) {
    if (version != PartVersion) {
        return SectionTrouble{std::string("the ") + sectionName + " section is of version " + std::to_string(version) +
                                  ", which is not supported (this tool reads " + std::to_string(PartVersion) + ")",
                              true};
    }
    if (count < 0) {
        return SectionTrouble{
            std::string("the ") + sectionName + " section has a negative count (" + std::to_string(count) + ")"};
    }
    return std::nullopt;
}

void walkGm8Records(ProjectReader& reader, OutputFolder& output, Gm8RecordSource& source, ResourceListener* listener,
                    const WalkOptions& options) {
    Gm8Walk(reader, output, source, listener, options).run();
}

void extractGm8Resources(ProjectReader& reader, OutputFolder& output, ResourceListener* listener,
                         const WalkOptions& options) {
    ProjectFileRecords project;
    walkGm8Records(reader, output, project, listener, options);
}

}  // namespace tarnwick
