// The script user-interface object, headless: the variable entries and
// their bounds, commands, the project's users and language through the
// installed project seam, the monitor answers and the bounded message pump.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/logic/objects/UIInterface.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/RuntimeFakes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using testutil::CTestDatabase;

const char16_t kVariables[] =
    u"<Variable><Name Type=\"8\" AreaType=\"1\">Plain</Name></Variable>"
    u"<Variable><Name Type=\"8\" AreaType=\"1\" EngineeringData=\"1\" EUMin=\"0\" EUMax=\"100\">Eng</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\">Text</Name></Variable>"
    u"<Variable><Name Type=\"9\" AreaType=\"1\" EngineeringData=\"1\" EUMax=\"21\">Short</Name></Variable>";

class CDatabaseHost : public CCommandHost {
public:
    explicit CDatabaseHost(CDBVariableDoc* database) : m_database(database) {}
    CDBVariableDoc* GetDatabase(CWdeDoc*) override { return m_database; }

private:
    CDBVariableDoc* m_database;
};

class COwner : public CPropertyBaseUpdater {
public:
    int GetObjectInfo(CString& name, CString& typeText, BOOL) override {
        name = u"Script";
        typeText = u"Test";
        return 0;
    }
    int GetStateImage() override { return 0; }
    void Remove(BOOL, BOOL) override {}
    CWdeDoc* GetProjectDoc() override { return nullptr; }
};

// Records what the entry was offered and answers with the given value.
class CEntry : public testutil::PadEntry {
public:
    BOOL AlphaNumericEntry(CString& value, BOOL, BOOL, const char16_t* title, UINT maxChars) override {
        offeredText = value;
        offeredChars = maxChars;
        this->title = title ? title : u"";
        if (!confirm) return FALSE;
        value = typed;
        return TRUE;
    }
    BOOL NumericEntry(double& value, BOOL, const char16_t* title, double* maxValue, double* minValue, const char16_t*,
                      BYTE) override {
        offered = value;
        bounds.reset();
        if (maxValue && minValue) bounds = std::make_pair(*minValue, *maxValue);
        this->title = title ? title : u"";
        if (!confirm) return FALSE;
        value = entered;
        return TRUE;
    }
    bool confirm = true;
    double entered = 42, offered = 0;
    CString typed = u"typed", offeredText, title;
    UINT offeredChars = 0;
    std::optional<std::pair<double, double>> bounds;
};

class CProject : public IUIProject {
public:
    CString GetActiveLanguage(CWdeDoc*) override { return language; }
    BOOL SetActiveLanguage(CWdeDoc*, const CString& name) override {
        calls.push_back(u"language " + name + (redirected ? u" redirected" : u""));
        if (name == u"Klingon") return FALSE;
        language = name;
        return TRUE;
    }
    BOOL CheckAccessLevel(CWdeDoc*, LONG level) override { return level <= userLevel; }
    BOOL GetPasswordFromLevel(CWdeDoc*, SHORT level) override {
        calls.push_back(u"logon dialog");
        return grant;
    }
    BOOL GetPasswordFromUser(CWdeDoc*, const CString& user, BOOL lock) override {
        calls.push_back(u"logon " + user + (lock ? u" locked" : u""));
        return TRUE;
    }
    void LogOffActiveUser(CWdeDoc*) override { calls.push_back(u"logoff"); }
    CString GetLastActiveSynoptic(CWdeDoc*) override { return u"Main"; }
    BOOL AddThreadRedirect(CWdeDoc*) override {
        redirected = true;
        return TRUE;
    }
    void RemoveThreadRedirect(CWdeDoc*) override { redirected = false; }
    void RefreshOwnerScreen(CPropertyBaseUpdater*) override { calls.push_back(u"refresh"); }

    CString language = u"English";
    LONG userLevel = 0;
    BOOL grant = TRUE;
    bool redirected = false;
    std::vector<CString> calls;
};

class UIObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCommandHost(&m_host);
        InstallOperatorEntry(&m_entry);
        SetUIProject(&m_project);
    }
    void TearDown() override {
        m_ui->ExternalRelease();
        SetUIProject(nullptr);
        InstallOperatorEntry(nullptr);
        SetCommandHost(nullptr);
    }
    static VARIANT Missing() {
        VARIANT v;
        v.vt = VT_ERROR;
        v.scode = DISP_E_PARAMNOTFOUND;
        return v;
    }
    static VARIANT Number(double d) {
        VARIANT v;
        v.vt = VT_R8;
        v.dblVal = d;
        return v;
    }

    CTestDatabase m_db{kVariables};
    CDatabaseHost m_host{m_db.db.get()};
    CEntry m_entry;
    CProject m_project;
    COwner m_owner;
    CUIInterface* m_ui = new CUIInterface(&m_owner);
};

TEST_F(UIObjectTest, NumericEntryOffersLimitsOrTheEngineeringRange) {
    struct Case {
        const char* name;
        const char16_t* variable;
        VARIANT low, high;
        std::optional<std::pair<double, double>> bounds;
    };
    const Case cases[] = {
        {"engineering range", u"Eng", Missing(), Missing(), std::make_pair(0.0, 100.0)},
        {"limits win over the range", u"Eng", Number(5), Number(10), std::make_pair(5.0, 10.0)},
        {"no range, no limits", u"Plain", Missing(), Missing(), std::nullopt},
        {"one limit is none", u"Plain", Number(5), Missing(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_db[c.variable]->SetValueDouble(3, nullptr));
        EXPECT_EQ(m_ui->NumericEntry(c.variable, c.low, c.high), -1);
        EXPECT_EQ(m_entry.bounds, c.bounds);
        EXPECT_EQ(m_entry.offered, 3);
        EXPECT_EQ(m_entry.title, CString(c.variable));
        EXPECT_EQ(m_db[c.variable]->GetValueAsDouble(), 42);
    }
    m_entry.confirm = false;
    EXPECT_EQ(m_ui->NumericEntry(u"Plain", Missing(), Missing()), FALSE);
    m_entry.confirm = true;
    EXPECT_EQ(m_ui->NumericEntry(u"NoSuchVariable", Missing(), Missing()), FALSE);
    GetGlobalData().m_bRunning = false;
    EXPECT_EQ(m_ui->NumericEntry(u"Plain", Missing(), Missing()), FALSE);
    GetGlobalData().m_bRunning = true;
}

TEST_F(UIObjectTest, AlphaNumericEntryLimitsTheLength) {
    CComVariant start(u"old");
    ASSERT_TRUE(m_db[u"Text"]->SetValue(&start, nullptr, FALSE));
    EXPECT_EQ(m_ui->AlphaNumericEntry(u"Text", Number(7)), -1);
    EXPECT_EQ(m_entry.offeredChars, 7u);
    EXPECT_EQ(m_entry.offeredText, u"old");
    EXPECT_EQ(testutil::Text(m_db[u"Text"]), u"typed");
    // An engineering maximum of 21 leaves 20 characters, whatever was asked.
    EXPECT_EQ(m_ui->AlphaNumericEntry(u"Short", Number(7)), -1);
    EXPECT_EQ(m_entry.offeredChars, 20u);
    EXPECT_EQ(m_ui->AlphaNumericEntry(u"Text", Missing()), -1);
    EXPECT_EQ(m_entry.offeredChars, 0u);
}

TEST_F(UIObjectTest, CommandsRunForTheOwner) {
    EXPECT_EQ(m_ui->ExecuteCommand(u"<CommandType variable=\"Plain\" action=\"0\" value=\"9\">Variable</CommandType>"),
              -1);
    EXPECT_EQ(m_db[u"Plain"]->GetValueAsDouble(), 9);
    EXPECT_EQ(m_ui->ExecuteCommand(u"<CommandType>Nonsense</CommandType>"), FALSE);
    // Screens and menus have no action in this test program: refused, not thrown.
    EXPECT_EQ(m_ui->OpenSynoptic(u"Main", 1), FALSE);
    EXPECT_EQ(m_ui->ShowMenu(u"Menu"), FALSE);
}

TEST_F(UIObjectTest, UsersAndLanguageActForTheUIUser) {
    m_project.userLevel = 5;
    EXPECT_EQ(m_ui->GetPasswordFromLevel(3), -1);
    EXPECT_TRUE(m_project.calls.empty());
    m_project.grant = FALSE;
    EXPECT_EQ(m_ui->GetPasswordFromLevel(10), FALSE);
    VARIANT lock;
    lock.vt = VT_BOOL;
    lock.boolVal = VARIANT_TRUE;
    EXPECT_EQ(m_ui->GetPasswordFromUser(u"Op", lock), -1);
    EXPECT_EQ(m_ui->GetPasswordFromUser(u"Op", Missing()), -1);
    EXPECT_EQ(m_ui->LogoffActiveUser(), -1);

    m_ui->SetActiveLanguage(u"Deutsch");
    m_ui->SetActiveLanguage(u"Klingon");
    BSTR active = m_ui->GetActiveLanguage();
    EXPECT_EQ(CString(active), u"Deutsch");
    SysFreeString(active);
    const std::vector<CString> expected = {u"logon dialog",
                                           u"logon Op locked",
                                           u"logon Op",
                                           u"logoff",
                                           u"language Deutsch redirected",
                                           u"refresh",
                                           u"language Klingon redirected"};
    EXPECT_EQ(m_project.calls, expected);
    EXPECT_FALSE(m_project.redirected);
    BSTR last = m_ui->GetLastActiveSynoptic();
    EXPECT_EQ(CString(last), u"Main");
    SysFreeString(last);
}

TEST_F(UIObjectTest, MonitorsPumpAndTheUnsupportedMembers) {
    EXPECT_EQ(m_ui->GetNumMonitors(), 1);
    VARIANT left, top, right, bottom;
    VariantInit(&left);
    VariantInit(&top);
    VariantInit(&right);
    VariantInit(&bottom);
    LONG topValue = -1;
    top.vt = VT_I4 | VT_BYREF;
    top.plVal = &topValue;
    EXPECT_EQ(m_ui->GetMonitorCoordinates(1, &left, &top, &right, &bottom), -1);
    EXPECT_EQ(topValue, 9);
    EXPECT_EQ(m_ui->GetMonitorCoordinates(2, &left, &top, &right, &bottom), FALSE);

    EXPECT_EQ(m_ui->DoSomeEvents(0), 0);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // gives the thread its queue
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0));
    EXPECT_EQ(m_ui->DoSomeEvents(2), 2);
    EXPECT_EQ(m_ui->DoSomeEvents(5), 1);

    BSTR name = nullptr;
    EXPECT_EQ(m_ui->GetVariableNameFromList(&name), FALSE);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(m_ui->SayThis(u"hello"), FALSE);
    EXPECT_EQ(m_ui->LoadPicture(u"x.bmp"), nullptr);
    EXPECT_EQ(m_ui->IsLongOperationAborted(), FALSE);
    EXPECT_EQ(m_ui->HideLongOperationDialog(), FALSE);
}

}  // namespace

TEST_F(UIObjectTest, LongOperationWindowIsShownAbortedAndHidden) {
    EXPECT_EQ(m_ui->IsLongOperationAborted(), FALSE) << "no window shown";
    ASSERT_EQ(m_ui->ShowLongOperationDialog(u"Copying", TRUE), -1);
    EXPECT_EQ(m_ui->ShowLongOperationDialog(u"Again", TRUE), FALSE) << "one window per object";
    CUIInterface* other = new CUIInterface(&m_owner);
    EXPECT_EQ(other->ShowLongOperationDialog(u"Other", TRUE), FALSE) << "one window per process";
    EXPECT_EQ(other->HideLongOperationDialog(), -1) << "its windowless object is dropped";
    other->ExternalRelease();
    EXPECT_EQ(m_ui->IsLongOperationAborted(), -1) << "running on";
    // The operator presses Cancel; the script sees it at its next question.
    HWND cancel = nullptr;
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT))
        if (HWND b = GetDlgItem(w, IDCANCEL)) cancel = b;
    ASSERT_TRUE(cancel);
    PostMessageW(GetParent(cancel), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
    EXPECT_EQ(m_ui->IsLongOperationAborted(), FALSE);
    EXPECT_EQ(m_ui->HideLongOperationDialog(), -1);
    EXPECT_EQ(m_ui->HideLongOperationDialog(), FALSE);
    EXPECT_EQ(m_ui->ShowLongOperationDialog(u"Next", FALSE), -1) << "a new window after the last was hidden";
    EXPECT_EQ(m_ui->IsLongOperationAborted(), -1);
    // A stop of the program (the main window's close ends the modal loops)
    // while the script asks: aborted as by Cancel, and running on after.
    const UINT kClose = WM_APP + 11;
    WNDCLASSW cls{};
    cls.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == kClose) plat::EndModalLoops();
        return DefWindowProcW(h, m, w, l);
    };
    cls.lpszClassName = u"UIObjectTestMain";
    RegisterClassW(&cls);
    HWND main =
        CreateWindowExW(0, cls.lpszClassName, u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(main);
    PostMessageW(main, kClose, 0, 0);
    EXPECT_EQ(m_ui->IsLongOperationAborted(), FALSE);
    EXPECT_EQ(plat::ModalLoopDepth(), 0);
    EXPECT_EQ(m_ui->IsLongOperationAborted(), -1);
    DestroyWindow(main);
    // Taken down with the object (TearDown's release).
}
