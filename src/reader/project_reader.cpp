#include "reader/project_reader.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <sys/stat.h>

#include "reader/byte_order.h"
#include "reader/file_system.h"

namespace tarnwick {

namespace {

constexpr std::int32_t HeaderSkip530 = 116;  // fields after the version that the walk passes over
constexpr std::int32_t HeaderSkip600 = 104;
constexpr std::int32_t SkipAfter702 = 92;    // from the 7.0 check value to the walk's first field

bool readHeaderInt(std::FILE* file, std::int32_t& value) {
    std::uint8_t raw[4];
    if (std::fread(raw, 1, 4, file) != 4) return false;
    value = littleEndian32(raw);
    return true;
}

// The size of an open file, or -1.
std::int64_t fileSize(std::FILE* file) {
#ifdef _WIN32
    struct _stat64 info;
    if (_fstat64(_fileno(file), &info) != 0) return -1;
#else
    struct stat info;
    if (fstat(fileno(file), &info) != 0) return -1;
#endif
    return static_cast<std::int64_t>(info.st_size);
}

}  // namespace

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

    std::int32_t magic = 0;
    if (!readHeaderInt(inputFile.get(), magic) || magic != ProjectMagic) {
        inputFile.reset();
        return OpenCorrupt;
    }
    // A file that ends inside the version field is cut off, not of another version.
    if (!readHeaderInt(inputFile.get(), version)) {
        inputFile.reset();
        return OpenCorrupt;
    }
    if (version != Version530 && version != Version600 && version != Version701) {
        inputFile.reset();
        return OpenBadVersion;
    }

    // Copy the whole file in one pass. Lengths in the format are 32-bit, so a
    // file of 4 GiB or more cannot be addressed and is refused whole.
    const std::int64_t size = fileSize(inputFile.get());
    if (size < 0 || size > std::int64_t{UINT32_MAX} || std::fseek(inputFile.get(), 0, SEEK_SET) != 0) {
        inputFile.reset();
        return OpenCorrupt;
    }
    fileLength = static_cast<std::uint32_t>(size);
    memory.bytes.reset(new (std::nothrow) std::uint8_t[fileLength == 0 ? 1 : fileLength]);
    if (!memory.bytes || std::fread(memory.bytes.get(), 1, fileLength, inputFile.get()) != fileLength) {
        fail();  // no memory for the copy, or the file shrank under us
    }
    memory.position = 8;
    inputFile.reset();

    switch (version) {
    case Version530: skip(HeaderSkip530); break;
    case Version600: skip(HeaderSkip600); break;
    default:
        if (failed() || !decodeFormat7(*this)) return OpenCorrupt;
        skip(SkipAfter702);
        break;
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

std::string ProjectReader::outputPathFor(std::string_view fileName) const {
    std::string path;
    path.reserve(outputFolder.size() + 1 + fileName.size());
    path.append(outputFolder).push_back(PathSeparator);
    path.append(fileName);
    return path;
}

}  // namespace tarnwick
