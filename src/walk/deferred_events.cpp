#include "walk/deferred_events.h"

#include <utility>

namespace tarnwick {

DeferredEvents::DeferredEvents(ProjectReader& reader, ResourceListener* listener, unsigned workers,
                               std::uint64_t budgetBytes)
    : reader(reader), listener(listener), budget(budgetBytes),
      mostAhead(std::size_t{workers} * BlocksAheadPerWorker),
      shelf(budget, mostAhead + workers, ShelvedBufferLargest, budgetBytes / 2), tools(workers) {
    for (OutputTools& own : tools) own.shelf = &shelf;
    pool = std::make_unique<BlockPool>(workers, budget);
}

DeferredEvents::~DeferredEvents() {
    // Work not yet started is skipped, work under way no longer waits for
    // memory; the pool's threads end before the slots go.
    cancelled = true;
    budget.open();
    pool.reset();
    queue.clear();
    slots.clear();
}

void DeferredEvents::deliver(std::int32_t kind, std::intptr_t argument, std::int32_t count) {
    if (reader.sink) reader.sink(kind, argument, count);
    if (listener) listener->onEvent(kind, argument, count);
}

bool DeferredEvents::askNow(BlockResult result) {
    if (!reader.sink && !listener) return false;
    bool goOn = true;
    if (reader.sink) goOn = reader.sink(EventBlockDone, result, 0);
    if (listener) goOn = listener->onEvent(EventBlockDone, result, 0) && goOn;
    return goOn;
}

void DeferredEvents::send(std::int32_t kind, std::intptr_t argument, std::int32_t count) {
    if (stop) return;
    Entry entry(Entry::Kind::Event);
    entry.eventKind = kind;
    entry.argument = argument;
    entry.count = count;
    // An item's label lives only for the call: keep a copy.
    if (kind == EventItem) entry.text = reinterpret_cast<const char*>(argument);
    queue.push_back(std::move(entry));
}

void DeferredEvents::finishComplete() {
    if (!stop) queue.emplace_back(Entry::Kind::Finish);
}

void DeferredEvents::damage(std::string_view what, bool unsupported) {
    if (stop) return;
    Entry entry(Entry::Kind::Damage);
    entry.text = what;
    entry.unsupported = unsupported;
    queue.push_back(std::move(entry));
}

void DeferredEvents::report(const ResourceBlock& block) {
    if (stop) return;
    Entry entry(Entry::Kind::Report);
    entry.resource = block.kind;
    entry.index = block.index;
    entry.subImage = block.subImage;
    entry.text = block.name;
    entry.fileName = block.fileName;
    entry.result = block.result;
    entry.blockReport = block.report;
    queue.push_back(std::move(entry));
}

void DeferredEvents::write(const OutputContent& content, std::string_view fileName, ResourceKind kind,
                           std::int32_t index, std::int32_t subImage, std::string_view name,
                           std::shared_ptr<void> keepAlive, std::string_view storedName,
                           std::optional<BmpTransparency> transparency) {
    if (stop) return;
    auto slot = std::make_unique<Slot>();
    slot->content = content;
    slot->keepAlive = std::move(keepAlive);
    Slot* work = slot.get();
    slots.push_back(std::move(slot));
    const std::uint64_t block = pool->submit([this, work](std::uint64_t sequence, unsigned worker) {
        if (cancelled) return;
        work->prepared = prepareOutput(work->content, tools[worker], &budget, sequence);
    });
    Entry entry(Entry::Kind::Block);
    entry.resource = kind;
    entry.index = index;
    entry.subImage = subImage;
    entry.text = name;
    entry.fileName = fileName;
    entry.storedName = storedName;
    entry.transparency = transparency;
    entry.block = block;
    queue.push_back(std::move(entry));
}

bool DeferredEvents::askPending() {
    if (stop) return false;
    Entry entry(Entry::Kind::Ask);
    entry.pending = true;
    queue.push_back(std::move(entry));
    return true;
}

bool DeferredEvents::ask(BlockResult result) {
    if (stop) return false;
    Entry entry(Entry::Kind::Ask);
    entry.result = result;
    queue.push_back(std::move(entry));
    // A known failure: hear the answer now, so that the walk stops right
    // there when the listener says so.
    if (result != BlockOk) play();
    return !stop;
}

std::shared_ptr<void> DeferredEvents::adoptRecord(RecordInflater::Buffer buffer, std::uint64_t bytes) {
    return adoptMemory(buffer.release(), [](void* record) { std::free(record); }, bytes);
}

std::shared_ptr<void> DeferredEvents::adoptMemory(void* memory, std::function<void(void*)> release,
                                                  std::uint64_t bytes) {
    *recordBytesHeld += bytes;
    return std::shared_ptr<void>(memory, [held = recordBytesHeld, bytes, release = std::move(release)](void* record) {
        release(record);
        *held -= bytes;
    });
}

// Plays the entry at the front of the queue. Answers false when it cannot be
// played yet (its block is not prepared and wait is false).
bool DeferredEvents::playFront(bool wait) {
    Entry& entry = queue.front();
    switch (entry.kind) {
    case Entry::Kind::Event: {
        const std::intptr_t argument =
            entry.eventKind == EventItem ? reinterpret_cast<std::intptr_t>(entry.text.c_str()) : entry.argument;
        deliver(entry.eventKind, argument, entry.count);
        break;
    }
    case Entry::Kind::Finish: deliver(EventFinished, FinishedComplete, reader.filesWritten); break;
    case Entry::Kind::Damage:
        if (listener && entry.unsupported) {
            listener->onUnsupported(entry.text);
        } else if (listener) {
            listener->onDamage(entry.text);
        }
        break;
    case Entry::Kind::Report:
        lastResult = entry.result;
        if (listener) {
            listener->onResourceBlock({entry.resource, entry.index, entry.subImage, entry.text, entry.fileName,
                                       entry.result, entry.blockReport});
        }
        break;
    case Entry::Kind::Block: {
        if (!wait && !pool->prepared(entry.block)) return false;
        pool->waitFor(entry.block);
        Slot& slot = *slots.front();
        lastResult = writePrepared(reader, slot.prepared, entry.fileName, entry.storedName);
        // An inflated buffer goes to the shelf with the bytes it holds of the budget.
        const std::size_t shelved = slot.prepared.inflated ? slot.prepared.inflatedCapacity : 0;
        budget.give(slot.prepared.heldBytes - shelved);
        shelf.put(std::move(slot.prepared.inflated), shelved);
        if (listener) {
            listener->onResourceBlock({entry.resource, entry.index, entry.subImage, entry.text,
                                       writtenName(reader.lastBlock, entry.fileName, entry.storedName), lastResult,
                                       reader.lastBlock, entry.transparency});
        }
        slots.pop_front();
        break;
    }
    case Entry::Kind::Ask:
        if (!askNow(entry.pending ? lastResult : entry.result)) {
            stop = true;
            dropQueue();
            return true;
        }
        break;
    }
    queue.pop_front();
    return true;
}

// After "stop": nothing more is heard, and blocks not yet written never are.
void DeferredEvents::dropQueue() {
    cancelled = true;
    budget.open();
    queue.clear();
}

void DeferredEvents::pump() {
    while (!queue.empty() && playFront(false)) {
    }
    // Prepared but unwritten blocks and the records they come from are
    // bounded by the budget, and their number too: play (waiting) until they
    // fit again.
    while (!queue.empty() &&
           (budget.inUse() + *recordBytesHeld > budget.limitBytes() || slots.size() > mostAhead)) {
        playFront(true);
    }
}

void DeferredEvents::play() {
    while (!queue.empty()) playFront(true);
}

}  // namespace tarnwick
