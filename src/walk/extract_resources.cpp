#include "walk/extract_resources.h"

#include <string>

namespace tarnwick {

std::string fileNamePart(std::string_view text) {
    std::string part(text);
    for (char& c : part) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|') {
            c = '_';
        }
    }
    return part;
}

namespace {

// One walk: the reader, its listener, and the two ways the sink is used.
class Walk {
public:
    Walk(ProjectReader& reader, ResourceListener* listener) : reader(reader), listener(listener) {}

    void run() {
        if (!settings() || !sounds() || !sprites() || !backgrounds() || !intact()) return;
        send(EventFinished, FinishedComplete, reader.filesWritten);
    }

private:
    // Each stretch answers false when the walk has ended.

    bool settings() {
        send(EventSection, SectionVarious);
        if (readInt() == 2) {
            if (!settingsImage("various_progressbar_front.bmp", "Front loading progressbar")) return false;
            if (!settingsImage("various_progressbar_back.bmp", "Back loading progressbar")) return false;
        }
        if (readInt() == 1 && !settingsImage("various_loading_image.bmp", "Loading image")) return false;

        reader.skip(12);
        const BlockResult icon = extract(false, "various_gameicon.ico", ResourceKind::GameIcon, -1, -1, "Game icon");
        if (!ask(icon)) return false;
        send(EventItem, label("Game icon"));

        // What lies between the icon and the sounds is passed over by version.
        const std::int32_t version = reader.version;
        reader.skip(16);
        reader.skipBlob();
        if (version == Version701) {
            reader.skipBlob();
            reader.skip(8);
        } else {
            reader.skip(12);
        }
        reader.skipBlob();
        const std::int32_t pairs = readInt();
        for (std::int32_t i = 0; i < pairs && !reader.failed(); ++i) {
            reader.skipBlob();
            reader.skipBlob();
        }
        if (version == Version701) {
            reader.skip(16);
            for (int i = 0; i < 4; ++i) reader.skipBlob();
        } else if (version == Version600) {
            const std::int32_t blobs = readInt();
            for (std::int32_t i = 0; i < blobs && !reader.failed(); ++i) reader.skipBlob();
            reader.skip(12);
        }
        return true;
    }

    bool settingsImage(const char* fileName, const char* labelText) {
        const BlockResult result = markedImage(fileName, ResourceKind::SettingsImage, -1, -1, labelText);
        if (!ask(result)) return false;
        send(EventItem, label(labelText));
        return true;
    }

    bool sounds() {
        const bool newer = reader.version != Version530;
        return section(SectionSounds, [&](std::int32_t index, const std::string& name) {
            reader.skip(4);
            bool hasData = false;
            if (!newer) {
                hasData = readInt() >= 0;
            } else {
                reader.skip(4);
            }
            const std::string suffix = reader.readString();
            if (suffix.empty()) return finishCorrupt();
            if (newer) {
                reader.skipBlob();
                hasData = (readInt() & 1) != 0;
            }
            if (hasData) {
                const std::string fileName =
                    "sound_" + fileNamePart(name) + "[" + std::to_string(index) + "]" + fileNamePart(suffix);
                const BlockResult result = extract(true, fileName, ResourceKind::Sound, index, -1, name);
                if (!ask(result)) return false;
                send(EventItem, label(name.c_str()));
            }
            reader.skip(12);
            if (newer) reader.skip(12);
            return true;
        });
    }

    bool sprites() {
        return section(SectionSprites, [&](std::int32_t index, const std::string& name) {
            reader.skip(56);
            const std::int32_t images = readInt();
            const std::string prefix = "sprite_" + fileNamePart(name) + "(";
            const std::string suffix = ")[" + std::to_string(index) + "].bmp";
            for (std::int32_t image = 0; image < images; ++image) {
                if (!intact()) return false;
                const std::string fileName = prefix + std::to_string(image) + suffix;
                if (!ask(markedImage(fileName, ResourceKind::SpriteImage, index, image, name))) return false;
            }
            if (!intact()) return false;
            send(EventItem, label(name.c_str()));
            return true;
        });
    }

    bool backgrounds() {
        return section(SectionBackgrounds, [&](std::int32_t index, const std::string& name) {
            reader.skip(24);
            if (reader.version != Version530) reader.skip(28);
            if (readInt() != 0) {
                const std::string fileName = "background_" + fileNamePart(name) + "[" + std::to_string(index) + "].bmp";
                if (!ask(markedImage(fileName, ResourceKind::Background, index, -1, name))) return false;
            }
            if (!intact()) return false;
            send(EventItem, label(name.c_str()));
            return true;
        });
    }

    // Sounds, sprites and backgrounds share one frame: a 4-byte leading field,
    // the entry count, then per entry a flag (1: present) and, when present, a
    // name that must not be empty. entry(index, name) reads the rest of a
    // present entry and answers false when the walk has ended.
    template <typename Entry>
    bool section(SectionId id, Entry&& entry) {
        if (!intact()) return false;
        reader.skip(4);
        send(EventSection, id);
        const std::int32_t count = readInt();
        for (std::int32_t index = 0; index < count; ++index) {
            if (!intact()) return false;
            if (readInt() != 1) continue;  // absent: only its flag is stored, its index still counts
            const std::string name = reader.readString();
            if (name.empty()) return finishCorrupt();
            if (!entry(index, name)) return false;
        }
        return true;
    }

    // An image: a marker, then a compressed block when the marker is
    // PresenceMarker. Without it there is no block, and the result is BlockOk.
    BlockResult markedImage(std::string_view fileName, ResourceKind kind, std::int32_t index, std::int32_t subImage,
                            std::string_view name) {
        if (readInt() != PresenceMarker) return BlockOk;
        return extract(true, fileName, kind, index, subImage, name);
    }

    // An integer field; 0 (absent, none, no marker) when it could not be read.
    std::int32_t readInt() {
        std::int32_t value = 0;
        reader.readInt32(value);
        return reader.failed() ? 0 : value;
    }

    BlockResult extract(bool compressed, std::string_view fileName, ResourceKind kind, std::int32_t index,
                        std::int32_t subImage, std::string_view name) {
        const BlockResult result = reader.extractBlock(compressed, fileName);
        if (listener) listener->onResourceBlock({kind, index, subImage, name, fileName, result, reader.lastBlock});
        return result;
    }

    static std::intptr_t label(const char* text) { return reinterpret_cast<std::intptr_t>(text); }

    void send(std::int32_t kind, std::intptr_t argument, std::int32_t count = 0) {
        if (reader.sink) reader.sink(kind, argument, count);
    }

    bool ask(BlockResult result) { return reader.sink && reader.sink(EventBlockDone, result, 0); }

    // A project that ends early, or whose data leaves the file, must never pass
    // for a complete one: once the reader has failed, the walk reads no further
    // (a damaged count of two billion must not spin) and ends as corrupt.
    bool intact() {
        if (!reader.failed()) return true;
        return finishCorrupt();
    }

    bool finishCorrupt() {
        send(EventFinished, FinishedCorrupt, 0);
        return false;
    }

    ProjectReader& reader;
    ResourceListener* listener;
};

}  // namespace

void ExtractResources(ProjectReader& reader, ResourceListener* listener) {
    Walk(reader, listener).run();
}

}  // namespace tarnwick
