// The resource walk over Game Maker 8.0 and 8.1 projects; ExtractResources
// hands projects of format 800 and 810 to it. Internal to the walk.
#pragma once

#include "reader/project_reader.h"
#include "walk/extract_resources.h"

namespace tarnwick {

// Walks an 8.x project that reader has opened, with the same events, answers
// and endings (and workers, and decoding of names) as ExtractResources.
void extractGm8Resources(ProjectReader& reader, ResourceListener* listener, unsigned workers,
                         text::NameDecoder* names = nullptr);

}  // namespace tarnwick
