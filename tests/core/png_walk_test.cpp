// The walk with images as PNG: the transparency each resource's flags give,
// read from the fields the walk passes over (and reported with each BMP
// image, with PNG and without), and a walk over a cut project that ends
// exactly as without PNG.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "core_fixtures.h"
#include "png_decoding.h"
#include "project_writer.h"
#include "walk/extract_resources.h"
#include "walk_recorder.h"

using namespace tarnwick;
using namespace coretest;
using fixture::Bytes;

namespace {

// A 4 x 4 image whose left column is the key colour (so the bottom-left pixel
// is, whichever way the rows run) and the rest another colour.
const Bytes KeyedImage = fixture::makeBmp(4, 4, [](int x, int) { return x == 0 ? 0xFF00FFu : 0x204060u; });

std::uint8_t alphaAt(const DecodedPng& png, int x, int y) {
    return png.rgba[(static_cast<std::size_t>(y) * png.width + x) * 4 + 3];
}

}  // namespace

TEST(PngWalk, AlphaFollowsTheResourceFlags) {
    struct Case {
        std::int32_t version;
        std::int32_t transparent;
        std::int32_t smoothEdges;
        std::uint8_t keyAlpha;        // a pixel of the key colour
        std::uint8_t besideKeyAlpha;  // its neighbour (3 see-through neighbours in the middle rows)
    };
    const Case cases[] = {
        {600, 0, 1, 255, 255},  // not transparent: opaque, whatever smooth edges says
        {600, 1, 0, 0, 255},    {600, 1, 1, 0, 255 - 3 * 32}, {701, 1, 1, 0, 255 - 3 * 32},
        {530, 1, 1, 0, 255},    // 5.3a: no smooth edges
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + " transparent " + std::to_string(c.transparent) +
                     " smooth " + std::to_string(c.smoothEdges));
        fixture::ProjectDescription project;
        project.version = c.version;
        project.settings.icon = fixture::storedBlock(fixture::patternBytes(40, 1));
        project.settings.loadingImageFlag = 1;
        project.settings.loadingImage.block.content = KeyedImage;
        fixture::Sprite sprite;
        sprite.name = "s";
        sprite.subImages.resize(1);
        sprite.subImages[0].block.content = KeyedImage;
        sprite.transparent = c.transparent;
        sprite.smoothEdges = c.smoothEdges;
        project.sprites = {sprite};
        fixture::Background background;
        background.name = "b";
        background.image.block.content = KeyedImage;
        background.transparent = c.transparent;
        project.backgrounds = {background};

        TempFolder dir;
        const fixture::WalkOutcome outcome =
            fixture::walkBytes(dir.path, fixture::buildProject(project), {.walk = {.imagesAsPng = true}});
        ASSERT_EQ(outcome.opened, OpenOk);
        ASSERT_FALSE(outcome.heard.events.empty());
        ASSERT_EQ(outcome.heard.events.back(), fixture::finished(outcome.filesWritten));

        const auto decoded = [&](const char* name) {
            const auto file = outcome.files.find(name);
            const auto png = file == outcome.files.end() ? std::nullopt : decodePng(file->second);
            EXPECT_TRUE(png) << name;
            return png.value_or(DecodedPng{4, 4, 4, Bytes(64, 1)});
        };
        const DecodedPng spritePng = decoded("sprite_s(0)[0].png");
        EXPECT_EQ(alphaAt(spritePng, 0, 1), c.keyAlpha);
        EXPECT_EQ(alphaAt(spritePng, 1, 1), c.besideKeyAlpha);
        EXPECT_EQ(alphaAt(spritePng, 3, 1), 255);
        const DecodedPng backgroundPng = decoded("background_b[0].png");
        EXPECT_EQ(alphaAt(backgroundPng, 0, 1), c.keyAlpha);
        EXPECT_EQ(alphaAt(backgroundPng, 1, 1), 255);  // never smoothed
        EXPECT_EQ(alphaAt(decoded("various_loading_image.png"), 0, 1), 255);  // settings images are opaque

        // Without PNG the BMP files are written as stored, and the listener
        // hears the transparency a conversion would give each (the icon none).
        const fixture::WalkOutcome plain = fixture::walkBytes(dir.path, fixture::buildProject(project));
        const BmpTransparency flags = c.transparent == 0 ? BmpTransparency::None
                                      : c.smoothEdges != 0 && c.version != 530 ? BmpTransparency::KeyColourSmoothEdges
                                                                               : BmpTransparency::KeyColour;
        std::map<std::string, std::optional<BmpTransparency>> heard, png;
        for (const fixture::HeardBlock& block : plain.heard.blocks) heard[block.fileName] = block.transparency;
        for (const fixture::HeardBlock& block : outcome.heard.blocks) png[block.fileName] = block.transparency;
        const std::map<std::string, std::optional<BmpTransparency>> expected = {
            {"various_loading_image.bmp", BmpTransparency::None},
            {"various_gameicon.ico", std::nullopt},
            {"sprite_s(0)[0].bmp", flags},
            {"background_b[0].bmp",
             c.transparent == 0 ? BmpTransparency::None : BmpTransparency::KeyColour},
        };
        EXPECT_EQ(heard, expected);
        EXPECT_EQ(plain.files.at("sprite_s(0)[0].bmp"), KeyedImage);
        // The walk with PNG reports the transparency its PNG files got.
        EXPECT_EQ(png["sprite_s(0)[0].png"], flags);
        EXPECT_EQ(png["various_gameicon.ico"], std::nullopt);
    }
}

// Reading the flags must not move the walk: a project cut at every length
// gives, with PNG, the events, results and damage it gives without (names
// aside), with one worker and with four.
TEST(PngWalk, ACutProjectEndsAsWithoutPng) {
    fixture::ProjectDescription project;
    project.version = 600;
    project.settings.icon = fixture::storedBlock(fixture::patternBytes(40, 1));
    fixture::Sprite sprite;
    sprite.name = "s";
    sprite.subImages.resize(2);
    for (auto& image : sprite.subImages) image.block.content = KeyedImage;
    project.sprites = {sprite};
    fixture::Background background;
    background.name = "b";
    background.image.block.content = KeyedImage;
    project.backgrounds = {background};
    const Bytes whole = fixture::buildProject(project);

    TempFolder dir;
    // What the walk heard, with file names as without PNG and without the
    // sizes of the files, which differ; and where the reader stands.
    const auto walk = [&](std::size_t length, const WalkOptions& options) {
        fixture::WalkOutcome outcome = fixture::walkBytes(dir.path, Bytes(whole.begin(), whole.begin() + length),
                                                          {.writeFiles = false, .walk = options});
        const auto asBmp = [](std::string& text) {
            if (const auto at = text.find(".png"); at != std::string::npos) text.replace(at, 4, ".bmp");
        };
        for (fixture::HeardBlock& block : outcome.heard.blocks) {
            asBmp(block.fileName);
            block.contentSize = 0;
            block.imageWidth = block.imageHeight = 0;
        }
        asBmp(outcome.heard.damage);
        return std::tuple(outcome.opened, outcome.heard, outcome.position);
    };
    for (std::size_t length = 8; length <= whole.size(); ++length) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        const auto plain = walk(length, {});
        ASSERT_EQ(walk(length, {.imagesAsPng = true}), plain);
        ASSERT_EQ(walk(length, {.workers = 4, .imagesAsPng = true}), plain);
    }
}
