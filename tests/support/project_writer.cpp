/*
 * Lays out a synthetic project file from a ProjectDescription: a magic number and version, a
 * version-dependent header, then the settings, sound, sprite and background sections, each written
 * by its own function into one shared Out in that fixed order. Between the fields a reader must
 * find, the writer puts deterministic junk, so readers are tested on skipping rather than on
 * zeros. buildProject then encodes the tail of a version 701 file in place, starting from the
 * offset layOutProject recorded. The remaining functions are stand-alone writers and helpers for
 * BMP, ICO, WAV, zlib streams, little-endian fields, pseudo-random bytes and files.
 */
#include "project_writer.h"

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <utility>

#include <zlib.h>

#include "reader/project_reader.h"

namespace tarnwick::fixture {

namespace {

// Collects the output bytes. Each gap draws its junk from patternBytes with a seed that then
// advances by one, so a given description always yields the same bytes while successive gaps get
// different patterns.
class Out {
public:
    explicit Out(std::uint32_t junkSeed) : junkSeed(junkSeed) {}

    void int32(std::int32_t value) { appendLe32(bytes, static_cast<std::uint32_t>(value)); }
    void raw(const Bytes& data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
    void gap(std::size_t n) { raw(patternBytes(n, junkSeed++)); }
    // Junk of n bytes with the given integers at their offsets in it.
    void fields(std::size_t n, std::initializer_list<std::pair<std::size_t, std::optional<std::int32_t>>> values) {
        const std::size_t start = bytes.size();
        gap(n);
        for (const auto& [offset, value] : values) {
            if (value) put32(bytes, start + offset, static_cast<std::uint32_t>(*value));
        }
    }
    // Writes a 32-bit length followed by the characters, with no terminator.
    void string(const std::string& text) {
        int32(static_cast<std::int32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    // A length-prefixed field whose n content bytes are junk, for parts a reader only has to step
    // over.
    void blob(std::size_t n) {
        int32(static_cast<std::int32_t>(n));
        gap(n);
    }
    void block(const Block& b) {
        // Bytes given in data are written as they are; otherwise content is zlib-compressed at
        // level when compressed is set, and written raw when it is not. An explicit length lets a
        // test write a length that disagrees with the bytes that follow.
        const Bytes data = b.data ? *b.data : (b.compressed ? zlibCompress(b.content, b.level) : b.content);
        int32(b.length ? *b.length : static_cast<std::int32_t>(data.size()));
        raw(data);
    }
    void image(const Image& image) {
        // The marker is always written, but a block follows only when the marker is 10. Any other
        // marker leaves the image as those four bytes alone.
        int32(image.marker);
        if (image.marker == PresenceMarkerValue) block(image.block);
    }

    static constexpr std::int32_t PresenceMarkerValue = 10;
    Bytes bytes;

private:
    std::uint32_t junkSeed;
};

// Writes the settings section. A loading bar mode of 2 adds two bar images, and a loading image
// flag of 1 adds the loading image. The stored pair count may differ from the pairCount pairs
// actually written, and pair i is a blob of 3 + i bytes followed by one of 7.
void settings(Out& out, const Settings& s, std::int32_t version) {
    out.int32(s.loadingBarMode);
    if (s.loadingBarMode == 2) {
        out.image(s.frontBar);
        out.image(s.backBar);
    }
    out.int32(s.loadingImageFlag);
    if (s.loadingImageFlag == 1) out.image(s.loadingImage);
    out.gap(12);
    out.block(s.icon);
    out.gap(16);
    out.blob(37);
    if (version == Version701) {
        out.blob(5);
        out.gap(8);
    } else {
        out.gap(12);
    }
    out.blob(11);
    out.int32(s.storedPairCount ? *s.storedPairCount : s.pairCount);
    for (std::int32_t i = 0; i < s.pairCount; ++i) {
        out.blob(3 + static_cast<std::size_t>(i));
        out.blob(7);
    }
    if (version == Version701) {
        out.gap(16);
        // The four blobs hold 0, 2, 4 and 6 bytes. Versions other than 701 and 600 write nothing
        // at this point.
        for (int i = 0; i < 4; ++i) out.blob(static_cast<std::size_t>(i) * 2);
    } else if (version == Version600) {
        out.int32(s.storedBlobCount600 ? *s.storedBlobCount600 : s.blobCount600);
        for (std::int32_t i = 0; i < s.blobCount600; ++i) out.blob(9);
        out.gap(12);
    }
}

// Chooses the data flag that is written to the file and reports whether sound data follows it. For
// Version530 the default flag is 0 with data and -1 without, and any flag of 0 or more means data.
// For other versions the default is 1 or 0, and only the low bit counts: a dataFlag of 3 means
// data, a dataFlag of 2 means none.
bool soundHasData(const Sound& sound, std::int32_t version, std::int32_t& flag) {
    if (version == Version530) {
        flag = sound.dataFlag ? *sound.dataFlag : (sound.hasData ? 0 : -1);
        return flag >= 0;
    }
    flag = sound.dataFlag ? *sound.dataFlag : (sound.hasData ? 1 : 0);
    return (flag & 1) != 0;
}

// Each record starts with its flag, and only flag 1 writes a body, so any other value is a bare
// 4-byte record. The written count may disagree with the number of records. Version530 puts the
// data flag before the suffix, while other versions put it after the suffix and a 6-byte blob.
void sounds(Out& out, const ProjectDescription& d) {
    out.gap(4);
    out.int32(d.soundCount ? *d.soundCount : static_cast<std::int32_t>(d.sounds.size()));
    for (const Sound& sound : d.sounds) {
        out.int32(sound.flag);
        if (sound.flag != 1) continue;
        out.string(sound.name);
        out.gap(4);
        std::int32_t flag = 0;
        const bool hasData = soundHasData(sound, d.version, flag);
        if (d.version == Version530) {
            out.int32(flag);
        } else {
            out.gap(4);
        }
        out.string(sound.suffix);
        if (d.version != Version530) {
            out.blob(6);
            out.int32(flag);
        }
        if (hasData) out.block(sound.data);
        out.gap(12);
        if (d.version != Version530) out.gap(12);
    }
}

// A sprite body is its name, 56 bytes with transparent at offset 28 and smoothEdges at offset 32,
// a sub-image count that may differ from the images written, and then the images.
void sprites(Out& out, const ProjectDescription& d) {
    out.gap(4);
    out.int32(d.spriteCount ? *d.spriteCount : static_cast<std::int32_t>(d.sprites.size()));
    for (const Sprite& sprite : d.sprites) {
        out.int32(sprite.flag);
        if (sprite.flag != 1) continue;
        out.string(sprite.name);
        out.fields(56, {{28, sprite.transparent}, {32, sprite.smoothEdges}});
        out.int32(sprite.subImageCount ? *sprite.subImageCount : static_cast<std::int32_t>(sprite.subImages.size()));
        for (const Image& image : sprite.subImages) out.image(image);
    }
}

// A background body has its transparent flag at offset 12 of a 24-byte run. Versions other than
// 530 add 28 more bytes, and the image follows only when imageFlag is nonzero.
void backgrounds(Out& out, const ProjectDescription& d) {
    out.gap(4);
    out.int32(d.backgroundCount ? *d.backgroundCount : static_cast<std::int32_t>(d.backgrounds.size()));
    for (const Background& background : d.backgrounds) {
        out.int32(background.flag);
        if (background.flag != 1) continue;
        out.string(background.name);
        out.fields(24, {{12, background.transparent}});
        if (d.version != Version530) out.gap(28);
        out.int32(background.imageFlag);
        if (background.imageFlag != 0) out.image(background.image);
    }
}

}  // namespace

PlainProject layOutProject(const ProjectDescription& d) {
    // The fixed seed makes the junk, and so the whole file, repeatable from run to run.
    Out out(0x5EED);
    PlainProject plain;
    out.int32(ProjectMagic);
    out.int32(d.version);
    // The two filler counts decide how many 4-byte junk words surround the seed. With fillerBefore
    // 2, the seed sits at offset 24, and with fillerAfter 3 encodedFrom comes out as 24 + 4 + 12 +
    // 1 = 41.
    if (d.version == Version701) {
        out.int32(d.fillerBefore);
        out.int32(d.fillerAfter);
        out.gap(4 * static_cast<std::size_t>(d.fillerBefore));
        out.int32(d.seed);
        out.gap(4 * static_cast<std::size_t>(d.fillerAfter));
        out.gap(1);
        plain.encodedFrom = static_cast<std::uint32_t>(out.bytes.size());
        out.gap(19);
        out.int32(d.checkValue);
        out.gap(88);
    } else if (d.version == Version600) {
        out.gap(104);
    } else {
        out.gap(116);
    }
    settings(out, d.settings, d.version);
    sounds(out, d);
    sprites(out, d);
    backgrounds(out, d);
    out.gap(d.trailerSize);
    plain.bytes = std::move(out.bytes);
    return plain;
}

Bytes buildProject(const ProjectDescription& d) {
    PlainProject plain = layOutProject(d);
    // Only version 701 files are encoded. Every other version is returned exactly as layOutProject
    // laid it out.
    if (d.version == Version701) encodeFormat7(plain.bytes, plain.encodedFrom, d.seed);
    return std::move(plain.bytes);
}

// Replaces each byte from offset from onwards with forward[(byte + k) mod 256], where k is the
// byte's absolute offset. The same plain byte therefore encodes differently at different
// positions: 0x10 at offset 0x105 becomes forward[0x15]. Throws invalid_argument when
// buildDecodeTable rejects the seed.
void encodeFormat7(Bytes& bytes, std::uint32_t from, std::int32_t seed) {
    DecodeTable table;
    if (!buildDecodeTable(seed, table)) throw std::invalid_argument("a 7.0 seed must not be negative");
    const std::uint8_t* forward = table.forward();
    for (std::size_t k = from; k < bytes.size(); ++k) {
        bytes[k] = forward[static_cast<std::uint8_t>(bytes[k] + static_cast<std::uint8_t>(k))];
    }
}

Bytes zlibCompress(const Bytes& content, int level) {
    // compressBound sizes the buffer so that a single compress2 call always fits, and the buffer
    // is then cut to the real size. Level 0 gives stored deflate blocks, which deflateStoredBlock
    // relies on.
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, content.data(), static_cast<uLong>(content.size()), level) != Z_OK) {
        throw std::runtime_error("compress2 failed");
    }
    out.resize(size);
    return out;
}

Bytes deflateStoredBlock(const Bytes& content) { return zlibCompress(content, 0); }

// Streams prefix, repeats copies of unit, and suffix through one deflate stream without ever
// holding the whole input. This makes streams whose inflated size is far larger than memory
// possible. runLengths selects Z_RLE.
Bytes deflateRepeated(const Bytes& prefix, const Bytes& unit, std::uint64_t repeats, const Bytes& suffix,
                      bool runLengths) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15, 8, runLengths ? Z_RLE : Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    Bytes out;
    std::vector<std::uint8_t> room(1 << 20);
    const auto feed = [&](const std::uint8_t* data, std::size_t size, int flush) {
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(size);
        // Drains output 1 MiB at a time and repeats while deflate fills the room completely. On
        // the finishing call it also repeats while input is still left.
        do {
            z.next_out = room.data();
            z.avail_out = static_cast<uInt>(room.size());
            deflate(&z, flush);
            out.insert(out.end(), room.data(), room.data() + (room.size() - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    };
    feed(prefix.data(), prefix.size(), Z_NO_FLUSH);
    // Units gathered into chunks of about 1 MiB.
    Bytes chunk;
    // Sets how many units fill about 1 MiB. A 3-byte unit gives 349525 per chunk, and a unit over
    // 1 MiB still gives one.
    const std::uint64_t perChunk = unit.empty() ? 0 : std::max<std::uint64_t>(1, (1 << 20) / unit.size());
    for (std::uint64_t i = 0; i < perChunk; ++i) chunk.insert(chunk.end(), unit.begin(), unit.end());
    for (std::uint64_t left = repeats; left > 0;) {
        const std::uint64_t n = std::min(left, perChunk);
        feed(chunk.data(), static_cast<std::size_t>(n * unit.size()), Z_NO_FLUSH);
        left -= n;
    }
    feed(suffix.data(), suffix.size(), Z_FINISH);
    deflateEnd(&z);
    return out;
}

Bytes bmpFromPixels(int width, int height, const std::vector<std::uint32_t>& rgb) {
    return bmpFromValues(width, height, rgb, BmpFormat{});
}

Bytes bmpFromValues(int width, int height, const std::vector<std::uint32_t>& values, const BmpFormat& format) {
    const int bits = format.bitsPerPixel;
    // Rows are padded to a multiple of 4 bytes. For example, 5 pixels at 4 bits is 20 bits, which
    // rounds up to a 4-byte row. The 54 bytes are the 14-byte file header plus the 40-byte info
    // header.
    const std::uint32_t rowSize = ((static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(bits) + 31) / 32) * 4;
    const std::uint32_t pixelBytes = rowSize * static_cast<std::uint32_t>(height);
    const std::uint32_t paletteBytes = static_cast<std::uint32_t>(format.palette.size()) * 4;
    const std::uint32_t offset = 54 + paletteBytes;
    Bytes bmp;
    auto u16 = [&](std::uint32_t v) { appendLe16(bmp, v); };
    auto u32 = [&](std::uint32_t v) { appendLe32(bmp, v); };
    bmp.push_back('B');
    bmp.push_back('M');
    u32(offset + pixelBytes);
    u32(0);
    u32(offset);
    u32(40);  // BITMAPINFOHEADER
    u32(static_cast<std::uint32_t>(width));
    // A negative height marks a top-down image, and pixel rows are then written in that order
    // instead of bottom row first.
    u32(static_cast<std::uint32_t>(format.topDown ? -height : height));
    u16(1);
    u16(static_cast<std::uint32_t>(bits));
    u32(0);
    u32(pixelBytes);
    u32(2835);  // 72 dpi
    u32(2835);
    u32(static_cast<std::uint32_t>(format.palette.size()));
    u32(0);
    // Palette entries are written as 0x00RRGGBB, so the fourth byte of each entry is always zero.
    for (std::uint32_t colour : format.palette) u32(colour & 0xFFFFFFu);
    for (int i = 0; i < height; ++i) {
        const int y = format.topDown ? i : height - 1 - i;
        const std::size_t rowStart = bmp.size();
        std::uint32_t pending = 0;  // bits of 1 and 4-bit indices not yet written
        int pendingBits = 0;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = values[static_cast<std::size_t>(y) * width + x];
            // Writes the value's low bytes first, so 0xRRGGBB comes out as blue, green, red.
            if (bits >= 24) {
                for (int byte = 0; byte < bits / 8; ++byte) bmp.push_back(static_cast<std::uint8_t>(v >> (8 * byte)));
            } else if (bits == 8) {
                bmp.push_back(static_cast<std::uint8_t>(v));
            } else {
                // Indices below 8 bits are packed with the first pixel in the high bits. The last
                // partial byte is shifted up: 1-bit values 1, 0, 1 give 0b101, which becomes 0xA0.
                pending = (pending << bits) | (v & ((1u << bits) - 1));
                pendingBits += bits;
                if (pendingBits == 8) {
                    bmp.push_back(static_cast<std::uint8_t>(pending));
                    pending = 0;
                    pendingBits = 0;
                }
            }
        }
        if (pendingBits > 0) bmp.push_back(static_cast<std::uint8_t>(pending << (8 - pendingBits)));
        while (bmp.size() - rowStart < rowSize) bmp.push_back(format.padding);
    }
    return bmp;
}

// Writes a one-image icon: a 6-byte header, one 16-byte directory entry whose image starts at
// offset 22, then a 32-bit image. Its info header height is doubled to cover the colour rows and
// the AND mask. The mask is all zeros, so the alpha byte alone decides transparency. For size 32,
// imageBytes is 40 + 4096 + 128 = 4264.
Bytes icoFromPixels(int size, const std::vector<std::uint32_t>& argb) {
    const std::uint32_t maskRow = ((static_cast<std::uint32_t>(size) + 31) / 32) * 4;
    const std::uint32_t imageBytes = 40 + static_cast<std::uint32_t>(size * size) * 4 + maskRow * size;
    Bytes ico;
    auto u16 = [&](std::uint32_t v) { appendLe16(ico, v); };
    auto u32 = [&](std::uint32_t v) { appendLe32(ico, v); };
    u16(0);
    u16(1);  // icon
    u16(1);  // one image
    // A directory byte holds sizes below 256 only, and 0 stands for 256.
    ico.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
    ico.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
    ico.push_back(0);
    ico.push_back(0);
    u16(1);
    u16(32);
    u32(imageBytes);
    u32(6 + 16);
    u32(40);
    u32(static_cast<std::uint32_t>(size));
    u32(static_cast<std::uint32_t>(size) * 2);  // colour and mask
    u16(1);
    u16(32);
    u32(0);
    u32(static_cast<std::uint32_t>(size * size) * 4 + maskRow * size);
    u32(0);
    u32(0);
    u32(0);
    u32(0);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) u32(argb[static_cast<std::size_t>(y) * size + x]);
    }
    for (int y = 0; y < size; ++y)
        for (std::uint32_t i = 0; i < maskRow; ++i) ico.push_back(0);
    return ico;
}

Bytes wavFromPcm(int channels, int bitsPerSample, std::uint32_t sampleRate, const Bytes& samples) {
    // Mono 8-bit data gives a block alignment of 1 and, at 11025 Hz, 11025 bytes per second. The
    // samples must already be in the stored byte layout.
    const auto blockAlign = static_cast<std::uint32_t>(channels * bitsPerSample / 8);
    const auto dataBytes = static_cast<std::uint32_t>(samples.size());
    Bytes wav;
    wav.reserve(44 + samples.size());
    auto tag = [&](const char* text) {
        for (int i = 0; i < 4; ++i) wav.push_back(static_cast<std::uint8_t>(text[i]));
    };
    tag("RIFF");
    // The RIFF size counts everything after its own field: the 36 header bytes that follow it plus
    // the data.
    appendLe32(wav, 36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    appendLe32(wav, 16);
    appendLe16(wav, 1);  // PCM
    appendLe16(wav, static_cast<std::uint32_t>(channels));
    appendLe32(wav, sampleRate);
    appendLe32(wav, sampleRate * blockAlign);  // bytes per second
    appendLe16(wav, blockAlign);
    appendLe16(wav, static_cast<std::uint32_t>(bitsPerSample));
    tag("data");
    appendLe32(wav, dataBytes);
    wav.insert(wav.end(), samples.begin(), samples.end());
    return wav;
}

void appendLe16(Bytes& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendLe32(Bytes& bytes, std::uint32_t value) {
    appendLe16(bytes, value & 0xFFFF);
    appendLe16(bytes, value >> 16);
}

// Uses at(), so writing past the end throws std::out_of_range instead of growing the vector.
void put16(Bytes& bytes, std::size_t at, std::uint32_t value) {
    bytes.at(at) = static_cast<std::uint8_t>(value);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}

std::uint32_t get32(const Bytes& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes.at(at + i)) << (8 * i);
    return value;
}

// Produces xorshift32 output with shifts 13, 17 and 5 from a state mixed from the seed. The same
// seed and size always give the same bytes.
Bytes patternBytes(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    std::uint32_t state = seed * 2654435761u + 0x9E3779B9u;
    for (auto& b : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<std::uint8_t>(state);
    }
    return bytes;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // False when the file could not be opened or the write failed.
    return static_cast<bool>(file);
}

Bytes readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened reads as empty bytes.
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Reads the folder's direct entries only, keyed by file name without their path.
std::map<std::string, Bytes> readFiles(const std::filesystem::path& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files[entry.path().filename().string()] = readFile(entry.path().string());
    }
    return files;
}

}  // namespace tarnwick::fixture
