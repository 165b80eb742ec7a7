#include "game/pe_image.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <span>

#include "game/game_file.h"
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

// The resource directory tree, every offset relative to its root at r.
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
    // The entries of the directory at offset, named ones first, as the table holds them.
    std::vector<Entry> entries(std::uint32_t offset) const {
        std::vector<Entry> list;
        if (!has(offset, 16)) return list;
        const std::uint8_t* dir = file.data() + r + offset;
        const std::uint32_t count = std::uint32_t{u16(dir + 12)} + u16(dir + 14);
        for (std::uint32_t i = 0; i < count && has(offset + 16 + 8 * std::uint64_t{i}, 8); ++i) {
            const std::uint8_t* e = dir + 16 + 8 * i;
            list.push_back({u32(e), u32(e + 4)});
        }
        return list;
    }
    // From an entry, the first entry of each deeper directory, to a data
    // entry: its bytes in the file.
    std::optional<std::span<const std::uint8_t>> dataOf(Entry entry) const {
        for (int step = 0; step < 4 && entry.directory(); ++step) {
            const std::vector<Entry> deeper = entries(entry.offset());
            if (deeper.empty()) return std::nullopt;
            entry = deeper.front();
        }
        if (entry.directory() || !has(entry.offset(), 16)) return std::nullopt;
        const std::uint8_t* data = file.data() + r + entry.offset();
        const std::optional<std::uint64_t> at = fileOffsetOf(pe, file.size(), u32(data), u32(data + 4));
        if (!at) return std::nullopt;
        return file.subspan(static_cast<std::size_t>(*at), u32(data + 4));
    }
    std::optional<Entry> typeDirectory(std::uint32_t type) const {
        for (const Entry& e : entries(0)) {
            if (!e.named() && e.directory() && e.nameOrId == type) return e;
        }
        return std::nullopt;
    }
};

std::uint64_t rowBytes(std::uint64_t bits) { return (bits + 31) / 32 * 4; }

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
    const std::uint64_t end = std::uint64_t{rva} + size;
    for (const PeSection& s : pe.sections) {
        const std::uint64_t va = s.virtualAddress;
        if (va > rva || end > va + std::max(s.virtualSize, s.rawSize)) continue;
        // The first section that holds the range decides: its stored bytes must cover it.
        if (end > va + s.rawSize) return std::nullopt;
        const std::uint64_t offset = std::uint64_t{s.rawPointer} + (rva - va);
        if (offset + size > fileLength) return std::nullopt;
        return offset;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> rebuildIcon(std::span<const std::uint8_t> file, bool fromBitmapHeaders) {
    PeImage pe;
    if (readPeImage(file.data(), file.size(), pe) != PeOutcome::Ok) return {};
    std::optional<std::uint64_t> root;
    if (pe.resourceRva != 0 && pe.resourceSize != 0) {
        root = fileOffsetOf(pe, file.size(), pe.resourceRva, 16);
    } else {
        for (const PeSection& s : pe.sections) {
            if (std::memcmp(s.name, ".rsrc\0\0\0", 8) == 0) {
                root = fileOffsetOf(pe, file.size(), s.virtualAddress, 16);
                break;
            }
        }
    }
    if (!root) return {};
    const Resources resources{file, pe, *root};
    const std::optional<Resources::Entry> groups = resources.typeDirectory(TypeGroupIcon);
    const std::optional<Resources::Entry> icons = resources.typeDirectory(TypeIcon);
    if (!groups || !icons) return {};
    const std::vector<Resources::Entry> names = resources.entries(groups->offset());
    if (names.empty()) return {};
    const std::optional<std::span<const std::uint8_t>> group = resources.dataOf(names.front());
    if (!group || group->size() < 6) return {};
    const std::uint32_t count = u16(group->data() + 4);
    if (group->size() < 6 + 14 * std::uint64_t{count}) return {};

    struct Image {
        std::uint8_t entry[8];
        std::span<const std::uint8_t> bytes;
    };
    std::vector<Image> images;
    // The icons by id, the first entry of an id counting; named ones are not icons a group names.
    std::map<std::uint32_t, Resources::Entry> iconEntries;
    for (const Resources::Entry& e : resources.entries(icons->offset())) {
        if (!e.named()) iconEntries.emplace(e.nameOrId, e);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* g = group->data() + 6 + 14 * i;
        const std::uint32_t id = u16(g + 12);
        if (const auto found = iconEntries.find(id); found != iconEntries.end()) {
            if (const auto bytes = resources.dataOf(found->second)) {
                Image image;
                std::memcpy(image.entry, g, 8);
                image.bytes = *bytes;
                // 6.x and 7.0 runners keep their own group entry over the
                // game's image: the image's bitmap header tells what it is.
                if (fromBitmapHeaders && bytes->size() >= 40 && u32(bytes->data()) == 40) {
                    const auto width = static_cast<std::int32_t>(u32(bytes->data() + 4));
                    const std::int32_t height = static_cast<std::int32_t>(u32(bytes->data() + 8)) / 2;
                    const std::uint32_t bpp = u16(bytes->data() + 14);
                    const std::uint32_t used = u32(bytes->data() + 32);
                    const std::uint64_t palette = bpp <= 8 ? (used != 0 ? used : (std::uint64_t{1} << bpp)) : 0;
                    if (width > 0 && width < 256 && height > 0 && height < 256) {
                        const std::uint64_t size = 40 + 4 * palette + height * rowBytes(std::uint64_t(width) * bpp) +
                                                   height * rowBytes(std::uint64_t(width));
                        if (size <= bytes->size()) {
                            const std::uint8_t entry[8] = {static_cast<std::uint8_t>(width),
                                                           static_cast<std::uint8_t>(height),
                                                           static_cast<std::uint8_t>(palette < 256 ? palette : 0),
                                                           0, 1, 0, static_cast<std::uint8_t>(bpp & 0xFF),
                                                           static_cast<std::uint8_t>(bpp >> 8)};
                            std::memcpy(image.entry, entry, 8);
                            image.bytes = bytes->first(static_cast<std::size_t>(size));
                        }
                    }
                }
                images.push_back(image);
            }
        }
    }
    if (images.empty()) return {};
    std::vector<std::uint8_t> ico;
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
    return ico;
}

}  // namespace tarnwick
