// Owners for GDI objects and device contexts, so that every font, brush,
// bitmap and DC the window code makes is released exactly once, on every path.
#pragma once

#include <windows.h>

#include <utility>

namespace tarnwick::ui {

// Owns one GDI object (font, brush, bitmap) and deletes it with DeleteObject.
template <typename Handle>
class ScopedGdiObject {
public:
    constexpr ScopedGdiObject() = default;
    explicit ScopedGdiObject(Handle object) : object(object) {}
    ~ScopedGdiObject() { reset(); }

    ScopedGdiObject(const ScopedGdiObject&) = delete;
    ScopedGdiObject& operator=(const ScopedGdiObject&) = delete;
    ScopedGdiObject(ScopedGdiObject&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
    ScopedGdiObject& operator=(ScopedGdiObject&& other) noexcept {
        if (this != &other) reset(std::exchange(other.object, nullptr));
        return *this;
    }

    // Deletes the object held (if any) and takes replacement instead.
    void reset(Handle replacement = nullptr) {
        if (object != nullptr) DeleteObject(object);
        object = replacement;
    }

    Handle get() const { return object; }
    explicit operator bool() const { return object != nullptr; }

private:
    Handle object = nullptr;
};

using ScopedFont = ScopedGdiObject<HFONT>;
using ScopedBrush = ScopedGdiObject<HBRUSH>;
using ScopedBitmap = ScopedGdiObject<HBITMAP>;

// The device context of a window's client area (GetDC), released with ReleaseDC.
class ScopedGetDC {
public:
    explicit ScopedGetDC(HWND window) : window(window), dc(GetDC(window)) {}
    ~ScopedGetDC() {
        if (dc != nullptr) ReleaseDC(window, dc);
    }
    ScopedGetDC(const ScopedGetDC&) = delete;
    ScopedGetDC& operator=(const ScopedGetDC&) = delete;

    operator HDC() const { return dc; }

private:
    HWND window;
    HDC dc;
};

// A memory device context (CreateCompatibleDC), deleted with DeleteDC.
class ScopedMemoryDC {
public:
    explicit ScopedMemoryDC(HDC compatibleWith = nullptr) : dc(CreateCompatibleDC(compatibleWith)) {}
    ~ScopedMemoryDC() {
        if (dc != nullptr) DeleteDC(dc);
    }
    ScopedMemoryDC(const ScopedMemoryDC&) = delete;
    ScopedMemoryDC& operator=(const ScopedMemoryDC&) = delete;

    operator HDC() const { return dc; }

private:
    HDC dc;
};

// Selects an object into a DC for a scope and puts the previous one back, so
// that the object is no longer selected when its owner deletes it.
class ScopedSelectObject {
public:
    ScopedSelectObject(HDC dc, HGDIOBJ object) : dc(dc), previous(SelectObject(dc, object)) {}
    ~ScopedSelectObject() {
        if (previous != nullptr && previous != HGDI_ERROR) SelectObject(dc, previous);
    }
    ScopedSelectObject(const ScopedSelectObject&) = delete;
    ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;

private:
    HDC dc;
    HGDIOBJ previous;
};

}  // namespace tarnwick::ui
