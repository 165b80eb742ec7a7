// The little of a Windows program's (PE) headers a game reader needs: its
// sections (where the image ends, how an address in the image maps to the
// file) and its resource table. Read as data; every field is checked
// against the file's length before it is used.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwick {

struct PeSection {
    char name[8] = {};
    std::uint32_t virtualSize = 0;
    std::uint32_t virtualAddress = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawPointer = 0;
};

struct PeImage {
    std::vector<PeSection> sections;  // as far as the table lies within the file
    std::uint64_t endOfImage = 0;     // the end of the last section's bytes in the file
    std::uint32_t resourceRva = 0;    // the resource table's address; 0: none
    std::uint32_t resourceSize = 0;
};

enum class PeOutcome {
    Ok,
    NotProgram,    // no MZ, shorter than 64 bytes, or no PE header within the file
    OtherMachine,  // a PE for a processor other than 32-bit x86
};

PeOutcome readPeImage(const std::uint8_t* file, std::uint64_t length, PeImage& pe);

// The file offset of size bytes at image address rva: the first section that
// holds the address range, and only when the bytes are stored in that section
// and lie within the file.
std::optional<std::uint64_t> fileOffsetOf(const PeImage& pe, std::uint64_t fileLength, std::uint32_t rva,
                                          std::uint32_t size);

// The game icon rebuilt from a program's resources (pe, read from file) as
// an .ico file. The group of the first icon group resource names the
// images: each is taken once, however often the group names it, from where
// it lies. With fromBitmapHeaders (6.x and 7.0 runners), each entry is taken
// from its image's own bitmap header and the image cut to the size it gives.
// A program without a usable group or image has no icon: ico and damage are
// then empty. Resources that break the format's rules (a tree that goes on
// below its three levels, images that come to more than the resources hold)
// give damage, which says why, and no icon.
struct RebuiltIcon {
    std::vector<std::uint8_t> ico;
    std::string damage;
};
RebuiltIcon rebuildIcon(std::span<const std::uint8_t> file, const PeImage& pe, bool fromBitmapHeaders);

}  // namespace tarnwick
