// What the tool tells about each project: the outcome texts, the listing of
// -l, and the JSON document of --json.
#pragma once

#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/project_run.h"

namespace tarnwick::cli {

// Exit status of one project: 0 when it came out complete, 2 otherwise.
int exitStatusOf(const ProjectRun& run);

// The outcome in the window's own words, one entry per line:
// "Task finished successfully." and "Extracted N files.", "Task finished with
// errors." and "Extracted N files, M could not be written.", "Incompatible
// game project version.", "File is corrupted - extracting cancelled.",
// "Cannot read the file.", "Invalid directory.", each followed by details
// where they help.
std::vector<std::string> outcomeLines(const ProjectRun& run, Mode mode);

// Prints the outcome: on stdout when complete, otherwise on stderr with the
// project path before each line.
void printOutcome(const ProjectRun& run, Mode mode, Console& console);

// The table of -l: kind, index, name, file name, stored and inflated size.
std::string listingTable(const ProjectRun& run);

// One JSON document for all projects (see docs/cli.md for its fields).
std::string jsonReport(const std::vector<ProjectRun>& runs, Mode mode, int exitStatus);

}  // namespace tarnwick::cli
