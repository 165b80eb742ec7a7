#include "reader/record_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "reader/byte_order.h"

namespace tarnwick {

namespace {

// BMP file header: 'B', 'M', then the file's size as a 32-bit little-endian integer.
constexpr std::size_t BitmapSizeAt = 2;
constexpr std::size_t BitmapFileHeader = 14;

// Readies z for a new stream: inflateInit the first time, inflateReset after.
bool readyStream(z_stream& z, bool& ready) {
    if (!ready) {
        z = z_stream{};
        if (inflateInit(&z) != Z_OK) return false;
        ready = true;
        return true;
    }
    return inflateReset(&z) == Z_OK;
}

}  // namespace

RecordStream::RecordStream() : window(new std::uint8_t[WindowSize]), view(window.get()) {}

RecordStream::~RecordStream() {
    if (streamReady) inflateEnd(&stream);
    if (innerReady) inflateEnd(&inner);
}

void RecordStream::start(std::span<const std::uint8_t> block, std::size_t keepUpTo) {
    status = BlockProblem::None;
    pieceStopped = false;
    streamEnded = false;
    replaying = false;
    view = window.get();
    begin = end = 0;
    copy.clear();
    whole = {};
    trailingBytes = false;
    copyLimit = keepUpTo;
    copying = keepUpTo > 0;
    if (!readyStream(stream, streamReady)) {
        status = BlockProblem::OutOfMemory;
        return;
    }
    // Block lengths are 32-bit, so the block always fits one avail_in.
    stream.next_in = const_cast<Bytef*>(block.data());
    stream.avail_in = static_cast<uInt>(block.size());
}

// Inflates z into out until at least one byte comes out, the stream ends
// (ended) or it fails (the record's status); answers the bytes that came out.
std::size_t RecordStream::inflateSome(z_stream& z, bool& ended, std::uint8_t* out, std::size_t room) {
    if (failed() || ended || room == 0) return 0;
    const uInt offered = room > UINT_MAX ? UINT_MAX : static_cast<uInt>(room);
    for (;;) {
        z.next_out = out;
        z.avail_out = offered;
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = offered - z.avail_out;
        switch (rc) {
        case Z_STREAM_END: ended = true; return produced;
        case Z_OK:
        case Z_BUF_ERROR:
            if (produced > 0) return produced;
            // Nothing came out with room to spare: the input has run out.
            if (z.avail_in == 0) {
                fail(BlockProblem::StreamCutShort);
                return 0;
            }
            if (rc == Z_BUF_ERROR) {
                fail(BlockProblem::NotZlibStream);
                return 0;
            }
            break;  // zlib read a header and gave nothing yet: go on
        case Z_MEM_ERROR: fail(BlockProblem::OutOfMemory); return 0;
        default: fail(BlockProblem::NotZlibStream); return 0;  // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
        }
    }
}

// Refills the empty window; false when the record has no more bytes (the
// stream ended: RecordCutShort) or fails.
bool RecordStream::fill() {
    if (failed()) return false;
    if (!replaying) {
        view = window.get();
        begin = 0;
        end = inflateSome(stream, streamEnded, view, WindowSize);
        keep(view, end);
        if (end > 0) return true;
    }
    fail(BlockProblem::RecordCutShort);
    return false;
}

// While copying, the record's bytes as they come out of the stream.
void RecordStream::keep(const std::uint8_t* bytes, std::size_t n) {
    if (!copying || n == 0) return;
    if (n > copyLimit - copy.size()) {
        copying = false;  // too large to keep: a second reading inflates again
        copy.clear();
        return;
    }
    try {
        // Room for the largest record kept, once: its pages cost only as
        // they are written, and the copy never moves while it grows.
        if (copy.capacity() < copyLimit) copy.reserve(copyLimit);
        copy.insert(copy.end(), bytes, bytes + n);
    } catch (const std::bad_alloc&) {
        copying = false;
        std::vector<std::uint8_t>().swap(copy);
    }
}

void RecordStream::startInflated(std::span<std::uint8_t> record, bool bytesAfterStream) {
    status = BlockProblem::None;
    pieceStopped = false;
    streamEnded = true;
    copy.clear();
    copying = false;
    whole = record;
    trailingBytes = bytesAfterStream;
    replaying = true;
    view = record.data();
    begin = 0;
    end = record.size();
}

std::span<std::uint8_t> RecordStream::readInPlace(std::size_t n) {
    if (failed()) return {};
    if (end - begin < n) {
        begin = end;
        fail(BlockProblem::RecordCutShort);
        return {};
    }
    const std::span<std::uint8_t> bytes(view + begin, n);
    begin += n;
    return bytes;
}

bool RecordStream::replay() {
    if (whole.data() != nullptr) {
        if (failed()) return false;
        view = whole.data();
        begin = 0;
        end = whole.size();
        trailingBytes = false;  // the first reading reported them
        pieceStopped = false;
        return true;
    }
    if (!copying || failed() || !streamEnded) return false;
    copying = false;
    replaying = true;
    view = copy.data();
    begin = 0;
    end = copy.size();
    pieceStopped = false;
    return true;
}

std::int32_t RecordStream::readInt32() {
    std::uint8_t bytes[4];
    return readInto(bytes) ? littleEndian32(bytes) : 0;
}

void RecordStream::skip(std::uint64_t n) {
    while (n > 0) {
        if (begin == end && !fill()) return;
        const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(n, end - begin));
        begin += taken;
        n -= taken;
    }
}

std::uint32_t RecordStream::readLength() {
    const std::int32_t length = readInt32();
    if (length < 0) {
        fail(BlockProblem::RecordCutShort);
        return 0;
    }
    return static_cast<std::uint32_t>(length);
}

void RecordStream::skipCounted() { skip(readLength()); }

std::string RecordStream::readString() {
    std::uint64_t left = readLength();
    std::string text;
    bool cut = false;  // a zero byte was seen: what follows is passed over
    while (left > 0 && !failed()) {
        if (begin == end && !fill()) break;
        const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(left, end - begin));
        if (!cut) {
            const char* from = reinterpret_cast<const char*>(view + begin);
            const void* zero = std::memchr(from, 0, taken);
            const std::size_t kept = zero ? static_cast<const char*>(zero) - from : taken;
            text.append(from, kept);
            cut = zero != nullptr;
        }
        begin += taken;
        left -= taken;
    }
    return failed() ? std::string() : text;
}

bool RecordStream::readInto(std::span<std::uint8_t> destination) {
    std::size_t done = 0;
    // What the window holds first, then straight into the destination.
    const std::size_t buffered = std::min(destination.size(), end - begin);
    if (buffered > 0) std::memcpy(destination.data(), view + begin, buffered);
    begin += buffered;
    done = buffered;
    while (done < destination.size()) {
        const std::size_t produced = replaying ? 0
            : inflateSome(stream, streamEnded, destination.data() + done, destination.size() - done);
        keep(destination.data() + done, produced);
        if (produced == 0) {
            fail(BlockProblem::RecordCutShort);  // unless inflating failed first
            return false;
        }
        done += produced;
    }
    return !failed();
}

bool RecordStream::readPieces(std::uint64_t n, const Piece& piece) {
    while (n > 0) {
        if (begin == end && !fill()) return false;
        const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(n, end - begin));
        if (!piece({view + begin, taken})) {
            pieceStopped = true;
            return false;
        }
        begin += taken;
        n -= taken;
    }
    return !failed();
}

BlockProblem RecordStream::finish() {
    if (failed()) return status;
    if (begin != end) return status = BlockProblem::RecordTooLong;
    if (replaying) {
        // The first reading of a record inflated elsewhere reports bytes
        // after its stream; a replay was preceded by a finished reading.
        return trailingBytes ? status = BlockProblem::BytesAfterStream : BlockProblem::None;
    }
    if (!streamEnded) {
        // One byte more is enough to know; the stream may also just end here.
        std::uint8_t extra;
        if (inflateSome(stream, streamEnded, &extra, 1) > 0) return status = BlockProblem::RecordTooLong;
        if (failed()) return status;
    }
    if (stream.avail_in > 0) return status = BlockProblem::BytesAfterStream;
    return BlockProblem::None;
}

BlockProblem RecordStream::readNestedBitmap(std::uint32_t length, const Piece& piece, std::uint64_t& bitmapSize) {
    bitmapSize = 0;
    if (failed()) return BlockProblem::None;
    if (!innerWindow) innerWindow.reset(new (std::nothrow) std::uint8_t[WindowSize]);
    if (!innerWindow || !readyStream(inner, innerReady)) {
        fail(BlockProblem::OutOfMemory);
        return BlockProblem::None;
    }
    // The inner stream's problems are its own, not the record's: they are
    // kept apart from the record's status.
    const BlockProblem recordStatus = status;
    BlockProblem innerProblem = BlockProblem::None;
    bool innerEnded = false;
    std::uint8_t header[BitmapFileHeader];
    std::uint64_t produced = 0;
    std::uint64_t stated = 0;
    std::uint64_t left = length;

    while (!innerEnded) {
        if (left == 0) return BlockProblem::StreamCutShort;  // its bytes end before its stream
        if (begin == end && !fill()) return BlockProblem::None;  // the record ends inside it
        const std::size_t offered = static_cast<std::size_t>(std::min<std::uint64_t>(left, end - begin));
        inner.next_in = view + begin;
        inner.avail_in = static_cast<uInt>(offered);
        // zlib may hold output back when the window fills: drain it before more input.
        bool windowFilled = true;
        while (!innerEnded && (inner.avail_in > 0 || windowFilled)) {
            // inflateSome reports through the record's status: borrow it for the inner stream.
            const std::size_t out = inflateSome(inner, innerEnded, innerWindow.get(), WindowSize);
            if (failed()) {
                innerProblem = status;
                status = recordStatus;
                // Input that ran out is only this piece of the record: more may follow.
                if (innerProblem == BlockProblem::StreamCutShort) {
                    innerProblem = BlockProblem::None;
                    break;
                }
                return innerProblem;
            }
            windowFilled = out == WindowSize;
            const std::span<const std::uint8_t> bytes(innerWindow.get(), out);
            // The file header comes first: it says how far the stream may go.
            for (std::size_t i = 0; produced + i < BitmapFileHeader && i < bytes.size(); ++i) {
                header[produced + i] = bytes[i];
            }
            if (produced < BitmapFileHeader && produced + out >= BitmapFileHeader) {
                if (header[0] != 'B' || header[1] != 'M') return BlockProblem::NotBitmap;
                stated = static_cast<std::uint32_t>(littleEndian32(header + BitmapSizeAt));
                if (stated < SmallestBitmap) return BlockProblem::NotBitmap;
            }
            produced += out;
            if (produced >= BitmapFileHeader && produced > stated) return BlockProblem::BitmapSizeMismatch;
            if (piece && out > 0 && !piece(bytes)) {
                pieceStopped = true;
                return BlockProblem::None;
            }
        }
        const std::size_t consumed = offered - inner.avail_in;
        begin += consumed;
        left -= consumed;
    }
    if (produced < BitmapFileHeader) return BlockProblem::NotBitmap;
    if (produced != stated) return BlockProblem::BitmapSizeMismatch;
    if (left > 0) return BlockProblem::BytesAfterStream;
    bitmapSize = produced;
    return BlockProblem::None;
}

}  // namespace tarnwick
