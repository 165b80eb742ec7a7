// Projects that come from files whose reported size is not what they hold: a
// pipe (a shell's process substitution) reports none, /proc files report 0.
// The tool reads what is really there, and reads nothing past it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "program_run.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using tarnwick::fixture::ProgramRun;
using tarnwick::fixture::readText;
using tarnwick::fixture::runProgram;
using tarnwick::fixture::TempFolder;

namespace {

class SpecialFiles : public ::testing::Test {
protected:
    // A failed test's folder is kept, to be looked into.
    void TearDown() override {
        if (HasFailure()) temp.keep();
    }

    // Runs a bash command line in root; $TARNWICK is the program, $SAMPLE the sample project.
    ProgramRun bash(const std::string& commandLine) {
        return runProgram({"/bin/bash", "-c",
                           "TARNWICK='" TARNWICK_PROGRAM "' SAMPLE='" TARNWICK_SAMPLE "'; " + commandLine},
                          root.string());
    }

    TempFolder temp{"special"};
    const fs::path root = temp.path;
};

// tarnwick -d out <(cat project) writes what the same project on disk gives.
TEST_F(SpecialFiles, ProjectThroughAPipeExtractsLikeTheFile) {
    const ProgramRun fromFile = bash("\"$TARNWICK\" -q -d fromfile \"$SAMPLE\"");
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    const ProgramRun fromPipe = bash("\"$TARNWICK\" -q -d frompipe <(cat \"$SAMPLE\")");
    ASSERT_EQ(fromPipe.status, 0) << fromPipe.err;
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(root / "fromfile")) {
        const fs::path piped = root / "frompipe" / entry.path().filename();
        ASSERT_TRUE(fs::exists(piped)) << piped;
        EXPECT_EQ(readText(piped), readText(entry.path())) << entry.path().filename();
        ++compared;
    }
    EXPECT_EQ(compared, 13);
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "frompipe"), fs::directory_iterator()), compared);
}

// /proc/self/cmdline reports 0 bytes but holds the arguments. Arranged to
// begin with the magic and version 701 (91 D5 12 00 BD 02 00 00), it must be
// read whole and refused as a damaged project, not read past its copy.
TEST_F(SpecialFiles, ProcFileThatReportsNoSizeIsReadAsItIs) {
    if (!fs::exists("/proc/self/cmdline")) GTEST_SKIP() << "no /proc/self/cmdline on this system";
    const ProgramRun result = bash("exec -a $'\\x91\\xd5\\x12' \"$TARNWICK\" $'\\xbd\\x02' '' -l /proc/self/cmdline");
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("/proc/self/cmdline: File is corrupted - extracting cancelled."), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("AddressSanitizer"), std::string::npos) << result.err;
}

}  // namespace
