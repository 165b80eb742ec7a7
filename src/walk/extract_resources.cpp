#include "walk/extract_resources.h"

#include <optional>
#include <string>

#include "reader/byte_order.h"

#include "walk/extract_game.h"
#include "walk/extract_gm8.h"
#include "walk/walk_events.h"

namespace tarnwick {

std::string fileNamePart(std::string_view text) {
    std::string part(text);
    for (char& c : part) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|') {
            c = '_';
        }
    }
    return part;
}

bool StopOnCorruptListener::onEvent(std::int32_t kind, std::intptr_t argument, std::int32_t count) {
    heard(kind, argument, count);
    if (kind == EventFinished) {
        finished = true;
        complete = argument == FinishedComplete;
        finishedCount = complete ? count : 0;
    } else if (kind == EventBlockDone && argument == BlockCorrupt) {
        stoppedOnCorrupt = true;
        return false;
    }
    return true;
}

namespace {

// The fixed stretches that the walk passes over, in bytes, by what they hold.
constexpr std::int32_t GapBeforeIcon = 12;                // loading image transparency, alpha, bar scaling
constexpr std::int32_t GapAfterIcon = 16;                 // four settings integers behind the icon
constexpr std::int32_t GapAfterTexts701 = 8;              // 7.0: settings bytes between its texts and the next blob
constexpr std::int32_t GapAfterTextsOlder = 12;           // 5.3a/6.x: the same place
constexpr std::int32_t GapBeforeInfoTexts701 = 16;        // 7.0: four integers before the four information texts
constexpr std::int32_t InfoTextCount701 = 4;
constexpr std::int32_t GapClosingSettings600 = 12;        // 6.x: the bytes that close the settings
constexpr std::int32_t SectionVersionField = 4;           // every section starts with its version number
constexpr std::int32_t SoundVersionField = 4;             // a sound's version number
constexpr std::int32_t SoundKindFieldNewer = 4;           // 6.x/7.0: its kind (5.3a has its data flag there)
constexpr std::int32_t SoundEffectsAndVolume = 12;        // effects integer, volume double
constexpr std::int32_t SoundPanAndPreloadNewer = 12;      // 6.x/7.0: pan double, preload integer
constexpr std::int32_t SpriteFields = 56;                 // 14 integers: size, bounding box, transparency, origin
constexpr std::int32_t SpriteTransparentAt = 28;          // within them: "transparent"
constexpr std::int32_t SpriteSmoothEdgesAt = 32;          // 6.x/7.0: "smooth edges" (5.3a: another field)
constexpr std::int32_t BackgroundFields = 24;             // 6 integers: size, transparency, preloading
constexpr std::int32_t BackgroundTransparentAt = 12;      // within them: "transparent"
constexpr std::int32_t BackgroundTileFieldsNewer = 28;    // 6.x/7.0: 7 integers of tile set settings
constexpr std::int32_t GameSectionVersion = 400;          // a 6.x/7.0 game's sounds, sprites and backgrounds
constexpr std::int32_t GameImageVersion = 540;            // before every image of a 6.x/7.0 game
constexpr std::int32_t GameSettingsAfterImages = 12 + 20; // 3 loading bar integers, 5 integers of unknown use

// One walk over a 5.3a, 6.x or 7.0 project: the reader, and where its events go.
class Walk {
public:
    Walk(ProjectReader& reader, OutputFolder& output, ResourceListener* listener, const WalkOptions& options)
        : reader(reader), events(reader, output, listener, options.sink, options.workers),
          imagesAsPng(options.imagesAsPng && !options.game),
          names(options.names), game(options.game) {}

    void run() {
        if (!settings() || !sounds() || !sprites() || !backgrounds() || !events.intact("the backgrounds")) return;
        events.finishComplete();
    }

private:
    // Each stretch answers false when the walk has ended.

    // A 6.x or 7.0 game's settings: the loading bar mode; when it is not 0,
    // the back and then the front bar image (each a flag, and when it is 1 a
    // zlib block holding a BMP file: the game's own or the stock ones); the
    // loading image the same way; 32 bytes not needed. The icon is the one
    // rebuilt from the program.
    bool gameSettings() {
        send(EventSection, SectionVarious);
        const std::int32_t loadingBarMode = events.readInt();
        if (!events.intact("the loading bar mode")) return false;
        const auto image = [&](const SettingsFile& file) {
            const std::int32_t flag = events.readInt();
            if (!events.intact(std::string("the flag of ") + file.name)) return false;
            if (flag != 1) return true;
            if (!ask(extract(true, file.name, ResourceKind::SettingsImage, -1, -1, file.label))) return false;
            send(EventItem, label(file.label));
            return true;
        };
        if (loadingBarMode != 0) {
            if (!image(BackBarFile)) return false;
            if (!image(FrontBarFile)) return false;
        }
        if (!image(LoadingImageFile)) return false;
        reader.skip(GameSettingsAfterImages);
        if (!events.intact("the settings after the loading image")) return false;
        // An icon whose resources are damaged is reported as not written.
        if (game->icon.empty() && game->iconDamage.empty()) return true;
        const OutputContent icon{OutputContent::Form::Stored, game->icon};
        const BlockOutcome result =
            !game->icon.empty()
                ? events.write(icon, GameIconFile.name, ResourceKind::GameIcon, -1, -1, GameIconFile.label)
                : BlockOutcome(events.notWritten(GameIconFile.name, ResourceKind::GameIcon, -1, -1,
                                                 GameIconFile.label, BlockProblem::IconDamaged));
        if (!ask(result)) return false;
        send(EventItem, label(GameIconFile.label));
        return true;
    }

    bool settings() {
        if (game) return gameSettings();
        // Every read here is checked: a value that could not be read must not
        // steer the walk, nor be taken for an image that has no block.
        send(EventSection, SectionVarious);
        const std::int32_t loadingBarMode = events.readInt();
        if (!events.intact("the loading bar mode")) return false;
        if (loadingBarMode == 2) {
            if (!settingsImage(FrontBarFile)) return false;
            if (!settingsImage(BackBarFile)) return false;
        }
        const std::int32_t loadingImageFlag = events.readInt();
        if (!events.intact("the loading image flag")) return false;
        if (loadingImageFlag == 1 && !settingsImage(LoadingImageFile)) return false;

        reader.skip(GapBeforeIcon);
        if (!events.intact("the settings before the game icon")) return false;
        const BlockOutcome icon =
            extract(false, GameIconFile.name, ResourceKind::GameIcon, -1, -1, GameIconFile.label);
        if (!ask(icon)) return false;
        send(EventItem, label(GameIconFile.label));

        // What lies between the icon and the sounds is passed over by version.
        const std::int32_t version = reader.version;
        reader.skip(GapAfterIcon);
        reader.skipBlob();
        if (version == Version701) {
            reader.skipBlob();
            reader.skip(GapAfterTexts701);
        } else {
            reader.skip(GapAfterTextsOlder);
        }
        reader.skipBlob();
        const std::int32_t pairs = events.readInt();
        for (std::int32_t i = 0; i < pairs && !reader.failed(); ++i) {
            reader.skipBlob();
            reader.skipBlob();
        }
        if (version == Version701) {
            reader.skip(GapBeforeInfoTexts701);
            for (std::int32_t i = 0; i < InfoTextCount701; ++i) reader.skipBlob();
        } else if (version == Version600) {
            const std::int32_t blobs = events.readInt();
            for (std::int32_t i = 0; i < blobs && !reader.failed(); ++i) reader.skipBlob();
            reader.skip(GapClosingSettings600);
        }
        return events.intact("the settings after the game icon");
    }

    // Settings images are opaque.
    bool settingsImage(const SettingsFile& file) {
        const std::optional<BlockOutcome> result = markedImage(std::string(file.stem()), BmpTransparency::None,
                                                               ResourceKind::SettingsImage, -1, -1, file.label);
        if (!result || !ask(*result)) return false;
        send(EventItem, label(file.label));
        return true;
    }

    bool sounds() {
        const bool newer = reader.version != Version530;
        return section(SectionSounds, [&](std::int32_t index, const std::string& name) {
            reader.skip(SoundVersionField);
            bool hasData = false;
            if (!newer) {
                hasData = events.readInt() >= 0;
            } else {
                reader.skip(SoundKindFieldNewer);
            }
            const std::string suffix = decodedName(names, reader.readString());
            if (!events.intact("sound " + name)) return false;
            if (suffix.empty()) return finishCorrupt("the file type of sound " + name + " is empty");
            if (newer) {
                reader.skipBlob();
                hasData = (events.readInt() & 1) != 0;
            }
            if (hasData) {
                const std::string fileName = soundFileName(name, index, suffix);
                const BlockOutcome result = extract(true, fileName, ResourceKind::Sound, index, -1, name);
                if (!ask(result)) return false;
                send(EventItem, label(name.c_str()));
            }
            reader.skip(SoundEffectsAndVolume);
            if (newer) reader.skip(SoundPanAndPreloadNewer);
            return true;
        });
    }

    bool sprites() {
        return section(SectionSprites, [&](std::int32_t index, const std::string& name) {
            const BmpTransparency transparency = spriteTransparency();
            reader.skip(SpriteFields);
            const std::int32_t images = events.readInt();
            for (std::int32_t image = 0; image < images; ++image) {
                if (!events.intact("sprite " + name)) return false;
                const std::optional<BlockOutcome> result =
                    game ? pixelImage(spriteFileStem(name, index, image), ResourceKind::SpriteImage, index, image, name)
                         : markedImage(spriteFileStem(name, index, image), transparency, ResourceKind::SpriteImage,
                                       index, image, name);
                if (!result || !ask(*result)) return false;
            }
            if (!events.intact("sprite " + name)) return false;
            send(EventItem, label(name.c_str()));
            return true;
        });
    }

    bool backgrounds() {
        return section(SectionBackgrounds, [&](std::int32_t index, const std::string& name) {
            const BmpTransparency transparency =
                flagAt(BackgroundFields, BackgroundTransparentAt) ? BmpTransparency::KeyColour : BmpTransparency::None;
            reader.skip(BackgroundFields);
            // A game's backgrounds store no tile settings.
            if (reader.version != Version530 && !game) reader.skip(BackgroundTileFieldsNewer);
            if (events.readInt() != 0) {
                const std::optional<BlockOutcome> result =
                    game ? pixelImage(backgroundFileStem(name, index), ResourceKind::Background, index, -1, name)
                         : markedImage(backgroundFileStem(name, index), transparency, ResourceKind::Background, index,
                                       -1, name);
                if (!result || !ask(*result)) return false;
            }
            if (!events.intact("background " + name)) return false;
            send(EventItem, label(name.c_str()));
            return true;
        });
    }

    // Sounds, sprites and backgrounds share one frame: a 4-byte leading field,
    // the entry count, then per entry a flag (1: present) and, when present, a
    // name that must not be empty. entry(index, name) reads the rest of a
    // present entry and answers false when the walk has ended.
    template <typename Entry>
    bool section(SectionId id, Entry&& entry) {
        const std::string sectionName = sectionHeaderText(id);
        if (!events.intact("the section before " + sectionName)) return false;
        if (game) {
            // A game's sections all start with 400: anything else is damage.
            const std::int32_t version = events.readInt();
            if (!events.intact("the section before " + sectionName)) return false;
            if (version != GameSectionVersion) {
                return finishCorrupt("the " + sectionName + " section starts with " + std::to_string(version) +
                                     ", not " + std::to_string(GameSectionVersion));
            }
        } else {
            reader.skip(SectionVersionField);
        }
        send(EventSection, id);
        const std::int32_t count = events.readInt();
        for (std::int32_t index = 0; index < count; ++index) {
            const std::string place = "entry " + std::to_string(index) + " of " + sectionName;
            if (!events.intact(place)) return false;
            if (events.readInt() != 1) continue;  // absent: only its flag is stored, its index still counts
            const std::string name = decodedName(names, reader.readString());
            if (!events.intact(place)) return false;
            if (name.empty()) return finishCorrupt(place + " has an empty name");
            if (!entry(index, name)) return false;
        }
        return true;
    }

    // An image: a marker, then a compressed block when the marker is
    // PresenceMarker. Without it there is no block, and the result is BlockOk.
    // A marker that cannot be read ends the walk as corrupt (no result).
    // stem is the file name without its extension: ".bmp" as stored, ".png"
    // converted with transparency.
    std::optional<BlockOutcome> markedImage(const std::string& stem, BmpTransparency transparency, ResourceKind kind,
                                           std::int32_t index, std::int32_t subImage, std::string_view name) {
        const std::string storedName = stem + ".bmp";
        const std::string fileName = imagesAsPng ? stem + ".png" : storedName;
        const std::int32_t marker = events.readInt();
        if (!events.intact("the marker of " + fileName)) return std::nullopt;
        if (marker != PresenceMarker) return BlockOk;
        return extract(true, fileName, kind, index, subImage, name, transparency, storedName);
    }

    // An image of a 6.x or 7.0 game: 540, an integer, width, height, then a
    // zlib block of width x height B, G, R, A pixels, written as a PNG. An
    // image without a side writes nothing (its block is passed over); one
    // whose pixels are not the size given is a corrupt block.
    std::optional<BlockOutcome> pixelImage(const std::string& stem, ResourceKind kind, std::int32_t index,
                                           std::int32_t subImage, std::string_view name) {
        const std::string fileName = stem + ".png";
        const std::int32_t version = events.readInt();
        reader.skip(4);
        const std::int32_t width = events.readInt();
        const std::int32_t height = events.readInt();
        if (!events.intact("the image header of " + fileName)) return std::nullopt;
        if (version != GameImageVersion) {
            finishCorrupt("the image " + fileName + " starts with " + std::to_string(version) + ", not " +
                          std::to_string(GameImageVersion));
            return std::nullopt;
        }
        if (width <= 0 || height <= 0) {
            reader.skipBlob();
            if (!events.intact("the pixels of " + fileName)) return std::nullopt;
            return BlockOk;
        }
        std::span<std::uint8_t> data;
        const BlockResult taken = reader.takeBlock(data);
        if (taken != BlockOk) {
            events.report({kind, index, subImage, name, fileName, taken, reader.lastBlock});
            return BlockOutcome(taken);
        }
        const OutputContent content{OutputContent::Form::CompressedPixels, data, width, height};
        return events.write(content, fileName, kind, index, subImage, name);
    }

    // A sprite's transparency, from the fields ahead that the walk passes over.
    // 5.3a sprites have no smooth edges: their field there means something else.
    BmpTransparency spriteTransparency() {
        if (!flagAt(SpriteFields, SpriteTransparentAt)) return BmpTransparency::None;
        if (reader.version != Version530 && flagAt(SpriteFields, SpriteSmoothEdgesAt)) {
            return BmpTransparency::KeyColourSmoothEdges;
        }
        return BmpTransparency::KeyColour;
    }

    // Whether the integer at offset within the next `fields` bytes is not 0.
    // Only looks: the walk then passes over the fields whatever they hold, so
    // its position and its damage are the same with PNG and without. False
    // when the fields are not all there (the skip then fails).
    bool flagAt(std::int32_t fields, std::int32_t offset) {
        if (reader.failed()) return false;
        const std::span<const std::uint8_t> ahead = reader.bytesAtPosition();
        if (ahead.size() < static_cast<std::size_t>(fields)) return false;
        return littleEndian32(ahead.data() + offset) != 0;
    }

    // A block taken by the reader and written through the output folder,
    // reported to the listener; the caller asks.
    // With a transparency, the block is a BMP image, converted with it when
    // images go as PNG (storedName: its name should it be written as stored),
    // and reported with it either way.
    BlockOutcome extract(bool compressed, std::string_view fileName, ResourceKind kind, std::int32_t index,
                         std::int32_t subImage, std::string_view name,
                         std::optional<BmpTransparency> transparency = std::nullopt,
                         std::string_view storedName = {}) {
        std::span<std::uint8_t> data;
        const BlockResult taken = reader.takeBlock(data);
        if (taken != BlockOk) {
            events.report({kind, index, subImage, name, fileName, taken, reader.lastBlock});
            return taken;
        }
        OutputContent content{compressed ? OutputContent::Form::Compressed : OutputContent::Form::Stored, data};
        if (transparency && imagesAsPng) {
            content.form = OutputContent::Form::Bitmap;
            content.transparency = *transparency;
        }
        return events.write(content, fileName, kind, index, subImage, name, {}, storedName, transparency);
    }

    static std::intptr_t label(const char* text) { return reinterpret_cast<std::intptr_t>(text); }

    void send(std::int32_t kind, std::intptr_t argument) { events.send(kind, argument); }
    bool ask(BlockOutcome outcome) { return events.ask(outcome); }

    bool finishCorrupt(const std::string& damage) { return events.finishCorrupt(damage); }

    ProjectReader& reader;
    WalkEvents events;
    const bool imagesAsPng;
    text::NameDecoder* const names;
    GameData* const game;  // a 6.x or 7.0 game's records; none for a project
};

}  // namespace

void ExtractResources(ProjectReader& reader, OutputFolder& output, ResourceListener* listener,
                      const WalkOptions& options) {
    if (isVersion8(reader.version)) {
        if (options.game != nullptr) {
            extractGm8Game(reader, output, *options.game, listener, options);
        } else {
            extractGm8Resources(reader, output, listener, options);
        }
        return;
    }
    Walk(reader, output, listener, options).run();
}

}  // namespace tarnwick
