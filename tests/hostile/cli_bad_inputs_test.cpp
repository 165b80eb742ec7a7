// Bad inputs through the tarnwick program, as a user meets them: for each, the
// exit status and the messages the user gets, the files left in the output
// folder, that nothing lands outside it (trap folders catch names whose
// separators stayed active), and that a sentinel file in the output folder and
// in a sibling folder come through untouched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "gm8_project_writer.h"
#include "hostile_projects.h"
#include "hostile_support.h"
#include "program_run.h"

using namespace tarnwick;
using namespace tarnwick::hostile;
using fixture::Bytes;
using fixture::ProjectDescription;

namespace {

using ToolRun = fixture::ProgramRun;

// The bad-input runs need no working folder of their own.
ToolRun runTool(const std::vector<std::string>& args, int errFd = -1, const std::function<void(pid_t)>& beforeWait = {}) {
    return fixture::runProgram(args, {}, errFd, beforeWait);
}

// An empty `part` always counts as found, because find returns 0 for an empty string.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string describe(const ToolRun& run) {
    // Builds the failure text from the exit status and both streams. No newline is added after
    // stdout, so "--- stderr" starts its own line only when the program's output ended with one.
    return "exit " + std::to_string(run.status) + "\n--- stdout\n" + run.out + "--- stderr\n" + run.err;
}

// The files a whole richProject() leaves, with its sound, sprite and
// background names replaced by how a name comes out in a file name.
std::set<std::string> richFiles(const std::string& sound = "shot", const std::string& sprite = "hero",
                                const std::string& background = "sky", const std::string& suffix = ".wav") {
    // Seven names in all, since the sprite gives two files, (0) and (2), matching "Extracted 7
    // files." The suffix goes after "[0]": with "_tmp_escape" and "_.._escape.wav" the sound file
    // is "sound__tmp_escape[0]_.._escape.wav".
    return {"various_progressbar_front.bmp",
            "various_loading_image.bmp",
            "various_gameicon.ico",
            "sound_" + sound + "[0]" + suffix,
            "sprite_" + sprite + "(0)[0].bmp",
            "sprite_" + sprite + "(2)[0].bmp",
            "background_" + background + "[0].bmp"};
}
// Takes the set by value, so the caller's set is left as it was; names in `gone` that are not in
// the set are ignored by erase.
std::set<std::string> without(std::set<std::string> files, const std::set<std::string>& gone) {
    for (const std::string& name : gone) files.erase(name);
    return files;
}

// The files written before any sound is reached, so a case that breaks at the first sound expects
// just these.
const std::set<std::string> SettingsFiles = {"various_progressbar_front.bmp", "various_loading_image.bmp",
                                             "various_gameicon.ico"};

// Applies `change` to the fresh description before anything is built; an empty std::function is
// skipped, leaving the whole rich project.
ProjectDescription rich(std::int32_t version, const std::function<void(ProjectDescription&)>& change = {}) {
    ProjectDescription d = richProject(version);
    if (change) change(d);
    return d;
}

// A project whose sections after `last` are empty and whose file ends right
// after the entries of `last`: a count there points at nothing.
enum class Section { Sounds, Sprites, Backgrounds };
// Example: with last == Sounds, both later sections are cleared, emptySections is 2 and 16 bytes
// come off, so the file ends right after the sound entries and an inflated sound count has nothing
// left to read. With last == Backgrounds nothing is cleared or trimmed, and only trailerSize keeps
// bytes from following.
Bytes endingAfter(ProjectDescription d, Section last) {
    // With no trailer, nothing follows the last section's entries that a too-large count could
    // read as data.
    d.trailerSize = 0;
    std::size_t emptySections = 0;
    if (last == Section::Sounds) {
        d.sprites.clear();
        ++emptySections;
    }
    if (last != Section::Backgrounds) {
        d.backgrounds.clear();
        ++emptySections;
    }
    Bytes bytes = fixture::buildProject(d);
    bytes.resize(bytes.size() - 8 * emptySections);  // an empty section: 4 bytes passed over and its count
    return bytes;
}

// Halving the compressed bytes of 500 pattern bytes makes the stream end before its final block
// and checksum, which the reader must report as ending too early.
Bytes zlibCutShort() {
    Bytes stream = fixture::zlibCompress(fixture::patternBytes(500, 4));
    stream.resize(stream.size() / 2);
    return stream;
}

// The last byte of a zlib stream belongs to its Adler-32 checksum, so the deflate data still
// decodes and only the checksum check fails.
Bytes zlibWrongChecksum() {
    Bytes stream = fixture::zlibCompress(fixture::patternBytes(40, 1));
    stream.back() ^= 0x5A;
    return stream;
}

// The project is built with no filler, and then the 32-bit fields at offsets 8 and 12 are
// overwritten. The counts thus claim filler that is not there, unless their size wraps to zero:
// with 0x40000000 for both, 4 x 2^30 wraps to 0 and the real layout is read.
Bytes withFiller(std::int32_t before, std::int32_t after) {
    ProjectDescription d = richProject(Version701);
    d.fillerBefore = d.fillerAfter = 0;
    Bytes bytes = fixture::buildProject(d);
    put32(bytes, 8, before);
    put32(bytes, 12, after);
    return bytes;
}

namespace gm8 = fixture::gm8;

// Seven names with png images and no progress bar file; "sprite_(0)[3].png" stays fixed whatever
// sprite name is passed.
std::set<std::string> gm8Files(const std::string& sound = "shot", const std::string& sprite = "hero",
                               const std::string& background = "sky") {
    return {"various_loading_image.bmp",
            "various_gameicon.ico",
            "sound_" + sound + "[0].wav",
            "sprite_" + sprite + "(0)[0].png",
            "sprite_" + sprite + "(1)[0].png",
            "sprite_(0)[3].png",
            "background_" + background + "[0].png"};
}
// The files an 8.x project leaves before its sounds, expected when the first sound fails.
const std::set<std::string> Gm8SettingsFiles = {"various_loading_image.bmp", "various_gameicon.ico"};
// Adds the sound to the settings files, expected when damage sits in the first sprite.
const std::set<std::string> Gm8FilesBeforeSprites = {"various_loading_image.bmp", "various_gameicon.ico",
                                                     "sound_shot[0].wav"};

// Like rich(), but always at Version800; an empty `change` leaves the rich project as it is.
gm8::Project gm8Rich(const std::function<void(gm8::Project&)>& change = {}) {
    gm8::Project d = gm8::richProject(Version800);
    if (change) change(d);
    return d;
}

Bytes gm8Bytes(const std::function<void(gm8::Project&)>& change) { return gm8::buildProject(gm8Rich(change)); }

// gm8::richProject() cut right after the entries of its sprites: the backgrounds section is not there.
Bytes gm8EndingAfterSprites(const std::function<void(gm8::Project&)>& change) {
    // The layout gives each section's offset, so cutting at layout.backgrounds drops the
    // backgrounds section and everything after it.
    const gm8::LaidOut laidOut = gm8::layOutProject(gm8Rich(change));
    return Bytes(laidOut.bytes.begin(), laidOut.bytes.begin() + static_cast<std::ptrdiff_t>(laidOut.layout.backgrounds));
}

// The three messages are checked as substrings, so the program may print more text around them.
constexpr const char* Corrupt = "File is corrupted - extracting cancelled.";
constexpr const char* Success = "Task finished successfully.";
constexpr const char* WithErrors = "Task finished with errors.";

// One hostile case: how to build its bytes, and what the user must see afterwards.
struct BadInput {
    const char* label;
    std::function<Bytes()> project;
    int exitStatus;
    std::vector<std::string> lines;  // on stdout when the exit status is 0, otherwise on stderr
    std::set<std::string> files;     // what the output folder holds afterwards (sentinel and traps aside)
    // Expected byte sizes of named output files, checked only for the names listed here.
    std::map<std::string, std::uintmax_t> sizes = {};
};

// Each project is a lambda, so its bytes are built only when the test runs that case, inside its
// own trace.
std::vector<BadInput> badInputs() {
    const std::string escapeName = ".._.._escape";
    std::vector<BadInput> cases = {
        {"names with ../",
         [] { return fixture::buildProject(rich(Version600, [](ProjectDescription& d) {
                  // Each '/' comes out as '_' while the dots stay, giving "_.._.._escape". The
                  // same name in all three kinds checks each writer's path.
                  d.sounds[0].name = d.sprites[0].name = d.backgrounds[0].name = "/../../escape";
              })); },
         0, {Success, "Extracted 7 files."}, richFiles("_.._.._escape", "_.._.._escape", "_.._.._escape")},
        {"names with ..\\",
         [] { return fixture::buildProject(rich(Version530, [](ProjectDescription& d) {
                  // Backslashes count as separators as well, so this gives the same
                  // "_.._.._escape" as the '/' case.
                  d.sounds[0].name = d.sprites[0].name = d.backgrounds[0].name = "\\..\\..\\escape";
              })); },
         0, {Success, "Extracted 7 files."}, richFiles("_.._.._escape", "_.._.._escape", "_.._.._escape")},
        {"absolute paths, drive letters and ':'",
         [] { return fixture::buildProject(rich(Version701, [](ProjectDescription& d) {
                  // Separators in the suffix are replaced too: "/tmp/escape" gives "_tmp_escape",
                  // and "/../escape.wav" gives "_.._escape.wav".
                  d.sounds[0].name = "/tmp/escape";
                  d.sounds[0].suffix = "/../escape.wav";
                  // The colon and the backslash each become '_', giving "C__escape"; the colon in
                  // "escape:stream" likewise gives "escape_stream".
                  d.sprites[0].name = "C:\\escape";
                  d.backgrounds[0].name = "escape:stream";
              })); },
         0, {Success, "Extracted 7 files."}, richFiles("_tmp_escape", "C__escape", "escape_stream", "_.._escape.wav")},
        {"control characters",
         [] { return fixture::buildProject(rich(Version600, [](ProjectDescription& d) {
                  // Each control byte becomes '_': 0x01 and the newline give "esc_ape_", tab and
                  // 0x1f give "_escape_", and ESC gives "_[31mescape" with the printable "[31m"
                  // kept.
                  d.sounds[0].name = "esc\x01" "ape\n";
                  d.sprites[0].name = "\tescape\x1f";
                  d.backgrounds[0].name = "\x1b[31mescape";
              })); },
         0, {Success, "Extracted 7 files."}, richFiles("esc_ape_", "_escape_", "_[31mescape")},
        {"names of 300 bytes: not written, the walk goes on",
         [] { return fixture::buildProject(rich(Version600, [](ProjectDescription& d) {
                  // The sprite keeps its short name, so only two files fail to be written, and the
                  // run goes on to report 5 written and 2 not.
                  d.sounds[0].name = std::string(300, 's');
                  d.backgrounds[0].name = std::string(300, 'b');
              })); },
         2, {WithErrors, "Extracted 5 files, 2 could not be written."},
         without(richFiles(), {"sound_shot[0].wav", "background_sky[0].bmp"})},
        {"sound count 2^31-1 with no data behind it",
         [] { return endingAfter(rich(Version600, [](ProjectDescription& d) { d.soundCount = 0x7FFFFFFF; }), Section::Sounds); },
         2, {Corrupt, "4 files extracted before the damage stay in"}, [] {
             // The settings files plus the one real sound, written before the count ran past the
             // data.
             auto files = SettingsFiles;
             files.insert("sound_shot[0].wav");
             return files;
         }()},
        {"sprite count 2^31-1 with no data behind it",
         [] { return endingAfter(rich(Version530, [](ProjectDescription& d) { d.spriteCount = 0x7FFFFFFF; }), Section::Sprites); },
         2, {Corrupt}, without(richFiles(), {"background_sky[0].bmp"})},
        {"background count 2^31-1 with no data behind it",
         [] { return endingAfter(rich(Version701, [](ProjectDescription& d) { d.backgroundCount = 0x7FFFFFFF; }), Section::Backgrounds); },
         2, {Corrupt}, richFiles()},
        {"sub-image count 2^31-1 with no data behind it",
         [] { return endingAfter(rich(Version600, [](ProjectDescription& d) {
                  // Only one sprite is left, and its real sub-images are still written before the
                  // reader runs out. Only the background is missing from the expected files.
                  d.sprites.resize(1);
                  d.sprites[0].subImageCount = 0x7FFFFFFF;
              }), Section::Sprites); },
         2, {Corrupt}, without(richFiles(), {"background_sky[0].bmp"})},
        {"negative blob length",
         [] { return withPairBlobLength(Version600, -4, 0x7FFFFFFF); },
         2, {Corrupt}, {"various_gameicon.ico"}},
        {"negative block length",
         [] { return fixture::buildProject(rich(Version530, [](ProjectDescription& d) { d.sounds[0].data.length = -1; })); },
         2, {Corrupt, "Damaged data for sound_shot[0].wav: its data runs past the end of the file."}, SettingsFiles},
        {"block length pointing past the end",
         [] { return fixture::buildProject(rich(Version701, [](ProjectDescription& d) { d.backgrounds[0].image.block.length = 100000; })); },
         2, {Corrupt, "Damaged data for background_sky[0].bmp: its data runs past the end of the file."},
         without(richFiles(), {"background_sky[0].bmp"})},
        {"zlib stream cut short",
         [] { return fixture::buildProject(rich(Version600, [](ProjectDescription& d) {
                  // The failure comes at the first sprite image, so only the settings files and
                  // the sound are expected.
                  d.sprites[0].subImages[0].block.data = zlibCutShort();
              })); },
         2, {Corrupt, "Damaged data for sprite_hero(0)[0].bmp: its compressed data ends too early."}, [] {
             // The same expected set as the sound-count case: the settings files plus the sound.
             auto files = SettingsFiles;
             files.insert("sound_shot[0].wav");
             return files;
         }()},
        {"zlib stream with a wrong checksum",
         [] { return fixture::buildProject(rich(Version701, [](ProjectDescription& d) { d.sounds[0].data.data = zlibWrongChecksum(); })); },
         2, {Corrupt, "Damaged data for sound_shot[0].wav: its data is not a valid compressed stream."}, SettingsFiles},
        {"zlib stream that expands a thousand times",
         [] { return fixture::buildProject(rich(Version530, [](ProjectDescription& d) {
                  // 3,000,000 zero bytes at level 9 compress to a few kilobytes, roughly a
                  // thousandfold; the case expects success and the full size through `sizes`.
                  d.sprites[0].subImages[2].block.content = Bytes(3000000, 0);
                  d.sprites[0].subImages[2].block.level = 9;
              })); },
         0, {Success, "Extracted 7 files."}, richFiles(), {{"sprite_hero(2)[0].bmp", 3000000}}},
        {"7.0 filler counts whose size wraps past the seed",
         [] { return withFiller(0x7FFFFFFF, 0x7FFFFFFF); }, 2, {Corrupt}, {}},
        {"7.0 filler count whose size is -2^31", [] { return withFiller(0x20000000, 0); }, 2, {Corrupt}, {}},
        {"7.0 filler count far past the end", [] { return withFiller(1000000, 0); }, 2, {Corrupt}, {}},
        {"7.0 filler count after the seed far past the end", [] { return withFiller(0, 0x1FFFFFFF); }, 2, {Corrupt}, {}},
        // 4 x 2^30 wraps to 0 in the format's 32-bit arithmetic: the layout is the real one.
        {"7.0 filler counts that wrap to none", [] { return withFiller(0x40000000, 0x40000000); },
         0, {Success, "Extracted 7 files."}, richFiles()},

        // 8.0 and 8.1 projects.
        {"8.x: names with ../, absolute paths and control characters",
         [] { return gm8Bytes([](gm8::Project& d) {
                  // The 8.x writer replaces names in the same way: "..\\\x1b[31mescape" gives
                  // "..__[31mescape", with the leading dots kept.
                  d.sounds.entries[0].name = "/../../escape";
                  d.sprites.entries[0].name = "C:\\escape";
                  d.backgrounds.entries[0].name = "..\\\x1b[31mescape";
              }); },
         0, {Success, "Extracted 7 files."}, gm8Files("_.._.._escape", "C__escape", "..__[31mescape")},
        {"8.x: a record that is not a zlib stream",
         [] { return gm8Bytes([](gm8::Project& d) { d.sprites.entries[0].damage.stream = gm8::Damage::Stream::NotZlib; }); },
         2, {Corrupt, "Damaged data for sprite [0]: its data is not a valid compressed stream."}, Gm8FilesBeforeSprites},
        {"8.x: a record that ends before its fields",
         [] { return gm8Bytes([](gm8::Project& d) { d.sounds.entries[0].damage.cutRecordAfter = 60; }); },
         2, {Corrupt, "Damaged data for sound [0]: its record ends before its fields."}, Gm8SettingsFiles},
        {"8.x: a sound length past its record",
         [] { return gm8Bytes([](gm8::Project& d) { d.sounds.entries[0].dataLength = 0x7FFFFFFF; }); },
         2, {Corrupt, "Damaged data for sound [0]: its record ends before its fields."}, Gm8SettingsFiles},
        {"8.x: an image length that is not width x height x 4",
         [] { return gm8Bytes([](gm8::Project& d) { d.sprites.entries[0].subImages[1].storedLength = 47; }); },
         2, {Corrupt, "Damaged data for sprite_hero(1)[0].png: its pixel data is not width x height x 4 bytes."},
         Gm8FilesBeforeSprites},
        // 65536 x 16385 x 4 is 2^32 + 262144: in 32 bits the length 262144 would pass.
        {"8.x: width x height x 4 past 2^32, with its 32-bit remainder stored",
         [] { return gm8Bytes([](gm8::Project& d) {
                  // Exactly 262144 bytes are stored, the 32-bit remainder of 65536 x 16385 x 4, so
                  // a size check that multiplies in 32 bits would accept them.
                  d.backgrounds.entries[0].image = gm8::Image{800, 65536, 16385, Bytes(262144, 0x7F), std::nullopt, true};
              }); },
         2, {Corrupt, "Damaged data for background_sky[0].png: its pixel data is not width x height x 4 bytes."},
         without(gm8Files(), {"background_sky[0].png"})},
        {"8.x: sub-image count 2^31-1",
         [] { return gm8Bytes([](gm8::Project& d) {
                  // The sub-images read past the real ones are the collision fields, laid out
                  // here as images without pixels: the record runs out in the fifth.
                  d.sprites.entries[0].subImageCount = 0x7FFFFFFF;
                  d.sprites.entries[0].mask = {800, 0, 0, 800, 0, 0, 800, 0};
              }); },
         2, {Corrupt, "Damaged data for sprite [0]: its record ends before its fields."}, Gm8FilesBeforeSprites},
        {"8.x: sprite count 2^31-1 with no data behind it",
         [] { return gm8EndingAfterSprites([](gm8::Project& d) { d.sprites.count = 0x7FFFFFFF; }); },
         2, {Corrupt}, without(gm8Files(), {"background_sky[0].png"})},
        {"8.x: a file that ends inside a sprite's record",
         [] {
             // Cutting 20 bytes into the first sprite's block makes the file end inside that
             // record.
             const gm8::LaidOut laidOut = gm8::layOutProject(gm8Rich());
             return Bytes(laidOut.bytes.begin(),
                          laidOut.bytes.begin() + static_cast<std::ptrdiff_t>(laidOut.layout.spriteBlocks[0] + 20));
         },
         2, {Corrupt, "Damaged data for sprite [0]: its data runs past the end of the file."}, Gm8FilesBeforeSprites},
        {"8.x: a record that expands a thousand times",
         [] { return gm8Bytes([](gm8::Project& d) { d.sprites.entries[0].damage.zerosAfterRecord = 4u << 20; }); },
         2, {Corrupt, "Damaged data for sprite [0]: bytes follow its record's last field."}, Gm8FilesBeforeSprites},
        {"8.x: format 820", [] { return gm8Bytes([](gm8::Project& d) { d.version = 820; }); },
         2, {"Incompatible game project version. (format version 820"}, {}},
    };
    return cases;
}

// Shared checks for the runs below; each test makes its own Scratch.
class BadInputs : public ::testing::Test {
protected:
    // The path of the program under test, from the TARNWICK_PROGRAM macro.
    static std::string program() { return TARNWICK_PROGRAM; }

    // After any run, the sentinels must hold their text and no file may lie outside the output
    // folder.
    void expectUnharmed(const Scratch& scratch) {
        EXPECT_TRUE(scratch.sentinelsIntact());
        const std::vector<std::string> stray = scratch.strayFiles();
        EXPECT_TRUE(stray.empty()) << "outside the output folder: " << ::testing::PrintToString(stray);
    }

    // Each expected line only has to appear somewhere in the stream; a missing one prints the
    // whole run.
    void expectLines(const ToolRun& run, const std::string& stream, const std::vector<std::string>& lines) {
        for (const std::string& line : lines) EXPECT_TRUE(contains(stream, line)) << "missing: " << line << "\n" << describe(run);
    }
};

// A fresh Scratch per case keeps one case's leftovers from reaching the next.
TEST_F(BadInputs, EachGivesItsMessageAndStatusAndHarmsNothing) {
    for (const BadInput& c : badInputs()) {
        SCOPED_TRACE(c.label);
        Scratch scratch;
        scratch.writeProject(c.project());
        const ToolRun run = runTool({program(), "-d", scratch.output.string(), scratch.project().string()});
        EXPECT_EQ(run.status, c.exitStatus) << describe(run);
        // Picks the stream by exit status, as BadInput::lines says: stdout on success, stderr
        // otherwise.
        expectLines(run, c.exitStatus == 0 ? run.out : run.err, c.lines);
        // An exact set comparison: extra files fail the case just as missing ones do.
        EXPECT_EQ(scratch.outputFiles(), c.files);
        for (const auto& [name, size] : c.sizes) {
            std::error_code ec;
            // The error_code overload does not throw; a missing file returns
            // static_cast<uintmax_t>(-1), which fails the comparison.
            EXPECT_EQ(fs::file_size(scratch.output / name, ec), size) << name;
        }
        expectUnharmed(scratch);
    }
}

// An output file name that is already taken by a folder: that one file is
// reported as not written, the folder and what it holds stay, the walk goes on.
TEST_F(BadInputs, OutputNameTakenByAFolder) {
    Scratch scratch;
    scratch.writeProject(fixture::buildProject(richProject(Version600)));
    const fs::path taken = scratch.output / "various_gameicon.ico";
    // A folder now holds the name the program will want for the icon file.
    fs::create_directory(taken);
    std::ofstream(taken / "inside.txt") << Scratch::SentinelText;
    // Tells the scratch about the file the test itself put under the output folder.
    scratch.markPlaced("out/various_gameicon.ico/inside.txt");

    const ToolRun run = runTool({program(), "-d", scratch.output.string(), scratch.project().string()});
    EXPECT_EQ(run.status, 2) << describe(run);
    expectLines(run, run.err, {WithErrors, "Extracted 6 files, 1 could not be written.", "could not write various_gameicon.ico"});
    std::set<std::string> expected = without(richFiles(), {"various_gameicon.ico"});
    // The folder shows up in outputFiles with a trailing '/'.
    expected.insert("various_gameicon.ico/");
    EXPECT_EQ(scratch.outputFiles(), expected);
    EXPECT_EQ(readText(taken / "inside.txt"), Scratch::SentinelText);
    expectUnharmed(scratch);
}

// The output folder given as a path that runs through a file.
TEST_F(BadInputs, OutputFolderThroughAFile) {
    Scratch scratch;
    scratch.writeProject(fixture::buildProject(richProject(Version530)));
    // sentinel.txt in the sibling folder is a file, so no folder can exist under it.
    const fs::path through = scratch.sibling / "sentinel.txt" / "out";
    const ToolRun run = runTool({program(), "-d", through.string(), scratch.project().string()});
    EXPECT_EQ(run.status, 2) << describe(run);
    expectLines(run, run.err, {"Invalid directory."});
    EXPECT_TRUE(scratch.outputFiles().empty());
    expectUnharmed(scratch);
}

// Whether uid 65534 really cannot write into a folder without write permission
// (root can, whatever the bits say). Returns why not, or nothing when it works.
std::optional<std::string> unprivilegedRunBlocked(const fs::path& readOnlyFolder) {
    // Without setpriv the user cannot be dropped, and the caller skips the case.
    if (access("/usr/bin/setpriv", X_OK) != 0) return "setpriv is not available";
    const std::string probe = (readOnlyFolder / "probe").string();
    // Runs a shell as uid and gid 65534 with no extra groups, trying to write a probe into the
    // folder.
    const ToolRun run = runTool({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                 "/bin/sh", "-c", "echo x > '" + probe + "'"});
    if (fs::exists(probe)) return "uid 65534 could still write into a read-only folder";
    // Both a failing status and "Permission denied" are needed, so a setpriv failure for another
    // reason is not mistaken for a refusal.
    if (run.status == 0 || !contains(run.err, "Permission denied")) return "setpriv did not run the probe: " + run.err;
    return std::nullopt;
}

// A read-only output folder: every file is reported as not written, the walk
// goes to its end, nothing already there is touched. Tests run as root, where
// permission bits do not stop writes; the run then drops to uid 65534 with
// setpriv, after checking that this user is really refused.
TEST_F(BadInputs, ReadOnlyOutputFolder) {
    Scratch scratch;
    scratch.writeProject(fixture::buildProject(richProject(Version701)));
    // The root stays searchable by others, so uid 65534 can reach the project and the output
    // folder.
    fs::permissions(scratch.root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(scratch.project(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                           fs::perms::others_read);
    // No write bit for anyone, so each file the program tries to create is refused.
    fs::permissions(scratch.output, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

    std::vector<std::string> command = {program(), "-d", scratch.output.string(), scratch.project().string()};
    // The setpriv prefix is added only as root; other users are already refused by the bits.
    if (geteuid() == 0) {
        if (const auto why = unprivilegedRunBlocked(scratch.output)) {
            GTEST_SKIP() << "running as root, where a read-only folder does not stop writes, and cannot run as an "
                            "unprivileged user ("
                         << *why << "): the read-only case is NOT tested";
        }
        std::cout << "[ info     ] running as root: the program runs as uid 65534 via setpriv for this case\n";
        command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    }
    const ToolRun run = runTool(command);
    EXPECT_EQ(run.status, 2) << describe(run);
    expectLines(run, run.err, {WithErrors, "Extracted 0 files, 7 could not be written.", "Permission denied"});
    EXPECT_TRUE(scratch.outputFiles().empty());
    expectUnharmed(scratch);
}

// The output folder disappears after the program made it and before the first
// file: every file is reported as not written, the walk goes to its end, and
// the folder is not made again. To hold the program at that point, its stderr
// is a pipe filled to the brim beforehand: its first progress line blocks
// until the folder is gone and the pipe is drained.
TEST_F(BadInputs, OutputFolderDisappearsDuringTheRun) {
    Scratch scratch;
    scratch.writeProject(fixture::buildProject(richProject(Version600)));
    const fs::path folder = scratch.root / "made-by-the-run";

    // The write end is first filled without blocking until write fails, counting the bytes in
    // `filler`, then switched back to blocking, so the program's first write to stderr hangs.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
    std::size_t filler = 0;
    const std::string block(4096, 'f');
    for (;;) {
        const ssize_t n = write(pipeFds[1], block.data(), block.size());
        if (n <= 0) break;
        filler += static_cast<std::size_t>(n);
    }
    fcntl(pipeFds[1], F_SETFL, 0);

    std::string err;
    bool removedWhileHeld = false;
    const ToolRun run = runTool(
        {program(), "--progress", "-d", folder.string(), scratch.project().string()}, pipeFds[1], [&](pid_t) {
            close(pipeFds[1]);
            // The program makes the folder, then blocks on its first progress line.
            for (int i = 0; i < 3000 && !fs::exists(folder); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::error_code ec;
            // remove_all returns how many entries it removed, so any count above zero means the
            // folder was there and is now gone.
            removedWhileHeld = fs::remove_all(folder, ec) > 0;
            char buffer[4096];
            // Draining the pipe unblocks the program, and the loop reads until the program closes
            // stderr.
            for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<std::size_t>(n));
            close(pipeFds[0]);
        });
    ASSERT_TRUE(removedWhileHeld) << "the program never made its output folder\n" << describe(run);
    ASSERT_GE(err.size(), filler);
    // Drops the filler written by the test, leaving only what the program wrote.
    err.erase(0, filler);
    EXPECT_EQ(run.status, 2) << describe(run) << err;
    EXPECT_TRUE(contains(err, WithErrors)) << err;
    EXPECT_TRUE(contains(err, "Extracted 0 files, 7 could not be written.")) << err;
    // The program must not make the folder again after it vanished.
    EXPECT_FALSE(fs::exists(folder));
    expectUnharmed(scratch);
}

}  // namespace
