// The main window: class registration, creation, the window procedure, the
// layout on resizing, and the start-up, message loop and shutdown of the program.
#include "ui/main_window.h"

#include <commctrl.h>

#include "about.h"
#include "job/progress_display.h"
#include "present/status_texts.h"
#include "ui/commands.h"

namespace tarnwick::ui {

MainWindow mainWindow;
ClickProbe clickProbe = nullptr;

namespace {

constexpr DWORD MainWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;  // 0x02CF0000

// The top-left corner of a child in its parent's client coordinates.
POINT topLeftInParent(HWND child, HWND parent) {
    RECT bounds{};
    GetWindowRect(child, &bounds);
    POINT corner{bounds.left, bounds.top};
    ScreenToClient(parent, &corner);
    return corner;
}

// The client area is reckoned from the outer rectangle less the sizing frames
// (and, for the height, the caption); a stretched child ends 10 pixels inside it.
int stretchedWidth(const RECT& outer, int x) {
    return (outer.right - outer.left) - 2 * GetSystemMetrics(SM_CXFRAME) - x - 10;
}

int stretchedHeight(const RECT& outer, int y) {
    return (outer.bottom - outer.top) - 2 * GetSystemMetrics(SM_CYFRAME) - GetSystemMetrics(SM_CYCAPTION) - y -
           10;
}

void stretchWidth(HWND child, HWND parent, const RECT& outer) {
    POINT corner = topLeftInParent(child, parent);
    RECT bounds{};
    GetWindowRect(child, &bounds);
    SetWindowPos(child, nullptr, 0, 0, stretchedWidth(outer, corner.x), bounds.bottom - bounds.top,
                 SWP_NOZORDER | SWP_NOMOVE);
}

void stretchBoth(HWND child, HWND parent, const RECT& outer) {
    POINT corner = topLeftInParent(child, parent);
    SetWindowPos(child, nullptr, 0, 0, stretchedWidth(outer, corner.x), stretchedHeight(outer, corner.y),
                 SWP_NOZORDER | SWP_NOMOVE);
}

// Dragging an edge past the minimum moves the opposite edge along: the edge
// being dragged (wParam) is not looked at.
void enforceMinimumSize(RECT& proposed) {
    if (proposed.bottom - proposed.top < MinimumWindowHeight) proposed.bottom = proposed.top + MinimumWindowHeight;
    if (proposed.right - proposed.left < MinimumWindowWidth) proposed.right = proposed.left + MinimumWindowWidth;
}

}  // namespace

bool MainWindow::create(Control*) {
    if (handle != nullptr) return false;

    HINSTANCE module = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.lpfnWndProc = &MainWindow::windowProcedure;
    windowClass.hInstance = module;
    windowClass.hIcon = LoadIconA(module, "MAINICON");
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = MainWindowClassName;
    if (RegisterClassExA(&windowClass) == 0) return false;

    handle = CreateWindowExA(0, MainWindowClassName, TARNWICK_WINDOW_TITLE, MainWindowStyle, 0, 0, 0, 0, nullptr,
                             nullptr, module, this);
    // Files dropped from Explorer arrive as WM_DROPFILES.
    DragAcceptFiles(handle, TRUE);

    openButton.create(this);
    selectButton.create(this);
    extractButton.create(this);
    projectField.create(this);
    folderField.create(this);
    statusLine.create(this);
    logList.create(this);

    SetWindowTextA(statusLine.handle, StatusIntro);
    return true;
}

job::JobWindows MainWindow::jobWindows() const {
    return {handle, statusLine.handle, openButton.handle, selectButton.handle, extractButton.handle};
}

void MainWindow::addLogRow(const char* text, bool header, bool utf8) { logList.addRow(text, header, utf8); }

void MainWindow::layoutChildren(const RECT& outer) {
    // While the main window itself is being created its children do not exist yet.
    if (folderField.handle != nullptr) stretchWidth(folderField.handle, handle, outer);
    if (projectField.handle != nullptr) stretchWidth(projectField.handle, handle, outer);
    if (statusLine.handle != nullptr) {
        stretchWidth(statusLine.handle, handle, outer);
        InvalidateRect(statusLine.handle, nullptr, TRUE);  // a static does not repaint its wrapped text itself
    }
    if (logList.handle != nullptr) stretchBoth(logList.handle, handle, outer);
}

template <typename Button>
void MainWindow::click(Button& button) {
    if (clickProbe != nullptr && clickProbe(button)) return;
    button.onClick();
}

// The read-only fields show grey text on the background the system chose for them.
LRESULT MainWindow::colourField(HDC dc) {
    COLORREF background = SetBkColor(dc, RGB(0, 0, 0));  // reading it back by setting it
    SetBkColor(dc, background);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    if (!fieldBrush || background != fieldBrushColour) {
        fieldBrush.reset(CreateSolidBrush(background));
        fieldBrushColour = background;
    }
    return reinterpret_cast<LRESULT>(fieldBrush.get());
}

LRESULT CALLBACK MainWindow::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        auto* creation = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        return 0;
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self == nullptr) {  // the few messages that come before WM_CREATE
        return DefWindowProcA(window, message, wParam, lParam);
    }

    switch (message) {
    case WM_SIZE: {
        RECT outer{};
        GetWindowRect(window, &outer);
        self->layoutChildren(outer);
        return 0;
    }
    case WM_SIZING: {
        auto* proposed = reinterpret_cast<RECT*>(lParam);
        enforceMinimumSize(*proposed);
        self->layoutChildren(*proposed);
        return TRUE;
    }
    case WM_COMMAND:
        // Only a click (notification code 0, the high word) from one of the buttons.
        switch (wParam) {
        case OpenButtonId: self->click(self->openButton); break;
        case SelectButtonId: self->click(self->selectButton); break;
        case ExtractButtonId: self->click(self->extractButton); break;
        default: break;
        }
        return 0;
    case WM_DROPFILES:
        takeDroppedFiles(*self, reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_MEASUREITEM:
        if (wParam == LogListId) self->logList.measureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
        return 0;
    case WM_DRAWITEM:
        if (wParam == LogListId) self->logList.drawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        return 0;
    case job::ProgressEventMessage:
        // An event of the running extraction, handed over by its worker, which
        // waits for the answer.
        return job::handleProgressEvent(*self, *reinterpret_cast<const job::ProgressEvent*>(lParam));
    case WM_CTLCOLORSTATIC: {
        auto control = reinterpret_cast<HWND>(lParam);
        if (control != nullptr && (control == self->projectField.handle || control == self->folderField.handle)) {
            return self->colourField(reinterpret_cast<HDC>(wParam));
        }
        break;
    }
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void showMainWindow() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(INITCOMMONCONTROLSEX);
    controls.dwICC = ICC_STANDARD_CLASSES;
    if (!InitCommonControlsEx(&controls)) InitCommonControls();

    mainWindow.create(nullptr);

    // Sizing sends WM_SIZE, which lays the children out for the first time.
    SetWindowPos(mainWindow.handle, nullptr, 0, 0, MainWindowWidth, MainWindowHeight, SWP_NOZORDER | SWP_NOMOVE);
    RECT outer{};
    GetWindowRect(mainWindow.handle, &outer);
    int x = GetSystemMetrics(SM_CXSCREEN) / 2 - (outer.right - outer.left) / 2;
    int y = GetSystemMetrics(SM_CYSCREEN) / 2 - (outer.bottom - outer.top) / 2;
    SetWindowPos(mainWindow.handle, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    ShowWindow(mainWindow.handle, SW_SHOW);  // whatever show state the program was started with
}

int runMessageLoop() {
    // Without a main window there is nothing to wait for (and a null filter
    // would wait for any window of the thread, forever).
    if (!IsWindow(mainWindow.handle)) return 0;
    MSG message{};
    WPARAM lastWParam = 0;
    // No dialog-style keyboard handling: Tab moves no focus, Enter presses no
    // button. Once the main window is destroyed its handle is stale and
    // GetMessageA answers -1, which ends the loop; no quit message is posted.
    while (GetMessageA(&message, mainWindow.handle, 0, 0) > 0) {
        lastWParam = message.wParam;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(lastWParam);
}

void tearDownMainWindow() {
    Control* children[] = {&mainWindow.openButton,   &mainWindow.selectButton, &mainWindow.extractButton,
                           &mainWindow.projectField, &mainWindow.folderField,  &mainWindow.statusLine};
    for (Control* control : children) {
        if (control->handle != nullptr) DestroyWindow(control->handle);
        control->handle = nullptr;
        control->owner = nullptr;
    }
    mainWindow.logList.logFont.reset();
    UnregisterClassA(MainWindowClassName, GetModuleHandleA(nullptr));
    if (mainWindow.handle != nullptr) DestroyWindow(mainWindow.handle);
    mainWindow.handle = nullptr;
    mainWindow.owner = nullptr;
    // The log list's window went with the main window; its entries stay.
    mainWindow.logList.handle = nullptr;
    mainWindow.fieldBrush.reset();
    mainWindow.fieldBrushColour = CLR_INVALID;
}

}  // namespace tarnwick::ui
