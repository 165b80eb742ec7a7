// tarnwick -j N: whatever N is, a person sees the same thing: the same files
// with the same bytes, the same messages, the same reports and the same exit
// status. Run on a table of projects (whole, damaged at several blocks, with
// files that cannot be written, 8.x) with N = 1, 2 and 8. And without -j,
// the number of threads chosen for a project on a machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/project_run.h"
#include "gm8_project_writer.h"
#include "program_run.h"
#include "project_writer.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace tarnwick::fixture;

namespace {

// Maps each entry's name to its text, or to "<folder>" for a subfolder, without descending into
// subfolders. A missing folder gives an empty map, so two runs that wrote nothing compare equal.
// The ordered map keeps the comparison independent of the order the directory is listed in.
std::map<std::string, std::string> folderContents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files[entry.path().filename().string()] = entry.is_directory() ? "<folder>" : readText(entry.path());
    }
    return files;
}

// Pixel values mix the seed with x and y, so each frame's bytes differ. For example, seed 3 at
// (0,0) gives 3 × 7919 = 23757.
Image bmpImage(int size, std::uint32_t seed) {
    Image image;
    image.block.content = makeBmp(size, size, [seed](int x, int y) { return seed * 7919u + x * 31u + y; });
    return image;
}

// Makes a 6.x project with an icon, a loading image, one sound and sprites × frames BMP images.
// Image sides cycle through 6 to 25 by (s + f) % 20, so blocks differ in size. For example, sprite
// 7, frame 2 is 6 + 9 = 15 pixels square.
ProjectDescription spriteProject(int sprites, int frames) {
    ProjectDescription d;
    d.version = 600;
    d.settings.icon = storedBlock(patternBytes(200, 1));
    d.settings.loadingImageFlag = 1;
    d.settings.loadingImage = bmpImage(40, 3);
    Sound sound;
    sound.name = "snd";
    sound.data.content = patternBytes(3000, 2);
    d.sounds = {sound};
    for (int s = 0; s < sprites; ++s) {
        Sprite sprite;
        sprite.name = "s" + std::to_string(s);
        for (int f = 0; f < frames; ++f) sprite.subImages.push_back(bmpImage(6 + (s + f) % 20, s * 100 + f));
        d.sprites.push_back(sprite);
    }
    return d;
}

struct Case {
    std::string label;
    Bytes project;
    std::string extension;
    bool outputNameTaken = false;  // a folder stands where one output file goes
};

std::vector<Case> cases() {
    std::vector<Case> all;
    all.push_back({"whole 6.x", buildProject(spriteProject(12, 6)), ".gm6"});
    // Damage at sprite 0, 7 and 11 of the 12 is met at the start, the middle and the end of the
    // sprite list.
    for (const int sprite : {0, 7, 11}) {
        ProjectDescription d = spriteProject(12, 6);
        d.sprites[static_cast<std::size_t>(sprite)].subImages[2].block.data = patternBytes(50, 5);  // not zlib
        all.push_back({"corrupt in sprite " + std::to_string(sprite), buildProject(d), ".gm6"});
    }
    // Same bytes as "whole 6.x"; only the blocked output name in run() makes it different.
    all.push_back({"a file that cannot be written", buildProject(spriteProject(12, 6)), ".gm6", true});
    ProjectDescription v701 = spriteProject(4, 3);
    v701.version = 701;
    all.push_back({"whole 7.0", buildProject(v701), ".gmk"});

    gm8::Project whole8;
    for (int s = 0; s < 6; ++s) {
        gm8::Sprite sprite;
        sprite.name = "g" + std::to_string(s);
        for (int f = 0; f < 4; ++f) sprite.subImages.push_back(gm8::bgraImage(10 + f, 8 + s, s * 4 + f));
        whole8.sprites.entries.push_back(sprite);
    }
    all.push_back({"whole 8.0", gm8::buildProject(whole8), ".gmk"});
    gm8::Project damaged8 = whole8;
    // Only sprite 3 of the 6 carries the wrong checksum; the rest of the 8.0 project stays whole.
    damaged8.sprites.entries[3].damage.stream = gm8::Damage::Stream::WrongChecksum;
    all.push_back({"8.0 with a damaged record", gm8::buildProject(damaged8), ".gmk"});
    return all;
}

class Jobs : public ::testing::Test {
protected:
    // A failed test's folder is kept, to be looked into.
    void TearDown() override {
        if (HasFailure()) temp.keep();
    }

    // What one run shows a person: exit status, stdout, stderr and the files left in "out".
    struct Seen {
        ProgramRun run;
        std::map<std::string, std::string> files;
    };

    // Each call works in its own folder run_N, so no run sees another's output. Mode arguments go
    // after "-j N -d out", and the project name comes last.
    Seen run(const Case& c, const std::vector<std::string>& modeArgs, unsigned jobs) {
        const fs::path folder = root / ("run_" + std::to_string(runs++));
        fs::create_directories(folder);
        const std::string project = "project" + c.extension;
        EXPECT_TRUE(writeFile((folder / project).string(), c.project));
        // Made before the program starts, so the program finds a folder where it would write that
        // file and must report it as not writable.
        if (c.outputNameTaken) fs::create_directories(folder / "out" / "sprite_s5(3)[5].bmp");
        std::vector<std::string> args{TARNWICK_PROGRAM, "-j", std::to_string(jobs), "-d", "out"};
        args.insert(args.end(), modeArgs.begin(), modeArgs.end());
        args.push_back(project);
        // The folder is read only after runProgram returns, so it holds everything the run wrote.
        Seen seen{runProgram(args, folder.string()), folderContents(folder / "out")};
        return seen;
    }

    TempFolder temp{"jobs"};
    const fs::path root = temp.path;
    // Counts runs across every case, mode and job count in one test, which keeps folder names
    // unique.
    int runs = 0;
};

TEST_F(Jobs, EveryNumberOfJobsGivesTheSameFilesReportsAndStatus) {
    // Four modes: plain extraction, a JSON report, a listing, and testing with a JSON report.
    const std::vector<std::vector<std::string>> modes = {{}, {"--json"}, {"-l"}, {"-t", "--json"}};
    for (const Case& c : cases()) {
        for (const auto& mode : modes) {
            SCOPED_TRACE(c.label + (mode.empty() ? "" : ", " + mode[0]));
            const Seen one = run(c, mode, 1);
            // The -j 1 run is the reference. Status 1 is what refused arguments give (see
            // NumberOfJobsMustBePositive), which would make the comparison say nothing about the
            // work itself.
            EXPECT_NE(one.run.status, 1) << one.run.err;
            // Status, stdout, stderr and files are each compared separately, so a failure names
            // the one that differs.
            for (const unsigned jobs : {2u, 8u}) {
                SCOPED_TRACE("-j " + std::to_string(jobs));
                const Seen many = run(c, mode, jobs);
                EXPECT_EQ(many.run.status, one.run.status);
                EXPECT_EQ(many.run.out, one.run.out);
                EXPECT_EQ(many.run.err, one.run.err);
                EXPECT_EQ(many.files, one.files);
            }
        }
    }
}

// Without -j: every core, but one thread where workers cost more than they
// save (one core, every core busy with other programs, a small project, an
// 8.x listing or test).
TEST(DefaultJobs, ByMachineAndProject) {
    using tarnwick::cli::Mode;
    using tarnwick::cli::SmallestSharedProject;
    using tarnwick::cli::SmallestSharedProject8;
    // 200 << 20 = 209,715,200 bytes, large enough that size alone never asks for one thread.
    constexpr std::uint64_t Large = std::uint64_t{200} << 20;
    const struct {
        const char* label;
        unsigned cores;
        double load;  // negative: unknown
        std::uint64_t size;
        std::int32_t version;  // 0: unknown (a game, or no project)
        Mode mode;
        unsigned jobs;
    } cases[] = {
        {"a large 7.0 project, idle machine", 4, 0.2, Large, 701, Mode::Extract, 4},
        {"one core", 1, 0.0, Large, 701, Mode::Extract, 1},
        {"the load unknown", 2, -1.0, Large, 600, Mode::Extract, 2},
        {"busy, but less than one above the cores", 4, 4.9, Large, 600, Mode::Extract, 4},
        {"every core busy with other programs", 4, 5.0, Large, 600, Mode::Extract, 1},
        {"6.x, one byte under the smallest shared", 2, 0.0, SmallestSharedProject - 1, 600, Mode::Extract, 1},
        {"6.x, the smallest shared", 2, 0.0, SmallestSharedProject, 600, Mode::Extract, 2},
        {"5.3a listing: blocks still inflate", 2, 0.0, Large, 530, Mode::List, 2},
        {"7.0 testing", 2, 0.0, Large, 701, Mode::Test, 2},
        {"8.0, the smallest shared", 2, 0.0, SmallestSharedProject8, 800, Mode::Extract, 2},
        {"8.1, one byte under it", 2, 0.0, SmallestSharedProject8 - 1, 810, Mode::Extract, 1},
        {"8.0 listing: nothing is encoded", 8, 0.0, Large, 800, Mode::List, 1},
        {"8.1 testing", 8, 0.0, Large, 810, Mode::Test, 1},
        {"an unknown version as 5.3a to 7.0", 2, 0.0, SmallestSharedProject, 0, Mode::Extract, 2},
        {"an unknown version under their smallest", 2, 0.0, SmallestSharedProject8, 0, Mode::Extract, 1},
    };
    // The rows pin the load boundary on 4 cores. Load 4.9 keeps all 4 threads, while 5.0 (the
    // cores plus one) drops to 1. They also pin the size boundary: the smallest shared size gives
    // the cores, and one byte less gives 1.
    for (const auto& c : cases) {
        EXPECT_EQ(tarnwick::cli::defaultJobs(c.size, c.version, c.mode, c.cores, c.load), c.jobs) << c.label;
    }
}

TEST_F(Jobs, NumberOfJobsMustBePositive) {
    // A zero, a negative number and a word are each expected to end with status 1.
    for (const std::string bad : {"0", "-3", "many"}) {
        const ProgramRun result = runProgram({TARNWICK_PROGRAM, "-j", bad, "project.gmk"}, root.string());
        EXPECT_EQ(result.status, 1) << bad;
    }
}

}  // namespace
