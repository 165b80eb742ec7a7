// A compressed block prepared for its file: inflated in one call where it
// can be, as it streams where it cannot, with the same content and the same
// verdicts either way, with and without a memory budget; with a limit (an
// image's stated size), never beyond it.
#include <gtest/gtest.h>

#include <cstdint>

#include "output/memory_budget.h"
#include "output/prepared_output.h"
#include "project_writer.h"

using namespace tarnwick;
using fixture::Bytes;

namespace {

Bytes cut(const Bytes& bytes, std::size_t n) { return Bytes(bytes.begin(), bytes.begin() + n); }

struct Case {
    const char* label;
    Bytes stream;
    BlockResult result;
    BlockProblem problem;
    Bytes content;  // when BlockOk
};

// One after the other on the same tools, so that a buffer grown for one
// block, or left by a failed one, must not show in the next.
std::vector<Case> cases() {
    const Bytes text = {'h', 'e', 'l', 'l', 'o'};
    const Bytes zeros(3'000'000, 0);  // a thousand times its stream: the buffer is doubled several times
    const Bytes pattern = fixture::patternBytes(2'500'000, 7);
    const Bytes patternStream = fixture::zlibCompress(pattern, 1);
    Bytes wrongChecksum = fixture::zlibCompress(pattern, 6);
    wrongChecksum.back() ^= 1;
    Bytes trailing = fixture::zlibCompress(text);
    trailing.insert(trailing.end(), 40, 0xEE);
    return {
        {"a small text", fixture::zlibCompress(text), BlockOk, BlockProblem::None, text},
        {"zeros that expand a thousand times", fixture::zlibCompress(zeros, 9), BlockOk, BlockProblem::None, zeros},
        {"a small text after a large one", fixture::zlibCompress(text), BlockOk, BlockProblem::None, text},
        {"nothing", fixture::zlibCompress({}), BlockOk, BlockProblem::None, {}},
        {"bytes after the stream", trailing, BlockOk, BlockProblem::None, text},
        {"a wrong checksum", wrongChecksum, BlockCorrupt, BlockProblem::NotZlibStream, {}},
        {"not a zlib stream", text, BlockCorrupt, BlockProblem::NotZlibStream, {}},
        {"cut in half", cut(patternStream, patternStream.size() / 2), BlockCorrupt, BlockProblem::StreamCutShort, {}},
        {"cut inside the checksum", cut(patternStream, patternStream.size() - 1), BlockCorrupt,
         BlockProblem::StreamCutShort, {}},
        {"a stream that barely shrinks", patternStream, BlockOk, BlockProblem::None, pattern},
    };
}

// Without a budget the file is written at once from the thread's tools.
TEST(PreparedOutput, CompressedBlockWrittenAtOnce) {
    OutputTools tools;
    for (Case& c : cases()) {
        SCOPED_TRACE(c.label);
        const OutputContent content{OutputContent::Form::Compressed, c.stream};
        const PreparedOutput prepared = prepareOutput(content, tools);
        EXPECT_EQ(prepared.result, c.result);
        EXPECT_EQ(prepared.problem, c.problem);
        if (c.result != BlockOk) continue;
        EXPECT_EQ(prepared.heldBytes, 0u);
        const auto bytes = prepared.bytes();
        EXPECT_TRUE(Bytes(bytes.begin(), bytes.end()) == c.content);
    }
}

// With a budget the prepared block owns its content, and holds of the
// budget exactly the bytes of the buffer it owns.
TEST(PreparedOutput, CompressedBlockPreparedAhead) {
    OutputTools tools;
    MemoryBudget budget(std::uint64_t{1} << 30);
    std::uint64_t block = 0;
    for (Case& c : cases()) {
        SCOPED_TRACE(c.label);
        budget.setOldest(block);
        const OutputContent content{OutputContent::Form::Compressed, c.stream};
        const PreparedOutput prepared = prepareOutput(content, tools, &budget, block++);
        EXPECT_EQ(prepared.result, c.result);
        EXPECT_EQ(prepared.problem, c.problem);
        EXPECT_EQ(budget.inUse(), prepared.heldBytes);
        if (c.result == BlockOk) {
            EXPECT_EQ(prepared.heldBytes, prepared.inflatedCapacity);
            EXPECT_GE(prepared.inflatedCapacity, c.content.size());
            const auto bytes = prepared.bytes();
            EXPECT_TRUE(Bytes(bytes.begin(), bytes.end()) == c.content);
        }
        budget.give(prepared.heldBytes);
    }
}

// A content inflated with a limit, in one call and as it streams: the same
// verdicts, and the buffer never larger than the limit. One byte more than
// the limit is too large, whatever follows it (a wrong checksum is never
// reached).
TEST(PreparedOutput, InflatedNoFurtherThanALimit) {
    const Bytes pattern = fixture::patternBytes(100'000, 3);
    Bytes zerosWrongChecksum = fixture::zlibCompress(Bytes(3'000'000, 0), 9);
    zerosWrongChecksum.back() ^= 1;
    struct LimitCase {
        const char* label;
        Bytes stream;
        std::size_t limit;
        RecordInflater::Result result;
    };
    using R = RecordInflater::Result;
    const std::vector<LimitCase> limitCases{
        {"exactly the limit", fixture::zlibCompress(pattern), pattern.size(), R::Ok},
        {"one byte more", fixture::zlibCompress(pattern), pattern.size() - 1, R::TooLarge},
        {"less than the limit", fixture::zlibCompress(pattern), pattern.size() + 1, R::Ok},
        {"nothing, with nothing allowed", fixture::zlibCompress({}), 0, R::Ok},
        {"a byte, with nothing allowed", fixture::zlibCompress({7}), 0, R::TooLarge},
        {"zeros whose checksum is wrong, far beyond", zerosWrongChecksum, 1000, R::TooLarge},
        {"not a zlib stream", pattern, 1000, R::DataError},
    };
    for (const bool streaming : {false, true}) {
        for (const LimitCase& c : limitCases) {
            SCOPED_TRACE(std::string(c.label) + (streaming ? ", as it streams" : ", in one call"));
            RecordInflater into;
            WholeInflater fast;
            const R result = streaming ? into.inflate(c.stream, {}, c.limit)
                                       : inflateWhole(into, fast, c.stream, {}, c.limit);
            EXPECT_EQ(result, c.result);
            EXPECT_LE(into.capacityBytes(), c.limit);
            if (result == R::Ok) {
                const auto content = into.content();
                EXPECT_TRUE(Bytes(content.begin(), content.end()) == (c.limit == 0 ? Bytes{} : pattern));
            }
        }
    }
}

}  // namespace
