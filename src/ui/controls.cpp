// The control classes: how each child window is made, styled, placed and shown.
#include <cstddef>

#include "ui/main_window.h"

namespace tarnwick::ui {

namespace {

// NONCLIENTMETRICSA without its last member, iPaddedBorderWidth: the size
// every Windows version since 2000 accepts.
constexpr UINT MetricsSizeWithoutPaddedBorder = 340;
static_assert(offsetof(NONCLIENTMETRICSA, iPaddedBorderWidth) == MetricsSizeWithoutPaddedBorder);

// Shared by every child control until the program ends. Constant-initialised,
// so it exists before any Control with static storage is constructed, and is
// destroyed (the font deleted) only after all of them.
constinit ScopedFont sharedGuiFont;

constexpr DWORD FieldStyle = WS_CHILD | ES_AUTOHSCROLL | ES_READONLY;            // 0x40000880
constexpr DWORD LogListStyle = WS_CHILD | WS_VSCROLL | LBS_NOINTEGRALHEIGHT;     // 0x40200100

// Adds the sunken client edge after creation and has the frame recomputed.
void addClientEdge(HWND window) {
    SetWindowLongA(window, GWL_EXSTYLE, GetWindowLongA(window, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
}

void place(HWND window, int x, int y, int width, int height) {
    SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER);
}

// The three buttons differ only in id, text, place and whether they start enabled.
void finishButton(HWND window, int id, const char* text, int y, bool enabled) {
    SetWindowLongA(window, GWL_ID, id);
    SetWindowTextA(window, text);
    place(window, 10, y, 80, 22);
    if (!enabled) EnableWindow(window, FALSE);
    ShowWindow(window, SW_SHOW);
}

void finishField(HWND window, int y, const char* text) {
    addClientEdge(window);
    place(window, 95, y, 290, 20);
    SetWindowTextA(window, text);
    ShowWindow(window, SW_SHOW);
}

}  // namespace

HFONT guiFont() { return sharedGuiFont.get(); }

void ensureGuiFont() {
    if (sharedGuiFont) return;
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = MetricsSizeWithoutPaddedBorder;
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, MetricsSizeWithoutPaddedBorder, &metrics, 0);
    metrics.lfMessageFont.lfCharSet = EASTEUROPE_CHARSET;
    sharedGuiFont.reset(CreateFontIndirectA(&metrics.lfMessageFont));
}

Control::Control() { ensureGuiFont(); }

Control::~Control() {
    if (handle != nullptr) {
        DestroyWindow(handle);
        handle = nullptr;
    }
    owner = nullptr;
}

bool Control::create(Control*) { return true; }

bool Control::createChild(Control* parent, const char* windowClass, DWORD style, int childId) {
    auto* main = dynamic_cast<MainWindow*>(parent);
    if (main == nullptr) return false;
    owner = main;
    // A child-window id goes where a top-level window's menu would.
    auto idAsMenu = reinterpret_cast<HMENU>(static_cast<INT_PTR>(childId));
    handle = CreateWindowExA(0, windowClass, nullptr, style, 0, 0, 0, 0, main->handle, idAsMenu,
                             GetModuleHandleA(nullptr), nullptr);
    SendMessageA(handle, WM_SETFONT, reinterpret_cast<WPARAM>(guiFont()), TRUE);
    return true;
}

bool Control::createButton(Control* parent) { return createChild(parent, "Button", WS_CHILD, 0); }
bool Control::createStatic(Control* parent) { return createChild(parent, "Static", WS_CHILD, 0); }
bool Control::createEdit(Control* parent, DWORD style) { return createChild(parent, "Edit", style, 0); }

bool OpenButton::create(Control* parent) {
    if (!createButton(parent)) return false;
    finishButton(handle, OpenButtonId, "Open", 10, true);
    return true;
}

bool SelectButton::create(Control* parent) {
    if (!createButton(parent)) return false;
    finishButton(handle, SelectButtonId, "Select", 35, true);
    return true;
}

bool ExtractButton::create(Control* parent) {
    if (!createButton(parent)) return false;
    finishButton(handle, ExtractButtonId, "Extract!", 63, false);  // enabled once a project is chosen
    return true;
}

bool ProjectField::create(Control* parent) {
    if (!createEdit(parent, FieldStyle)) return false;
    finishField(handle, 11, "GM project from which extract the resources");
    return true;
}

bool FolderField::create(Control* parent) {
    if (!createEdit(parent, FieldStyle)) return false;
    finishField(handle, 36, "Directory where the resources will be saved");
    return true;
}

bool StatusLine::create(Control* parent) {
    if (!createStatic(parent)) return false;
    place(handle, 95, 60, 290, 25);
    ShowWindow(handle, SW_SHOW);  // the text comes from the main window once all children exist
    return true;
}

bool LogList::createListBox(Control* parent, DWORD style) {
    // The id is there from creation on, so the one measure request the list
    // box sends while it is being created reaches measureItem.
    return createChild(parent, "ListBox", style | LBS_OWNERDRAWFIXED, LogListId);
}

bool LogList::create(Control* parent) {
    if (!createListBox(parent, LogListStyle)) return false;
    // A new list box has no rows, so no entry may be left from an earlier one.
    entries.clear();
    addClientEdge(handle);
    place(handle, 10, 90, 375, 280);
    {
        ScopedGetDC dc(handle);
        LOGFONTA font{};
        lstrcpynA(font.lfFaceName, "Terminal", LF_FACESIZE);
        font.lfHeight = -MulDiv(6, GetDeviceCaps(dc, LOGPIXELSY), 72);  // 6 points
        font.lfWeight = FW_NORMAL;
        font.lfCharSet = DEFAULT_CHARSET;
        logFont.reset(CreateFontIndirectA(&font));
        SendMessageA(handle, WM_SETFONT, reinterpret_cast<WPARAM>(logFont.get()), TRUE);
    }
    ShowWindow(handle, SW_SHOW);
    return true;
}

}  // namespace tarnwick::ui
