// The version of GameMaker that most likely built a data file, for reports.
//
// GEN8 says 1.x for GameMaker Studio 1 and 2.0.0.0 for everything since, so
// later versions are told by the chunks that first appeared with them and by
// the record layouts found, each giving a lower bound: TGIN 2.2.1, SEQN 2.3,
// FEDS 2022.1, FEAT 2022.8, PSEM or PSYS 2023.2, UILR 2024.13; sprite special
// versions 2 and 3: 2.3 and 2.3.2; fonts with 2 extra fields 2022.2, with 3 or
// 4 2023.2; TXTR entries of 16 bytes 2022.3, of 28 2022.9; a "2zoq" page with
// its length field 2022.5; sound records of 40 bytes 2024.8; vector sprites and
// the extended tileset record 2024.14.
#include <algorithm>
#include <cstring>

#include "gms/chunk_readers.h"

namespace tarnwick::gms {

namespace {

constexpr Version Gms1{1, 4, 0};

bool twoZoqWithLength(const DataBytes& file, const TexturePage& page) {
    return page.format == TexturePageFormat::Bzip2Qoi && file.holds(page.blob + 12, 3) &&
           std::memcmp(file.span(page.blob + 12, 3).data(), "BZh", 3) == 0;
}

}  // namespace

std::string Version::text() const {
    std::string text = std::to_string(major);
    text += '.';
    text += std::to_string(minor);
    if (patch != 0) {
        text += '.';
        text += std::to_string(patch);
    }
    return text;
}

Version guessVersion(const DataBytes& file, const DataFile& model) {
    if (model.ideVersion[0] < 2) return Gms1;
    Version version{2, 0, 0};
    const auto atLeast = [&version](bool marker, Version bound) {
        if (marker) version = std::max(version, bound);
    };
    const auto has = [&model](const char* name) { return model.chunk(name) != nullptr; };
    atLeast(has("TGIN"), {2, 2, 1});
    atLeast(has("SEQN"), {2, 3, 0});
    atLeast(has("FEDS"), {2022, 1, 0});
    atLeast(has("FEAT"), {2022, 8, 0});
    atLeast(has("PSEM") || has("PSYS"), {2023, 2, 0});
    atLeast(has("UILR"), {2024, 13, 0});

    for (const Sprite& sprite : model.sprites) {
        atLeast(sprite.specialVersion == 2, {2, 3, 0});
        atLeast(sprite.specialVersion == 3, {2, 3, 2});
        atLeast(sprite.present && sprite.kind == SpriteKind::Vector, {2024, 14, 0});
    }
    for (const Font& font : model.fonts) {
        atLeast(font.present && font.glyphs != 0 && font.extraFields == 2, {2022, 2, 0});
        atLeast(font.present && font.glyphs != 0 && font.extraFields >= 3, {2023, 2, 0});
    }
    atLeast(model.textureEntryBytes == 16, {2022, 3, 0});
    atLeast(model.textureEntryBytes == 28, {2022, 9, 0});
    atLeast(std::any_of(model.pages.begin(), model.pages.end(),
                        [&file](const TexturePage& page) { return twoZoqWithLength(file, page); }),
            {2022, 5, 0});
    atLeast(model.soundRecordBytes == 40, {2024, 8, 0});
    atLeast(std::any_of(model.backgrounds.begin(), model.backgrounds.end(),
                        [](const Background& b) { return b.layout == BackgroundLayout::TilesetExtended; }),
            {2024, 14, 0});
    return version;
}

}  // namespace tarnwick::gms
