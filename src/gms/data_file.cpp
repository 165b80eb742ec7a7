/*
 * Reads a GameMaker Studio data file, or an audio group file, into a model. readForm checks what
 * kind of FORM the bytes are and walks its chunks. readDataFile then runs the GEN8 reader and each
 * chunk reader in a fixed order, each only while no problem has been recorded, and guesses the
 * version last. A Reading shares the bytes, the model being built and the problems with every
 * reader. The caller's model is replaced only when reading succeeds, and running out of memory is
 * caught and answered as a result.
 */
#include "gms/data_file.h"

#include <algorithm>
#include <new>

#include "gms/chunk_readers.h"

namespace tarnwick::gms {

namespace {

// GEN8, the general information; what the reports use of it: the bytecode
// version (+1), the game's name (+40), the IDE version (+44, four u32) and,
// where the chunk is long enough, the display name (+100).
constexpr std::uint64_t Gen8IdeVersionAt = 44;
constexpr std::uint64_t Gen8DisplayNameAt = 100;

void readGeneral(const DataBytes& file, const Chunk& gen8, DataFile& model, Problems& problems) {
    RecordFields fields(file, gen8, "header", gen8.body, problems);
    // The byte at +1 is bits 8 to 15 of the little-endian u32 at 0; the cast drops the bytes above
    // it. For example, 0x00000F00 gives 15.
    model.bytecode = static_cast<std::uint8_t>(fields.u32(0, "bytecode version") >> 8);
    model.gameName = fields.string(40, "game name");
    for (std::size_t i = 0; i < model.ideVersion.size(); ++i) {
        model.ideVersion[i] = fields.u32(Gen8IdeVersionAt + 4 * i, "IDE version");
    }
    // The display name is read only when the chunk reaches past +103. For a shorter GEN8,
    // displayName keeps its default.
    if (gen8.size >= Gen8DisplayNameAt + 4) model.displayName = fields.string(Gen8DisplayNameAt, "display name");
}

// The chunks of a FORM whose kind identifyForm has told, or a refusal.
std::vector<Chunk> readForm(const DataBytes& file, FormKind expected, Problems& problems) {
    // identifyForm gets at most the first 16 bytes, together with the whole file's length; a file
    // shorter than 16 bytes is passed in full.
    const FormKind kind = identifyForm(file.span(0, std::min<std::uint64_t>(file.size(), 16)), file.size());
    if (kind == FormKind::BigEndian) {
        problems.refuse("a big-endian GameMaker Studio data file (built for a console), which is not read");
        return {};
    }
    const bool dataFile = expected == FormKind::DataFile;
    if (kind == FormKind::NotForm) {
        problems.set(ReadResult::NotDataFile, std::string(dataFile ? "not a GameMaker Studio data file"
                                                                   : "not a GameMaker Studio audio group file") +
                                                  " (it does not start with FORM)");
        return {};
    }
    // An audio group file is let through here when a data file was expected, so that it can be
    // named as such below rather than refused as not a data file.
    if (kind != expected && !(kind == FormKind::AudioGroup && dataFile)) {
        problems.set(ReadResult::NotDataFile, dataFile ? "a FORM file whose first chunk is not GEN8: not a "
                                                         "GameMaker Studio data file"
                                                       : "a FORM file whose first chunk is not AUDO: not a "
                                                         "GameMaker Studio audio group file");
        return {};
    }
    std::vector<Chunk> chunks = walkForm(file, problems);
    if (problems.failed()) return {};
    // An audio group FORM must hold exactly one chunk, AUDO; anything more makes it neither kind.
    const bool onlyAudio = chunks.size() == 1 && chunks[0].nameText() == "AUDO";
    if (kind == FormKind::AudioGroup && !onlyAudio) {
        problems.set(ReadResult::NotDataFile, "a FORM file that starts with AUDO but holds other chunks: not a "
                                              "GameMaker Studio data or audio group file");
        return {};
    }
    if (kind == FormKind::AudioGroup && expected == FormKind::DataFile) {
        problems.set(ReadResult::AudioGroupAlone,
                     "an audio group file of a GameMaker Studio game (a FORM holding only AUDO): its sounds are "
                     "read with the game's data file, so open the data file beside it (data.win, game.unx, "
                     "game.ios or game.droid)");
        return {};
    }
    return chunks;
}

}  // namespace

const Chunk* DataFile::chunk(std::string_view name) const {
    for (const Chunk& c : chunks) {
        if (c.nameText() == name) return &c;
    }
    return nullptr;
}

// The caller's model and problem are cleared first, so every early return leaves them empty.
ReadResult readDataFile(std::span<const std::uint8_t> bytes, DataFile& model, std::string& problem) {
    model = DataFile{};
    problem.clear();
    const DataBytes file(bytes);
    Problems problems;
    try {
        // The model is built in a local and moved out only after every reader and the version
        // guess have finished.
        DataFile read;
        read.chunks = readForm(file, FormKind::DataFile, problems);
        // front() is safe here: without a problem, readForm returned the chunks of a FORM
        // identified as a data file.
        if (!problems.failed()) readGeneral(file, read.chunks.front(), read, problems);
        // Reading holds references to read, so each reader fills it in place and sees what earlier
        // readers added, such as the texture items.
        Reading reading{file, read, problems, {}};
        if (!problems.failed()) readTexturePages(reading);
        if (!problems.failed()) readSprites(reading);
        if (!problems.failed()) readBackgrounds(reading);
        if (!problems.failed()) readFonts(reading);
        if (!problems.failed()) readSounds(reading);
        if (problems.failed()) {
            problem = problems.text();
            return problems.outcome();
        }
        // The version is guessed only when all readers succeeded, from the bytes and the filled
        // model.
        read.version = guessVersion(file, read);
        model = std::move(read);
        return ReadResult::Ok;
    } catch (const std::bad_alloc&) {
        problem = "out of memory";
        return ReadResult::OutOfMemory;
    }
}

ReadResult readAudioGroupFile(std::span<const std::uint8_t> bytes, AudioGroupFile& group, std::string& problem) {
    group = AudioGroupFile{};
    problem.clear();
    const DataBytes file(bytes);
    Problems problems;
    try {
        const std::vector<Chunk> chunks = readForm(file, FormKind::AudioGroup, problems);
        std::vector<AudioEntry> audio;
        // Without a problem, the only chunk is AUDO, as readForm checked.
        if (!problems.failed()) audio = readAudioEntries(file, chunks.front(), problems);
        if (problems.failed()) {
            problem = problems.text();
            return problems.outcome();
        }
        group.audio = std::move(audio);
        return ReadResult::Ok;
    } catch (const std::bad_alloc&) {
        problem = "out of memory";
        return ReadResult::OutOfMemory;
    }
}

std::span<const std::uint8_t> pageBytes(std::span<const std::uint8_t> file, const TexturePage& page) {
    // An external page is asked for zero bytes, so it gives an empty span, as does a range outside
    // the file.
    return DataBytes(file).span(page.blob, page.external() ? 0 : page.length);
}

std::span<const std::uint8_t> audioBytes(std::span<const std::uint8_t> file, const AudioEntry& entry) {
    // An entry that is not present gives an empty span, in the same way.
    return DataBytes(file).span(entry.offset, entry.present ? entry.length : 0);
}

const AudioEntry* audioEntryOf(const DataFile& model, std::uint32_t soundIndex, std::span<const AudioEntry> entries,
                               std::string& problem) {
    if (soundIndex >= model.sounds.size()) {
        problem = "SOND record " + std::to_string(soundIndex) + " does not exist";
        return nullptr;
    }
    const Sound& sound = model.sounds[soundIndex];
    // The sound's entry index must fall within entries and name a present entry. Otherwise the
    // problem says which file it was looked for in: audiogroupN.dat for group storage, AUDO for
    // every other storage.
    if (sound.entry < entries.size() && entries[sound.entry].present) return &entries[sound.entry];
    problem = "SOND record " + std::to_string(soundIndex) + " (" + sound.name + "): audio entry " +
              std::to_string(sound.entry) + " is not in " +
              (sound.storage == SoundStorage::AudioGroup ? "audiogroup" + std::to_string(sound.group) + ".dat"
                                                         : std::string("AUDO")) +
              " (" + std::to_string(entries.size()) + " entries)";
    return nullptr;
}

}  // namespace tarnwick::gms
