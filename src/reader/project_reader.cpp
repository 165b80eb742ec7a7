#include "reader/project_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/file_system.h"
#include "platform/large_memory.h"
#include "reader/byte_order.h"

namespace tarnwick {

namespace {

constexpr std::int32_t HeaderSkip530 = 116;  // fields after the version that the walk passes over
constexpr std::int32_t HeaderSkip600 = 104;
constexpr std::int32_t HeaderSkip8 = 24;     // 8.x: game id, GUID, settings version; the settings record follows
constexpr std::int32_t SkipAfter702 = 92;    // from the 7.0 check value to the walk's first field

}  // namespace

ReadOutcome readToEnd(std::FILE* file, std::span<const std::uint8_t> start, std::uint64_t reported,
                      std::unique_ptr<std::uint8_t[]>& bytes, std::uint64_t& length) {
    length = 0;
    if (reported > LargestProject) return ReadOutcome::TooLarge;  // before any allocation
    constexpr std::uint64_t FirstGuess = std::uint64_t{64} << 10;
    // One byte more than reported, so that reaching the end needs no second buffer.
    std::uint64_t capacity = std::max<std::uint64_t>(reported > 0 ? reported + 1 : FirstGuess, start.size() + 1);
    bytes.reset(new (std::nothrow) std::uint8_t[capacity]);
    if (!bytes) return ReadOutcome::Failed;
    // The copy is written once, whole: in huge pages it costs a fraction of
    // the page faults.
    adviseHugePages(bytes.get(), capacity);
    if (!start.empty()) std::memcpy(bytes.get(), start.data(), start.size());
    length = start.size();
    for (;;) {
        if (length == capacity) {
            if (capacity > LargestProject) return ReadOutcome::TooLarge;
            const std::uint64_t larger = std::min(capacity * 2, LargestProject + 1);
            std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[larger]);
            if (!grown) return ReadOutcome::Failed;
            adviseHugePages(grown.get(), larger);
            std::memcpy(grown.get(), bytes.get(), length);
            bytes = std::move(grown);
            capacity = larger;
        }
        const std::size_t read = std::fread(bytes.get() + length, 1, capacity - length, file);
        length += read;
        if (read == 0) return std::ferror(file) ? ReadOutcome::Failed : ReadOutcome::Whole;
    }
}

std::int32_t peekVersion(const std::string& path) {
    if (!isRegularFile(path)) return 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    std::uint8_t header[8];
    if (!file || std::fread(header, 1, sizeof header, file.get()) != sizeof header) return 0;
    return littleEndian32(header) == ProjectMagic ? littleEndian32(header + 4) : 0;
}

OpenResult ProjectReader::open(const std::string& path) {
    inputFile.reset(std::fopen(path.c_str(), "rb"));
    if (!inputFile) {
        openError = errno;
        return OpenCannotRead;
    }
    // Some systems open a folder for reading; it still is no file to read.
    if (isDirectory(inputFile.get())) {
        inputFile.reset();
        openError = EISDIR;
        return OpenCannotRead;
    }

    // Magic and version first, so that a file of another kind is refused
    // without reading it all; the bytes read stay the start of the copy.
    std::uint8_t header[8];
    const std::size_t headerRead = std::fread(header, 1, sizeof header, inputFile.get());
    if (const std::optional<OpenResult> refused = takeHeader({header, headerRead})) {
        inputFile.reset();
        return *refused;
    }

    std::uint64_t length = 0;
    switch (readToEnd(inputFile.get(), header, reportedSize(inputFile.get()), memory.bytes, length)) {
    case ReadOutcome::Whole: break;
    case ReadOutcome::TooLarge:
        memory.bytes.reset();
        inputFile.reset();
        return OpenCorrupt;
    case ReadOutcome::Failed:
        fail();  // no memory for the copy, or the file could not be read to its end
        break;
    }
    fileLength = static_cast<std::uint32_t>(length);
    memory.position = 8;
    inputFile.reset();
    return standAtFirstField();
}

OpenResult ProjectReader::openInMemory(std::unique_ptr<std::uint8_t[]> bytes, std::uint64_t length) {
    if (!bytes) return OpenCorrupt;
    const auto headerBytes = static_cast<std::size_t>(std::min<std::uint64_t>(length, 8));
    if (const std::optional<OpenResult> refused = takeHeader({bytes.get(), headerBytes})) return *refused;
    if (length > LargestProject) return OpenCorrupt;
    memory.bytes = std::move(bytes);
    fileLength = static_cast<std::uint32_t>(length);
    memory.position = 8;
    return standAtFirstField();
}

std::optional<OpenResult> ProjectReader::takeHeader(std::span<const std::uint8_t> header) {
    if (header.size() < 4 || littleEndian32(header.data()) != ProjectMagic) return OpenCorrupt;
    // A file that ends inside the version field is cut off, not of another version.
    if (header.size() < 8) return OpenCorrupt;
    version = littleEndian32(header.data() + 4);
    if (version != Version530 && version != Version600 && version != Version701 && !isVersion8(version)) {
        return OpenBadVersion;
    }
    return std::nullopt;
}

// After the version: a 7.0 body decoded, then the position on the walk's first field.
OpenResult ProjectReader::standAtFirstField() {
    switch (version) {
    case Version530: skip(HeaderSkip530); break;
    case Version600: skip(HeaderSkip600); break;
    case Version701:
        if (failed() || !decodeFormat7(*this)) return OpenCorrupt;
        skip(SkipAfter702);
        break;
    default: skip(HeaderSkip8); break;  // 8.0 and 8.1
    }
    return failed() ? OpenCorrupt : OpenOk;
}

void ProjectReader::readInt32(std::int32_t& value) {
    if (memory.failed) return;
    const std::uint32_t left = fileLength - memory.position;
    const std::uint8_t* p = memory.bytes.get() + memory.position;
    if (left >= 4) {
        value = littleEndian32(p);
        memory.position += 4;
        return;
    }
    // A partial integer: the bytes that remain replace the low-order bytes only.
    auto bits = static_cast<std::uint32_t>(value);
    for (std::uint32_t i = 0; i < left; ++i) {
        bits = (bits & ~(0xFFu << (8 * i))) | static_cast<std::uint32_t>(p[i]) << (8 * i);
    }
    value = static_cast<std::int32_t>(bits);
    memory.position = fileLength;
    fail();
}

void ProjectReader::skip(std::int32_t n) {
    if (memory.failed) return;
    const std::int64_t target = std::int64_t{memory.position} + n;
    if (target < 0 || target > std::int64_t{fileLength}) {
        fail();
        return;
    }
    memory.position = static_cast<std::uint32_t>(target);
}

std::string ProjectReader::readString() {
    std::int32_t length = 0;
    readInt32(length);
    if (memory.failed) return {};
    const auto wanted = static_cast<std::uint32_t>(length);
    if (wanted > fileLength) return {};  // an implausible length: consume nothing more
    const std::uint32_t left = fileLength - memory.position;
    const std::uint32_t taken = wanted <= left ? wanted : left;
    const char* p = reinterpret_cast<const char*>(memory.bytes.get() + memory.position);
    memory.position += taken;
    if (taken < wanted) fail();
    const void* zero = std::memchr(p, 0, taken);
    return std::string(p, zero ? static_cast<const char*>(zero) - p : taken);
}

void ProjectReader::skipBlob() {
    std::int32_t length = 0;
    readInt32(length);
    // A blob's length is a size. A negative one would move the position back,
    // where the walk can read the same fields again and again (a length of -4
    // lands on itself): it is damage, and the reader fails as for a blob that
    // runs past the end. This keeps every read moving forward, so any walk over
    // the data ends.
    if (length < 0) {
        fail();
        return;
    }
    skip(length);
}

std::span<std::uint8_t> ProjectReader::bytesAtPosition() {
    if (!memory.bytes) return {};
    return {memory.bytes.get() + memory.position, fileLength - memory.position};
}

}  // namespace tarnwick
