/*
 * Turns what a DataFile records into output bytes. decodePage decodes one texture page and checks
 * it against the size its header gave. buildImage then takes that decoded page and cuts an item's
 * rectangle from it onto a transparent canvas, sampling the nearest pixel when the item is scaled.
 * soundExtension names a sound's file type from its leading bytes, falling back to the stored
 * type. streamedNameStaysInside accepts a streamed sound's file name only as a relative path with
 * no dot-only part.
 */
#include "gms/media.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tarnwick::gms {

namespace {

// The most letters plainExtension accepts after the leading dot.
constexpr std::size_t MostTypeLetters = 15;

// False when the bytes end before the text would, so short inputs never match.
bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, const char* text) {
    const std::size_t length = std::strlen(text);
    return bytes.size() >= at + length && std::memcmp(bytes.data() + at, text, length) == 0;
}

// An MPEG audio frame header: 11 sync bits, a version other than the
// reserved one, and a layer (ADTS, AAC's framing, has layer bits 00).
bool mpegFrame(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0 && (bytes[1] & 0x18) != 0x08 &&
           (bytes[1] & 0x06) != 0;
}

// ".wav" or ".M4A" pass; ".", ".tar.gz" and names with no leading dot give false.
bool plainExtension(std::string_view type) {
    return type.size() >= 2 && type.size() <= 1 + MostTypeLetters && type[0] == '.' &&
           std::all_of(type.begin() + 1, type.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// One target row of an item: its pixels on the page, sampled when scaled.
void copyRow(const DecodedPage& page, const TextureItem& item, std::uint32_t targetRow, std::uint32_t columns,
             std::uint8_t* out) {
    // Samples the centre of each target row: with sourceHeight 10 and targetHeight 5, target row 0
    // reads source row 1 and row 4 reads row 9. (2r+1)/(2T) stays below 1, so the row stays inside
    // the source.
    const std::uint64_t sourceRow =
        item.scaled() ? (2 * std::uint64_t{targetRow} + 1) * item.sourceHeight / (2 * std::uint64_t{item.targetHeight})
                      : targetRow;
    // buildImage has already checked that the source rectangle lies on the page, so this row and
    // its sampled columns are page pixels.
    const std::uint8_t* row = page.rgba.get() + ((item.sourceY + sourceRow) * page.width + item.sourceX) * 4;
    if (!item.scaled()) {
        // Unscaled means the source and target widths are equal, and columns is at most
        // targetWidth, so the copy stays in the source row.
        std::memcpy(out, row, std::size_t{columns} * 4);
        return;
    }
    for (std::uint32_t x = 0; x < columns; ++x) {
        const std::uint64_t column = (2 * std::uint64_t{x} + 1) * item.sourceWidth / (2 * std::uint64_t{item.targetWidth});
        std::memcpy(out + std::size_t{x} * 4, row + column * 4, 4);
    }
}

}  // namespace

// page is reset first, and again on a size mismatch, so a Damaged mismatch never hands back
// decoded pixels.
ReadResult decodePage(std::span<const std::uint8_t> file, const DataFile& model, std::uint32_t index,
                      DecodedPage& page, std::string& problem) {
    page = DecodedPage{};
    const std::string entry = "TXTR entry " + std::to_string(index) + ": ";
    if (index >= model.pages.size()) {
        problem = entry + "no such page";
        return ReadResult::Damaged;
    }
    const TexturePage& stored = model.pages[index];
    // A page kept outside the file cannot be read from these bytes: Incompatible rather than
    // Damaged.
    if (stored.external()) {
        problem = entry + "the page is stored outside the data file";
        return ReadResult::Incompatible;
    }
    const PageDecodeResult result = decodeTexturePage(pageBytes(file, stored), page);
    if (result == PageDecodeResult::OutOfMemory) {
        problem = entry + pageDecodeProblem(result);
        return ReadResult::OutOfMemory;
    }
    if (result != PageDecodeResult::Ok) {
        problem = entry + pageDecodeProblem(result);
        return ReadResult::Damaged;
    }
    // Items were checked against the header's size, so a page of another size would break that
    // check.
    if (page.width != stored.width || page.height != stored.height) {
        problem = entry + "the page decodes to " + std::to_string(page.width) + " x " + std::to_string(page.height) +
                  ", not the " + std::to_string(stored.width) + " x " + std::to_string(stored.height) + " its header says";
        page = DecodedPage{};
        return ReadResult::Damaged;
    }
    return ReadResult::Ok;
}

bool buildImage(const DecodedPage& page, const TextureItem& item, std::uint32_t width, std::uint32_t height,
                Image& image) {
    image = Image{};
    // Same bound as the readers use; false for too large or when allocation fails. Bytes start at
    // 0, so uncovered pixels are transparent black.
    if (std::uint64_t{width} * height * 4 > MaxImageBytes) return false;
    try {
        image.rgba.assign(std::size_t{width} * height * 4, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    image.width = width;
    image.height = height;
    image.scaled = item.scaled();
    // Nothing to copy from an empty source, or from a page the item does not lie on.
    if (item.sourceWidth == 0 || item.sourceHeight == 0 ||
        std::uint64_t{item.sourceX} + item.sourceWidth > page.width ||
        std::uint64_t{item.sourceY} + item.sourceHeight > page.height) {
        return true;
    }
    // Clips to the canvas: height 32, targetY 30, targetHeight 8 gives 2 rows; targetY past the
    // height gives 0.
    const std::uint32_t rows = std::min<std::uint32_t>(item.targetHeight, height > item.targetY ? height - item.targetY : 0);
    const std::uint32_t columns = std::min<std::uint32_t>(item.targetWidth, width > item.targetX ? width - item.targetX : 0);
    for (std::uint32_t y = 0; y < rows && columns > 0; ++y) {
        std::uint8_t* out = image.rgba.data() + ((std::size_t{item.targetY} + y) * width + item.targetX) * 4;
        copyRow(page, item, y, columns, out);
    }
    return true;
}

// The bytes win over the stored type: a ".wav" entry whose bytes start "OggS" becomes ".ogg".
// Empty when neither tells.
std::string soundExtension(std::span<const std::uint8_t> bytes, std::string_view type) {
    if (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WAVE")) return ".wav";
    if (startsWith(bytes, 0, "OggS")) return ".ogg";
    if (startsWith(bytes, 0, "ID3") || mpegFrame(bytes)) return ".mp3";
    return plainExtension(type) ? std::string(type) : std::string();
}

bool streamedNameStaysInside(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == ':'; })) {
        return false;
    }
    std::size_t start = 0;
    // Runs while start equals the size too, so a trailing separator or "a//b" yields an empty
    // part, which is refused like "..".
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.find_first_not_of(". ") == std::string_view::npos) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace tarnwick::gms
