// Extracts every real project of the shared corpora and compares outcome, count
// and every file with what a correct extraction gives: by name and sha256, and
// PNG files by their decoded pixels. One table row per corpus and kind of output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "corpus_names.h"
#include "png_decoding.h"
#include "project_writer.h"
#include "reader/project_reader.h"
#include "walk/extract_resources.h"
#include "walk_recorder.h"

namespace fs = std::filesystem;
using namespace tarnwick;

namespace {

using coretest::latin1ToBytes;
using coretest::sha256Hex;

const char* openResultName(OpenResult result) {
    switch (result) {
    case OpenOk: return "OpenOk";
    case OpenBadVersion: return "OpenBadVersion";
    case OpenCannotRead: return "OpenCannotRead";
    case OpenCorrupt: return "OpenCorrupt";
    }
    return "?";
}

// The status line's final text, as the window shows it, built from the end of
// the walk; empty when the walk stopped at a corrupt block.
std::string statusText(const std::vector<fixture::HeardEvent>& events) {
    for (const fixture::HeardEvent& e : events) {
        if (e.kind == EventFinished) {
            return e.argument == FinishedComplete
                       ? "Task finished successfully.\nExtracted " + std::to_string(e.count) + " files."
                       : "File is corrupted - extracting cancelled.";
        }
    }
    return "";
}

// Extracts project with options into a folder of its own, made empty first,
// answering as the window does, and checks the outcome expected gives: the open
// result and, for a project that opens, the final status and the count of
// files written. Returns the folder, which the caller compares and removes.
fs::path extractChecked(const fs::path& project, const nlohmann::json& expected, const std::string& folderName,
                        const WalkOptions& options) {
    const fs::path out = fs::temp_directory_path() / (folderName + "-" + std::to_string(::getpid()));
    fs::remove_all(out);
    fs::create_directories(out);
    const fixture::WalkOutcome outcome = fixture::walkFile(project.string(), out.string(), {.walk = options});
    if (expected["open"].is_null()) {
        // Refused: not damaged, not read, nothing written; the refusal says
        // what the file is not (or that it is packed).
        EXPECT_EQ(outcome.opened, OpenBadVersion);
        EXPECT_TRUE(outcome.refusal.find("not a Game Maker") != std::string::npos ||
                    outcome.refusal.find("UPX") != std::string::npos)
            << outcome.refusal;
        EXPECT_EQ(outcome.filesWritten, 0);
        return out;
    }
    EXPECT_EQ(openResultName(outcome.opened), expected["open"].get<std::string>());
    if (expected.contains("variant")) {
        EXPECT_EQ(outcome.gameVariant, expected["variant"].get<std::string>());
    }
    if (outcome.opened == OpenOk) {
        EXPECT_EQ(statusText(outcome.heard.events), expected["status"].get<std::string>());
        EXPECT_EQ(outcome.filesWritten, expected["files_written"].get<int>());
    }
    return out;
}

// What a folder holds, for a comparison with an expected result that gives
// files copied as stored by sha256 and PNG files by what they decode to
// (width, height and the sha256 of their pixels as 8-bit RGBA, an RGB file
// read with alpha 255), so any valid encoding of the same pixels matches.
struct FolderContent {
    std::map<std::string, std::string> stored;  // name -> sha256
    std::map<std::string, std::string> images;  // name -> "W x H sha256"
};

FolderContent readFolder(const fs::path& folder) {
    FolderContent content;
    for (const auto& file : fs::directory_iterator(folder)) {
        const std::string name = file.path().filename().string();
        const fixture::Bytes bytes = fixture::readFile(file.path().string());
        if (file.path().extension() != ".png") {
            content.stored[name] = sha256Hex(bytes);
        } else if (const auto png = coretest::decodePng(bytes)) {
            content.images[name] =
                std::to_string(png->width) + " x " + std::to_string(png->height) + " " + sha256Hex(png->rgba);
        } else {
            content.images[name] = "not a PNG that decodes";
        }
    }
    return content;
}

FolderContent expectedContent(const nlohmann::json& expected) {
    FolderContent content;
    for (const auto& [name, hash] : expected["files"].items()) content.stored[latin1ToBytes(name)] = hash;
    if (!expected.contains("images")) return content;
    for (const auto& [name, image] : expected["images"].items()) {
        content.images[latin1ToBytes(name)] = std::to_string(image["width"].get<int>()) + " x " +
                                              std::to_string(image["height"].get<int>()) + " " +
                                              image["rgba_sha256"].get<std::string>();
    }
    return content;
}

// One comparison of a corpus with its expected results: the corpus, the
// folder of expected results in it, the version folders whose projects are
// compared, and the walks (workers, images as PNG) whose outputs must all match.
struct CorpusComparison {
    const char* name;
    const char* corpus;
    const char* expected;
    std::vector<const char*> versions;
    std::vector<WalkOptions> walks;
};

void PrintTo(const CorpusComparison& c, std::ostream* os) { *os << c.name; }

// 5.3a, 6.x and 7.0 projects as stored; 8.x projects, whose images are PNG
// files; compiled games; and the 5.3a, 6.x and 7.0 projects with their images converted to
// PNG, alpha from the sprite's and background's flags, on one thread and on
// eight (which must give the same files).
const CorpusComparison Comparisons[] = {
    {"Plain", TARNWICK_CORPUS_DIR, "expected", {"530", "600", "701", "800", "810"}, {{}}},
    {"Gm8", TARNWICK_CORPUS_GM8_DIR, "expected", {"800", "810"}, {{}}},
    {"Png", TARNWICK_CORPUS_DIR, "expected-png", {"530", "600", "701"},
     {{.workers = 1, .imagesAsPng = true}, {.workers = 8, .imagesAsPng = true}}},
    // Compiled games of every version, and programs that are not games (refused).
    {"Exe", TARNWICK_CORPUS_EXE_DIR, "expected", {"600", "700", "800", "810", "foreign"},
     {{.workers = 1}, {.workers = 8}}},
};

class Corpus : public ::testing::TestWithParam<CorpusComparison> {};

}  // namespace

TEST_P(Corpus, EveryProjectExtractsAsExpected) {
    const CorpusComparison& c = GetParam();
    const fs::path corpus = c.corpus;
    if (!fs::is_directory(corpus / c.expected)) {
        GTEST_SKIP() << "no expected results at " << corpus / c.expected
                     << " (the corpus sits beside the repository as ../shared/" << corpus.filename().string() << ")";
    }
    int projects = 0;
    std::size_t images = 0;
    for (const char* version : c.versions) {
        if (!fs::is_directory(corpus / version)) continue;
        for (const auto& entry : fs::directory_iterator(corpus / version)) {
            const fs::path project = entry.path();
            SCOPED_TRACE(project.filename().string());
            std::ifstream expectedFile(corpus / c.expected / (project.filename().string() + ".json"));
            ASSERT_TRUE(expectedFile) << "no expected result";
            const nlohmann::json expected = nlohmann::json::parse(expectedFile);
            const FolderContent wanted = expectedContent(expected);
            for (const WalkOptions& walk : c.walks) {
                SCOPED_TRACE("with " + std::to_string(walk.workers) + " workers");
                const fs::path out = extractChecked(project, expected, std::string("tarnwick-corpus-") + c.name, walk);
                const FolderContent actual = readFolder(out);
                EXPECT_EQ(actual.stored, wanted.stored);
                EXPECT_EQ(actual.images, wanted.images);
                fs::remove_all(out);
            }
            images += wanted.images.size();
            ++projects;
        }
    }
    EXPECT_GT(projects, 0);
    std::printf("%s corpus: %d projects, %zu images compared\n", c.name, projects, images);
}

INSTANTIATE_TEST_SUITE_P(Corpora, Corpus, ::testing::ValuesIn(Comparisons),
                         [](const ::testing::TestParamInfo<CorpusComparison>& info) {
                             return std::string(info.param.name);
                         });
