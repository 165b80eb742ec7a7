// Decoding the PNG files the walk writes, for comparing their pixels with the
// stored ones: stb_image, with its own inflater, so that the check does not
// lean on the zlib the encoder used.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace coretest {

struct DecodedPng {
    int width = 0;
    int height = 0;
    int channelsInFile = 0;          // 3 for RGB, 4 for RGBA
    std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, rows top to bottom; alpha 255 for RGB files
};

// Nothing when the bytes are not a PNG that decodes.
std::optional<DecodedPng> decodePng(const std::vector<std::uint8_t>& file);

// B, G, R, A pixels put in the order R, G, B, A.
std::vector<std::uint8_t> bgraToRgba(std::vector<std::uint8_t> pixels);

}  // namespace coretest
