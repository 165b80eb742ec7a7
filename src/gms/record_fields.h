// What the chunk readers of src/gms share: the first problem met (kept, so
// that a read after a failure changes nothing), the fields of one record
// read with every offset checked and every failure named with the chunk, the
// record and the field, pointer lists and string references.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gms/data_bytes.h"
#include "gms/data_file.h"

namespace tarnwick::gms {

// The first failure of a reading; later ones are dropped.
class Problems {
public:
    bool failed() const { return result != ReadResult::Ok; }
    ReadResult outcome() const { return result; }
    const std::string& text() const { return what; }

    void damage(std::string text) { set(ReadResult::Damaged, std::move(text)); }
    void refuse(std::string text) { set(ReadResult::Incompatible, std::move(text)); }
    void set(ReadResult kind, std::string text) {
        if (failed()) return;
        result = kind;
        what = std::move(text);
    }

private:
    ReadResult result = ReadResult::Ok;
    std::string what;
};

std::string hex(std::uint64_t value);  // "0x1c4"

// A string reference resolved: the offset of the first character, checked
// (its length field before it, its bytes and the zero after them inside the
// file). Nothing on failure, with why in reason.
std::optional<std::string> resolveString(const DataBytes& file, std::uint32_t reference, std::string& reason);

// The fields of one record (or entry) of a chunk, at offsets from its start.
// Every field must lie inside the chunk; a record's name, once read, is part
// of every problem named after it.
class RecordFields {
public:
    // what: "record 12", "entry 3", "item at 0x1c4"; at: the record's offset.
    RecordFields(const DataBytes& file, const Chunk& chunk, std::string what, std::uint64_t at, Problems& problems);

    std::uint64_t at() const { return start; }
    const Chunk& chunk() const { return owner; }

    std::uint32_t u32(std::uint64_t offset, const char* field);
    std::int32_t i32(std::uint64_t offset, const char* field) { return static_cast<std::int32_t>(u32(offset, field)); }
    std::uint16_t u16(std::uint64_t offset, const char* field);
    // The string a reference at offset points at ("" for the reference 0).
    std::string string(std::uint64_t offset, const char* field);
    // Reads the name at offset and puts it into every later problem's text.
    std::string name(std::uint64_t offset);

    // Records a problem of this record: "SPRT record 12 (hero): " + text.
    void damage(const std::string& text);
    void refuse(const std::string& text);
    std::string label() const;

    bool failed() const { return problems.failed(); }
    Problems& problemsOf() { return problems; }
    const DataBytes& bytes() const { return file; }

private:
    bool fieldInside(std::uint64_t offset, std::uint64_t length, const char* field);

    const DataBytes& file;
    const Chunk& owner;
    std::string what;
    std::string recordName;
    std::uint64_t start;
    Problems& problems;
};

// A pointer list at at (within chunk): a u32 count and that many absolute
// offsets, each 0 (absent) or inside chunk. what names the entries ("record",
// "entry") in problems. Empty on failure.
std::vector<std::uint64_t> readPointerList(const DataBytes& file, const Chunk& chunk, std::uint64_t at,
                                           const char* what, Problems& problems);

}  // namespace tarnwick::gms
