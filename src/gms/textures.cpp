// TXTR, the texture pages, and TPAG, the rectangles cut from them.
//
// TXTR is a pointer list of entries of one size, which tells the version's
// layout; the last u32 of each is the offset of the page's stored bytes:
//    8 bytes: scaled, offset                                  (GMS 1.x, GMS 2 bytecode 15)
//   12 bytes: scaled, mips, offset                            (to 2022.2)
//   16 bytes: scaled, mips, stored size, offset               (2022.3 to 2022.8)
//   28 bytes: scaled, mips, stored size, width, height, index, offset  (2022.9 on)
// The size is the distance between the first two entries; a lone entry is
// taken at the first of 28, 16, 12, 8 bytes whose last u32 points at a page
// inside TXTR. An offset of 0 is a page stored outside the file.
//
// A TPAG item is 22 bytes: u16 source x, y, width, height on the page; u16
// target x, y, width, height in the image; u16 bound width, height (the
// image's size); i16 page index.
#include <algorithm>
#include <array>

#include "gms/chunk_readers.h"

namespace tarnwick::gms {

namespace {

constexpr std::array<std::uint32_t, 4> EntrySizes = {28, 16, 12, 8};
constexpr std::uint64_t ItemBytes = 22;
constexpr std::uint64_t QoiHeaderBytes = 12;

bool knownEntrySize(std::uint64_t size) {
    return std::find(EntrySizes.begin(), EntrySizes.end(), size) != EntrySizes.end();
}

bool pageAt(const DataBytes& file, const Chunk& txtr, std::uint64_t blob) {
    return blob >= txtr.body && blob < txtr.end() &&
           texturePageFormat(file.span(blob, std::min<std::uint64_t>(8, txtr.end() - blob))) != TexturePageFormat::Unknown;
}

// The entry size of TXTR's entries (offsets: the list), or 0 after a refusal.
std::uint32_t entrySize(const DataBytes& file, const Chunk& txtr, const std::vector<std::uint64_t>& offsets,
                        Problems& problems) {
    if (offsets.size() >= 2 && offsets[1] > offsets[0]) {
        const std::uint64_t size = offsets[1] - offsets[0];
        if (knownEntrySize(size)) return static_cast<std::uint32_t>(size);
        problems.refuse("TXTR: entries of " + std::to_string(size) + " bytes, a layout no known version has");
        return 0;
    }
    if (offsets.size() == 1) {
        for (const std::uint32_t size : EntrySizes) {
            const std::uint64_t last = offsets[0] + size - 4;
            if (last + 4 <= txtr.end() && pageAt(file, txtr, file.u32(last))) return size;
        }
    }
    problems.refuse("TXTR: the layout of its entries cannot be told (no page lies where entries of 8, 12, 16 or 28 "
                    "bytes would point)");
    return 0;
}

// The bytes the page at blob takes when its entry does not say: a PNG's
// chunks up to IEND, a QOI's header and stream; for a "2zoq" 0 (up to the
// next page, found once all are read).
std::uint64_t storedLength(const DataBytes& file, const Chunk& txtr, TexturePage& page, RecordFields& entry) {
    const std::span<const std::uint8_t> rest = file.span(page.blob, txtr.end() - page.blob);
    switch (page.format) {
    case TexturePageFormat::Png:
        if (const std::size_t length = pngFileLength(rest); length != 0) return length;
        entry.damage("the PNG page at " + hex(page.blob) + " runs past the end of TXTR");
        return 0;
    case TexturePageFormat::Qoi:
        if (const std::uint64_t length = QoiHeaderBytes + file.u32(page.blob + 8); length <= rest.size()) {
            return length;
        }
        entry.damage("the QOI page at " + hex(page.blob) + " runs past the end of TXTR");
        return 0;
    default: return 0;
    }
}

void readPage(const DataBytes& file, const Chunk& txtr, std::uint32_t size, RecordFields& entry, TexturePage& page) {
    page.blob = entry.u32(size - 4, "page data offset");
    const std::uint32_t storedSize = size >= 16 ? entry.u32(8, "page data size") : 0;
    const std::uint32_t width = size == 28 ? entry.u32(12, "page width") : 0;
    const std::uint32_t height = size == 28 ? entry.u32(16, "page height") : 0;
    if (entry.failed()) return;
    if (page.external()) {  // stored outside the file: only the entry knows its size
        page.width = width;
        page.height = height;
        return;
    }
    if (page.blob < txtr.body || page.blob >= txtr.end()) {
        entry.damage("page data offset " + hex(page.blob) + " lies outside TXTR");
        return;
    }
    if (size >= 16 && storedSize > txtr.end() - page.blob) {
        entry.damage("page data of " + std::to_string(storedSize) + " bytes at " + hex(page.blob) +
                     " runs past the end of TXTR");
        return;
    }
    const std::span<const std::uint8_t> header =
        file.span(page.blob, size >= 16 ? storedSize : txtr.end() - page.blob);
    page.format = texturePageFormat(header);
    if (page.format == TexturePageFormat::Unknown) {
        entry.damage("the page data at " + hex(page.blob) + " is neither PNG nor GameMaker QOI (fioq, 2zoq)");
        return;
    }
    TexturePageSize pageSize;
    if (const PageDecodeResult result = readTexturePageSize(header, pageSize); result != PageDecodeResult::Ok) {
        entry.damage(pageDecodeProblem(result));
        return;
    }
    page.width = pageSize.width;
    page.height = pageSize.height;
    if (size == 28 && (width != page.width || height != page.height)) {
        entry.damage("its size " + std::to_string(width) + " x " + std::to_string(height) + " differs from the page's " +
                     std::to_string(page.width) + " x " + std::to_string(page.height));
        return;
    }
    page.length = size >= 16 ? storedSize : storedLength(file, txtr, page, entry);
}

// A "2zoq" page whose entry gives no size reaches up to the next page's bytes
// (or TXTR's end): libbz2 stops at the stream's own end within them.
void boundUnsizedPages(const Chunk& txtr, std::vector<TexturePage>& pages) {
    std::vector<std::uint64_t> starts;
    for (const TexturePage& page : pages) {
        if (!page.external()) starts.push_back(page.blob);
    }
    std::sort(starts.begin(), starts.end());
    for (TexturePage& page : pages) {
        if (page.external() || page.length != 0) continue;
        const auto next = std::upper_bound(starts.begin(), starts.end(), page.blob);
        page.length = (next == starts.end() ? txtr.end() : *next) - page.blob;
    }
}

std::string rectangle(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height) {
    return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

void readTexturePages(Reading& reading) {
    const Chunk* txtr = reading.chunk("TXTR");
    if (txtr == nullptr) return;
    const std::vector<std::uint64_t> offsets =
        readPointerList(reading.file, *txtr, txtr->body, "entry", reading.problems);
    if (offsets.empty()) return;
    const std::uint32_t size = entrySize(reading.file, *txtr, offsets, reading.problems);
    if (size == 0) return;
    reading.model.textureEntryBytes = size;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        RecordFields entry(reading.file, *txtr, "entry " + std::to_string(i), offsets[i], reading.problems);
        if (offsets[i] == 0) {
            entry.damage("no entry (pointer 0), though pages are known by their place in the list");
            return;
        }
        TexturePage page;
        readPage(reading.file, *txtr, size, entry, page);
        if (entry.failed()) return;
        reading.model.pages.push_back(page);
    }
    boundUnsizedPages(*txtr, reading.model.pages);
}

std::optional<std::uint32_t> readTextureItem(Reading& reading, RecordFields& owner, std::uint32_t pointer,
                                             const std::string& what) {
    const Chunk* tpag = reading.chunk("TPAG");
    if (tpag == nullptr || pointer < tpag->body || pointer + ItemBytes > tpag->end()) {
        owner.damage(what + ": texture item pointer " + hex(pointer) + " lies outside TPAG");
        return std::nullopt;
    }
    std::vector<TexturePage>& pages = reading.model.pages;
    if (const auto known = reading.itemAt.find(pointer); known != reading.itemAt.end()) {
        ++pages[reading.model.items[known->second].page].images;
        return known->second;
    }
    const DataBytes& file = reading.file;
    TextureItem item;
    item.offset = pointer;
    std::uint16_t* const fields[] = {&item.sourceX, &item.sourceY, &item.sourceWidth, &item.sourceHeight,
                                     &item.targetX, &item.targetY, &item.targetWidth, &item.targetHeight,
                                     &item.boundWidth, &item.boundHeight};
    for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = file.u16(pointer + 2 * i);
    const auto page = static_cast<std::int16_t>(file.u16(pointer + 20));
    const std::string itemText = what + ": texture item at " + hex(pointer);
    if (page < 0 || static_cast<std::size_t>(page) >= pages.size()) {
        owner.damage(itemText + ": page " + std::to_string(page) + " is not in TXTR (" + std::to_string(pages.size()) +
                     " pages)");
        return std::nullopt;
    }
    item.page = static_cast<std::uint32_t>(page);
    const TexturePage& onPage = pages[item.page];
    // A page stored outside the file may not say its size; its items are checked when it is found.
    const bool pageSizeKnown = onPage.width != 0 && onPage.height != 0;
    if (pageSizeKnown && (std::uint32_t{item.sourceX} + item.sourceWidth > onPage.width ||
                          std::uint32_t{item.sourceY} + item.sourceHeight > onPage.height)) {
        owner.damage(itemText + ": source rectangle " +
                     rectangle(item.sourceX, item.sourceY, item.sourceWidth, item.sourceHeight) + " lies outside page " +
                     std::to_string(page) + " (" + std::to_string(onPage.width) + " x " + std::to_string(onPage.height) +
                     ")");
        return std::nullopt;
    }
    if (std::uint32_t{item.targetX} + item.targetWidth > item.boundWidth ||
        std::uint32_t{item.targetY} + item.targetHeight > item.boundHeight) {
        owner.damage(itemText + ": target rectangle " +
                     rectangle(item.targetX, item.targetY, item.targetWidth, item.targetHeight) +
                     " lies outside its bounds " + std::to_string(item.boundWidth) + " x " +
                     std::to_string(item.boundHeight));
        return std::nullopt;
    }
    const auto index = static_cast<std::uint32_t>(reading.model.items.size());
    reading.model.items.push_back(item);
    reading.itemAt.emplace(pointer, index);
    ++pages[item.page].images;
    return index;
}

}  // namespace tarnwick::gms
