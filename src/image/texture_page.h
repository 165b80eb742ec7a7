// Decoding the texture pages of GameMaker Studio data files.
//
// A texture page is one picture that many sprite frames, backgrounds and font
// atlases are cut from. Data files store it in one of three forms, told apart
// by their first four bytes:
//   - a PNG file ("\x89PNG"), decoded by stb_image (any colour type and depth);
//   - "fioq", GameMaker's own variant of the QOI image format: a 12-byte header
//     (signature, u16 width, u16 height, u32 length of the opcode stream) and
//     an opcode stream in the shape of QOI's early draft (qoi_page.cpp);
//   - "2zoq", the same "fioq" file compressed with bzip2: the signature, u16
//     width, u16 height, in newer files a u32 length of the "fioq" file, then
//     the bzip2 stream ("BZh..."), decompressed with libbz2.
// Integers are little-endian. The result is always 8-bit R, G, B, A, rows top
// to bottom; the colour of fully transparent pixels is kept as stored.
//
// Nothing is allocated for a page before its width and height are read from
// its header and checked against MaxTexturePageSide, and against what the
// stored bytes can hold at all (a PNG's compressed data, a QOI stream's
// length). A bzip2 stream is decompressed into a buffer that grows with what
// it gives, and stops at the size the headers imply: the length field where
// there is one, and the header of the "fioq" inside, checked as soon as its 12
// bytes are out. Decoding keeps no state
// between calls: any number of threads may decode pages at once. Nothing here
// throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "image/png_encoder.h"

namespace tarnwick {

// The largest width and height of a page. Texture pages are GPU textures, and
// 16384 is the largest side of a 2D texture that Direct3D 11 class hardware
// takes (the largest any GameMaker runner can load); a page of 16384 x 16384
// is 1 GiB of RGBA, which also keeps every size within stb_image's int
// arithmetic.
inline constexpr std::uint32_t MaxTexturePageSide = 16384;

enum class TexturePageFormat : std::int32_t {
    Unknown = 0,   // none of the signatures below
    Png = 1,       // "\x89PNG\r\n\x1a\n"
    Qoi = 2,       // "fioq"
    Bzip2Qoi = 3,  // "2zoq"
};

// The format the first bytes of blob announce.
TexturePageFormat texturePageFormat(std::span<const std::uint8_t> blob);

enum class PageDecodeResult : std::int32_t {
    Ok = 0,
    UnknownFormat = 1,      // no PNG, "fioq" or "2zoq" signature
    Truncated = 2,          // the header is cut short, or a PNG's chunks run past the end
                            // before its IEND chunk
    BadSize = 3,            // width or height 0
    TooLarge = 4,           // width or height above MaxTexturePageSide
    PngDamaged = 5,         // the PNG's IHDR is not its first chunk, its pixel data cannot
                            // hold width x height pixels, or stb_image refuses it
    QoiOverrun = 6,         // the opcode stream reads past its end, a run goes past the last
                            // pixel, or bytes are left after the last pixel
    QoiStopsShort = 7,      // the opcode stream ends before the last pixel
    Bzip2Damaged = 8,       // libbz2 finds the bzip2 stream damaged, it ends with the bytes of
                            // the page before its end marker, or what it holds is no "fioq"
    Bzip2TooLong = 9,       // the stream gives more than the "fioq" it holds (its length from the
                            // length field or the "fioq" header; at most 12 + 5 bytes a pixel)
    Bzip2LengthMismatch = 10,  // the stream ends before the "fioq" it holds, or the length field
                               // and the "fioq" header disagree
    SizeMismatch = 11,      // the "fioq" inside a "2zoq" has another width or height
    OutOfMemory = 12,
};

// What went wrong, in words for a report ("the QOI stream ends before the last pixel").
const char* pageDecodeProblem(PageDecodeResult result);

struct TexturePageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Reads a page's width and height from its header alone (a PNG's IHDR, the
// "fioq" or "2zoq" header) and checks them: Ok, UnknownFormat, Truncated,
// BadSize, TooLarge or PngDamaged (no IHDR first).
PageDecodeResult readTexturePageSize(std::span<const std::uint8_t> blob, TexturePageSize& size);

// The length of the PNG file at the start of blob: its chunks walked up to and
// including IEND. 0 when blob is no PNG or its chunks run past its end first.
std::size_t pngFileLength(std::span<const std::uint8_t> blob);

// A decoded page: width x height pixels of 4 bytes R, G, B, A, rows top to
// bottom, no padding.
struct DecodedPage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::unique_ptr<std::uint8_t, FreeMemory> rgba;  // malloc'd, by stb_image or here

    std::size_t byteCount() const { return std::size_t{width} * height * 4; }
    std::span<const std::uint8_t> pixels() const { return {rgba.get(), rgba ? byteCount() : 0}; }
};

// Decodes the page at the start of blob (bytes after its end are ignored: a
// PNG ends at IEND, a QOI stream at its stored length, a bzip2 stream at its
// end marker). On Ok page holds the pixels; on any other result it is emptied.
// Peak memory: the pixels, plus for a PNG stb_image's inflated rows (about the
// pixels again), for a "2zoq" the decompressed "fioq" (at most 5 bytes a
// pixel, usually far less) and libbz2's state (about 64 KiB to 3.5 MiB by the
// stream's block size).
PageDecodeResult decodeTexturePage(std::span<const std::uint8_t> blob, DecodedPage& page);

}  // namespace tarnwick
