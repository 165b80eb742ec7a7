// The real GameMaker Studio data files of ../shared/corpus-gms read at the
// library level: every file's outcome, and every image (width, height and
// the sha256 of its RGBA rows; the size alone for a frame stored shrunk) and
// sound (the sha256 of its bytes) its expected results list, under the names
// the output uses, no more and no fewer. Each page is decoded once, for the
// images cut from it, and dropped before the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "corpus_names.h"
#include "gms/data_file.h"
#include "gms/media.h"
#include "project_writer.h"

namespace fs = std::filesystem;
using namespace tarnwick;
using coretest::latin1ToBytes;
using coretest::sha256Hex;

namespace {

// A resource name in a file name: \ / : * ? " < > | and control characters as _.
std::string namePart(const std::string& name) {
    std::string part = name;
    for (char& c : part) {
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
            c = '_';
        }
    }
    return part;
}

std::string indexed(const std::string& stem, std::size_t index) { return stem + "[" + std::to_string(index) + "]"; }

// What a data file gives, as the expected results list it.
struct Extracted {
    std::map<std::string, std::string> files;   // sound name -> sha256
    std::map<std::string, std::string> images;  // name -> "W x H sha256"
    std::map<std::string, std::string> sizes;   // frames stored shrunk: name -> "W x H"
};

// One image to cut: its name, its item and its canvas.
struct ImageJob {
    std::string name;
    std::uint32_t item;
    std::uint32_t width, height;
};

std::vector<ImageJob> imageJobs(const gms::DataFile& model) {
    std::vector<ImageJob> jobs;
    for (std::size_t i = 0; i < model.sprites.size(); ++i) {
        const gms::Sprite& sprite = model.sprites[i];
        for (std::size_t f = 0; f < sprite.frames.size(); ++f) {
            jobs.push_back({"sprite_" + namePart(sprite.name) + "(" + std::to_string(f) + ")[" + std::to_string(i) +
                                "].png",
                            sprite.frames[f], sprite.width, sprite.height});
        }
    }
    const auto boundsJob = [&](const std::string& stem, std::size_t index, std::uint32_t item) {
        const gms::TextureItem& it = model.items[item];
        jobs.push_back({indexed(stem, index) + ".png", item, it.boundWidth, it.boundHeight});
    };
    for (std::size_t i = 0; i < model.backgrounds.size(); ++i) {
        const gms::Background& b = model.backgrounds[i];
        if (b.item) boundsJob("background_" + namePart(b.name), i, *b.item);
    }
    for (std::size_t i = 0; i < model.fonts.size(); ++i) {
        const gms::Font& f = model.fonts[i];
        if (f.item) boundsJob("font_" + namePart(f.name), i, *f.item);
    }
    return jobs;
}

// Cuts every image, one page at a time.
void cutImages(const fixture::Bytes& bytes, const gms::DataFile& model, Extracted& out) {
    const std::vector<ImageJob> jobs = imageJobs(model);
    for (std::uint32_t p = 0; p < model.pages.size(); ++p) {
        DecodedPage page;
        bool decoded = false;
        for (const ImageJob& job : jobs) {
            const gms::TextureItem& item = model.items[job.item];
            if (item.page != p) continue;
            if (!decoded) {
                std::string problem;
                ASSERT_EQ(gms::decodePage(bytes, model, p, page, problem), gms::ReadResult::Ok) << problem;
                decoded = true;
            }
            gms::Image image;
            ASSERT_TRUE(gms::buildImage(page, item, job.width, job.height, image)) << job.name;
            const std::string size = std::to_string(image.width) + " x " + std::to_string(image.height);
            if (image.scaled) {
                out.sizes[job.name] = size;
            } else {
                out.images[job.name] = size + " " + sha256Hex(image.rgba);
            }
        }
    }
}

fixture::Bytes readBytes(const fs::path& path) { return fixture::readFile(path.string()); }

// Every sound whose bytes are in the data file or in an audio group file beside it.
void takeSounds(const fs::path& folder, const fixture::Bytes& bytes, const gms::DataFile& model, Extracted& out) {
    std::map<std::uint32_t, std::pair<fixture::Bytes, gms::AudioGroupFile>> groups;
    for (std::uint32_t i = 0; i < model.sounds.size(); ++i) {
        const gms::Sound& sound = model.sounds[i];
        if (!sound.present || sound.storage == gms::SoundStorage::Streamed) continue;
        const fixture::Bytes* file = &bytes;
        std::span<const gms::AudioEntry> entries = model.audio;
        if (sound.storage == gms::SoundStorage::AudioGroup) {
            const fs::path groupPath = folder / ("audiogroup" + std::to_string(sound.group) + ".dat");
            if (!fs::exists(groupPath)) continue;
            auto [group, added] = groups.try_emplace(sound.group);
            if (added) {
                group->second.first = readBytes(groupPath);
                std::string problem;
                ASSERT_EQ(gms::readAudioGroupFile(group->second.first, group->second.second, problem),
                          gms::ReadResult::Ok)
                    << groupPath << ": " << problem;
            }
            file = &group->second.first;
            entries = group->second.second.audio;
        }
        std::string problem;
        const gms::AudioEntry* entry = gms::audioEntryOf(model, i, entries, problem);
        ASSERT_NE(entry, nullptr) << problem;
        const std::span<const std::uint8_t> stored = gms::audioBytes(*file, *entry);
        out.files[indexed("sound_" + namePart(sound.name), i) + gms::soundExtension(stored, sound.type)] =
            sha256Hex(stored);
    }
}

// The data file of a corpus folder: the one that is no audio group file, or
// the audio group file when it is alone.
fs::path dataFileIn(const fs::path& folder) {
    fs::path found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (found.empty() || name.rfind("audiogroup", 0) != 0) found = entry.path();
    }
    return found;
}

gms::ReadResult expectedResult(const std::string& outcome) {
    if (outcome == "completed") return gms::ReadResult::Ok;
    if (outcome == "corrupt") return gms::ReadResult::Damaged;
    return gms::ReadResult::NotDataFile;
}

}  // namespace

TEST(GmsCorpus, EveryDataFileReadsAsExpected) {
    const fs::path corpus = TARNWICK_CORPUS_GMS_DIR;
    if (!fs::is_directory(corpus / "expected")) {
        GTEST_SKIP() << "no expected results at " << corpus / "expected"
                     << " (the corpus sits beside the repository as ../shared/corpus-gms)";
    }
    int files = 0;
    std::size_t images = 0, sizes = 0, sounds = 0;
    for (const auto& json : fs::directory_iterator(corpus / "expected")) {
        const std::string folder = json.path().stem().string();
        SCOPED_TRACE(folder);
        std::ifstream in(json.path());
        const nlohmann::json expected = nlohmann::json::parse(in);
        const fs::path path = dataFileIn(corpus / folder);
        const fixture::Bytes bytes = readBytes(path);
        gms::DataFile model;
        std::string problem;
        const gms::ReadResult result = gms::readDataFile(bytes, model, problem);
        ASSERT_EQ(result, expectedResult(expected["outcome"])) << problem;
        ++files;
        if (result != gms::ReadResult::Ok) continue;

        Extracted actual;
        cutImages(bytes, model, actual);
        takeSounds(corpus / folder, bytes, model, actual);
        Extracted wanted;
        for (const auto& [name, hash] : expected["files"].items()) wanted.files[latin1ToBytes(name)] = hash;
        for (const auto& [name, image] : expected["images"].items()) {
            wanted.images[latin1ToBytes(name)] = std::to_string(image["width"].get<int>()) + " x " +
                                                 std::to_string(image["height"].get<int>()) + " " +
                                                 image["rgba_sha256"].get<std::string>();
        }
        for (const auto& [name, size] : expected["size_only"].items()) {
            wanted.sizes[latin1ToBytes(name)] =
                std::to_string(size["width"].get<int>()) + " x " + std::to_string(size["height"].get<int>());
        }
        EXPECT_EQ(actual.images, wanted.images);
        EXPECT_EQ(actual.sizes, wanted.sizes);
        EXPECT_EQ(actual.files, wanted.files);
        EXPECT_EQ(actual.images.size() + actual.sizes.size() + actual.files.size(),
                  expected["files_written"].get<std::size_t>());
        images += actual.images.size();
        sizes += actual.sizes.size();
        sounds += actual.files.size();
    }
    EXPECT_GT(files, 0);
    std::printf("corpus-gms: %d files, %zu images matched by pixels, %zu shrunk frames by size, %zu sounds by bytes\n",
                files, images, sizes, sounds);
}
