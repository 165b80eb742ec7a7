// The records of a compiled 8.0 or 8.1 game, fed to the 8.x record walk.
//
// openGame leaves the game's data uncovered in the reader's memory: the
// settings record where the reader stands, then the helper DLL and the
// cipher header (passed over: openGame read them to undo the cipher), then
// the plain game data (GameData::dataStart):
//   u32 j, 4 x j bytes of filler; u32 "pro" flag; u32 game id; 16-byte GUID
//   extensions  version, count, each: version, name, folder, files (each:
//               version, name, kind, init and final functions, functions,
//               constants), then its packed files as one counted blob
//   triggers    version, count, that many zlib records (no closing double)
//   constants   version, count, that many pairs of strings (no closing double)
//   sounds, sprites, backgrounds: as in a project, with a game's records
//   paths, scripts: version, count, that many zlib records
//   fonts       version, count, one zlib record each
// Only the lengths of what is passed over matter. A length that leaves the
// data fails the reader, and the walk ends there as for a project.
#include "walk/extract_game.h"

#include "walk/extract_gm8.h"
#include "walk/walk_events.h"

namespace tarnwick {

namespace {

constexpr std::uint64_t ProFlagIdAndGuid = 4 + 4 + 16;
constexpr std::uint64_t FunctionFields = 21 * 4;  // convention, id, argument count, 17 argument types, result type

// Moves reader by n bytes, or, when they are not all there, to the end,
// where it fails.
void skipBytes(ProjectReader& reader, std::uint64_t n) {
    if (reader.failed()) return;
    if (n > reader.fileLength - reader.position()) {
        reader.memory.position = reader.fileLength;
        reader.skip(1);  // past the end: fails
        return;
    }
    reader.memory.position += static_cast<std::uint32_t>(n);
}

std::uint32_t readCount(ProjectReader& reader) { return static_cast<std::uint32_t>(readField(reader)); }

// A section of counted blobs: a version, a count, that many groups of `blobs`.
void passOverBlobs(ProjectReader& reader, int blobs) {
    readField(reader);  // the version: nothing here depends on it
    const std::uint32_t count = readCount(reader);
    for (std::uint32_t i = 0; i < count && !reader.failed(); ++i) {
        for (int blob = 0; blob < blobs; ++blob) reader.skipBlob();
    }
}

class GameRecords final : public Gm8RecordSource {
public:
    explicit GameRecords(GameData& game) : game(game) {}

    std::optional<SectionTrouble> passOverBeforeSounds(ProjectReader& reader, const char*& place) override {
        if (reader.failed()) return std::nullopt;
        place = "the game data";
        reader.memory.position = game.dataStart;
        skipBytes(reader, std::uint64_t{readCount(reader)} * 4);
        skipBytes(reader, ProFlagIdAndGuid);
        place = "the extensions";
        readField(reader);  // version
        const std::uint32_t extensions = readCount(reader);
        for (std::uint32_t e = 0; e < extensions && !reader.failed(); ++e) {
            readField(reader);  // version
            reader.skipBlob();  // name
            reader.skipBlob();  // folder
            const std::uint32_t files = readCount(reader);
            for (std::uint32_t f = 0; f < files && !reader.failed(); ++f) {
                readField(reader);  // version
                reader.skipBlob();  // file name
                readField(reader);  // kind
                reader.skipBlob();  // init function
                reader.skipBlob();  // final function
                const std::uint32_t functions = readCount(reader);
                for (std::uint32_t i = 0; i < functions && !reader.failed(); ++i) {
                    readField(reader);
                    reader.skipBlob();
                    reader.skipBlob();
                    skipBytes(reader, FunctionFields);
                }
                const std::uint32_t constants = readCount(reader);
                for (std::uint32_t i = 0; i < constants && !reader.failed(); ++i) {
                    readField(reader);
                    reader.skipBlob();
                    reader.skipBlob();
                }
            }
            reader.skipBlob();  // the extension's packed files
        }
        if (reader.failed()) return std::nullopt;
        place = "the triggers";
        passOverBlobs(reader, 1);
        if (reader.failed()) return std::nullopt;
        place = "the constants";
        passOverBlobs(reader, 2);
        return std::nullopt;
    }

    // No "last changed" doubles; settings that store the bar images (the
    // game's own, or the stock ones) whenever the bar is shown, have no
    // "show own loading image" flag and go on past the loading image in
    // ways that vary by build; sprites that end in collision masks and whose
    // frames always carry a length; backgrounds without tile settings; a
    // fonts section. Its records are read only as far as their fields go:
    // the builder is not known to leave nothing behind.
    const Gm8RecordLayout& layout() const override {
        static constexpr Gm8RecordLayout Game{.lastChanged = false,
                                              .barImagesWhenBarShown = true,
                                              .loadingImageShowFlag = false,
                                              .settingsEndAfterLoadingImage = true,
                                              .collisionMasks = true,
                                              .framesAlwaysHaveLength = true,
                                              .tileSettings = false,
                                              .fontsSection = true,
                                              .bytesAfterRecordAreDamage = false,
                                              .countsCheckedAgainstData = true};
        return Game;
    }
    std::span<std::uint8_t> separateIcon() override { return game.icon; }
    bool separateIconDamaged() const override { return !game.iconDamage.empty(); }

    std::optional<SectionTrouble> passOverBeforeFonts(ProjectReader& reader, const char*& place) override {
        if (reader.failed()) return std::nullopt;
        place = "the paths";
        passOverBlobs(reader, 1);
        if (reader.failed()) return std::nullopt;
        place = "the scripts";
        passOverBlobs(reader, 1);
        return std::nullopt;
    }

private:
    GameData& game;
};

}  // namespace

void extractGm8Game(ProjectReader& reader, OutputFolder& output, GameData& game, ResourceListener* listener,
                    const WalkOptions& options) {
    GameRecords records(game);
    walkGm8Records(reader, output, records, listener, options);
}

}  // namespace tarnwick
