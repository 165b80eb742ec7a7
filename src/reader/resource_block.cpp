// Resource blocks: a 32-bit length L, then L bytes that are either a zlib
// stream or the output file's bytes as they are; the records of 8.x projects;
// and every output file, whatever its content.
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#ifdef _WIN32
#include "text/wide.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "reader/project_reader.h"
#include "reader/png_encoder.h"
#include "reader/prepared_output.h"

namespace tarnwick {

namespace {

// One output file, open only while it is written. The content is already
// whole in memory, so it goes straight to the system without a stdio buffer.
// Each operation answers false with errno set when it fails.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { close(); }

    // Creates or truncates path. On POSIX systems a symbolic link in its place
    // is refused (ELOOP) rather than followed: a link planted in the output
    // folder under an output file's name must not lead the extraction outside it.
    bool create(const std::string& path) {
#ifdef _WIN32
        if (!widePath.empty()) {
            file = _wfopen(widePath.c_str(), L"wb");
            if (file) std::setvbuf(file, nullptr, _IONBF, 0);
            return file != nullptr;
        }
        file = std::fopen(path.c_str(), "wb");
        if (file) std::setvbuf(file, nullptr, _IONBF, 0);
        return file != nullptr;
#else
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        return fd >= 0;
#endif
    }

    bool write(std::span<const std::uint8_t> bytes) {
#ifdef _WIN32
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
#else
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        return true;
#endif
    }

    // Closing can be where a write-back error shows; it is reported like one.
    bool close() {
#ifdef _WIN32
        if (!file) return true;
        const bool closed = std::fclose(file) == 0;
        file = nullptr;
#else
        if (fd < 0) return true;
        const bool closed = ::close(fd) == 0;
        fd = -1;
#endif
        return closed;
    }

#ifdef _WIN32
    // A name that is UTF-8 on Windows: the whole path in UTF-16, the folder
    // converted from the system's code page. create and remove then use it.
    void useWidePath(const std::string& folder, std::string_view fileName) {
        widePath = text::toWide(folder, text::SystemAnsiCodePage) + L'\\' + text::utf8ToWide(fileName);
    }
#endif

    bool remove(const std::string& path) {
#ifdef _WIN32
        if (!widePath.empty()) return _wremove(widePath.c_str()) == 0;
#endif
        return std::remove(path.c_str()) == 0;
    }

private:
#ifdef _WIN32
    std::FILE* file = nullptr;
    std::wstring widePath;
#else
    int fd = -1;
#endif
};

}  // namespace

BlockResult ProjectReader::takeBlock(bool compressed, OutputContent& content) {
    lastBlock = BlockReport{};
    std::int32_t length = 0;
    readInt32(length);
    if (memory.failed) {
        lastBlock.problem = BlockProblem::LengthUnreadable;
        return BlockCorrupt;
    }
    const auto stored = static_cast<std::uint32_t>(length);
    lastBlock.storedSize = stored;
    if (stored == 0) {
        lastBlock.problem = BlockProblem::LengthZero;
        return BlockCorrupt;
    }
    if (stored > fileLength - memory.position) {
        lastBlock.problem = BlockProblem::LengthPastEnd;
        fail();
        return BlockCorrupt;
    }
    // The block's data is used where it lies in memory, never copied.
    content = {compressed ? OutputContent::Form::Compressed : OutputContent::Form::Stored,
               {memory.bytes.get() + memory.position, stored}};
    memory.position += stored;  // within the data: checked above
    return BlockOk;
}

BlockResult ProjectReader::extractBlock(bool compressed, std::string_view fileName) {
    OutputContent content;
    const BlockResult taken = takeBlock(compressed, content);
    return taken == BlockOk ? extractContent(content, fileName) : taken;
}

BlockResult ProjectReader::extractContent(const OutputContent& content, std::string_view fileName,
                                          std::string_view storedName) {
    lastBlock = BlockReport{};
    lastBlock.storedSize = static_cast<std::uint32_t>(content.bytes.size());
    switch (content.form) {
    case OutputContent::Form::Stored: return writeContent(fileName, content.bytes);
    case OutputContent::Form::Compressed: break;
    case OutputContent::Form::BgraPixels: return writePixels(content, fileName);
    case OutputContent::Form::Bitmap: return writeBitmap(content, fileName, storedName);
    }
    switch (inflater.inflate(content.bytes)) {
    case Inflater::Result::Ok: return writeContent(fileName, std::nullopt);
    case Inflater::Result::DataError: lastBlock.problem = BlockProblem::NotZlibStream; return BlockCorrupt;
    case Inflater::Result::Truncated: lastBlock.problem = BlockProblem::StreamCutShort; return BlockCorrupt;
    case Inflater::Result::OutOfMemory: lastBlock.problem = BlockProblem::OutOfMemory; return BlockCannotWrite;
    }
    return BlockCorrupt;
}

// Stored pixels are B, G, R, A; they are put in the order R, G, B, A where
// they lie, so that the encoder needs no copy of its own to reorder them.
BlockResult ProjectReader::writePixels(const OutputContent& content, std::string_view fileName) {
    lastBlock.imageWidth = content.width;
    lastBlock.imageHeight = content.height;
    EncodedPng png;
    const BlockResult encoded = encodePixels(content, deflater, png, lastBlock.problem);
    return encoded == BlockOk ? writeContent(fileName, png.bytes()) : encoded;
}

// A BMP is inflated whole, not in the chunks of the streaming inflater: the
// decoder needs it as one span. Its buffer is kept for the next one, so it
// costs one buffer of the largest BMP beside the chunks.
BlockResult ProjectReader::writeBitmap(const OutputContent& content, std::string_view fileName,
                                       std::string_view storedName) {
    EncodedPng png;
    const BlockResult converted = convertBitmap(content, bitmapInflater, deflater, png, lastBlock.problem);
    if (converted != BlockOk) return converted;
    if (lastBlock.problem == BlockProblem::StoredNotConvertible) {
        const BlockResult written = writeContent(storedName, bitmapInflater.content());
        // A failed write says why; otherwise the block says it was not converted.
        if (written == BlockOk) lastBlock.problem = BlockProblem::StoredNotConvertible;
        return written;
    }
    return writeContent(fileName, png.bytes());
}

BlockResult ProjectReader::writePrepared(const PreparedOutput& prepared, std::string_view fileName,
                                         std::string_view storedName) {
    lastBlock = BlockReport{};
    lastBlock.storedSize = static_cast<std::uint32_t>(prepared.storedSize);
    lastBlock.imageWidth = prepared.imageWidth;
    lastBlock.imageHeight = prepared.imageHeight;
    if (prepared.result != BlockOk) {
        lastBlock.problem = prepared.problem;
        return prepared.result;
    }
    if (prepared.problem == BlockProblem::StoredNotConvertible) {
        const BlockResult written = writeContent(storedName, prepared.bytes());
        if (written == BlockOk) lastBlock.problem = BlockProblem::StoredNotConvertible;
        return written;
    }
    return writeContent(fileName, prepared.bytes());
}

BlockResult ProjectReader::readRecord(std::span<std::uint8_t>& record) {
    record = {};
    OutputContent stream;
    if (const BlockResult taken = takeBlock(true, stream); taken != BlockOk) return taken;
    switch (recordInflater.inflate(stream.bytes)) {
    case RecordInflater::Result::Ok:
        record = recordInflater.content();
        lastBlock.contentSize = record.size();
        return BlockOk;
    case RecordInflater::Result::DataError: lastBlock.problem = BlockProblem::NotZlibStream; return BlockCorrupt;
    case RecordInflater::Result::Truncated: lastBlock.problem = BlockProblem::StreamCutShort; return BlockCorrupt;
    case RecordInflater::Result::OutOfMemory: lastBlock.problem = BlockProblem::OutOfMemory; return BlockCannotWrite;
    }
    return BlockCorrupt;
}

// Writes the stored bytes, or without them the inflater's content.
BlockResult ProjectReader::writeContent(std::string_view fileName,
                                        std::optional<std::span<const std::uint8_t>> stored) {
    const bool inflated = !stored;
    lastBlock.contentSize = inflated ? inflater.size() : stored->size();
    if (!writeFiles) {
        ++filesWritten;
        return BlockOk;
    }

    const std::string path = outputPathFor(fileName);
    OutputFile file;
#ifdef _WIN32
    if (fileNamesInUtf8) file.useWidePath(outputFolder, fileName);
#endif
    if (!file.create(path)) {
        lastBlock.problem = BlockProblem::CannotCreate;
        lastBlock.systemError = errno;
        return BlockCannotWrite;
    }
    auto writePiece = [&](std::span<const std::uint8_t> piece) { return file.write(piece); };
    bool written = inflated ? inflater.forEachPiece(writePiece) : writePiece(*stored);
    int error = written ? 0 : errno;
    if (!file.close() && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        // A truncated file must not pass for an extracted one.
        file.remove(path);
        lastBlock.problem = BlockProblem::CannotWrite;
        lastBlock.systemError = error;
        return BlockCannotWrite;
    }
    ++filesWritten;
    return BlockOk;
}

}  // namespace tarnwick
