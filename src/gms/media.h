// From a DataFile to the media themselves: a texture page decoded, an image
// cut from it, a sound's file extension, and whether a streamed sound's
// stored file name may be looked up beside the data file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gms/data_file.h"
#include "image/texture_page.h"

namespace tarnwick::gms {

// Decodes page index of model from file (the bytes model was read from) and
// checks that it has the size the model says, which its items were checked
// against. Ok, Damaged (problem: "TXTR entry 3: the page's QOI stream ends
// before the last pixel"), Incompatible for a page stored outside the data
// file (external(): a caller tells the user so instead), or OutOfMemory.
ReadResult decodePage(std::span<const std::uint8_t> file, const DataFile& model, std::uint32_t index,
                      DecodedPage& page, std::string& problem);

// One image of a data file: width x height pixels of 4 bytes R, G, B, A, rows
// top to bottom.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    bool scaled = false;  // cut from an item stored at another size: its pixels are an approximation
};

// The image of item, cut from page (its decoded page): a canvas of width x
// height, transparent (0, 0, 0, 0), with the item's source rectangle copied
// (not blended) at its target position, clipped to the canvas. A sprite frame's
// canvas is the sprite's width x height; a background's, tileset's or font
// atlas's the item's bounds.
//
// An item whose source size differs from its target size was stored resized
// (GameMaker shrinks images that do not fit on a page); its original pixels
// are gone. It is scaled back to the target size by nearest neighbour: target
// pixel (x, y) takes source pixel (floor((2x + 1) w / 2W), floor((2y + 1) h / 2H))
// for source size w x h and target size W x H, the source pixel whose area
// holds the target pixel's centre; the image is flagged scaled.
// False when the canvas (width x height x 4 bytes) is above MaxImageBytes or
// cannot be allocated.
bool buildImage(const DecodedPage& page, const TextureItem& item, std::uint32_t width, std::uint32_t height,
                Image& image);

// The file extension of a sound's stored bytes: ".wav" for RIFF ... WAVE, ".ogg"
// for OggS, ".mp3" for an ID3 tag or an MPEG audio frame header; else the
// record's type when it is a plain extension (a dot and 1 to 15 ASCII letters
// or digits, as ".wav" or ".mid"); else "".
std::string soundExtension(std::span<const std::uint8_t> bytes, std::string_view type);

// Whether a streamed sound's stored file name may be opened beside the data
// file: a plain relative name ("music.ogg", "sounds/music.ogg") that stays
// inside the folder. Refused: an empty name, a NUL or other control character,
// an absolute path (a leading / or \), a drive or stream (any ':'), and any
// part (between / or \) that is empty or only dots and spaces ("..", and
// what Windows would trim to it).
bool streamedNameStaysInside(std::string_view name);

}  // namespace tarnwick::gms
