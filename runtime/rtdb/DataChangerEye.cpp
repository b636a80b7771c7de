// The change bracket and what its closing runs: statistics samples, the filter
// that drops changes that changed nothing, the trace of who changed what, and
// the walk over the objects that listen to the variable.
#include "platform/platform.h"

#include "runtime/rtdb/DataChangerEye.h"

#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/foundation/VariantCompare.h"
#include "runtime/rtdb/DBVarStat.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/rtdb/RecordStrings.h"

namespace {

// The two halves of closing. The first runs in a hold of the root's value
// lock (a writer's own, or one of its own): samples, and whether the change
// changed anything; an untraced change that did takes its quality as the one
// told. The second runs outside the lock: the trace and the listeners.
bool IsTraced(const CDBVariableObj& v);
bool FilterChangeHeld(CDBVariableObj& v, const VARIANT& oldValue, const VARIANT& newValue,
                      const VARIANT& requestedValue, const COleDateTime& oldTimeStamp, const COleDateTime& newTimeStamp,
                      BYTE bitWriteFlag, bool traced);
void TellChange(CDBVariableObj& v, VARIANT* oldValue, VARIANT* newValue, VARIANT* requestedValue,
                CPropertyBaseUpdater* changer, LPCTSTR changeText, bool traced);

COleDateTime TimeStampOf(CDBVariableObj& v) {
    CDBVariableObj* root = v.GetRoot();
    EnterCriticalSection(&root->ValueLock);
    const COleDateTime stamp = v.TimeStamp;
    LeaveCriticalSection(&root->ValueLock);
    return stamp;
}

}  // namespace

CDataChangerEye::CDataChangerEye(CDBVariableObj* variable, const VARIANT* requestedValue, CPropertyBaseUpdater* changer,
                                 LPCTSTR changeText, BYTE bitWriteFlag)
    : m_pVariable(variable), m_pChanger(changer), m_hasChangeText(changeText != nullptr), m_bitWriteFlag(bitWriteFlag) {
    InitValues(requestedValue);
    if (changeText) m_changeText = changeText;
    // Value and time stamp under one hold of the lock; a read that fails
    // may not have reached the stamp, which is then read on its own.
    if (!m_pVariable->GetValue(&m_oldValue, FALSE, nullptr, &m_oldTimeStamp))
        m_oldTimeStamp = TimeStampOf(*m_pVariable);
}

CDataChangerEye::CDataChangerEye(WithinValueLock, CDBVariableObj* variable, const VARIANT* requestedValue,
                                 CPropertyBaseUpdater* changer, LPCTSTR changeText, BYTE bitWriteFlag, bool oldReadable)
    : m_pVariable(variable), m_pChanger(changer), m_hasChangeText(changeText != nullptr), m_bitWriteFlag(bitWriteFlag) {
    InitValues(requestedValue);
    if (changeText) m_changeText = changeText;
    m_oldTimeStamp = m_pVariable->TimeStamp;
    if (oldReadable) m_pVariable->ReadValueHeld(&m_oldValue, FALSE, nullptr, nullptr);
}

void CDataChangerEye::InitValues(const VARIANT* requestedValue) {
    VariantInit(&m_oldValue);
    VariantInit(&m_newValue);
    VariantInit(&m_requestedValue);
    if (!requestedValue) return;
    HRESULT hr = VariantCopy(&m_requestedValue, requestedValue);
    if (FAILED(hr)) {
        m_requestedValue.vt = VT_ERROR;
        m_requestedValue.scode = hr;
        AfxThrowOleException(hr);
    }
}

void CDataChangerEye::TakeNewValueWithinLock() {
    try {
        m_newTimeStamp = m_pVariable->TimeStamp;
        m_pVariable->ReadValueHeld(&m_newValue, FALSE, nullptr, nullptr);
        m_newTaken = true;
    } catch (CException* e) {
        // Closing reads again, as a bracket of its own would.
        e->Delete();
        VariantClear(&m_newValue);
        return;
    }
    // Readable by everyone, the access check of closing passes without a
    // message, so the filter may see the value after here.
    if (m_pVariable->AccessLevelRead != ACCESS_READ_EVERYONE || IsTraced(*m_pVariable)) return;
    m_filtered = true;
    try {
        m_notify = FilterChangeHeld(*m_pVariable, m_oldValue, m_newValue, m_requestedValue, m_oldTimeStamp,
                                    m_newTimeStamp, m_bitWriteFlag, false);
    } catch (CException* e) {
        // As a failure of closing: nobody is told.
        e->Delete();
        m_notify = false;
    }
}

CDataChangerEye::~CDataChangerEye() {
    try {
        if (m_filtered) {
            if (m_notify)
                TellChange(*m_pVariable, &m_oldValue, &m_newValue, &m_requestedValue, m_pChanger,
                           m_hasChangeText ? m_changeText.GetString() : nullptr, false);
        } else if (m_newTaken) {
            // The read was made in the writer's hold; refused, it gives what
            // a refused read gives: no value.
            if (!m_pVariable->MayRead()) VariantClear(&m_newValue);
        } else if (!m_pVariable->GetValue(&m_newValue, FALSE, nullptr, &m_newTimeStamp)) {
            m_newTimeStamp = TimeStampOf(*m_pVariable);
        }
        if (!m_filtered)
            m_pVariable->OnValueChanged(&m_oldValue, &m_newValue, &m_requestedValue, m_oldTimeStamp, m_newTimeStamp,
                                        m_pChanger, m_hasChangeText ? m_changeText.GetString() : nullptr,
                                        m_bitWriteFlag);
    } catch (CException* e) {
        // A listener's failure must not escape a destructor.
        e->Delete();
    }
    VariantClear(&m_oldValue);
    VariantClear(&m_newValue);
    VariantClear(&m_requestedValue);
}

namespace {

void AddSamples(CDBVariableObj& v, const VARIANT& value) {
    if (!v.StatisticData || value.vt == VT_EMPTY) return;
    for (CStatisticDataValue* set : v.Statistics)
        if (set) set->AddSample(value);
}

CString DescribeChanger(CPropertyBaseUpdater* changer) {
    if (!changer) return LoadStringResource(IDS_RTDB_OBJECT_TYPE_UNKNOWN);
    CString name, typeText;
    int number = changer->GetObjectInfo(name, typeText, TRUE);
    return FormatResourceString(IDS_RTDB_OBJECT_TYPE, name, typeText, static_cast<UINT>(number));
}

// Time of day of a date, placed on 1899-12-30.
double TimeOfDay(double date) {
    double whole = static_cast<double>(static_cast<long long>(date));
    return std::fabs(date - whole);
}

bool InTraceWindow(const CDBVariableObj& traced) {
    if (!traced.TraceFromToTime) return true;
    if (traced.TraceFromTime.GetStatus() == COleDateTime::null || traced.TraceToTime.GetStatus() == COleDateTime::null)
        return true;
    SYSTEMTIME st;
    GetLocalTime(&st);
    double now = 0;
    SystemTimeToVariantTime(&st, &now);
    const double t = TimeOfDay(now);
    return !(t < TimeOfDay(traced.TraceFromTime.m_dt) || t > TimeOfDay(traced.TraceToTime.m_dt));
}

void WriteTrace(CDBVariableObj& v, VARIANT* oldValue, VARIANT* newValue, VARIANT* requestedValue,
                CPropertyBaseUpdater* changer, LPCTSTR changeText) {
    CDBVariableObj* traced = &v;
    if (v.StructParent && v.StructParent->EnableTrace)
        traced = v.StructParent;
    else if (v.ArrayParent && v.ArrayParent->EnableTrace)
        traced = v.ArrayParent;
    if (!InTraceWindow(*traced)) return;

    const CString changerText = DescribeChanger(changer);
    CString comment = v.LastChangeComment.IsEmpty() ? changerText : v.LastChangeComment;
    if (traced == v.StructParent)
        comment = FormatResourceString(IDS_RTDB_TRACE_MEMBER, v.Name) + comment;
    else if (traced == v.ArrayParent)
        comment = FormatResourceString(IDS_RTDB_TRACE_ELEMENT, static_cast<ULONG>(v.ArrayIndex)) + comment;

    const rtdb::ProjectServices& ps = rtdb::GetProjectServices();
    CWdeDoc* project = v.GetProjectDoc();
    CString user;
    if (changeText && *changeText)
        user = changeText;
    else if (project && ps.GetActiveUserName)
        user = ps.GetActiveUserName(project);

    if (traced->TraceAddMsgLog && project && ps.AddLogMessage) {
        CString oldText, newText, requestedText;
        FormatVariantValue(*oldValue, oldText, v.OpenStr, v.CloseStr, v.DefaultFormat);
        FormatVariantValue(*newValue, newText, v.OpenStr, v.CloseStr, v.DefaultFormat);
        FormatVariantValue(*requestedValue, requestedText, v.OpenStr, v.CloseStr, v.DefaultFormat);
        CString text = FormatResourceString(IDS_RTDB_TRACE_MESSAGE, v.GetFullName(), user, changerText, oldText,
                                            newText, requestedText);
        CString logComment = v.LastChangeComment != changerText ? v.LastChangeComment : CString();
        ps.AddLogMessage(project, text, 30008, 7, v.Description, logComment);
    }

    rtdb::TraceEntry entry;
    entry.variable = traced;
    entry.user = user;
    entry.comment = comment;
    entry.oldValue = oldValue;
    entry.newValue = newValue;
    entry.requestedValue = requestedValue;
    entry.quality = v.Quality;
    // A time stamp that is not valid gives the time of the change.
    if (v.TimeStamp.GetStatus() != COleDateTime::valid || !VariantTimeToSystemTime(v.TimeStamp.m_dt, &entry.time))
        GetLocalTime(&entry.time);
    if (traced->TraceTableName.IsEmpty()) {
        if (traced == v.StructParent)
            entry.itemName = v.Name;
        else if (traced == v.ArrayParent)
            entry.itemName.Format(u"%d", static_cast<int>(v.ArrayIndex));
    } else {
        entry.itemName = v.GetFullName();
    }
    if (traced->TraceAddGroupCol) {
        const CDBVariableObj* owner = traced->StructParent  ? traced->StructParent
                                      : traced->ArrayParent ? traced->ArrayParent
                                                            : traced;
        entry.group = owner->Group;
        entry.group.Replace(u".", u"\\");
    }
    if (traced->TraceAddDescCol) {
        entry.description = traced->Description;
        CString looked;
        if (project && ps.LookupString && ps.LookupString(project, traced->Description, looked))
            entry.description = looked;
    }
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    if (db.AddTraceEntry)
        db.AddTraceEntry(v.Database, entry);
    else if (v.Database)
        v.Database->AddTraceEntry(entry);
}

}  // namespace

namespace {

bool IsTraced(const CDBVariableObj& v) {
    return v.EnableTrace || (v.StructParent && v.StructParent->EnableTrace) ||
           (v.ArrayParent && v.ArrayParent->EnableTrace);
}

bool FilterChangeHeld(CDBVariableObj& v, const VARIANT& oldValue, const VARIANT& newValue,
                      const VARIANT& requestedValue, const COleDateTime& oldTimeStamp, const COleDateTime& newTimeStamp,
                      BYTE bitWriteFlag, bool traced) {
    AddSamples(v, requestedValue);
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    const bool timeStampCounts = db.IsTimeStampNotifying && v.Database && db.IsTimeStampNotifying(v.Database);
    const bool empty = IsVariantEqual(oldValue, newValue) && v.PrevQuality == v.Quality &&
                       (!timeStampCounts || oldTimeStamp == newTimeStamp);
    const bool notify = !empty || (v.NotifyIndex != -1 && bitWriteFlag == 1);
    // Without a trace between them, the filter and the quality's update are
    // one hold of the lock.
    if (notify && !traced) v.PrevQuality = v.Quality;
    return notify;
}

void TellChange(CDBVariableObj& v, VARIANT* oldValue, VARIANT* newValue, VARIANT* requestedValue,
                CPropertyBaseUpdater* changer, LPCTSTR changeText, bool traced) {
    if (traced) {
        CDBVariableObj* root = v.GetRoot();
        WriteTrace(v, oldValue, newValue, requestedValue, changer, changeText);
        EnterCriticalSection(&root->ValueLock);
        v.PrevQuality = v.Quality;
        LeaveCriticalSection(&root->ValueLock);
    }
    v.NotifyRequesters(changer, nullptr);

    if (v.Elements) {
        for (POSITION pos = v.Elements->GetHeadPosition(); pos;) {
            CDBVariableObj* linked = v.Elements->GetNext(pos);
            AddSamples(*linked, *requestedValue);
            linked->NotifyRequesters(changer, nullptr);
        }
    }
    CDBVariableObj* parent = v.ArrayParent;
    if (parent && parent->Shared && parent->Elements) {
        for (POSITION pos = parent->Elements->GetHeadPosition(); pos;) {
            CDBVariableObj* linked = parent->Elements->GetNext(pos);
            if (linked == &v || !linked->Shared || linked->ArrayParent == parent) continue;
            AddSamples(*linked, *requestedValue);
            linked->NotifyRequesters(changer, nullptr);
        }
    }
}

}  // namespace

// The filter in a hold of the lock of its own, the rest outside it.
void CDBVariableObj::OnValueChanged(VARIANT* oldValue, VARIANT* newValue, VARIANT* requestedValue,
                                    COleDateTime oldTimeStamp, COleDateTime newTimeStamp, CPropertyBaseUpdater* changer,
                                    LPCTSTR changeText, BYTE bitWriteFlag) {
    CDBVariableObj* root = GetRoot();
    const bool traced = IsTraced(*this);
    EnterCriticalSection(&root->ValueLock);
    const bool notify = FilterChangeHeld(*this, *oldValue, *newValue, *requestedValue, oldTimeStamp, newTimeStamp,
                                         bitWriteFlag, traced);
    LeaveCriticalSection(&root->ValueLock);
    if (notify) TellChange(*this, oldValue, newValue, requestedValue, changer, changeText, traced);
}
