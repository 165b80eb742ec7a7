// Regression tests for what fuzzing the reader and the walk found. Each case is
// the smallest project that showed the fault.
#include <gtest/gtest.h>

#include <algorithm>

#include "hostile_projects.h"
#include "hostile_support.h"
#include "walk_recorder.h"

using namespace tarnwick;
using namespace tarnwick::hostile;
using fixture::WalkOutcome;

namespace {

std::ptrdiff_t finishes(const WalkOutcome& walk) {
    return std::count_if(walk.heard.events.begin(), walk.heard.events.end(),
                         [](const fixture::HeardEvent& e) { return e.kind == EventFinished; });
}

const std::int32_t Versions[] = {Version530, Version600, Version701};

// A blob length of -4 sent the read position back onto the same length, so the
// settings' loop over blob pairs never advanced: with a pair count of 2^31-1 the
// walk spun for billions of rounds. A blob length is a size; a negative one is
// damage, and the project is corrupt from there on.
TEST(FuzzFindings, NegativeBlobLengthEndsTheWalkAsCorrupt) {
    const struct {
        std::int32_t length;
        std::int32_t pairs;
    } cases[] = {{-4, 0x7FFFFFFF}, {-4, 1}, {-8, 0x7FFFFFFF}, {-1000, 1}, {-1, 3}};
    for (std::int32_t version : Versions) {
        for (const auto& c : cases) {
            SCOPED_TRACE("version " + std::to_string(version) + ", blob length " + std::to_string(c.length) +
                         ", pairs " + std::to_string(c.pairs));
            Scratch scratch;
            std::uint32_t pairCountAt = 0;
            scratch.writeProject(withPairBlobLength(version, c.length, c.pairs, &pairCountAt));
            const WalkOutcome walk = fixture::walkFile(scratch.project().string(), scratch.output.string());
            ASSERT_EQ(walk.opened, OpenOk);
            EXPECT_EQ(finishes(walk), 1);
            ASSERT_FALSE(walk.heard.events.empty());
            EXPECT_EQ(walk.heard.events.back(), fixture::corrupt());
            // The walk stopped at the damage: just behind the negative length.
            EXPECT_TRUE(walk.readerFailed);
            EXPECT_EQ(walk.position, pairCountAt + 8);
            // Only the game icon lies before the damage.
            EXPECT_EQ(walk.filesWritten, 1);
            EXPECT_EQ(scratch.outputFiles(), std::set<std::string>{"various_gameicon.ico"});
            EXPECT_TRUE(scratch.strayFiles().empty());
        }
    }
}

// The same project with a well-formed blob walks through whole: the offsets
// the damaged cases rely on are right.
TEST(FuzzFindings, UndamagedPairBlobWalksThrough) {
    for (std::int32_t version : Versions) {
        SCOPED_TRACE(version);
        Scratch scratch;
        scratch.writeProject(withPairBlobLength(version, 3));
        const WalkOutcome walk = fixture::walkFile(scratch.project().string(), scratch.output.string());
        ASSERT_EQ(walk.opened, OpenOk);
        ASSERT_FALSE(walk.heard.events.empty());
        EXPECT_EQ(walk.heard.events.back(), fixture::finished(walk.filesWritten));
        EXPECT_EQ(walk.filesWritten, PlainProjectFiles);
    }
}

}  // namespace
