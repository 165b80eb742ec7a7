// GameMaker Studio data files at the library level: the texture page decoders
// (image/texture_page.h), the reader (gms/data_file.h) over every layout the
// synthetic writer lays out, the images cut from pages, and a table of
// damaged and foreign files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "gms/data_file.h"
#include "gms/media.h"
#include "gms_data_writer.h"
#include "image/texture_page.h"

using namespace tarnwick;
namespace writer = tarnwick::fixture::gms;
using fixture::Bytes;

namespace {

// Writes value little-endian at at to at + 3, low byte first, so 0x01020304 lands as 04 03 02 01.
// There is no bounds check: the four bytes must already exist, which is why the damage cases patch
// fields in place with it.
void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
// Only the low 16 bits of value are written, little-endian; any higher bits are dropped, so
// put16(b, at, 0x10041) stores 41 00.
void put16(Bytes& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
// Reads four bytes little-endian. The top byte is cast before its shift because the other bytes
// are promoted to int, where shifting a byte of 0x80 or more left by 24 does not fit.
std::uint32_t get32(const Bytes& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Copies the decoded pixels into a byte vector so they can be compared with == against the pixels
// a page was written from.
Bytes pixelsOf(const DecodedPage& page) { return Bytes(page.pixels().begin(), page.pixels().end()); }

// A "fioq" file of width x height holding stream.
Bytes qoiFile(std::uint16_t width, std::uint16_t height, const Bytes& stream) {
    // The 12-byte header is the signature, then width at offset 4 and height at 6 as 16-bit
    // values, then the stream's length at 8 as 32 bits, all little-endian; the stream follows.
    // qoiFile(3, 1, nine bytes) is 21 bytes long with 9 in its length field.
    Bytes file = {'f', 'i', 'o', 'q', 0, 0, 0, 0, 0, 0, 0, 0};
    put16(file, 4, width);
    put16(file, 6, height);
    // The length is always that of the stream given, so a case that wants a length that lies
    // patches offset 8 afterwards, as QoiStreamPastTheBlob does.
    put32(file, 8, static_cast<std::uint32_t>(stream.size()));
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

// A PNG of one IHDR chunk (and an IEND) claiming width x height RGBA pixels,
// with idat bytes of IDAT data.
Bytes pngHeader(std::uint32_t width, std::uint32_t height, std::size_t idat) {
    // The 8-byte PNG signature; the chunks follow it in the order IHDR, IDAT, IEND.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Each chunk is a big-endian length, the 4-letter type, the data and a CRC, so it takes 12
    // bytes plus its data; IEND, with no data, is exactly 12, which PngWithoutIend relies on when
    // it cuts 12 bytes off the end.
    const auto chunk = [&png](const char* type, const Bytes& data) {
        const auto length = static_cast<std::uint32_t>(data.size());
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(length >> shift));
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        png.insert(png.end(), 4, 0);  // CRC: not checked
    };
    Bytes ihdr;
    for (const std::uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    // After width and height come IHDR's five single bytes: bit depth 8 and colour type 6, RGBA,
    // then compression, filter and interlace methods, all 0.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", ihdr);
    // The IDAT data is idat zero bytes, not a valid compressed stream, so a page with this header
    // is refused as PngDamaged unless its size or a chunk left out is refused first.
    chunk("IDAT", Bytes(idat, 0));
    chunk("IEND", {});
    return png;
}

// A "2zoq" header of width x height (with the length field when given), then stream.
Bytes bzip2QoiFile(std::uint16_t width, std::uint16_t height, std::optional<std::uint32_t> length, const Bytes& stream) {
    // The 8-byte header holds the signature and the 16-bit width and height; with a length it
    // grows to 12 bytes, the 32-bit length at offset 8. Without it the bzip2 stream starts at
    // offset 8.
    Bytes file = {'2', 'z', 'o', 'q', 0, 0, 0, 0};
    put16(file, 4, width);
    put16(file, 6, height);
    if (length) {
        // The four bytes are inserted before put32 because put32 only writes over bytes that
        // already exist.
        file.insert(file.end(), 4, 0);
        put32(file, 8, *length);
    }
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

}  // namespace

// ---- texture page decoders ----

struct RoundTrip {
    const char* name;
    writer::PageFormat format;
    std::uint32_t width, height;
    // Picks the writer's gradient pixels, which the test below relies on for difference opcodes of
    // both signs, over its pattern pixels.
    bool gradient;
};
// gtest prints a parameter through PrintTo; this prints the case's name instead of the struct's
// raw bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class PageRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Every stored form decodes to the pixels it was made of. The gradient pages
// are mostly difference opcodes of both signs: a decoder that reads the
// differences with the +2/+8/+16 bias of QOI's early draft gets other pixels.
TEST_P(PageRoundTrip, DecodesToThePixelsStored) {
    const RoundTrip& c = GetParam();
    // The page is built from known pixels and encoded by the test writer, so the decoder is
    // checked against exactly what went in.
    writer::Page page{c.width, c.height, c.gradient ? writer::gradientPixels(c.width, c.height)
                                                    : writer::patternPixels(c.width, c.height, 7),
                      c.format, std::nullopt};
    const Bytes stored = writer::encodePage(page);
    TexturePageSize size;
    // The size is checked twice, by readTexturePageSize and by the full decode, and both must
    // agree with the page written.
    ASSERT_EQ(readTexturePageSize(stored, size), PageDecodeResult::Ok);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
    DecodedPage decoded;
    ASSERT_EQ(decodeTexturePage(stored, decoded), PageDecodeResult::Ok);
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    // EXPECT_TRUE on == rather than EXPECT_EQ, so a failure does not print both pixel vectors of
    // tens of thousands of bytes.
    EXPECT_TRUE(pixelsOf(decoded) == page.rgba);
}

// Each instance is named from its name field, e.g.
// Forms/PageRoundTrip.DecodesToThePixelsStored/QoiGradient. The pattern sizes 37 x 23 are odd on
// both sides, and 64 x 9000 is a page far taller than wide yet within the 16384 bound.
INSTANTIATE_TEST_SUITE_P(
    Forms, PageRoundTrip,
    ::testing::Values(RoundTrip{"PngGradient", writer::PageFormat::Png, 300, 200, true},
                      RoundTrip{"QoiGradient", writer::PageFormat::Qoi, 300, 200, true},
                      RoundTrip{"QoiPattern", writer::PageFormat::Qoi, 37, 23, false},
                      RoundTrip{"Bzip2QoiGradient", writer::PageFormat::Bzip2Qoi, 256, 256, true},
                      RoundTrip{"Bzip2QoiWithLengthGradient", writer::PageFormat::Bzip2QoiWithLength, 256, 256, true},
                      RoundTrip{"Bzip2QoiWithLengthPattern", writer::PageFormat::Bzip2QoiWithLength, 64, 9000, false}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// The differences as GameMaker stores them, checked against neighbouring
// pixels of a real page: 10111100 is (-1, -1, 0), and 11101101 11111110
// 11100000 is (-5, -1, -9, 0).
TEST(TexturePage, QoiDifferencesAreTwosComplement) {
    // 0xFF is followed by four operand bytes, the full pixel (100, 100, 100, 255); the four bytes
    // after them are the two difference opcodes. Each expected pixel is the previous one plus its
    // differences: 100 - 1 = 99 for red and green, then 99 - 5 = 94, 99 - 1 = 98 and 100 - 9 = 91,
    // alpha kept at 255.
    const Bytes stream = {0xFF, 100, 100, 100, 255, 0xBC, 0xED, 0xFE, 0xE0};
    DecodedPage page;
    ASSERT_EQ(decodeTexturePage(qoiFile(3, 1, stream), page), PageDecodeResult::Ok);
    EXPECT_EQ(pixelsOf(page), (Bytes{100, 100, 100, 255, 99, 99, 100, 255, 94, 98, 91, 255}));
}

// The table of 64 is refreshed after every opcode, runs and look-ups
// included, and the runs cover n + 1 and n + 33 pixels.
TEST(TexturePage, QoiRunsAndTable) {
    // The table slot of (10, 20, 30, 255) as the XOR of its four channels masked to 64 slots: 10 ^
    // 20 ^ 30 ^ 255 = 255, and 255 & 63 = 63.
    const std::uint8_t slot = (10 ^ 20 ^ 30 ^ 255) & 63;
    // The bytes after the first pixel must make up the other 37 of 38 pixels. The look-up by slot
    // is what gives the first colour back after the clear pixel, whose own slot is 10 ^ 20 ^ 30 ^
    // 0 = 0, so slot 63 must still hold the first colour then.
    const Bytes stream = {0xFE, 10, 20, 30, 0x41, 0xF1, 0, static_cast<std::uint8_t>(slot), 0x60, 0x00};
    DecodedPage page;
    ASSERT_EQ(decodeTexturePage(qoiFile(38, 1, stream), page), PageDecodeResult::Ok);
    const Bytes pixels = pixelsOf(page);
    const Bytes first = {10, 20, 30, 255};
    const Bytes clear = {10, 20, 30, 0};
    for (int i = 0; i < 38; ++i) {
        // Pixels 0 to 2 and 4 to 37 are the first colour; pixel 3 is the same colour with alpha 0.
        const Bytes& want = i < 3 ? first : i == 3 ? clear : first;
        EXPECT_TRUE(std::equal(want.begin(), want.end(), pixels.begin() + 4 * i)) << "pixel " << i;
    }
}

struct BrokenPage {
    const char* name;
    // make is called only when its case runs, so large inputs such as the 16 MiB bombs are built
    // inside each test, not when the value list is instantiated.
    std::function<Bytes()> make;
    PageDecodeResult result;
};
void PrintTo(const BrokenPage& c, std::ostream* os) { *os << c.name; }

class PageDamage : public ::testing::TestWithParam<BrokenPage> {};

TEST_P(PageDamage, IsRefusedWithItsReason) {
    const BrokenPage& c = GetParam();
    DecodedPage page;
    EXPECT_EQ(decodeTexturePage(c.make(), page), c.result);
    // A refused page keeps no pixel buffer: rgba stays null whatever the reason.
    EXPECT_EQ(page.rgba, nullptr);
}

const Bytes OnePixelRed = {0xF8, 255};  // COLOR with r: (255, 0, 0, 255)

// A bzip2 stream of a "fioq" of 64 x 64 whose 4096-byte stream is followed
// by 16 MiB more of the same opcode.
Bytes qoiBomb() {
    // The header's length field says 4096, the size of the zero stream; the 16 MiB of zeros after
    // it compress to very little, so a small bzip2 stream inflates far past what the header and
    // stream need.
    Bytes qoi = qoiFile(64, 64, Bytes(4096, 0));
    qoi.resize(qoi.size() + (std::size_t{16} << 20), 0);
    return writer::bzip2(qoi);
}

// Each case builds one broken input and names the reason decodeTexturePage must return. In
// QoiOperandPastTheEnd, 0xFF wants four operand bytes where two are left; 16385 is one above the
// 16384 bound, while 16384 x 16384 with two bytes passes the bound and stops short instead.
INSTANTIATE_TEST_SUITE_P(
    Decoders, PageDamage,
    ::testing::Values(
        BrokenPage{"QoiOperandPastTheEnd", [] { return qoiFile(2, 1, {0xF8, 255, 0xFF, 1, 2}); },
                   PageDecodeResult::QoiOverrun},
        BrokenPage{"QoiBytesAfterTheLastPixel", [] { return qoiFile(1, 1, {0xF8, 255, 0x40}); },
                   PageDecodeResult::QoiOverrun},
        BrokenPage{"QoiRunPastTheLastPixel", [] { return qoiFile(4, 1, {0xF8, 255, 0x44}); },
                   PageDecodeResult::QoiOverrun},
        BrokenPage{"QoiStopsShort", [] { return qoiFile(3, 1, OnePixelRed); }, PageDecodeResult::QoiStopsShort},
        BrokenPage{"QoiTooShortForItsSize", [] { return qoiFile(16384, 16384, {0x7F, 0xFF}); },
                   PageDecodeResult::QoiStopsShort},
        BrokenPage{"QoiStreamPastTheBlob",
                   [] {
                       Bytes file = qoiFile(1, 1, OnePixelRed);
                       // The length field now claims 100 bytes while only 2 follow the header, so
                       // the stream would run past the blob.
                       put32(file, 8, 100);
                       return file;
                   },
                   PageDecodeResult::Truncated},
        BrokenPage{"QoiOfWidth0", [] { return qoiFile(0, 5, {}); }, PageDecodeResult::BadSize},
        BrokenPage{"QoiAboveTheBound", [] { return qoiFile(16385, 1, {0x7F, 0xFF}); }, PageDecodeResult::TooLarge},
        BrokenPage{"Png65536By65536", [] { return pngHeader(65536, 65536, 100); }, PageDecodeResult::TooLarge},
        BrokenPage{"PngLargerThanItsData", [] { return pngHeader(16384, 16384, 1000); },
                   PageDecodeResult::PngDamaged},
        BrokenPage{"PngWithoutIend",
                   [] {
                       Bytes png = pngHeader(4, 4, 100);
                       // Removes the last 12 bytes, exactly the data-less IEND chunk, leaving IHDR
                       // and IDAT whole.
                       png.resize(png.size() - 12);
                       return png;
                   },
                   PageDecodeResult::Truncated},
        BrokenPage{"PngDamagedData", [] { return pngHeader(4, 4, 100); }, PageDecodeResult::PngDamaged},
        BrokenPage{"Bzip2BombWithLength", [] { return bzip2QoiFile(64, 64, 12 + 4096, qoiBomb()); },
                   PageDecodeResult::Bzip2TooLong},
        BrokenPage{"Bzip2BombWithoutLength", [] { return bzip2QoiFile(64, 64, std::nullopt, qoiBomb()); },
                   PageDecodeResult::Bzip2TooLong},
        BrokenPage{"Bzip2OfNoQoi",
                   [] { return bzip2QoiFile(64, 64, std::nullopt, writer::bzip2(Bytes(std::size_t{16} << 20, 0))); },
                   PageDecodeResult::Bzip2Damaged},
        BrokenPage{"Bzip2CutShort",
                   [] {
                       // A well-formed 64 x 64 gradient page with the length field, damaged in one
                       // place by each of these cases.
                       Bytes file = writer::encodeBzip2Qoi(writer::gradientPixels(64, 64), 64, 64, true);
                       // Cutting 20 bytes off the end leaves the compressed stream incomplete,
                       // damage in the bzip2 data rather than in the header.
                       file.resize(file.size() - 20);
                       return file;
                   },
                   PageDecodeResult::Bzip2Damaged},
        BrokenPage{"Bzip2ShorterThanItsLength",
                   [] {
                       Bytes file = writer::encodeBzip2Qoi(writer::gradientPixels(64, 64), 64, 64, true);
                       // The length at offset 8 is raised by one, so the decompressed "fioq" file
                       // comes out one byte shorter than stated.
                       put32(file, 8, get32(file, 8) + 1);
                       return file;
                   },
                   PageDecodeResult::Bzip2LengthMismatch},
        BrokenPage{"Bzip2OfAnotherSize",
                   [] {
                       Bytes file = writer::encodeBzip2Qoi(writer::gradientPixels(64, 64), 64, 64, true);
                       // The outer header's width becomes 65 while the compressed "fioq" inside
                       // still says 64, so the two sizes disagree.
                       put16(file, 4, 65);
                       return file;
                   },
                   PageDecodeResult::SizeMismatch},
        BrokenPage{"UnknownSignature", [] { return Bytes{'q', 'o', 'i', 'f', 0, 0, 0, 0}; },
                   PageDecodeResult::UnknownFormat}),
    [](const ::testing::TestParamInfo<BrokenPage>& info) { return std::string(info.param.name); });

// ---- the reader over every layout ----

namespace {

// EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and only fit
// one returning void; a failed read still returns the model, possibly partly filled, and the
// caller's checks fail after it.
gms::DataFile readGood(const Bytes& bytes) {
    gms::DataFile model;
    std::string problem;
    EXPECT_EQ(gms::readDataFile(bytes, model, problem), gms::ReadResult::Ok) << problem;
    return model;
}

// The image an item must give: inside its target rectangle (clipped to the
// canvas) the source pixels, each repeated factor times across and down for
// an item stored at 1 / factor of its size; transparent elsewhere.
Bytes expectedImage(const writer::Page& page, const writer::Item& item, std::uint32_t width, std::uint32_t height,
                    std::uint32_t factor = 1) {
    // The canvas starts all zero, so every pixel outside the clipped target stays transparent.
    Bytes rgba(std::size_t{width} * height * 4, 0);
    // Rows run from targetY to the lesser of the canvas height and the target's bottom: a target 2
    // rows down and 5 high on a 4-row canvas covers rows 2 and 3 only.
    for (std::uint32_t y = item.targetY; y < std::min<std::uint32_t>(height, item.targetY + item.targetHeight); ++y) {
        for (std::uint32_t x = item.targetX; x < std::min<std::uint32_t>(width, item.targetX + item.targetWidth); ++x) {
            // Integer division by factor repeats each source pixel: with factor 2, canvas columns
            // targetX + 4 and targetX + 5 both read from sourceX + 2.
            const std::size_t from =
                ((item.sourceY + (y - item.targetY) / factor) * std::size_t{page.width} + item.sourceX +
                 (x - item.targetX) / factor) * 4;
            std::copy_n(page.rgba.begin() + static_cast<std::ptrdiff_t>(from), 4,
                        rgba.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * width + x) * 4));
        }
    }
    return rgba;
}

// Builds the image of the model's item index on its page, decoded from bytes.
gms::Image imageOf(const Bytes& bytes, const gms::DataFile& model, std::uint32_t item, std::uint32_t width,
                   std::uint32_t height) {
    // Each call decodes the item's whole page again, once per image built.
    DecodedPage page;
    std::string problem;
    EXPECT_EQ(gms::decodePage(bytes, model, model.items[item].page, page, problem), gms::ReadResult::Ok) << problem;
    gms::Image image;
    // EXPECT rather than ASSERT, as in readGood; on failure the default image is returned and the
    // caller's comparison fails too.
    EXPECT_TRUE(gms::buildImage(page, model.items[item], width, height, image));
    return image;
}

}  // namespace

class DataFileLayout : public ::testing::TestWithParam<std::uint32_t> {};

// A file of every resource kind, for each TXTR entry size and the versions
// that wrote it: what every record holds, where each sound's bytes are, and
// every image cut from its decoded page.
TEST_P(DataFileLayout, ReadsEveryResource) {
    // The parameter is the size of a TXTR entry; richDataFile writes the file of the matching
    // version, whose text is checked below.
    const std::uint32_t entryBytes = GetParam();
    const writer::DataFile spec = writer::richDataFile(entryBytes);
    const Bytes bytes = writer::buildDataFile(spec);
    const gms::DataFile model = readGood(bytes);
    // Only the 8-byte entries are GameMaker Studio 1 files; these have special version 0, the
    // Background layout, and one sound fewer, none in an audio group.
    const bool gms1 = entryBytes == 8;

    EXPECT_EQ(model.textureEntryBytes, entryBytes);
    EXPECT_EQ(model.version.text(), std::string(gms1                ? "1.4"
                                                 : entryBytes == 12 ? "2.3.2"
                                                 : entryBytes == 16 ? "2022.5"  // its "2zoq" has the length
                                                                    : "2022.9"));
    // Two pages; the images cut from each are counted per page.
    ASSERT_EQ(model.pages.size(), 2u);
    EXPECT_EQ(model.pages[0].images, 3u);  // two frames of hero, the background sky
    EXPECT_EQ(model.pages[1].images, 2u);  // the shrunk frame, the font's atlas

    ASSERT_EQ(model.sprites.size(), 4u);
    // Sprite 1 is absent yet keeps its place in the list, so sprites[2] is still the shrunk one
    // and indexes match the file's records.
    EXPECT_FALSE(model.sprites[1].present);
    const gms::Sprite& hero = model.sprites[0];
    EXPECT_EQ(hero.name, "hero");
    EXPECT_EQ(hero.specialVersion, gms1 ? 0u : 3u);
    ASSERT_EQ(hero.frames.size(), 2u);
    for (std::size_t f = 0; f < 2; ++f) {
        // Each hero frame is built on the sprite's 20 x 10 canvas and compared at factor 1.
        const gms::Image image = imageOf(bytes, model, hero.frames[f], hero.width, hero.height);
        EXPECT_FALSE(image.scaled);
        EXPECT_TRUE(image.rgba == expectedImage(spec.pages[0], spec.sprites[0].frames[f], 20, 10)) << "frame " << f;
    }
    const gms::Sprite& shrunk = model.sprites[2];
    ASSERT_EQ(shrunk.frames.size(), 1u);
    // The item itself says it is stored shrunk; buildImage marks the image scaled, and the 16 x 16
    // result equals page 1's source pixels repeated twice across and down.
    EXPECT_TRUE(model.items[shrunk.frames[0]].scaled());
    const gms::Image scaled = imageOf(bytes, model, shrunk.frames[0], 16, 16);
    EXPECT_TRUE(scaled.scaled);
    EXPECT_TRUE(scaled.rgba == expectedImage(spec.pages[1], spec.sprites[2].frames[0], 16, 16, 2));
    // Sprite 3 is present but has no frames.
    EXPECT_TRUE(model.sprites[3].frames.empty());

    ASSERT_EQ(model.backgrounds.size(), 2u);
    // GameMaker Studio 1 files give the Background layout, the later ones Tileset.
    EXPECT_EQ(model.backgrounds[0].layout, gms1 ? gms::BackgroundLayout::Background : gms::BackgroundLayout::Tileset);
    ASSERT_TRUE(model.backgrounds[0].item);
    EXPECT_TRUE(imageOf(bytes, model, *model.backgrounds[0].item, 64, 32).rgba ==
                expectedImage(spec.pages[0], *spec.backgrounds[0].image, 64, 32));
    // The second background has no item, so no image is cut for it.
    EXPECT_FALSE(model.backgrounds[1].item);

    ASSERT_EQ(model.fonts.size(), 2u);
    EXPECT_EQ(model.fonts[0].glyphs, 5u);
    ASSERT_TRUE(model.fonts[0].item);
    EXPECT_TRUE(imageOf(bytes, model, *model.fonts[0].item, 32, 16).rgba ==
                expectedImage(spec.pages[1], *spec.fonts[0].atlas, 32, 16));
    EXPECT_FALSE(model.fonts[1].present);

    // The later versions add sound 4, the one in audio group 1.
    ASSERT_EQ(model.sounds.size(), gms1 ? 4u : 5u);
    const gms::Sound& shot = model.sounds[0];
    EXPECT_EQ(shot.storage, gms::SoundStorage::DataFile);
    // The sound's bytes are found through its entry in the data file's AUDO list; the extension
    // comes from those bytes and the sound's type.
    EXPECT_EQ(gms::soundExtension(gms::audioBytes(bytes, model.audio[shot.entry]), shot.type), ".wav");
    EXPECT_TRUE(gms::audioBytes(bytes, model.audio[shot.entry]).size() == spec.audio[0]->size());
    EXPECT_FALSE(model.sounds[1].present);
    EXPECT_EQ(model.sounds[2].storage, gms::SoundStorage::Streamed);
    // A streamed sound keeps only its file name; its bytes are not in the data file.
    EXPECT_EQ(model.sounds[2].file, "music.ogg");
    EXPECT_EQ(model.sounds[3].storage, gms::SoundStorage::DataFile);
    // Sound 3 uses audio entry 2, not its own index 3, so the entry is shown to come from the
    // record rather than from the sound's position.
    EXPECT_EQ(model.sounds[3].entry, 2u);
    if (!gms1) {
        EXPECT_EQ(model.sounds[4].storage, gms::SoundStorage::AudioGroup);
        EXPECT_EQ(model.sounds[4].group, 1u);
        // Both group names are kept, the default first, so group 1 is "music".
        EXPECT_EQ(model.audioGroups, (std::vector<std::string>{"audiogroup_default", "music"}));
    }
}

// One instance per entry size, named Entries8, Entries12, Entries16 and Entries28.
INSTANTIATE_TEST_SUITE_P(TextureEntries, DataFileLayout, ::testing::Values(8u, 12u, 16u, 28u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                             return "Entries" + std::to_string(info.param);
                         });

namespace {

// A GameMaker Studio 2 file of one page and whatever the test adds.
writer::DataFile smallFile() {
    writer::DataFile file;
    // One 16 x 16 page stored as bzip2 QOI with the length; the tests put their items on page 0.
    file.pages = {{16, 16, writer::patternPixels(16, 16, 3), writer::PageFormat::Bzip2QoiWithLength, std::nullopt}};
    return file;
}

}  // namespace

// Special versions 1 to 3 put the frame list at different places; the
// frameless kinds (SWF, Spine, vector) have none.
TEST(DataFileRecords, SpriteSpecialVersionsAndKinds) {
    for (std::uint32_t version = 1; version <= 3; ++version) {
        for (std::uint32_t type = 0; type <= 3; ++type) {
            SCOPED_TRACE("version " + std::to_string(version) + " type " + std::to_string(type));
            writer::DataFile file = smallFile();
            // Sprite "t" is always of type 0 and follows "s", so a record of "s" read at the wrong
            // length would show up in the frames of "t".
            file.sprites = {{true, "s", 4, 4, version, type, {writer::wholeItem(0, 4, 4, 4, 4)}},
                            {true, "t", 2, 2, version, 0, {writer::wholeItem(0, 0, 0, 2, 2)}}};
            const gms::DataFile model = readGood(writer::buildDataFile(file));
            ASSERT_EQ(model.sprites.size(), 2u);
            // The type number is cast to the kind enumeration, so the kinds must keep these
            // numeric values.
            EXPECT_EQ(model.sprites[0].kind, static_cast<gms::SpriteKind>(type));
            // Only type 0 keeps its frame; the frameless kinds give an empty list even though the
            // spec lists one item for them.
            EXPECT_EQ(model.sprites[0].frames.size(), type == 0 ? 1u : 0u);
            EXPECT_EQ(model.sprites[1].frames.size(), 1u);
            EXPECT_EQ(model.sprites[0].specialVersion, version);
        }
    }
}

// The tileset record with and without the two later fields, told by where
// its tile ids end: before the next record, and at the chunk's end for the last.
TEST(DataFileRecords, TilesetLayouts) {
    for (const auto layout : {writer::BackgroundLayout::Tileset, writer::BackgroundLayout::TilesetExtended}) {
        writer::DataFile file = smallFile();
        file.backgroundLayout = layout;
        // Record "b" has no item; its tile width 4 and tile count 10 are checked below.
        file.backgrounds = {{true, "a", writer::wholeItem(0, 0, 0, 16, 16), 8, 8, 3, 1},
                            {true, "b", std::nullopt, 4, 4, 10, 2},
                            {true, "c", writer::wholeItem(0, 0, 0, 8, 8), 16, 16, 1, 1}};
        const gms::DataFile model = readGood(writer::buildDataFile(file));
        ASSERT_EQ(model.backgrounds.size(), 3u);
        const auto expected = layout == writer::BackgroundLayout::Tileset ? gms::BackgroundLayout::Tileset
                                                                           : gms::BackgroundLayout::TilesetExtended;
        // Every record of the chunk is read with the same layout.
        for (const gms::Background& b : model.backgrounds) EXPECT_EQ(b.layout, expected) << b.name;
        EXPECT_EQ(model.backgrounds[1].tileCount, 10u);
        EXPECT_EQ(model.backgrounds[1].tileWidth, 4u);
        // The version the reader reports follows the layout: at least 2024.14 exactly when the
        // later fields are there.
        EXPECT_EQ(model.version >= (gms::Version{2024, 14, 0}), layout == writer::BackgroundLayout::TilesetExtended);
    }
}

// Fonts with 0 to 4 fields before the glyph list; an empty font takes the
// count of the file's other fonts.
TEST(DataFileRecords, FontExtraFields) {
    for (std::uint32_t extras = 0; extras <= 4; ++extras) {
        SCOPED_TRACE(extras);
        writer::DataFile file = smallFile();
        file.fontExtras = extras;
        file.fonts = {{true, "empty", writer::wholeItem(0, 0, 0, 8, 8), 0},
                      {true, "full", writer::wholeItem(0, 0, 0, 16, 16), 4}};
        const gms::DataFile model = readGood(writer::buildDataFile(file));
        ASSERT_EQ(model.fonts.size(), 2u);
        // The number of extra fields is checked on the font that has glyphs.
        EXPECT_EQ(model.fonts[1].extraFields, extras);
        EXPECT_EQ(model.fonts[1].glyphs, 4u);
        EXPECT_EQ(model.fonts[0].glyphs, 0u);
    }
}

TEST(DataFileRecords, SoundRecordsOf36And40Bytes) {
    for (const std::uint32_t size : {36u, 40u}) {
        writer::DataFile file = smallFile();
        // Only the SOND record size changes between the two passes; the same three sounds must
        // read the same in both.
        file.soundRecordBytes = size;
        // Bytes opening with an ID3 tag header, with an MPEG frame's FF FB, and with two bytes of
        // no known kind.
        file.audio = {Bytes{'I', 'D', '3', 4}, Bytes{0xFF, 0xFB, 0x90}, Bytes{'?', '?'}};
        file.sounds = {{true, "a", 0x65, "", "a.mp3", 0, 0}, {true, "b", 0x65, "", "b.mp3", 0, 1},
                       {true, "c", 0x65, ".mid", "c.mid", 0, 2}};
        const Bytes bytes = writer::buildDataFile(file);
        const gms::DataFile model = readGood(bytes);
        EXPECT_EQ(model.soundRecordBytes, size);
        ASSERT_EQ(model.sounds.size(), 3u);
        const char* extensions[] = {".mp3", ".mp3", ".mid"};
        for (std::size_t i = 0; i < 3; ++i) {
            const gms::Sound& sound = model.sounds[i];
            EXPECT_EQ(gms::soundExtension(gms::audioBytes(bytes, model.audio[sound.entry]), sound.type), extensions[i]);
        }
    }
}

// Sounds of audio group 1 are the entries of audiogroup1.dat.
TEST(DataFileRecords, AudioGroupFile) {
    // The rich file of 28-byte entries has the sound voice, index 4, in audio group 1.
    const writer::DataFile spec = writer::richDataFile(28);
    const gms::DataFile model = readGood(writer::buildDataFile(spec));
    // The group file holds two entries, the second absent; the Ogg signature alone must make the
    // sound .ogg, as its type is empty below.
    const Bytes groupBytes = writer::buildAudioGroupFile({Bytes{'O', 'g', 'g', 'S', 1}, std::nullopt});
    gms::AudioGroupFile group;
    std::string problem;
    ASSERT_EQ(gms::readAudioGroupFile(groupBytes, group, problem), gms::ReadResult::Ok) << problem;
    ASSERT_EQ(group.audio.size(), 2u);
    EXPECT_FALSE(group.audio[1].present);
    // audioEntryOf resolves sound 4 against the group entries passed in, not the data file's AUDO
    // list.
    const gms::AudioEntry* entry = gms::audioEntryOf(model, 4, group.audio, problem);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(gms::soundExtension(gms::audioBytes(groupBytes, *entry), ""), ".ogg");
    // An entry the group file does not have is named.
    EXPECT_EQ(gms::audioEntryOf(model, 4, std::span<const gms::AudioEntry>(group.audio).first(0), problem), nullptr);
    // The problem names the record, the sound, the entry, the group file and how many entries that
    // file has.
    EXPECT_EQ(problem, "SOND record 4 (voice): audio entry 0 is not in audiogroup1.dat (0 entries)");
    // A whole data file handed to the group reader is refused as NotDataFile.
    EXPECT_EQ(gms::readAudioGroupFile(writer::buildDataFile(spec), group, problem), gms::ReadResult::NotDataFile);
}

// ---- damaged and foreign files ----

struct BrokenFile {
    const char* name;
    std::function<void(Bytes&, const writer::Layout&)> damage;  // applied to the rich file of 28-byte entries
    gms::ReadResult result;
    const char* problem;  // a part of the problem's text
};
void PrintTo(const BrokenFile& c, std::ostream* os) { *os << c.name; }

class DataFileDamage : public ::testing::TestWithParam<BrokenFile> {};

TEST_P(DataFileDamage, IsRefusedWithItsPlaceNamed) {
    const BrokenFile& c = GetParam();
    // Each case starts from a freshly laid out rich file of 28-byte entries; its layout gives the
    // offsets the damage writes at. In ItemOutsideItsPage, for one, the source x becomes 60, and
    // 60 + 12 = 72 passes the page's 64 columns.
    writer::LaidOut file = writer::layOutDataFile(writer::richDataFile(28));
    c.damage(file.bytes, file.layout);
    gms::DataFile model;
    std::string problem;
    EXPECT_EQ(gms::readDataFile(file.bytes, model, problem), c.result) << problem;
    // Only a part of the text is matched, so a case pins the place named without depending on the
    // whole wording.
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    // A refused file leaves the model with no chunks, whatever the failure.
    EXPECT_TRUE(model.chunks.empty());
}

namespace {

using Layout = writer::Layout;
// The frame count is the 32-bit field just before it, which FrameCountPastTheChunk writes at
// FirstFramePointer - 4.
constexpr std::size_t FirstFramePointer = 88;  // special version 3 in a GMS 2 file

// Replaces the whole file, for the cases that are not damaged GameMaker files at all.
void replaceWith(Bytes& bytes, const Bytes& with) { bytes = with; }
// Takes the bytes of text up to, and not including, its first zero byte.
Bytes textBytes(const char* text) { return Bytes(text, text + std::strlen(text)); }

// The file with every byte after the header of its chunk AUDO replaced as a
// conversion to UTF-8 would: each byte above 0x7F becomes EF BF BD.
Bytes reencoded(const Bytes& bytes) {
    // Works on every byte given, header included; a size field with no byte above 0x7F passes
    // unchanged. Each byte of 0x90 becomes three, so 300 such bytes become 900 while the FORM size
    // still gives the old length.
    Bytes out;
    for (const std::uint8_t b : bytes) {
        if (b < 0x80) {
            out.push_back(b);
        } else {
            out.insert(out.end(), {0xEF, 0xBF, 0xBD});
        }
    }
    return out;
}

}  // namespace

// The cases run in groups: the chunk walk, pointers and counts, texture items and pages, sounds,
// layouts no version has, and other files. Values such as 0x40000000 and 0x10000000 show in the
// messages in decimal, 1073741824 and 268435456.
INSTANTIATE_TEST_SUITE_P(
    Files, DataFileDamage,
    ::testing::Values(
        // The chunk walk.
        BrokenFile{"FormSizeDiffersFromTheFile", [](Bytes& b, const Layout&) { put32(b, 4, get32(b, 4) + 4); },
                   gms::ReadResult::Damaged, "FORM: its size"},
        BrokenFile{"WalkDoesNotEndAtTheFormsEnd",
                   [](Bytes& b, const Layout&) {
                       // Three bytes are appended and FORM's size grows by three, so the size
                       // check passes and the walk ends with 3 bytes that form no chunk.
                       b.insert(b.end(), {1, 2, 3});
                       put32(b, 4, get32(b, 4) + 3);
                   },
                   gms::ReadResult::Damaged, "3 bytes at"},
        BrokenFile{"ChunkPastTheFormsEnd",
                   [](Bytes& b, const Layout& l) { put32(b, l.chunks.at("AUDO") + 4, get32(b, l.chunks.at("AUDO") + 4) + 1); },
                   gms::ReadResult::Damaged, "chunk AUDO at"},
        BrokenFile{"ChunkNameNotLetters", [](Bytes& b, const Layout& l) { b[l.chunks.at("TPAG") + 1] = 'p'; },
                   gms::ReadResult::Damaged, "chunk TpAG"},
        // Pointers, strings and counts.
        BrokenFile{"StringOutsideTheFile", [](Bytes& b, const Layout& l) { put32(b, l.sprites[0], 0xFFFFFF00); },
                   gms::ReadResult::Damaged, "SPRT record 0: name: string reference 0xffffff00 lies outside the file"},
        BrokenFile{"StringWithoutItsZero", [](Bytes& b, const Layout& l) { b[l.strings.at("hero") + 4] = 'x'; },
                   gms::ReadResult::Damaged, "SPRT record 0: name: string at"},
        BrokenFile{"RecordPointerOutsideItsChunk",
                   [](Bytes& b, const Layout& l) { put32(b, l.chunks.at("SPRT") + 12, l.chunks.at("TPAG")); },
                   gms::ReadResult::Damaged, "SPRT record 0: pointer"},
        BrokenFile{"PointerListLongerThanItsChunk",
                   [](Bytes& b, const Layout& l) { put32(b, l.chunks.at("SPRT") + 8, 0x40000000); },
                   gms::ReadResult::Damaged, "SPRT: its list of 1073741824 records does not fit"},
        BrokenFile{"FramePointerOutsideTpag",
                   [](Bytes& b, const Layout& l) { put32(b, l.sprites[0] + FirstFramePointer, 16); },
                   gms::ReadResult::Damaged, "SPRT record 0 (hero): frame 0: texture item pointer 0x10 lies outside TPAG"},
        BrokenFile{"FrameCountPastTheChunk",
                   [](Bytes& b, const Layout& l) { put32(b, l.sprites[0] + FirstFramePointer - 4, 100000); },
                   gms::ReadResult::Damaged, "SPRT record 0 (hero): its 100000 frames do not fit"},
        // Texture items and pages.
        BrokenFile{"ItemOutsideItsPage", [](Bytes& b, const Layout& l) { put16(b, l.items[0], 60); },
                   gms::ReadResult::Damaged, "source rectangle 60,20 12 x 6 lies outside page 0 (64 x 64)"},
        BrokenFile{"ItemOnAPageThatIsNot", [](Bytes& b, const Layout& l) { put16(b, l.items[0] + 20, 7); },
                   gms::ReadResult::Damaged, "page 7 is not in TXTR (2 pages)"},
        BrokenFile{"ItemOutsideItsBounds", [](Bytes& b, const Layout& l) { put16(b, l.items[0] + 8, 100); },
                   gms::ReadResult::Damaged, "target rectangle 100,4 12 x 6 lies outside its bounds 20 x 10"},
        BrokenFile{"Page65536By65536",
                   [](Bytes& b, const Layout& l) {
                       // pageBlobs[0] is where page 0's stored bytes begin; the PNG signature and
                       // IHDR start written there give the page a size the reader must refuse.
                       const std::size_t blob = l.pageBlobs[0];
                       b[blob] = 0x89;
                       std::memcpy(&b[blob + 1], "PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\0\0\0\x01\0\0", 23);
                   },
                   gms::ReadResult::Damaged, "TXTR entry 0: the page is larger than 16384 x 16384"},
        BrokenFile{"PageDataOutsideTxtr", [](Bytes& b, const Layout& l) { put32(b, l.pageEntries[0] + 24, 8); },
                   gms::ReadResult::Damaged, "TXTR entry 0: page data offset 0x8 lies outside TXTR"},
        BrokenFile{"PageDataPastTxtr",
                   [](Bytes& b, const Layout& l) { put32(b, l.pageEntries[1] + 8, 0x7FFFFFFF); },
                   gms::ReadResult::Damaged, "TXTR entry 1: page data of 2147483647 bytes"},
        BrokenFile{"PageSizeDiffersFromItsEntry",
                   [](Bytes& b, const Layout& l) { put32(b, l.pageEntries[0] + 12, 65); },
                   gms::ReadResult::Damaged, "TXTR entry 0: its size 65 x 64 differs from the page's 64 x 64"},
        // Sounds.
        BrokenFile{"AudioEntryPastItsChunk", [](Bytes& b, const Layout& l) { put32(b, l.audio[0], 0x10000000); },
                   gms::ReadResult::Damaged, "AUDO entry 0: its length 268435456 runs past the end of AUDO"},
        BrokenFile{"SoundOfAnAbsentEntry", [](Bytes& b, const Layout& l) { put32(b, l.sounds[0] + 32, 1); },
                   gms::ReadResult::Damaged, "SOND record 0 (shot): audio entry 1 is not in AUDO (3 entries)"},
        BrokenFile{"SoundOfAGroupThatIsNot", [](Bytes& b, const Layout& l) { put32(b, l.sounds[4] + 28, 5); },
                   gms::ReadResult::Damaged, "SOND record 4 (voice): audio group 5 is not in AGRP (2 groups)"},
        // Layouts no known version has.
        BrokenFile{"TextureEntriesOf20Bytes",
                   [](Bytes& b, const Layout& l) { put32(b, l.chunks.at("TXTR") + 16, l.pageEntries[0] + 20); },
                   gms::ReadResult::Incompatible, "TXTR: entries of 20 bytes"},
        BrokenFile{"SpriteSpecialVersion4", [](Bytes& b, const Layout& l) { put32(b, l.sprites[0] + 60, 4); },
                   gms::ReadResult::Incompatible, "SPRT record 0 (hero): special version 4"},
        BrokenFile{"SpriteType9", [](Bytes& b, const Layout& l) { put32(b, l.sprites[0] + 64, 9); },
                   gms::ReadResult::Incompatible, "SPRT record 0 (hero): sprite type 9"},
        BrokenFile{"TilesetOfNoKnownLayout", [](Bytes& b, const Layout& l) { put32(b, l.backgrounds[0] + 48, 1000); },
                   gms::ReadResult::Incompatible, "BGND: tileset records of a layout no known version has"},
        BrokenFile{"SoundRecordsOf44Bytes",
                   [](Bytes& b, const Layout& l) { put32(b, l.chunks.at("SOND") + 20, l.sounds[0] + 44); },
                   gms::ReadResult::Incompatible, "SOND: records of 44 bytes"},
        BrokenFile{"BigEndian",
                   [](Bytes& b, const Layout&) {
                       // FORM and GEN8 written back to front, as a big-endian file shows them,
                       // refused as Incompatible rather than NotDataFile.
                       std::memcpy(&b[0], "MROF", 4);
                       std::memcpy(&b[8], "8NEG", 4);
                   },
                   gms::ReadResult::Incompatible, "big-endian"},
        // Other files.
        BrokenFile{"TextPlaceholder",
                   [](Bytes& b, const Layout&) { replaceWith(b, textBytes("placeholder for data.win\n")); },
                   gms::ReadResult::NotDataFile, "does not start with FORM"},
        BrokenFile{"ZipArchive",
                   [](Bytes& b, const Layout&) { replaceWith(b, textBytes("PK\x03\x04\x14\0\0\0\x08\0game.unx")); },
                   gms::ReadResult::NotDataFile, "does not start with FORM"},
        BrokenFile{"AnotherIffFile",
                   [](Bytes& b, const Layout&) { replaceWith(b, textBytes("FORM\0\0\0\x0c" "AIFFCOMM\0\0\0\0")); },
                   gms::ReadResult::NotDataFile, "first chunk is not GEN8"},
        BrokenFile{"AudioGroupAlone",
                   [](Bytes& b, const Layout&) { replaceWith(b, writer::buildAudioGroupFile({Bytes{1, 2, 3}})); },
                   gms::ReadResult::AudioGroupAlone, "open the data file beside it"},
        BrokenFile{"ReencodedAudioGroup",
                   [](Bytes& b, const Layout&) {
                       // 300 bytes of 0x90, each above 0x7F, so the reencoded file is 600 bytes
                       // longer than its FORM size says.
                       replaceWith(b, reencoded(writer::buildAudioGroupFile({Bytes(300, 0x90)})));
                   },
                   gms::ReadResult::Damaged, "FORM: its size (320 + 8 bytes) differs from the file's size"}),
    [](const ::testing::TestParamInfo<BrokenFile>& info) { return std::string(info.param.name); });

// ---- images, sound names, streamed files ----

// A target rectangle beyond the canvas is clipped; the rest stays transparent.
TEST(DataFileImages, TargetClippedToTheCanvas) {
    // An 8 x 8 QOI page of pattern pixels.
    writer::Page page{8, 8, writer::patternPixels(8, 8, 5), writer::PageFormat::Qoi, std::nullopt};
    DecodedPage decoded;
    ASSERT_EQ(decodeTexturePage(writer::encodePage(page), decoded), PageDecodeResult::Ok);
    gms::TextureItem item;
    // Source 6 x 5 at (2, 1), placed at (3, 2) within bounds of 12 x 12.
    item.sourceX = 2;
    item.sourceY = 1;
    item.sourceWidth = item.targetWidth = 6;
    item.sourceHeight = item.targetHeight = 5;
    item.targetX = 3;
    item.targetY = 2;
    item.boundWidth = item.boundHeight = 12;
    gms::Image image;
    // On a 5 x 4 canvas only columns 3 and 4 and rows 2 and 3 of the target fit: four pixels from
    // source x 2 to 3, y 1 to 2, with the rest transparent.
    ASSERT_TRUE(gms::buildImage(decoded, item, 5, 4, image));
    // The same rectangles in the writer's item type, which expectedImage takes.
    writer::Item written{0, 2, 1, 6, 5, 3, 2, 6, 5, 12, 12};
    EXPECT_EQ(image.width, 5u);
    EXPECT_EQ(image.height, 4u);
    EXPECT_TRUE(image.rgba == expectedImage(page, written, 5, 4));
}

TEST(DataFileSounds, ExtensionFromTheBytes) {
    const struct {
        Bytes bytes;
        const char* type;
        const char* extension;
    } cases[] = {
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, ".mp3", ".wav"},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, "", ""},
        {{'O', 'g', 'g', 'S'}, ".wav", ".ogg"},
        {{'I', 'D', '3', 3}, "", ".mp3"},
        {{0xFF, 0xFB}, "", ".mp3"},    // MPEG-1 layer III
        {{0xFF, 0xF1}, ".aac", ".aac"},  // ADTS (layer bits 00): not MPEG audio
        {Bytes(128, 0), ".wav", ".wav"},
        {Bytes(128, 0), "wav", ""},
        {Bytes(128, 0), "./../x", ""},
        {Bytes(128, 0), ".w\\a", ""},
        {{}, "", ""},
    };
    // A signature in the bytes wins over the type, so ".mp3" beside RIFF WAVE gives ".wav"; with
    // none, the type is used only as a plain ".name", so "wav", "./../x" and ".w\\a" give nothing,
    // as do RIFF that is not WAVE and empty bytes.
    for (const auto& c : cases) EXPECT_EQ(gms::soundExtension(c.bytes, c.type), c.extension) << c.type;
}

TEST(DataFileSounds, StreamedNamesStayInsideTheFolder) {
    // Subfolders with either slash are accepted, and so are dots inside a name, "..ogg" included,
    // as it is no ".." part.
    for (const char* name : {"music.ogg", "sounds/music.ogg", "sounds\\music.ogg", "a.b.ogg", "..ogg"}) {
        EXPECT_TRUE(gms::streamedNameStaysInside(name)) << name;
    }
    // Refused: empty, any ".." part, absolute and UNC paths, a drive letter with or without a
    // slash, a colon stream, a part ". ", an empty part between slashes, and a control character.
    for (const char* name : {"", "../music.ogg", "sounds/../../music.ogg", "..\\music.ogg", "/etc/passwd",
                             "\\\\server\\share\\x.ogg", "C:\\music.ogg", "C:music.ogg", "music.ogg:stream", ". ./x",
                             "sounds//x.ogg", "x/..", "a\tb"}) {
        EXPECT_FALSE(gms::streamedNameStaysInside(name)) << name;
    }
    // Built with length 3 so the zero byte stays inside the name; a char pointer would end the
    // name at it.
    EXPECT_FALSE(gms::streamedNameStaysInside(std::string_view("a\0b", 3)));
}
