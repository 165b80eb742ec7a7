// The log list: row height, painting rows into a memory DC, following the
// newest row with the list's drawing off meanwhile, and clearing.
#include <windows.h>

#include <doctest/doctest.h>

#include <memory>
#include <string>

#include "window_test_support.h"

namespace tarnwick::ui::test {
namespace {

// Sends message to the log list and waits for its answer. wParam and lParam default to 0 for
// queries that need neither.
LRESULT listMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageA(mainWindow.logList.handle, message, wParam, lParam);
}

// A font without smoothing, so that every pixel is either the row's colour or
// the text colour. The list box selects its own font into the DC it passes;
// the test passes a DC with this one, which drawItem must not replace.
ScopedFont crispFont() {
    // A negative height asks for a character height of 11 logical units. NONANTIALIASED_QUALITY
    // keeps edge pixels from blending into the background.
    return ScopedFont(CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, "Tahoma"));
}

// The first column with ink when text is drawn at x = 0: the glyph's own left bearing.
int leftBearing(HFONT font, const char* text) {
    // Draws the text black on white at x = 0 and scans the canvas column by column from the left.
    // The first column holding any non-white pixel is returned; -1 means nothing was drawn, as for
    // empty text.
    PixelCanvas canvas(200, 20);
    canvas.fill(RGB(255, 255, 255));
    ScopedSelectObject selected(canvas.dc, font);
    SetTextColor(canvas.dc, RGB(0, 0, 0));
    SetBkMode(canvas.dc, TRANSPARENT);
    TextOutA(canvas.dc, 0, 0, text, static_cast<int>(std::string(text).size()));
    for (int x = 0; x < canvas.width; ++x) {
        for (int y = 0; y < canvas.height; ++y) {
            if (canvas.at(x, y) != RGB(255, 255, 255)) return x;
        }
    }
    return -1;
}

// Magenta is neither row colour nor the text colour, so any pixel still magenta after a draw was
// never painted.
constexpr COLORREF Untouched = RGB(0xFF, 0x00, 0xFF);

// Asks the main window to draw row itemId into a canvas whose first rowHeight
// lines are the row's rectangle, rowWidth wide; the rest is left untouched.
DRAWITEMSTRUCT drawRow(PixelCanvas& canvas, UINT itemId, int rowWidth, UINT state = 0,
                       int rowHeight = LogList::RowHeight) {
    // The canvas is filled first so that any pixel the row drawing did not paint can be told apart
    // afterwards.
    canvas.fill(Untouched);
    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_LISTBOX;
    draw.CtlID = LogListId;
    draw.itemID = itemId;
    draw.itemAction = ODA_DRAWENTIRE;
    draw.itemState = state;
    draw.hwndItem = mainWindow.logList.handle;
    draw.hDC = canvas.dc;
    draw.rcItem = {0, 0, rowWidth, rowHeight};
    draw.itemData = itemId;
    // The request goes through the main window, which routes it by control id, and is answered 0.
    CHECK(SendMessageA(mainWindow.handle, WM_DRAWITEM, LogListId, reinterpret_cast<LPARAM>(&draw)) == 0);
    return draw;
}

TEST_CASE_FIXTURE(ShownMainWindow, "every row is 10 pixels high from the list's creation on") {
    CHECK(listMessage(LB_GETITEMHEIGHT, 0) == LogList::RowHeight);
    mainWindow.logList.addRow("Sprites", true);
    mainWindow.logList.addRow("spr_player", false);
    CHECK(listMessage(LB_GETITEMHEIGHT, 0) == LogList::RowHeight);
    CHECK(listMessage(LB_GETITEMHEIGHT, 1) == LogList::RowHeight);
}

TEST_CASE_FIXTURE(ShownMainWindow, "rows are painted in their colour with black text at their indent") {
    struct Case {
        const char* name;
        bool header;
        const char* text;
        int rowWidth;
        COLORREF colour;
        int indent;
    };
    // Header rows are 0xDDDDDD with an indent of 2, plain rows white with an indent of 12. The two
    // 60-pixel cases carry text wider than their row, so any ink at x >= 60 would show the text is
    // not clipped to rcItem.
    const Case cases[] = {
        {"header", true, "Backgrounds", 120, 0xDDDDDD, 2},
        {"plain", false, "bg_sky_0.png", 120, 0xFFFFFF, 12},
        {"plain row narrower than its text", false, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", 60, 0xFFFFFF, 12},
        {"header row narrower than its text", true, "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", 60, 0xDDDDDD, 2},
    };
    ScopedFont font = crispFont();
    for (const Case& c : cases) {
        const std::string name = c.name;
        CAPTURE(name);
        mainWindow.logList.clear();
        // A first row of the other kind makes the drawn row index 1. If drawItem drew entry 0
        // instead, the colour or indent would come out wrong.
        mainWindow.logList.addRow("first", !c.header);
        mainWindow.logList.addRow(c.text, c.header);

        // The canvas is two rows high, so the second band of LogList::RowHeight lines must stay
        // Untouched.
        PixelCanvas canvas(120, 2 * LogList::RowHeight);
        ScopedSelectObject selected(canvas.dc, font.get());
        DRAWITEMSTRUCT draw = drawRow(canvas, 1, c.rowWidth);
        CHECK(draw.rcItem.left == c.indent);

        int firstInk = -1;
        bool onlyRowAndText = true;
        for (int y = 0; y < canvas.height; ++y) {
            for (int x = 0; x < canvas.width; ++x) {
                const COLORREF pixel = canvas.at(x, y);
                // The first pixel painted outside the row fails once. Setting y to canvas.height
                // ends both loops, so one bad row does not flood the report.
                if (y >= LogList::RowHeight || x >= c.rowWidth) {
                    if (pixel != Untouched) {
                        FAIL_CHECK("painted outside the row at " << x << "," << y);
                        y = canvas.height;
                        break;
                    }
                    continue;
                }
                // firstInk keeps the leftmost text-coloured column over all lines of the row.
                if (pixel == LogList::RowTextColour) {
                    if (firstInk < 0 || x < firstInk) firstInk = x;
                } else if (pixel != c.colour) {
                    onlyRowAndText = false;
                }
            }
        }
        CHECK(onlyRowAndText);
        // The ink must start at the indent plus the glyph's own bearing. For the header case that
        // is 2 plus the first column leftBearing finds for "Backgrounds".
        CHECK(firstInk == c.indent + leftBearing(font.get(), c.text));

        // Selection and focus change nothing that can be seen.
        PixelCanvas selectedCanvas(120, 2 * LogList::RowHeight);
        ScopedSelectObject selectedFont(selectedCanvas.dc, font.get());
        // ODS_SELECTED and ODS_FOCUS are passed together. The comparison below stops at the first
        // pixel that differs.
        drawRow(selectedCanvas, 1, c.rowWidth, ODS_SELECTED | ODS_FOCUS);
        bool same = true;
        for (int y = 0; y < canvas.height && same; ++y) {
            for (int x = 0; x < canvas.width && same; ++x) same = canvas.at(x, y) == selectedCanvas.at(x, y);
        }
        CHECK(same);
    }
}

// Reads b at a's size, so b must be at least as large as a.
bool samePixels(const PixelCanvas& a, const PixelCanvas& b) {
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (a.at(x, y) != b.at(x, y)) return false;
        }
    }
    return true;
}

TEST_CASE_FIXTURE(ShownMainWindow, "a row's text is drawn on one line, centred in the row, '&' marking a mnemonic") {
    // Rows taller than the text, so that centring shows; "A&B" draws AB with
    // the B underlined, "A&&B" draws A&B.
    constexpr int Width = 120;
    // At 24 pixels the row is taller than the font, so DT_VCENTER moves the text down and centring
    // shows in the pixels.
    constexpr int Height = 24;
    ScopedFont font = crispFont();
    for (const char* text : {"A&B", "A&&B", "Sprites"}) {
        const std::string shown = text;
        CAPTURE(shown);
        for (bool header : {false, true}) {
            CAPTURE(header);
            mainWindow.logList.clear();
            mainWindow.logList.addRow(text, header);
            PixelCanvas drawn(Width, Height);
            ScopedSelectObject drawnFont(drawn.dc, font.get());
            drawRow(drawn, 0, Width, 0, Height);

            // The same row drawn by DrawTextA itself with the given flags.
            const COLORREF rowColour = header ? LogList::HeaderRowColour : LogList::PlainRowColour;
            // The reference canvas is filled with the row colour and drawn with the same font,
            // colours and indent that the row drawing uses. It differs from the row only in the
            // DrawTextA flags it is given.
            auto drawnBySystem = [&](UINT flags) {
                auto canvas = std::make_unique<PixelCanvas>(Width, Height);
                canvas->fill(rowColour);
                ScopedSelectObject selected(canvas->dc, font.get());
                SetTextColor(canvas->dc, LogList::RowTextColour);
                SetBkColor(canvas->dc, rowColour);
                RECT textArea{header ? LogList::HeaderIndent : LogList::PlainIndent, 0, Width, Height};
                DrawTextA(canvas->dc, text, -1, &textArea, flags);
                return canvas;
            };
            // Equal pixels mean drawItem draws with DT_SINGLELINE | DT_VCENTER and without
            // DT_NOPREFIX.
            CHECK(samePixels(drawn, *drawnBySystem(DT_SINGLELINE | DT_VCENTER)));
            // Each flag shows in these pixels: not centred, or the ampersand drawn as it is.
            CHECK_FALSE(samePixels(drawn, *drawnBySystem(DT_SINGLELINE)));
            // DT_NOPREFIX changes the pixels only when the text contains '&', so "Sprites" skips
            // this check.
            if (shown.find('&') != std::string::npos) {
                CHECK_FALSE(samePixels(drawn, *drawnBySystem(DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX)));
            }
        }
    }
}

TEST_CASE_FIXTURE(ShownMainWindow, "a request for a row without an entry draws nothing") {
    mainWindow.logList.addRow("Sounds", true);
    // With a single entry, index 0 is the only valid row. The ids tried are -1, the two just past
    // the end and a very large one.
    for (UINT itemId : {static_cast<UINT>(-1), 1u, 2u, 0x7FFFFFFFu}) {
        CAPTURE(itemId);
        PixelCanvas canvas(40, LogList::RowHeight);
        DRAWITEMSTRUCT draw = drawRow(canvas, itemId, 40);
        // rcItem.left is still 0, which shows that no indent was applied to a row that does not
        // exist.
        CHECK(draw.rcItem.left == 0);
        bool untouched = true;
        for (int y = 0; y < canvas.height; ++y) {
            for (int x = 0; x < canvas.width; ++x) untouched = untouched && canvas.at(x, y) == Untouched;
        }
        CHECK(untouched);
    }
    // The one real entry does get drawn.
    PixelCanvas canvas(40, LogList::RowHeight);
    drawRow(canvas, 0, 40);
    // Pixel (0,0) takes the header colour, so the same canvas and call do paint when the entry
    // exists.
    CHECK(canvas.at(0, 0) == LogList::HeaderRowColour);
}

TEST_CASE_FIXTURE(ShownMainWindow, "after every added row the newest is selected and in view") {
    RECT client{};
    GetClientRect(mainWindow.logList.handle, &client);
    // For example, a 250-pixel client area holds 25 rows of 10 pixels. Adding 75 rows then forces
    // the list to scroll.
    const int visibleRows = heightOf(client) / LogList::RowHeight;
    REQUIRE(visibleRows > 1);
    const int rows = 3 * visibleRows;

    for (int i = 0; i < rows; ++i) {
        CAPTURE(i);
        // Every tenth row, starting with row 0, is a header.
        mainWindow.logList.addRow(("row " + std::to_string(i)).c_str(), i % 10 == 0);
        CHECK(mainWindow.logList.entries.size() == static_cast<std::size_t>(i + 1));
        CHECK(mainWindow.logList.entries.back().text == "row " + std::to_string(i));
        CHECK(mainWindow.logList.entries.back().header == (i % 10 == 0));
        CHECK(listMessage(LB_GETCOUNT) == i + 1);
        CHECK(listMessage(LB_GETITEMDATA, static_cast<WPARAM>(i)) == i);
        CHECK(listMessage(LB_GETCURSEL) == i);
        const auto top = static_cast<int>(listMessage(LB_GETTOPINDEX));
        // The newest row must lie between the top index and the last fully visible row, whatever
        // the scroll position.
        CHECK(top <= i);
        CHECK(i < top + visibleRows);
    }
    CHECK(listMessage(LB_GETTOPINDEX) > 0);  // it did have to scroll
    CHECK((GetWindowLongA(mainWindow.logList.handle, GWL_STYLE) & WS_VSCROLL) != 0);
}

TEST_CASE_FIXTURE(ShownMainWindow, "each row is added and selected while the list's drawing is switched off") {
    // Only these three messages to the list are recorded, in the order they are sent.
    MessageRecorder recorder({mainWindow.logList.handle}, {WM_SETREDRAW, LB_ADDSTRING, LB_SETCURSEL});
    mainWindow.logList.addRow("Sprites", true);
    mainWindow.logList.addRow("hero", false);
    std::string order;
    for (const MessageRecorder::Seen& seen : recorder.seen) {
        if (!order.empty()) order += ", ";
        // wParam is appended for WM_SETREDRAW (0 off, 1 on) and for LB_SETCURSEL (the index).
        // LB_ADDSTRING gets no number.
        order += seen.message == WM_SETREDRAW ? "redraw " : seen.message == LB_ADDSTRING ? "add" : "select ";
        if (seen.message != LB_ADDSTRING) order += std::to_string(seen.wParam);
    }
    // Each addRow turns drawing off, adds the row, selects its index and turns drawing back on, in
    // that order.
    CHECK(order == "redraw 0, add, select 0, redraw 1, redraw 0, add, select 1, redraw 1");
}

TEST_CASE_FIXTURE(ShownMainWindow, "clear removes every row and entry, and the next row is row 0") {
    for (int i = 0; i < 5; ++i) mainWindow.logList.addRow("row", i == 0);
    mainWindow.logList.clear();
    CHECK(listMessage(LB_GETCOUNT) == 0);
    CHECK(mainWindow.logList.entries.empty());

    mainWindow.logList.addRow("Various resources", true);
    CHECK(listMessage(LB_GETCOUNT) == 1);
    CHECK(listMessage(LB_GETCURSEL) == 0);
    // The item data starts again at 0, so the index given to new rows restarts with the cleared
    // list.
    CHECK(listMessage(LB_GETITEMDATA, 0) == 0);
    REQUIRE(mainWindow.logList.entries.size() == 1);
    CHECK(mainWindow.logList.entries[0].text == "Various resources");
}

TEST_CASE_FIXTURE(ShownMainWindow, "a text is copied when its row is added") {
    char text[] = "Game icon";
    // Changing the caller's buffer after addRow must leave the entry's text unchanged.
    mainWindow.logList.addRow(text, false);
    text[0] = 'X';
    CHECK(mainWindow.logList.entries[0].text == "Game icon");
}

}  // namespace
}  // namespace tarnwick::ui::test
