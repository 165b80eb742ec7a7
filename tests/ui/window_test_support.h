// Shared by the window tests: the main window shown for one test case, and
// memory device contexts whose pixels can be read back.
#pragma once

#include <windows.h>

#include <doctest/doctest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "ui/gdi_owners.h"
#include "ui/main_window.h"

namespace tarnwick::ui::test {

// Shows the program's one main window as start-up does, and closes and tears
// it down as the program does when the user closes it.
struct ShownMainWindow {
    ShownMainWindow() {
        showMainWindow();
        REQUIRE(IsWindow(mainWindow.handle));
    }
    ~ShownMainWindow() {
        if (IsWindow(mainWindow.handle)) DestroyWindow(mainWindow.handle);
        tearDownMainWindow();
    }
};

// A child's rectangle in the main window's client coordinates.
inline RECT clientRectOf(HWND child) {
    RECT bounds{};
    GetWindowRect(child, &bounds);
    MapWindowPoints(nullptr, mainWindow.handle, reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

inline int widthOf(const RECT& r) { return r.right - r.left; }
inline int heightOf(const RECT& r) { return r.bottom - r.top; }

// The layout rule: a stretched child ends 10 pixels inside the client area
// reckoned from the outer rectangle less the sizing frames and the caption.
inline int expectedWidth(const RECT& outer, int x) {
    return widthOf(outer) - 2 * GetSystemMetrics(SM_CXFRAME) - x - 10;
}
inline int expectedHeight(const RECT& outer, int y) {
    return heightOf(outer) - 2 * GetSystemMetrics(SM_CYFRAME) - GetSystemMetrics(SM_CYCAPTION) - y - 10;
}

// A 32-bit top-down DIB section selected into a memory DC.
class PixelCanvas {
public:
    PixelCanvas(int width, int height) : width(width), height(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top-down: row 0 first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap.reset(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        REQUIRE(bitmap);
        pixels = static_cast<std::uint32_t*>(bits);
        selection = SelectObject(dc, bitmap.get());
    }
    ~PixelCanvas() { SelectObject(dc, selection); }
    PixelCanvas(const PixelCanvas&) = delete;
    PixelCanvas& operator=(const PixelCanvas&) = delete;

    void fill(COLORREF colour) {
        GdiFlush();
        for (int i = 0; i < width * height; ++i) pixels[i] = toPixel(colour);
    }

    // The colour at x, y as a COLORREF (0x00BBGGRR).
    COLORREF at(int x, int y) const {
        GdiFlush();
        std::uint32_t p = pixels[y * width + x];  // 0x00RRGGBB
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }

    static std::uint32_t toPixel(COLORREF c) {
        return (std::uint32_t{GetRValue(c)} << 16) | (std::uint32_t{GetGValue(c)} << 8) | GetBValue(c);
    }

    ScopedMemoryDC dc;
    const int width;
    const int height;

private:
    ScopedBitmap bitmap;
    std::uint32_t* pixels = nullptr;
    HGDIOBJ selection = nullptr;
};

// Records, in order, the messages of the given kinds that reach the given
// windows of this thread, before their own procedures handle them: the
// windows are subclassed for the recorder's life. One recorder at a time.
class MessageRecorder {
public:
    struct Seen {
        HWND window;
        UINT message;
        WPARAM wParam;
    };

    MessageRecorder(std::vector<HWND> windows, std::vector<UINT> kinds) : kinds(std::move(kinds)) {
        REQUIRE(active == nullptr);
        active = this;
        for (HWND window : windows) {
            auto own = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MessageRecorder::record)));
            REQUIRE(static_cast<bool>(own));
            procedures.emplace_back(window, own);
        }
    }
    ~MessageRecorder() {
        for (const auto& [window, own] : procedures) {
            if (IsWindow(window)) SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
        }
        active = nullptr;
    }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<Seen> seen;

private:
    static LRESULT CALLBACK record(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        MessageRecorder& self = *active;
        for (UINT kind : self.kinds) {
            if (kind == message) self.seen.push_back({window, message, wParam});
        }
        for (const auto& [subclassed, own] : self.procedures) {
            if (subclassed == window) return CallWindowProcA(own, window, message, wParam, lParam);
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    static inline MessageRecorder* active = nullptr;
    std::vector<UINT> kinds;
    std::vector<std::pair<HWND, WNDPROC>> procedures;
};

}  // namespace tarnwick::ui::test
