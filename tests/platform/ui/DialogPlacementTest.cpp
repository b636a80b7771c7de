// Where framework dialogs open: one that its initialisation left where the
// template put it is centred on its owner or the work area and kept on the
// screen; one that placed itself, or whose style places it, stays.
#include "tests/platform/ui/UiTestUtil.h"

#include "platform/ui/Dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace uitest;

namespace {

class PlacedDialog : public CDialog {
public:
    PlacedDialog(LPCDLGTEMPLATE t, CWnd* parent) : CDialog(t, parent) {}
    std::function<void(HWND)> init;
    RECT seen{};  // where a modal run showed it
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (init) init(m_hWnd);
        PostMessage(WM_APP);
        return TRUE;
    }

protected:
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        if (m == WM_APP) {
            ::GetWindowRect(m_hWnd, &seen);
            EndDialog(IDOK);
            return 0;
        }
        return CDialog::WindowProc(m, w, l);
    }
};

enum class Owner { None, Shown, Hidden, Minimised };
enum class Expect { OnOwner, OnWorkArea, Stays, AtScreenSpot };

struct Case {
    const char* name;
    DWORD style;  // added to WS_POPUP | WS_CAPTION | DS_MODALFRAME
    short x, y, cx, cy;  // dialog units
    Owner owner;
    RECT ownerRect;
    bool modal;
    std::function<void(HWND)> init;
    Expect expect;
    POINT spot{};  // Stays and AtScreenSpot: the top-left corner expected
};

RECT WorkArea() {
    RECT r{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}

// The top-left corner that centring `size` on `on` inside the work area gives.
POINT CentredOn(const RECT& on, SIZE size) {
    const RECT area = WorkArea();
    LONG x = (on.left + on.right) / 2 - size.cx / 2, y = (on.top + on.bottom) / 2 - size.cy / 2;
    x = std::max(area.left, std::min(x, area.right - size.cx));
    y = std::max(area.top, std::min(y, area.bottom - size.cy));
    return {x, y};
}

RECT Open(const Case& c, HWND* ownerOut) {
    HWND owner = nullptr;
    if (c.owner != Owner::None) {
        DWORD style = WS_POPUP | WS_CAPTION;
        if (c.owner != Owner::Hidden) style |= WS_VISIBLE;
        if (c.owner == Owner::Minimised) style |= WS_MINIMIZE;
        owner = MakeWindow(style, c.ownerRect.left, c.ownerRect.top, c.ownerRect.right - c.ownerRect.left,
                           c.ownerRect.bottom - c.ownerRect.top);
    }
    *ownerOut = owner;
    const std::vector<WORD> t = plat::BuildDialogTemplate(
        WS_POPUP | WS_CAPTION | DS_MODALFRAME | c.style, c.x, c.y, c.cx, c.cy, u"Placed", 8, u"Tahoma",
        {{WS_CHILD | WS_VISIBLE | WS_TABSTOP, 4, 4, 40, 14, IDOK, u"Button", u"OK"}});
    PlacedDialog dlg(reinterpret_cast<LPCDLGTEMPLATE>(t.data()), owner ? CWnd::FromHandle(owner) : nullptr);
    dlg.init = c.init;
    RECT r{};
    if (c.modal) {
        EXPECT_EQ(dlg.DoModal(), IDOK);
        r = dlg.seen;
    } else {
        EXPECT_TRUE(dlg.CreateIndirect(reinterpret_cast<LPCDLGTEMPLATE>(t.data()), dlg.m_pParentWnd));
        EXPECT_EQ(::GetWindow(dlg.m_hWnd, GW_OWNER), owner);
        ::GetWindowRect(dlg.m_hWnd, &r);
        dlg.DestroyWindow();
        Drain();
    }
    return r;
}

TEST(DialogPlacement, UnplacedDialogsAreCentredAndKeptOnTheScreen) {
    const RECT area = WorkArea();
    ASSERT_GT(area.right, 400);
    ASSERT_GT(area.bottom, 300);
    const RECT owner{100, 60, 400, 260};
    // An owner in the bottom-right corner: centred on it, the dialog would
    // leave the screen.
    const RECT corner{area.right - 60, area.bottom - 40, area.right + 40, area.bottom + 40};
    auto moveTo = [](int x, int y) {
        return [x, y](HWND h) { ::SetWindowPos(h, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER); };
    };
    const Case cases[] = {
        {"unowned modal", 0, 0, 0, 120, 60, Owner::None, {}, true, nullptr, Expect::OnWorkArea},
        {"unowned modeless", 0, 0, 0, 120, 60, Owner::None, {}, false, nullptr, Expect::OnWorkArea},
        {"owned modal", 0, 0, 0, 120, 60, Owner::Shown, owner, true, nullptr, Expect::OnOwner},
        {"owned modeless", 0, 0, 0, 120, 60, Owner::Shown, owner, false, nullptr, Expect::OnOwner},
        {"template spot", 0, 20, 10, 120, 60, Owner::Shown, owner, true, nullptr, Expect::OnOwner},
        {"hidden owner", 0, 0, 0, 120, 60, Owner::Hidden, owner, true, nullptr, Expect::OnWorkArea},
        {"minimised owner", 0, 0, 0, 120, 60, Owner::Minimised, owner, false, nullptr, Expect::OnWorkArea},
        {"owner in a corner", 0, 0, 0, 120, 60, Owner::Shown, corner, true, nullptr, Expect::OnOwner},
        {"larger than the screen", 0, 0, 0, 2000, 1500, Owner::Shown, owner, true, nullptr, Expect::OnOwner},
        {"moved in init", 0, 0, 0, 120, 60, Owner::Shown, owner, true, moveTo(37, 21), Expect::Stays, {37, 21}},
        {"modeless moved in init", 0, 0, 0, 120, 60, Owner::None, {}, false, moveTo(5, 7), Expect::Stays, {5, 7}},
        // Placed by its initialisation exactly where the template put it.
        {"placed on its own spot", 0, 0, 0, 120, 60, Owner::None, {}, true, moveTo(0, 0), Expect::Stays, {0, 0}},
        {"shown by init",
         0,
         0,
         0,
         120,
         60,
         Owner::None,
         {},
         false,
         [](HWND h) { ::ShowWindow(h, SW_SHOW); },
         Expect::Stays,
         {0, 0}},
        {"DS_CENTER", DS_CENTER, 0, 0, 120, 60, Owner::Shown, owner, true, nullptr, Expect::OnWorkArea},
        {"DS_ABSALIGN", DS_ABSALIGN, 30, 20, 120, 60, Owner::Shown, owner, true, nullptr, Expect::AtScreenSpot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND ownerWnd = nullptr;
        const RECT r = Open(c, &ownerWnd);
        const SIZE size{r.right - r.left, r.bottom - r.top};
        ASSERT_GT(size.cx, 0);
        POINT want{};
        switch (c.expect) {
        case Expect::OnOwner: want = CentredOn(c.ownerRect, size); break;
        case Expect::OnWorkArea: want = CentredOn(area, size); break;
        case Expect::Stays: want = c.spot; break;
        case Expect::AtScreenSpot: {
            // The template's spot is on the screen, not on the owner: where
            // the same dialog without an owner opens.
            Case alone = c;
            alone.owner = Owner::None;
            HWND none = nullptr;
            const RECT a = Open(alone, &none);
            want = {a.left, a.top};
            EXPECT_LT(r.left, c.ownerRect.left);
            EXPECT_GT(r.left, 0);
            break;
        }
        }
        EXPECT_EQ(r.left, want.x);
        EXPECT_EQ(r.top, want.y);
        // Every dialog that was centred is wholly on the screen, or with its
        // top-left corner in the work area when it is larger.
        if (c.expect == Expect::OnOwner || c.expect == Expect::OnWorkArea) {
            EXPECT_GE(r.left, area.left);
            EXPECT_GE(r.top, area.top);
            if (size.cx <= area.right - area.left) {
                EXPECT_LE(r.right, area.right);
            }
            if (size.cy <= area.bottom - area.top) {
                EXPECT_LE(r.bottom, area.bottom);
            }
        }
        if (ownerWnd) ::DestroyWindow(ownerWnd);
        Drain();
    }
}

}  // namespace
