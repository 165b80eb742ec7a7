// Extracts every real project of the shared corpus and compares outcome, count
// and every file (name and sha256) with what a correct extraction gives.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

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

            const fs::path out = fs::temp_directory_path() / ("tarnwick-corpus-" + std::to_string(::getpid()));
            fs::remove_all(out);
            fs::create_directories(out);
            ProjectReader reader;
            reader.outputFolder = out.string();
            const OpenResult opened = reader.open(project.string());
            EXPECT_EQ(openResultName(opened), expected["open"].get<std::string>());
            if (opened == OpenOk) {
                StatusListener listener;
                ExtractResources(reader, &listener);
                EXPECT_EQ(listener.statusText, expected["status"].get<std::string>());
                EXPECT_EQ(reader.filesWritten, expected["files_written"].get<int>());
            }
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
