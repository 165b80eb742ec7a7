// Micro-benchmarks of the core: 7.0 decoding, single resource blocks (stored
// and compressed, written or dry-run) and the walk over many small resources.
// Run by hand: build/<dir>/bench/tarnwick_micro_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "project_writer.h"
#include "reader/project_reader.h"
#include "walk/extract_resources.h"

using namespace tarnwick;
using tarnwick::fixture::Bytes;
namespace fs = std::filesystem;

namespace {

// A folder for output files, removed at exit.
const std::string& scratchFolder() {
    static const std::string folder = [] {
        std::string pattern = (fs::temp_directory_path() / "tarnwick-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::atexit([] { std::error_code ignored; fs::remove_all(scratchFolder(), ignored); });
        return pattern;
    }();
    return folder;
}

// Loads bytes into a reader as open would, without the file.
void loadInto(ProjectReader& reader, const Bytes& bytes) {
    reader.fileLength = static_cast<std::uint32_t>(bytes.size());
    reader.memory.bytes.reset(new std::uint8_t[bytes.size()]);
    std::memcpy(reader.memory.bytes.get(), bytes.data(), bytes.size());
    reader.memory.position = 0;
    reader.memory.failed = false;
}

// A photo-like image: gradients with three bits of noise, compressing to about half.
Bytes noisyImage(std::size_t size, std::uint32_t seed) {
    Bytes bytes = fixture::patternBytes(size, seed);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i / 7 + i / 4096) ^ (bytes[i] & 7));
    return bytes;
}

void BM_DecodeRegion(benchmark::State& state) {
    Bytes bytes = fixture::patternBytes(static_cast<std::size_t>(state.range(0)), 7);
    DecodeTable table;
    buildDecodeTable(1234567, table);
    for (auto _ : state) {
        decodeRegion(table, bytes, 21);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DecodeRegion)->Arg(64 << 10)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

// Preamble, table and the in-place pass over a whole 7.0 project in memory.
void BM_DecodeFormat7(benchmark::State& state) {
    fixture::ProjectDescription d;
    d.version = Version701;
    fixture::Sound sound;
    sound.name = "blob";
    sound.data = fixture::storedBlock(fixture::patternBytes(static_cast<std::size_t>(state.range(0)), 3));
    d.sounds.push_back(sound);
    const Bytes project = fixture::buildProject(d);
    ProjectReader reader;
    loadInto(reader, project);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(reader.memory.bytes.get(), project.data(), project.size());
        reader.memory.position = 8;
        state.ResumeTiming();
        if (!decodeFormat7(reader)) state.SkipWithError("decoding failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(project.size()));
}
BENCHMARK(BM_DecodeFormat7)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

// One block: args are content size, compressed (0/1) and write files (0/1).
void BM_ExtractBlock(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const bool compressed = state.range(1) != 0;
    const Bytes content = noisyImage(size, 11);
    const Bytes data = compressed ? fixture::zlibCompress(content) : content;
    Bytes block(4 + data.size());
    const auto length = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    std::memcpy(block.data() + 4, data.data(), data.size());

    ProjectReader reader;
    loadInto(reader, block);
    reader.outputFolder = scratchFolder();
    reader.writeFiles = state.range(2) != 0;
    const std::string path = reader.outputPathFor("block.bin");
    for (auto _ : state) {
        if (reader.writeFiles) {
            // A new file each time: replacing one that has data makes some file
            // systems flush it on close, which is not what an extraction into a fresh folder pays.
            state.PauseTiming();
            std::remove(path.c_str());
            state.ResumeTiming();
        }
        reader.memory.position = 0;
        if (reader.extractBlock(compressed, "block.bin") != BlockOk) state.SkipWithError("block failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
    state.counters["ratio"] = static_cast<double>(data.size()) / static_cast<double>(size);
}
// A stored block without writing does no work worth timing: stored blocks are timed written only.
BENCHMARK(BM_ExtractBlock)
    ->ArgNames({"size", "compressed", "write"})
    ->ArgsProduct({{4 << 10, 1 << 20, 16 << 20}, {1}, {0, 1}})
    ->ArgsProduct({{4 << 10, 1 << 20, 16 << 20}, {0}, {1}})
    ->Unit(benchmark::kMicrosecond);

bool goOn(std::int32_t, std::intptr_t, std::int32_t) { return true; }

// open and walk a 6.x project of many small sprites; arg: write files (0/1).
void BM_WalkSmallSprites(benchmark::State& state) {
    fixture::ProjectDescription d;
    d.version = Version600;
    d.settings.icon = fixture::storedBlock(fixture::patternBytes(1150, 1));
    constexpr int Sprites = 500;
    constexpr int Frames = 4;
    for (int i = 0; i < Sprites; ++i) {
        fixture::Sprite sprite;
        sprite.name = "spr_" + std::to_string(i);
        for (int f = 0; f < Frames; ++f) {
            fixture::Image image;
            image.block.content = noisyImage(3126, static_cast<std::uint32_t>(i * Frames + f));
            sprite.subImages.push_back(image);
        }
        d.sprites.push_back(sprite);
    }
    const std::string path = scratchFolder() + "/sprites.gm6";
    fixture::writeFile(path, fixture::buildProject(d));
    const std::string out = scratchFolder() + "/walk";
    fs::create_directories(out);

    for (auto _ : state) {
        if (state.range(0) != 0) {
            state.PauseTiming();  // into an empty folder, as a fresh extraction
            fs::remove_all(out);
            fs::create_directories(out);
            state.ResumeTiming();
        }
        ProjectReader reader;
        reader.outputFolder = out;
        reader.writeFiles = state.range(0) != 0;
        if (reader.open(path) != OpenOk) state.SkipWithError("open failed");
        reader.sink = goOn;
        ExtractResources(reader);
        if (reader.filesWritten != Sprites * Frames + 1) state.SkipWithError("files missing");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * (Sprites * Frames + 1));
}
BENCHMARK(BM_WalkSmallSprites)->ArgName("write")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
