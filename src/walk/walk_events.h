// What every walk does with its events, whatever the format version: send
// them to the reader's sink and to the listener, ask both after each block,
// report each block to the listener, and end as corrupt. Internal to the walk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "reader/project_reader.h"
#include "walk/extract_resources.h"

namespace tarnwick {

class WalkEvents {
public:
    WalkEvents(ProjectReader& reader, ResourceListener* listener) : reader(reader), listener(listener) {}

    // Every event goes to the reader's sink and to the listener, whichever are there.
    void send(std::int32_t kind, std::intptr_t argument, std::int32_t count = 0) {
        if (reader.sink) reader.sink(kind, argument, count);
        if (listener) listener->onEvent(kind, argument, count);
    }

    // Goes on only when someone hears the question and nobody says stop.
    bool ask(BlockResult result) {
        if (!reader.sink && !listener) return false;
        bool goOn = true;
        if (reader.sink) goOn = reader.sink(EventBlockDone, result, 0);
        if (listener) goOn = listener->onEvent(EventBlockDone, result, 0) && goOn;
        return goOn;
    }

    // Tells the listener about the block just handled, before it is asked about it.
    void report(const ResourceBlock& block) {
        if (listener) listener->onResourceBlock(block);
    }

    void item(const char* label) { send(EventItem, reinterpret_cast<std::intptr_t>(label)); }

    // Tells the listener what the damage is, then ends the walk as corrupt.
    // Always false: the walk has ended.
    bool finishCorrupt(const std::string& damage) {
        if (listener) listener->onDamage(damage);
        send(EventFinished, FinishedCorrupt, 0);
        return false;
    }

    ProjectReader& reader;
    ResourceListener* listener;
};

}  // namespace tarnwick
