// The container: "FORM", the size of the rest of the file, and chunks of a
// 4-character name, a u32 size and the body, one after the other up to the
// FORM's end. Chunks whose names the reader does not know are passed over by
// their size; the order varies between versions, so chunks are found by name.
#include <algorithm>
#include <cstring>

#include "gms/chunk_readers.h"

namespace tarnwick::gms {

namespace {

constexpr std::uint64_t HeaderBytes = 8;  // a name or "FORM", and a u32 size

bool nameIs(std::span<const std::uint8_t> head, std::size_t at, const char* name) {
    return head.size() >= at + 4 && std::memcmp(head.data() + at, name, 4) == 0;
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool validChunkName(const std::array<char, 4>& name) {
    return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// A name for a problem: the four bytes as they are when they are printable.
std::string shownName(const std::array<char, 4>& name) {
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        text += byte >= 0x20 && byte < 0x7F ? std::string(1, c) : "\\x" + hex(byte).substr(2);
    }
    return text;
}

}  // namespace

FormKind identifyForm(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
    // A data file written with its numbers the other way round would also
    // store its four-character names reversed.
    if (nameIs(head, 0, "MROF") && nameIs(head, 8, "8NEG")) return FormKind::BigEndian;
    if (!nameIs(head, 0, "FORM")) return FormKind::NotForm;
    if (nameIs(head, 8, "AUDO")) return FormKind::AudioGroup;
    if (!nameIs(head, 8, "GEN8")) return FormKind::OtherForm;
    const DataBytes bytes(head);
    const bool littleSizeFits = bytes.u32(4) + HeaderBytes == fileSize;
    const bool bigSizeFits = std::uint64_t{bigEndian32(head.data() + 4)} + HeaderBytes == fileSize;
    return !littleSizeFits && bigSizeFits ? FormKind::BigEndian : FormKind::DataFile;
}

std::vector<Chunk> walkForm(const DataBytes& file, Problems& problems) {
    if (file.size() < HeaderBytes) {
        problems.damage("FORM: the file ends inside the FORM's header");
        return {};
    }
    const std::uint64_t formEnd = HeaderBytes + file.u32(4);
    if (formEnd != file.size()) {
        problems.damage("FORM: its size (" + std::to_string(formEnd - HeaderBytes) + " + 8 bytes) differs from the file's size (" +
                        std::to_string(file.size()) + " bytes)");
        return {};
    }
    std::vector<Chunk> chunks;
    std::uint64_t at = HeaderBytes;
    while (at + HeaderBytes <= formEnd) {
        Chunk chunk;
        std::memcpy(chunk.name.data(), file.span(at, 4).data(), 4);
        chunk.body = at + HeaderBytes;
        chunk.size = file.u32(at + 4);
        const std::string where = "chunk " + shownName(chunk.name) + " at " + hex(at);
        if (!validChunkName(chunk.name)) {
            problems.damage(where + ": its name is not four capital letters or digits");
            return {};
        }
        if (chunk.size > formEnd - chunk.body) {
            problems.damage(where + ": its size (" + std::to_string(chunk.size) + " bytes) runs past the FORM's end");
            return {};
        }
        if (std::any_of(chunks.begin(), chunks.end(), [&](const Chunk& c) { return c.name == chunk.name; })) {
            problems.damage(where + ": a second chunk of that name");
            return {};
        }
        chunks.push_back(chunk);
        at = chunk.end();
    }
    if (at != formEnd) {
        problems.damage("FORM: " + std::to_string(formEnd - at) + " bytes at " + hex(at) +
                        " after the last chunk are no chunk");
        return {};
    }
    return chunks;
}

}  // namespace tarnwick::gms
