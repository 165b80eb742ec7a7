// The main window and its controls: one class per window, all deriving from
// Control, held by the one MainWindow object of the program.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "job/extraction_job.h"
#include "job/job_view.h"
#include "present/status_texts.h"
#include "ui/gdi_owners.h"

namespace tarnwick::ui {

class MainWindow;

// Control ids. 103 is not used; the fields and the status line have none (0).
inline constexpr int OpenButtonId = 100;
inline constexpr int SelectButtonId = 101;
inline constexpr int ExtractButtonId = 102;
inline constexpr int LogListId = 104;

inline constexpr char MainWindowClassName[] = "TWK_mainFrame";
inline constexpr int MainWindowWidth = 440;  // outer size at start-up
inline constexpr int MainWindowHeight = 400;
inline constexpr int MinimumWindowWidth = 400;  // kept while the user drags an edge
inline constexpr int MinimumWindowHeight = 400;

// The font of every child control but the log list: the system's message font
// with the Central European character set. Made by the first Control
// construction (ensureGuiFont); it lives until the program ends.
HFONT guiFont();
void ensureGuiFont();

// The base of every window object: its window and the main window that holds it.
class Control {
public:
    Control();  // handle and owner null; makes guiFont on the first construction
    virtual ~Control();  // destroys the window if there is one

    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Makes the object's window as a child of parent. In Control itself it
    // does nothing. Returns true once the window-making step has run (the
    // window may still be absent: creation failures are not reported), false
    // when that step could not run.
    virtual bool create(Control* parent);

    HWND handle = nullptr;       // null until create has made it, null again once destroyed
    MainWindow* owner = nullptr;  // the holding main window; null for the main window itself

protected:
    // The window-making steps shared by the control classes. Each sets owner,
    // creates a hidden child of the given class at 0,0 with size 0x0 and no
    // text, stores it in handle unchecked and gives it guiFont. Returns false
    // only when parent is not the MainWindow; true otherwise.
    bool createButton(Control* parent);                // "Button", WS_CHILD
    bool createStatic(Control* parent);                // "Static", WS_CHILD
    bool createEdit(Control* parent, DWORD style);     // "Edit", the given style
    bool createChild(Control* parent, const char* windowClass, DWORD style, int childId);
};

class OpenButton : public Control {
public:
    bool create(Control* parent) override;
    virtual void onClick();  // chooses the project file
};

class SelectButton : public Control {
public:
    bool create(Control* parent) override;
    virtual void onClick();  // chooses the output folder
};

class ExtractButton : public Control {
public:
    bool create(Control* parent) override;
    virtual void onClick();  // starts the extraction
};

class ProjectField : public Control {
public:
    bool create(Control* parent) override;
};

class FolderField : public Control {
public:
    bool create(Control* parent) override;
};

class StatusLine : public Control {
public:
    bool create(Control* parent) override;
};

// One row of the log list.
struct LogEntry {
    std::string text;  // copied when the row is added
    bool header;       // a section header row (grey) rather than a plain row (white)
    bool utf8 = false; // text is UTF-8 (an 8.1 name), drawn as UTF-16; else in the system's code page
};

// The owner-drawn log list. The list box stores no texts: row i is drawn from entries[i].
class LogList : public Control {
public:
    static constexpr int RowHeight = 10;
    static constexpr COLORREF HeaderRowColour = 0xDDDDDD;
    static constexpr COLORREF PlainRowColour = 0xFFFFFF;
    static constexpr COLORREF RowTextColour = 0x000000;
    static constexpr int HeaderIndent = 2;  // text start from the row's left edge
    static constexpr int PlainIndent = 12;

    bool create(Control* parent) override;
    // createChild for "ListBox" with the owner-draw flag added to style and
    // the id 104 from creation on. Returns as createChild.
    virtual bool createListBox(Control* parent, DWORD style);
    virtual void measureItem(MEASUREITEMSTRUCT* item);  // every row is RowHeight high
    virtual void drawItem(DRAWITEMSTRUCT* item);        // paints one row from its entry

    // Appends a row (text copied) and selects it, which scrolls it into view.
    // utf8: the text is UTF-8, not in the system's code page.
    void addRow(const char* text, bool header, bool utf8 = false);
    // Removes every row and every entry.
    void clear();

    ScopedFont logFont;  // "Terminal", 6 points; made by create, deleted by tearDownMainWindow
    std::vector<LogEntry> entries;
};

class MainWindow : public Control, public job::JobView {
public:
    // Registers the window class, creates the main window and its children and
    // shows StatusIntro. parent is not used. Returns false, doing nothing, when
    // the main window exists already or the class cannot be registered; true
    // otherwise, whether or not the later steps succeed.
    bool create(Control* parent) override;

    // Stretches the fields, the status line (width) and the log list (width
    // and height) to outer, the main window's outer rectangle in screen
    // coordinates. Nothing moves; the buttons are never touched.
    void layoutChildren(const RECT& outer);

    // What the extraction job reaches of the window.
    job::JobWindows jobWindows() const override;
    void addLogRow(const char* text, bool header, bool utf8) override;

    OpenButton openButton;
    SelectButton selectButton;
    ExtractButton extractButton;
    ProjectField projectField;
    FolderField folderField;
    StatusLine statusLine;
    LogList logList;
    job::ExtractionJob job;

private:
    friend void tearDownMainWindow();
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT colourField(HDC dc);
    template <typename Button>
    void click(Button& button);

    // The background brush answered for the two read-only fields, kept for as
    // long as their background colour stays the same.
    ScopedBrush fieldBrush;
    COLORREF fieldBrushColour = CLR_INVALID;
};

// The one main window of the program, built before the entry point runs.
extern MainWindow mainWindow;

// The three steps of the entry point, in this order.
void showMainWindow();  // creates, sizes to 440x400, centres and shows the main window
// Runs until the main window is gone. Returns the wParam of the last message
// retrieved (0 if none, or at once if there is no main window).
int runMessageLoop();
void tearDownMainWindow();  // destroys what is left, deletes logFont, unregisters the class

// For tests only: when set, a click routed to a button is handed to the probe
// first; if it answers true, the button's onClick is not run. Null in the program.
using ClickProbe = bool (*)(Control& button);
extern ClickProbe clickProbe;

}  // namespace tarnwick::ui
