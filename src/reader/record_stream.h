// Reading one Game Maker 8.x record field by field while its zlib stream is
// inflated, without holding the record.
//
// Every 8.x resource is one zlib stream whose inflated bytes are a record of
// fields whose lengths the record itself declares. RecordStream inflates only
// as far as the fields read so far reach, into a small window that it reuses:
// integers and names are taken from the window, fields passed over are
// inflated and dropped, and bulk fields (pixels, a sound's data) are inflated
// straight into the caller's memory or handed on in pieces. So what a record
// costs in memory follows what the caller keeps, never a length the record
// declares, and a stream that expands a thousand times costs no more than
// the fields it really holds. finish() checks that the record ends exactly
// on its last field and that the stream ends exactly at the end of its block.
//
// A read that cannot be completed sets a problem that lasts; from then on
// every read gives 0, "" or nothing. The problems:
//   NotZlibStream   the stream is not zlib, its data is bad or its checksum wrong
//   StreamCutShort  the block ends before the stream does
//   RecordCutShort  the stream ends before a field does, or a length is negative
//   RecordTooLong   (finish) bytes follow the record's last field
//   BytesAfterStream (finish) bytes of the block follow the stream's end
//   OutOfMemory     zlib's state could not be allocated
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

#include "reader/project_reader.h"

namespace tarnwick {

class RecordStream {
public:
    static constexpr std::size_t WindowSize = std::size_t{64} << 10;

    // Receives one piece of a field's bytes; answers false to stop (the
    // piece could not be written).
    using Piece = std::function<bool(std::span<const std::uint8_t>)>;

    RecordStream();
    ~RecordStream();
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    // Starts on the zlib stream that fills block (the bytes of one zblock,
    // without its length). The block must stay where it is while it is read.
    // With keepUpTo, a copy of the record's bytes is kept as they are
    // inflated, as long as the record stays within keepUpTo bytes, so that
    // a second reading need not inflate it again (replay).
    void start(std::span<const std::uint8_t> block, std::size_t keepUpTo = 0);

    // Starts on a record whose zlib stream was inflated whole and checked
    // elsewhere (the stream complete, its checksum right): the fields are
    // read from record where it lies, which must stay there while it is read.
    // bytesAfterStream says that the block held bytes after the stream's
    // end, which finish() then reports as it would have found them. Reading
    // and its problems are otherwise those of start.
    void startInflated(std::span<std::uint8_t> record, bool bytesAfterStream);

    // Starts a second reading of the record: from the record startInflated
    // was given, or from the copy the last start kept (only when the first
    // reading reached the stream's end, without a problem, and the record
    // fitted within keepUpTo). False otherwise (start again instead).
    // finish() is not needed again.
    bool replay();

    // Whether the record lies whole in memory (startInflated, or a replay),
    // so that readInPlace may be used.
    bool inPlace() const { return replaying; }
    // Only inPlace: the next n bytes of the record where they lie, passed
    // over; they may be changed in place (they are read once). Empty, and
    // the record fails (RecordCutShort), when fewer remain.
    std::span<std::uint8_t> readInPlace(std::size_t n);

    bool failed() const { return status != BlockProblem::None; }
    BlockProblem problem() const { return status; }

    // A little-endian 32-bit integer; 0 once failed.
    std::int32_t readInt32();
    // Passes over n bytes of the record (inflated and dropped).
    void skip(std::uint64_t n);
    // A 32-bit length, then that many bytes passed over; a negative length fails.
    void skipCounted();
    // A 32-bit length, then that many bytes of text. The text ends at the
    // first zero byte (the format has no terminator and no name holds one);
    // it grows only with the bytes the stream really gives.
    std::string readString();
    // A 32-bit length as a size: a negative one fails (RecordCutShort) and gives 0.
    std::uint32_t readLength();

    // Exactly destination.size() bytes of the record, inflated where they go.
    bool readInto(std::span<std::uint8_t> destination);
    // n bytes of the record handed to piece as they come, in pieces of at
    // most WindowSize bytes. False when the record fails or piece says stop
    // (then stoppedByPiece() is true and the record is not failed).
    bool readPieces(std::uint64_t n, const Piece& piece);
    bool stoppedByPiece() const { return pieceStopped; }

    // The record must end here: no byte of the record after the fields read,
    // and no byte of the block after the stream's end. Inflates at most one
    // window more. Answers the problem (None when the record ends exactly).
    BlockProblem finish();

    // A BMP file stored as its own zlib stream inside the record: the next
    // `length` bytes of the record are that stream. Its inflated bytes must
    // start with a BMP file header ('BM', then the file's size) and inflate
    // to exactly the size that header states; the stream must end exactly at
    // its last byte. Inflating stops as soon as more comes out than the
    // header states. piece, when given, gets the BMP's bytes as they are
    // inflated. Answers the problem of the inner stream (None: a whole BMP
    // of bitmapSize bytes): NotZlibStream, StreamCutShort, BytesAfterStream,
    // NotBitmap or BitmapSizeMismatch. A problem of the record itself (it
    // ends inside the inner stream) fails the record instead and answers None.
    BlockProblem readNestedBitmap(std::uint32_t length, const Piece& piece, std::uint64_t& bitmapSize);

private:
    std::size_t inflateSome(z_stream& z, bool& ended, std::uint8_t* out, std::size_t room);
    bool fill();
    void keep(const std::uint8_t* bytes, std::size_t n);
    void fail(BlockProblem problem) {
        if (status == BlockProblem::None) status = problem;
    }

    z_stream stream{};
    bool streamReady = false;
    bool streamEnded = false;
    z_stream inner{};
    bool innerReady = false;
    std::unique_ptr<std::uint8_t[]> window;
    std::unique_ptr<std::uint8_t[]> innerWindow;
    std::uint8_t* view = nullptr;  // the bytes being read: the window, or the copy when replaying
    std::span<std::uint8_t> whole;  // the record inflated elsewhere (startInflated)
    bool trailingBytes = false;     // startInflated: bytes of the block follow the stream
    std::vector<std::uint8_t> copy;  // the record's bytes kept for a second reading
    std::size_t copyLimit = 0;
    bool copying = false;
    bool replaying = false;
    std::size_t begin = 0;  // the unread bytes of the window: [begin, end)
    std::size_t end = 0;
    BlockProblem status = BlockProblem::None;
    bool pieceStopped = false;
};

// The smallest BMP file: its 14-byte file header and the 12-byte header of
// the oldest kind. A nested image that states less is not a BMP.
inline constexpr std::uint32_t SmallestBitmap = 14 + 12;

}  // namespace tarnwick
