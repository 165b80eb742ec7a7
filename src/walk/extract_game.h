// Compiled 8.0 and 8.1 games: their records, uncovered by openGame, walked by
// the 8.x record walk. Internal to the walk; ExtractResources chooses.
#pragma once

#include "game/game_file.h"
#include "reader/project_reader.h"
#include "walk/extract_resources.h"

namespace tarnwick {

void extractGm8Game(ProjectReader& reader, OutputFolder& output, GameData& game, ResourceListener* listener,
                    const WalkOptions& options);

}  // namespace tarnwick
