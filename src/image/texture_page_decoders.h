// The decoders behind texture_page.h, one per stored form: PNG (png_page.cpp)
// and GameMaker's QOI, plain or bzip2-compressed (qoi_page.cpp). Each reads
// the header of its own form from the first byte of blob; texture_page.cpp
// picks one by the signature and alone is called from outside the folder.
#pragma once

#include <cstdint>
#include <span>

#include "image/texture_page.h"

namespace tarnwick::page_decoders {

// Width and height checked against the bounds of texture_page.h; shared by
// the three forms.
PageDecodeResult checkedSize(std::uint64_t width, std::uint64_t height, TexturePageSize& size);

// Allocates width x height x 4 bytes, uninitialised, for a decoder that writes
// every pixel (width and height already checked).
PageDecodeResult allocatePixels(const TexturePageSize& size, DecodedPage& page);

PageDecodeResult pngSize(std::span<const std::uint8_t> blob, TexturePageSize& size);
PageDecodeResult decodePng(std::span<const std::uint8_t> blob, DecodedPage& page);

PageDecodeResult qoiSize(std::span<const std::uint8_t> blob, TexturePageSize& size);
PageDecodeResult decodeQoi(std::span<const std::uint8_t> blob, DecodedPage& page);

PageDecodeResult bzip2QoiSize(std::span<const std::uint8_t> blob, TexturePageSize& size);
PageDecodeResult decodeBzip2Qoi(std::span<const std::uint8_t> blob, DecodedPage& page);

}  // namespace tarnwick::page_decoders
