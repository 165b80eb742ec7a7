// Reads the state of a running Tarnwick window for the end-to-end script,
// which drives the program from outside with xdotool.
//   tarnwick_window_probe state         -> open=1 select=1 extract=0 project=... status=...
//   tarnwick_window_probe where TEXT    -> x y  (screen centre of the button with that text)
// Texts are printed on one line each, a line feed as \n. Exit status 1 when
// the main window (class TWK_mainFrame) or the button is not there.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

std::string textOf(HWND window) {
    // GetWindowTextA does not read an edit control's text in another process;
    // WM_GETTEXT, which the system carries across, does.
    char text[1024] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                        &copied);
    std::string escaped;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            escaped += "\\n";
        } else {
            escaped += *p;
        }
    }
    return escaped;
}

// The child of the main window of that class whose text is text (any text if null), in z-order.
HWND child(HWND main, const char* windowClass, const char* text, int skip = 0) {
    HWND found = nullptr;
    while ((found = FindWindowExA(main, found, windowClass, text)) != nullptr) {
        if (skip-- == 0) return found;
    }
    return nullptr;
}

LONG top(HWND window) {
    RECT bounds{};
    GetWindowRect(window, &bounds);
    return bounds.top;
}

}  // namespace

int main(int argc, char** argv) {
    HWND main = FindWindowA("TWK_mainFrame", nullptr);
    if (main == nullptr || argc < 2) return 1;
    if (std::strcmp(argv[1], "state") == 0) {
        auto enabled = [&](const char* text) {
            HWND button = child(main, "Button", text);
            return button != nullptr && IsWindowEnabled(button) ? 1 : 0;
        };
        // The two fields: the project field is the upper one.
        HWND project = child(main, "Edit", nullptr, 0);
        HWND folder = child(main, "Edit", nullptr, 1);
        if (top(folder) < top(project)) std::swap(project, folder);
        std::printf("open=%d select=%d extract=%d project=%s folder=%s status=%s\n", enabled("Open"),
                    enabled("Select"), enabled("Extract!"), textOf(project).c_str(), textOf(folder).c_str(),
                    textOf(child(main, "Static", nullptr)).c_str());
        return 0;
    }
    if (std::strcmp(argv[1], "where") == 0 && argc == 3) {
        HWND button = child(main, "Button", argv[2]);
        if (button == nullptr) return 1;
        RECT bounds{};
        GetWindowRect(button, &bounds);
        std::printf("%ld %ld\n", (bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
        return 0;
    }
    return 1;
}
