// The view's in-place editor driven by posted keys: Enter takes the text
// into the object (which writes its variable), Escape drops it, line breaks
// survive a single-line control, leaving the control takes the text, and a
// second request only refocuses the open control. The operator's keys and
// clicks, injected as the display delivers them, open the editor on an object
// whose own child window (a grid) took the focus, and a click into an
// object's text opens it there.
#include "platform/platform.h"

#include "tests/runtime/screens/ScreenTestSupport.h"

#include "platform/ui/ui.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/screens/DisplayEdit.h"
#include "runtime/screens/SynopticView.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/PumpUntil.h"

#include <functional>
#include <string>

using screentest::ScreenFiles;
using screentest::XmlFile;

namespace {

// A text object that writes what the operator typed into its variable.
class CEntryObj : public CDrawObj {
public:
    explicit CEntryObj(const RECT& r) : CDrawObj(r) {
        SetLogicalRect(r);
        SetTextAlign(5);
    }
    BOOL WantsCharacters() override { return TRUE; }
    void FireTextChanged(const CString&) override {
        ++changed;
        BYTE bit = 255;
        if (CDBVariableObj* v = GetVariable(u"Entry", bit)) {
            VARIANT value;
            VariantInit(&value);
            value.vt = VT_BSTR;
            value.bstrVal = SysAllocString(GetText().GetString());
            v->SetValue(&value, this, FALSE);
            VariantClear(&value);
        }
    }
    int changed = 0;
};

std::string ValueOf(CDBVariableObj* v) {
    VARIANT value;
    VariantInit(&value);
    v->GetValue(&value, FALSE);
    std::string text = value.vt == VT_BSTR && value.bstrVal ? CString(value.bstrVal).ToUtf8() : "";
    VariantClear(&value);
    return text;
}

bool PumpUntil(const std::function<bool()>& done) { return testutil::PumpUntil(done, 3000); }

struct EditFixture {
    EditFixture() : files("screenedit") {
        files.Write("E.hmiscr", XmlFile(R"X(<General SizeX="200" SizeY="100"/><Style FitInWindow="0"/>
<VariableList><Variable><Name Type="9">Entry</Name></Variable></VariableList>)X"));
        screen = std::make_unique<CResourceSynoptic>(nullptr, u"E", files.Windows("E.hmiscr"));
        EXPECT_TRUE(screen->AcquireResource(nullptr, FALSE));
        entry = new CEntryObj(RECT{20, 20, 180, 60});
        screen->AddDrawObject(entry);
        CCreateContext ctx;
        ctx.m_pNewViewClass = RUNTIME_CLASS(CSynopticView);
        ctx.m_pCurrentDoc = screen.get();
        frame = new CFrameWnd;
        EXPECT_TRUE(
            frame->Create(nullptr, u"E", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 100), nullptr, nullptr, 0, &ctx));
        view = dynamic_cast<CSynopticView*>(frame->GetActiveView());
        frame->InitialUpdateFrame(screen.get(), TRUE);
        testutil::PumpPending();
    }
    ~EditFixture() {
        frame->DestroyWindow();
        testutil::PumpPending();
        screen->ReleaseResource();
    }
    HWND Editor() const { return view->GetInPlaceEditor() ? view->GetInPlaceEditor()->GetSafeHwnd() : nullptr; }
    CString ControlText() const {
        CString text;
        view->GetInPlaceEditor()->GetWindowText(text);
        return text;
    }
    void Type(const std::u16string& text) {
        for (char16_t c : text) ::PostMessageW(Editor(), WM_CHAR, c, 1);
        testutil::PumpPending();
    }
    void Key(UINT vk) { ::PostMessageW(Editor(), WM_KEYDOWN, vk, 1); }
    bool Closed() {
        return PumpUntil([&] { return Editor() == nullptr; });
    }

    screentest::Running running;
    ScreenFiles files;
    std::unique_ptr<CResourceSynoptic> screen;
    CEntryObj* entry = nullptr;
    CFrameWnd* frame = nullptr;
    CSynopticView* view = nullptr;
};

TEST(InPlaceEdit, EnterTakesTheTypedTextIntoTheObjectAndItsVariable) {
    EditFixture f;
    f.entry->SetText(u"12");
    f.view->StartInPlaceEdit(u'7', f.entry);
    ASSERT_NE(f.Editor(), nullptr);
    EXPECT_TRUE(f.entry->Editing);
    EXPECT_EQ(f.ControlText(), CString(u"7")) << "a typed letter replaces the text";
    const HWND first = f.Editor();
    f.view->StartInPlaceEdit(u'9', f.entry);
    EXPECT_EQ(f.Editor(), first) << "opening again only refocuses";
    EXPECT_EQ(f.ControlText(), CString(u"7"));
    f.Type(u"5");
    f.Key(VK_RETURN);
    ASSERT_TRUE(f.Closed());
    EXPECT_EQ(f.entry->GetText(), CString(u"75"));
    EXPECT_EQ(f.entry->changed, 1);
    EXPECT_FALSE(f.entry->Editing);
    EXPECT_EQ(ValueOf(f.screen->FindLocalVariable(u"Entry")), "75");
}

TEST(InPlaceEdit, EscapeLeavesTheObjectAsItWas) {
    EditFixture f;
    f.entry->SetText(u"abc");
    f.view->StartInPlaceEdit(CSynopticView::kEditSelectAll, f.entry);
    f.Type(u"x");
    f.Key(VK_ESCAPE);
    ASSERT_TRUE(f.Closed());
    EXPECT_EQ(f.entry->GetText(), CString(u"abc"));
    EXPECT_EQ(f.entry->changed, 0);
    EXPECT_EQ(ValueOf(f.screen->FindLocalVariable(u"Entry")), "");
}

TEST(InPlaceEdit, LineBreaksSurviveASingleLineControl) {
    const struct {
        const char* what;
        const char16_t* before;
        const char16_t* typed;
        const char16_t* after;
    } rows[] = {
        {"taken back unchanged", u"a\r\nb", u"", u"a\r\nb"},
        {"typed backslash n", u"", u"q\\nr", u"q\r\nr"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EditFixture f;
        f.entry->SetText(r.before);
        f.view->StartInPlaceEdit(CSynopticView::kEditAtPointer, f.entry);
        EXPECT_EQ(f.ControlText(), CDisplayEdit::ToControlText(r.before));
        f.Type(r.typed);
        f.Key(VK_RETURN);
        ASSERT_TRUE(f.Closed());
        EXPECT_EQ(f.entry->GetText(), CString(r.after));
    }
}

// A click into an object that takes text opens the editor there: the caret
// at the pointer, or the whole text selected when the setting asks.
TEST(InPlaceEdit, AClickIntoTheTextOpensTheEditor) {
    for (bool selectAll : {false, true}) {
        SCOPED_TRACE(selectAll ? "select all" : "caret at the pointer");
        CGlobalData& g = GetGlobalData();
        const bool saved = g.m_bSelectAllTextOnEdit;
        g.m_bSelectAllTextOnEdit = selectAll;
        EditFixture f;
        f.entry->SetText(u"abcdef");
        POINT p{170, 40};  // right of the text's end
        f.view->ClientToScreen(&p);
        plat::InjectMouse(WM_MOUSEMOVE, p.x, p.y);
        plat::InjectMouse(WM_LBUTTONDOWN, p.x, p.y);
        plat::InjectMouse(WM_LBUTTONUP, p.x, p.y);
        ASSERT_TRUE(PumpUntil([&] { return f.Editor() != nullptr; }));
        EXPECT_EQ(f.ControlText(), CString(u"abcdef"));
        DWORD start = 0, end = 0;
        ::SendMessageW(f.Editor(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, selectAll ? 0u : 6u);
        EXPECT_EQ(end, 6u);
        f.Key(VK_ESCAPE);
        EXPECT_TRUE(f.Closed());
        EXPECT_EQ(f.entry->GetText(), CString(u"abcdef"));
        g.m_bSelectAllTextOnEdit = saved;
    }
}

TEST(InPlaceEdit, LeavingTheControlTakesTheText) {
    EditFixture f;
    f.view->StartInPlaceEdit(u'4', f.entry);
    f.Type(u"2");
    f.view->SetFocus();
    ASSERT_TRUE(f.Closed());
    EXPECT_EQ(f.entry->GetText(), CString(u"42"));
    EXPECT_EQ(f.entry->changed, 1);
}

// An object that hosts a control window of its own, as the grid box does:
// a click focuses the control, which makes the object the view's focus
// object; a letter the view hands to the object goes on to the control, and
// the control, wanting to edit (a letter, Return, a double-click), asks the
// view for the text entry with character 0 and the letter, if any.
class CHostedEntryObj;
class CHostedControl : public CWnd {
public:
    CHostedEntryObj* owner = nullptr;
    int editRequests = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CHostedEntryObj : public CEntryObj {
public:
    explicit CHostedEntryObj(const RECT& r) : CEntryObj(r) {}
    BOOL WantsKeyboard() override { return TRUE; }
    BOOL WantsCharacters() override { return takesCharacters; }
    BOOL OnKeyDown(UINT key, UINT, UINT) override {
        if (control.GetSafeHwnd() && iswalnum(static_cast<char16_t>(key)))
            control.PostMessage(WM_CHAR, key, -1);
        else if (control.GetSafeHwnd() && key == VK_RETURN)
            control.PostMessage(WM_KEYDOWN, key, -1);
        return TRUE;
    }
    void AskToEdit(UINT typed = 0) {
        ++control.editRequests;
        Screen->SetFocusObject(this);
        if (CWnd* view = Screen->GetViewWindow()) view->PostMessage(WM_CHAR, 0, static_cast<LPARAM>(typed));
    }
    CHostedControl control;
    bool takesCharacters = true;
};

LRESULT CHostedControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN: ::SetFocus(m_hWnd); return 0;
    case WM_SETFOCUS: owner->GetScreen()->SetFocusObject(owner); return 0;
    case WM_LBUTTONDBLCLK: owner->AskToEdit(); return 0;
    case WM_CHAR: owner->AskToEdit(static_cast<UINT>(wParam)); return 0;
    case WM_KEYDOWN:
        if (wParam == VK_RETURN) owner->AskToEdit();
        return 0;
    default: return CWnd::WindowProc(message, wParam, lParam);
    }
}

struct HostedFixture : EditFixture {
    HostedFixture() {
        hosted = new CHostedEntryObj(RECT{20, 70, 180, 95});
        hosted->control.owner = hosted;
        screen->AddDrawObject(hosted);
        hosted->RecalcPosition(nullptr, FALSE);
        view->RebuildObjectLists();
        EXPECT_TRUE(hosted->control.CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS), u"", WS_CHILD | WS_VISIBLE,
                                             CRect(20, 70, 180, 95), view, 1700));
        testutil::PumpPending();
    }
    // At a point of the view, as the display reports it: on the desktop.
    void Click(int x, int y) {
        POINT p{x, y};
        view->ClientToScreen(&p);
        plat::InjectMouse(WM_MOUSEMOVE, p.x, p.y);
        plat::InjectMouse(WM_LBUTTONDOWN, p.x, p.y);
        plat::InjectMouse(WM_LBUTTONUP, p.x, p.y);
        testutil::PumpPending();
    }
    void Press(UINT vk) {
        plat::InjectKey(vk, true);
        testutil::PumpPending();
        plat::InjectKey(vk, false);
        testutil::PumpPending();
    }
    CHostedEntryObj* hosted = nullptr;
};

TEST(InPlaceEdit, OperatorTypesIntoAnObjectWhoseControlHasTheFocus) {
    // Typing starts with the letter; the control's own request that follows
    // keeps the open editor (it must not take the focus back from it).
    HostedFixture f;
    f.hosted->SetText(u"0");
    f.Click(100, 80);
    ASSERT_EQ(f.view->GetFocusObject(), f.hosted);
    f.Press('7');
    ASSERT_NE(f.Editor(), nullptr) << "a letter opens the editor";
    EXPECT_GE(f.hosted->control.editRequests, 1);
    f.Press('5');
    EXPECT_EQ(f.ControlText(), CString(u"75"));
    f.Press(VK_RETURN);
    ASSERT_TRUE(f.Closed());
    EXPECT_EQ(f.hosted->GetText(), CString(u"75"));
    EXPECT_EQ(f.hosted->changed, 1);
    // The keys go on: the next letter edits again, and so after Escape.
    EXPECT_EQ(::GetFocus(), f.view->GetSafeHwnd());
    f.Press('8');
    ASSERT_NE(f.Editor(), nullptr) << "a letter after the entry opens the editor again";
    f.Press(VK_ESCAPE);
    ASSERT_TRUE(f.Closed());
    f.Press('9');
    ASSERT_NE(f.Editor(), nullptr) << "and after an entry left with Escape";
    f.Press(VK_RETURN);
    ASSERT_TRUE(f.Closed());
    EXPECT_EQ(f.hosted->GetText(), CString(u"9"));
}

TEST(InPlaceEdit, TheControlsRequestCarriesTheLetterThatStartedIt) {
    // The object leaves characters to its control: only the control's
    // request tells the view what was typed.
    HostedFixture f;
    f.hosted->takesCharacters = false;
    f.hosted->SetText(u"0");
    f.Click(100, 80);
    f.Press('7');
    ASSERT_NE(f.Editor(), nullptr);
    f.Press('5');
    EXPECT_EQ(f.ControlText(), CString(u"75"));
    f.Press(VK_RETURN);
    ASSERT_TRUE(f.Closed());
    EXPECT_EQ(f.hosted->GetText(), CString(u"75"));
}

TEST(InPlaceEdit, TheControlsRequestOpensTheEditorWithTheTextSelected) {
    const struct {
        const char* what;
        bool doubleClick;
    } rows[] = {{"a double-click", true}, {"Return", false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        HostedFixture f;
        f.hosted->SetText(u"12");
        f.Click(100, 80);
        if (r.doubleClick)
            f.Click(100, 80);
        else
            f.Press(VK_RETURN);
        ASSERT_NE(f.Editor(), nullptr);
        EXPECT_EQ(f.ControlText(), CString(u"12"));
        f.Press('9');
        f.Press(VK_RETURN);
        ASSERT_TRUE(f.Closed());
        EXPECT_EQ(f.hosted->GetText(), CString(u"9")) << "the selected text was replaced";
    }
}

TEST(InPlaceEdit, ACtrlChordOnTheFocusedObjectOpensNoEditor) {
    EditFixture f;
    f.entry->SetText(u"abc");
    f.view->SetFocusObject(f.entry);
    ::SetFocus(f.view->GetSafeHwnd());
    testutil::PumpPending();
    const auto key = [](UINT vk, bool down) {
        plat::InjectKey(vk, down);
        testutil::PumpPending();
    };
    // The character right after the focus moved is not routed: Escape's.
    key(VK_ESCAPE, true);
    key(VK_ESCAPE, false);
    key(VK_CONTROL, true);
    key('S', true);
    key('S', false);
    key(VK_CONTROL, false);
    EXPECT_EQ(f.Editor(), nullptr) << "Ctrl+S opened the text entry";
    key('7', true);
    key('7', false);
    ASSERT_NE(f.Editor(), nullptr) << "a digit still opens it";
    EXPECT_EQ(f.ControlText(), CString(u"7"));
}

}  // namespace
