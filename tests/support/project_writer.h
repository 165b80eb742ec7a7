// Lays out whole Game Maker projects (versions 530, 600, 701) from a
// description, for tests, benchmarks, fuzzer seeds and the sample project.
// Every field the reader passes over is filled with recognisable junk, so a
// walk that reads a gap as data shows it. Damage is described on the parts
// (length overrides, raw bytes, count overrides) or applied to the built bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::fixture {

using Bytes = std::vector<std::uint8_t>;

// One resource block: a 32-bit length, then the data.
struct Block {
    Bytes content;                      // what the output file should hold
    bool compressed = true;             // zlib-compress content (the walk decides what it expects)
    int level = 6;                      // zlib level when compressed
    std::optional<std::int32_t> length; // stored length instead of the data's size
    std::optional<Bytes> data;          // stored data instead of the compressed/raw content
};

// A block whose data is the content as it is.
inline Block storedBlock(Bytes content) {
    Block block;
    block.content = std::move(content);
    block.compressed = false;
    return block;
}

// A settings image, sprite sub-image or background image: a marker, then a
// block when the marker is 10.
struct Image {
    std::int32_t marker = 10;
    Block block;
};

struct Sound {
    std::int32_t flag = 1;              // 1: present
    std::string name;
    std::string suffix = ".wav";
    bool hasData = true;
    std::optional<std::int32_t> dataFlag;  // raw data flag instead of the one hasData gives
    Block data;
};

struct Sprite {
    std::int32_t flag = 1;
    std::string name;
    std::vector<Image> subImages;
    std::optional<std::int32_t> subImageCount;  // stored count instead of subImages.size()
    // Written into the 56 bytes of fields behind the name (bytes 28 and 32)
    // instead of the junk that fills them otherwise.
    std::optional<std::int32_t> transparent;
    std::optional<std::int32_t> smoothEdges;
};

struct Background {
    std::int32_t flag = 1;
    std::string name;
    std::int32_t imageFlag = 1;
    Image image;
    std::optional<std::int32_t> transparent;  // byte 12 of the 24 bytes of fields, instead of junk
};

struct Settings {
    std::int32_t loadingBarMode = 0;   // 2: the two bar images follow
    Image frontBar;
    Image backBar;
    std::int32_t loadingImageFlag = 0; // 1: the loading image follows
    Image loadingImage;
    Block icon = storedBlock({});      // stored raw; the walk never inflates it
    std::int32_t pairCount = 2;        // pairs of blobs passed over after the icon
    std::int32_t blobCount600 = 1;     // version 600 only: blobs before the last gap
    std::optional<std::int32_t> storedPairCount;     // stored instead of pairCount (the pairs laid out stay pairCount)
    std::optional<std::int32_t> storedBlobCount600;  // likewise for blobCount600
};

struct ProjectDescription {
    std::int32_t version = 600;
    Settings settings;
    std::vector<Sound> sounds;
    std::vector<Sprite> sprites;
    std::vector<Background> backgrounds;
    std::optional<std::int32_t> soundCount;  // stored counts instead of the sizes
    std::optional<std::int32_t> spriteCount;
    std::optional<std::int32_t> backgroundCount;
    // Version 701 preamble.
    std::int32_t fillerBefore = 2;
    std::int32_t fillerAfter = 3;
    std::int32_t seed = 987654;
    std::int32_t checkValue = 702;
    std::size_t trailerSize = 64;  // bytes after the backgrounds that the walk never reads
};

// The whole project file, encoded for version 701.
Bytes buildProject(const ProjectDescription& description);

// The same layout before 701 encoding, with the offset where encoding starts
// (0 for 530 and 600, where nothing is encoded).
struct PlainProject {
    Bytes bytes;
    std::uint32_t encodedFrom = 0;
};
PlainProject layOutProject(const ProjectDescription& description);

// Encodes bytes[from..] in place as Game Maker 7.0 stores them; the inverse of decoding.
void encodeFormat7(Bytes& bytes, std::uint32_t from, std::int32_t seed);

Bytes zlibCompress(const Bytes& content, int level = 6);
Bytes deflateStoredBlock(const Bytes& content);  // a zlib stream that does not compress
// A zlib stream (level 9) of prefix, then unit repeated `repeats` times, then
// suffix, deflated as it is produced, never held whole. With runLengths,
// zlib's run-length strategy: as small for runs of one byte, in less than
// half the time.
Bytes deflateRepeated(const Bytes& prefix, const Bytes& unit, std::uint64_t repeats, const Bytes& suffix,
                      bool runLengths = false);

// A 24-bit bottom-up BMP whose pixel at (x, y) is paint(x, y) as 0xRRGGBB.
template <typename Paint>
Bytes makeBmp(int width, int height, Paint&& paint);
Bytes bmpFromPixels(int width, int height, const std::vector<std::uint32_t>& rgb);

// The other BMP layouts stb_image reads, all with a 40-byte header.
struct BmpFormat {
    int bitsPerPixel = 24;               // 24, 32, or 1, 4 or 8 with a palette
    bool topDown = false;                // rows top first, stored with a negative height
    std::vector<std::uint32_t> palette;  // 0xRRGGBB entries, for 1, 4 and 8 bits
    std::uint8_t padding = 0;            // the bytes that pad each row to a multiple of 4
};
// values, top row first: 0xRRGGBB colours at 24 bits, 0xAARRGGBB at 32 (the
// fourth byte written as AA), palette indices at 1, 4 and 8 bits.
Bytes bmpFromValues(int width, int height, const std::vector<std::uint32_t>& values, const BmpFormat& format);

// A one-image 32-bit ICO of size x size from 0xAARRGGBB pixels, top row first.
Bytes icoFromPixels(int size, const std::vector<std::uint32_t>& argb);

// A PCM WAV file around the given sample data (little-endian, interleaved).
Bytes wavFromPcm(int channels, int bitsPerSample, std::uint32_t sampleRate, const Bytes& samples);

// Little-endian integers: appended to bytes, stored at an offset that must
// lie within them (std::out_of_range otherwise), and read from one.
void appendLe16(Bytes& bytes, std::uint32_t value);
void appendLe32(Bytes& bytes, std::uint32_t value);
void put16(Bytes& bytes, std::size_t at, std::uint32_t value);
void put32(Bytes& bytes, std::size_t at, std::uint32_t value);
std::uint32_t get32(const Bytes& bytes, std::size_t at);

// Deterministic filler bytes.
Bytes patternBytes(std::size_t size, std::uint32_t seed);

// File helpers.
bool writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);
// Everything directly in folder, by name, with its bytes (a folder, which no
// walk should leave, with none).
std::map<std::string, Bytes> readFiles(const std::filesystem::path& folder);

template <typename Paint>
Bytes makeBmp(int width, int height, Paint&& paint) {
    std::vector<std::uint32_t> rgb(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) rgb[static_cast<std::size_t>(y) * width + x] = paint(x, y);
    return bmpFromPixels(width, height, rgb);
}

}  // namespace tarnwick::fixture
