// Texture pages stored as GameMaker's QOI variant ("fioq"), plain or
// compressed with bzip2 ("2zoq").
//
// The opcode stream has the shape of QOI's early draft, not of QOI 1.0: no
// channel count, colour space or end marker, its length in the header, and
// these opcodes (the current pixel starts as 0, 0, 0, 255; every pixel an
// opcode gives is then stored in a table of 64 at (r ^ g ^ b ^ a) & 63, after
// every opcode, runs and table look-ups included):
//   00iiiiii                     the pixel in the table at i
//   010nnnnn                     the current pixel n + 1 times
//   011nnnnn nnnnnnnn            the current pixel n + 33 times
//   10rrggbb                     r, g, b plus 2-bit differences
//   110rrrrr ggggbbbb            r plus a 5-bit, g and b plus 4-bit differences
//   1110rrrr rgggggbb bbbaaaaa   r, g, b, a plus 5-bit differences
//   1111RGBA                     the channels whose bit is set, a byte each, follow
// The differences are plain two's-complement fields (a 2-bit 3 is -1), with
// none of the +2/+8/+16 bias of the draft's description; channel arithmetic
// wraps modulo 256. A stream must give exactly width x height pixels and end
// exactly on its stored length.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <bzlib.h>

#include "image/texture_page_decoders.h"

namespace tarnwick::page_decoders {

namespace {

constexpr std::size_t QoiHeaderBytes = 12;
// The most pixels one byte of a stream can stand for: a 2-byte long run gives 8224.
constexpr std::uint64_t MostPixelsPerStreamByte = 4112;
// The largest QOI stream of a pixel: an opcode and four channel bytes.
constexpr std::uint64_t MostStreamBytesPerPixel = 5;
// A "2zoq" header without and with the length field, each followed by "BZh".
constexpr std::size_t ShortBzip2Header = 8;
constexpr std::size_t LongBzip2Header = 12;
// Room for the decompressed stream at first; doubled while it fills.
constexpr std::size_t FirstBzip2Room = std::size_t{1} << 16;

std::uint16_t littleEndian16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t littleEndian32(const std::uint8_t* p) {
    return std::uint32_t{littleEndian16(p)} | std::uint32_t{littleEndian16(p + 2)} << 16;
}

// A 2-, 4- or 5-bit two's-complement field, as the byte to add.
template <unsigned Bits>
std::uint8_t signedField(unsigned value) {
    constexpr unsigned sign = 1u << (Bits - 1);
    return static_cast<std::uint8_t>((value ^ sign) - sign);
}

// Decodes the opcodes of stream into pixels (pixels x 4 bytes at out).
PageDecodeResult decodeOpcodes(std::span<const std::uint8_t> stream, std::uint8_t* out, std::uint64_t pixels) {
    const std::uint8_t* p = stream.data();
    const std::uint8_t* const end = p + stream.size();
    std::uint8_t px[4] = {0, 0, 0, 255};
    std::uint8_t table[64][4] = {};
    std::uint64_t done = 0;
    while (done < pixels) {
        if (p == end) return PageDecodeResult::QoiStopsShort;
        const std::uint8_t op = *p++;
        const std::ptrdiff_t left = end - p;
        std::uint64_t count = 1;
        if (op < 0x40) {
            std::memcpy(px, table[op], 4);
        } else if (op < 0x60) {
            count = (op & 0x1Fu) + 1;
        } else if (op < 0x80) {
            if (left < 1) return PageDecodeResult::QoiOverrun;
            count = ((op & 0x1Fu) << 8 | *p++) + 33;
        } else if (op < 0xC0) {
            px[0] += signedField<2>(op >> 4 & 3);
            px[1] += signedField<2>(op >> 2 & 3);
            px[2] += signedField<2>(op & 3);
        } else if (op < 0xE0) {
            if (left < 1) return PageDecodeResult::QoiOverrun;
            const std::uint8_t b2 = *p++;
            px[0] += signedField<5>(op & 0x1Fu);
            px[1] += signedField<4>(b2 >> 4);
            px[2] += signedField<4>(b2 & 0x0Fu);
        } else if (op < 0xF0) {
            if (left < 2) return PageDecodeResult::QoiOverrun;
            const std::uint8_t b2 = p[0];
            const std::uint8_t b3 = p[1];
            p += 2;
            px[0] += signedField<5>((op & 0x0Fu) << 1 | b2 >> 7);
            px[1] += signedField<5>((b2 & 0x7Cu) >> 2);
            px[2] += signedField<5>((b2 & 0x03u) << 3 | b3 >> 5);
            px[3] += signedField<5>(b3 & 0x1Fu);
        } else {
            if (left < std::popcount(static_cast<unsigned>(op & 0x0F))) return PageDecodeResult::QoiOverrun;
            for (int channel = 0; channel < 4; ++channel) {
                if (op & (8 >> channel)) px[channel] = *p++;
            }
        }
        std::memcpy(table[(px[0] ^ px[1] ^ px[2] ^ px[3]) & 63], px, 4);
        if (count > pixels - done) return PageDecodeResult::QoiOverrun;
        for (std::uint8_t* at = out + done * 4; count > 0; --count, at += 4, ++done) std::memcpy(at, px, 4);
    }
    return p == end ? PageDecodeResult::Ok : PageDecodeResult::QoiOverrun;
}

// Where the bzip2 stream of a "2zoq" starts and what its header says.
struct Bzip2Header {
    TexturePageSize size;
    std::size_t streamAt = 0;
    bool hasLength = false;
    std::uint32_t qoiLength = 0;  // the "fioq" file's length, when hasLength
};

bool bzip2MagicAt(std::span<const std::uint8_t> blob, std::size_t at) {
    return blob.size() >= at + 3 && std::memcmp(blob.data() + at, "BZh", 3) == 0;
}

PageDecodeResult readBzip2Header(std::span<const std::uint8_t> blob, Bzip2Header& header) {
    if (bzip2MagicAt(blob, ShortBzip2Header)) {
        header.streamAt = ShortBzip2Header;
    } else if (bzip2MagicAt(blob, LongBzip2Header)) {
        header.streamAt = LongBzip2Header;
        header.hasLength = true;
        header.qoiLength = littleEndian32(blob.data() + ShortBzip2Header);
    } else {
        return blob.size() < LongBzip2Header + 3 ? PageDecodeResult::Truncated : PageDecodeResult::Bzip2Damaged;
    }
    return checkedSize(littleEndian16(blob.data() + 4), littleEndian16(blob.data() + 6), header.size);
}

struct FreeBzip2 {
    bz_stream* stream;
    ~FreeBzip2() { BZ2_bzDecompressEnd(stream); }
};

using Buffer = std::unique_ptr<std::uint8_t, FreeMemory>;

// The length of the "fioq" file a "2zoq" holds, read from its own header (the
// first 12 bytes out of the bzip2 stream) and checked against the "2zoq"
// header: the same width and height, the length field where there is one, no
// more than the largest "fioq" of the page and a stream long enough for it.
PageDecodeResult innerLength(const std::uint8_t* qoi, const Bzip2Header& header, std::uint64_t& length) {
    if (std::memcmp(qoi, "fioq", 4) != 0) return PageDecodeResult::Bzip2Damaged;
    if (littleEndian16(qoi + 4) != header.size.width || littleEndian16(qoi + 6) != header.size.height) {
        return PageDecodeResult::SizeMismatch;
    }
    const std::uint64_t stream = littleEndian32(qoi + 8);
    const std::uint64_t pixels = std::uint64_t{header.size.width} * header.size.height;
    length = QoiHeaderBytes + stream;
    if (header.hasLength && length != header.qoiLength) return PageDecodeResult::Bzip2LengthMismatch;
    if (stream > MostStreamBytesPerPixel * pixels) return PageDecodeResult::Bzip2TooLong;
    if (pixels > MostPixelsPerStreamByte * stream) return PageDecodeResult::QoiStopsShort;
    return PageDecodeResult::Ok;
}

// Decompresses the one bzip2 stream at the start of input into out. Its
// output may not pass the length of the "fioq" file it holds, known from the
// "2zoq" header's length field, or from the "fioq" header as soon as its 12
// bytes are out (else the largest "fioq" of the page): a stream that would
// give more is refused when its output passes that, however much more it
// would give, and one whose first bytes are no "fioq" of the page at once.
// The buffer grows with what the stream gives.
PageDecodeResult decompressBzip2(std::span<const std::uint8_t> input, const Bzip2Header& header, Buffer& out,
                                 std::size_t& produced) {
    bz_stream stream{};
    switch (BZ2_bzDecompressInit(&stream, 0, 0)) {
    case BZ_OK: break;
    case BZ_MEM_ERROR: return PageDecodeResult::OutOfMemory;
    default: return PageDecodeResult::Bzip2Damaged;
    }
    const FreeBzip2 freeStream{&stream};
    // bzip2's counts are unsigned int; a page is far smaller.
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
    stream.avail_in = static_cast<unsigned>(std::min<std::size_t>(input.size(), UINT_MAX));
    const std::uint64_t pixels = std::uint64_t{header.size.width} * header.size.height;
    std::uint64_t limit = header.hasLength ? header.qoiLength : QoiHeaderBytes + MostStreamBytesPerPixel * pixels;
    bool headerRead = false;
    std::size_t room = 0;
    produced = 0;
    for (;;) {
        if (!headerRead && produced >= QoiHeaderBytes) {
            if (const PageDecodeResult result = innerLength(out.get(), header, limit); result != PageDecodeResult::Ok) {
                return result;
            }
            headerRead = true;
        }
        // Room for one byte beyond the limit tells a stream that gives exactly
        // the limit from one that gives more.
        if (produced > limit) return PageDecodeResult::Bzip2TooLong;
        const std::uint64_t most = limit + 1;
        if (produced == room) {
            const auto grown = static_cast<std::size_t>(
                std::min<std::uint64_t>(most, std::max<std::uint64_t>(FirstBzip2Room, std::uint64_t{room} * 2)));
            auto* bigger = static_cast<std::uint8_t*>(std::realloc(out.get(), grown));
            if (bigger == nullptr) return PageDecodeResult::OutOfMemory;
            static_cast<void>(out.release());
            out.reset(bigger);
            room = grown;
        }
        stream.next_out = reinterpret_cast<char*>(out.get() + produced);
        stream.avail_out = static_cast<unsigned>(std::min<std::uint64_t>(std::min<std::uint64_t>(room, most) - produced, UINT_MAX));
        const int result = BZ2_bzDecompress(&stream);
        produced = static_cast<std::size_t>(reinterpret_cast<std::uint8_t*>(stream.next_out) - out.get());
        if (result == BZ_STREAM_END) break;
        if (result == BZ_MEM_ERROR) return PageDecodeResult::OutOfMemory;
        if (result != BZ_OK) return PageDecodeResult::Bzip2Damaged;
        if (stream.avail_in == 0 && stream.avail_out != 0) return PageDecodeResult::Bzip2Damaged;
    }
    if (!headerRead) {
        if (produced < QoiHeaderBytes) return PageDecodeResult::Bzip2Damaged;
        if (const PageDecodeResult result = innerLength(out.get(), header, limit); result != PageDecodeResult::Ok) {
            return result;
        }
    }
    if (produced > limit) return PageDecodeResult::Bzip2TooLong;
    return produced < limit ? PageDecodeResult::Bzip2LengthMismatch : PageDecodeResult::Ok;
}

}  // namespace

PageDecodeResult qoiSize(std::span<const std::uint8_t> blob, TexturePageSize& size) {
    if (blob.size() < QoiHeaderBytes) return PageDecodeResult::Truncated;
    return checkedSize(littleEndian16(blob.data() + 4), littleEndian16(blob.data() + 6), size);
}

PageDecodeResult decodeQoi(std::span<const std::uint8_t> blob, DecodedPage& page) {
    TexturePageSize size;
    if (const PageDecodeResult result = qoiSize(blob, size); result != PageDecodeResult::Ok) return result;
    const std::uint64_t streamLength = littleEndian32(blob.data() + 8);
    if (QoiHeaderBytes + streamLength > blob.size()) return PageDecodeResult::Truncated;
    const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
    // Too short a stream for the page is found before the pixels are allocated.
    if (pixels > MostPixelsPerStreamByte * streamLength) return PageDecodeResult::QoiStopsShort;
    if (const PageDecodeResult result = allocatePixels(size, page); result != PageDecodeResult::Ok) return result;
    return decodeOpcodes(blob.subspan(QoiHeaderBytes, static_cast<std::size_t>(streamLength)), page.rgba.get(),
                         pixels);
}

PageDecodeResult bzip2QoiSize(std::span<const std::uint8_t> blob, TexturePageSize& size) {
    Bzip2Header header;
    const PageDecodeResult result = readBzip2Header(blob, header);
    size = header.size;
    return result;
}

PageDecodeResult decodeBzip2Qoi(std::span<const std::uint8_t> blob, DecodedPage& page) {
    Bzip2Header header;
    if (const PageDecodeResult result = readBzip2Header(blob, header); result != PageDecodeResult::Ok) return result;
    Buffer qoi;  // the decompressed "fioq" file, its header checked
    std::size_t produced = 0;
    if (const PageDecodeResult result = decompressBzip2(blob.subspan(header.streamAt), header, qoi, produced);
        result != PageDecodeResult::Ok) {
        return result;
    }
    return decodeQoi({qoi.get(), produced}, page);
}

}  // namespace tarnwick::page_decoders
