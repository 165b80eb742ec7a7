// libFuzzer target: opens the input as a project file (or, when it starts as
// a Windows program, as a compiled game) and runs the whole
// resource walk into a throwaway output folder, with a listener that answers as
// the window's progress display does (stop only on a corrupt block).
//
// Besides what AddressSanitizer and UBSan catch, every input is held to these
// rules, and a broken one aborts (libFuzzer keeps the input as a crash):
// - a file that exists is never reported as unreadable;
// - the walk begins with the first section, sends nothing after its end, and
//   ends either with EventFinished or right after a corrupt block it was told
//   to stop on; EventFinished(0) carries filesWritten, EventFinished(3) zero;
// - filesWritten equals the blocks that came out BlockOk;
// - the output folder holds exactly the files written (each of the size
//   reported), regular files only, and nothing else appears beside it;
// - a sentinel file beside the output folder is left as it was.
//
// Inputs whose last byte has bit 1 set are walked with a name decoder, as the
// tool walks every file (its default code page 1252, or with bit 2 also set
// 932, whose characters take one or two bytes), so that decoding names is
// fuzzed too; the others without one, as the window walks projects before 8.1.
//
// The input itself, and every .bmp file the walk wrote, also go through the
// BMP to PNG conversion with each transparency rule. A refusal must leave no
// PNG; a PNG must decode (stb_image, PNG alone) to the size in the BMP's header,
// and its alpha must follow the rule: 255 everywhere without transparency;
// otherwise 0 exactly where the colour is the bottom-left pixel's, and
// elsewhere 255, or with smooth edges 255 - 32 x k for a k from 0 to 7.
//
// The input reaches the reader through an in-memory file (memfd), so the
// reader's own open() is exercised without touching the disk. The output
// folder lives under $TARNWICK_FUZZ_WORKDIR (default: /dev/shm or /tmp) and is
// emptied after every input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "game/game_file.h"
#include "image/bmp_conversion.h"
#include "reader/project_reader.h"
#include "text/name_decoder.h"
#include "walk/extract_resources.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace fs = std::filesystem;
using namespace tarnwick;

namespace {

[[noreturn]] void broken(const char* rule, const std::string& detail = {}) {
    std::fprintf(stderr, "\n*** tarnwick fuzz invariant broken: %s %s\n", rule, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

constexpr char SentinelText[] = "sentinel: must stay untouched\n";

struct Workspace {
    fs::path root;      // holds exactly the output folder and the sentinel
    fs::path output;
    fs::path sentinel;
    int projectFd = -1; // the input, as an in-memory file
    std::string projectPath;
};

Workspace* workspace = nullptr;

void removeWorkspace() {
    if (!workspace) return;
    std::error_code ignored;
    fs::remove_all(workspace->root, ignored);
}

void createWorkspace() {
    workspace = new Workspace;
    std::string parent;
    if (const char* dir = std::getenv("TARNWICK_FUZZ_WORKDIR"); dir && *dir) {
        parent = dir;
    } else {
        std::error_code ec;
        parent = fs::is_directory("/dev/shm", ec) ? "/dev/shm" : fs::temp_directory_path().string();
    }
    std::error_code ec;
    fs::create_directories(parent, ec);
    std::string pattern = parent + "/tarnwick-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) broken("setup:", "cannot create a work folder in " + parent);
    workspace->root = pattern;
    workspace->output = workspace->root / "out";
    workspace->sentinel = workspace->root / "sentinel.txt";
    fs::create_directory(workspace->output);
    std::ofstream(workspace->sentinel, std::ios::binary) << SentinelText;

    workspace->projectFd = memfd_create("tarnwick-fuzz-project", 0);
    if (workspace->projectFd < 0) broken("setup:", "memfd_create failed");
    workspace->projectPath = "/proc/self/fd/" + std::to_string(workspace->projectFd);
    std::atexit(removeWorkspace);
}

void storeInput(const std::uint8_t* data, std::size_t size) {
    const int fd = workspace->projectFd;
    if (ftruncate(fd, 0) != 0) broken("setup:", "ftruncate failed");
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) broken("setup:", "pwrite failed");
        done += static_cast<std::size_t>(n);
    }
}

// Hears one walk: checks every event as the window's display would take it,
// answers as the display does (go on after everything but BlockCorrupt), and
// keeps every block the walk writes with the file it should have left.
// In 8.x projects names may be empty, so an item may have an empty label, and
// a record damaged as a whole is reported as a corrupt block that names no file.
class CheckingListener : public ResourceListener {
public:
    explicit CheckingListener(bool gm8 = false) : gm8(gm8) {}

    bool onEvent(std::int32_t kind, std::intptr_t argument, std::int32_t count) override {
        if (ended) broken("event after the walk ended:", "kind " + std::to_string(kind));
        if (events++ == 0 && (kind != EventSection || argument != SectionVarious)) {
            broken("the walk must begin with EventSection(SectionVarious)");
        }
        switch (kind) {
        case EventFinished:
            if (argument != FinishedComplete && argument != FinishedCorrupt) broken("EventFinished argument");
            if (argument == FinishedCorrupt && count != 0) broken("EventFinished(3) with a count");
            ended = finished = true;
            finishedOutcome = static_cast<std::int32_t>(argument);
            finishedCount = count;
            return true;
        case EventSection:
            if (argument < SectionVarious || argument > SectionSounds || count != 0) broken("EventSection argument");
            return true;
        case EventBlockDone:
            if (argument != BlockOk && argument != BlockCannotWrite && argument != BlockCorrupt) {
                broken("EventBlockDone argument", std::to_string(argument));
            }
            if (argument == BlockCorrupt) {
                ended = stoppedOnCorrupt = true;
                return false;
            }
            return true;
        case EventItem: {
            const char* label = reinterpret_cast<const char*>(argument);
            if (!label || (!*label && !gm8)) broken("EventItem without a label");
            (void)std::strlen(label);  // must be a readable NUL-terminated text (ASan checks)
            return true;
        }
        default: broken("unknown event kind", std::to_string(kind));
        }
    }

    void onResourceBlock(const ResourceBlock& block) override {
        if (gm8 && block.fileName.empty() && block.result != BlockOk) return;  // a damaged record: no file
        if (block.fileName.find('/') != std::string_view::npos || block.fileName.find('\0') != std::string_view::npos ||
            block.fileName.empty() || block.fileName == "." || block.fileName == "..") {
            broken("file name that is not one plain name:", std::string(block.fileName));
        }
        if (block.result == BlockOk) {
            ++blocksOk;
            // The one problem a written block may carry: a BMP to convert kept as stored, under its .bmp name.
            if (block.report.problem == BlockProblem::StoredNotConvertible) {
                if (!block.fileName.ends_with(".bmp")) broken("a BMP kept as stored not under its .bmp name");
            } else if (block.report.problem != BlockProblem::None) {
                broken("BlockOk with a problem");
            }
            written[std::string(block.fileName)] = block.report.contentSize;
        } else if (block.result != BlockCannotWrite && block.result != BlockCorrupt) {
            broken("unknown block result");
        }
    }

    int events = 0;
    bool ended = false;  // EventFinished received, or a false answer given
    bool finished = false;
    std::int32_t finishedOutcome = -1;
    std::int32_t finishedCount = -1;
    bool stoppedOnCorrupt = false;
    std::int32_t blocksOk = 0;
    std::map<std::string, std::uint64_t> written;  // file name -> content size of its last write

private:
    bool gm8;
};

void checkSentinelAndSiblings() {
    std::error_code ec;
    int entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(workspace->root, ec)) {
        ++entries;
        if (entry.path() != workspace->output && entry.path() != workspace->sentinel) {
            broken("a file appeared outside the output folder:", entry.path().string());
        }
    }
    if (ec || entries != 2) broken("the work folder lost an entry");
    std::ifstream in(workspace->sentinel, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content != SentinelText) broken("the sentinel beside the output folder was changed");
}

std::uint32_t littleEndian(const std::uint8_t* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

bool alphaFollows(BmpTransparency rule, const std::uint8_t* rgba, std::size_t pixels, const std::uint8_t* key) {
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = rgba + i * 4;
        const bool keyColoured = p[0] == key[0] && p[1] == key[1] && p[2] == key[2];
        if (rule == BmpTransparency::None) {
            if (p[3] != 255) return false;
        } else if ((p[3] == 0) != keyColoured) {
            return false;
        } else if (!keyColoured && p[3] != 255 &&
                   (rule == BmpTransparency::KeyColour || p[3] < 31 || (255 - p[3]) % 32 != 0)) {
            return false;
        }
    }
    return true;
}

void checkConversion(const std::uint8_t* data, std::size_t size, BmpTransparency rule) {
    EncodedPng png;
    PngDeflater deflater;
    const BmpConversionResult result = convertBmpToPng({data, size}, rule, deflater, png);
    if (result != BmpConversionResult::Ok) {
        if (png.data || png.size != 0) broken("a refused conversion left a PNG");
        return;
    }
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> rgba(
        stbi_load_from_memory(png.data.get(), static_cast<int>(png.size), &width, &height, &channels, 4),
        stbi_image_free);
    if (!rgba) broken("a converted PNG does not decode");
    // Ok means a header of at least 12 bytes: 16-bit sizes in a 12-byte one, 32-bit otherwise.
    const bool os2 = littleEndian(data + 14, 4) == 12;
    const auto storedWidth = static_cast<std::int32_t>(littleEndian(data + 18, os2 ? 2 : 4));
    const auto storedHeight = static_cast<std::int32_t>(littleEndian(data + (os2 ? 20 : 22), os2 ? 2 : 4));
    if (width != storedWidth || height != (storedHeight < 0 ? -storedHeight : storedHeight)) {
        broken("a converted PNG has another size than its BMP");
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::uint8_t* bottomLeft = rgba.get() + (pixels - static_cast<std::size_t>(width)) * 4;
    if (!alphaFollows(rule, rgba.get(), pixels, bottomLeft)) broken("a converted PNG's alpha breaks its rule");
}

void checkConversions(const std::uint8_t* data, std::size_t size) {
    for (BmpTransparency rule :
         {BmpTransparency::None, BmpTransparency::KeyColour, BmpTransparency::KeyColourSmoothEdges}) {
        checkConversion(data, size, rule);
    }
}

// Checks the output folder against what the walk reported, then empties it.
void checkAndEmptyOutput(const CheckingListener& recorder, const OutputFolder& output) {
    std::error_code ec;
    std::size_t present = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(workspace->output, ec)) {
        ++present;
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.is_symlink()) broken("not a regular file in the output:", name);
        const auto found = recorder.written.find(name);
        if (found == recorder.written.end()) broken("a file the walk did not report as written:", name);
        if (entry.file_size() != found->second) {
            broken("file size differs from the content:", name + " " + std::to_string(entry.file_size()) + " vs " +
                                                               std::to_string(found->second));
        }
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bmp") == 0) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            checkConversions(bmp.data(), bmp.size());
        }
    }
    if (ec) broken("cannot list the output folder");
    if (present != recorder.written.size()) broken("a file reported as written is missing");
    if (output.filesWritten() != recorder.blocksOk) {
        broken("filesWritten differs from the blocks written:",
               std::to_string(output.filesWritten()) + " vs " + std::to_string(recorder.blocksOk));
    }
    // Distinct blocks normally give distinct names; where two names coincide the
    // later file replaces the earlier, and only then may the counts differ.
    if (static_cast<std::size_t>(output.filesWritten()) < present) broken("more files than filesWritten");

    for (const fs::directory_entry& entry : fs::directory_iterator(workspace->output, ec)) {
        fs::remove(entry.path(), ec);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    createWorkspace();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkConversions(data, size);
    storeInput(data, size);

    ProjectReader reader;
    OutputFolder output(workspace->output.string());
    GameData game;
    const OpenResult opened = openProjectOrGame(reader, workspace->projectPath, game);
    CheckingListener heard(reader.version == Version800 || reader.version == Version810);
    switch (opened) {
    case OpenOk: break;
    case OpenBadVersion:
    case OpenCorrupt: break;
    case OpenCannotRead: broken("an existing file reported as unreadable");
    default: broken("unknown open result");
    }

    if (opened == OpenOk) {
        if (reader.position() > reader.fileLength) broken("read position past the end after open");
        // Inputs whose last byte is odd are walked with their images converted
        // to PNG, so the conversion's path through the walk is fuzzed too.
        const bool imagesAsPng = (data[size - 1] & 1) != 0;
        std::optional<text::NameDecoder> names;
        if ((data[size - 1] & 2) != 0) {
            names.emplace((data[size - 1] & 4) != 0 ? 932 : text::WesternCodePage, reader.version == Version810);
        }
        ExtractResources(reader, output, &heard,
                         {.workers = 1,
                          .imagesAsPng = imagesAsPng,
                          .names = names ? &*names : nullptr,
                          .game = game.isGame() ? &game : nullptr});
        if (reader.position() > reader.fileLength) broken("read position past the end after the walk");
        if (!heard.finished && !heard.stoppedOnCorrupt) broken("the walk ended without a final event");
        if (heard.finished && heard.finishedOutcome == FinishedComplete && heard.finishedCount != output.filesWritten()) {
            broken("EventFinished(0) count differs from filesWritten");
        }
    } else if (output.filesWritten() != 0 || heard.events != 0) {
        broken("a refused project wrote or reported something");
    }

    checkAndEmptyOutput(heard, output);
    checkSentinelAndSiblings();
    return 0;
}
