// A grid control in a parent window, with a recording owner and a message
// box that records instead of asking, for the grid control's tests.
#pragma once

#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/shell/gridctrl/GridCtrl.h"
#include "tests/common/PumpUntil.h"

#include <functional>
#include <string>
#include <vector>

namespace gridtest {

// Gives a test a live grid whose notifications, repaint requests, focus changes and Tab exits end
// up in plain vectors and counters. Grid builds the windows and attaches its Owner; Click sends
// mouse messages into the control, and Owner records whatever the control reports back. Boxes
// stands apart and must be alive before the code that may show a message.
struct Notice {
    int code;
    int row;
    int column;
    int mouseMode;
    BOOL byKey;
};

class Owner : public IGridCtrlInterface {
public:
    int OnGridNotify(GridNotifyInfo* info) override {
        // Recorded before answer runs, so a callback that looks at notices finds its own notice
        // last; without a callback the result is 0.
        notices.push_back(
            Notice{static_cast<int>(info->hdr.code), info->row, info->column, info->mouseMode, info->byKey});
        return answer ? answer(*info) : 0;
    }
    void InvalidateGrid(const RECT* rect) override {
        // A null rectangle counts as a request to repaint everything.
        if (rect)
            rects.push_back(*rect);
        else
            ++whole;
    }
    void OnGridDestroy() override { ++destroyed; }
    void OnGridSetFocus() override { ++focusIn; }
    void OnGridKillFocus() override { ++focusOut; }
    void OnGridTabOut(bool backwards) override { tabOuts.push_back(backwards); }

    std::vector<int> Codes() const {
        std::vector<int> c;
        for (const Notice& n : notices) c.push_back(n.code);
        return c;
    }

    std::vector<Notice> notices;
    std::function<int(const GridNotifyInfo&)> answer;
    std::vector<RECT> rects;
    int whole = 0;
    int destroyed = 0;
    int focusIn = 0;
    int focusOut = 0;
    std::vector<bool> tabOuts;  // backwards, per Tab out of the grid
};

class Boxes : public IMessageBox {
public:
    Boxes() { InstallMessageBox(this); }
    // Leaves no box installed rather than the previous one, so two Boxes must not overlap.
    ~Boxes() override { InstallMessageBox(nullptr); }
    int Show(const CString& text, UINT, UINT) override {
        texts.push_back(plat::ToUtf8(std::u16string(text.GetString(), text.GetLength())));
        return IDOK;
    }
    std::vector<std::string> texts;
};

inline std::string U8(const CString& s) { return plat::ToUtf8(std::u16string(s.GetString(), s.GetLength())); }

struct Grid {
    explicit Grid(int width = 240, int height = 120, bool withOwner = true) {
        // With the defaults the parent is 260 by 140 and the grid spans 10 to 250 and 10 to 130, a
        // margin of 10 all round.
        parent.CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP | WS_VISIBLE,
                        CRect(10, 10, 10 + width + 20, 10 + height + 20), nullptr, 0);
        grid.Create(CRect(10, 10, 10 + width, 10 + height), &parent, 1700);
        // Attached after Create, so nothing raised during creation is recorded.
        if (withOwner) grid.SetOwnerInterface(&owner);
    }
    ~Grid() {
        // Detached first because owner, declared last, is destroyed before grid; this teardown
        // therefore never counts in destroyed.
        grid.SetOwnerInterface(nullptr);
        // A test may have destroyed the grid window itself.
        if (grid.m_hWnd) grid.DestroyWindow();
        parent.DestroyWindow();
    }

    // Rows as "a|b|c" joined by "/".
    std::string Dump() const {
        std::string s;
        for (int r = 0; r < grid.GetRowCount(); ++r) {
            if (r) s += "/";
            for (int c = 0; c < grid.GetColumnCount(); ++c) {
                if (c) s += "|";
                s += U8(grid.GetItemText(r, c));
            }
        }
        return s;
    }

    // A client point in the middle of a cell.
    LPARAM CellPoint(int row, int col) const {
        RECT r{};
        grid.GetCellRect(row, col, &r);
        return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    void Click(int row, int col, UINT keys = 0) {
        grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | keys, CellPoint(row, col));
        // The point is worked out again, so the release follows the cell if the press scrolled it.
        grid.SendMessage(WM_LBUTTONUP, keys, CellPoint(row, col));
    }

    CWnd parent;
    CGridCtrl grid;
    Owner owner;
};

}  // namespace gridtest
