#include "walk/deferred_events.h"

#include <functional>
#include <utility>

namespace tarnwick {

namespace {

// A file name as a file system that ignores letter case may compare it:
// ASCII letters in one case, every byte beyond ASCII alike (so names that
// differ only there count as the same: the safe side), and trailing dots and
// spaces dropped (Windows drops them). Never 0.
std::size_t nameKey(std::string_view name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    std::string folded(name);
    for (char& c : folded) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            c = '\x80';
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    const std::size_t key = std::hash<std::string>{}(folded);
    return key == 0 ? 1 : key;
}

}  // namespace

DeferredEvents::DeferredEvents(OutputFolder& output, ResourceListener* listener, ExtractionSink sink,
                               unsigned workers, std::uint64_t budgetBytes, unsigned aheadPerWorker)
    : output(output), listener(listener), sink(sink), budget(budgetBytes),
      mostAhead(std::size_t{workers} * aheadPerWorker),
      shelf(budget, mostAhead + workers, ShelvedBufferLargest, budgetBytes / 2), tools(workers),
      writeAhead(listener != nullptr && listener->stopsOnlyAtCorruptBlocks() && sink == nullptr) {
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
    if (sink) sink(kind, argument, count);
    if (listener) listener->onEvent(kind, argument, count);
}

bool DeferredEvents::askNow(BlockResult result) {
    if (!sink && !listener) return false;
    bool goOn = true;
    if (sink) goOn = sink(EventBlockDone, result, 0);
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
    slot->fileName = fileName;
    slot->storedName = storedName;
    slot->nameKeys = {nameKey(fileName), storedName.empty() ? 0 : nameKey(storedName)};
    slot->ordered = !writeAhead || collides(*slot);
    Slot* work = slot.get();
    {
        const std::lock_guard lock(gate);
        slots.push_back(std::move(slot));
    }
    pool->submit([this, work](std::uint64_t sequence, unsigned worker) {
        if (cancelled) return;
        work->prepared = prepareOutput(work->content, tools[worker], &budget, sequence);
        bool awaited = false;
        {
            const std::lock_guard lock(gate);
            work->isPrepared = true;
            work->corrupt = work->prepared.result == BlockCorrupt;
            // A corrupt block also ends a wait for a later one.
            awaited = awaitedSlot != nullptr && (work == awaitedSlot || work->corrupt);
        }
        // A wake-up costs a system call: only for the slot the walk's thread waits for.
        if (awaited) settled.notify_one();
        if (writeAhead) writeReleased();
    });
    Entry entry(Entry::Kind::Block);
    entry.resource = kind;
    entry.index = index;
    entry.subImage = subImage;
    entry.text = name;
    entry.transparency = transparency;
    queue.push_back(std::move(entry));
}

// Whether a block not yet played has a name a file system could take for one
// of slot's. Only the walk's thread changes the deque, so it reads it freely.
bool DeferredEvents::collides(const Slot& slot) const {
    for (const auto& earlier : slots) {
        for (const std::size_t key : slot.nameKeys) {
            if (key == 0) continue;
            if (key == earlier->nameKeys[0] || key == earlier->nameKeys[1]) return true;
        }
    }
    return false;
}

// On a worker: writes the files no answer can hold back any more, one at a
// time, until none is left: a block's whose predecessors are all prepared and
// none corrupt, not claimed by another thread, nor left to the walk's order.
void DeferredEvents::writeReleased() {
    for (;;) {
        Slot* next = nullptr;
        {
            const std::lock_guard lock(gate);
            if (cancelled || heldBack) return;
            for (const auto& slot : slots) {
                if (!slot->isPrepared || slot->corrupt) break;
                if (!slot->claimed && !slot->ordered) {
                    slot->claimed = true;
                    next = slot.get();
                    break;
                }
            }
        }
        if (next == nullptr) return;
        writeSlot(*next);
        bool awaited = false;
        {
            const std::lock_guard lock(gate);
            next->written = true;
            awaited = next == awaitedSlot;
        }
        if (awaited) settled.notify_one();
    }
}

// Writes a claimed slot's file, on whichever thread claimed it, and gives
// back the memory its prepared output held.
void DeferredEvents::writeSlot(Slot& slot) {
    PreparedOutput& prepared = slot.prepared;
    slot.result = writePrepared(output, prepared, slot.fileName, slot.storedName, slot.report);
    // An inflated buffer goes to the shelf with the bytes it holds of the budget.
    const std::size_t shelved = prepared.inflated ? prepared.inflatedCapacity : 0;
    const std::uint64_t held = prepared.heldBytes;
    shelf.put(std::move(prepared.inflated), shelved);
    prepared.png = EncodedPng{};
    budget.give(held - shelved);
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
    case Entry::Kind::Finish: deliver(EventFinished, FinishedComplete, output.filesWritten()); break;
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
        Slot& slot = *slots.front();
        if (!waitUntilSettled(slot, wait)) return false;
        bool mine = false;
        {
            const std::lock_guard lock(gate);
            if (!slot.written) mine = slot.claimed = true;
        }
        if (mine) writeSlot(slot);
        lastResult = slot.result;
        if (listener) {
            listener->onResourceBlock({entry.resource, entry.index, entry.subImage, entry.text,
                                       writtenName(slot.report, slot.fileName, slot.storedName), lastResult,
                                       slot.report, entry.transparency});
        }
        std::unique_ptr<Slot> played;  // freed outside the gate: its keepAlive may free a record
        {
            const std::lock_guard lock(gate);
            // Its question comes next: no later file is written ahead of it.
            if (slot.corrupt) heldBack = true;
            played = std::move(slots.front());
            slots.pop_front();
        }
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
    while (!queue.empty() && budget.inUse() + *recordBytesHeld > budget.limitBytes()) playFront(true);
    if (slots.size() <= mostAhead) return;
    // Too many blocks in flight. Waking up for each block as it is done would
    // cost two thread switches a block (this thread's, and an idle worker's
    // as each new block comes): wait instead until half of them are done,
    // then play them at once and let the walk hand out the next half.
    waitUntilSettled(*slots[slots.size() - mostAhead / 2 - 1]);
    while (!queue.empty() && slots.size() > mostAhead / 2) playFront(true);
}

// Waits until slot's entry can be played once those before it are: its file
// written, or left to this thread to write; or until a block before it
// turns out corrupt (no worker writes past that one: this thread does, as
// it plays). Without wait, answers at once whether that is so.
bool DeferredEvents::waitUntilSettled(const Slot& slot, bool wait) {
    std::unique_lock lock(gate);
    const auto done = [&] {
        if (settledFor(slot)) return true;
        for (const auto& earlier : slots) {
            if (earlier.get() == &slot) break;
            if (earlier->corrupt) return true;
        }
        return false;
    };
    if (done()) return true;
    if (!wait) return false;
    awaitedSlot = &slot;
    settled.wait(lock, done);
    awaitedSlot = nullptr;
    return true;
}

// Under gate: whether slot's entry can be played. A file the workers write is
// waited for; what they leave (a name written in order, a corrupt block, any
// block after one) is written by the walk's thread.
bool DeferredEvents::settledFor(const Slot& slot) const {
    const bool leftHere = slot.ordered || slot.corrupt || heldBack;
    return slot.isPrepared && (slot.written || (!slot.claimed && leftHere));
}

void DeferredEvents::play() {
    while (!queue.empty()) playFront(true);
}

}  // namespace tarnwick
