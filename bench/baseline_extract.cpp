// The least work any zlib-based extractor must do for one project, to measure
// the tool against: read the file once, decode a 7.0 body, inflate each block
// into a buffer of its known size, create and write each file once.
//   tarnwick_baseline_extract PROJECT MANIFEST OUT_DIR
// The manifest (written by tarnwick_make_bench_projects) gives every block's
// data offset, stored length, content size, compressed flag and file name, so
// the baseline does none of the walk's parsing. It shares only the 7.0 decoding
// routine with the tool, so both pay the same for that step.
//
// For an 8.x project the manifest gives every output file's record and where
// its content lies in it. Each record is inflated once, into one buffer as
// large as the largest record; pixels are turned from B, G, R, A into R, G,
// B, A row by row and the rows (each behind the filter byte 0) compressed once
// by zlib at level 6 into one PNG of 8-bit RGBA (the tool's files for stored
// pixels are about that size: libdeflate at its level 6); nothing else is done
// to them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "reader/project_reader.h"

namespace {

struct Entry {
    std::uint64_t dataOffset = 0;
    std::uint64_t storedLength = 0;
    std::uint64_t contentSize = 0;
    bool compressed = false;
    std::string fileName;
};

// One output file of an 8.x project: its record and where its content lies in it.
struct Gm8Entry {
    std::uint64_t recordOffset = 0;
    std::uint64_t recordLength = 0;
    std::uint64_t form = 0;  // 0 bytes as they are, 1 a zlib stream, 2 B, G, R, A pixels
    std::uint64_t innerOffset = 0;
    std::uint64_t innerLength = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::string fileName;
};

// The words of the manifest, read with a plain scan: its parsing should cost next to nothing.
class ManifestWords {
public:
    explicit ManifestWords(const char* path) {
        std::FILE* file = std::fopen(path, "rb");
        if (!file) return;
        char buffer[1 << 16];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
        std::fclose(file);
        p = text.c_str();
    }
    std::string_view word() {
        while (*p == ' ' || *p == '\n') ++p;
        const char* start = p;
        while (*p != '\0' && *p != ' ' && *p != '\n') ++p;
        return std::string_view(start, static_cast<std::size_t>(p - start));
    }
    bool number(std::uint64_t& value) {
        const std::string_view w = word();
        return std::from_chars(w.data(), w.data() + w.size(), value).ec == std::errc{} && !w.empty();
    }

private:
    std::string text;
    const char* p = "";
};

bool readManifest(ManifestWords& words, std::vector<Entry>& entries) {
    auto word = [&words]() { return words.word(); };
    auto number = [&words](std::uint64_t& value) { return words.number(value); };
    std::uint64_t formatVersion = 0;
    std::uint64_t count = 0;
    if (!number(formatVersion) || formatVersion != 1 || !number(count)) return false;
    entries.resize(count);
    for (Entry& e : entries) {
        std::uint64_t compressed = 0;
        if (!number(e.dataOffset) || !number(e.storedLength) || !number(e.contentSize) || !number(compressed)) return false;
        e.compressed = compressed != 0;
        e.fileName = word();
        if (e.fileName.empty()) return false;
    }
    return true;
}

bool readGm8Manifest(ManifestWords& words, std::vector<Gm8Entry>& entries, std::uint64_t& largestRecord) {
    std::uint64_t formatVersion = 0;
    std::uint64_t count = 0;
    if (!words.number(formatVersion) || formatVersion != 1 || !words.number(count) || !words.number(largestRecord)) {
        return false;
    }
    entries.resize(count);
    for (Gm8Entry& e : entries) {
        for (std::uint64_t* field : {&e.recordOffset, &e.recordLength, &e.form, &e.innerOffset, &e.innerLength,
                                     &e.width, &e.height}) {
            if (!words.number(*field)) return false;
        }
        e.fileName = words.word();
        if (e.fileName.empty()) return false;
    }
    return true;
}

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// PNG chunks are a big-endian length, a type, the data and a CRC of type and data.
void putBigEndian32(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t length) {
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || !writeAll(out, data, length) || ::close(out) != 0) {
        std::perror(path.c_str());
        return false;
    }
    return true;
}

constexpr int BaselinePngLevel = 6;

int extractGm8(std::span<const std::uint8_t> project, const std::vector<Gm8Entry>& entries, std::uint64_t largestRecord,
               const char* folderName) {
    std::uint64_t largestContent = 0;  // an inflated settings image, or a PNG's room
    std::uint64_t widestRow = 0;
    for (const Gm8Entry& e : entries) {
        if (e.recordOffset + e.recordLength > project.size()) {
            std::fprintf(stderr, "%s: record outside the project\n", e.fileName.c_str());
            return 1;
        }
        if (e.form == 1) largestContent = std::max<std::uint64_t>(largestContent, 64u << 20);
        if (e.form == 2) {
            largestContent = std::max<std::uint64_t>(largestContent, deflateBound(nullptr, (e.width * 4 + 1) * e.height) + 64);
            widestRow = std::max(widestRow, e.width * 4 + 1);
        }
    }
    // The buffers, each allocated once: the record, one row, and the output file.
    std::unique_ptr<std::uint8_t[]> record(new std::uint8_t[largestRecord == 0 ? 1 : largestRecord]);
    std::unique_ptr<std::uint8_t[]> row(new std::uint8_t[widestRow == 0 ? 1 : widestRow]);
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[largestContent == 0 ? 1 : largestContent]);
    z_stream inflater{};
    z_stream deflater{};
    if (inflateInit(&inflater) != Z_OK || deflateInit(&deflater, BaselinePngLevel) != Z_OK) return 1;

    const std::string folder = std::string(folderName) + "/";
    std::string path;
    std::uint64_t inflatedFrom = UINT64_MAX;
    std::uint64_t recordSize = 0;
    const auto inflateInto = [&inflater](const std::uint8_t* data, std::uint64_t length, std::uint8_t* to,
                                         std::uint64_t room, std::uint64_t& size) {
        inflateReset(&inflater);
        inflater.next_in = const_cast<Bytef*>(data);
        inflater.avail_in = static_cast<uInt>(length);
        inflater.next_out = to;
        inflater.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&inflater, Z_FINISH);
        size = inflater.total_out;
        return rc == Z_STREAM_END;
    };
    for (const Gm8Entry& e : entries) {
        if (e.recordOffset != inflatedFrom) {  // a record is inflated once, for all its files
            if (!inflateInto(project.data() + e.recordOffset, e.recordLength, record.get(), largestRecord, recordSize)) {
                std::fprintf(stderr, "%s: its record does not inflate\n", e.fileName.c_str());
                return 1;
            }
            inflatedFrom = e.recordOffset;
        }
        if (e.innerOffset + e.innerLength > recordSize) {
            std::fprintf(stderr, "%s: outside its record\n", e.fileName.c_str());
            return 1;
        }
        const std::uint8_t* content = record.get() + e.innerOffset;
        path.assign(folder).append(e.fileName);
        if (e.form == 0) {
            if (!writeFile(path, content, e.innerLength)) return 1;
            continue;
        }
        if (e.form == 1) {
            std::uint64_t size = 0;
            if (!inflateInto(content, e.innerLength, out.get(), largestContent, size) || !writeFile(path, out.get(), size)) {
                return 1;
            }
            continue;
        }
        // Signature and IHDR, then IDAT's length and type, then the stream.
        static constexpr std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::uint8_t* png = out.get();
        std::memcpy(png, Signature, 8);
        std::uint8_t* ihdr = png + 8;
        putBigEndian32(ihdr, 13);
        std::memcpy(ihdr + 4, "IHDR", 4);
        putBigEndian32(ihdr + 8, static_cast<std::uint32_t>(e.width));
        putBigEndian32(ihdr + 12, static_cast<std::uint32_t>(e.height));
        const std::uint8_t ihdrRest[5] = {8, 6, 0, 0, 0};  // 8 bits, RGBA, deflate, filters, no interlace
        std::memcpy(ihdr + 16, ihdrRest, 5);
        putBigEndian32(ihdr + 21, static_cast<std::uint32_t>(crc32(0, ihdr + 4, 17)));
        std::uint8_t* idat = ihdr + 25;
        std::memcpy(idat + 4, "IDAT", 4);
        std::uint8_t* stream = idat + 8;

        deflateReset(&deflater);
        deflater.next_out = stream;
        deflater.avail_out = static_cast<uInt>(out.get() + largestContent - stream - 12 - 12);
        const std::uint64_t rowBytes = e.width * 4;
        row[0] = 0;  // filter 0: the row as it is
        for (std::uint64_t y = 0; y < e.height; ++y) {
            const std::uint8_t* from = content + y * rowBytes;
            std::uint8_t* to = row.get() + 1;
            for (std::uint64_t x = 0; x < rowBytes; x += 4) {
                to[x] = from[x + 2];
                to[x + 1] = from[x + 1];
                to[x + 2] = from[x];
                to[x + 3] = from[x + 3];
            }
            deflater.next_in = row.get();
            deflater.avail_in = static_cast<uInt>(rowBytes + 1);
            if (deflate(&deflater, y + 1 == e.height ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR) return 1;
        }
        if (deflater.avail_in != 0) return 1;
        const auto streamLength = static_cast<std::uint32_t>(deflater.total_out);
        putBigEndian32(idat, streamLength);
        std::uint8_t* end = stream + streamLength;
        putBigEndian32(end, static_cast<std::uint32_t>(crc32(0, idat + 4, streamLength + 4)));
        static constexpr std::uint8_t Iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        std::memcpy(end + 4, Iend, 12);
        if (!writeFile(path, png, static_cast<std::size_t>(end + 16 - png))) return 1;
    }
    inflateEnd(&inflater);
    deflateEnd(&deflater);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PROJECT MANIFEST OUT_DIR\n", argv[0]);
        return 2;
    }
    ManifestWords words(argv[2]);
    const std::string_view kind = words.word();
    std::vector<Entry> entries;
    std::vector<Gm8Entry> gm8Entries;
    std::uint64_t largestRecord = 0;
    const bool gm8 = kind == "tarnwick-bench-gm8";
    if (gm8 ? !readGm8Manifest(words, gm8Entries, largestRecord)
            : kind != "tarnwick-bench-blocks" || !readManifest(words, entries)) {
        std::fprintf(stderr, "%s: not a block manifest\n", argv[2]);
        return 1;
    }

    // Read the project once, into a buffer that is not zero-filled first.
    const int in = ::open(argv[1], O_RDONLY);
    struct stat info {};
    if (in < 0 || fstat(in, &info) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    std::unique_ptr<std::uint8_t[]> project(new std::uint8_t[size]);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::read(in, project.get() + done, size - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            std::perror(argv[1]);
            return 1;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(in);

    // Format 7.0: two filler counts, the seed between the fillers, one byte passed over, then the encoded body.
    if (size >= 16 && le32(project.get() + 4) == 701) {
        const std::uint64_t before = le32(project.get() + 8);
        const std::uint64_t after = le32(project.get() + 12);
        const std::uint64_t seedAt = 16 + 4 * before;
        const std::uint64_t bodyAt = seedAt + 4 + 4 * after + 1;
        tarnwick::DecodeTable table;
        if (bodyAt > size || !tarnwick::buildDecodeTable(static_cast<std::int32_t>(le32(project.get() + seedAt)), table)) {
            std::fprintf(stderr, "%s: bad 7.0 preamble\n", argv[1]);
            return 1;
        }
        tarnwick::decodeRegion(table, {project.get() + bodyAt, size - bodyAt}, static_cast<std::uint32_t>(bodyAt));
    }

    if (::mkdir(argv[3], 0777) != 0 && errno != EEXIST) {
        std::perror(argv[3]);
        return 1;
    }
    if (gm8) return extractGm8({project.get(), size}, gm8Entries, largestRecord, argv[3]);
    std::uint64_t largest = 0;
    for (const Entry& e : entries) {
        if (e.compressed && e.contentSize > largest) largest = e.contentSize;
        if (e.dataOffset + e.storedLength > size) {
            std::fprintf(stderr, "%s: block outside the project\n", e.fileName.c_str());
            return 1;
        }
    }
    // One output buffer, as large as the largest content, reused for every block.
    std::unique_ptr<std::uint8_t[]> content(new std::uint8_t[largest == 0 ? 1 : largest]);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return 1;

    const std::string folder = std::string(argv[3]) + "/";
    std::string path;
    for (const Entry& e : entries) {
        const std::uint8_t* data = project.get() + e.dataOffset;
        std::size_t length = e.storedLength;
        if (e.compressed) {
            inflateReset(&stream);
            stream.next_in = const_cast<Bytef*>(data);
            stream.avail_in = static_cast<uInt>(e.storedLength);
            stream.next_out = content.get();
            stream.avail_out = static_cast<uInt>(e.contentSize);
            const int rc = inflate(&stream, Z_FINISH);
            if (rc != Z_STREAM_END || stream.total_out != e.contentSize) {
                std::fprintf(stderr, "%s: does not inflate to its size\n", e.fileName.c_str());
                return 1;
            }
            data = content.get();
            length = e.contentSize;
        }
        path.assign(folder).append(e.fileName);
        const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || !writeAll(out, data, length) || ::close(out) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    inflateEnd(&stream);
    return 0;
}
