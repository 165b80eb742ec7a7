// Compiled games through the window: the rows and status texts of a game are
// those of a project; a program that is no game ends as a project of another
// version does, and damaged game data as a damaged project; a damaged icon is
// a file not written, and the rest is extracted.
#include <windows.h>

#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "gm8_game_writer.h"
#include "present/status_texts.h"
#include "job_test_support.h"

namespace tarnwick::ui::test {

namespace game = fixture::game;

TEST_CASE_FIXTURE(CommandWindow, "a game job shows the rows of a project and the count") {
    TempFolder temp;
    game::Variant variant = game::Variant::Gm80;
    SUBCASE("8.0") { variant = game::Variant::Gm80; }
    SUBCASE("8.1") { variant = game::Variant::Gm81; }
    const std::string file = temp / "game.exe";
    const game::Game g = game::richGame(variant);
    REQUIRE(fixture::writeFile(file, game::buildGame(g)));
    const std::string out = temp / "out";
    runJob(file, out);
    // The font atlas is a resource no project has: its row follows the backgrounds'.
    CHECK(rows() == std::vector<std::string>{"# Various resources", "Back loading progressbar",
                                             "Front loading progressbar", "Loading image", "Game icon", "# Sounds",
                                             "shot", "# Sprites", "hero", "bare", "# Backgrounds", "sky", "blank",
                                             "label"});
    CHECK(statusText() == "Task finished successfully.\nExtracted 9 files.");
    CHECK(filesIn(out) == 9);
    CHECK(fixture::readFile(out + "\\various_gameicon.ico") == g.icon);
    CHECK(fixture::readFile(out + "\\sound_shot[0].wav") == *g.sounds.entries[0].data);
    CHECK(buttons() == AllEnabled);
}

TEST_CASE_FIXTURE(CommandWindow, "a game whose icon resources are damaged loses its icon alone") {
    TempFolder temp;
    const std::string file = temp / "game.exe";
    REQUIRE(fixture::writeFile(file, game::craftedGame(game::Crafted::IconAsLargeAsItsResources8)));
    const std::string out = temp / "out";
    runJob(file, out);
    CHECK(rows() == std::vector<std::string>{"# Various resources", "Back loading progressbar",
                                             "Front loading progressbar", "Loading image",
                                             "Game icon (not written)", "# Sounds", "shot", "# Sprites", "hero",
                                             "bare", "# Backgrounds", "sky", "blank", "label"});
    CHECK(statusText() == "Task finished with errors.\nExtracted 8 files, 1 could not be written.");
    CHECK(filesIn(out) == 8);
    CHECK(buttons() == AllEnabled);
}

TEST_CASE_FIXTURE(CommandWindow, "a program that is no game is refused, a damaged game is corrupt") {
    TempFolder temp;
    const std::string file = temp / "program.exe";
    const game::LaidOut laidOut = game::layOutGame(game::richGame(game::Variant::Gm80Scan));
    std::string expectedStatus;
    SUBCASE("a program without game data") {
        REQUIRE(fixture::writeFile(file, fixture::Bytes(laidOut.bytes.begin(), laidOut.bytes.begin() + 0x150200)));
        expectedStatus = StatusBadVersion;
    }
    SUBCASE("a game cut inside its data") {
        REQUIRE(fixture::writeFile(file, fixture::Bytes(laidOut.bytes.begin(), laidOut.bytes.end() - 100)));
        expectedStatus = StatusCorrupt;
    }
    const std::string out = temp / "out";
    runJob(file, out);
    CHECK(rows().empty());
    CHECK(statusText() == expectedStatus);
    CHECK(buttons() == AllEnabled);
}

}  // namespace tarnwick::ui::test
