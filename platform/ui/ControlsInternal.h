// Helpers shared by the controls' source files: their per-window state,
// notifications to the parent, colours asked of the parent, and labels.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Paint.h"

#include <string>
#include <vector>

namespace plat::ui {

ATOM RegisterSystemClass(const WNDCLASSW& wc);

// A control keeps its state in an object named by its first window word;
// made at WM_NCCREATE, deleted at WM_NCDESTROY.
template <class S>
S* ControlState(HWND h) {
    return reinterpret_cast<S*>(GetWindowLongPtrW(h, 0));
}
template <class S>
S* AttachState(HWND h) {
    S* s = new S;
    SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(s));
    return s;
}
template <class S>
void DetachState(HWND h) {
    delete ControlState<S>(h);
    SetWindowLongPtrW(h, 0, 0);
}

// WM_PAINT of a control: paint(dc) between BeginPaint and EndPaint.
template <class F>
LRESULT PaintControl(HWND h, F&& paint) {
    PAINTSTRUCT ps;
    if (HDC dc = BeginPaint(h, &ps)) paint(dc);
    EndPaint(h, &ps);
    return 0;
}

void RegisterControl(LPCWSTR name, WNDPROC proc, UINT style = CS_DBLCLKS);
// WM_COMMAND with the control's id and the code to its parent.
void NotifyParent(HWND ctl, WORD code);
// The brush for the control's background from its parent (WM_CTLCOLOR*),
// with the text and background colours set in dc.
HBRUSH ControlBrush(HWND ctl, HDC dc, UINT ctlColorMessage);
// Selects the control's font (WM_SETFONT) into dc; returns the old one.
HGDIOBJ SelectControlFont(HWND ctl, HDC dc);
// Draws a text with DrawText flags; grey when disabled.
void DrawLabel(HDC dc, const std::u16string& text, RECT r, UINT dtFlags, bool enabled = true);
int LabelHeight(HDC dc);
// The label height in the control's own font.
int ControlLabelHeight(HWND ctl);

// A line of text the user edits (the edit control, a combo box's text
// part). The width of t's characters [from, to).
int TextExtent(HDC dc, const std::u16string& t, size_t from, size_t to);
// The scroll (pixels out at the left) that brings the caret at caretX into
// a room this wide, leaving no room unused at the right of a line this wide.
int ScrollToCaret(int scroll, int caretX, int width, int room);
// The position of [from, to] whose x (left plus the extent from `from`) is
// nearest to x.
size_t NearestPosition(HDC dc, const std::u16string& t, size_t from, size_t to, int left, int x);
// Paints t's characters [start, start + len) at x, with the part [a, b) of
// the whole text in the highlight colours and the caret bar at position
// `caret` (npos: none on this line).
void PaintTextLine(HDC dc, const std::u16string& t, size_t start, size_t len, int x, int top, int lineHeight, size_t a,
                   size_t b, size_t caret, bool enabled);

// Menu bars (MenuBar.cpp): the items of a menu in a row, painted; a click
// at a point of the row opens the item's pop-up below it (rowScreenOrigin:
// the screen position of the row's coordinate origin) or posts its
// command to owner; true when the point was on the row.
std::vector<RECT> MenuBarLayout(HDC dc, HMENU menu, const RECT& row);
void PaintMenuBar(HDC dc, HMENU menu, const RECT& row);
// drawn: the window the row is drawn in (the command bar, or the frame
// itself when frame is true), repainted as items light up.
bool ClickMenuBar(HWND owner, HMENU menu, HDC dc, const RECT& row, POINT at, POINT rowScreenOrigin, HWND drawn,
                  bool frame);
// Opens the menu of the bar item ClickMenuBar found, once the caller has
// released the DC it gave it.
void TrackClickedMenuBar();
// The menu and menu row (client coordinates) of a command bar; false when
// the window is not one.
bool CommandBarRow(HWND h, HMENU* menu, RECT* row);
bool HasPopupMenuChooser();
void PaintFrameMenuBar(HWND h, HDC windowDC);
// Pop-up menus on a display (PopupMenu.cpp). A pop-up opened from a menu
// bar knows the bar's items (screen coordinates) and which one it belongs
// to: Left and Right, or the pointer on another item, end it with the bar
// item to open next.
struct MenuBarTrack {
    std::vector<RECT> items;
    int current = -1;
    bool byKeys = false;  // opened by the keys: its first item is selected
};
struct PopupChoice {
    UINT command = 0;  // the chosen command, 0 when dismissed
    int nextBarItem = -1;  // the bar item to open instead
    bool byKeys = false;  // and whether the keys asked for it
};
// While it is open the owner hears of every item selected in it
// (WM_MENUSELECT), and of its end (the item 0, flags 0xFFFF and no menu).
PopupChoice TrackPopupOnScreen(HMENU menu, UINT flags, POINT at, HWND owner, const MenuBarTrack* bar);
void NotifyMenuClosed(HWND owner);
LRESULT CALLBACK PopupMenuProc(HWND, UINT, WPARAM, LPARAM);
// The upper-case letter after "&" of a menu text; 0 without one.
char16_t MenuMnemonic(const std::u16string& text);
// Keyboard use of the menu bar of a top-level window (its own or its
// command bar's): the item to start on, opened at once or only selected.
void TrackMenuBarKeys(HWND root, int item, bool open);
// The first item of a window's menu bar whose mnemonic is the letter, -1
// without one (or without a bar).
int MenuBarItemOfMnemonic(HWND root, char16_t letter);
// The message box as a modal dialog (MessageBoxDialog.cpp); 0 when it
// could not be made.
int ShowMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type);
// The caption's OK box (WS_EX_CAPTIONOKBTN) in client coordinates; empty
// when the window has none.
RECT CaptionOkRect(HWND h);
bool FrameMenuBarClick(HWND h, POINT client);

// The items of a list box, also the list of a combo box.
struct ListItem {
    std::u16string text;
    LONG_PTR data = 0;
    bool selected = false;
};
struct ListState {
    std::vector<ListItem> items;
    int cur = -1;  // the selection (single) or the caret (multiple)
    int top = 0;
    int itemHeight = 16;
};
// The LB_* messages on a list.
LRESULT ListBoxMessage(HWND h, ListState* s, UINT m, WPARAM w, LPARAM l);
std::u16string WindowText(HWND h);
bool HasFocus(HWND h);

}  // namespace plat::ui
