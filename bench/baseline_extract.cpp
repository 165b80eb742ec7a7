// The least work any zlib-based extractor must do for one project, to measure
// the tool against: read the file once, decode a 7.0 body, inflate each block
// into a buffer of its known size, create and write each file once.
//   tarnwick_baseline_extract PROJECT MANIFEST OUT_DIR
// The manifest (written by tarnwick_make_bench_projects) gives every block's
// data offset, stored length, content size, compressed flag and file name, so
// the baseline does none of the walk's parsing. It shares only the 7.0 decoding
// routine with the tool, so both pay the same for that step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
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

// Reads the manifest with a plain scan: its parsing should cost next to nothing.
bool readManifest(const char* path, std::vector<Entry>& entries) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    std::string text;
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);

    const char* p = text.c_str();
    auto word = [&p]() {
        while (*p == ' ' || *p == '\n') ++p;
        const char* start = p;
        while (*p != '\0' && *p != ' ' && *p != '\n') ++p;
        return std::string_view(start, static_cast<std::size_t>(p - start));
    };
    auto number = [&word](std::uint64_t& value) {
        const std::string_view w = word();
        return std::from_chars(w.data(), w.data() + w.size(), value).ec == std::errc{} && !w.empty();
    };
    std::uint64_t formatVersion = 0;
    std::uint64_t count = 0;
    if (word() != "tarnwick-bench-blocks" || !number(formatVersion) || formatVersion != 1 || !number(count)) return false;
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PROJECT MANIFEST OUT_DIR\n", argv[0]);
        return 2;
    }
    std::vector<Entry> entries;
    if (!readManifest(argv[2], entries)) {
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
