// The resource walk: reads an open project in file order (settings images and
// game icon, sounds, sprites, backgrounds), names every output file, makes
// each through output/prepared_output.h (prepared, then written by the
// output folder) and reports everything through a plain sink and a listener.
// 8.0 and 8.1 projects have a walk of their own (extract_gm8.cpp) behind the
// same entry point and events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/game_file.h"
#include "output/output_folder.h"
#include "output/prepared_output.h"
#include "reader/project_reader.h"
#include "text/name_decoder.h"
#include "walk/extraction_events.h"

namespace tarnwick {

inline constexpr std::int32_t PresenceMarker = 10;  // stands before the block of every image

// Font: a compiled 8.x game's glyph atlas (projects store none).
enum class ResourceKind { SettingsImage, GameIcon, Sound, SpriteImage, Background, Font };

// What a tool may learn of each block beyond the events: which resource it
// belongs to and the file it went to. Sent once the block's file is written
// (or the block found damaged), before the sink is asked about the block.
struct ResourceBlock {
    ResourceKind kind;
    std::int32_t index;     // entry index in its section, absent entries counted; -1 for settings
    std::int32_t subImage;  // sprite sub-image number; -1 otherwise
    std::string_view name;  // the label of the resource, as sent with EventItem
    std::string_view fileName;  // empty for an 8.x record damaged as a whole, which names no file
    BlockResult result;
    const BlockReport& report;  // for 8.x images also their width and height
    // A 5.3a, 6.x or 7.0 image stored as a BMP (sprite sub-image, background,
    // settings image): the transparency its resource's flags give it, which
    // its PNG has with imagesAsPng and would have without. Lets a tool that
    // keeps the BMP make the same PNG later (convertBmpToPng). Empty for
    // every other block.
    std::optional<BmpTransparency> transparency = std::nullopt;
};

// The object through which a tool follows and steers a walk, keeping its own
// state (the window's progress display uses the plain sink instead,
// WalkOptions::sink).
class ResourceListener {
public:
    virtual ~ResourceListener() = default;
    // Every event of the walk, in its order, as the sink gets it (kind,
    // argument, count; an item's text lives only for the call). Only the
    // answer to EventBlockDone is used: true to go on, false to end the walk.
    virtual bool onEvent(std::int32_t kind, std::intptr_t argument, std::int32_t count) = 0;
    // The block just written (or found damaged), before EventBlockDone about it.
    virtual void onResourceBlock(const ResourceBlock& block) { static_cast<void>(block); }
    // Why the walk is about to end as corrupt when no block is to blame: where
    // the project ends early ("the project ends inside the marker of
    // sprite_a(1)[0].bmp") or which entry is invalid. Sent just before
    // EventFinished(FinishedCorrupt).
    virtual void onDamage(std::string_view damage) { static_cast<void>(damage); }
    // Which part of the project is of a version this tool does not read (an
    // 8.x section: "the sounds section is of version 999, which is not
    // supported (this tool reads 800)"), when that ends the walk; sent just
    // before EventFinished(FinishedCorrupt). A listener that does not tell
    // the two apart hears it as damage.
    virtual void onUnsupported(std::string_view what) { onDamage(what); }
    // Whether the answer to EventBlockDone depends on nothing but whether the
    // block is corrupt, going on after every other result. A walk with
    // workers may then write a block's file as soon as no block before it is
    // corrupt, without waiting until the listener has heard of those blocks:
    // no answer about them can stop the walk any more. False unless a
    // listener says so.
    virtual bool stopsOnlyAtCorruptBlocks() const { return false; }
};

// A listener that answers as the window does: the walk goes on after every
// block but a corrupt one. It remembers how the walk ended; heard() lets a
// tool see each event first.
class StopOnCorruptListener : public ResourceListener {
public:
    bool onEvent(std::int32_t kind, std::intptr_t argument, std::int32_t count) final;
    bool stopsOnlyAtCorruptBlocks() const final { return true; }

    bool finished = false;          // EventFinished arrived
    bool complete = false;          // ... with FinishedComplete
    std::int32_t finishedCount = 0; // its count (files written) when complete
    bool stoppedOnCorrupt = false;  // the walk was ended at a corrupt block

protected:
    virtual void heard(std::int32_t kind, std::intptr_t argument, std::int32_t count) {
        static_cast<void>(kind), static_cast<void>(argument), static_cast<void>(count);
    }
};

// Walks the project that reader has opened (OpenOk), making its files
// through output (counted there: output.filesWritten()). Events go to
// options.sink when it is set and to listener when one is given; after a
// block the walk goes on only when at least one of them is there and none
// answers false. A walk ends complete (EventFinished 0 with the count of
// files written), corrupt (EventFinished 3: an empty name or sound suffix, or
// a project that ends early), or stopped (no sink nor listener, or a false
// answer to EventBlockDone). In 8.x projects names and sound types may be
// empty, and a damaged record is one EventBlockDone(BlockCorrupt).
//
// With workers above 1 and a listener, blocks are inflated and encoded on
// that many threads while the walk reads on, and the listener hears exactly
// what it would with one worker (see deferred_events.h). The files are
// written in the walk's order, or, for a listener that stops only at corrupt
// blocks, by the workers as soon as no block before theirs is corrupt: the
// same files either way. With 1, or with only the sink, everything happens on
// the calling thread.
//
// With imagesAsPng (5.3a, 6.x and 7.0 projects; 8.x images are PNG anyway),
// every sprite sub-image, background and settings image is converted from
// its stored BMP to a PNG named with ".png" in place of ".bmp", its alpha
// from the resource's transparency flags; a BMP that does not convert is
// written as stored under its ".bmp" name (BlockOk, StoredNotConvertible).
//
// With names, every name and sound file type is decoded to UTF-8 as soon as
// it is read, so file names, labels, messages and reports all carry the
// decoded text. Without, they keep the project's bytes as they are (the
// window's 5.3a to 8.0 projects: the system's code page, as Game Maker's own).
//
// With game, the reader holds a compiled game opened by openGame: its records
// are read where the game stores them, with the differences of a game's
// records, and its icon is the one rebuilt from the program.
//
// With sink (the window's), every event also goes to that plain function,
// on the walk's thread, before the listener hears it; it is asked after
// every block as the listener is.
struct WalkOptions {
    unsigned workers = 1;
    bool imagesAsPng = false;
    text::NameDecoder* names = nullptr;
    GameData* game = nullptr;
    ExtractionSink sink = nullptr;
};

void ExtractResources(ProjectReader& reader, OutputFolder& output, ResourceListener* listener = nullptr,
                      const WalkOptions& options = {});

// Memory that blocks prepared ahead of the writer may hold at once, on top of
// the block the writer waits for (which always goes ahead): inflated blocks of
// 5.3a/6.x/7.0 projects, and for 8.x projects the records held for blocks in
// flight and the encoder's copies, whose bound is tighter.
inline constexpr std::uint64_t PreparedBlocksBudget = std::uint64_t{24} << 20;
inline constexpr std::uint64_t PreparedPixelsBudget = std::uint64_t{16} << 20;

// The 8.x budget for a number of workers. Two workers keep busy only with
// about three large images in flight (a 1024 x 1024 background holds 4 MiB
// of record and 8 MiB of encoder copies); with less they wait for the walk
// to inflate the next record. Every worker also keeps memory the budget
// does not see (its encoder, its share of the heaps), so the budget shrinks
// as workers are added, down to PreparedPixelsBudget from four on
// (docs/performance.md, "What was changed, and what each change bought").
constexpr std::uint64_t preparedPixelsBudget(unsigned workers) {
    const std::uint64_t step = std::uint64_t{8} << 20;
    return workers <= 2 ? PreparedPixelsBudget + 2 * step
                        : workers == 3 ? PreparedPixelsBudget + step : PreparedPixelsBudget;
}

// Worker threads beyond this add nothing but memory: more are not started.
inline constexpr unsigned MostWorkers = 16;

// Blocks handed to the workers and not yet played, per worker, at most,
// whatever the budget leaves (5.3a to 7.0; 8.x has its own, in the walk).
// When there are more, the walk waits until half of them are done, so the
// fewer there are, the more often threads sleep and wake; more cost no page
// faults, as workers write most files as soon as they are made and blocks
// in flight hold little memory (the budget bounds it in any case;
// docs/performance.md, "Changes 9 and 10").
inline constexpr unsigned BlocksAheadPerWorker = 16;
// Inflated buffers up to this size are kept for later blocks (BufferShelf).
inline constexpr std::size_t ShelvedBufferLargest = std::size_t{1} << 20;

// A name or suffix from the project made safe as part of one file name: each
// of \ / : * ? " < > | and each control character 1-31 becomes '_', so every
// file lands directly in the output folder, the same on every system.
std::string fileNamePart(std::string_view text);

}  // namespace tarnwick
