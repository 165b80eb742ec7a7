// Small helpers shared by the core tests: little-endian byte building,
// project headers, and a reader opened over chosen bytes.
#pragma once

#include <algorithm>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "project_writer.h"
#include "temp_folder.h"
#include "reader/project_reader.h"

namespace coretest {

namespace fs = std::filesystem;
using tarnwick::fixture::Bytes;

using tarnwick::fixture::appendLe32;
using tarnwick::fixture::TempFolder;

inline Bytes le32(std::int32_t value) {
    Bytes bytes;
    appendLe32(bytes, static_cast<std::uint32_t>(value));
    return bytes;
}

// Grows then copies: GCC 12 at -O3 warns falsely (-Wstringop-overread) about
// vector::insert of a range that it has proved empty.
inline void append(Bytes& bytes, const Bytes& more) {
    const std::size_t start = bytes.size();
    bytes.resize(start + more.size());
    std::copy(more.begin(), more.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
}

inline void appendText(Bytes& bytes, std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

// Magic and version, then filler up to totalSize bytes (non-zero junk, so a
// read that lands in it shows).
inline Bytes projectHeader(std::int32_t version, std::size_t totalSize) {
    Bytes bytes = le32(tarnwick::ProjectMagic);
    append(bytes, le32(version));
    Bytes filler = tarnwick::fixture::patternBytes(totalSize > 8 ? totalSize - 8 : 0, 77);
    append(bytes, filler);
    bytes.resize(totalSize);
    return bytes;
}

// Where the walk begins in a 530 file.
inline constexpr std::uint32_t Walk530 = 124;
inline constexpr std::uint32_t Walk600 = 112;

using tarnwick::fixture::readFiles;

// A reader opened on a 530 project whose walk area holds payload: the read
// position stands on payload[0] and fileLength is 124 + payload.size().
inline std::unique_ptr<tarnwick::ProjectReader> readerOver(const TempFolder& dir, const Bytes& payload) {
    Bytes bytes = projectHeader(tarnwick::Version530, Walk530);
    append(bytes, payload);
    const std::string path = dir.file("payload.gmd");
    EXPECT_TRUE(tarnwick::fixture::writeFile(path, bytes));
    auto reader = std::make_unique<tarnwick::ProjectReader>();
    EXPECT_EQ(reader->open(path), tarnwick::OpenOk);
    EXPECT_EQ(reader->position(), Walk530);
    return reader;
}

}  // namespace coretest
