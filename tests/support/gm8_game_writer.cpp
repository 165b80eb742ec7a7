#include "gm8_game_writer.h"

#include "record_bytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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
        r.int32(800);
        r.int32(i.width);
        r.int32(i.height);
        r.int32(0);
        r.int32(i.width - 1);
        r.int32(i.height - 1);
        r.int32(0);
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

// The resource section: a tree with one icon (type 3, id 1) and one icon
// group (type 14, id 1) naming it. va is the section's address.
Bytes resourceSection(const Bytes& ico, std::uint32_t va, std::size_t& groupDataEntry) {
    const IconImage image = iconImage(ico);
    Bytes r(0xA0, 0);
    const auto dir = [&](std::size_t at, std::uint32_t id, std::uint32_t target) {
        put16(r, at + 14, 1);
        put32(r, at + 16, id);
        put32(r, at + 20, target);
    };
    put16(r, 14, 2);
    put32(r, 16, 3);
    put32(r, 20, 0x80000000u | 0x20);
    put32(r, 24, 14);
    put32(r, 28, 0x80000000u | 0x38);
    dir(0x20, 1, 0x80000000u | 0x50);
    dir(0x38, 1, 0x80000000u | 0x68);
    dir(0x50, 0x409, 0x80);
    dir(0x68, 0x409, 0x90);
    put32(r, 0x80, va + 0xA0);
    put32(r, 0x84, static_cast<std::uint32_t>(image.bytes.size()));
    put32(r, 0x90, va + 0xA0 + static_cast<std::uint32_t>(image.bytes.size()));
    put32(r, 0x94, 6 + 14);
    groupDataEntry = 0x90;
    Record out;
    out.raw(r);
    out.raw(image.bytes);
    for (const std::uint8_t b : {0, 0, 1, 0, 1, 0}) out.bytes.push_back(b);
    for (const std::uint8_t b : image.entry) out.bytes.push_back(b);
    out.int32(static_cast<std::int64_t>(image.bytes.size()));
    appendLe16(out.bytes, 1);
    r = std::move(out.bytes);
    r.resize((r.size() + 0x1FF) & ~std::size_t{0x1FF}, 0);
    return r;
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

// The PE headers and sections of the runner; the game data is appended after.
Bytes programImage(const Game& game, Layout& layout) {
    const std::size_t textEnd = codeEnd(game.variant);
    Bytes file(textEnd, 0);
    file[0] = 'M';
    file[1] = 'Z';
    put32(file, 0x3C, PeHeaderAt);
    putBytes(file, PeHeaderAt, {'P', 'E', 0, 0});
    put16(file, PeHeaderAt + 4, 0x014C);
    put16(file, PeHeaderAt + 20, OptionalHeaderSize);
    put16(file, OptionalHeaderAt, 0x10B);
    std::size_t groupEntry = 0;
    const Bytes resources = game.icon.empty() ? Bytes(0x200, 0) : resourceSection(game.icon, ResourceRva, groupEntry);
    if (!game.icon.empty()) {
        put32(file, OptionalHeaderAt + 96 + 16, ResourceRva);
        put32(file, OptionalHeaderAt + 96 + 20, static_cast<std::uint32_t>(resources.size()));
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
    if (isUpx(game.variant)) {
        section("UPX0", 0x1000, 0, 0x400);
        section("UPX1", 0x20000, static_cast<std::uint32_t>(textEnd - CodeAt), CodeAt);
        putBytes(file, SectionTableAt + 3 * 40 + 8, {'U', 'P', 'X', '!'});
    } else {
        section(".text", 0x1000, static_cast<std::uint32_t>(textEnd - CodeAt), CodeAt);
    }
    section(".rsrc", ResourceRva, static_cast<std::uint32_t>(resources.size()), static_cast<std::uint32_t>(textEnd));
    put16(file, PeHeaderAt + 6, static_cast<std::uint32_t>(sections));
    layout.resourceData = textEnd + groupEntry;
    file.insert(file.end(), resources.begin(), resources.end());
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

}  // namespace tarnwick::fixture::game
