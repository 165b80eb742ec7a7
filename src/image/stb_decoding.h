// stb_image, compiled once for the folder (stb_decoding.cpp) with its BMP and
// PNG decoders alone: the BMP images of 5.3a to 7.0 projects
// (bmp_conversion.cpp) and the PNG texture pages of GameMaker Studio data
// files (png_page.cpp). Each caller checks the header of its format before
// calling, so stb only ever decodes what has been found safe to decode.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "image/png_encoder.h"

namespace tarnwick::stb_decoding {

// The largest width and height stb_image is built to take.
inline constexpr std::int32_t MaxSide = 1 << 16;

enum class Result : std::int32_t {
    Ok = 0,
    Refused = 1,      // stb_image refuses the file
    OutOfMemory = 2,  // stb_image could not allocate
};

// Decodes the BMP or PNG file in file (at most INT_MAX bytes) into width x
// height pixels of R, G, B, A (alpha 255 where the file has none), rows top
// to bottom, in one allocation of stb_image's (malloc'd).
Result decodeRgba(std::span<const std::uint8_t> file, std::unique_ptr<std::uint8_t, FreeMemory>& pixels,
                  std::int32_t& width, std::int32_t& height);

}  // namespace tarnwick::stb_decoding
