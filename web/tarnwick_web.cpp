// The web page's entry point: the core's walk over one project, driven from
// the page's worker script.
//
// The worker reads the user's file straight into a buffer of the module's
// memory (tarnwickProjectBuffer) and calls tarnwickExtract, whose reader
// takes that buffer as its copy of the project; the walk writes every file
// into a folder of the in-memory file system as the command-line tool writes
// it into its folder.
// The walk's events become rows and status lines here, by the rules every
// front end shares (present/event_presenter.h), and each row, status, file
// written and the damage that ended a walk are handed to the worker script at
// once (the functions it sets on the module), which takes each file out of
// memory as soon as it is written, so no more than one output file lies in the
// in-memory file system at a time. The page shows what it is given: it holds
// no text or rule of its own for a walk.
//
// The walk writes the files `tarnwick` writes. The images of 5.3a, 6.x and
// 7.0 projects are BMP files there; the PNG files of `tarnwick --png` are
// made from them only when the page asks for one (a picture in view, a
// download with the PNG box ticked): tarnwickConvertBmp converts one BMP with
// the transparency the walk reported for it, as the tool's walk converts it.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "output/output_folder.h"
#include "reader/project_reader.h"
#include "text/code_page.h"
#include "text/name_decoder.h"
#include "game/game_file.h"
#include "image/bmp_conversion.h"
#include "image/png_encoder.h"
#include "present/event_presenter.h"
#include "present/status_texts.h"
#include "walk/extract_resources.h"

// clang-format off
EM_JS(void, tarnwickShowRow, (int header, const char* text, double position, double length), {
    Module.onWalkRow(header !== 0, UTF8ToString(text), position, length);
});
EM_JS(void, tarnwickShowProgress, (double position, double length), {
    Module.onWalkProgress(position, length);
});
EM_JS(void, tarnwickShowStatus, (const char* first, const char* second), {
    Module.onWalkStatus(UTF8ToString(first), UTF8ToString(second));
});
EM_JS(int, tarnwickTakeFile, (const char* fileName, const char* label, int sound, int transparency), {
    return Module.onWalkFile(UTF8ToString(fileName), UTF8ToString(label), sound !== 0, transparency) ? 1 : 0;
});
EM_JS(void, tarnwickSendDamage, (const char* text), {
    Module.onWalkDamage(UTF8ToString(text));
});
// clang-format on

namespace tarnwick::web {

namespace {

// Follows one walk for the page: every event as the window shows it (a row,
// or the status lines, with the read position for the progress bar); every
// file written, with the label of its resource, whether it is a sound and,
// for a BMP image, the transparency its PNG gets (-1 for any other file);
// and why a walk ended as damaged. A file the worker could not take out of
// memory does not reach the page: it is shown as a file that could not be
// written. It answers as the window does: a corrupt block ends the walk.
class PageListener : public StopOnCorruptListener {
public:
    explicit PageListener(const ProjectReader& reader) : reader(reader) {}

    void onResourceBlock(const ResourceBlock& block) override {
        if (block.result != BlockOk || block.fileName.empty()) return;
        const std::string fileName(block.fileName);
        const std::string label(block.name);
        const int transparency = block.transparency ? static_cast<int>(*block.transparency) : -1;
        fileNotKept =
            tarnwickTakeFile(fileName.c_str(), label.c_str(), block.kind == ResourceKind::Sound, transparency) == 0;
    }
    void onDamage(std::string_view damage) override {
        const std::string text(damage);
        tarnwickSendDamage(text.c_str());
    }

private:
    void heard(std::int32_t kind, std::intptr_t argument, std::int32_t count) override {
        if (kind == EventBlockDone && std::exchange(fileNotKept, false)) {
            argument = BlockCannotWrite;
            ++filesNotKept;
        }
        if (kind == EventFinished && argument == FinishedComplete) count -= filesNotKept;
        const Presented shown = presenter.present(kind, argument, count);
        const double position = static_cast<double>(reader.position());
        const double length = static_cast<double>(reader.fileLength);
        switch (shown.shows) {
        case Presented::Shows::Nothing: tarnwickShowProgress(position, length); break;
        case Presented::Shows::SectionRow:
        case Presented::Shows::ResourceRow:
            tarnwickShowRow(shown.shows == Presented::Shows::SectionRow, shown.text.c_str(), position, length);
            break;
        case Presented::Shows::Status: tarnwickShowStatus(shown.text.c_str(), shown.secondLine.c_str()); break;
        }
    }

    const ProjectReader& reader;
    EventPresenter presenter;
    bool fileNotKept = false;       // the worker could not keep the file of the block just written
    std::int32_t filesNotKept = 0;  // files written that did not reach the page
};

}  // namespace

}  // namespace tarnwick::web

// Room for a project of length bytes in the module's memory, for the worker
// to read the user's file into: the reader then takes it as its copy, so the
// project lies in memory once, with no copy of it staged anywhere. 0 when
// there is no memory for it. Handed to tarnwickExtract, which frees it.
extern "C" EMSCRIPTEN_KEEPALIVE std::uint8_t* tarnwickProjectBuffer(double length) {
    // size_t is 32-bit here: a length beyond it is refused, never wrapped.
    if (!(length >= 0 && length <= static_cast<double>(tarnwick::LargestProject)) ||
        length > static_cast<double>(SIZE_MAX)) {
        return nullptr;
    }
    return new (std::nothrow) std::uint8_t[std::max<std::size_t>(static_cast<std::size_t>(length), 1)];
}

// Frees a buffer of tarnwickProjectBuffer that is not handed to
// tarnwickExtract (the user's file could not be read into it).
extern "C" EMSCRIPTEN_KEEPALIVE void tarnwickDropProjectBuffer(std::uint8_t* bytes) { delete[] bytes; }

// Walks the project in bytes (from tarnwickProjectBuffer; length bytes of it
// filled, the buffer freed here whatever happens) into outputFolder (which
// must exist), images as PNG files when imagesAsPng is not 0, names read in
// codePage (UTF-8 first for 8.1). The rows, the files and the status lines
// (one status for every walk, a failed open's included) reach the worker
// script while the walk runs.
extern "C" EMSCRIPTEN_KEEPALIVE void tarnwickExtract(std::uint8_t* bytes, double length, const char* outputFolder,
                                                     int imagesAsPng, int codePage) {
    using namespace tarnwick;
    std::unique_ptr<std::uint8_t[]> project(bytes);
    ProjectReader reader;
    GameData game;
    const OpenResult opened =
        openProjectOrGameInMemory(reader, std::move(project), static_cast<std::uint64_t>(length), game);
    // A program that is no game, or a damaged game: the page shows why, as
    // the tool does beside the window's status texts.
    if (!game.refusal.empty()) tarnwickSendDamage(game.refusal.c_str());
    if (!game.damage.empty()) tarnwickSendDamage(game.damage.c_str());
    switch (opened) {
    case OpenOk: break;
    case OpenBadVersion: tarnwickShowStatus(StatusBadVersion, ""); return;
    case OpenCannotRead: tarnwickShowStatus(StatusCannotRead, ""); return;
    case OpenCorrupt: tarnwickShowStatus(StatusCorrupt, ""); return;
    }
    OutputFolder output(outputFolder);
    const auto page = static_cast<text::CodePage>(codePage);
    text::NameDecoder names(text::codePageUsable(page) ? page : text::WesternCodePage, reader.version == Version810);
    web::PageListener listener(reader);
    ExtractResources(reader, output, &listener,
                     {.workers = 1,
                      .imagesAsPng = imagesAsPng != 0,
                      .names = &names,
                      .game = game.isGame() ? &game : nullptr});
}

// The status texts the page shows by itself, by name: "intro" (the page is
// ready), "extracting" (a project was given), "cannotRead" (the user's file
// could not be read) and "corrupt" (a file too large for the format is
// refused as damaged); "" for any other name.
extern "C" EMSCRIPTEN_KEEPALIVE const char* tarnwickStatusText(const char* name) {
    using namespace tarnwick;
    static constexpr std::pair<std::string_view, const char*> texts[] = {
        {"intro", StatusIntro},
        {"extracting", StatusExtracting},
        {"cannotRead", StatusCannotRead},
        {"corrupt", StatusCorrupt},
    };
    for (const auto& [key, text] : texts) {
        if (key == name) return text;
    }
    return "";
}

// Whether names can be read in codePage here, for the page's choice of code pages.
extern "C" EMSCRIPTEN_KEEPALIVE int tarnwickCodePageUsable(int codePage) {
    return tarnwick::text::codePageUsable(static_cast<tarnwick::text::CodePage>(codePage)) ? 1 : 0;
}

namespace {

// The PNG of the last conversion, until the worker has taken it (or the next
// conversion starts), and the compressor every conversion uses again.
tarnwick::EncodedPng convertedPng;
tarnwick::PngDeflater pngDeflater;

}  // namespace

// Converts the BMP file in bmp (length bytes, from tarnwickProjectBuffer; freed here)
// to the PNG `tarnwick --png` writes for it: transparency is the one the walk
// reported for the image (0 none, 1 key colour, 2 key colour with smooth
// edges), the conversion the tool's own (convertBmpToPng). Answers a
// BmpConversionResult: on Ok the PNG lies at tarnwickConvertedPng for
// tarnwickConvertedPngSize bytes until tarnwickDropConvertedPng; on anything
// else the tool keeps the BMP as stored, and so does the page. -1 for a
// transparency that is none of the three.
extern "C" EMSCRIPTEN_KEEPALIVE int tarnwickConvertBmp(std::uint8_t* bmp, double length, int transparency) {
    using namespace tarnwick;
    std::unique_ptr<std::uint8_t[]> owned(bmp);
    convertedPng = EncodedPng{};
    if (transparency < static_cast<int>(BmpTransparency::None) ||
        transparency > static_cast<int>(BmpTransparency::KeyColourSmoothEdges)) {
        return -1;
    }
    const std::span<const std::uint8_t> bytes(owned.get(), static_cast<std::size_t>(length));
    return static_cast<int>(
        convertBmpToPng(bytes, static_cast<BmpTransparency>(transparency), pngDeflater, convertedPng));
}

extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* tarnwickConvertedPng() { return convertedPng.data.get(); }
extern "C" EMSCRIPTEN_KEEPALIVE double tarnwickConvertedPngSize() { return static_cast<double>(convertedPng.size); }
extern "C" EMSCRIPTEN_KEEPALIVE void tarnwickDropConvertedPng() { convertedPng = tarnwick::EncodedPng{}; }
