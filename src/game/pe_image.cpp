#include "game/pe_image.h"

#include <algorithm>
#include <cstring>

#include "reader/byte_order.h"

namespace tarnwick {

namespace {

constexpr std::uint16_t MachineI386 = 0x014C;
constexpr std::uint16_t OptionalMagicPe32 = 0x10B;
constexpr std::uint32_t ResourceDirectoryAt = 96 + 2 * 8;  // data directory 2 in a PE32 optional header
constexpr std::uint32_t SectionEntrySize = 40;
constexpr std::uint32_t TypeIcon = 3;
constexpr std::uint32_t TypeGroupIcon = 14;
constexpr std::uint32_t HighBit = 0x80000000u;

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32(const std::uint8_t* p) { return static_cast<std::uint32_t>(littleEndian32(p)); }

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The resource directory tree, every offset relative to its root at r. Its
// three levels are type, name and language; every directory and entry is
// read where it lies.
struct Resources {
    std::span<const std::uint8_t> file;
    const PeImage& pe;
    std::uint64_t r;

    bool has(std::uint64_t offset, std::uint64_t n) const {
        const std::uint64_t at = r + offset;
        return at <= file.size() && n <= file.size() - at;
    }
    struct Entry {
        std::uint32_t nameOrId;
        std::uint32_t target;
        bool named() const { return (nameOrId & HighBit) != 0; }
        bool directory() const { return (target & HighBit) != 0; }
        std::uint32_t offset() const { return target & ~HighBit; }
    };
    // A directory: its entries, named ones first, as far as they lie within the file.
    struct Directory {
        const std::uint8_t* head = nullptr;
        std::uint32_t count = 0;
        Entry entry(std::uint32_t i) const {
            const std::uint8_t* e = head + 16 + 8 * std::size_t{i};
            return {u32(e), u32(e + 4)};
        }
    };
    Directory directory(std::uint32_t offset) const {
        if (!has(offset, 16)) return {};
        const std::uint8_t* head = file.data() + r + offset;
        const std::uint64_t declared = std::uint64_t{u16(head + 12)} + u16(head + 14);
        const std::uint64_t fitting = (file.size() - (r + offset) - 16) / 8;
        return {head, static_cast<std::uint32_t>(std::min(declared, fitting))};
    }
    // From an entry of the name level, the first entry of its language
    // directory, which must be a data entry: its bytes in the file. Nothing
    // when there are none or they are not in the file; deeper set when the
    // tree goes on below its three levels.
    std::optional<std::span<const std::uint8_t>> dataOf(Entry entry, bool& deeper) const {
        if (entry.directory()) {
            const Directory language = directory(entry.offset());
            if (language.count == 0) return std::nullopt;
            entry = language.entry(0);
            if (entry.directory()) {
                deeper = true;
                return std::nullopt;
            }
        }
        if (!has(entry.offset(), 16)) return std::nullopt;
        const std::uint8_t* data = file.data() + r + entry.offset();
        const std::optional<std::uint64_t> at = fileOffsetOf(pe, file.size(), u32(data), u32(data + 4));
        if (!at) return std::nullopt;
        return file.subspan(static_cast<std::size_t>(*at), u32(data + 4));
    }
    std::optional<Entry> typeDirectory(std::uint32_t type) const {
        const Directory types = directory(0);
        for (std::uint32_t i = 0; i < types.count; ++i) {
            const Entry e = types.entry(i);
            if (!e.named() && e.directory() && e.nameOrId == type) return e;
        }
        return std::nullopt;
    }
};

std::uint64_t rowBytes(std::uint64_t bits) { return (bits + 31) / 32 * 4; }

// 6.x and 7.0 runners keep their own group entry over the game's image: the
// image's bitmap header tells what it is. When the header is a plain one of
// a size an icon can have and the image holds what it states, the entry is
// made from it and the image cut to that size; otherwise both stay.
void fitBitmapHeader(std::uint8_t (&entry)[8], std::span<const std::uint8_t>& bytes) {
    if (bytes.size() < 40 || u32(bytes.data()) != 40) return;
    const auto width = static_cast<std::int32_t>(u32(bytes.data() + 4));
    const std::int32_t height = static_cast<std::int32_t>(u32(bytes.data() + 8)) / 2;
    const std::uint32_t bpp = u16(bytes.data() + 14);
    const std::uint32_t used = u32(bytes.data() + 32);
    const std::uint64_t palette = bpp <= 8 ? (used != 0 ? used : (std::uint64_t{1} << bpp)) : 0;
    if (width <= 0 || width >= 256 || height <= 0 || height >= 256) return;
    const std::uint64_t size = 40 + 4 * palette + height * rowBytes(std::uint64_t(width) * bpp) +
                               height * rowBytes(std::uint64_t(width));
    if (size > bytes.size()) return;
    const std::uint8_t fitted[8] = {static_cast<std::uint8_t>(width),
                                    static_cast<std::uint8_t>(height),
                                    static_cast<std::uint8_t>(palette < 256 ? palette : 0),
                                    0, 1, 0, static_cast<std::uint8_t>(bpp & 0xFF),
                                    static_cast<std::uint8_t>(bpp >> 8)};
    std::memcpy(entry, fitted, 8);
    bytes = bytes.first(static_cast<std::size_t>(size));
}

// The first section that holds the range of size bytes at rva in the image.
const PeSection* sectionHolding(const PeImage& pe, std::uint32_t rva, std::uint32_t size) {
    const std::uint64_t end = std::uint64_t{rva} + size;
    for (const PeSection& s : pe.sections) {
        const std::uint64_t va = s.virtualAddress;
        if (va <= rva && end <= va + std::max(s.virtualSize, s.rawSize)) return &s;
    }
    return nullptr;
}

const char* const DeeperThanThreeLevels = "its resource tree goes on below the three levels of the format";

}  // namespace

PeOutcome readPeImage(const std::uint8_t* file, std::uint64_t length, PeImage& pe) {
    pe = PeImage{};
    if (length < 64 || file[0] != 'M' || file[1] != 'Z') return PeOutcome::NotProgram;
    const std::uint64_t header = u32(file + 0x3C);
    if (header + 24 > length || std::memcmp(file + header, "PE\0\0", 4) != 0) return PeOutcome::NotProgram;
    if (u16(file + header + 4) != MachineI386) return PeOutcome::OtherMachine;
    const std::uint32_t sectionCount = u16(file + header + 6);
    const std::uint32_t optionalSize = u16(file + header + 20);
    const std::uint64_t optional = header + 24;
    if (optionalSize >= ResourceDirectoryAt + 8 && optional + ResourceDirectoryAt + 8 <= length &&
        u16(file + optional) == OptionalMagicPe32) {
        pe.resourceRva = u32(file + optional + ResourceDirectoryAt);
        pe.resourceSize = u32(file + optional + ResourceDirectoryAt + 4);
    }
    const std::uint64_t table = optional + optionalSize;
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const std::uint64_t at = table + std::uint64_t{i} * SectionEntrySize;
        if (at + SectionEntrySize > length) break;
        PeSection section;
        std::memcpy(section.name, file + at, 8);
        section.virtualSize = u32(file + at + 8);
        section.virtualAddress = u32(file + at + 12);
        section.rawSize = u32(file + at + 16);
        section.rawPointer = u32(file + at + 20);
        pe.endOfImage = std::max(pe.endOfImage, std::uint64_t{section.rawPointer} + section.rawSize);
        pe.sections.push_back(section);
    }
    return PeOutcome::Ok;
}

std::optional<std::uint64_t> fileOffsetOf(const PeImage& pe, std::uint64_t fileLength, std::uint32_t rva,
                                          std::uint32_t size) {
    // The first section that holds the range decides: its stored bytes must cover it.
    const PeSection* s = sectionHolding(pe, rva, size);
    if (s == nullptr || std::uint64_t{rva} + size > std::uint64_t{s->virtualAddress} + s->rawSize) return std::nullopt;
    const std::uint64_t offset = std::uint64_t{s->rawPointer} + (rva - s->virtualAddress);
    if (offset + size > fileLength) return std::nullopt;
    return offset;
}

RebuiltIcon rebuildIcon(std::span<const std::uint8_t> file, const PeImage& pe, bool fromBitmapHeaders) {
    std::optional<std::uint32_t> rootRva;
    if (pe.resourceRva != 0 && pe.resourceSize != 0) {
        rootRva = pe.resourceRva;
    } else {
        for (const PeSection& s : pe.sections) {
            if (std::memcmp(s.name, ".rsrc\0\0\0", 8) == 0) {
                rootRva = s.virtualAddress;
                break;
            }
        }
    }
    const std::optional<std::uint64_t> root = rootRva ? fileOffsetOf(pe, file.size(), *rootRva, 16) : std::nullopt;
    if (!root) return {};
    // The resources are the bytes from the root to the end of its section in
    // the file: an icon built from them is never larger.
    const PeSection& section = *sectionHolding(pe, *rootRva, 16);
    const std::uint64_t resourceBytes =
        std::min<std::uint64_t>(std::uint64_t{section.rawPointer} + section.rawSize, file.size()) - *root;

    const Resources resources{file, pe, *root};
    const std::optional<Resources::Entry> groups = resources.typeDirectory(TypeGroupIcon);
    const std::optional<Resources::Entry> icons = resources.typeDirectory(TypeIcon);
    if (!groups || !icons) return {};
    const Resources::Directory names = resources.directory(groups->offset());
    if (names.count == 0) return {};
    bool deeper = false;
    const std::optional<std::span<const std::uint8_t>> group = resources.dataOf(names.entry(0), deeper);
    if (deeper) return {{}, DeeperThanThreeLevels};
    if (!group || group->size() < 6) return {};
    const std::uint32_t count = u16(group->data() + 4);
    if (group->size() < 6 + 14 * std::uint64_t{count}) return {};

    // Where each icon id stands in the icon directory (its entry's number + 1;
    // 0: none), the first entry of an id counting; named ones are not icons a
    // group names. A group names 16-bit ids.
    const Resources::Directory iconDirectory = resources.directory(icons->offset());
    constexpr std::uint32_t Taken = UINT32_MAX;
    std::vector<std::uint32_t> iconAt(std::size_t{1} << 16, 0);
    for (std::uint32_t i = 0; i < iconDirectory.count; ++i) {
        const Resources::Entry e = iconDirectory.entry(i);
        if (!e.named() && e.nameOrId < iconAt.size() && iconAt[e.nameOrId] == 0) iconAt[e.nameOrId] = i + 1;
    }

    struct Image {
        std::uint8_t entry[8];
        std::span<const std::uint8_t> bytes;
    };
    std::vector<Image> images;
    std::uint64_t icoBytes = 6;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* g = group->data() + 6 + 14 * std::size_t{i};
        // Each image is taken once, however often the group names it.
        std::uint32_t& at = iconAt[u16(g + 12)];
        if (at == 0 || at == Taken) continue;
        const std::optional<std::span<const std::uint8_t>> bytes = resources.dataOf(iconDirectory.entry(at - 1), deeper);
        at = Taken;
        if (deeper) return {{}, DeeperThanThreeLevels};
        if (!bytes) continue;
        Image image;
        std::memcpy(image.entry, g, 8);
        image.bytes = *bytes;
        if (fromBitmapHeaders) fitBitmapHeader(image.entry, image.bytes);
        icoBytes += 16 + image.bytes.size();
        if (icoBytes > resourceBytes) {
            return {{}, "its images come to more than the " + std::to_string(resourceBytes) +
                            " bytes of resources they are built from"};
        }
        images.push_back(image);
    }
    if (images.empty()) return {};
    RebuiltIcon icon;
    std::vector<std::uint8_t>& ico = icon.ico;
    ico.reserve(static_cast<std::size_t>(icoBytes));
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, static_cast<std::uint32_t>(images.size()));
    std::uint64_t offset = 6 + 16 * images.size();
    for (const Image& image : images) {
        ico.insert(ico.end(), image.entry, image.entry + 8);
        put32(ico, static_cast<std::uint32_t>(image.bytes.size()));
        put32(ico, static_cast<std::uint32_t>(offset));
        offset += image.bytes.size();
    }
    for (const Image& image : images) ico.insert(ico.end(), image.bytes.begin(), image.bytes.end());
    return icon;
}

}  // namespace tarnwick
