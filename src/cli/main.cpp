// tarnwick: extracts the media of Game Maker 5.3a, 6.x, 7.0, 8.0 and 8.1
// projects, and of games compiled with 6.x to 8.1, from the command line.
// See docs/cli.md.
//
// Exit status: 0 every project extracted completely, 1 usage error, 2 at
// least one project could not be read, is of another version, is damaged, or
// had a file that could not be written.
#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>


#include "cli/console.h"
#include "cli/output_folder.h"
#include "cli/project_run.h"
#include "cli/report.h"
#include "platform/process.h"
#include "text/code_page.h"

using namespace tarnwick::cli;

namespace {

// main returns the largest of these that any project yields.
constexpr int ExitOk = 0;
constexpr int ExitUsage = 1;
constexpr int ExitFailed = 2;

// CLI11 prints this after the option list in --help.
constexpr const char* HelpFooter = R"(Output folder:
  Without -d, the files of PROJECT go to PROJECT's path without its extension
  (games/demo.gmk -> games/demo; a name without extension gets "_resources").
  With -d and one project they go to DIR; with several, to DIR/<file name
  without extension>. The folder is created if missing; its parent must exist.
  Files: various_gameicon.ico, various_loading_image.bmp,
  various_progressbar_front.bmp / _back.bmp, sound_NAME[INDEX]SUFFIX,
  sprite_NAME(SUBIMAGE)[INDEX].bmp, background_NAME[INDEX].bmp; from 8.0
  and 8.1 projects sprites and backgrounds as .png (their stored pixels).

Games:
  A file that starts as a Windows program (MZ) is read as a compiled game,
  never run: 6.x, 7.0, 8.0 and 8.1 games (also behind a protecting layer or
  a UPX-packed runner). They give what their project would, images as .png
  of their stored pixels and the icon rebuilt from the program; 8.x games also
  their fonts' glyph atlases as font_NAME[INDEX].png. A program that is no
  such game is refused ("Incompatible game project version." and what it is).
  With --png, images of older projects are .png too; one that is not a
  convertible BMP stays .bmp, as stored, and the exit status is 2.

Names:
  Names, file names and reports are UTF-8. Projects up to 8.0 store names in
  the code page of the Windows that saved them, which the file does not say:
  --codepage names it (1251 for Cyrillic, 932 for Japanese, 1250 for Central
  European, 936/950 Chinese, 949 Korean, 65001 UTF-8). 8.1 names are UTF-8;
  one that is not is read in the code page too. A byte the code page has no
  character for becomes '_', and the tool says how many names changed so.

Exit status:
  0  every project was extracted completely (or listed/tested intact)
  1  usage error (unknown option, missing PROJECT, -l with -t, ...)
  2  a project could not be read, is of another version, is damaged, its
     output folder could not be made, a file could not be written, or
     (--png) an image was written as stored;
     the other projects are still handled)";

// The output folder of each project, or an empty list when two projects
// would share one (usage error, reported here).
std::vector<std::string> outputFolders(const std::vector<std::string>& projects, const std::string& outputDir) {
    // For example, without -d, games/demo.gmk gives games/demo. With -d out, a single project
    // gives out. With -d out and two projects a.gmk and b.gm6, they give out/a and out/b.
    std::vector<std::string> folders;
    for (const std::string& project : projects) {
        if (outputDir.empty()) {
            folders.push_back(defaultOutputFolder(project));
        } else if (projects.size() == 1) {
            folders.push_back(outputDir);
        } else {
            folders.push_back(joinPath(outputDir, projectFolderName(project)));
        }
    }
    // The check runs in every mode, because list and test are given the default folders, so a.gmk
    // and a.gm6 in the same directory are refused there too.
    std::map<std::string, std::size_t> owner;  // folder -> the first project that goes there
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // emplace leaves the map unchanged when the folder is already a key and returns the
        // existing entry. For example, with -d out, x/demo.gmk and y/demo.gm81 both map to
        // out/demo.
        const auto [first, isNew] = owner.emplace(folders[i], i);
        if (!isNew) {
            // This is a temporary Console that is neither quiet nor showing progress, since
            // options have not been applied to the real one yet.
            Console().error("tarnwick: " + projects[first->second] + " and " + projects[i] +
                            " would both go into " + folders[i] + "; extract them in separate runs");
            return {};
        }
    }
    return folders;
}

}  // namespace

// Parses the options, checks that no two projects share a folder, and sets up heap sharing once.
// It then runs each project in order, printing its messages, listing and outcome, and finally
// prints the JSON report if asked.
int main(int argc, char** argv) {
    CLI::App app{"Extracts the images, icon, sounds, sprites and backgrounds of Game Maker\n"
                 "5.3a (.gmd), 6.x (.gm6), 7.0 and 8.0 (.gmk) and 8.1 (.gm81) projects into a folder,\n"
                 "and the same media out of games compiled with Game Maker 6.x, 7.0, 8.0 and 8.1 (.exe).",
                 "tarnwick"};
    app.footer(HelpFooter);
    app.set_version_flag("-V,--version", "tarnwick " TARNWICK_VERSION);

    std::vector<std::string> projects;
    std::string outputDir;
    bool list = false;
    bool test = false;
    bool quiet = false;
    bool json = false;
    bool progressOn = false;
    bool progressOff = false;
    bool png = false;
    // Zero means "not given": the Range check rejects 0 from the command line, so jobsFor treats 0
    // as "choose for each project".
    unsigned jobs = 0;  // not given: chosen for each project (jobsFor)
    // Starts at the system default and is replaced only when --codepage is given.
    tarnwick::text::CodePage codePage = tarnwick::text::defaultCodePage();

    app.add_option("PROJECT", projects, "Game Maker project files (.gmd, .gm6, .gmk, .gm81) or compiled games (.exe)")
        ->required()
        ->type_name("FILE");
    app.add_option("-d,--output-dir", outputDir, "Folder for the extracted files (see below)")
        ->type_name("DIR");
    auto* listFlag = app.add_flag("-l,--list", list,
                                  "List the files an extraction would write: kind, index,\n"
                                  "name, file name, stored and written size (8.x: the\n"
                                  "image's width x height, no PNG size: nothing is\n"
                                  "encoded); write nothing");
    auto* testFlag = app.add_flag("-t,--test", test, "Inflate and check everything and report; write nothing");
    // Giving both -l and -t makes parse throw, which ends in ExitUsage.
    listFlag->excludes(testFlag);
    app.add_flag("-q,--quiet", quiet, "No messages on stdout; errors still go to stderr");
    app.add_flag("--progress", progressOn, "Show a progress line on stderr (default: when it is\na terminal)");
    app.add_flag("--no-progress", progressOff, "Never show the progress line (wins over --progress)");
    app.add_flag("--json", json, "Print one JSON report on stdout instead of messages");
    app.add_flag("--png", png,
                 "5.3a, 6.x and 7.0 projects: write every image (sprites,\n"
                 "backgrounds, settings images) as .png, transparent as the\n"
                 "resource says, instead of its stored .bmp");
    app.add_option("-j,--jobs", jobs,
                   "Threads that inflate and encode blocks while the project is\n"
                   "read (default: the cores this process may use, or 1 for a\n"
                   "small project or a busy machine; 1: none)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    app.add_option("--codepage", codePage,
                   std::string("Windows code page of names in projects up to 8.0, and of\n"
                               "8.1 names that are not UTF-8: 1250, 1251, 1252, 932, 936,\n"
                               "949, 950, ..., 65001 for UTF-8 (default: ") +
                       tarnwick::text::defaultCodePageText() + ")")
        ->type_name("N")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                // The value must parse as an unsigned number and be usable on this system. A
                // non-empty return makes CLI11 reject the option with that text, and an empty one
                // accepts it.
                unsigned page = 0;
                if (!CLI::detail::lexical_cast(value, page) || !tarnwick::text::codePageUsable(page)) {
                    return "no code page " + value +
                           " that this system can read (Windows code-page numbers such as 1250, 1251, 1252, "
                           "932, 936, 949, 950 or 65001)";
                }
                return {};
            },
            ""));

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {  // --help, --version
        // app.exit prints the help or version text and returns its exit code.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // The message may quote what was typed: shown with its controls escaped.
        std::ostringstream out, err;
        // The message is written into string streams instead of the real streams, so each line can
        // go through Console::error and be escaped.
        app.exit(e, out, err);
        std::istringstream lines(out.str() + err.str());
        // Lines from both streams are sent to stderr, the usage text first, then the error.
        for (std::string line; std::getline(lines, line);) Console().error(line);
        return ExitUsage;
    }

    // -l takes precedence in this expression; excludes already keeps -l and -t from both being
    // set.
    const Mode mode = list ? Mode::List : (test ? Mode::Test : Mode::Extract);
    // --no-progress always wins, and --progress forces the line even with -q. Otherwise it is
    // shown only when not quiet and stderr is a terminal.
    const bool progress = !progressOff && (progressOn || (!quiet && tarnwick::stderrIsTerminal()));
    tarnwick::showUtf8OnConsole();
    Console console;
    // --json also silences messages so stdout carries only the report; output and errors still
    // print.
    console.configure(quiet || json, progress);

    // -d counts only when extracting; in list and test modes the folders are computed just for the
    // collision check and are unused afterwards.
    const std::vector<std::string> folders = outputFolders(projects, mode == Mode::Extract ? outputDir : "");
    if (folders.empty()) return ExitUsage;

    const RunOptions options{mode, jobs, png, codePage};
    // Heap sharing is decided once from all projects before any of them is run.
    decideLargeBuffers(projects, options);
    int status = ExitOk;
    std::vector<ProjectRun> runs;
    for (std::size_t i = 0; i < projects.size(); ++i) {
        const std::string& project = projects[i];
        if (mode == Mode::Extract) {
            console.message("Extracting " + project + " into " + folders[i]);
        } else {
            console.message((mode == Mode::List ? "Listing " : "Testing ") + project);
        }
        // With several projects, runProject is also given the -d folder so that it creates it
        // before the project's subfolder inside it. With one project, the -d folder is the output
        // folder itself.
        const std::string shared = projects.size() > 1 ? outputDir : "";
        ProjectRun run = runProject(project, folders[i], shared, options, console);
        // The listing is printed right after its project's run and before its outcome; in JSON
        // mode the same records go into the report instead.
        if (mode == Mode::List && !json && !run.files.empty()) console.output(listingTable(run));
        printOutcome(run, mode, console);
        // The highest status seen is kept, so a failed project still decides the exit code when
        // later projects succeed.
        status = std::max(status, exitStatusOf(run));
        runs.push_back(std::move(run));
    }
    // One report for all projects, printed after the last run, with the final status.
    if (json) console.output(jsonReport(runs, mode, status));
    return status;
}
