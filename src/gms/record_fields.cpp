/*
 * Reads the fields of chunk records with every offset checked, and reports each failure through
 * the shared Problems object. Each report is prefixed with the chunk name, the record description
 * and, once name() has run, the record's name. String references point at the first character,
 * with a u32 length just before it and a zero byte just after. After the first failure, every
 * field read returns 0 or "" without touching the file. readPointerList turns a counted list of
 * absolute offsets into a vector, checked against the chunk.
 */
#include "gms/record_fields.h"

#include <cstring>

namespace tarnwick::gms {

// A do-while so that 0 still yields "0x0"; nibbles are prepended low first, e.g. 452 gives "c",
// "4", "1", then "0x1c4".
std::string hex(std::uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

std::optional<std::string> resolveString(const DataBytes& file, std::uint32_t reference, std::string& reason) {
    // Testing reference < 4 first keeps reference - 4 from wrapping around below zero.
    if (reference < 4 || !file.holds(reference - 4, 4)) {
        reason = "string reference " + hex(reference) + " lies outside the file";
        return std::nullopt;
    }
    // Held in 64 bits so that length + 1 cannot overflow for a length of 0xffffffff.
    const std::uint64_t length = file.u32(reference - 4);
    // The extra byte is the terminating zero tested next.
    if (!file.holds(reference, length + 1)) {
        reason = "string at " + hex(reference) + " (" + std::to_string(length) + " bytes) runs past the end of the file";
        return std::nullopt;
    }
    if (file.u8(reference + length) != 0) {
        reason = "string at " + hex(reference) + " does not end with a zero byte";
        return std::nullopt;
    }
    const std::span<const std::uint8_t> bytes = file.span(reference, length);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

RecordFields::RecordFields(const DataBytes& file, const Chunk& chunk, std::string what, std::uint64_t at,
                           Problems& problems)
    : file(file), owner(chunk), what(std::move(what)), start(at), problems(problems) {}

std::string RecordFields::label() const {
    std::string text = std::string(owner.nameText()) + " " + what;
    if (!recordName.empty()) text += " (" + recordName + ")";
    return text;
}

void RecordFields::damage(const std::string& text) { problems.damage(label() + ": " + text); }
void RecordFields::refuse(const std::string& text) { problems.refuse(label() + ": " + text); }

bool RecordFields::fieldInside(std::uint64_t offset, std::uint64_t length, const char* field) {
    // Once any problem is recorded, reads stop here and report nothing more, so only the first
    // failure is kept.
    if (problems.failed()) return false;
    const std::uint64_t at = start + offset;
    // E.g. a 4-byte field at offset 8 of a record at 0x100 must span 0x108 to 0x10c inside the
    // chunk body.
    if (at >= owner.body && at + length <= owner.end()) return true;
    damage(std::string(field) + " at " + hex(at) + " lies outside " + std::string(owner.nameText()));
    return false;
}

std::uint32_t RecordFields::u32(std::uint64_t offset, const char* field) {
    return fieldInside(offset, 4, field) ? file.u32(start + offset) : 0;
}

std::uint16_t RecordFields::u16(std::uint64_t offset, const char* field) {
    return fieldInside(offset, 2, field) ? file.u16(start + offset) : 0;
}

std::string RecordFields::string(std::uint64_t offset, const char* field) {
    const std::uint32_t reference = u32(offset, field);
    // Reference 0 means no string; a failed u32 read also returns 0 and lands here.
    if (reference == 0) return {};
    std::string reason;
    std::optional<std::string> text = resolveString(file, reference, reason);
    if (!text) {
        damage(std::string(field) + ": " + reason);
        return {};
    }
    return std::move(*text);
}

std::string RecordFields::name(std::uint64_t offset) {
    // Stored so label() adds it to later problems.
    recordName = string(offset, "name");
    return recordName;
}

std::vector<std::uint64_t> readPointerList(const DataBytes& file, const Chunk& chunk, std::uint64_t at,
                                           const char* what, Problems& problems) {
    const std::string chunkName(chunk.nameText());
    if (at + 4 > chunk.end()) {
        problems.damage(chunkName + ": the count of its list at " + hex(at) + " lies outside " + chunkName);
        return {};
    }
    const std::uint64_t count = file.u32(at);
    // The remaining space is non-negative after the check above; e.g. at 0x10 in a chunk ending at
    // 0x20, the count may be at most 3.
    if (count * 4 > chunk.end() - at - 4) {
        problems.damage(chunkName + ": its list of " + std::to_string(count) + " " + what +
                        "s does not fit in the chunk");
        return {};
    }
    std::vector<std::uint64_t> offsets;
    offsets.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t offset = file.u32(at + 4 + 4 * i);
        // Zero is kept as an absent entry; the first out-of-chunk pointer discards the whole list.
        if (offset != 0 && (offset < chunk.body || offset >= chunk.end())) {
            problems.damage(chunkName + " " + what + " " + std::to_string(i) + ": pointer " + hex(offset) +
                            " lies outside " + chunkName);
            return {};
        }
        offsets.push_back(offset);
    }
    return offsets;
}

}  // namespace tarnwick::gms
