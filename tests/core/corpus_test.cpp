// Extracts every real project of the shared corpora and compares outcome, count
// and every file with what a correct extraction gives: by name and sha256, and
// for the PNG files of 8.x projects by their decoded pixels.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "png_decoding.h"
#include "project_writer.h"
#include "reader/project_reader.h"
#include "walk/extract_resources.h"

namespace fs = std::filesystem;
using namespace tarnwick;

namespace {

std::string sha256Hex(const fixture::Bytes& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : digest) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

// Names in the expected files are one character per byte (Latin-1).
std::string latin1ToBytes(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            const auto next = static_cast<unsigned char>(utf8[++i]);
            out.push_back(static_cast<char>(((c & 0x1F) << 6) | (next & 0x3F)));
        }
    }
    return out;
}

const char* openResultName(OpenResult result) {
    switch (result) {
    case OpenOk: return "OpenOk";
    case OpenBadVersion: return "OpenBadVersion";
    case OpenCannotRead: return "OpenCannotRead";
    case OpenCorrupt: return "OpenCorrupt";
    }
    return "?";
}

// The status line's final text, as the window shows it, built from the events.
class StatusListener : public StopOnCorruptListener {
public:
    std::string statusText;

private:
    void heard(std::int32_t kind, std::intptr_t argument, std::int32_t count) override {
        if (kind == EventFinished) {
            statusText = argument == 0 ? "Task finished successfully.\nExtracted " + std::to_string(count) + " files."
                                       : "File is corrupted - extracting cancelled.";
        }
    }
};

// Extracts project with options into a folder of its own, made empty first,
// and checks the outcome expected gives: the open result and, for a project
// that opens, the final status and the count of files written. Returns the
// folder, which the caller compares and removes.
fs::path extractChecked(const fs::path& project, const nlohmann::json& expected, const std::string& folderName,
                        const WalkOptions& options = {}) {
    const fs::path out = fs::temp_directory_path() / (folderName + "-" + std::to_string(::getpid()));
    fs::remove_all(out);
    fs::create_directories(out);
    ProjectReader reader;
    reader.outputFolder = out.string();
    const OpenResult opened = reader.open(project.string());
    EXPECT_EQ(openResultName(opened), expected["open"].get<std::string>());
    if (opened == OpenOk) {
        StatusListener listener;
        ExtractResources(reader, &listener, options);
        EXPECT_EQ(listener.statusText, expected["status"].get<std::string>());
        EXPECT_EQ(reader.filesWritten, expected["files_written"].get<int>());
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
    for (const auto& [name, image] : expected["images"].items()) {
        content.images[latin1ToBytes(name)] = std::to_string(image["width"].get<int>()) + " x " +
                                              std::to_string(image["height"].get<int>()) + " " +
                                              image["rgba_sha256"].get<std::string>();
    }
    return content;
}

}  // namespace

TEST(Corpus, EveryProjectExtractsAsExpected) {
    const fs::path corpus = TARNWICK_CORPUS_DIR;
    if (!fs::is_directory(corpus / "expected")) {
        GTEST_SKIP() << "no corpus at " << corpus << " (it sits beside the repository as ../shared/corpus)";
    }
    int projects = 0;
    for (const auto& version : {"530", "600", "701", "800", "810"}) {
        if (!fs::is_directory(corpus / version)) continue;
        for (const auto& entry : fs::directory_iterator(corpus / version)) {
            const fs::path project = entry.path();
            SCOPED_TRACE(project.filename().string());
            std::ifstream expectedFile(corpus / "expected" / (project.filename().string() + ".json"));
            ASSERT_TRUE(expectedFile) << "no expected result";
            const nlohmann::json expected = nlohmann::json::parse(expectedFile);

            const fs::path out = extractChecked(project, expected, "tarnwick-corpus");
            std::map<std::string, std::string> actual;
            for (const auto& file : fs::directory_iterator(out)) {
                actual[file.path().filename().string()] = sha256Hex(fixture::readFile(file.path().string()));
            }
            std::map<std::string, std::string> wanted;
            for (const auto& [name, hash] : expected["files"].items()) wanted[latin1ToBytes(name)] = hash;
            EXPECT_EQ(actual, wanted);
            fs::remove_all(out);
            ++projects;
        }
    }
    EXPECT_GT(projects, 0);
    std::printf("corpus: %d projects compared\n", projects);
}

// 8.x projects: the files copied as stored are compared by their bytes, and
// every PNG by what it decodes to (width, height and the sha256 of its pixels
// as 8-bit RGBA, an RGB file read with alpha 255), so any valid encoding of
// the stored pixels matches.
TEST(Corpus, EveryGm8ProjectExtractsAsExpected) {
    const fs::path corpus = TARNWICK_CORPUS_GM8_DIR;
    if (!fs::is_directory(corpus / "expected")) {
        GTEST_SKIP() << "no 8.x corpus at " << corpus << " (it sits beside the repository as ../shared/corpus-gm8)";
    }
    int projects = 0;
    for (const auto& version : {"800", "810"}) {
        if (!fs::is_directory(corpus / version)) continue;
        for (const auto& entry : fs::directory_iterator(corpus / version)) {
            const fs::path project = entry.path();
            SCOPED_TRACE(project.filename().string());
            std::ifstream expectedFile(corpus / "expected" / (project.filename().string() + ".json"));
            ASSERT_TRUE(expectedFile) << "no expected result";
            const nlohmann::json expected = nlohmann::json::parse(expectedFile);

            const fs::path out = extractChecked(project, expected, "tarnwick-corpus-gm8");
            const FolderContent actual = readFolder(out), wanted = expectedContent(expected);
            EXPECT_EQ(actual.stored, wanted.stored);
            EXPECT_EQ(actual.images, wanted.images);
            fs::remove_all(out);
            ++projects;
        }
    }
    EXPECT_GT(projects, 0);
    std::printf("8.x corpus: %d projects compared\n", projects);
}

// 5.3a, 6.x and 7.0 projects with their images converted to PNG: every image
// compared by its pixels, alpha from the sprite's and background's flags, on
// one thread and on eight (which must give the same files).
TEST(Corpus, EveryProjectConvertsToPngAsExpected) {
    const fs::path corpus = TARNWICK_CORPUS_DIR;
    if (!fs::is_directory(corpus / "expected-png")) {
        GTEST_SKIP() << "no PNG results at " << corpus / "expected-png"
                     << " (the corpus sits beside the repository as ../shared/corpus)";
    }
    int projects = 0;
    std::size_t images = 0;
    for (const auto& version : {"530", "600", "701"}) {
        if (!fs::is_directory(corpus / version)) continue;
        for (const auto& entry : fs::directory_iterator(corpus / version)) {
            const fs::path project = entry.path();
            std::ifstream expectedFile(corpus / "expected-png" / (project.filename().string() + ".json"));
            ASSERT_TRUE(expectedFile) << "no expected result for " << project.filename();
            const nlohmann::json expected = nlohmann::json::parse(expectedFile);
            const FolderContent wanted = expectedContent(expected);
            for (const unsigned workers : {1u, 8u}) {
                SCOPED_TRACE(project.filename().string() + " with " + std::to_string(workers) + " workers");
                const fs::path out =
                    extractChecked(project, expected, "tarnwick-corpus-png", {.workers = workers, .imagesAsPng = true});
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
    std::printf("PNG corpus: %d projects, %zu images compared\n", projects, images);
}
