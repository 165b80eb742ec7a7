/*
 * Takes one block from the reader, inflates it when compressed, and writes its content through the
 * output folder, leaving the detail in report.
 */
#include "block_extraction.h"

#include <span>

namespace tarnwick::fixture {

BlockResult BlockExtractor::extract(ProjectReader& reader, OutputFolder& output, bool compressed,
                                    std::string_view fileName) {
    std::span<std::uint8_t> data;
    const BlockResult taken = reader.takeBlock(data);
    // Copied before the result is checked, so a failed take still leaves its detail in report.
    report = reader.lastBlock;
    if (taken != BlockOk) return taken;
    if (!compressed) return output.write(fileName, data, report);
    const BlockResult inflated = blockResultOf(inflater.inflate(data), report.problem);
    return inflated == BlockOk ? output.write(fileName, inflater, report) : inflated;
}

}  // namespace tarnwick::fixture
