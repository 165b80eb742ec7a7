// SOND (sounds), AGRP (audio groups) and AUDO (the embedded audio).
//
// SOND record: name, flags, type, file name, effects, volume, pitch, audio
// group, audio id: 36 bytes; 2024.8 and later add the duration (40 bytes).
// Where a sound's bytes are follows from its flags:
//   - no bit of 0x64 set: an old GMS 1.x record, this file's AUDO entry;
//   - bit 0 or 1 set (embedded, compressed): the AUDO entry of its group:
//     this file's for group 0 or when the file has no groups, else the
//     AUDO of audiogroup<group>.dat beside the data file;
//   - else: streamed, from a file of its own that its file name names.
// AUDO is a pointer list of entries: a u32 length and that many bytes.
// AGRP is a pointer list of records whose first field is the group's name.
#include <algorithm>

#include "gms/chunk_readers.h"

namespace tarnwick::gms {

namespace {

constexpr std::uint32_t ShortSoundRecord = 36;
constexpr std::uint32_t LongSoundRecord = 40;
constexpr std::uint32_t AnyStorageFlag = 0x64;
constexpr std::uint32_t EmbeddedFlags = 0x03;

// The size of SOND's records: the distance between the first two in the
// file (a lone record is read as the shorter layout, whose fields both have),
// or 0 after a refusal.
std::uint32_t soundRecordSize(const std::vector<std::uint64_t>& offsets, Problems& problems) {
    std::vector<std::uint64_t> present;
    std::copy_if(offsets.begin(), offsets.end(), std::back_inserter(present), [](std::uint64_t o) { return o != 0; });
    std::sort(present.begin(), present.end());
    if (present.size() < 2) return ShortSoundRecord;
    const std::uint64_t size = present[1] - present[0];
    if (size == ShortSoundRecord || size == LongSoundRecord) return static_cast<std::uint32_t>(size);
    problems.refuse("SOND: records of " + std::to_string(size) + " bytes, a layout no known version has");
    return 0;
}

// Where the sound's bytes are, from its flags, group and audio id.
void placeSound(const DataFile& model, RecordFields& fields, std::int32_t group, std::int32_t audioId, Sound& sound) {
    const bool oldRecord = (sound.flags & AnyStorageFlag) == 0;
    if (!oldRecord && (sound.flags & EmbeddedFlags) == 0) {
        sound.storage = SoundStorage::Streamed;
        return;
    }
    if (audioId < 0) {
        fields.damage("audio id " + std::to_string(audioId) + " for a sound stored in the file");
        return;
    }
    sound.entry = static_cast<std::uint32_t>(audioId);
    if (oldRecord || group == 0 || model.audioGroups.empty()) {
        sound.storage = SoundStorage::DataFile;
        if (sound.entry >= model.audio.size() || !model.audio[sound.entry].present) {
            fields.damage("audio entry " + std::to_string(sound.entry) + " is not in AUDO (" +
                          std::to_string(model.audio.size()) + " entries)");
        }
        return;
    }
    if (group < 0 || static_cast<std::uint32_t>(group) >= model.audioGroups.size()) {
        fields.damage("audio group " + std::to_string(group) + " is not in AGRP (" +
                      std::to_string(model.audioGroups.size()) + " groups)");
        return;
    }
    sound.storage = SoundStorage::AudioGroup;
    sound.group = static_cast<std::uint32_t>(group);
}

void readAudioGroups(Reading& reading) {
    const Chunk* agrp = reading.chunk("AGRP");
    if (agrp == nullptr) return;
    const std::vector<std::uint64_t> offsets =
        readPointerList(reading.file, *agrp, agrp->body, "record", reading.problems);
    for (std::size_t i = 0; i < offsets.size() && !reading.problems.failed(); ++i) {
        std::string& name = reading.model.audioGroups.emplace_back();
        if (offsets[i] == 0) continue;
        RecordFields fields(reading.file, *agrp, "record " + std::to_string(i), offsets[i], reading.problems);
        name = fields.name(0);
    }
}

}  // namespace

std::vector<AudioEntry> readAudioEntries(const DataBytes& file, const Chunk& audo, Problems& problems) {
    const std::vector<std::uint64_t> offsets = readPointerList(file, audo, audo.body, "entry", problems);
    std::vector<AudioEntry> entries;
    for (std::size_t i = 0; i < offsets.size() && !problems.failed(); ++i) {
        AudioEntry& entry = entries.emplace_back();
        if (offsets[i] == 0) continue;
        RecordFields fields(file, audo, "entry " + std::to_string(i), offsets[i], problems);
        const std::uint64_t length = fields.u32(0, "length");
        if (fields.failed()) break;
        entry.offset = offsets[i] + 4;
        if (length > audo.end() - entry.offset) {
            fields.damage("its length " + std::to_string(length) + " runs past the end of AUDO");
            break;
        }
        entry.present = true;
        entry.length = length;
    }
    if (problems.failed()) return {};
    return entries;
}

void readSounds(Reading& reading) {
    DataFile& model = reading.model;
    if (const Chunk* audo = reading.chunk("AUDO")) model.audio = readAudioEntries(reading.file, *audo, reading.problems);
    readAudioGroups(reading);
    const Chunk* sond = reading.chunk("SOND");
    if (sond == nullptr || reading.problems.failed()) return;
    const std::vector<std::uint64_t> offsets =
        readPointerList(reading.file, *sond, sond->body, "record", reading.problems);
    const std::uint32_t recordSize = soundRecordSize(offsets, reading.problems);
    for (std::size_t i = 0; i < offsets.size() && !reading.problems.failed(); ++i) {
        Sound& sound = model.sounds.emplace_back();
        if (offsets[i] == 0) continue;
        sound.present = true;
        model.soundRecordBytes = recordSize;
        RecordFields fields(reading.file, *sond, "record " + std::to_string(i), offsets[i], reading.problems);
        sound.name = fields.name(0);
        sound.flags = fields.u32(4, "flags");
        sound.type = fields.string(8, "type");
        sound.file = fields.string(12, "file name");
        const std::int32_t group = fields.i32(28, "audio group");
        const std::int32_t audioId = fields.i32(32, "audio id");
        fields.u32(recordSize - 4, recordSize == LongSoundRecord ? "duration" : "audio id");
        if (!fields.failed()) placeSound(model, fields, group, audioId, sound);
    }
}

}  // namespace tarnwick::gms
