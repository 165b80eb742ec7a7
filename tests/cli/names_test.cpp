// Names as their authors wrote them: a project's names in the code page of
// its author's Windows (up to 8.0) or in UTF-8 (8.1) become UTF-8 file
// names, listings and JSON, and nothing a terminal would obey is printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "gm8_project_writer.h"
#include "program_run.h"
#include "project_writer.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace tarnwick::fixture;
using Args = std::vector<std::string>;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A project of version with one sound and one background, both named name
// (the bytes as stored). The file names they get, for name decoded as text.
Bytes projectNamed(std::int32_t version, const std::string& name) {
    if (version == 800 || version == 810) {
        gm8::Project project;
        project.version = version;
        gm8::Sound sound;
        sound.name = name;
        sound.data = patternBytes(40, 7);
        project.sounds.entries = {sound};
        gm8::Background background;
        background.name = name;
        background.image = gm8::bgraImage(3, 2, 5);
        project.backgrounds.entries = {background};
        return gm8::buildProject(project);
    }
    ProjectDescription project;
    project.version = version;
    project.settings.icon = storedBlock(patternBytes(30, 1));
    Sound sound;
    sound.name = name;
    sound.data.content = patternBytes(40, 7);
    project.sounds = {sound};
    Background background;
    background.name = name;
    background.image.block.content = makeBmp(3, 2, [](int x, int y) { return static_cast<std::uint32_t>(x + y); });
    project.backgrounds = {background};
    return buildProject(project);
}

std::set<std::string> expectedFiles(std::int32_t version, const std::string& text) {
    const bool gm8 = version == 800 || version == 810;
    return {"various_gameicon.ico", "sound_" + text + "[0].wav", "background_" + text + "[0]" + (gm8 ? ".png" : ".bmp")};
}

const char* extensionOf(std::int32_t version) {
    switch (version) {
    case 530: return ".gmd";
    case 600: return ".gm6";
    case 810: return ".gm81";
    default: return ".gmk";
    }
}

class Names : public ::testing::Test {
protected:
    // A failed test's folder is kept, to be looked into.
    void TearDown() override {
        if (HasFailure()) temp.keep();
    }

    ProgramRun run(const Args& args) {
        Args command{TARNWICK_PROGRAM};
        command.insert(command.end(), args.begin(), args.end());
        return runProgram(command, root.string());
    }

    std::string project(std::int32_t version, const std::string& name, const std::string& stem = "game") {
        const std::string file = stem + extensionOf(version);
        EXPECT_TRUE(writeFile((root / file).string(), projectNamed(version, name)));
        return file;
    }

    std::set<std::string> filesIn(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(root / folder)) names.insert(entry.path().filename().string());
        return names;
    }

    TempFolder temp{"names"};
    const fs::path root = temp.path;
};

struct NameCase {
    std::int32_t version;
    const char* codePage;  // --codepage, or "" for the default
    std::string stored;
    std::string text;      // UTF-8
};

// Every script through extraction, --list and --json: the same UTF-8 text in
// the file names, the listing and the report, and the report's file names
// open the files.
TEST_F(Names, EachCodePageAndVersionGivesTheSameTextEverywhere) {
    const std::string polish = "przedszko\xC5\x82\xC4\x85";                          // przedszkołą
    const std::string russian = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // Привет
    const std::string french = "caf\xC3\xA9";                                        // café
    const std::string japanese = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE3\x82\xBD";  // テストソ
    const std::string turtle = "\xC5\xBC\xC3\xB3\xC5\x82w";                          // żółw
    std::vector<NameCase> cases;
    for (std::int32_t version : {600, 701, 800}) {
        cases.push_back({version, "1250", "przedszko\xB3\xB9", polish});
        cases.push_back({version, "1251", "\xCF\xF0\xE8\xE2\xE5\xF2", russian});
        cases.push_back({version, "", "caf\xE9", french});  // 1252 unless told otherwise
        cases.push_back({version, "932", "\x83\x65\x83\x58\x83\x67\x83\x5C", japanese});
        cases.push_back({version, "65001", turtle, turtle});
    }
    cases.push_back({810, "", polish, polish});
    cases.push_back({810, "1251", japanese, japanese});  // UTF-8 whatever the code page

    int n = 0;
    for (const NameCase& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + ", code page " + c.codePage + ", " + c.text);
        const std::string stem = std::string("p").append(std::to_string(n++));
        const std::string file = project(c.version, c.stored, stem);
        Args options;
        if (*c.codePage != '\0') options = {"--codepage", c.codePage};

        Args extract = options;
        extract.insert(extract.end(), {file, "-d", stem + "_out"});
        const ProgramRun extracted = run(extract);
        EXPECT_EQ(extracted.status, 0) << extracted.err;
        EXPECT_EQ(filesIn(stem + "_out"), expectedFiles(c.version, c.text));
        EXPECT_FALSE(contains(extracted.out, "'_'")) << extracted.out;

        Args list = options;
        list.insert(list.end(), {"-l", file});
        const ProgramRun listed = run(list);
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_TRUE(contains(listed.out, "  " + c.text + "  ")) << listed.out;
        EXPECT_TRUE(contains(listed.out, "background_" + c.text + "[0]")) << listed.out;

        Args json = options;
        json.insert(json.end(), {"--json", file, "-d", stem + "_json"});
        const ProgramRun reported = run(json);
        ASSERT_EQ(reported.status, 0) << reported.err;
        const nlohmann::json document = nlohmann::json::parse(reported.out);  // throws on bytes that are not UTF-8
        const nlohmann::json& project = document["projects"][0];
        EXPECT_EQ(project["namesChanged"], 0);
        std::set<std::string> named;
        for (const nlohmann::json& entry : project["files"]) {
            if (entry["kind"] == "icon") continue;
            EXPECT_EQ(entry["name"], c.text);
            const std::string onDisk = entry["file"];
            named.insert(onDisk);
            EXPECT_TRUE(fs::is_regular_file(root / (stem + "_json") / onDisk)) << onDisk;
        }
        EXPECT_EQ(named.size(), 2u);
    }
}

// A byte the code page has no character for becomes '_', and the report says
// how many names changed so, in the messages and in the JSON.
TEST_F(Names, ABytewithoutACharacterBecomesAnUnderscoreAndIsCounted) {
    const std::string file = project(800, "a\x81" "b");
    const ProgramRun extracted = run({file});
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(filesIn("game"), expectedFiles(800, "a_b"));
    // Two names: the sound's and the background's.
    EXPECT_TRUE(contains(extracted.out, "Extracted 3 files.\n2 names have bytes with no character in code page 1252; "
                                        "each became '_'"))
        << extracted.out;

    const ProgramRun reported = run({"--json", "-l", file});
    const nlohmann::json project = nlohmann::json::parse(reported.out)["projects"][0];
    EXPECT_EQ(project["codePage"], 1252);
    EXPECT_EQ(project["namesChanged"], 2);
    EXPECT_TRUE(contains(project["message"], "2 names have bytes with no character in code page 1252"));

    // In 1251 the same byte is a letter: nothing is changed.
    const ProgramRun cyrillic = run({"--codepage", "1251", "-l", file});
    EXPECT_TRUE(contains(cyrillic.out, "a\xD0\x83" "b")) << cyrillic.out;
    EXPECT_FALSE(contains(cyrillic.out, "no character")) << cyrillic.out;
}

// 8.1 names are UTF-8 when they are valid UTF-8; one that is not is read in
// the code page, as an 8.0 name would be.
TEST_F(Names, An81NameThatIsNotUtf8IsReadInTheCodePage) {
    const std::string file = project(810, "przedszko\xB3\xB9");
    EXPECT_EQ(run({"--codepage", "1250", file, "-d", "pl"}).status, 0);
    EXPECT_EQ(filesIn("pl"), expectedFiles(810, "przedszko\xC5\x82\xC4\x85"));
    EXPECT_EQ(run({file, "-d", "western"}).status, 0);
    EXPECT_EQ(filesIn("western"), expectedFiles(810, "przedszko\xC2\xB3\xC2\xB9"));  // przedszko³¹ in 1252
}

// Neither the listing, nor a message, nor the JSON carries a control a
// terminal would obey: ESC and C1's CSI, as a byte or as U+009B.
TEST_F(Names, NothingPrintedCarriesATerminalControl) {
    const std::string name = "x\x1B[2J\xC2\x9B" "31m";  // 8.1: ESC [2J, then U+009B 31m
    const std::string file = project(810, name);
    const auto clean = [](const std::string& text) {
        return text.find('\x1B') == std::string::npos && text.find("\xC2\x9B") == std::string::npos;
    };
    const ProgramRun listed = run({"-l", file});
    EXPECT_TRUE(clean(listed.out)) << listed.out;
    EXPECT_TRUE(contains(listed.out, "x\\x1b[2J\\u009b31m")) << listed.out;       // the name
    EXPECT_TRUE(contains(listed.out, "background_x_[2J\\u009b31m[0]")) << listed.out;  // its file: ESC is '_'

    const ProgramRun reported = run({"--json", "-l", file});
    EXPECT_TRUE(clean(reported.out)) << reported.out;
    const nlohmann::json entry = nlohmann::json::parse(reported.out)["projects"][0]["files"][1];  // after the icon
    EXPECT_EQ(entry["name"], name);  // the same text, escaped the JSON way
    EXPECT_EQ(entry["file"], "sound_x_[2J\xC2\x9B" "31m[0].wav");

    // A file that cannot be written is said on stderr, escaped too.
    fs::create_directories(root / "out" / "sound_x_[2J\xC2\x9B" "31m[0].wav");
    const ProgramRun failed = run({file, "-d", "out"});
    EXPECT_EQ(failed.status, 2);
    EXPECT_TRUE(clean(failed.err)) << failed.err;
    EXPECT_TRUE(contains(failed.err, "could not write sound_x_[2J\\u009b31m[0].wav")) << failed.err;
}

TEST_F(Names, AnUnknownCodePageIsAUsageError) {
    const std::string file = project(800, "hero");
    for (const char* page : {"1234", "0", "cp1252", "-1", "\x1B]0;owned\x07"}) {
        const ProgramRun result = run({"--codepage", page, file});
        EXPECT_EQ(result.status, 1) << page;
        EXPECT_TRUE(contains(result.err, "--codepage")) << result.err;
        EXPECT_EQ(result.err.find('\x1B'), std::string::npos) << result.err;  // what was typed, escaped
        EXPECT_FALSE(fs::exists(root / "game")) << page;
    }
}

}  // namespace
