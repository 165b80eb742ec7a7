// Micro-benchmarks of the core: 7.0 decoding, single resource blocks (stored
// and compressed, written or dry-run), the walk over many small resources,
// PNG encoding of sprite-like images and the conversion of BMP images to PNG.
// Run by hand: build/<dir>/bench/tarnwick_micro_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <vector>

#include <zlib.h>

#include "block_extraction.h"
#include "project_writer.h"
#include "image/bmp_conversion.h"
#include "image/png_encoder.h"
#include "reader/project_reader.h"
#include "walk/extract_resources.h"

// stb_image_write with zlib, private to this file, for BM_EncodePngSettings:
// the study of zlib's levels and of PNG's filters that chose filter none for
// every row. Its level and filter globals are set per benchmark.
namespace {
unsigned char* compressAtStbLevel(unsigned char* data, int length, int* compressedLength, int level) {
    uLongf size = compressBound(static_cast<uLong>(length));
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    if (out == nullptr || compress2(out, &size, data, static_cast<uLong>(length), level) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *compressedLength = static_cast<int>(size);
    return out;
}
}  // namespace
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#define STBIW_ZLIB_COMPRESS compressAtStbLevel
#define STBIW_CRC32(buffer, length) static_cast<unsigned int>(crc32(0, buffer, static_cast<uInt>(length)))
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

// stb_image, private to this file, to time the conversion's parts apart: its
// BMP decoder as the product builds it, and its PNG decoder to recover the
// pixels the conversion handed to the encoder.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS (1 << 16)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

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
    const bool writeFiles = state.range(2) != 0;
    OutputFolder output = writeFiles ? OutputFolder(scratchFolder()) : OutputFolder::dryRun();
    fixture::BlockExtractor blocks;
    const fs::path path = fs::path(scratchFolder()) / "block.bin";
    for (auto _ : state) {
        if (writeFiles) {
            // A new file each time: replacing one that has data makes some file
            // systems flush it on close, which is not what an extraction into a fresh folder pays.
            state.PauseTiming();
            fs::remove(path);
            state.ResumeTiming();
        }
        reader.memory.position = 0;
        if (blocks.extract(reader, output, compressed, "block.bin") != BlockOk) state.SkipWithError("block failed");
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

// Hears a walk and lets it go on after every block.
class GoOn : public ResourceListener {
public:
    bool onEvent(std::int32_t, std::intptr_t, std::int32_t) override { return true; }
};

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
        OutputFolder output = state.range(0) != 0 ? OutputFolder(out) : OutputFolder::dryRun();
        if (reader.open(path) != OpenOk) state.SkipWithError("open failed");
        GoOn listener;
        ExtractResources(reader, output, &listener);
        if (output.filesWritten() != Sprites * Frames + 1) state.SkipWithError("files missing");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * (Sprites * Frames + 1));
}
BENCHMARK(BM_WalkSmallSprites)->ArgName("write")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Images for the PNG benchmarks, 4 bytes a pixel B, G, R, A as 8.x projects store them.
struct BgraImage {
    int width = 0;
    int height = 0;
    Bytes pixels;
    void put(int x, int y, int r, int g, int b, int a) {
        std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        p[0] = static_cast<std::uint8_t>(b);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(r);
        p[3] = static_cast<std::uint8_t>(a);
    }
};

BgraImage blankImage(int width, int height) {
    return {width, height, Bytes(static_cast<std::size_t>(width) * height * 4)};
}

// A sprite frame as the real ones look: the old green key colour under alpha 0
// around an outlined, shaded body of two flat colours, a white eye and a soft
// alpha edge; the body moves a little from frame to frame.
BgraImage spriteFrame(int size, int frame) {
    BgraImage image = blankImage(size, size);
    const double cx = size / 2.0 + (frame % 4) - 1.5;
    const double cy = size / 2.0 + (frame / 4) % 2;
    const double radius = size * 0.38;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double edge = radius - std::sqrt(dx * dx + dy * dy);  // > 0 inside
            if (edge < -1.0) {
                image.put(x, y, 0x40, 0xFF, 0x40, 0);
            } else if (edge < 1.5) {
                const int alpha = edge < 0 ? static_cast<int>((edge + 1.0) * 255) : 255;
                image.put(x, y, 24, 16, 40, alpha);  // outline
            } else {
                const int shade = static_cast<int>(40 * (1.0 - (dy + radius) / (2 * radius)));  // lighter on top
                const bool shirt = dy > 0;
                const bool eye = dy > -radius * 0.45 && dy < -radius * 0.2 && dx > radius * 0.1 && dx < radius * 0.4;
                if (eye) image.put(x, y, 255, 255, 255, 255);
                else if (shirt) image.put(x, y, 30 + shade, 60 + shade, 190 + shade / 2, 255);
                else image.put(x, y, 200 + shade / 2, 150 + shade, 110 + shade, 255);
            }
        }
    }
    return image;
}

// A background: a sky gradient over ground tiles (flat, with darker seams and
// sparse speckles), opaque.
BgraImage backgroundImage(int width, int height) {
    BgraImage image = blankImage(width, height);
    std::uint32_t state = 12345;
    const int horizon = height * 2 / 3;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            if (y < horizon) {
                image.put(x, y, 90 + y * 100 / horizon, 140 + y * 60 / horizon, 250 - x * 30 / width, 255);
            } else {
                const bool seam = x % 32 == 0 || (y - horizon) % 32 == 0;
                const int speckle = (state >> 28) == 0 ? 25 : 0;
                if (seam) image.put(x, y, 70, 45, 20, 255);
                else image.put(x, y, 140 + speckle, 100 + speckle, 50 + speckle, 255);
            }
        }
    }
    return image;
}

// Kind 0: 32 sprite frames of 16 to 64 pixels square; kind 1: one 800 x 600 background.
const std::vector<BgraImage>& pngBenchImages(std::int64_t kind) {
    static const std::vector<BgraImage> sprites = [] {
        std::vector<BgraImage> images;
        for (int size : {16, 32, 48, 64})
            for (int frame = 0; frame < 8; ++frame) images.push_back(spriteFrame(size, frame));
        return images;
    }();
    static const std::vector<BgraImage> backgrounds{backgroundImage(800, 600)};
    return kind == 0 ? sprites : backgrounds;
}

void reportPngSizes(benchmark::State& state, std::int64_t storedBytes, std::int64_t pngBytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * storedBytes);
    state.counters["png_bytes"] = static_cast<double>(pngBytes);
    state.counters["ratio"] = static_cast<double>(pngBytes) / static_cast<double>(storedBytes);
}

// The product's encoder over a set of images at level, one deflater for all.
void encodeImages(benchmark::State& state, const std::vector<BgraImage>& images, int level) {
    PngDeflater deflater;
    std::int64_t stored = 0, png = 0;
    for (auto _ : state) {
        stored = png = 0;
        for (const BgraImage& image : images) {
            EncodedPng encoded;
            if (encodePngFromBgra(image.pixels, image.width, image.height, level, deflater, encoded) != PngResult::Ok) {
                state.SkipWithError("encoding failed");
            }
            stored += static_cast<std::int64_t>(image.pixels.size());
            png += static_cast<std::int64_t>(encoded.size);
        }
    }
    reportPngSizes(state, stored, png);
}

// The encoder as the product uses it for stored pixels; arg: kind (0 sprites, 1 background).
void BM_EncodePng(benchmark::State& state) {
    encodeImages(state, pngBenchImages(state.range(0)), StoredPixelsPngLevel);
}
BENCHMARK(BM_EncodePng)->ArgName("kind")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The encoder at each level of libdeflate; args: kind, level. CPU time and
// png_bytes give the trade-off behind StoredPixelsPngLevel and
// ConvertedBitmapPngLevel (docs/performance.md, "PNG encoding").
void BM_EncodePngLevels(benchmark::State& state) {
    encodeImages(state, pngBenchImages(state.range(0)), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_EncodePngLevels)
    ->ArgNames({"kind", "level"})
    ->ArgsProduct({{0, 1}, {1, 2, 3, 4, 6, 7, 9}})
    ->Unit(benchmark::kMicrosecond);

// The choice behind the encoder's fixed settings: stb and zlib at each level
// and filter (-1 stb's choice per row, 0 none, 1 sub, 2 up, 3 average, 4 Paeth)
// on the same images; args: kind, level, filter. CPU time and png_bytes give
// the trade-off (docs/performance.md, "PNG encoding").
void BM_EncodePngSettings(benchmark::State& state) {
    const auto& images = pngBenchImages(state.range(0));
    stbi_write_png_compression_level = static_cast<int>(state.range(1));
    stbi_write_force_png_filter = static_cast<int>(state.range(2));
    // The same conversion as the product: RGB when opaque, else RGBA.
    std::vector<std::pair<Bytes, int>> converted;
    for (const BgraImage& image : images) {
        bool opaque = true;
        for (std::size_t i = 3; i < image.pixels.size(); i += 4) opaque = opaque && image.pixels[i] == 255;
        const int channels = opaque ? 3 : 4;
        Bytes out;
        for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
            out.insert(out.end(), {image.pixels[i + 2], image.pixels[i + 1], image.pixels[i]});
            if (!opaque) out.push_back(image.pixels[i + 3]);
        }
        converted.emplace_back(std::move(out), channels);
    }
    std::int64_t stored = 0, png = 0;
    for (auto _ : state) {
        stored = png = 0;
        for (std::size_t i = 0; i < images.size(); ++i) {
            int length = 0;
            unsigned char* file = stbi_write_png_to_mem(converted[i].first.data(), 0, images[i].width,
                                                        images[i].height, converted[i].second, &length);
            if (file == nullptr) state.SkipWithError("encoding failed");
            std::free(file);
            stored += static_cast<std::int64_t>(images[i].pixels.size());
            png += length;
        }
    }
    reportPngSizes(state, stored, png);
}
BENCHMARK(BM_EncodePngSettings)
    ->ArgNames({"kind", "level", "filter"})
    ->ArgsProduct({{0, 1}, {1, 3, 6, 9}, {-1, 0, 1, 2, 4}})
    ->Unit(benchmark::kMicrosecond);

// The same images as 5.3a to 7.0 store them: 24-bit bottom-up BMPs, the
// see-through pixels in the key colour, partly see-through ones opaque.
const std::vector<Bytes>& bmpBenchImages(std::int64_t kind) {
    static const auto convert = [](const std::vector<BgraImage>& images) {
        std::vector<Bytes> bmps;
        for (const BgraImage& image : images) {
            bmps.push_back(fixture::makeBmp(image.width, image.height, [&](int x, int y) -> std::uint32_t {
                const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
                if (p[3] == 0) return 0x40FF40;
                return static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
            }));
        }
        return bmps;
    };
    static const std::vector<Bytes> sprites = convert(pngBenchImages(0));
    static const std::vector<Bytes> backgrounds = convert(pngBenchImages(1));
    return kind == 0 ? sprites : backgrounds;
}

std::int64_t totalSize(const std::vector<Bytes>& blocks) {
    std::int64_t total = 0;
    for (const Bytes& block : blocks) total += static_cast<std::int64_t>(block.size());
    return total;
}

// The whole conversion; args: kind (0 sprites, 1 background), rule (0 none,
// 1 key colour, 2 key colour with smooth edges). Bytes are the BMPs' bytes.
void BM_ConvertBmpToPng(benchmark::State& state) {
    const auto& bmps = bmpBenchImages(state.range(0));
    const auto rule = static_cast<BmpTransparency>(state.range(1));
    PngDeflater deflater;
    std::int64_t png = 0;
    for (auto _ : state) {
        png = 0;
        for (const Bytes& bmp : bmps) {
            EncodedPng encoded;
            if (convertBmpToPng(bmp, rule, deflater, encoded) != BmpConversionResult::Ok) state.SkipWithError("conversion failed");
            png += static_cast<std::int64_t>(encoded.size);
        }
    }
    reportPngSizes(state, totalSize(bmps), png);
}
BENCHMARK(BM_ConvertBmpToPng)
    ->ArgNames({"kind", "rule"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// Its first part alone: stb_image decoding the BMPs to RGBA; arg: kind.
void BM_ConvertBmpToPngDecodeOnly(benchmark::State& state) {
    const auto& bmps = bmpBenchImages(state.range(0));
    for (auto _ : state) {
        for (const Bytes& bmp : bmps) {
            int width = 0, height = 0, channels = 0;
            stbi_uc* pixels = stbi_load_from_memory(bmp.data(), static_cast<int>(bmp.size()), &width, &height, &channels, 4);
            if (pixels == nullptr) state.SkipWithError("decoding failed");
            benchmark::DoNotOptimize(pixels);
            stbi_image_free(pixels);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * totalSize(bmps));
}
BENCHMARK(BM_ConvertBmpToPngDecodeOnly)->ArgName("kind")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Its last part alone: encoding the pixels the conversion gives (recovered
// from its PNG files) with encodePngFromRgba; args: kind, rule. The
// transparency passes take the rest of BM_ConvertBmpToPng's time.
void BM_ConvertBmpToPngEncodeOnly(benchmark::State& state) {
    const auto& bmps = bmpBenchImages(state.range(0));
    const auto rule = static_cast<BmpTransparency>(state.range(1));
    struct Rgba {
        int width = 0, height = 0;
        Bytes pixels;
    };
    PngDeflater deflater;
    std::vector<Rgba> images;
    for (const Bytes& bmp : bmps) {
        EncodedPng encoded;
        if (convertBmpToPng(bmp, rule, deflater, encoded) != BmpConversionResult::Ok) state.SkipWithError("conversion failed");
        Rgba image;
        int channels = 0;
        stbi_uc* pixels = stbi_load_from_memory(encoded.data.get(), static_cast<int>(encoded.size), &image.width,
                                                &image.height, &channels, 4);
        if (pixels == nullptr) state.SkipWithError("decoding the PNG failed");
        image.pixels.assign(pixels, pixels + static_cast<std::size_t>(image.width) * image.height * 4);
        stbi_image_free(pixels);
        images.push_back(std::move(image));
    }
    for (auto _ : state) {
        for (const Rgba& image : images) {
            EncodedPng encoded;
            if (encodePngFromRgba(image.pixels, image.width, image.height, ConvertedBitmapPngLevel, deflater, encoded) !=
                PngResult::Ok) {
                state.SkipWithError("encoding failed");
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * totalSize(bmps));
}
BENCHMARK(BM_ConvertBmpToPngEncodeOnly)
    ->ArgNames({"kind", "rule"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
