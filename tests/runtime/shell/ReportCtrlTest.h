// A report control in a parent window, with a recording owner, for the
// report control's tests.
#pragma once

#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/shell/reportctrl/ReportCtrl.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace rctest {

// Puts a live report control in a popup parent and lets tests drive it with window messages, then
// read back its rows, selection and notifications. The control and its header point at one
// recording owner, which flattens each notification into a plain record before an optional
// callback supplies the reply. The parent separately logs WM_NOTIFY and key messages that reach
// its window procedure. Clicks are sent synchronously, while posted messages wait until the queue
// is pumped.
struct Notice {
    UINT code;
    int item;
    int subItem;
    UINT state;
    DWORD data;
    // RCN_HOLD's step and key flags.
    POINT from{}, to{};
    UINT hitFlags = 0;
};

class Owner : public IReportCtrlInterface {
public:
    LRESULT OnReportNotify(NMHDR* nm) override {
        // Item and subItem start at -3, so a code whose case fills in neither, such as
        // RCN_GETITEM, shows up as unset in the record.
        Notice n{nm->code, -3, -3, 0, 0};
        // The code decides which structure the header belongs to, so each cast must match it. A
        // new code with another structure needs its own case, since the default reads it as
        // ReportNotifyInfo.
        switch (nm->code) {
        case RCN_BEGINEDIT:
        case RCN_ENDEDIT:
        case RCN_EDITBUTTON: {
            auto* e = reinterpret_cast<ReportEditNotifyInfo*>(nm);
            n.item = e->item;
            n.subItem = e->subItem;
            n.state = e->endKey;
            break;
        }
        case RCN_HEADERCLICK:
        case RCN_HEADERRCLICK:
        case RCN_DIVIDERDBLCLICK: n.subItem = reinterpret_cast<ReportHeaderNotifyInfo*>(nm)->subItem; break;
        case RCN_GETITEM:
        case RCN_DRAWCELL:
        case RCN_DRAWPREVIEW: break;
        default: {
            auto* r = reinterpret_cast<ReportNotifyInfo*>(nm);
            n.item = r->item;
            n.subItem = r->subItem;
            n.state = r->state;
            n.data = r->data;
            n.from = POINT{r->x, r->y};
            n.to = POINT{r->x2, r->y2};
            n.hitFlags = r->hitFlags;
            break;
        }
        }
        // Recorded before the callback runs, so the callback finds its own notification already in
        // the list, and any it triggers are added after it.
        notices.push_back(n);
        return answer ? answer(nm) : 0;
    }
    void InvalidateReport(const RECT*) override { ++invalidations; }
    void OnReportDestroy() override { destroyed = true; }
    void OnReportSetFocus() override {}
    void OnReportKillFocus() override {}

    std::vector<UINT> Codes() const {
        std::vector<UINT> c;
        for (const Notice& n : notices) c.push_back(n.code);
        return c;
    }
    size_t Count(UINT code) const {
        size_t k = 0;
        for (const Notice& n : notices) k += n.code == code;
        return k;
    }

    std::vector<Notice> notices;
    std::function<LRESULT(NMHDR*)> answer;
    int invalidations = 0;
    bool destroyed = false;
};

// Records the WM_NOTIFY codes that reach it.
class Parent : public CWnd {
public:
    std::vector<UINT> notifies;
    std::vector<WPARAM> ids;
    std::vector<MSG> keys;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NOTIFY) {
            notifies.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
            ids.push_back(wParam);
        }
        // The range also takes in key-up, character and system key messages. They are copied with
        // zero time and position, then still go on to the base class.
        if (message >= WM_KEYDOWN && message <= 0x108) keys.push_back(MSG{m_hWnd, message, wParam, lParam, 0, {}});
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

inline void Pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Only the target window itself gets to pretranslate, not its parents. A message it
        // consumes is neither translated nor dispatched.
        if (CWnd* w = CWnd::FromHandlePermanent(msg.hwnd))
            if (w->PreTranslateMessage(&msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

struct Report {
    // columns: the captions of the fields, all shown in this order.
    explicit Report(DWORD style, std::initializer_list<const char16_t*> columns = {u"A", u"B", u"C"},
                    bool withOwner = true, int width = 300, int height = 200) {
        parent.CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP | WS_VISIBLE,
                        CRect(10, 10, 10 + width, 10 + height), nullptr, 0);
        ctrl.Create(WS_CHILD | WS_VISIBLE | style, CRect(0, 0, width, height), &parent, 77);
        if (withOwner) {
            // Set after Create and before the columns, so nothing sent during creation reaches the
            // owner through these pointers.
            ctrl.m_pOwner = &owner;
            ctrl.Header().m_pOwner = &owner;
        }
        int i = 0;
        for (const char16_t* caption : columns) {
            ReportSubItemInfo sub;
            // Cell() counts on this width of 80 when it works out a column's centre, so the two
            // must change together.
            sub.width = 80;
            sub.caption = caption;
            ctrl.DefineSubItem(i, sub);
            ctrl.ActivateSubItem(i, i);
            ++i;
        }
    }
    ~Report() {
        // A test may already have destroyed the control. Otherwise it goes before its parent,
        // while the owner it points to is still alive.
        if (ctrl.GetSafeHwnd()) ctrl.DestroyWindow();
        parent.DestroyWindow();
    }

    // The list needs at least one text, because the first is read unchecked. A null later on
    // leaves that field unset but still uses up its index: {u"x", nullptr, u"z"} sets fields 0 and
    // 2.
    int Add(std::initializer_list<const char16_t*> cells) {
        auto it = cells.begin();
        const int item = ctrl.AddItem(*it);
        int sub = 1;
        for (++it; it != cells.end(); ++it, ++sub)
            if (*it) ctrl.SetItemText(item, sub, *it);
        return item;
    }
    // The texts of a field, in display order.
    std::u16string Rows(int sub = 0) {
        std::u16string s;
        for (int r = 0; r < ctrl.GetRowCount(); ++r) {
            if (r) s += u',';
            s += ctrl.GetItemText(ctrl.GetRowItem(r), sub).Str();
        }
        return s;
    }
    std::vector<int> Selected() {
        std::vector<int> v;
        // The value -2 both starts the walk and marks its end.
        for (int i = ctrl.GetNextSelectedItem(-2); i != -2; i = ctrl.GetNextSelectedItem(i)) v.push_back(i);
        return v;
    }
    // The centre of a cell of a display row, in client coordinates.
    POINT Cell(int row, int column) {
        const RECT& rows = ctrl.GetRowsRect();
        // With a row height of 20 and row 3 at the top, row 5 in column 1 gives left + 120 and top
        // + 50.
        return POINT{rows.left + column * 80 + 40,
                     rows.top + (row - ctrl.GetTopIndex()) * ctrl.GetRowHeight() + ctrl.GetRowHeight() / 2};
    }
    void Click(int row, int column, WPARAM keys = 0) {
        const POINT p = Cell(row, column);
        ctrl.SendMessage(WM_LBUTTONDOWN, keys, MAKELPARAM(p.x, p.y));
        ctrl.SendMessage(WM_LBUTTONUP, keys, MAKELPARAM(p.x, p.y));
    }

    // The control is declared last and so destroyed first, before the owner and parent it refers
    // to.
    Owner owner;
    Parent parent;
    CReportCtrl ctrl;
};

}  // namespace rctest
