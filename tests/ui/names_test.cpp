// Names through the window and through tarnwick.exe: the files are created
// under their UTF-16 names and the rows are drawn as UTF-16. 8.1 projects
// hold UTF-8, whatever the system's code page; the window reads older
// projects' names in the system's code page, as Game Maker itself wrote
// them, so their files and rows are what Game Maker's own would be.
#include <windows.h>

#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "gm8_project_writer.h"
#include "job_test_support.h"
#include "system_call_hook.h"
#include "text/wide.h"

namespace tarnwick::ui::test {
namespace {

namespace gm8 = fixture::gm8;

// "przedszkołą" as 8.1 stores it (UTF-8), as 8.0 stores it on a Central
// European Windows (code page 1250), and as the UTF-16 a file name needs.
const std::string PolishUtf8 = "przedszko\xC5\x82\xC4\x85";
const std::string Polish1250 = "przedszko\xB3\xB9";
const std::wstring PolishWide = L"przedszko\u0142\u0105";

// A project of version whose one background is named name.
fixture::Bytes projectWithBackground(std::int32_t version, const std::string& name) {
    gm8::Project project;
    project.version = version;
    gm8::Background background;
    background.name = name;
    background.image = gm8::bgraImage(4, 3, 2);
    project.backgrounds.entries = {background};
    return gm8::buildProject(project);
}

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

bool fileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// What the row drawing functions were asked to draw.
std::vector<std::wstring> drawnWide;
std::vector<std::string> drawnNarrow;
decltype(&DrawTextW) systemDrawTextW = nullptr;
decltype(&DrawTextA) systemDrawTextA = nullptr;

int WINAPI recordDrawTextW(HDC dc, LPCWSTR text, int length, LPRECT rect, UINT format) {
    drawnWide.emplace_back(text);
    return systemDrawTextW(dc, text, length, rect, format);
}
int WINAPI recordDrawTextA(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format) {
    drawnNarrow.emplace_back(text);
    return systemDrawTextA(dc, text, length, rect, format);
}

// Asks the main window to draw row into a small canvas, as the list box does,
// with only this drawing recorded.
void drawRow(UINT row) {
    drawnWide.clear();
    drawnNarrow.clear();
    PixelCanvas canvas(200, LogList::RowHeight);
    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_LISTBOX;
    draw.CtlID = LogListId;
    draw.itemID = row;
    draw.itemAction = ODA_DRAWENTIRE;
    draw.hwndItem = mainWindow.logList.handle;
    draw.hDC = canvas.dc;
    draw.rcItem = {0, 0, 200, LogList::RowHeight};
    SendMessageA(mainWindow.handle, WM_DRAWITEM, LogListId, reinterpret_cast<LPARAM>(&draw));
}

}  // namespace

TEST_CASE_FIXTURE(CommandWindow, "a name is saved and drawn as UTF-16; an 8.0 name as the system's code page reads it") {
    TempFolder temp;
    const std::string out = temp / "out";
    SystemCallHook hookW("USER32.dll", "DrawTextW", &recordDrawTextW, &systemDrawTextW);
    SystemCallHook hookA("USER32.dll", "DrawTextA", &recordDrawTextA, &systemDrawTextA);

    SUBCASE("8.1: UTF-8") {
        const std::string project = temp / "game.gm81";
        REQUIRE(fixture::writeFile(project, projectWithBackground(810, PolishUtf8)));
        runJob(project, out);
        CHECK(statusText() == "Task finished successfully.\nExtracted 2 files.");
        CHECK(fileExists(wide(out) + L"\\background_" + PolishWide + L"[0].png"));
        REQUIRE(mainWindow.logList.entries.size() == 6);
        const LogEntry& row = mainWindow.logList.entries[5];
        CHECK(row.text == PolishUtf8);
        CHECK(row.utf8);
        drawRow(5);
        CHECK(drawnWide == std::vector<std::wstring>{PolishWide});
        CHECK(drawnNarrow.empty());
        // A header row of the same job is drawn as before.
        drawRow(4);
        CHECK(drawnNarrow == std::vector<std::string>{"Backgrounds"});
    }
    SUBCASE("8.0: the bytes as the system's code page reads them") {
        const std::string project = temp / "game.gmk";
        REQUIRE(fixture::writeFile(project, projectWithBackground(800, Polish1250)));
        runJob(project, out);
        CHECK(statusText() == "Task finished successfully.\nExtracted 2 files.");
        // The file is where the system's own narrow functions find that name.
        const std::string fileName = out + "\\background_" + Polish1250 + "[0].png";
        CHECK(GetFileAttributesA(fileName.c_str()) != INVALID_FILE_ATTRIBUTES);
        const std::wstring asTheSystemReadsIt = text::toWide(Polish1250, text::SystemAnsiCodePage);
        REQUIRE(mainWindow.logList.entries.size() == 6);
        CHECK(mainWindow.logList.entries[5].text == text::wideToUtf8(asTheSystemReadsIt));
        CHECK(mainWindow.logList.entries[5].utf8);
        drawRow(5);
        CHECK(drawnWide == std::vector<std::wstring>{asTheSystemReadsIt});
        CHECK(drawnNarrow.empty());
    }
}

// The path of tarnwick.exe, from the test program's own folder.
std::wstring toolPath() {
    wchar_t own[MAX_PATH] = {};
    REQUIRE(GetModuleFileNameW(nullptr, own, MAX_PATH) > 0);
    std::wstring path = own;
    path.erase(path.find_last_of(L"\\/") + 1);
    for (const char c : std::string(TARNWICK_TOOL_FROM_TESTS)) path.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
    return path;
}

// Runs tarnwick.exe with arguments (ASCII) and answers its exit status.
DWORD runTool(const std::string& arguments) {
    std::wstring command = L"\"" + toolPath() + L"\" " + wide(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    REQUIRE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                           &startup, &process));
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1000;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

TEST_CASE("tarnwick.exe creates the files of non-ASCII names under their UTF-16 names") {
    TempFolder temp;
    std::string arguments;
    SUBCASE("8.1: UTF-8") {
        const std::string project = temp / "game.gm81";
        REQUIRE(fixture::writeFile(project, projectWithBackground(810, PolishUtf8)));
        arguments = "\"" + project + "\"";
    }
    SUBCASE("8.0 with --codepage 1250") {
        const std::string project = temp / "game.gmk";
        REQUIRE(fixture::writeFile(project, projectWithBackground(800, Polish1250)));
        arguments = "--codepage 1250 \"" + project + "\"";
    }
    const std::string out = temp / "out";
    CHECK(runTool(arguments + " -q -d \"" + out + "\"") == 0);
    CHECK(fileExists(wide(out) + L"\\background_" + PolishWide + L"[0].png"));
    CHECK(fileExists(wide(out) + L"\\various_gameicon.ico"));
}

}  // namespace tarnwick::ui::test
