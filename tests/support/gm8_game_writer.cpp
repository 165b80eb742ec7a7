#include "gm8_game_writer.h"

#include "record_bytes.h"
#include "reader/project_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace tarnwick::fixture::game {

namespace {

constexpr std::uint32_t Magic = 1234321;
constexpr std::uint32_t DefaultGm81Value = 0xF7140067;
constexpr std::size_t PeHeaderAt = 0x80;
constexpr std::size_t OptionalHeaderAt = PeHeaderAt + 24;
constexpr std::size_t OptionalHeaderSize = 224;
constexpr std::size_t SectionTableAt = OptionalHeaderAt + OptionalHeaderSize;
constexpr std::size_t CodeAt = 0x400;
constexpr std::uint32_t ResourceRva = 0x00800000;

using Record = RecordBytes;

void putBytes(Bytes& bytes, std::size_t at, std::initializer_list<std::uint8_t> values) {
    std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

Bytes settingsGameRecord(const gm8::Settings& s) {
    Record r;
    for (const std::int32_t option : s.options) r.int32(option);
    r.int32(s.loadingBarMode);
    const auto image = [&](const gm8::SettingsImage& i) {
        r.int32(i.exists);
        if (i.exists != 0) r.raw(gm8::zblock(i.content, i.damage));
    };
    if (s.loadingBarMode != 0) {
        image(s.backBar);
        image(s.frontBar);
    }
    image(s.loadingImage);
    r.int32(s.imagePartlyTransparent);
    r.int32(s.alpha);
    r.int32(s.scaleProgressBar);
    for (int i = 0; i < 4; ++i) r.int32(0);  // error options
    return r.bytes;
}

Bytes soundGameRecord(const gm8::Sound& s) {
    Record r;
    r.int32(s.exists);
    if (s.exists == 0) return r.bytes;
    r.string(s.name);
    r.int32(s.version);
    r.int32(s.kind);
    r.string(s.fileType);
    r.string(s.fileName);
    r.int32(s.dataExistsFlag.value_or(s.data ? 1 : 0));
    if (s.data) {
        r.int32(s.dataLength.value_or(static_cast<std::int32_t>(s.data->size())));
        r.raw(*s.data);
    }
    r.int32(s.effects);
    r.float64(s.volume);
    r.float64(s.pan);
    r.int32(s.preload);
    return r.bytes;
}

Bytes spriteGameRecord(const Sprite& game) {
    const gm8::Sprite& s = game.sprite;
    Record r;
    r.int32(s.exists);
    if (s.exists == 0) return r.bytes;
    r.string(s.name);
    r.int32(s.version);
    r.int32(s.originX);
    r.int32(s.originY);
    const auto count = s.subImageCount.value_or(static_cast<std::int32_t>(s.subImages.size()));
    r.int32(count);
    for (const gm8::Image& i : s.subImages) {
        r.int32(i.version);
        r.int32(i.width);
        r.int32(i.height);
        // A game's frame always stores its length.
        r.int32(i.storedLength.value_or(static_cast<std::int32_t>(i.bgra.size())));
        r.raw(i.bgra);
    }
    if (s.subImages.empty()) {
        r.int32(0);  // as real games store after a sprite without sub-images
        return r.bytes;
    }
    if (s.version == 810) r.int32(0);  // collision shape
    r.int32(game.separateMasks);
    const std::size_t masks = game.separateMasks != 0 ? s.subImages.size() : 1;
    for (std::size_t m = 0; m < masks; ++m) {
        const gm8::Image& i = s.subImages[m];
        const bool sidesGiven = m == 0 && game.maskSides;
        r.int32(800);
        r.int32(sidesGiven ? (*game.maskSides)[0] : i.width);
        r.int32(sidesGiven ? (*game.maskSides)[1] : i.height);
        r.int32(0);
        r.int32(i.width - 1);
        r.int32(i.height - 1);
        r.int32(0);
        if (sidesGiven) continue;
        for (std::size_t p = 0; p + 3 < i.bgra.size(); p += 4) r.int32(i.bgra[p + 3] != 0 ? 1 : 0);
    }
    return r.bytes;
}

Bytes backgroundGameRecord(const gm8::Background& b) {
    Record r;
    r.int32(b.exists);
    if (b.exists == 0) return r.bytes;
    r.string(b.name);
    r.int32(b.version);
    const gm8::Image& i = b.image;
    r.int32(i.version);
    r.int32(i.width);
    r.int32(i.height);
    if (i.pixelsFollow.value_or(i.width > 0 && i.height > 0)) {
        r.int32(i.storedLength.value_or(static_cast<std::int32_t>(i.bgra.size())));
        r.raw(i.bgra);
    }
    return r.bytes;
}

Bytes fontGameRecord(const Font& f) {
    Record r;
    r.int32(f.exists);
    if (f.exists == 0) return r.bytes;
    r.string(f.name);
    r.int32(f.version);
    r.string(f.systemFont);
    r.int32(f.size);
    r.int32(0);  // bold
    r.int32(0);  // italic
    r.int32(f.firstCharacter);
    r.int32(f.lastCharacter);
    for (int glyph = 0; glyph < 256; ++glyph) {
        for (int field = 0; field < 6; ++field) r.int32((glyph * 7 + field) % 32);
    }
    r.int32(f.atlasWidth);
    r.int32(f.atlasHeight);
    r.int32(f.storedLength.value_or(static_cast<std::int32_t>(f.atlas.size())));
    r.raw(f.atlas);
    return r.bytes;
}

const gm8::Damage& entryDamage(const gm8::Sound& e) { return e.damage; }
const gm8::Damage& entryDamage(const Sprite& e) { return e.sprite.damage; }
const gm8::Damage& entryDamage(const gm8::Background& e) { return e.damage; }
const gm8::Damage& entryDamage(const Font& e) { return e.damage; }

template <typename Entry, typename MakeRecord>
void section(Record& out, const gm8::Section<Entry>& s, MakeRecord&& makeRecord) {
    out.int32(s.version);
    out.int32(s.count.value_or(static_cast<std::int32_t>(s.entries.size())));
    for (const Entry& entry : s.entries) out.raw(gm8::zblock(makeRecord(entry), entryDamage(entry)));
}

// A permutation of the byte values, the swap cipher's table.
std::array<std::uint8_t, 256> swapTable(std::uint32_t seed) {
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(i);
    for (int i = 255; i > 0; --i) {
        seed = seed * 1103515245u + 12345u;
        std::swap(table[i], table[(seed >> 8) % (i + 1)]);
    }
    return table;
}

// The swap cipher applied: the exchanges first to last, then each byte
// substituted after the stored byte before it.
void applySwapCipher(Bytes& bytes, std::size_t from, const std::array<std::uint8_t, 256>& table) {
    std::uint8_t* d = bytes.data() + from;
    const std::size_t length = bytes.size() - from;
    for (std::size_t j = 0; j < length; ++j) {
        const std::size_t back = table[j & 0xFF];
        std::swap(d[j], d[j >= back ? j - back : 0]);
    }
    for (std::size_t k = 1; k < length; ++k) {
        d[k] = table[static_cast<std::uint8_t>(d[k] + d[k - 1] + static_cast<std::uint8_t>(k))];
    }
}

std::uint32_t keySeed(std::uint32_t n) {
    const std::string text = "_MJD" + std::to_string(n) + "#RWK";
    Bytes wide;
    for (const char c : text) wide.insert(wide.end(), {static_cast<std::uint8_t>(c), 0});
    return static_cast<std::uint32_t>(crc32(0, wide.data(), static_cast<uInt>(wide.size()))) ^ 0xFFFFFFFFu;
}

// The 8.1 XOR from the header at h: the same masks remove it again.
void applyGm81Xor(Bytes& bytes, std::size_t h, const std::vector<std::uint32_t>& multipliers) {
    std::uint32_t s1 = get32(bytes, h + 12);
    std::uint32_t s2 = keySeed(get32(bytes, h + 8));
    std::size_t at = 0;
    for (std::size_t q = h + 16 + (s2 & 0xFF) + 10; q + 4 <= bytes.size(); q += 4) {
        s1 = (s1 & 0xFFFF) * multipliers[at % multipliers.size()] + (s1 >> 16);
        s2 = (s2 & 0xFFFF) * multipliers[(at + 1) % multipliers.size()] + (s2 >> 16);
        at = (at + 2) % multipliers.size();
        put32(bytes, q, get32(bytes, q) ^ ((s1 << 16) + (s2 & 0xFFFF)));
    }
}

std::uint32_t byteSwap(std::uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

// The backwards layer from start - 4 to the end, applied so that the
// reader's steps take it off.
void applyBackwardsLayer(Bytes& bytes, std::size_t start, std::uint32_t x, std::uint32_t a, std::uint32_t d) {
    const std::size_t n = (bytes.size() - (start - 4)) / 4;
    const std::size_t first = bytes.size() - 4 * n;
    for (std::size_t i = n; i-- > 0;) {
        const std::size_t at = first + 4 * i;
        put32(bytes, at, (byteSwap(get32(bytes, at)) - a) ^ x);
        x -= d;
        a = byteSwap(a) + 1;
    }
}

// The one image of a single-image .ico: its 8-byte entry start and its bytes.
struct IconImage {
    std::array<std::uint8_t, 8> entry{};
    Bytes bytes;
};
IconImage iconImage(const Bytes& ico) {
    IconImage image;
    std::copy(ico.begin() + 6, ico.begin() + 14, image.entry.begin());
    const std::uint32_t size = get32(ico, 14);
    const std::uint32_t offset = get32(ico, 18);
    image.bytes.assign(ico.begin() + offset, ico.begin() + offset + size);
    return image;
}

constexpr std::uint32_t HighBit = 0x80000000u;

// A resource section laid out from its parts: directories and data entries
// first, in the order they are made, then the data they point to, then
// zeros to a multiple of 512 bytes. Offsets are from the section's start,
// the tree's root being the first directory made.
class ResourceSection {
public:
    // A directory of `named` named entries, then `ids` entries by id, set by entry().
    std::uint32_t directory(std::uint32_t named, std::uint32_t ids) {
        const auto at = static_cast<std::uint32_t>(tree.size());
        tree.resize(tree.size() + 16 + 8 * (std::size_t{named} + ids), 0);
        put16(tree, at + 12, named);
        put16(tree, at + 14, ids);
        return at;
    }
    void entry(std::uint32_t directoryAt, std::uint32_t i, std::uint32_t nameOrId, std::uint32_t target) {
        put32(tree, directoryAt + 16 + 8 * std::size_t{i}, nameOrId);
        put32(tree, directoryAt + 20 + 8 * std::size_t{i}, target);
    }
    // A data entry for bytes, which follow the tree.
    std::uint32_t data(Bytes bytes) { return dataEntry(std::move(bytes)); }
    // A data entry whose bytes are the whole section, tree and all.
    std::uint32_t wholeSection() { return dataEntry(std::nullopt); }

    // The section at address va.
    Bytes layOut(std::uint32_t va) const {
        Bytes section = tree;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> placed;  // address and size of each data entry's bytes
        for (const Data& d : entries) {
            if (!d.bytes) continue;
            placed.emplace_back(va + static_cast<std::uint32_t>(section.size()), static_cast<std::uint32_t>(d.bytes->size()));
            section.insert(section.end(), d.bytes->begin(), d.bytes->end());
        }
        section.resize((section.size() + 0x1FF) & ~std::size_t{0x1FF}, 0);
        std::size_t next = 0;
        for (const Data& d : entries) {
            const auto [address, size] = d.bytes ? placed[next++] : std::pair{va, static_cast<std::uint32_t>(section.size())};
            put32(section, d.at, address);
            put32(section, d.at + 4, size);
        }
        return section;
    }

private:
    struct Data {
        std::uint32_t at;
        std::optional<Bytes> bytes;  // none: the whole section
    };
    std::uint32_t dataEntry(std::optional<Bytes> bytes) {
        const auto at = static_cast<std::uint32_t>(tree.size());
        tree.resize(tree.size() + 16, 0);
        entries.push_back({at, std::move(bytes)});
        return at;
    }
    Bytes tree;
    std::vector<Data> entries;
};

// An icon group's data: its header, then `namings` entries, the first naming
// icon `firstId` and each next the id after it (or all the same, sameId).
Bytes iconGroup(const IconImage& image, std::uint32_t namings, std::uint32_t firstId, bool sameId) {
    Bytes group;
    for (const std::uint32_t value : {0u, 1u, namings}) appendLe16(group, value);
    for (std::uint32_t i = 0; i < namings; ++i) {
        group.insert(group.end(), image.entry.begin(), image.entry.end());
        appendLe32(group, static_cast<std::uint32_t>(image.bytes.size()));
        appendLe16(group, sameId ? firstId : firstId + i);
    }
    return group;
}

// The resource section of a program whose icon is ico (its first image, as
// icon 1, named namings times by the group), at address va. With
// coverSection, icon 1's bytes are said to be the whole section. groupData
// is where the group's data entry lies in it.
Bytes iconResources(const Bytes& ico, std::uint32_t va, std::uint32_t namings, bool coverSection,
                    std::size_t& groupData) {
    const IconImage image = iconImage(ico);
    ResourceSection r;
    const std::uint32_t root = r.directory(0, 2);
    const std::uint32_t icons = r.directory(0, 1);
    const std::uint32_t groups = r.directory(0, 1);
    const std::uint32_t iconLanguage = r.directory(0, 1);
    const std::uint32_t groupLanguage = r.directory(0, 1);
    r.entry(root, 0, 3, HighBit | icons);
    r.entry(root, 1, 14, HighBit | groups);
    r.entry(icons, 0, 1, HighBit | iconLanguage);
    r.entry(groups, 0, 1, HighBit | groupLanguage);
    r.entry(iconLanguage, 0, 0x409, coverSection ? r.wholeSection() : r.data(image.bytes));
    const std::uint32_t group = r.data(iconGroup(image, namings, 1, true));
    r.entry(groupLanguage, 0, 0x409, group);
    groupData = group;
    return r.layOut(va);
}

// A resource section whose icon directory holds `entries` named entries and
// as many by id (1 on), every one pointing back at that directory, and whose
// group names `namings` icons, ids 1 on, each as ico's first image.
Bytes iconDirectoryPointingAtItself(const Bytes& ico, std::uint32_t va, std::uint32_t entries, std::uint32_t namings) {
    ResourceSection r;
    const std::uint32_t root = r.directory(0, 2);
    const std::uint32_t icons = r.directory(entries, entries);
    const std::uint32_t groups = r.directory(0, 1);
    const std::uint32_t groupLanguage = r.directory(0, 1);
    r.entry(root, 0, 3, HighBit | icons);
    r.entry(root, 1, 14, HighBit | groups);
    for (std::uint32_t i = 0; i < entries; ++i) {
        r.entry(icons, i, HighBit | root, HighBit | icons);
        r.entry(icons, entries + i, i + 1, HighBit | icons);
    }
    r.entry(groups, 0, 1, HighBit | groupLanguage);
    r.entry(groupLanguage, 0, 0x409, r.data(iconGroup(iconImage(ico), namings, 1, false)));
    return r.layOut(va);
}

// Where a variant's runner image ends (its code section), so that the marks
// it is recognised by lie inside.
std::size_t codeEnd(Variant variant) {
    switch (variant) {
    case Variant::Gm80:
    case Variant::Gm80Scan:
    case Variant::Gm80Protected:
    case Variant::Gm81Scan: return 0x150000;
    case Variant::Gm81:
    case Variant::Gm81TableMasks: return 0x230000;
    case Variant::Gm81CodeScan:
    case Variant::Gm81Protected: return 0x200000;
    case Variant::Gm80Upx:
    case Variant::Gm81Upx: return 0x2000;
    }
    return 0x150000;
}

bool isUpx(Variant variant) { return variant == Variant::Gm80Upx || variant == Variant::Gm81Upx; }

// A program's resource section and where its icon group's data entry lies
// in it: the crafted one given, one made from icon, or, without either, an
// empty section the headers do not name as resources.
struct ProgramResources {
    Bytes bytes;
    std::size_t groupData = 0;
    bool named = false;
};
ProgramResources programResources(const Bytes& icon, const std::optional<Bytes>& crafted) {
    ProgramResources r;
    if (crafted) {
        r.bytes = *crafted;
    } else if (!icon.empty()) {
        r.bytes = iconResources(icon, ResourceRva, 1, false, r.groupData);
    } else {
        r.bytes = Bytes(0x200, 0);
        return r;
    }
    r.named = true;
    return r;
}

// The PE headers and code section of a runner whose code ends at textEnd,
// its section table naming the resources as lying at resourcesAt in the
// file (where the caller puts them); the bytes up to textEnd.
Bytes programHeaders(std::size_t textEnd, bool upx, std::size_t resourcesAt, const ProgramResources& resources,
                     Layout& layout) {
    Bytes file(textEnd, 0);
    file[0] = 'M';
    file[1] = 'Z';
    put32(file, 0x3C, PeHeaderAt);
    putBytes(file, PeHeaderAt, {'P', 'E', 0, 0});
    put16(file, PeHeaderAt + 4, 0x014C);
    put16(file, PeHeaderAt + 20, OptionalHeaderSize);
    put16(file, OptionalHeaderAt, 0x10B);
    if (resources.named) {
        put32(file, OptionalHeaderAt + 96 + 16, ResourceRva);
        put32(file, OptionalHeaderAt + 96 + 20, static_cast<std::uint32_t>(resources.bytes.size()));
    }
    layout.sectionTable = SectionTableAt;
    std::size_t sections = 0;
    const auto section = [&](const char* name, std::uint32_t va, std::uint32_t rawSize, std::uint32_t raw) {
        const std::size_t at = SectionTableAt + 40 * sections++;
        std::memcpy(file.data() + at, name, std::strlen(name));
        put32(file, at + 8, rawSize == 0 ? 0x10000 : rawSize);
        put32(file, at + 12, va);
        put32(file, at + 16, rawSize);
        put32(file, at + 20, raw);
    };
    if (upx) {
        section("UPX0", 0x1000, 0, 0x400);
        section("UPX1", 0x20000, static_cast<std::uint32_t>(textEnd - CodeAt), CodeAt);
        putBytes(file, SectionTableAt + 3 * 40 + 8, {'U', 'P', 'X', '!'});
    } else {
        section(".text", 0x1000, static_cast<std::uint32_t>(textEnd - CodeAt), CodeAt);
    }
    section(".rsrc", ResourceRva, static_cast<std::uint32_t>(resources.bytes.size()),
            static_cast<std::uint32_t>(resourcesAt));
    put16(file, PeHeaderAt + 6, static_cast<std::uint32_t>(sections));
    layout.resourceData = resourcesAt + resources.groupData;
    return file;
}

// The PE headers and sections of an 8.x runner, its resources right behind
// its code; the game data is appended after.
Bytes programImage(const Game& game, Layout& layout) {
    const std::size_t textEnd = codeEnd(game.variant);
    const ProgramResources resources = programResources(game.icon, game.resources);
    Bytes file = programHeaders(textEnd, isUpx(game.variant), textEnd, resources, layout);
    file.insert(file.end(), resources.bytes.begin(), resources.bytes.end());
    return file;
}

}  // namespace

const char* variantName(Variant variant) {
    switch (variant) {
    case Variant::Gm80: return "gm80";
    case Variant::Gm80Scan: return "gm80-scan";
    case Variant::Gm80Protected: return "gm80-protected";
    case Variant::Gm80Upx: return "gm80-upx";
    case Variant::Gm81: return "gm81";
    case Variant::Gm81TableMasks: return "gm81-table-masks";
    case Variant::Gm81CodeScan: return "gm81-code-scan";
    case Variant::Gm81Scan: return "gm81-scan";
    case Variant::Gm81Protected: return "gm81-protected";
    case Variant::Gm81Upx: return "gm81-upx";
    }
    return "?";
}

bool isGm81(Variant variant) {
    switch (variant) {
    case Variant::Gm81:
    case Variant::Gm81TableMasks:
    case Variant::Gm81CodeScan:
    case Variant::Gm81Scan:
    case Variant::Gm81Protected:
    case Variant::Gm81Upx: return true;
    default: return false;
    }
}

Bytes plainData(const Game& game) {
    Record d;
    d.int32(3);  // filler words
    for (int i = 0; i < 3; ++i) d.int32(0x5A5A0000 + i);
    d.int32(1);  // "pro"
    d.int32(game.gameId);
    for (int i = 0; i < 16; ++i) d.bytes.push_back(static_cast<std::uint8_t>(i * 17));
    // One extension with one file, one function and one constant, for the walk to pass over.
    d.int32(700);
    d.int32(1);
    d.int32(700);
    d.string("Extension");
    d.string("ext");
    d.int32(1);
    d.int32(700);
    d.string("ext.gml");
    d.int32(2);
    d.string("ext_init");
    d.string("ext_final");
    d.int32(1);
    d.int32(700);
    d.string("ext_fn");
    d.string("ext_fn");
    for (int i = 0; i < 21; ++i) d.int32(i == 0 ? 2 : 0);
    d.int32(1);
    d.int32(700);
    d.string("EXT_CONSTANT");
    d.string("1");
    d.int32(8);
    d.raw(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    // Triggers: one absent entry.
    d.int32(800);
    d.int32(1);
    d.raw(gm8::zblock(Bytes{0, 0, 0, 0}));
    d.int32(800);
    d.int32(static_cast<std::int32_t>(game.constants.size()));
    for (const gm8::Constant& c : game.constants) {
        d.string(c.name);
        d.string(c.value);
    }
    section(d, game.sounds, soundGameRecord);
    section(d, game.sprites, spriteGameRecord);
    section(d, game.backgrounds, backgroundGameRecord);
    d.int32(800);  // paths: one absent
    d.int32(1);
    d.raw(gm8::zblock(Bytes{0, 0, 0, 0}));
    d.int32(800);  // scripts: none
    d.int32(0);
    section(d, game.fonts, fontGameRecord);
    d.raw(patternBytes(game.junkAfterData, 99));
    return d.bytes;
}

LaidOut layOutGame(const Game& game) {
    LaidOut out;
    Layout& layout = out.layout;
    Bytes file = programImage(game, layout);
    const Variant v = game.variant;
    const bool gm81 = isGm81(v);
    const std::size_t imageEnd = file.size();

    // Where the game data header goes.
    std::size_t header = 0;
    switch (v) {
    case Variant::Gm80:
    case Variant::Gm80Scan: header = 2000000 + 10000 * std::size_t{game.gm80HeaderSteps}; break;
    case Variant::Gm80Protected: header = 2000000; break;
    case Variant::Gm81:
    case Variant::Gm81TableMasks:
    case Variant::Gm81CodeScan:
    case Variant::Gm81Scan:
    case Variant::Gm81Protected: header = 3800004 + 516; break;
    case Variant::Gm80Upx:
    case Variant::Gm81Upx: header = imageEnd + 460; break;
    }
    if (file.size() > header) throw std::invalid_argument("the program's image runs over where its game data lies");
    file.resize(header, 0);
    if (v == Variant::Gm81TableMasks) {
        putBytes(file, header - 14, {0xFF, 0xFF, 0, 0, 0, 0, 0x44, 0x44, 0x33, 0x33, 0x22, 0x22, 0x11, 0x11});
    }
    Record h;
    if (gm81) {
        h.int32((DefaultGm81Value & 0xFF00FF00u) | 0x80);
        h.int32(DefaultGm81Value & 0x00FF00FFu);
        h.int32(game.keyNumber);
        h.int32(game.seed);
        for (const std::uint32_t value : {938u, 0u, 0u, 0u, 800u}) h.int32(value);
    } else {
        for (const std::uint32_t value : {Magic, 800u, 0u, 800u}) h.int32(value);
    }
    file.insert(file.end(), h.bytes.begin(), h.bytes.end());

    layout.settingsLength = file.size();
    Record g;
    g.raw(gm8::zblock(settingsGameRecord(game.settings), game.settings.damage));
    g.string("D3DX8.dll");
    const Bytes dll = zlibCompress(patternBytes(512, 7));
    g.int32(static_cast<std::int32_t>(dll.size()));
    g.raw(dll);
    layout.cipherHeader = layout.settingsLength + g.bytes.size();
    g.int32(3);
    g.int32(5);
    for (int i = 0; i < 3; ++i) g.int32(0x11110000 + i);
    const std::array<std::uint8_t, 256> table = swapTable(game.gameId);
    g.bytes.insert(g.bytes.end(), table.begin(), table.end());
    for (int i = 0; i < 5; ++i) g.int32(0x22220000 + i);
    const Bytes data = plainData(game);
    layout.cipherLength = layout.settingsLength + g.bytes.size();
    g.int32(static_cast<std::int32_t>(data.size()));
    layout.data = layout.settingsLength + g.bytes.size();
    g.raw(data);
    file.insert(file.end(), g.bytes.begin(), g.bytes.end());
    applySwapCipher(file, layout.data, table);

    if (gm81) {
        std::vector<std::uint32_t> multipliers{0x9069, 0x4650};
        if (v == Variant::Gm81TableMasks) multipliers = {0x2222, 0x3333, 0x4444, 0, 0};
        applyGm81Xor(file, header, multipliers);
    }

    // The runner's marks, by variant.
    const auto masked = [&](std::size_t at, std::uint32_t value, std::uint32_t key) { put32(file, at, value ^ key); };
    switch (v) {
    case Variant::Gm80:
        putBytes(file, 0xA49BE, {0x8B, 0x45, 0xF4, 0xE8, 0x2A, 0xBD, 0xFD, 0xFF, 0x3D, 0x91, 0xD5, 0x12, 0x00, 0x0F,
                                 0x85, 0x18, 0x01, 0x00, 0x00});
        putBytes(file, 0xA49E2, {0x8B, 0xC6, 0xE8, 0x07, 0xBD, 0xFD, 0xFF, 0x3D, 0x20, 0x03, 0x00, 0x00, 0x0F, 0x85,
                                 0xF5, 0x00, 0x00, 0x00});
        put32(file, 0x144AC0, 2000000);
        break;
    case Variant::Gm81:
    case Variant::Gm81TableMasks:
    case Variant::Gm81CodeScan: {
        const std::size_t c = v == Variant::Gm81CodeScan ? 0x1F5B5C : 0x226CF8;
        if (v != Variant::Gm81CodeScan) putBytes(file, c - 5, {0xE8, 0x80, 0xF2, 0xDD, 0xFF});
        putBytes(file, c, {0xC7, 0x45, 0xF0});
        put32(file, c + 3, 3800004);
        putBytes(file, c + 132, {0x81, 0x7D, 0xEC});
        put32(file, c + 135, DefaultGm81Value);
        file[c + 139] = 0x74;
        if (v == Variant::Gm81TableMasks) putBytes(file, 0x10BB83, {0x8B, 0x02, 0xC1, 0xE0, 0x10, 0x8B, 0x11, 0x81});
        break;
    }
    case Variant::Gm80Protected: {
        const std::uint32_t key = 0x37373737;
        file[0x32336] = 0x37;
        putBytes(file, 0x32337, {0xE2, 0xF7, 0xC7, 0x05, 0x2E, 0x2F, 0x43, 0x00});
        masked(0x322A9, 0, key);
        put32(file, 0x144AC0, static_cast<std::uint32_t>(header));
        masked(0x322D3, 0x12345678, key);
        masked(0x322D8, 0x0BADF00D, key);
        masked(0x322E4, 0x00010203, key);
        applyBackwardsLayer(file, header, 0x12345678, 0x0BADF00D, 0x00010203);
        break;
    }
    case Variant::Gm81Protected: {
        const std::uint8_t k = 0x5C;
        const std::uint32_t key = k * 0x01010101u;
        putBytes(file, 0x462CC, {0x80, 0x34, 0x08, k, 0xE2, 0xFA, 0xE9});
        const std::size_t start = 3800004;
        masked(0x46255, 4, key);
        put32(file, 0x1F0C53, static_cast<std::uint32_t>(start - 4));
        masked(0x46283, 0xCAFEBABE, key);
        masked(0x46274, 0x01020304, key);
        masked(0x46293, 0x100, key);
        applyBackwardsLayer(file, start, 0xCAFEBABE, 0x01020304, 0x100);
        break;
    }
    case Variant::Gm80Scan:
    case Variant::Gm81Scan:
    case Variant::Gm80Upx:
    case Variant::Gm81Upx: break;
    }
    out.bytes = std::move(file);
    return out;
}

Bytes buildGame(const Game& game) { return layOutGame(game).bytes; }

Game richGame(Variant variant) {
    Game game;
    game.variant = variant;
    const gm8::Project project = gm8::richProject(isGm81(variant) ? 810 : 800);
    game.settings = project.settings;
    game.settings.loadingBarMode = 1;  // a game stores bar images whenever the bar is shown
    game.settings.loadingImage.exists = 1;
    game.icon = project.settings.icon;
    game.constants = {{"LIVES", "3"}};
    game.sounds.entries.resize(2);
    game.sounds.entries[0].name = "shot";
    game.sounds.entries[0].data = patternBytes(300, 1);
    game.sounds.entries[1].exists = 0;
    game.sprites.entries.resize(3);
    game.sprites.entries[0].sprite.name = "hero";
    // A frame without pixels writes nothing, but still counts.
    game.sprites.entries[0].sprite.subImages = {gm8::bgraImage(6, 5, 1), gm8::bgraImage(0, 0, 0), gm8::bgraImage(6, 5, 2)};
    game.sprites.entries[0].separateMasks = 1;
    game.sprites.entries[1].sprite.exists = 0;
    game.sprites.entries[2].sprite.name = "bare";
    game.backgrounds.entries.resize(2);
    game.backgrounds.entries[0].name = "sky";
    game.backgrounds.entries[0].image = gm8::bgraImage(9, 4, 3);
    game.backgrounds.entries[1].name = "blank";
    game.fonts.entries.resize(1);
    Font& font = game.fonts.entries[0];
    font.name = "label";
    font.atlasWidth = 8;
    font.atlasHeight = 3;
    for (int i = 0; i < 24; ++i) font.atlas.push_back(static_cast<std::uint8_t>(i * 11));
    return game;
}

namespace {

constexpr std::uint32_t Gm6BodyMagic = 1230600;
constexpr std::size_t Gm6HeaderAt = 800000;
constexpr std::size_t Gm70HeaderAt = 1980000;
constexpr std::size_t OlderCodeEnd = 0x1000;
constexpr std::int32_t SectionVersion = 400;
constexpr std::int32_t ImageVersion = 540;

// The settings a 6.x body and a 7.0 game hold alike, from the loading bar mode.
void olderSettings(Record& r, const OlderGame& game) {
    const auto image = [&](const Bytes& bmp) {
        r.int32(bmp.empty() ? 0 : 1);
        if (!bmp.empty()) r.raw(gm8::zblock(bmp, {}));
    };
    r.int32(game.loadingBarMode);
    if (game.loadingBarMode != 0) {
        image(game.backBar);
        image(game.frontBar);
    }
    image(game.loadingImage);
    for (const std::int32_t value : {0, 255, 1, 0, 0, 0, 0, 0}) r.int32(value);  // 3 and 5 integers
}

void pixelImage(Record& r, const PixelImage& image) {
    r.int32(ImageVersion);
    r.int32(1);
    r.int32(image.width);
    r.int32(image.height);
    const Bytes stream = image.stream ? *image.stream : zlibCompress(image.bgra);
    r.int32(static_cast<std::int64_t>(stream.size()));
    r.raw(stream);
}

// A section of a 6.x or 7.0 game: 400, the count, then each entry present
// (1), its name and what fields(r, entry) writes.
template <typename Entry, typename Fields>
void olderSection(Record& r, const std::vector<Entry>& entries, Fields&& fields) {
    r.int32(SectionVersion);
    r.int32(static_cast<std::int64_t>(entries.size()));
    for (const Entry& entry : entries) {
        r.int32(1);
        r.string(entry.name);
        fields(entry);
    }
}

// The sounds, sprites and backgrounds sections, then the paths' 420 and 0.
void olderSections(Record& r, const OlderGame& game) {
    olderSection(r, game.sounds, [&](const OlderSound& sound) {
        r.int32(600);
        r.int32(0);  // kind
        r.string(sound.suffix);
        r.string(sound.name + sound.suffix);  // the original file name
        r.int32(1);
        r.raw(gm8::zblock(sound.data, {}));
        r.raw(patternBytes(24, 3));  // effects, volume, pan, preload
    });
    olderSection(r, game.sprites, [&](const OlderSprite& sprite) {
        r.int32(542);
        r.raw(patternBytes(52, 4));  // size, bounding box, flags, origin
        r.int32(static_cast<std::int64_t>(sprite.frames.size()));
        for (const PixelImage& frame : sprite.frames) pixelImage(r, frame);
    });
    olderSection(r, game.backgrounds, [&](const OlderBackground& background) {
        r.int32(543);
        r.raw(patternBytes(20, 5));  // size, transparency, smoothing, preloading
        r.int32(background.image ? 1 : 0);
        if (background.image) pixelImage(r, *background.image);
    });
    r.int32(420);
    r.int32(0);
}

// The head of a body's code table: m filler words, the seed, n filler words.
void codeTableHead(Record& r, std::int32_t seed) {
    constexpr int M = 5;
    constexpr int N = 7;
    r.int32(M);
    r.int32(N);
    for (int i = 0; i < M; ++i) r.int32(0x3C3C0000 + i);
    r.int32(seed);
    for (int i = 0; i < N; ++i) r.int32(0x4D4D0000 + i);
}

// A 6.x body: 1230600, the code table's head, then, coded byte by byte
// (stored = forward[plain]), four unknown words, 1234321, 600, 0, the game
// id and GUID, the settings version and 20 integers, the settings and the
// sections.
Bytes gm6Body(const OlderGame& game) {
    Record r;
    r.int32(Gm6BodyMagic);
    codeTableHead(r, game.seed);
    const std::size_t e = r.size();
    for (const std::uint32_t value : {229u, 177993u, 335u, 336u, 1234321u, 600u, 0u, 968678u}) r.int32(value);
    r.raw(patternBytes(16, 6));  // GUID
    r.int32(600);
    for (int i = 0; i < 20; ++i) r.int32(0);
    olderSettings(r, game);
    olderSections(r, game);
    tarnwick::DecodeTable table;
    if (!tarnwick::buildDecodeTable(game.seed, table)) throw std::invalid_argument("a 6.x seed must not be negative");
    for (std::size_t k = e; k < r.bytes.size(); ++k) r.bytes[k] = table.forward()[r.bytes[k]];
    return r.bytes;
}

// A 7.0 body: the code table's head, then, coded as a 7.0 project's body,
// an unknown word, the game id and GUID, 700, 0 and the sections.
Bytes gm70Body(const OlderGame& game) {
    Record r;
    codeTableHead(r, game.seed);
    const std::size_t e = r.size();
    r.int32(43361);
    r.int32(521301);
    r.raw(patternBytes(16, 6));  // GUID
    r.int32(700);
    r.int32(0);
    olderSections(r, game);
    encodeFormat7(r.bytes, static_cast<std::uint32_t>(e), game.seed);
    return r.bytes;
}

// The game data at 800,000 or 1,980,000: the header, (7.0: the settings,)
// the helper DLL, then the body (6.x: behind READY).
Bytes olderGameData(const OlderGame& game) {
    Record r;
    if (game.gm70) {
        for (const std::uint32_t value : {Magic, 700u, 0u, 702u}) r.int32(value);
        for (int i = 0; i < 22; ++i) r.int32(0);
        olderSettings(r, game);
    } else {
        for (const std::uint32_t value : {Magic, 600u, 0u, 0u, 0u}) r.int32(value);
    }
    r.string("D3DX8.dll");
    r.raw(gm8::zblock(patternBytes(512, 7), {}));
    if (!game.gm70) r.string("READY");
    r.raw(gm8::zblock(game.gm70 ? gm70Body(game) : gm6Body(game), {}));
    return r.bytes;
}

}  // namespace

Bytes buildOlderGame(const OlderGame& game) {
    const std::size_t dataAt = game.gm70 ? Gm70HeaderAt : Gm6HeaderAt;
    const Bytes data = olderGameData(game);
    const ProgramResources resources = programResources(game.icon, game.resources);
    // The resources lie behind the code where they fit before the game
    // data, else behind it.
    const bool before = OlderCodeEnd + resources.bytes.size() <= dataAt;
    const std::size_t resourcesAt = before ? OlderCodeEnd : (dataAt + data.size() + 0x1FF) & ~std::size_t{0x1FF};
    Layout layout;
    Bytes file = programHeaders(OlderCodeEnd, false, resourcesAt, resources, layout);
    if (before) file.insert(file.end(), resources.bytes.begin(), resources.bytes.end());
    file.resize(dataAt, 0);
    file.insert(file.end(), data.begin(), data.end());
    if (!before) {
        file.resize(resourcesAt, 0);
        file.insert(file.end(), resources.bytes.begin(), resources.bytes.end());
    }
    return file;
}

OlderGame richOlderGame(bool gm70) {
    OlderGame game;
    game.gm70 = gm70;
    const gm8::Project project = gm8::richProject(800);
    game.backBar = project.settings.backBar.content;
    game.frontBar = project.settings.frontBar.content;
    game.loadingImage = project.settings.loadingImage.content;
    game.icon = project.settings.icon;
    game.sounds = {{"shot", ".wav", patternBytes(300, 1)}};
    const auto pixels = [](std::int32_t width, std::int32_t height, std::uint32_t seed) {
        return PixelImage{width, height, gm8::bgraImage(width, height, seed).bgra, std::nullopt};
    };
    game.sprites = {{"hero", {pixels(6, 5, 1), pixels(4, 4, 2)}}};
    game.backgrounds = {{"sky", pixels(9, 4, 3)}, {"blank", std::nullopt}};
    return game;
}

const char* craftedName(Crafted crafted) {
    switch (crafted) {
    case Crafted::IconNamedOverAndOver: return "icon-named-over-and-over";
    case Crafted::SmallIconNamedOverAndOver: return "small-icon-named-over-and-over";
    case Crafted::IconDirectoryPointingAtItself: return "icon-directory-pointing-at-itself";
    case Crafted::IconAsLargeAsItsResources8: return "icon-as-large-as-its-resources-8";
    case Crafted::FontAtlas32768: return "font-atlas-32768";
    case Crafted::NestedZlibImage6: return "nested-zlib-image-6";
    case Crafted::NestedZlibImage70: return "nested-zlib-image-70";
    case Crafted::PixelImage32768: return "pixel-image-32768";
    case Crafted::CollisionMask2To31: return "collision-mask-2-to-31";
    }
    return "?";
}

Bytes craftedGame(Crafted crafted) {
    constexpr std::uint32_t ManyNamings = 57000;
    switch (crafted) {
    case Crafted::IconNamedOverAndOver:
    case Crafted::SmallIconNamedOverAndOver: {
        OlderGame game = richOlderGame(false);
        std::size_t groupData = 0;
        game.resources = iconResources(game.icon, ResourceRva, ManyNamings,
                                       crafted == Crafted::IconNamedOverAndOver, groupData);
        return buildOlderGame(game);
    }
    case Crafted::IconDirectoryPointingAtItself: {
        OlderGame game = richOlderGame(false);
        game.resources = iconDirectoryPointingAtItself(game.icon, ResourceRva, 65535, 65535);
        return buildOlderGame(game);
    }
    case Crafted::IconAsLargeAsItsResources8: {
        Game game = richGame(Variant::Gm80);
        std::size_t groupData = 0;
        game.resources = iconResources(game.icon, ResourceRva, 1, true, groupData);
        return buildGame(game);
    }
    case Crafted::FontAtlas32768: {
        Game game = richGame(Variant::Gm80);
        Font& font = game.fonts.entries[0];
        font.atlasWidth = font.atlasHeight = 32768;
        font.atlas.clear();
        font.storedLength = 1 << 30;
        // The record up to the atlas's length, then its 2^30 coverage bytes.
        font.damage.rawStream = deflateRepeated(fontGameRecord(font), {0}, std::uint64_t{1} << 30, {}, true);
        return buildGame(game);
    }
    case Crafted::NestedZlibImage6:
    case Crafted::NestedZlibImage70: {
        OlderGame game = richOlderGame(crafted == Crafted::NestedZlibImage70);
        // 256 MiB of zeros behind a frame that states 16 x 16 pixels; the
        // stream's checksum is wrong, which only inflating it to its end shows.
        Bytes stream = deflateRepeated({}, {0}, std::uint64_t{256} << 20, {}, true);
        stream.back() ^= 0x01;
        game.sprites[0].frames[0] = PixelImage{16, 16, {}, std::move(stream)};
        return buildOlderGame(game);
    }
    case Crafted::PixelImage32768: {
        OlderGame game = richOlderGame(false);
        game.sprites[0].frames[0] = PixelImage{32768, 32768, Bytes(16, 0), std::nullopt};
        return buildOlderGame(game);
    }
    case Crafted::CollisionMask2To31: {
        Game game = richGame(Variant::Gm80);
        game.sprites.entries[0].maskSides = std::array<std::int32_t, 2>{INT32_MIN, INT32_MIN};
        return buildGame(game);
    }
    }
    return {};
}

}  // namespace tarnwick::fixture::game
