// Writes the sample project of examples/: a small Game Maker 7.0 project whose
// resources are real files drawn and synthesised here, so that extracting it
// gives pictures and a sound that open in any viewer or player.
//
//   tarnwick_make_sample OUTPUT.gmk
//
// The output depends only on this program (and zlib), so running it again
// gives the same bytes. Exit status: 0 written, 1 usage error, 2 write failed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "project_writer.h"

using namespace tarnwick::fixture;

namespace {

constexpr std::uint32_t Backdrop = 0x1E1E2E;  // sprite background, dark slate

std::uint32_t blend(std::uint32_t a, std::uint32_t b, double t) {
    auto channel = [&](int shift) {
        const double x = ((a >> shift) & 0xFF) * (1 - t) + ((b >> shift) & 0xFF) * t;
        return static_cast<std::uint32_t>(std::lround(x)) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

// A coin seen turning: an ellipse whose width follows the turn, with a rim.
Bytes coinFrame(int frame) {
    const double halfWidth = 7.0 * std::fabs(std::cos(frame * 3.14159265358979 / 4)) + 0.6;
    return makeBmp(16, 16, [&](int x, int y) -> std::uint32_t {
        const double dx = (x + 0.5 - 8) / halfWidth;
        const double dy = (y + 0.5 - 8) / 7.0;
        const double d = dx * dx + dy * dy;
        if (d > 1.0) return Backdrop;
        if (d > 0.6) return 0xB07818;  // rim
        return (x + y) % 7 == 0 ? 0xFFF0A0 : 0xF0C030;
    });
}

// A small ship pointing right; the flame behind it flickers between two lengths.
Bytes shipFrame(int frame) {
    const int flame = frame == 0 ? 4 : 7;
    return makeBmp(24, 16, [&](int x, int y) -> std::uint32_t {
        const int dy = y < 8 ? 7 - y : y - 8;  // distance from the middle rows
        if (x >= 8 && x <= 22 && dy <= (22 - x) / 2) {
            if (x >= 14 && x <= 16 && dy <= 1) return 0x80D0FF;  // cockpit
            return dy == (22 - x) / 2 ? 0x607080 : 0xC0C8D0;
        }
        if (x < 8 && x >= 8 - flame && dy <= 1) return x >= 6 ? 0xFFF060 : 0xFF6020;
        return Backdrop;
    });
}

// A gem, a diamond shape with facets; a sparkle moves across its face.
Bytes gemFrame(int frame) {
    const int sparkleX = 5 + 3 * frame;
    const int sparkleY = 6 + frame;
    return makeBmp(16, 16, [&](int x, int y) -> std::uint32_t {
        const int dx = x < 8 ? 7 - x : x - 8;
        const int dy = y < 8 ? 7 - y : y - 8;
        if (dx + dy > 7) return Backdrop;
        if ((x == sparkleX && std::abs(y - sparkleY) <= 1) || (y == sparkleY && std::abs(x - sparkleX) <= 1))
            return 0xFFFFFF;
        if (dx + dy == 7) return 0x0A6040;
        return x < 8 ? (y < 8 ? 0x30E0A0 : 0x18B078) : (y < 8 ? 0x20C890 : 0x109060);
    });
}

// A sky with a sun over rolling hills.
Bytes skyBackground() {
    return makeBmp(64, 48, [](int x, int y) -> std::uint32_t {
        const double hill = 34 + 4 * std::sin(x / 7.0) + 2 * std::sin(x / 3.0 + 1);
        if (y >= hill) return blend(0x3C9A3C, 0x1E5A28, (y - hill) / 14.0);
        const double sx = x - 48.5, sy = y - 11.5;
        if (sx * sx + sy * sy <= 25) return 0xFFE070;
        return blend(0x5AA0E6, 0xCDE6FA, y / 40.0);
    });
}

// The loading image: a framed bar with the sample's three colours.
Bytes loadingImage() {
    return makeBmp(48, 16, [](int x, int y) -> std::uint32_t {
        if (x == 0 || y == 0 || x == 47 || y == 15) return 0xFFFFFF;
        if (y < 4 || y > 11 || x < 4 || x > 43) return Backdrop;
        return x < 17 ? 0xF0C030 : (x < 30 ? 0xC0C8D0 : 0x20C890);
    });
}

// The game icon: the coin again, 32 x 32 with a transparent surround.
Bytes gameIcon() {
    std::vector<std::uint32_t> argb(32 * 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const double dx = x + 0.5 - 16, dy = y + 0.5 - 16;
            const double d = (dx * dx + dy * dy) / (14.0 * 14.0);
            std::uint32_t pixel = 0x00000000;
            if (d <= 1.0) pixel = 0xFF000000 | (d > 0.65 ? 0xB07818u : 0xF0C030u);
            argb[static_cast<std::size_t>(y) * 32 + x] = pixel;
        }
    }
    return icoFromPixels(32, argb);
}

// A 0.2 s blip: a 880 Hz sine that fades out, 8-bit unsigned mono at 11025 Hz.
Bytes blipWav() {
    constexpr std::uint32_t rate = 11025;
    constexpr std::uint32_t samples = rate / 5;
    Bytes pcm;
    pcm.reserve(samples);
    for (std::uint32_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double fade = 1.0 - static_cast<double>(i) / samples;
        const double value = 128 + 100 * fade * std::sin(2 * 3.14159265358979 * 880 * t);
        pcm.push_back(static_cast<std::uint8_t>(std::lround(value)));
    }
    return wavFromPcm(1, 8, rate, pcm);
}

Image imageOf(Bytes bmp) {
    Image image;
    image.block.content = std::move(bmp);
    image.block.level = 9;
    return image;
}

ProjectDescription sampleProject() {
    ProjectDescription project;
    project.version = 701;
    project.settings.loadingImageFlag = 1;
    project.settings.loadingImage = imageOf(loadingImage());
    project.settings.icon = storedBlock(gameIcon());

    Sound blip;
    blip.name = "blip";
    blip.suffix = ".wav";
    blip.data.content = blipWav();
    blip.data.level = 9;
    project.sounds.push_back(blip);

    auto sprite = [](const char* name, Bytes (*frame)(int), int frames) {
        Sprite sprite;
        sprite.name = name;
        for (int i = 0; i < frames; ++i) sprite.subImages.push_back(imageOf(frame(i)));
        return sprite;
    };
    project.sprites = {sprite("coin", coinFrame, 4), sprite("ship", shipFrame, 2), sprite("gem", gemFrame, 3)};

    Background sky;
    sky.name = "sky";
    sky.image = imageOf(skyBackground());
    project.backgrounds.push_back(sky);
    return project;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.gmk\n", argv[0]);
        return 1;
    }
    if (!writeFile(argv[1], buildProject(sampleProject()))) {
        std::fprintf(stderr, "%s: cannot write the file\n", argv[1]);
        return 2;
    }
    return 0;
}
