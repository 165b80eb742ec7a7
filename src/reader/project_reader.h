// Reading one Game Maker project file (format versions 530, 600, 701, 800 and 810).
//
// The reader holds the whole file in memory and offers the few operations the
// resource walk is built from. Every read is bounds-checked against the copy;
// a read that cannot be completed, or a move outside the data, sets a failed
// flag that lasts for the reader's life. Nothing here throws or prints.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reader/inflater.h"
#include "reader/record_inflater.h"
#include "walk/extraction_events.h"

namespace tarnwick {

inline constexpr std::int32_t ProjectMagic = 1234321;  // bytes 91 D5 12 00
inline constexpr std::int32_t Version530 = 530;        // Game Maker 5.3a, .gmd
inline constexpr std::int32_t Version600 = 600;        // Game Maker 6.0 and 6.1, .gm6
inline constexpr std::int32_t Version701 = 701;        // Game Maker 7.0, .gmk (encoded body)
inline constexpr std::int32_t Version800 = 800;        // Game Maker 8.0, .gmk (and .gb1 backups)
inline constexpr std::int32_t Version810 = 810;        // Game Maker 8.1, .gm81

// Whether a format version is 8.0 or 8.1: resources in zlib records, images
// as stored pixels.
constexpr bool isVersion8(std::int32_t version) { return version == Version800 || version == Version810; }

enum OpenResult : std::int32_t {
    OpenOk = 0,          // the file is in memory; the read position is at the walk's first field
    OpenBadVersion = 1,  // the magic is right but the version is not 530, 600, 701, 800 or 810
    OpenCannotRead = 2,  // the file cannot be opened for reading (see openError)
    OpenCorrupt = 3,     // wrong magic, a failed 7.0 preamble or check, a file that ends
                         // before the walk's first field (8.x: the end of the 32-byte header), no memory for the copy, or a
                         // file of 4 GiB or more
};

// Why the last block came out as it did; finer than the BlockResult, for messages.
enum class BlockProblem {
    None,
    LengthUnreadable,  // BlockCorrupt: fewer than 4 bytes left, or the reader had failed
    LengthZero,        // BlockCorrupt
    LengthPastEnd,     // BlockCorrupt: the reader has failed
    NotZlibStream,     // BlockCorrupt: bad header, bad data or a wrong checksum
    StreamCutShort,    // BlockCorrupt: the stream ends before its end marker
    RecordCutShort,    // BlockCorrupt: an 8.x record ends before its fields, or holds a length
                       // or count past its end
    ImageSizeMismatch, // BlockCorrupt: an 8.x image whose length is not width x height x 4,
                       // or whose width or height is negative; a 6.x or 7.0 game image whose
                       // stream inflates to more or less than that
    RecordTooLong,     // BlockCorrupt: bytes follow an 8.x record's last field
    BytesAfterStream,  // BlockCorrupt: bytes of an 8.x zblock follow the end of its zlib stream
    NotBitmap,         // BlockCorrupt: an 8.x settings image that does not start as a BMP file
    BitmapSizeMismatch,// BlockCorrupt: an 8.x settings image that inflates to more or less than
                       // the size its BMP header states
    NegativeCount,     // BlockCorrupt: an 8.x sprite whose sub-image count is negative
                       // (fieldValue holds it)
    BadExistsFlag,     // BlockCorrupt: an 8.x record whose exists flag is neither 0 nor 1
                       // (fieldValue holds it)
    UnsupportedVersion,// BlockCorrupt: an 8.x record or image of a version this layout does not
                       // describe (fieldValue holds it); nothing of the resource was written
    ImageTooLarge,     // BlockCannotWrite: an image too large for the PNG encoder (a game's
                       // images and font atlases are refused before their pixels are read)
    IconDamaged,       // BlockCannotWrite: a compiled game's icon whose resources break the
                       // format's rules (GameData::iconDamage says how); only the icon is lost
    OutOfMemory,       // BlockCannotWrite
    CannotCreate,      // BlockCannotWrite: systemError says why
    CannotWrite,       // BlockCannotWrite: writing or closing failed; the file was removed
    StoredNotConvertible,  // BlockOk: a BMP to convert that does not decode was written as
                           // stored, under its stored name; the extraction is not complete
};

// The one reading of an inflater's result as a block's: BlockOk; BlockCorrupt
// with NotZlibStream, StreamCutShort or (TooLarge: pixels beyond the size an
// image states) ImageSizeMismatch; BlockCannotWrite with OutOfMemory.
// problem is set only when the result is not BlockOk.
BlockResult blockResultOf(Inflater::Result result, BlockProblem& problem);

struct BlockReport {
    std::uint32_t storedSize = 0;   // L, the bytes stored in the project (0 if unreadable)
    std::uint64_t contentSize = 0;  // bytes of the output file (inflated or as stored)
    BlockProblem problem = BlockProblem::None;
    int systemError = 0;            // errno of a failed create, write or close
    std::int32_t imageWidth = 0;    // pixels written as PNG: their width and height; else 0
    std::int32_t imageHeight = 0;
    std::int32_t fieldValue = 0;    // the value at fault: a version, an exists flag, a count
};

// The in-memory copy of the project: bytes, read position and the lasting failed flag.
struct ProjectMemory {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t position = 0;
    bool failed = false;
};

class ProjectReader {
public:
    ProjectReader() = default;
    ProjectReader(const ProjectReader&) = delete;
    ProjectReader& operator=(const ProjectReader&) = delete;

    // Opens the project at path, copies it whole into memory, checks magic and
    // version, decodes a 7.0 body, and stands at the walk's first field.
    // Returns OpenOk, OpenBadVersion, OpenCannotRead (openError holds errno)
    // or OpenCorrupt. Call once per reader.
    OpenResult open(const std::string& path);

    // As open, for a project its caller has in memory already (read there by
    // other means, as the web page reads the user's file): the reader takes
    // bytes, length bytes of it, as its copy, so the project lies in memory
    // once. Returns OpenOk, OpenBadVersion or OpenCorrupt (a length above
    // LargestProject among them). Call once per reader, instead of open.
    OpenResult openInMemory(std::unique_ptr<std::uint8_t[]> bytes, std::uint64_t length);

    // Reads a little-endian 32-bit integer into value. On a failed reader
    // nothing is stored. With fewer than 4 bytes left, the remaining bytes go
    // into the low-order bytes of value (the others keep their value), the
    // position moves to the end and the reader fails.
    void readInt32(std::int32_t& value);

    // Moves the position by n (negative moves back). A target outside 0 to
    // fileLength fails the reader and leaves the position; a failed reader
    // does not move.
    void skip(std::int32_t n);

    // A 32-bit length, then that many bytes; the text ends at the first zero
    // byte. A length above fileLength (unsigned) gives "" and consumes only the
    // length. A length that runs past the end consumes what remains and fails
    // the reader. On a failed reader the result is "".
    std::string readString();

    // A 32-bit length, then skip of that length. A negative length fails the
    // reader and leaves the position behind the length: blobs never move back.
    void skipBlob();

    bool failed() const { return memory.failed; }

    // The bytes from the read position to the end, in place; neither copies nor moves.
    std::span<std::uint8_t> bytesAtPosition();

    std::uint32_t position() const { return memory.position; }

    // Takes the resource block at the read position (a 32-bit length L, then L
    // bytes: a zlib stream when compressed, otherwise an output file's bytes):
    // reads the length, checks it and moves past the block, giving its data
    // where it lies in the project. Returns BlockOk, or BlockCorrupt for a
    // length that is unreadable, 0 or past the end (the position then stays
    // just behind the length); lastBlock tells the detail (its storedSize is
    // L).
    BlockResult takeBlock(std::span<std::uint8_t>& data);

    // The reader's state: the input file (only while opening), the project in
    // memory and what open found.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> inputFile{nullptr, &std::fclose};
    ProjectMemory memory;
    std::int32_t version = 0;
    std::uint32_t fileLength = 0;

    // Extensions for tools: errno of a failed open, and the detail of the
    // last block taken.
    int openError = 0;
    BlockReport lastBlock;

private:
    void fail() { memory.failed = true; }
    // The first bytes of a project (up to 8): nothing when they hold the
    // magic and a version read here (version is then set), else the result
    // to refuse the file with (OpenCorrupt, OpenBadVersion).
    std::optional<OpenResult> takeHeader(std::span<const std::uint8_t> header);
    OpenResult standAtFirstField();
};

// The format version a regular file at path declares (its magic checked), or
// 0 when it is no regular file, cannot be read or is no project. Reads 8 bytes
// and nothing else: for deciding about a run before its projects are opened.
std::int32_t peekVersion(const std::string& path);

// Lengths in the format are 32-bit, so a project of 4 GiB or more cannot be
// addressed and is refused whole.
inline constexpr std::uint64_t LargestProject = UINT32_MAX;

enum class ReadOutcome {
    Whole,     // bytes holds start and everything after it up to the end of file
    TooLarge,  // the file holds (or reports) more than LargestProject bytes; nothing more is read
    Failed,    // no memory for the bytes, or a read error; length counts what is in bytes
};

// Reads file from where it stands to its end in one pass, behind the bytes in
// start (already read from it), into bytes; length becomes the total. What the
// file really holds counts, not what its size says: a pipe reports no size,
// a /proc file 0, and a file may grow or shrink after it was measured.
// reported (its size as the system gives it, 0 if none) only sizes the first
// buffer, which grows while the file goes on. open uses it; a seam for tests.
ReadOutcome readToEnd(std::FILE* file, std::span<const std::uint8_t> start, std::uint64_t reported,
                      std::unique_ptr<std::uint8_t[]>& bytes, std::uint64_t& length);

// Format 7.0: reads the preamble at offset 8, decodes the body in place and
// checks the value 702 that must stand 19 bytes into the decoded region.
// Returns true with the position on that value (not consumed); false when the
// preamble leaves the data, the seed is negative, or the check fails.
bool decodeFormat7(ProjectReader& reader);

// Byte table of format 7.0: entries 0-255 are a permutation of the byte
// values derived from the seed, 256-511 its inverse.
struct DecodeTable {
    std::uint8_t entries[512];
    const std::uint8_t* forward() const { return entries; }
    const std::uint8_t* inverse() const { return entries + 256; }
};

// Builds the table for seed. Returns false, touching nothing outside the
// table, for a negative seed (its exchange positions would leave the table).
bool buildDecodeTable(std::int32_t seed, DecodeTable& table);

// Decodes bytes in place; firstOffset is the absolute file offset of bytes[0].
void decodeRegion(const DecodeTable& table, std::span<std::uint8_t> bytes, std::uint32_t firstOffset);

}  // namespace tarnwick
