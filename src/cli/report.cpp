#include "cli/report.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include <nlohmann/json.hpp>

#include "present/event_presenter.h"
#include "present/status_texts.h"
#include "text/utf8.h"

namespace tarnwick::cli {

namespace {

const char* kindName(ResourceKind kind) {
    switch (kind) {
    case ResourceKind::SettingsImage: return "settings";
    case ResourceKind::GameIcon: return "icon";
    case ResourceKind::Sound: return "sound";
    case ResourceKind::SpriteImage: return "sprite";
    case ResourceKind::Background: return "background";
    case ResourceKind::Font: return "font";
    }
    return "?";
}

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Complete: return "complete";
    case Outcome::WriteErrors: return "write-errors";
    case Outcome::NotConverted: return "not-converted";
    case Outcome::PartlyDamaged: return "partly-damaged";
    case Outcome::Corrupt: return "corrupt";
    case Outcome::BadVersion: return "bad-version";
    case Outcome::NotAGame: return "not-a-game";
    case Outcome::Unsupported: return "unsupported";
    case Outcome::CannotRead: return "cannot-read";
    case Outcome::InvalidDirectory: return "invalid-directory";
    }
    return "?";
}

const char* resultName(BlockResult result) {
    switch (result) {
    case BlockOk: return "ok";
    case BlockCannotWrite: return "cannot-write";
    case BlockCorrupt: return "corrupt";
    }
    return "?";
}

const char* modeName(Mode mode) {
    switch (mode) {
    case Mode::Extract: return "extract";
    case Mode::List: return "list";
    case Mode::Test: return "test";
    }
    return "?";
}

// Says, never silently, that names lost characters: how many, and in which code page.
std::string namesChangedLine(const ProjectRun& run) {
    return std::to_string(run.namesChanged) + (run.namesChanged == 1 ? " name has" : " names have") +
           " bytes with no character in code page " + std::to_string(run.codePage) +
           "; each became '_' in names and file names (--codepage N reads them in another).";
}

// The JSON text as UTF-8 that a terminal shows as it is: DEL and the C1
// controls, which the JSON writer leaves raw, written as \u escapes. They
// can only stand inside strings, where the escape means the same character.
std::string escapeControlsInJson(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        const auto byte = static_cast<unsigned char>(json[i]);
        const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
        if (byte == 0x7F) {
            out += "\\u007f";
        } else if (byte == 0xC2 && next >= 0x80 && next < 0xA0) {
            static constexpr char Hex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(Hex[next >> 4]);
            out.push_back(Hex[next & 0xF]);
            ++i;
        } else {
            out.push_back(json[i]);
        }
    }
    return out;
}

// The file a block was meant for; an 8.x record damaged as a whole names no
// file, and is named by its resource.
std::string blockName(const FileRecord& file) {
    if (!file.fileName.empty()) return file.fileName;
    const std::string index = "[" + std::to_string(file.index) + "]";
    switch (file.kind) {
    case ResourceKind::SettingsImage:
    case ResourceKind::GameIcon: return "the game settings";
    case ResourceKind::Sound: return "sound " + index;
    case ResourceKind::SpriteImage: return "sprite " + index;
    case ResourceKind::Background: return "background " + index;
    case ResourceKind::Font: return "font " + index;
    }
    return "?";
}

// 8.x projects and every compiled game store images as pixels.
bool storesPixels(const ProjectRun& run) { return isVersion8(run.version) || !run.gameVariant.empty(); }

const FileRecord* lastCorruptBlock(const ProjectRun& run) {
    if (!run.files.empty() && run.files.back().result == BlockCorrupt) return &run.files.back();
    return nullptr;
}

std::string count(std::int64_t n) { return std::to_string(n); }

}  // namespace

int exitStatusOf(const ProjectRun& run) { return run.outcome == Outcome::Complete ? 0 : 2; }

static std::vector<std::string> outcomeLinesOfWalk(const ProjectRun& run, Mode mode) {
    const std::int64_t files = run.filesWritten;
    switch (run.outcome) {
    case Outcome::Complete:
        switch (mode) {
        case Mode::Extract: return {StatusFinished, filesLine(files, 0)};
        case Mode::Test: return {StatusFinished, "Tested " + count(files) + " files: all intact, nothing written."};
        case Mode::List: return {StatusFinished, "Listed " + count(files) + " files, nothing written."};
        }
        break;
    case Outcome::WriteErrors:
    case Outcome::PartlyDamaged:
    case Outcome::NotConverted: {
        std::string more;
        if (run.filesDamaged > 0) {
            more += ", " + count(run.filesDamaged) + (mode == Mode::Extract ? " not written: damaged" : " damaged");
        }
        if (run.filesStored > 0) more += ", " + count(run.filesStored) + " written as stored: not convertible BMPs";
        return {StatusFinishedWithErrors,
                filesLine(files, run.filesFailed, mode == Mode::Extract ? "Extracted" : "Inflated", more)};
    }
    case Outcome::Corrupt: {
        std::vector<std::string> lines{StatusCorrupt};
        if (const FileRecord* block = lastCorruptBlock(run)) {
            lines.push_back("Damaged data for " + blockName(*block) + ": " + problemText(*block) + ".");
        } else if (!run.damage.empty()) {
            std::string sentence = run.damage + ".";
            sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
            lines.push_back(sentence);
        }
        if (mode == Mode::Extract && files > 0) {
            lines.push_back(count(files) + " files extracted before the damage stay in " + run.outputFolder + ".");
        }
        return lines;
    }
    case Outcome::BadVersion:
        return {std::string(StatusBadVersion) + " (format version " + count(run.version) +
                "; this tool reads 530, 600, 701, 800 and 810)"};
    case Outcome::NotAGame: {
        // Not damaged, not supported: said as the window says it, then what the file is.
        return {StatusBadVersion, "The file is " + run.refusal + "."};
    }
    case Outcome::Unsupported: {
        // The project's version is read, one of its parts is not: said as
        // the whole project's would be, then which part and its version.
        std::vector<std::string> lines{StatusBadVersion};
        if (const FileRecord* block = lastCorruptBlock(run)) {
            std::string sentence = blockName(*block);
            if (!block->name.empty() && block->fileName.empty() && block->index >= 0) {
                sentence += " (" + printable(block->name) + ")";
            }
            sentence += ": " + problemText(*block) + ".";
            // A resource is named in words ("sprite [3]"), a file by its name as it is.
            if (block->fileName.empty()) {
                sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
            }
            lines.push_back(sentence);
        } else if (!run.damage.empty()) {
            std::string sentence = run.damage + ".";
            sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
            lines.push_back(sentence);
        }
        if (mode == Mode::Extract && files > 0) {
            lines.push_back(count(files) + " files extracted before it stay in " + run.outputFolder + ".");
        }
        return lines;
    }
    case Outcome::CannotRead:
        return {std::string(StatusCannotRead) + " (" + std::strerror(run.systemError) + ")"};
    case Outcome::InvalidDirectory:
        return {std::string(StatusInvalidDirectory) + " (" + run.failedFolder + ": " + std::strerror(run.systemError) +
                ")"};
    }
    return {};
}

std::vector<std::string> outcomeLines(const ProjectRun& run, Mode mode) {
    std::vector<std::string> lines = outcomeLinesOfWalk(run, mode);
    if (run.namesChanged > 0) lines.push_back(namesChangedLine(run));
    return lines;
}

void printOutcome(const ProjectRun& run, Mode mode, Console& console) {
    const std::vector<std::string> lines = outcomeLines(run, mode);
    for (const std::string& line : lines) {
        if (run.outcome == Outcome::Complete) {
            console.message(line);
        } else {
            console.error(run.project + ": " + printable(line));
        }
    }
}

std::string listingTable(const ProjectRun& run) {
    // 8.x projects store images as pixels: their rows add the image's size.
    const std::size_t columns = storesPixels(run) ? 7 : 6;
    using Row = std::array<std::string, 7>;
    std::vector<Row> rows{{"KIND", "INDEX", "NAME", "FILE", "STORED", "SIZE", "IMAGE"}};
    for (const FileRecord& file : run.files) {
        std::string size = count(static_cast<std::int64_t>(file.size));
        // Listing encodes nothing: a PNG's size is known only once it is written.
        if (file.result == BlockOk && file.width > 0 && file.size == 0) size = "-";
        if (file.result == BlockCorrupt || file.problem == BlockProblem::IconDamaged) size = "damaged";
        if (file.problem == BlockProblem::OutOfMemory) size = "-";
        const std::string image = file.width > 0 ? count(file.width) + " x " + count(file.height) : "-";
        rows.push_back({kindName(file.kind), file.index < 0 ? "-" : count(file.index), printable(file.name),
                        file.fileName.empty() ? "-" : printable(file.fileName), count(file.storedSize), size, image});
    }
    // Columns as a terminal shows them: names may hold characters of several bytes, or of two columns.
    std::array<std::size_t, 7> width{};
    for (const Row& row : rows)
        for (std::size_t i = 0; i < columns; ++i) width[i] = std::max(width[i], text::displayWidth(row[i]));

    std::string table;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < columns; ++i) {
            const std::size_t pad = width[i] - text::displayWidth(row[i]);
            if (i >= 4) line.append(pad, ' ');  // sizes align right
            line += row[i];
            if (i < 4) line.append(pad, ' ');
            if (i + 1 < columns) line += "  ";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        table += line + '\n';
    }
    return table;
}

std::string jsonReport(const std::vector<ProjectRun>& runs, Mode mode, int exitStatus) {
    using json = nlohmann::ordered_json;
    json projects = json::array();
    for (const ProjectRun& run : runs) {
        json files = json::array();
        for (const FileRecord& file : run.files) {
            json entry{{"kind", kindName(file.kind)},
                       {"index", file.index < 0 ? json() : json(file.index)},
                       {"subImage", file.subImage < 0 ? json() : json(file.subImage)},
                       {"name", file.name},
                       {"file", file.fileName.empty() ? json() : json(file.fileName)},
                       {"storedSize", file.storedSize},
                       {"size", file.result == BlockOk && file.width > 0 && file.size == 0 ? json() : json(file.size)},
                       {"result", file.problem == BlockProblem::StoredNotConvertible ? "written-as-stored"
                                  : file.problem == BlockProblem::IconDamaged        ? "damaged"
                                                                                     : resultName(file.result)}};
            if (file.width > 0) {
                entry["width"] = file.width;
                entry["height"] = file.height;
            }
            if (file.result != BlockOk || file.problem != BlockProblem::None) entry["error"] = problemText(file);
            files.push_back(std::move(entry));
        }
        std::string message;
        for (const std::string& line : outcomeLines(run, mode)) message += (message.empty() ? "" : "\n") + line;
        projects.push_back({{"project", run.project},
                            {"outputFolder", run.outputFolder.empty() ? json() : json(run.outputFolder)},
                            {"version", run.version == 0 ? json() : json(run.version)},
                            {"game", run.gameVariant.empty() ? json() : json(run.gameVariant)},
                            {"codePage", run.codePage == 0 ? json() : json(run.codePage)},
                            {"namesChanged", run.namesChanged},
                            {"outcome", outcomeName(run.outcome)},
                            {"message", message},
                            {"filesWritten", mode == Mode::Extract ? run.filesWritten : 0},
                            {"filesFailed", run.filesFailed},
                            {"files", std::move(files)}});
    }
    const json document{{"program", "tarnwick"},
                        {"programVersion", TARNWICK_VERSION},
                        {"mode", modeName(mode)},
                        {"exitStatus", exitStatus},
                        {"projects", std::move(projects)}};
    // Paths come from the command line as the system gives them; bytes that are
    // not UTF-8 are replaced rather than refused.
    return escapeControlsInJson(document.dump(2, ' ', false, json::error_handler_t::replace)) + "\n";
}

}  // namespace tarnwick::cli
