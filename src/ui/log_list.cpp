// The log list's rows: appended and cleared from the entries, measured and
// painted by the window procedure's owner-draw requests.
#include "ui/main_window.h"

#include "text/wide.h"

namespace tarnwick::ui {

void LogList::addRow(const char* text, bool header, bool utf8) {
    entries.push_back(LogEntry{text != nullptr ? text : "", header, utf8});
    const WPARAM newest = entries.size() - 1;
    // Drawing stays off until the row is selected and scrolled into view, so
    // the list never paints the intermediate state.
    SendMessageA(handle, WM_SETREDRAW, FALSE, 0);
    // Without LBS_HASSTRINGS the value is the row's item data: its own index.
    LRESULT added = SendMessageA(handle, LB_ADDSTRING, 0, static_cast<LPARAM>(newest));
    if (added == LB_ERR || added == LB_ERRSPACE) {
        entries.pop_back();  // no row was made; keep row i and entries[i] aligned
    } else {
        SendMessageA(handle, LB_SETCURSEL, newest, 0);
    }
    SendMessageA(handle, WM_SETREDRAW, TRUE, 0);
}

void LogList::clear() {
    SendMessageA(handle, LB_RESETCONTENT, 0, 0);  // rows go before their entries
    entries.clear();
}

void LogList::measureItem(MEASUREITEMSTRUCT* item) { item->itemHeight = RowHeight; }

void LogList::drawItem(DRAWITEMSTRUCT* item) {
    // An empty list box that has the focus asks for a row -1.
    const auto row = static_cast<int>(item->itemID);
    if (row < 0 || static_cast<std::size_t>(row) >= entries.size()) return;
    const LogEntry& entry = entries[static_cast<std::size_t>(row)];

    // Selection and focus are not shown: every request paints the row the same way.
    HDC dc = item->hDC;
    const COLORREF rowColour = entry.header ? HeaderRowColour : PlainRowColour;
    SetTextColor(dc, RowTextColour);
    SetBkColor(dc, rowColour);  // the text cells take the row's colour (opaque mode)
    SetDCBrushColor(dc, rowColour);
    FillRect(dc, &item->rcItem, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));

    item->rcItem.left += entry.header ? HeaderIndent : PlainIndent;
    // No DT_NOPREFIX: "&" underlines the next character, "&&" draws one "&".
    if (entry.utf8) {
        // An 8.1 name: its characters whatever the system's code page.
        const std::wstring wide = text::utf8ToWide(entry.text);
        DrawTextW(dc, wide.c_str(), -1, &item->rcItem, DT_SINGLELINE | DT_VCENTER);
    } else {
        DrawTextA(dc, entry.text.c_str(), -1, &item->rcItem, DT_SINGLELINE | DT_VCENTER);
    }
}

}  // namespace tarnwick::ui
