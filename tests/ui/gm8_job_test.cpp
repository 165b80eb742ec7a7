// Game Maker 8.0 and 8.1 projects through the window: the rows and status
// texts of a complete job, of files that cannot be written, of a damaged
// record and of a version that stays refused.
#include <windows.h>

#include <doctest/doctest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gm8_project_writer.h"
#include "present/status_texts.h"
#include "job_test_support.h"

namespace tarnwick::ui::test {
namespace {

namespace gm8 = fixture::gm8;

// The rows of the shared 8.x project (gm8::richProject, 7 files): a sound
// without data and deleted entries have none; a sprite without sub-images, an
// unnamed sprite and a background of 0 x 0 have one.
const std::vector<std::string> gm8ProjectRows = {
    "# Various resources", "Loading image", "Game icon", "# Sounds", "shot", "# Sprites", "hero", "bare", "",
    "# Backgrounds",       "sky",           "blank",
};

// Reads the whole file and compares its first bytes with the PNG file signature. The file must be
// strictly longer than the signature, so an empty file or one holding only these eight bytes
// counts as no PNG.
bool isPng(const std::string& path) {
    const fixture::Bytes bytes = fixture::readFile(path);
    const fixture::Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() > signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
}

}  // namespace

// The expected rows and the count are the same for formats 800 and 810, so both subcases share
// every check after them.
TEST_CASE_FIXTURE(CommandWindow, "an 8.x job shows every row, an unnamed one included, and the count") {
    TempFolder temp;
    std::string project;
    // doctest runs the whole test case once for each SUBCASE, so each run sets project in exactly
    // one of these two blocks.
    SUBCASE("8.0") {
        project = temp / "game.gmk";
        REQUIRE(fixture::writeFile(project, gm8::buildProject(gm8::richProject(800))));
    }
    SUBCASE("8.1") {
        project = temp / "game.gm81";
        REQUIRE(fixture::writeFile(project, gm8::buildProject(gm8::richProject(810))));
    }
    const std::string out = temp / "out";
    runJob(project, out);
    CHECK(rows() == gm8ProjectRows);
    CHECK(statusText() == "Task finished successfully.\nExtracted 7 files.");
    CHECK(filesIn(out) == 7);
    // The expected bytes come from the 800 project in the 8.1 run as well, so this check expects
    // both versions to carry the same sound data.
    CHECK(fixture::readFile(out + "\\sound_shot[0].wav") == gm8::richProject(800).sounds.entries[0].data);
    // The empty name in sprite_(0)[3].png belongs to the unnamed sprite, whose row in
    // gm8ProjectRows is the empty string.
    for (const char* image : {"sprite_hero(0)[0].png", "sprite_hero(1)[0].png", "sprite_(0)[3].png",
                              "background_sky[0].png"}) {
        // Each file is named in the failure message, so a failed check shows which image was not a
        // PNG.
        CHECK_MESSAGE(isPng(out + "\\" + image), image);
    }
    CHECK(buttons() == AllEnabled);
}

TEST_CASE_FIXTURE(CommandWindow, "an 8.x job marks the rows whose files cannot be written") {
    TempFolder temp;
    const std::string project = temp / "game.gmk";
    REQUIRE(fixture::writeFile(project, gm8::buildProject(gm8::richProject(800))));
    const std::string out = temp / "out";
    // The output folder must already exist before a directory can be placed in it; the REQUIRE
    // also fails if the folder was already there.
    REQUIRE(CreateDirectoryA(out.c_str(), nullptr));
    // A directory that holds a file's exact path keeps the job from writing that file. Only the
    // second of hero's two images is blocked here, yet the whole hero row is marked.
    REQUIRE(CreateDirectoryA((out + "\\sprite_hero(1)[0].png").c_str(), nullptr));
    REQUIRE(CreateDirectoryA((out + "\\sprite_(0)[3].png").c_str(), nullptr));
    runJob(project, out);
    std::vector<std::string> expected = gm8ProjectRows;
    // Indexes 6 and 8 of gm8ProjectRows are hero and the unnamed sprite.
    expected[6] = "hero (not written)";
    // The unnamed sprite's name is empty, so its marked row starts with the space before "(not
    // written)".
    expected[8] = " (not written)";
    CHECK(rows() == expected);
    // The 7 files of the complete job, minus the 2 blocked paths, leave 5. The count is of files,
    // not of rows.
    CHECK(statusText() == "Task finished with errors.\nExtracted 5 files, 2 could not be written.");
}

TEST_CASE_FIXTURE(CommandWindow, "a damaged 8.x project or a later 8.1 layout is not extracted") {
    TempFolder temp;
    const std::string project = temp / "game.gmk";
    gm8::Project d = gm8::richProject(800);
    std::vector<std::string> expectedRows;
    std::string expectedStatus = StatusCorrupt;
    bool cut = false;
    SUBCASE("a sprite record whose zlib stream is damaged") {
        d.sprites.entries[2].damage.stream = gm8::Damage::Stream::WrongChecksum;
        // The expected rows end at hero. A damaged record shows no row after the rows that came
        // before it, and the status carries no file count.
        expectedRows = {"# Various resources", "Loading image", "Game icon", "# Sounds", "shot", "# Sprites", "hero"};
    }
    SUBCASE("an image whose length is not width x height x 4") {
        // A stored length of 4 does not match width x height x 4. The "# Backgrounds" header is
        // still shown before the first background fails.
        d.backgrounds.entries[0].image.storedLength = 4;
        expectedRows = {"# Various resources", "Loading image", "Game icon", "# Sounds", "shot", "# Sprites",
                        "hero",                "bare",          "",          "# Backgrounds"};
    }
    SUBCASE("a file that ends inside the sounds") {
        const gm8::LaidOut laidOut = gm8::layOutProject(d);
        REQUIRE(fixture::writeFile(project, fixture::Bytes(laidOut.bytes.begin(),
                                                           laidOut.bytes.begin() + laidOut.layout.soundBlocks[2] + 6)));
        cut = true;
        expectedRows = {"# Various resources", "Loading image", "Game icon", "# Sounds", "shot"};
    }
    SUBCASE("format 820") {
        // A refused version gives no row at all: expectedRows stays empty, and the status changes
        // to the bad-version text.
        d.version = 820;
        expectedStatus = StatusBadVersion;
    }
    // When cut is set, the file was already written cut short, and building the project again
    // would overwrite it.
    if (!cut) REQUIRE(fixture::writeFile(project, gm8::buildProject(d)));
    runJob(project, temp / "out");
    CHECK(rows() == expectedRows);
    CHECK(statusText() == expectedStatus);
    CHECK(buttons() == AllEnabled);
}

}  // namespace tarnwick::ui::test
