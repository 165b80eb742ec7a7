// One resource block taken, inflated and written in one call: what a walk
// does for one block, for the tests and the benchmark.
#pragma once

#include <string_view>

#include "output/output_folder.h"
#include "reader/inflater.h"
#include "reader/project_reader.h"

namespace tarnwick::fixture {

class BlockExtractor {
public:
    // Takes the block at reader's position (ProjectReader::takeBlock), inflates
    // it when compressed (its chunks grow to the largest content and are kept)
    // and writes its content through output as fileName. Returns BlockOk,
    // BlockCannotWrite or BlockCorrupt; report tells the detail: the block's
    // (storedSize, a length's problem), the inflater's or the folder's.
    BlockResult extract(ProjectReader& reader, OutputFolder& output, bool compressed, std::string_view fileName);

    BlockReport report;

private:
    Inflater inflater;
};

}  // namespace tarnwick::fixture
