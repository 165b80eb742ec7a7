// The resource walk: reads an open project in file order (settings images and
// game icon, sounds, sprites, backgrounds), writes every stored resource
// through extractBlock and reports everything through the reader's sink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "reader/project_reader.h"

namespace tarnwick {

inline constexpr std::int32_t PresenceMarker = 10;  // stands before the block of every image

enum class ResourceKind { SettingsImage, GameIcon, Sound, SpriteImage, Background };

// What a tool may learn of each block beyond the events: which resource it
// belongs to and the file it went to. Sent right after extractBlock, before
// the sink is asked about the block.
struct ResourceBlock {
    ResourceKind kind;
    std::int32_t index;     // entry index in its section, absent entries counted; -1 for settings
    std::int32_t subImage;  // sprite sub-image number; -1 otherwise
    std::string_view name;  // the label of the resource, as sent with EventItem
    std::string_view fileName;
    BlockResult result;
    const BlockReport& report;
};

class ResourceListener {
public:
    virtual ~ResourceListener() = default;
    virtual void onResourceBlock(const ResourceBlock& block) = 0;
};

// Walks the project that reader has opened (OpenOk), with its sink set or null.
// A walk ends complete (EventFinished 0 with the count of files written),
// corrupt (EventFinished 3: an empty name or sound suffix, or a project that
// ends early), or stopped (no sink, or a false answer to EventBlockDone).
void ExtractResources(ProjectReader& reader, ResourceListener* listener = nullptr);

// A name or suffix from the project made safe as part of one file name: each
// of \ / : * ? " < > | and each control character 1-31 becomes '_', so every
// file lands directly in the output folder, the same on every system.
std::string fileNamePart(std::string_view text);

}  // namespace tarnwick
