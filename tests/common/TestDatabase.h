// A running variable database made from an inline "RealTimeDB" section, for
// the tests of the parts that sit on the database (commands, alarms): the
// variables resolve by reference, take values and notify their users, and
// the output window's "System" page collects the messages.
#pragma once

#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/shell/DynHistoryCtrl.h"
#include "runtime/shell/TabViewBar.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// gtest shows texts as text.
inline void PrintTo(const CString& text, std::ostream* out) { *out << '"' << text.ToUtf8() << '"'; }

namespace testutil {

class CTestDatabase {
public:
    // variables: the "Variable" elements of a "VariableList".
    explicit CTestDatabase(const char16_t* variables, CWdeDoc* project = nullptr) {
        CreateHeadlessOutputWindow();
        db = std::make_unique<CDBVariableDoc>(project);
        CString text = CString(u"<RealTimeDB><AreaData NumInput=\"64\" NumOutput=\"64\" NumFlag=\"256\" "
                               u"UseSharedMemory=\"0\"/><VariableList>") +
                       variables + u"</VariableList></RealTimeDB>";
        markup::CMarkupArchive ar(0);
        ar.SetDoc(text.GetString());
        ar.FindElem(u"RealTimeDB");
        ar.IntoElem();
        db->SerializeXML(ar);
        db->StartRuntime();
        db->StartThreads(nullptr, nullptr);
        db->ResumeThreads();
        GetGlobalData().m_bRunning = true;
    }
    ~CTestDatabase() {
        db->RequestStop();
        const DWORD start = GetTickCount();
        while (!db->WaitStopped() && GetTickCount() - start < 30000) Sleep(10);
        db.reset();
        DestroyOutputWindow();
    }
    CTestDatabase(const CTestDatabase&) = delete;
    CTestDatabase& operator=(const CTestDatabase&) = delete;

    CDBVariableObj* operator[](const char16_t* name) const { return db->FindVariable(name); }

    // Lines of the "System" page that contain the text.
    static int SystemLines(const char16_t* text) {
        int n = 0;
        if (CTabViewBar* bar = GetOutputWindow())
            for (const auto& line : bar->FindPage(u"System")->GetPendingLines())
                if (line.text.Find(text) >= 0) ++n;
        return n;
    }

    std::unique_ptr<CDBVariableDoc> db;
};

// The value of a variable as a double, and as text.
inline double Number(CDBVariableObj* v) { return v->GetValueAsDouble(); }
inline CString Text(CDBVariableObj* v) {
    VARIANT value;
    VariantInit(&value);
    v->GetValue(&value, FALSE);
    CString text = value.vt == VT_BSTR ? CString(value.bstrVal ? value.bstrVal : u"") : CString();
    VariantClear(&value);
    return text;
}

// Waits until the condition holds, letting the calling thread serve its
// messages (timers); false after the time-out.
template <class F>
bool WaitUntil(F&& condition, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition()) return true;
        if (GetTickCount() - start >= timeoutMs) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

}  // namespace testutil
