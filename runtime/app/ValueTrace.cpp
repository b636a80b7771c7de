// The console trace of variable changes.
#include "platform/platform.h"

#include "runtime/app/ValueTrace.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

// Writes a line to the system log when a watched variable's shown value or quality changes. Start
// marks the variables as in use by this object, OnVariableChanged formats and filters the changes,
// and Stop, also run on destruction, releases the marks.
CValueTrace::CValueTrace(CDBVariableDoc* database) : m_database(database) {}

CValueTrace::~CValueTrace() { Stop(); }

int CValueTrace::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = u"Value trace";
    typeText = u"Trace";
    return 0;
}

CWdeDoc* CValueTrace::GetProjectDoc() { return m_database ? m_database->GetProjectDoc() : nullptr; }

void CValueTrace::Start() {
    // A second Start does nothing while variables are marked, so the single release in Stop
    // matches.
    if (!m_database || !m_marked.empty()) return;
    ForEachVariable(m_database->Variables, [&](const CString& key, CDBVariableObj* variable) {
        // System variables tick every second; they would drown the trace.
        if (!variable || !variable->Defined || key.Left(9) == u"_SysVar_:") return;
        variable->SetInUse(TRUE, this, 0, nullptr, FALSE);
        m_marked.push_back(variable);
    });
}

void CValueTrace::Stop() {
    for (CDBVariableObj* variable : m_marked) variable->SetInUse(FALSE, this, 0, nullptr, FALSE);
    m_marked.clear();
    std::lock_guard guard(m_lock);
    // Forgetting the last lines lets a restarted trace log unchanged values again.
    m_lastLine.clear();
}

void CValueTrace::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater*) {
    VARIANT value;
    VariantInit(&value);
    variable->GetValue(&value, FALSE);
    VARIANT text;
    VariantInit(&text);
    CString shown;
    // Handled apart because the conversion would show true as "-1".
    if (value.vt == VT_BOOL)
        shown = value.boolVal ? u"1" : u"0";
    else if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)) && text.vt == VT_BSTR)
        shown = CString(text.bstrVal);
    VariantClear(&text);
    VariantClear(&value);
    CString line;
    line.Format(u"%s = %s (quality %u)", variable->GetFullName().GetString(), shown.GetString(),
                unsigned(variable->GetQuality()));
    {
        std::lock_guard guard(m_lock);
        CString& last = m_lastLine[variable];
        // Drops repeats; a first line differs from the new empty entry and passes.
        if (last == line) return;
        last = line;
    }
    GetGlobalData().LogSystemText(line, LOG_COLOUR_NORMAL);
}
