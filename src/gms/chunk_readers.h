// The readers of the parts of a data file, each in a file of its own, called
// in order by readDataFile (data_file.cpp): the FORM and its chunks
// (form.cpp), the texture pages and items (textures.cpp), sprites,
// backgrounds and fonts (images.cpp), sounds and audio (sounds.cpp), and the
// version guessed from what was found (version.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gms/data_bytes.h"
#include "gms/data_file.h"
#include "gms/record_fields.h"

namespace tarnwick::gms {

// One reading of a data file: its bytes, the model being filled and the first problem.
struct Reading {
    const DataBytes& file;
    DataFile& model;
    Problems& problems;
    std::unordered_map<std::uint64_t, std::uint32_t> itemAt;  // item offset -> index in model.items

    const Chunk* chunk(std::string_view name) const { return model.chunk(name); }
};

// The chunks of the FORM, checked: the FORM's size is the file's, every name
// is four capital letters or digits and occurs once, every chunk lies inside
// the FORM and the last ends exactly at its end.
std::vector<Chunk> walkForm(const DataBytes& file, Problems& problems);

// The entries of an AUDO chunk (this file's or an audio group file's).
std::vector<AudioEntry> readAudioEntries(const DataBytes& file, const Chunk& audo, Problems& problems);

void readTexturePages(Reading& reading);
// The item a record's field points at (an offset into TPAG), read and checked
// on first use: its index in model.items, or nothing after a problem named for
// owner's record and what ("frame 3", "texture item").
std::optional<std::uint32_t> readTextureItem(Reading& reading, RecordFields& owner, std::uint32_t pointer,
                                             const std::string& what);

void readSprites(Reading& reading);
void readBackgrounds(Reading& reading);
void readFonts(Reading& reading);
void readSounds(Reading& reading);

Version guessVersion(const DataBytes& file, const DataFile& model);

}  // namespace tarnwick::gms
