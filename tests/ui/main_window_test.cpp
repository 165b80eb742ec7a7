// The main window: its controls, start-up geometry, minimum size and layout,
// command routing, owner-draw routing, the fields' colours and the keyboard.
#include <windows.h>

#include <doctest/doctest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "present/status_texts.h"
#include "window_test_support.h"

namespace tarnwick::ui::test {
namespace {

// Texts longer than 511 characters come back cut short.
std::string windowText(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string className(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// A handle GetObjectA cannot describe leaves the description all zero.
LOGFONTA fontOf(HGDIOBJ font) {
    LOGFONTA description{};
    GetObjectA(font, sizeof description, &description);
    return description;
}

struct ControlRow {
    const char* name;
    Control* control;
    const char* windowClass;
    int id;
    DWORD style;  // without WS_VISIBLE and WS_DISABLED, which are checked apart
    DWORD exStyle;
    // A width or height of 0 is not checked here. The start-up test checks those sizes against the
    // window.
    int x, y, width, height;  // width and height only for controls that do not follow the window
    const char* text;
    bool enabled;
};

std::vector<ControlRow> controlTable() {
    // Both fields are read-only edit controls that scroll horizontally.
    constexpr DWORD field = WS_CHILD | ES_READONLY | ES_AUTOHSCROLL;
    return {
        {"Open", &mainWindow.openButton, "Button", 100, WS_CHILD, 0, 10, 10, 80, 22, "Open", true},
        {"Select", &mainWindow.selectButton, "Button", 101, WS_CHILD, 0, 10, 35, 80, 22, "Select", true},
        {"Extract", &mainWindow.extractButton, "Button", 102, WS_CHILD, 0, 10, 63, 80, 22, "Extract!", false},
        {"project field", &mainWindow.projectField, "Edit", 0, field, WS_EX_CLIENTEDGE, 95, 11, 0, 20,
         "GM project from which extract the resources", true},
        {"folder field", &mainWindow.folderField, "Edit", 0, field, WS_EX_CLIENTEDGE, 95, 36, 0, 20,
         "Directory where the resources will be saved", true},
        {"status line", &mainWindow.statusLine, "Static", 0, WS_CHILD, 0, 95, 60, 0, 25, StatusIntro, true},
        {"log list", &mainWindow.logList, "ListBox", 104,
         WS_CHILD | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWFIXED, WS_EX_CLIENTEDGE, 10, 90, 0, 0, "", true},
    };
}

TEST_CASE_FIXTURE(ShownMainWindow, "the main window and its controls are made as the program describes them") {
    HWND main = mainWindow.handle;
    CHECK(className(main) == MainWindowClassName);
    // rfind with position 0 tests only whether the title starts with that text. The next line
    // checks that it ends with ')'.
    CHECK(windowText(main).rfind("Tarnwick v2.0 (", 0) == 0);
    CHECK(windowText(main).back() == ')');
    // The system adds WS_CLIPSIBLINGS to every top-level window.
    CHECK((static_cast<DWORD>(GetWindowLongA(main, GWL_STYLE)) & ~WS_CLIPSIBLINGS) ==
          (WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE));
    // The window's user data holds the address of mainWindow.
    CHECK(GetWindowLongPtrA(main, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(&mainWindow));
    CHECK(GetParent(main) == nullptr);
    CHECK(GetMenu(main) == nullptr);

    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    REQUIRE(GetClassInfoExA(GetModuleHandleA(nullptr), MainWindowClassName, &windowClass));
    // A class style of 0 includes neither CS_HREDRAW nor CS_VREDRAW.
    CHECK(windowClass.style == 0);
    CHECK(windowClass.hIcon != nullptr);
    CHECK(windowClass.hCursor == LoadCursorA(nullptr, IDC_ARROW));
    CHECK(windowClass.hbrBackground == GetSysColorBrush(COLOR_BTNFACE));
    CHECK(windowClass.lpszMenuName == nullptr);

    for (const ControlRow& row : controlTable()) {
        const std::string name = row.name;
        CAPTURE(name);
        HWND window = row.control->handle;
        REQUIRE(IsWindow(window));
        // Each control keeps a pointer back to the window that made it.
        CHECK(row.control->owner == &mainWindow);
        CHECK(GetParent(window) == main);
        CHECK(className(window) == row.windowClass);
        CHECK(GetDlgCtrlID(window) == row.id);
        // The list box shows and hides its scroll bar, and WS_VSCROLL with it, as rows come and go.
        const DWORD systemBits = WS_VISIBLE | WS_DISABLED | (row.control == &mainWindow.logList ? WS_VSCROLL : 0);
        const auto style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
        CHECK((style & ~systemBits) == (row.style & ~systemBits));  // so also no WS_TABSTOP
        CHECK(static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)) == row.exStyle);
        CHECK(IsWindowVisible(window));
        CHECK(static_cast<bool>(IsWindowEnabled(window)) == row.enabled);
        // The list box's window text is not compared, since its rows are not its text.
        if (row.control != &mainWindow.logList) CHECK(windowText(window) == row.text);
        const RECT bounds = clientRectOf(window);
        CHECK(bounds.left == row.x);
        CHECK(bounds.top == row.y);
        if (row.width != 0) CHECK(widthOf(bounds) == row.width);
        if (row.height != 0) CHECK(heightOf(bounds) == row.height);
        const auto font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
        // Only the log list carries its own font. Every other control uses the shared GUI font.
        CHECK(font == (row.control == &mainWindow.logList ? mainWindow.logList.logFont.get() : guiFont()));
    }
}

TEST_CASE_FIXTURE(ShownMainWindow, "the controls' font is the message font in Central European, the log's 6-point Terminal") {
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = 340;
    REQUIRE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, 340, &metrics, 0));
    const LOGFONTA gui = fontOf(guiFont());
    CHECK(gui.lfCharSet == EASTEUROPE_CHARSET);
    CHECK(std::string(gui.lfFaceName) == metrics.lfMessageFont.lfFaceName);
    CHECK(gui.lfHeight == metrics.lfMessageFont.lfHeight);
    CHECK(gui.lfWeight == metrics.lfMessageFont.lfWeight);

    HWND list = mainWindow.logList.handle;
    ScopedGetDC listDc(list);
    const LOGFONTA log = fontOf(mainWindow.logList.logFont.get());
    CHECK(std::string(log.lfFaceName) == "Terminal");
    // Six points become pixels at the screen's vertical DPI. At 96 DPI, MulDiv(6, 96, 72) is 8, so
    // lfHeight is -8.
    CHECK(log.lfHeight == -MulDiv(6, GetDeviceCaps(listDc, LOGPIXELSY), 72));
    CHECK(log.lfWeight == FW_NORMAL);
    CHECK(log.lfCharSet == DEFAULT_CHARSET);
    CHECK(log.lfWidth == 0);
    CHECK(log.lfItalic == 0);
    // An lfQuality of 0 is DEFAULT_QUALITY.
    CHECK(log.lfQuality == 0);

    // What the system substitutes for the face is its own business; say which it was.
    ScopedSelectObject selected(listDc, mainWindow.logList.logFont.get());
    char face[LF_FACESIZE] = {};
    GetTextFaceA(listDc, LF_FACESIZE, face);
    // MESSAGE only reports the face the system used; it checks nothing.
    MESSAGE("\"Terminal\" is drawn with the face " << face);
}

TEST_CASE_FIXTURE(ShownMainWindow, "at start the window is 440 x 400, centred, and its children already laid out") {
    RECT outer{};
    GetWindowRect(mainWindow.handle, &outer);
    CHECK(widthOf(outer) == 440);
    CHECK(heightOf(outer) == 400);
    // Centring subtracts half the 440 x 400 size from the screen's middle. On a 1920-pixel-wide
    // screen the left edge is 960 - 220 = 740.
    CHECK(outer.left == GetSystemMetrics(SM_CXSCREEN) / 2 - 220);
    CHECK(outer.top == GetSystemMetrics(SM_CYSCREEN) / 2 - 200);
    CHECK(IsWindowVisible(mainWindow.handle));

    struct Stretched {
        const char* name;
        HWND window;
        int x, y, height;  // height 0: follows the window
    };
    const Stretched rows[] = {
        {"project field", mainWindow.projectField.handle, 95, 11, 20},
        {"folder field", mainWindow.folderField.handle, 95, 36, 20},
        {"status line", mainWindow.statusLine.handle, 95, 60, 25},
        {"log list", mainWindow.logList.handle, 10, 90, 0},
    };
    for (const Stretched& row : rows) {
        const std::string name = row.name;
        CAPTURE(name);
        const RECT bounds = clientRectOf(row.window);
        CHECK(bounds.left == row.x);
        CHECK(bounds.top == row.y);
        // The expected widths and heights come from the outer rectangle and the control's left or
        // top edge, so they hold for any window size.
        CHECK(widthOf(bounds) == expectedWidth(outer, row.x));
        CHECK(heightOf(bounds) == (row.height != 0 ? row.height : expectedHeight(outer, row.y)));
    }
    // Not the sizes their creation gave them.
    CHECK(widthOf(clientRectOf(mainWindow.projectField.handle)) != 290);
    CHECK(heightOf(clientRectOf(mainWindow.logList.handle)) != 280);
}

TEST_CASE_FIXTURE(ShownMainWindow, "a drag keeps the window at least 400 x 400 and lays the children out from it") {
    struct Case {
        const char* name;
        RECT proposed;
        RECT expected;
    };
    const Case cases[] = {
        {"right edge to 300 wide", {100, 100, 400, 600}, {100, 100, 500, 600}},
        {"left edge past the minimum slides the right edge", {200, 100, 500, 600}, {200, 100, 600, 600}},
        {"bottom edge to 300 high", {100, 100, 600, 400}, {100, 100, 600, 500}},
        {"both below the minimum", {100, 100, 350, 250}, {100, 100, 500, 500}},
        {"exactly the minimum", {0, 0, 400, 400}, {0, 0, 400, 400}},
        {"larger", {10, 20, 810, 620}, {10, 20, 810, 620}},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        CAPTURE(name);
        // All three drag edges expect the same rectangle, so the correction always moves the right
        // and bottom edges.
        for (WPARAM edge : {WPARAM{WMSZ_RIGHT}, WPARAM{WMSZ_LEFT}, WPARAM{WMSZ_BOTTOMRIGHT}}) {
            RECT rect = c.proposed;
            // WM_SIZING is answered TRUE once the rectangle has been changed.
            CHECK(SendMessageA(mainWindow.handle, WM_SIZING, edge, reinterpret_cast<LPARAM>(&rect)) == TRUE);
            CHECK(rect.left == c.expected.left);
            CHECK(rect.top == c.expected.top);
            CHECK(rect.right == c.expected.right);
            CHECK(rect.bottom == c.expected.bottom);
            // The children are laid out from the corrected rectangle, not from the proposed one.
            CHECK(widthOf(clientRectOf(mainWindow.folderField.handle)) == expectedWidth(c.expected, 95));
            CHECK(widthOf(clientRectOf(mainWindow.statusLine.handle)) == expectedWidth(c.expected, 95));
            const RECT list = clientRectOf(mainWindow.logList.handle);
            CHECK(widthOf(list) == expectedWidth(c.expected, 10));
            CHECK(heightOf(list) == expectedHeight(c.expected, 90));
        }
    }
}

TEST_CASE_FIXTURE(ShownMainWindow, "resizing lays the children out again and never moves or sizes a button") {
    // 300 x 250: the minimum holds only for a drag; a size set by a program is kept.
    struct ButtonPlace {
        HWND window;
        int y;
    };
    const ButtonPlace buttons[] = {
        {mainWindow.openButton.handle, 10}, {mainWindow.selectButton.handle, 35}, {mainWindow.extractButton.handle, 63}};
    // The last size is the start-up size, which leaves the window as the other tests expect it.
    const SIZE sizes[] = {{800, 600}, {400, 400}, {1000, 700}, {300, 250}, {520, 410}, {440, 400}};
    for (const SIZE& size : sizes) {
        CAPTURE(size.cx);
        CAPTURE(size.cy);
        // A size set this way arrives without WM_SIZING, which is why 300 x 250 is expected to
        // stay.
        SetWindowPos(mainWindow.handle, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOMOVE);
        RECT outer{};
        GetWindowRect(mainWindow.handle, &outer);
        // REQUIRE stops the round if the system did not give the window the asked-for size.
        // Otherwise the layout checks after it would be meaningless.
        REQUIRE(widthOf(outer) == size.cx);
        REQUIRE(heightOf(outer) == size.cy);
        for (const ButtonPlace& button : buttons) {
            const RECT bounds = clientRectOf(button.window);
            CHECK(bounds.left == 10);
            CHECK(bounds.top == button.y);
            CHECK(widthOf(bounds) == 80);
            CHECK(heightOf(bounds) == 22);
        }
        CHECK(widthOf(clientRectOf(mainWindow.projectField.handle)) == expectedWidth(outer, 95));
        const RECT list = clientRectOf(mainWindow.logList.handle);
        CHECK(list.left == 10);
        CHECK(list.top == 90);
        CHECK(widthOf(list) == expectedWidth(outer, 10));
        CHECK(heightOf(list) == expectedHeight(outer, 90));
    }
}

TEST_CASE_FIXTURE(ShownMainWindow, "every layout has the whole status line repainted, background included") {
    HWND status = mainWindow.statusLine.handle;
    struct Case {
        const char* name;
        int width;  // the window's new outer width
    };
    // The same size (WM_SIZE alone: nothing is resized, yet the text is repainted),
    // narrower (the static does not repaint itself when it shrinks) and wider.
    const Case cases[] = {{"same size", MainWindowWidth}, {"narrower", 420}, {"wider", 500}};
    for (const Case& c : cases) {
        const std::string name = c.name;
        CAPTURE(name);
        // Painting everything and then validating the status line empties its update region. Any
        // invalid area afterwards therefore comes from the layout.
        UpdateWindow(mainWindow.handle);
        ValidateRect(status, nullptr);
        REQUIRE_FALSE(GetUpdateRect(status, nullptr, FALSE));
        // The recorder is set up before the layout, so it sees the erase that the layout's
        // invalidation causes.
        MessageRecorder erasing({status}, {WM_ERASEBKGND});
        // An unchanged size would bring no WM_SIZE, so the message is sent with the current client
        // size.
        if (c.width == MainWindowWidth) {
            RECT client{};
            GetClientRect(mainWindow.handle, &client);
            SendMessageA(mainWindow.handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
        } else {
            SetWindowPos(mainWindow.handle, nullptr, 0, 0, c.width, MainWindowHeight, SWP_NOZORDER | SWP_NOMOVE);
        }
        RECT whole{};
        GetClientRect(status, &whole);
        RECT invalid{};
        CHECK(GetUpdateRect(status, &invalid, FALSE));
        // The invalid area must be the whole client area, not just the strip gained or lost.
        CHECK(EqualRect(&invalid, &whole));
        UpdateWindow(status);
        // The system erases at once what was invalidated with erasing, before the
        // paint (for a wider line it also erases the new strip by itself).
        CHECK_FALSE(erasing.seen.empty());
        // Each round returns the window to its start-up size before the next case.
        SetWindowPos(mainWindow.handle, nullptr, 0, 0, MainWindowWidth, MainWindowHeight, SWP_NOZORDER | SWP_NOMOVE);
    }
}

// Which button a routed click reached; the probe keeps the (empty) commands from running.
std::vector<Control*> clicked;
// Returning true tells the window that the probe has handled the click.
bool recordClick(Control& button) {
    clicked.push_back(&button);
    return true;
}

// The probe is global. The destructor removes it so that later tests run the real commands.
struct ProbedClicks : ShownMainWindow {
    ProbedClicks() {
        clicked.clear();
        clickProbe = &recordClick;
    }
    ~ProbedClicks() { clickProbe = nullptr; }
};

TEST_CASE_FIXTURE(ProbedClicks, "only a click notification from one of the three buttons runs its command") {
    struct Case {
        WORD id;
        WORD code;
        Control* expected;
    };
    // Only BN_CLICKED from ids 100 to 102 reaches a button. Id 104 is the log list, and ids 103
    // and 0 belong to no control.
    const Case cases[] = {
        {100, BN_CLICKED, &mainWindow.openButton},
        {101, BN_CLICKED, &mainWindow.selectButton},
        {102, BN_CLICKED, &mainWindow.extractButton},
        {100, BN_SETFOCUS, nullptr},
        {101, BN_KILLFOCUS, nullptr},
        {102, 1, nullptr},  // an accelerator
        {103, BN_CLICKED, nullptr},
        {104, BN_CLICKED, nullptr},
        {0, BN_CLICKED, nullptr},
    };
    for (const Case& c : cases) {
        CAPTURE(c.id);
        CAPTURE(c.code);
        clicked.clear();
        // WM_COMMAND is answered 0 whether or not a button was reached.
        CHECK(SendMessageA(mainWindow.handle, WM_COMMAND, MAKEWPARAM(c.id, c.code), 0) == 0);
        if (c.expected != nullptr) {
            REQUIRE(clicked.size() == 1);
            CHECK(clicked[0] == c.expected);
        } else {
            CHECK(clicked.empty());
        }
    }

    // A real click on a button arrives the same way.
    clicked.clear();
    // BM_CLICK makes the button send BN_CLICKED to the main window, so the probe sees these clicks
    // as it would see real ones.
    SendMessageA(mainWindow.openButton.handle, BM_CLICK, 0, 0);
    SendMessageA(mainWindow.selectButton.handle, BM_CLICK, 0, 0);
    REQUIRE(clicked.size() == 2);
    CHECK(clicked[0] == &mainWindow.openButton);
    CHECK(clicked[1] == &mainWindow.selectButton);
}

TEST_CASE_FIXTURE(ShownMainWindow, "measure and draw requests for other ids are answered 0 and change nothing") {
    mainWindow.logList.addRow("a row", true);
    for (WPARAM id : {WPARAM{0}, WPARAM{100}, WPARAM{103}, WPARAM{105}}) {
        CAPTURE(id);
        MEASUREITEMSTRUCT measure{};
        measure.CtlType = ODT_LISTBOX;
        measure.CtlID = static_cast<UINT>(id);
        // 33 is a sentinel value that a request routed to the log list would overwrite.
        measure.itemHeight = 33;
        CHECK(SendMessageA(mainWindow.handle, WM_MEASUREITEM, id, reinterpret_cast<LPARAM>(&measure)) == 0);
        CHECK(measure.itemHeight == 33);

        PixelCanvas canvas(40, 10);
        // The odd colour marks pixels that no drawing touched.
        canvas.fill(RGB(1, 2, 3));
        DRAWITEMSTRUCT draw{};
        draw.CtlType = ODT_LISTBOX;
        draw.CtlID = static_cast<UINT>(id);
        draw.itemID = 0;
        draw.itemAction = ODA_DRAWENTIRE;
        draw.hwndItem = mainWindow.logList.handle;
        draw.hDC = canvas.dc;
        draw.rcItem = {0, 0, 40, 10};
        CHECK(SendMessageA(mainWindow.handle, WM_DRAWITEM, id, reinterpret_cast<LPARAM>(&draw)) == 0);
        CHECK(draw.rcItem.left == 0);
        CHECK(canvas.at(0, 0) == RGB(1, 2, 3));
        CHECK(canvas.at(20, 5) == RGB(1, 2, 3));
    }
    // The same requests with the log list's id do reach it.
    MEASUREITEMSTRUCT measure{};
    // CtlType and CtlID are left at zero, so only the wParam id routes this request to the log
    // list.
    measure.itemHeight = 33;
    CHECK(SendMessageA(mainWindow.handle, WM_MEASUREITEM, LogListId, reinterpret_cast<LPARAM>(&measure)) == 0);
    CHECK(measure.itemHeight == LogList::RowHeight);
}

// The colours a control paints its client area with, by pixel count.
std::map<COLORREF, int> paintedColours(HWND control) {
    RECT client{};
    GetClientRect(control, &client);
    // The canvas is filled with magenta first, so pixels the control leaves unpainted do not count
    // as any control colour.
    PixelCanvas canvas(client.right, client.bottom);
    canvas.fill(RGB(0xFF, 0x00, 0xFF));
    // PRF_ERASEBKGND makes the control paint its background as well as its text.
    SendMessageA(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(static_cast<HDC>(canvas.dc)),
                 PRF_CLIENT | PRF_ERASEBKGND);
    std::map<COLORREF, int> colours;
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) ++colours[canvas.at(x, y)];
    }
    return colours;
}

TEST_CASE_FIXTURE(ShownMainWindow, "the read-only fields draw grey text on their unchanged background") {
    for (HWND field : {mainWindow.projectField.handle, mainWindow.folderField.handle}) {
        // The first background is asked for again after a different one, so the brush must follow
        // the DC's current background each time.
        for (COLORREF background : {RGB(0xAB, 0xCD, 0xEF), RGB(0xF0, 0xF0, 0xF0), RGB(0xAB, 0xCD, 0xEF)}) {
            ScopedMemoryDC dc;
            SetBkColor(dc, background);
            SetTextColor(dc, RGB(0x12, 0x34, 0x56));
            auto brush = reinterpret_cast<HBRUSH>(
                SendMessageA(mainWindow.handle, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(static_cast<HDC>(dc)),
                             reinterpret_cast<LPARAM>(field)));
            // Only the text colour changes. The brush and the background stay the colour already
            // set in the DC.
            CHECK(GetTextColor(dc) == GetSysColor(COLOR_GRAYTEXT));
            CHECK(GetBkColor(dc) == background);
            REQUIRE(brush != nullptr);
            LOGBRUSH description{};
            REQUIRE(GetObjectA(brush, sizeof description, &description) == sizeof description);
            CHECK(description.lbStyle == BS_SOLID);
            CHECK(description.lbColor == background);
        }
    }

    // The status line keeps what default processing gives it.
    ScopedMemoryDC ours;
    ScopedMemoryDC reference;
    const auto status = reinterpret_cast<LPARAM>(mainWindow.statusLine.handle);
    LRESULT answer = SendMessageA(mainWindow.handle, WM_CTLCOLORSTATIC,
                                  reinterpret_cast<WPARAM>(static_cast<HDC>(ours)), status);
    LRESULT expected = DefWindowProcA(mainWindow.handle, WM_CTLCOLORSTATIC,
                                      reinterpret_cast<WPARAM>(static_cast<HDC>(reference)), status);
    // For the status line the main window returns what default processing returns, and sets the
    // same text colour.
    CHECK(answer == expected);
    CHECK(GetTextColor(ours) == GetTextColor(reference));
    CHECK(GetTextColor(ours) != GetSysColor(COLOR_GRAYTEXT));

    // And so they paint themselves (the controls ask the main window while they paint).
    const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    REQUIRE(grey != text);
    for (HWND field : {mainWindow.projectField.handle, mainWindow.folderField.handle}) {
        auto colours = paintedColours(field);
        // The fields show grey ink and no window-text pixels. The status line below shows the
        // opposite.
        CHECK(colours[grey] > 0);
        CHECK(colours[text] == 0);
    }
    auto statusColours = paintedColours(mainWindow.statusLine.handle);
    CHECK(statusColours[text] > 0);
    CHECK(statusColours[grey] == 0);
}

// Lets the activation of a newly shown window settle (it moves the focus)
// before a test sets the focus itself.
void settle() {
    // Unlike pumpUntil, this waits a fixed time of 300 ms, handling messages as they come.
    const DWORD end = GetTickCount() + 300;
    MSG message{};
    while (GetTickCount() < end) {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        // Sleeps up to 20 ms unless input arrives first.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// Runs inside the message loop once the keys before it have been handled.
HWND focusAfterKeys = nullptr;
void CALLBACK noteFocusAndClose(HWND window, UINT, UINT_PTR, DWORD) {
    // The focus is recorded here, after the keys posted before the timer have been handled.
    focusAfterKeys = GetFocus();
    DestroyWindow(window);  // as closing the window does; the loop must then end
}

TEST_CASE_FIXTURE(ShownMainWindow, "Tab moves no focus, and the loop ends once the window is gone") {
    constexpr UINT_PTR TimerId = 7;
    for (Control* control : {static_cast<Control*>(&mainWindow.openButton), static_cast<Control*>(&mainWindow.projectField)}) {
        // The timer callback destroyed the window in the first round, so the second round needs a
        // new window first.
        if (!IsWindow(mainWindow.handle)) {  // the first round closed it
            tearDownMainWindow();
            showMainWindow();
        }
        HWND start = control->handle;
        SetForegroundWindow(mainWindow.handle);
        settle();
        SetFocus(start);
        REQUIRE(GetFocus() == start);
        for (int i = 0; i < 3; ++i) {
            // 0x000F0001 is a repeat count of 1 with Tab's scan code 0x0F. For the key-up, bits 30
            // and 31 are also set (previously down, now released).
            PostMessageA(start, WM_KEYDOWN, VK_TAB, 0x000F0001);
            PostMessageA(start, WM_KEYUP, VK_TAB, static_cast<LPARAM>(0xC00F0001u));
        }
        focusAfterKeys = nullptr;
        // Timer messages come only once no posted message is waiting.
        SetTimer(mainWindow.handle, TimerId, 50, &noteFocusAndClose);
        const int result = runMessageLoop();
        // After three Tab presses the focus is still on the control it started on, whether that is
        // the button or the field.
        CHECK(focusAfterKeys == start);
        CHECK_FALSE(IsWindow(mainWindow.handle));
        CHECK(result == static_cast<int>(TimerId));  // the wParam of the last message retrieved
    }
}

}  // namespace
}  // namespace tarnwick::ui::test
