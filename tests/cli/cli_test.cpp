// Runs the tarnwick program as a user or a script would and checks its exit
// status, its messages and the files it leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gm8_game_writer.h"
#include "gm8_project_writer.h"
#include "program_run.h"
#include "project_writer.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace tarnwick::fixture;
using Args = std::vector<std::string>;

namespace {

// True when part occurs anywhere in text; an empty part is always found, so a case whose expected
// detail is empty checks nothing with it.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every entry below root, as paths relative to it.
std::set<std::string> tree(const fs::path& root) {
    // A sorted set, so two trees compare equal whatever order the filesystem lists them in;
    // folders are entries too, and a nested file shows as a relative path such as out/p.gm6.
    std::set<std::string> entries;
    // A root that was never made gives an empty set instead of throwing, so a test can assert that
    // a run created no folder at all.
    if (!fs::exists(root)) return entries;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        entries.insert(fs::relative(entry.path(), root).string());
    return entries;
}

// Only the folder's direct entries, by file name; a folder standing where a file should be is
// listed too, and a missing folder makes directory_iterator throw, failing the test.
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The small project most tests use: an icon, a sound, a sprite with two
// sub-images and a background; five files.
const Bytes IconBytes = patternBytes(300, 1);
const Bytes SoundBytes = patternBytes(500, 2);
// Frame1 is Frame0's pixel formula with x and y swapped, so a test can tell by content which
// sub-image landed in which file.
const Bytes Frame0 = makeBmp(8, 8, [](int x, int y) { return static_cast<std::uint32_t>(x * 30 + y); });
const Bytes Frame1 = makeBmp(8, 8, [](int x, int y) { return static_cast<std::uint32_t>(y * 30 + x); });
// Sixteen by eight, wider than the frames, so the background's bytes match neither sprite file.
const Bytes SkyBytes = makeBmp(16, 8, [](int x, int) { return static_cast<std::uint32_t>(x * 0x0F0F0F); });

// No settings image is set, so the icon is the only settings file; sprite files carry the
// sub-image in parentheses and the resource index in brackets, e.g. sprite_spr(1)[0].bmp is
// sub-image 1 of sprite 0.
const std::set<std::string> SmallProjectFiles = {"various_gameicon.ico", "sound_snd[0].wav", "sprite_spr(0)[0].bmp",
                                                 "sprite_spr(1)[0].bmp", "background_bg[0].bmp"};

// Most tests build their project from this description, changing only the version and whatever the
// test is about; the stored blocks hold the raw bytes the extracted files must equal.
ProjectDescription smallProject(std::int32_t version) {
    ProjectDescription project;
    project.version = version;
    project.settings.icon = storedBlock(IconBytes);
    Sound sound;
    sound.name = "snd";
    sound.data.content = SoundBytes;
    project.sounds = {sound};
    Sprite sprite;
    sprite.name = "spr";
    for (const Bytes* frame : {&Frame0, &Frame1}) {
        Image image;
        image.block.content = *frame;
        sprite.subImages.push_back(image);
    }
    project.sprites = {sprite};
    Background background;
    background.name = "bg";
    background.image.block.content = SkyBytes;
    project.backgrounds = {background};
    return project;
}

// Each test gets a fresh temporary folder; root is where projects are saved, where the program
// runs and where default output folders appear.
class Cli : public ::testing::Test {
protected:
    // A failed test's folder is kept, to be looked into.
    void TearDown() override {
        // Checked in TearDown, after the test body, so a failure anywhere in the test keeps the
        // folder.
        if (HasFailure()) temp.keep();
    }

    // Runs the program in root with args; stdout and stderr kept apart.
    ProgramRun run(const Args& args) {
        // The program runs with root as its working directory, so relative project and folder
        // arguments resolve inside the test's own folder.
        Args command{TARNWICK_PROGRAM};
        command.insert(command.end(), args.begin(), args.end());
        return runProgram(command, root.string());
    }

    // Writes a project into root and answers its file name.
    std::string project(const std::string& name, const Bytes& bytes) {
        // EXPECT rather than ASSERT: a failed write is reported and the test goes on, failing
        // later on the missing file.
        EXPECT_TRUE(writeFile((root / name).string(), bytes));
        return name;
    }
    std::string project(const std::string& name, const ProjectDescription& description) {
        // The description is turned into project bytes by the fixture's writer before it is saved.
        return project(name, buildProject(description));
    }

    TempFolder temp{"cli"};
    const fs::path root = temp.path;
};

TEST_F(Cli, ExtractsTheSampleProject) {
    // -d out places the sample's files in root/out rather than beside the sample.
    const ProgramRun result = run({TARNWICK_SAMPLE, "-d", "out"});
    EXPECT_EQ(result.status, 0) << result.err;
    // Thirteen files: the loading image, the icon, one sound, four coin, two ship and three gem
    // sub-images, and one background.
    EXPECT_TRUE(contains(result.out, "Task finished successfully.\nExtracted 13 files.\n")) << result.out;
    EXPECT_TRUE(contains(result.out, "into out")) << result.out;
    EXPECT_EQ(result.err, "");
    const std::set<std::string> expected = {
        "various_loading_image.bmp", "various_gameicon.ico", "sound_blip[0].wav",
        "sprite_coin(0)[0].bmp",     "sprite_coin(1)[0].bmp", "sprite_coin(2)[0].bmp",
        "sprite_coin(3)[0].bmp",     "sprite_ship(0)[1].bmp", "sprite_ship(1)[1].bmp",
        "sprite_gem(0)[2].bmp",      "sprite_gem(1)[2].bmp",  "sprite_gem(2)[2].bmp",
        "background_sky[0].bmp"};
    EXPECT_EQ(filesIn(root / "out"), expected);
    // Real files: pictures, a wave sound and an icon.
    for (const auto& name : expected) {
        // Each file's first bytes are checked against its format's signature: BM for a BMP, RIFF
        // for a wave file, and for an icon a zero word followed by type 1, built with an explicit
        // length because the literal holds NUL bytes.
        const std::string head = readText(root / "out" / name).substr(0, 4);
        const std::string magic = name.ends_with(".bmp")   ? std::string("BM")
                                  : name.ends_with(".wav") ? std::string("RIFF")
                                                           : std::string("\0\0\1\0", 4);
        EXPECT_EQ(head.substr(0, magic.size()), magic) << name;
    }
}

TEST_F(Cli, SampleIsWhatItsGeneratorWrites) {
    const fs::path fresh = root / "sample.gmk";
    // Rebuilding the sample and comparing bytes catches a generator change that the committed
    // sample does not yet reflect.
    ASSERT_EQ(runProgram({TARNWICK_MAKE_SAMPLE, fresh.string()}).status, 0);
    EXPECT_TRUE(readFile(fresh.string()) == readFile(TARNWICK_SAMPLE))
        << "examples/sample.gmk is stale: run scripts/make-sample.sh";
}

TEST_F(Cli, ExtractsEveryVersionIntoTheDefaultFolder) {
    struct Case {
        std::int32_t version;
        std::string file;
        std::string folder;
    };
    // The default folder is the project's name minus its last extension: my.game.gm6 gives
    // my.game; a name with no extension, or one that is only an extension such as .gmk, gets
    // _resources appended instead.
    const Case cases[] = {
        {530, "old.gmd", "old"},
        {600, "my.game.gm6", "my.game"},
        {701, "noext", "noext_resources"},
        {701, ".gmk", ".gmk_resources"},
    };
    // All cases share root; each saves a different project file and gets a different output
    // folder, so they do not collide.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ProgramRun result = run({project(c.file, smallProject(c.version))});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(contains(result.out, "Extracted 5 files.")) << result.out;
        ASSERT_TRUE(fs::is_directory(root / c.folder));
        EXPECT_EQ(filesIn(root / c.folder), SmallProjectFiles);
        // Sub-image 1 must hold Frame1's bytes exactly: the stored BMP is written as stored and
        // the sub-images are not swapped.
        EXPECT_TRUE(readFile((root / c.folder / "sprite_spr(1)[0].bmp").string()) == Frame1);
        EXPECT_TRUE(readFile((root / c.folder / "various_gameicon.ico").string()) == IconBytes);
    }
    // An absolute project path gives an absolute folder beside the project.
    const ProgramRun result = run({(root / "old.gmd").string(), "-q"});
    EXPECT_EQ(result.status, 0);
}

TEST_F(Cli, ListsWithoutWriting) {
    ProjectDescription description = smallProject(600);
    // ESC followed by [31m would colour the terminal if printed raw.
    description.sprites[0].name = "spr\x1b[31m";  // an escape sequence must not reach the terminal
    const std::string file = project("p.gm6", description);
    const ProgramRun result = run({"-l", file});
    EXPECT_EQ(result.status, 0) << result.err;
    // Listing creates no output folder: root still holds the project alone.
    EXPECT_EQ(tree(root), std::set<std::string>{"p.gm6"});
    EXPECT_FALSE(contains(result.out, "\x1b")) << result.out;
    EXPECT_TRUE(contains(result.out, "Listed 5 files, nothing written.")) << result.out;
    // One row per file: kind, index, name, file name, stored size, inflated size.
    const auto row = [&](const std::string& fileName) {
        const std::size_t at = result.out.find(fileName);
        if (at == std::string::npos) return std::string();
        const std::size_t start = result.out.rfind('\n', at) + 1;
        return result.out.substr(start, result.out.find('\n', at) - start);
    };
    // In the file name the ESC control character became '_' through fileNamePart, giving spr_[31m,
    // while the name column shows the escape as text.
    const std::string sprite = row("sprite_spr_[31m(1)[0].bmp");
    std::istringstream fields(sprite);
    std::string kind, index, name, fileName, stored, size;
    // Columns are split on whitespace, which works because no field of this row holds a space.
    fields >> kind >> index >> name >> fileName >> stored >> size;
    EXPECT_EQ(kind, "sprite") << sprite;
    EXPECT_EQ(index, "0");
    EXPECT_EQ(name, "spr\\x1b[31m");  // shown as an escape
    // The stored column is the compressed block's length, the size column the inflated BMP's.
    EXPECT_EQ(stored, std::to_string(zlibCompress(Frame1).size()));
    EXPECT_EQ(size, std::to_string(Frame1.size()));
    EXPECT_TRUE(contains(row("various_gameicon.ico"), std::to_string(IconBytes.size())));
    EXPECT_TRUE(contains(row("sound_snd[0].wav"), std::to_string(SoundBytes.size())));
    EXPECT_TRUE(contains(row("background_bg[0].bmp"), std::to_string(SkyBytes.size())));
}

TEST_F(Cli, TestsWithoutWriting) {
    // -t inflates and checks every block as an extraction would, but writes nothing.
    const ProgramRun result = run({"-t", project("p.gmk", smallProject(701))});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "Task finished successfully.\nTested 5 files")) << result.out;
    EXPECT_EQ(tree(root), std::set<std::string>{"p.gmk"});
}

// Damage in each of the places where it shows: the header, an entry that
// leaves the file, and a block that does not inflate.
TEST_F(Cli, DamagedProjectsAreReportedInEveryMode) {
    // Flipping the first byte breaks the header, so the project is refused before any folder is
    // made.
    Bytes badMagic = buildProject(smallProject(600));
    badMagic[0] ^= 0xFF;
    Bytes cutShort = buildProject(smallProject(600));
    // Ends inside the background's image flag: the walk finds the project cut short.
    cutShort.resize(cutShort.size() - 64 - (4 + zlibCompress(SkyBytes).size()) - 4 - 2);
    ProjectDescription badBlock = smallProject(600);
    // Forty pattern bytes are not a zlib stream, so sub-image 1 is a corrupt block and the walk
    // stops there, after writing sub-image 0.
    badBlock.sprites[0].subImages[1].block.data = patternBytes(40, 9);
    struct Case {
        std::string file;
        Bytes bytes;
        std::string detail;      // also on stderr
        std::set<std::string> left;  // files an extraction leaves behind
    };
    const Case cases[] = {
        {"magic.gm6", badMagic, "", {}},
        {"short.gm6", cutShort, "", {"various_gameicon.ico", "sound_snd[0].wav", "sprite_spr(0)[0].bmp",
                                     "sprite_spr(1)[0].bmp"}},
        {"block.gm6", buildProject(badBlock), "Damaged data for sprite_spr(1)[0].bmp",
         {"various_gameicon.ico", "sound_snd[0].wav", "sprite_spr(0)[0].bmp"}},
    };
    for (const Case& c : cases) {
        const std::string file = project(c.file, c.bytes);
        // Extraction, -t and -l must each exit 2 with the corrupt message; only extraction writes,
        // so the folder is checked once, after the loop.
        for (const Args& mode : {Args{}, Args{"-t"}, Args{"-l"}}) {
            SCOPED_TRACE(c.file + (mode.empty() ? "" : " " + mode[0]));
            Args args = mode;
            args.insert(args.end(), {file, "-d", "out_" + c.file});
            const ProgramRun result = run(args);
            EXPECT_EQ(result.status, 2);
            EXPECT_TRUE(contains(result.err, file + ": File is corrupted - extracting cancelled.")) << result.err;
            // An empty detail matches any stderr, so the first two cases check only the general
            // message.
            EXPECT_TRUE(contains(result.err, c.detail)) << result.err;
            EXPECT_FALSE(contains(result.out, "successfully")) << result.out;
        }
        if (c.left.empty()) {
            EXPECT_FALSE(fs::exists(root / ("out_" + c.file)));
        } else {
            EXPECT_EQ(filesIn(root / ("out_" + c.file)), c.left);
        }
    }
}

TEST_F(Cli, RefusesOtherVersions) {
    Bytes bytes = buildProject(smallProject(600));
    // The version is stored little-endian at bytes 4 and 5: 0x34 + 0x03 x 256 = 52 + 768 = 820.
    bytes[4] = 0x34;  // 820, the 8.1 layout that later releases write
    bytes[5] = 0x03;
    const ProgramRun result = run({project("new.gmk", bytes)});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "new.gmk: Incompatible game project version.")) << result.err;
    EXPECT_TRUE(contains(result.err, "820")) << result.err;
    // Refused before the walk: no default output folder appears.
    EXPECT_FALSE(fs::exists(root / "new"));
}

TEST_F(Cli, TellsWhyAFileCannotBeRead) {
    // A relative name and an absolute path inside a folder that does not exist; each is echoed as
    // given, followed by the system's reason.
    for (const std::string& missing : {std::string("missing.gm6"), (root / "nowhere" / "x.gmk").string()}) {
        const ProgramRun result = run({missing});
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(contains(result.err, missing + ": Cannot read the file. (No such file or directory)"))
            << result.err;
    }
    fs::create_directory(root / "folder.gmk");
    const ProgramRun result = run({"folder.gmk"});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "folder.gmk: Cannot read the file. (Is a directory)")) << result.err;
    // Reading fails before the output folder would be made.
    EXPECT_EQ(tree(root), std::set<std::string>{"folder.gmk"});  // no output folder was made
}

TEST_F(Cli, UsageErrorsExitWithOne) {
    project("a.gm6", smallProject(600));
    fs::create_directory(root / "x");
    fs::create_directory(root / "y");
    project("x/p.gm6", smallProject(600));
    project("y/p.gmk", smallProject(701));
    // Usage errors: no project, an unknown long or short option, -l with -t, -d without a folder,
    // two projects that would both go to out/p, and the same project twice.
    const Args cases[] = {
        {},
        {"--bogus", "a.gm6"},
        {"-l", "-t", "a.gm6"},
        {"a.gm6", "-d"},
        {"-x", "a.gm6"},
        {"-d", "out", "x/p.gm6", "y/p.gmk"},  // both would go to out/p
        {"x/p.gm6", "x/p.gm6"},
    };
    // Taken after setup, so anything a failing run creates shows up as a difference.
    const std::set<std::string> before = tree(root);
    for (const Args& args : cases) {
        std::string shown;
        for (const auto& arg : args) shown += arg + " ";
        SCOPED_TRACE(shown);
        const ProgramRun result = run(args);
        // Status 1 sets usage errors apart from the 2 of a project that cannot be read or is
        // damaged.
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err, "");
        EXPECT_EQ(tree(root), before);
    }
}

// An 8.1 project: extracted into the folder named after it, with sprites and
// backgrounds as PNG; listed with the image's width x height and the bytes its
// pixels take in the project, and no PNG size (listing encodes nothing); in
// JSON with width and height, and a size only where it is known.
TEST_F(Cli, Gm8ProjectInEveryMode) {
    namespace gm8 = tarnwick::fixture::gm8;
    gm8::Project d;
    // Version 810 is an 8.1 project, whose sprites and backgrounds come out as PNG.
    d.version = 810;
    gm8::Sound sound;
    sound.data = SoundBytes;
    d.sounds.entries = {sound};
    gm8::Sprite sprite;
    // Both sub-images are 5 by 3 and the background 7 by 2, so the JSON heights below tell the
    // background from the sprites.
    sprite.subImages = {gm8::bgraImage(5, 3, 1), gm8::bgraImage(5, 3, 2)};
    d.sprites.entries = {sprite};
    gm8::Background background;
    background.image = gm8::bgraImage(7, 2, 3);
    d.backgrounds.entries = {background};
    const std::string file = project("game.gm81", gm8::buildProject(d));
    const std::set<std::string> files = {"various_gameicon.ico", "sound_snd[0].wav", "sprite_spr(0)[0].png",
                                         "sprite_spr(1)[0].png", "background_bg[0].png"};

    ProgramRun result = run({file});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "Task finished successfully.\nExtracted 5 files.")) << result.out;
    EXPECT_EQ(filesIn(root / "game"), files);
    // A PNG's signature has the letters PNG at bytes 1 to 3.
    EXPECT_EQ(readText(root / "game" / "sprite_spr(1)[0].png").substr(1, 3), "PNG");

    result = run({"-l", file});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "IMAGE")) << result.out;
    std::istringstream rows(result.out);
    bool seen = false;
    for (std::string line; std::getline(rows, line);) {
        if (!contains(line, "background_bg[0].png")) continue;
        std::istringstream fields(line);
        std::string kind, index, name, fileName, stored, size, width, by, height;
        // The listing prints the size as width, x, height, three whitespace-separated tokens, so
        // they are read separately and joined back.
        fields >> kind >> index >> name >> fileName >> stored >> size >> width >> by >> height;
        EXPECT_EQ(stored, "56") << line;  // 7 x 2 pixels of 4 bytes
        EXPECT_EQ(width + by + height, "7x2") << line;
        // Listing encodes nothing, so a PNG's size is unknown and shown as a dash.
        EXPECT_EQ(size, "-") << line;
        seen = true;
    }
    EXPECT_TRUE(seen) << result.out;

    result = run({"--json", "-t", file});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto document = nlohmann::json::parse(result.out);
    EXPECT_EQ(document["projects"][0]["version"], 810);
    for (const auto& entry : document["projects"][0]["files"]) {
        // In the JSON only images carry width and height, and their size is null for the same
        // reason; a sound or icon has a size equal to its stored size.
        const bool image = entry["file"].get<std::string>().ends_with(".png");
        EXPECT_EQ(entry.contains("width"), image) << entry;
        if (image) {
            EXPECT_EQ(entry["height"], entry["file"] == "background_bg[0].png" ? 2 : 3) << entry;
            EXPECT_TRUE(entry["size"].is_null()) << entry;
        } else {
            EXPECT_EQ(entry["size"], entry["storedSize"]) << entry;
        }
    }
}

// A damaged 8.x record names the resource, as no file name is known for it.
TEST_F(Cli, DamagedGm8RecordIsNamedByItsResource) {
    namespace gm8 = tarnwick::fixture::gm8;
    gm8::Project d;
    gm8::Sound sound;
    sound.data = SoundBytes;
    // The sound's record is cut after 30 bytes, so its fields do not fit and the whole record is
    // one corrupt block with no file name.
    sound.damage.cutRecordAfter = 30;
    d.sounds.entries = {sound};
    const std::string file = project("cut.gmk", gm8::buildProject(d));
    for (const Args& mode : {Args{}, Args{"-t"}, Args{"-l"}}) {
        SCOPED_TRACE(mode.empty() ? "extract" : mode[0]);
        Args args = mode;
        args.push_back(file);
        const ProgramRun result = run(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(contains(result.err, "cut.gmk: File is corrupted - extracting cancelled.")) << result.err;
        // With no file name to give, the message names the resource's kind and index.
        EXPECT_TRUE(contains(result.err, "Damaged data for sound [0]: its record ends before its fields.")) << result.err;
    }
    // The icon comes before the sounds and was written; -t and -l write nothing, so only the
    // extraction's file is here.
    EXPECT_EQ(filesIn(root / "cut"), std::set<std::string>{"various_gameicon.ico"});
}

TEST_F(Cli, HelpAndVersion) {
    ProgramRun result = run({"--help"});
    EXPECT_EQ(result.status, 0);
    // Each option and topic the help must mention, among them the default folder suffix, the 8.1
    // extension, PNG output, games and font file names.
    for (const char* text : {"--output-dir", "--list", "--test", "--quiet", "--progress", "--no-progress", "--json",
                             "--version", "Exit status", "_resources", ".gm81", ".png", ".exe", "font_NAME"})
        EXPECT_TRUE(contains(result.out, text)) << text;
    result = run({"-V"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "tarnwick 2.0.0\n");
}

TEST_F(Cli, JsonReportsEveryProject) {
    const std::string good = project("good.gmk", smallProject(701));
    // A missing project after a good one: the run reports both and exits 2.
    const ProgramRun result = run({"--json", "-d", "out", good, "missing.gm6"});
    EXPECT_EQ(result.status, 2);
    // Parsing the whole of stdout proves nothing else was printed there.
    const auto document = nlohmann::json::parse(result.out);  // stdout holds the document alone
    EXPECT_EQ(document["exitStatus"], 2);
    EXPECT_EQ(document["mode"], "extract");
    ASSERT_EQ(document["projects"].size(), 2u);

    const auto& first = document["projects"][0];
    EXPECT_EQ(first["project"], good);
    EXPECT_EQ(first["version"], 701);
    EXPECT_EQ(first["outcome"], "complete");
    EXPECT_EQ(first["message"], "Task finished successfully.\nExtracted 5 files.");
    EXPECT_EQ(first["filesWritten"], 5);
    // -d out with good.gmk gives out/good: the project's name minus its extension, under the given
    // folder.
    EXPECT_EQ(first["outputFolder"], "out/good");
    std::set<std::string> names;
    for (const auto& file : first["files"]) {
        names.insert(file["file"].get<std::string>());
        EXPECT_EQ(file["result"], "ok");
        // Each reported size must be that of the file really on disk.
        EXPECT_EQ(fs::file_size(root / "out" / "good" / file["file"].get<std::string>()), file["size"].get<std::uint64_t>());
    }
    EXPECT_EQ(names, SmallProjectFiles);

    const auto& second = document["projects"][1];
    EXPECT_EQ(second["outcome"], "cannot-read");
    // A file that cannot be read has no version, so it is null.
    EXPECT_TRUE(second["version"].is_null());
    EXPECT_TRUE(contains(second["message"].get<std::string>(), "Cannot read the file."));
    EXPECT_TRUE(second["files"].empty());

    // Names from the project are bytes of its code page; they come out as valid JSON.
    ProjectDescription latin = smallProject(600);
    // Byte 0xE9 is é in the Latin code pages; it must come out as valid UTF-8 in the JSON.
    latin.sprites[0].name = "caf\xE9";
    const ProgramRun listed = run({"--json", "-l", project("latin.gm6", latin)});
    EXPECT_EQ(listed.status, 0);
    const auto listing = nlohmann::json::parse(listed.out);
    // files[2] is the first sprite sub-image: the walk reports the icon, then the sound, then the
    // sprites.
    EXPECT_EQ(listing["projects"][0]["files"][2]["name"], "caf\u00e9");
    // A listing writes nothing, so filesWritten is 0.
    EXPECT_EQ(listing["projects"][0]["filesWritten"], 0);
}

TEST_F(Cli, QuietPrintsOnlyErrors) {
    const std::string file = project("p.gm6", smallProject(600));
    // -q silences stdout and stderr on success, yet the files are still written.
    ProgramRun result = run({"-q", file});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(filesIn(root / "p"), SmallProjectFiles);
    // An error still reaches stderr under -q.
    result = run({"-q", "missing.gm6"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(contains(result.err, "Cannot read the file.")) << result.err;
}

TEST_F(Cli, SeveralProjectsGoOnAfterAFailure) {
    const std::string a = project("a.gm6", smallProject(600));
    const std::string c = project("c.gmk", smallProject(701));
    // missing.gmd fails in the middle; a and c are still extracted, each into its own folder under
    // all, and the run exits 2 for the failure.
    const ProgramRun result = run({"-d", "all", a, "missing.gmd", c});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(filesIn(root / "all"), (std::set<std::string>{"a", "c"}));
    EXPECT_EQ(filesIn(root / "all" / "a"), SmallProjectFiles);
    EXPECT_EQ(filesIn(root / "all" / "c"), SmallProjectFiles);
    EXPECT_TRUE(contains(result.err, "missing.gmd: Cannot read the file.")) << result.err;

    // The same projects without the missing one exit 0.
    const ProgramRun clean = run({"-q", "-d", "again", a, c});
    EXPECT_EQ(clean.status, 0) << clean.err;
}

TEST_F(Cli, OutputFolderNeedsAnExistingParent) {
    const std::string file = project("p.gm6", smallProject(600));
    project("plain", Bytes{1, 2, 3});
    struct Case {
        std::string folder;
        std::string reason;
    };
    // The folder's parent must exist and be a folder; a plain file in the folder's own place is
    // refused too.
    const Case cases[] = {
        {"missing/out", "No such file or directory"},
        {"plain/out", "Not a directory"},
        {"plain", "Not a directory"},
    };
    const std::set<std::string> before = tree(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const ProgramRun result = run({file, "-d", c.folder});
        EXPECT_EQ(result.status, 2);
        // The message gives the project, then the folder as given and the system's reason.
        EXPECT_TRUE(contains(result.err, "p.gm6: Invalid directory. (" + c.folder + ": " + c.reason + ")"))
            << result.err;
        // Nothing is created when the folder is refused.
        EXPECT_EQ(tree(root), before);
    }
}

TEST_F(Cli, OutputFolderInAReadOnlyFolder) {
    // Root ignores directory permissions, so the refusal could not happen.
    if (geteuid() == 0) GTEST_SKIP() << "running as root: a read-only folder does not stop root";
    const std::string file = project("p.gm6", smallProject(600));
    fs::create_directory(root / "locked");
    // Read and search only: the folder can be entered but nothing can be created in it.
    fs::permissions(root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const ProgramRun result = run({file, "-d", "locked/out"});
    // Write permission is restored right after the run, so the temporary folder can be removed
    // whatever the checks find.
    fs::permissions(root / "locked", fs::perms::owner_all);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "Invalid directory. (locked/out: Permission denied)")) << result.err;
}

TEST_F(Cli, AFileThatCannotBeWrittenIsReportedAndTheRestExtracted) {
    const std::string file = project("p.gm6", smallProject(600));
    // A folder with the sprite file's name makes creating that file fail.
    fs::create_directories(root / "out" / "sprite_spr(0)[0].bmp");  // a folder stands in the file's place
    const ProgramRun result = run({file, "-d", "out"});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "p.gm6: could not write sprite_spr(0)[0].bmp: Is a directory")) << result.err;
    EXPECT_TRUE(contains(result.err, "p.gm6: Task finished with errors.\np.gm6: Extracted 4 files, 1 could not be written."))
        << result.err;
    EXPECT_FALSE(contains(result.out, "successfully"));
    // The folder counts among the entries, so the names still equal the five expected: the other
    // four files were written around it.
    EXPECT_EQ(filesIn(root / "out"), SmallProjectFiles);
    EXPECT_TRUE(fs::is_directory(root / "out" / "sprite_spr(0)[0].bmp"));
    EXPECT_TRUE(readFile((root / "out" / "background_bg[0].bmp").string()) == SkyBytes);
}

TEST_F(Cli, NamesFromTheProjectStayInsideTheOutputFolder) {
    ProjectDescription description = smallProject(701);
    // Path separators in names and suffixes must not lead outside the output folder.
    description.sprites[0].name = "../../escape";
    description.sounds[0].name = "/tmp/abs";
    description.sounds[0].suffix = "/../x.wav";
    const ProgramRun result = run({project("p.gmk", description), "-d", "out"});
    EXPECT_EQ(result.status, 0) << result.err;
    for (const std::string& entry : tree(root)) {
        // Every entry is the project, the output folder or a file directly inside it.
        EXPECT_TRUE(entry == "p.gmk" || entry == "out" || fs::path(entry).parent_path() == "out") << entry;
    }
    // Each slash became '_': ../../escape gives .._.._escape, /tmp/abs gives _tmp_abs, and the
    // suffix /../x.wav gives _.._x.wav.
    EXPECT_TRUE(fs::exists(root / "out" / "sprite_.._.._escape(1)[0].bmp"));
    EXPECT_TRUE(fs::exists(root / "out" / "sound__tmp_abs[0]_.._x.wav"));
}

TEST_F(Cli, ProgressLineIsClearedBeforeMessages) {
    const std::string file = project("p.gm6", smallProject(600));
    // --progress turns the line on even though stderr is captured and is no terminal.
    ProgramRun result = run({"--progress", file, "-d", "a"});
    EXPECT_EQ(result.status, 0);
    ASSERT_TRUE(contains(result.err, "p.gm6 ")) << result.err;
    EXPECT_TRUE(contains(result.err, "%"));
    // The line starts with a carriage return and, once blanked, ends with one, so nothing of it is
    // left.
    EXPECT_EQ(result.err.front(), '\r');
    EXPECT_EQ(result.err.back(), '\r');  // the line was blanked out

    // An error printed while the line is up starts on a clean line.
    fs::create_directories(root / "b" / "sound_snd[0].wav");
    result = run({"--progress", file, "-d", "b"});
    EXPECT_EQ(result.status, 2);
    const std::size_t message = result.err.find("p.gm6: could not write");
    ASSERT_NE(message, std::string::npos) << result.err;
    // The carriage return before the message goes back to the line's start, so the error does not
    // follow the progress text.
    EXPECT_EQ(result.err[message - 1], '\r');

    // Off when asked, and by default when stderr is no terminal.
    for (const Args& args : {Args{"--no-progress", file, "-d", "c"}, Args{file, "-d", "d"},
                             Args{"--progress", "--no-progress", file, "-d", "e"}}) {
        result = run(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
    }
}

// A project that ends inside the back bar's marker is damaged there: the
// message names that place, not the icon that comes later.
TEST_F(Cli, DamageInTheSettingsIsNamedWhereItIs) {
    ProjectDescription description = smallProject(600);
    description.settings.loadingBarMode = 2;
    description.settings.frontBar.block.content = Frame0;
    // The settings now hold a front and a back bar, both before the icon.
    description.settings.backBar.block.content = Frame1;
    const Bytes whole = buildProject(description);
    // The cut lands two bytes into the back bar's marker, after the front bar's block, so the
    // offset depends on Frame0's compressed size.
    const std::size_t backMarker = 112 + 4 + 8 + zlibCompress(Frame0).size();
    const std::string file = project("cut.gm6", Bytes(whole.begin(), whole.begin() + backMarker + 2));
    const ProgramRun result = run({"-t", file});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "cut.gm6: File is corrupted - extracting cancelled.\n"
                                     "cut.gm6: The project ends inside the marker of various_progressbar_back.bmp.\n"))
        << result.err;
    // The icon lies past the cut, so it must not be named.
    EXPECT_FALSE(contains(result.err, "gameicon")) << result.err;
}

}  // namespace

// --png: images under .png names, sounds and the icon as stored; a block that
// is not a convertible BMP written as stored under its .bmp name, reported,
// and exit status 2; in every mode and with one worker or eight. The
// conversion itself is checked by pixels in the core tests.
TEST_F(Cli, PngWritesImagesAsPngAndKeepsWhatDoesNotConvert) {
    ProjectDescription description = smallProject(701);
    // A loading image adds a sixth file, a settings image that is converted too.
    description.settings.loadingImageFlag = 1;
    description.settings.loadingImage.block.content = Frame0;
    const std::string whole = project("whole.gmk", description);
    const std::set<std::string> pngFiles = {"various_loading_image.png", "various_gameicon.ico", "sound_snd[0].wav",
                                            "sprite_spr(0)[0].png",      "sprite_spr(1)[0].png", "background_bg[0].png"};
    // Two hundred pattern bytes are no BMP, so this sub-image is written as stored under its .bmp
    // name.
    description.sprites[0].subImages[1].block.content = patternBytes(200, 9);  // not a BMP at all
    const std::string broken = project("broken.gmk", description);
    std::set<std::string> brokenFiles = pngFiles;
    brokenFiles.erase("sprite_spr(1)[0].png");
    brokenFiles.insert("sprite_spr(1)[0].bmp");

    std::map<std::string, Bytes> firstRun;
    // firstRun is filled by the -j 1 pass, where each file is compared with itself, and checked
    // against by the -j 8 pass.
    for (const std::string jobs : {"1", "8"}) {
        SCOPED_TRACE("-j " + jobs);
        const fs::path out = root / ("out" + jobs);
        ProgramRun result = run({"--png", "-j", jobs, "-d", out.string(), whole});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(contains(result.out, "Extracted 6 files.")) << result.out;
        EXPECT_EQ(filesIn(out), pngFiles);
        // Only images change with --png: the sound must still equal its stored bytes.
        EXPECT_TRUE(readFile((out / "sound_snd[0].wav").string()) == SoundBytes);
        const Bytes png = readFile((out / "background_bg[0].png").string());
        EXPECT_TRUE(png.size() > 8 && std::equal(png.begin() + 1, png.begin() + 4, "PNG"));

        result = run({"--png", "-j", jobs, "-d", (out / "broken").string(), broken});
        // A file written as stored instead of converted makes the run end with errors.
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(contains(result.err, "broken.gmk: sprite_spr(1)[0].bmp: written as stored: not a convertible BMP\n"))
            << result.err;
        EXPECT_TRUE(contains(result.err, "broken.gmk: Task finished with errors.\nbroken.gmk: Extracted 6 files, 1 "
                                         "written as stored: not convertible BMPs."))
            << result.err;
        EXPECT_EQ(filesIn(out / "broken"), brokenFiles);
        EXPECT_TRUE(readFile((out / "broken" / "sprite_spr(1)[0].bmp").string()) == patternBytes(200, 9));
        for (const std::string& name : brokenFiles) {
            const Bytes bytes = readFile((out / "broken" / name).string());
            if (jobs == "1") firstRun[name] = bytes;
            EXPECT_TRUE(firstRun[name] == bytes) << name << " differs between -j 1 and -j 8";
        }
    }

    // --list, --test and --json give the names --png writes, and write nothing.
    ProgramRun listed = run({"--png", "-l", broken});
    EXPECT_EQ(listed.status, 2);
    EXPECT_TRUE(contains(listed.out, "sprite_spr(0)[0].png")) << listed.out;
    EXPECT_TRUE(contains(listed.out, "sprite_spr(1)[0].bmp")) << listed.out;
    EXPECT_TRUE(contains(listed.err, "written as stored: not a convertible BMP")) << listed.err;
    const ProgramRun tested = run({"--png", "-t", whole});
    EXPECT_EQ(tested.status, 0) << tested.err;
    const ProgramRun json = run({"--png", "--json", "-l", broken});
    EXPECT_EQ(json.status, 2);
    const auto document = nlohmann::json::parse(json.out);
    const auto& report = document["projects"][0];
    // The outcome names why the run did not succeed; the stored file's size is that of its 200
    // stored bytes.
    EXPECT_EQ(report["outcome"], "not-converted");
    std::set<std::string> names;
    for (const auto& file : report["files"]) {
        names.insert(file["file"].get<std::string>());
        const bool stored = file["file"] == "sprite_spr(1)[0].bmp";
        EXPECT_EQ(file["result"], stored ? "written-as-stored" : "ok") << file;
        if (stored) {
            EXPECT_EQ(file["error"], "written as stored: not a convertible BMP");
            EXPECT_EQ(file["size"], 200);
        }
    }
    EXPECT_EQ(names, brokenFiles);
    // One worker and eight made the same trees, the broken project's folder included.
    EXPECT_EQ(tree(root / "out1"), tree(root / "out8"));
    // Listing and testing made no default folder beside either project.
    EXPECT_FALSE(fs::exists(root / "whole"));
    EXPECT_FALSE(fs::exists(root / "broken"));

    // Without --png nothing changes: the stored BMPs, the broken one too, and status 0.
    const ProgramRun plain = run({"-d", "plain", broken});
    // Without --png no image is converted, so the non-BMP sub-image is an ordinary stored block
    // and the run exits 0.
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(filesIn(root / "plain").count("sprite_spr(0)[0].bmp"), 1u);
    EXPECT_TRUE(readFile((root / "plain" / "sprite_spr(0)[0].bmp").string()) == Frame0);
}

// A compiled game is read whatever its name, in every mode; the JSON names
// how its data was found, and -j gives the same files.
TEST_F(Cli, GameInEveryMode) {
    namespace game = tarnwick::fixture::game;
    // The name ends in .bin: a game is recognised by its content, not its extension.
    const std::string file = project("shooter.bin", game::buildGame(game::richGame(game::Variant::Gm81)));
    // Nine files, among them all three settings images and the font's glyph atlas as a PNG, which
    // only compiled games hold.
    const std::set<std::string> files{"various_progressbar_back.bmp", "various_progressbar_front.bmp",
                                      "various_loading_image.bmp",    "various_gameicon.ico",
                                      "sound_shot[0].wav",            "sprite_hero(0)[0].png",
                                      "sprite_hero(2)[0].png",        "background_sky[0].png",
                                      "font_label[0].png"};

    ProgramRun result = run({"-j", "1", "-d", "one", file});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "Task finished successfully.\nExtracted 9 files.")) << result.out;
    EXPECT_EQ(filesIn(root / "one"), files);
    result = run({"-j", "4", "-d", "four", file});
    EXPECT_EQ(result.status, 0) << result.err;
    // Four workers must give the same bytes as one, file by file.
    for (const std::string& name : files) EXPECT_EQ(readText(root / "one" / name), readText(root / "four" / name)) << name;

    result = run({"-l", file});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "font_label[0].png")) << result.out;
    // The font atlas's width and height appear in the listing.
    EXPECT_TRUE(contains(result.out, "8 x 3")) << result.out;  // the atlas's size

    result = run({"--json", "-t", file});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto document = nlohmann::json::parse(result.out);
    // The JSON names the game's kind and the version of its records.
    EXPECT_EQ(document["projects"][0]["game"], "gm81");
    EXPECT_EQ(document["projects"][0]["version"], 810);
    EXPECT_EQ(document["projects"][0]["outcome"], "complete");
}

// A game whose icon resources are damaged loses its icon alone: the rest is
// extracted, the damage named at once, and the run ends with errors (exit 2,
// outcome partly-damaged), with -j too; a listing shows the icon as damaged.
TEST_F(Cli, GameWithADamagedIconLosesItsIconAlone) {
    namespace game = tarnwick::fixture::game;
    const std::string file =
        project("selfish.exe", game::craftedGame(game::Crafted::IconDirectoryPointingAtItself));
    const std::set<std::string> files{"various_progressbar_back.bmp", "various_progressbar_front.bmp",
                                      "various_loading_image.bmp",    "sound_shot[0].wav",
                                      "sprite_hero(0)[0].png",        "sprite_hero(1)[0].png",
                                      "background_sky[0].png"};
    const std::string named = "selfish.exe: various_gameicon.ico not written: the icon in the program's resources is "
                              "damaged: its resource tree goes on below the three levels of the format";
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string folder = std::string("out") + jobs;
        const ProgramRun result = run({"-j", jobs, "-d", folder, file});
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(contains(result.err, named)) << result.err;
        EXPECT_TRUE(contains(result.err, "Task finished with errors.")) << result.err;
        // The icon is counted apart from the written files, as damaged.
        EXPECT_TRUE(contains(result.err, "Extracted 7 files, 1 not written: damaged.")) << result.err;
        EXPECT_EQ(filesIn(root / folder), files);
    }

    ProgramRun result = run({"--json", "-d", "json", file});
    EXPECT_EQ(result.status, 2);
    const auto document = nlohmann::json::parse(result.out);
    const auto& report = document["projects"][0];
    EXPECT_EQ(report["outcome"], "partly-damaged");
    EXPECT_EQ(report["filesWritten"], 7);
    // A damaged icon is not a failed write: filesFailed stays 0 while the outcome is
    // partly-damaged.
    EXPECT_EQ(report["filesFailed"], 0);
    const auto icon = std::find_if(report["files"].begin(), report["files"].end(),
                                   [](const auto& entry) { return entry["kind"] == "icon"; });
    ASSERT_NE(icon, report["files"].end());
    EXPECT_EQ((*icon)["result"], "damaged");
    EXPECT_TRUE(contains((*icon)["error"].get<std::string>(), "three levels")) << *icon;

    result = run({"-l", file});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.out, "various_gameicon.ico")) << result.out;
    EXPECT_TRUE(contains(result.out, "damaged")) << result.out;
    // A listing counts the seven other files as inflated, reports the icon as damaged and exits 2.
    EXPECT_TRUE(contains(result.err, "Inflated 7 files, 1 damaged.")) << result.err;
}

// A program that is no game is refused, not called damaged: exit 2, nothing
// written, and what it is said in the message and the JSON. Damaged game
// data is damage.
TEST_F(Cli, ProgramsThatAreNoGamesAreRefusedAndDamagedGamesAreCorrupt) {
    namespace game = tarnwick::fixture::game;
    // A program with none of the marks of a runner and no game data.
    const game::LaidOut runner = game::layOutGame(game::richGame(game::Variant::Gm80Scan));
    // A prefix of a laid-out game's bytes, cut short of its game data.
    const Bytes program(runner.bytes.begin(), runner.bytes.begin() + 0x150200);
    const std::string other = project("tool.exe", program);
    Bytes packed = game::buildGame(game::richGame(game::Variant::Gm80Upx));
    // A UPX-packed build cut short; it must be named as packed, not as damage.
    packed.resize(game::layOutGame(game::richGame(game::Variant::Gm80Upx)).layout.settingsLength - 16 - 460);
    const std::string upx = project("packed.exe", packed);
    // A FORM header followed by the GEN8 chunk name, which the message must name as GameMaker:
    // Studio data.
    const std::string studio = project("data.win", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 0, 'G', 'E', 'N', '8'});
    Bytes cut = game::buildGame(game::richGame(game::Variant::Gm80));
    // An ordinary game with its last 100 bytes cut is damage: corrupt, with the cipher header
    // named.
    cut.resize(cut.size() - 100);
    const std::string damaged = project("cut.exe", cut);

    struct Case {
        std::string file;
        std::string says;
    };
    for (const Case& c : {Case{other, "not a Game Maker"}, Case{upx, "UPX"}, Case{studio, "GameMaker: Studio"}}) {
        SCOPED_TRACE(c.file);
        const ProgramRun result = run({"-d", "out-" + c.file, c.file});
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(contains(result.err, "Incompatible game project version.")) << result.err;
        EXPECT_TRUE(contains(result.err, c.says)) << result.err;
        // A refusal is not damage: the corrupt message must not appear.
        EXPECT_FALSE(contains(result.err, "corrupted")) << result.err;
        // Nothing was written; the tree of a folder that was never made is empty too.
        EXPECT_TRUE(tree(root / ("out-" + c.file)).empty());
        const auto document = nlohmann::json::parse(run({"--json", "-t", c.file}).out);
        // In the JSON the refusal is the outcome not-a-game, with the same explanation.
        EXPECT_EQ(document["projects"][0]["outcome"], "not-a-game");
        EXPECT_TRUE(contains(document["projects"][0]["message"].get<std::string>(), c.says));
    }
    const ProgramRun result = run({"-d", "cut", damaged});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, "File is corrupted - extracting cancelled.")) << result.err;
    EXPECT_TRUE(contains(result.err, "cipher header")) << result.err;
}
