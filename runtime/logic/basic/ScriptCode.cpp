// The Basic code of project objects: its XML and binary forms, copies, and
// the run-time data its owner keeps while the code runs.
#include "platform/platform.h"

#include "runtime/logic/basic/ScriptCode.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVariablePlusBit.h"

// ---- CVariableChangedObj

CVariableChangedObj::CVariableChangedObj(CPropertyBaseUpdater* owner) : Owner(owner) {}

// The handler's engine object is let go before the members are destroyed, so an entry can be
// deleted while its Handler still holds one.
CVariableChangedObj::~CVariableChangedObj() { Handler.ReleaseDispatch(); }

BOOL CVariableChangedObj::GetEventSubName(CString& text, BOOL withParameters) const {
    CString name = VariableName;
    // These characters cannot stand in a Basic identifier. "Tank[2].Level" becomes "Tank_2__Level"
    // and so "Sub OnTank_2__LevelChanged". Names that differ only in such characters, like "A.B"
    // and "A_B", share one Sub name.
    for (char16_t c : {u'[', u']', u'.', u'\\', u'/', u' ', u':'}) name.Replace(c, u'_');
    text = u"Sub On" + name + u"Changed";
    if (withParameters) text += u"(ByRef value As Variant)";
    return TRUE;
}

int CVariableChangedObj::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = VariableName;
    typeText.Empty();
    // ReplaceAliasesInList works on a list, hence the list of one name; without an owner the raw
    // name is returned.
    if (Owner) {
        CStringList one;
        one.AddTail(name);
        Owner->ReplaceAliasesInList(one);
        name = one.GetHead();
    }
    return 39;
}

void CVariableChangedObj::Remove(BOOL keepObject, BOOL) {
    if (!keepObject) delete this;
}

CWdeDoc* CVariableChangedObj::GetProjectDoc() { return Owner ? Owner->GetProjectDoc() : nullptr; }

CPropertyBaseUpdater* CVariableChangedObj::Clone(BOOL, CWdeDoc*) { return CopyFor(nullptr); }

// Only the name is carried over. Handler, the flags and Word start at their defaults, so a copy
// never shares an engine object with its source.
CVariableChangedObj* CVariableChangedObj::CopyFor(CPropertyBaseUpdater* owner) const {
    auto* copy = new CVariableChangedObj(owner ? owner : Owner);
    copy->VariableName = VariableName;
    return copy;
}

// ---- CScriptCode

CScriptCode::CScriptCode(CPropertyBaseUpdater* owner) : Owner(owner) {}

CScriptCode::~CScriptCode() {
    Clear();
    if (DispatchA) DispatchA->Release();
    if (DispatchB) DispatchB->Release();
}

void CScriptCode::DeleteEventVariables() {
    while (!EventVariables.IsEmpty()) delete EventVariables.RemoveHead();
}

CVariableChangedObj* CScriptCode::AddEventVariable(const CString& name) {
    auto* entry = new CVariableChangedObj(Owner);
    entry->VariableName = name;
    EventVariables.AddTail(entry);
    return entry;
}

// The output switches go back to on, as in a new object, not to off. StartSel becomes -1, whereas
// construction leaves it at 0.
void CScriptCode::Clear() {
    Code.Empty();
    OutStatusBar = OutLog = OutPrinter = 1;
    StartSel = -1;
    SelLength = 0;
    HandlerPresence.clear();
    DeleteEventVariables();
    ReleaseRunTimeData();
}

void CScriptCode::ReleaseVariableLinks() {
    for (auto& [variable, link] : VariableLinks) delete link;
    VariableLinks.clear();
}

// VariableHandlers and VariableLinks own their pointers, so each is deleted before its map is
// emptied. VariablesInUse is not touched here; the executer empties it itself next to its calls of
// this method.
void CScriptCode::ReleaseRunTimeData() {
    for (auto& [variable, handler] : VariableHandlers) {
        handler->ReleaseDispatch();
        delete handler;
    }
    VariableHandlers.clear();
    ReleaseVariableLinks();
    UsedVariableNames.RemoveAll();
    RunTimeList1.RemoveAll();
    RunTimeList2.RemoveAll();
}

// Copies what the editor stores, not the run-time data. The event entries are cloned for this
// object's Owner, since both sides delete their own entries.
void CScriptCode::CopyFrom(const CScriptCode& other) {
    if (&other == this) return;
    Code = other.Code;
    StartSel = other.StartSel;
    SelLength = other.SelLength;
    OutStatusBar = other.OutStatusBar;
    OutLog = other.OutLog;
    OutPrinter = other.OutPrinter;
    // Answers remembered for the replaced text would not fit the new one.
    HandlerPresence.clear();
    DeleteEventVariables();
    for (POSITION pos = other.EventVariables.GetHeadPosition(); pos;)
        EventVariables.AddTail(other.EventVariables.GetNext(pos)->CopyFor(Owner));
}

void CScriptCode::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"ScriptCode", Code.GetString());
        CString number;
        number.Format(u"%d", StartSel);
        ar.SetAttrib(u"StartSel", number.GetString());
        number.Format(u"%d", SelLength);
        ar.SetAttrib(u"SelLength", number.GetString());
        ar.SetAttrib(u"OutStatusBar", OutStatusBar ? u"1" : u"0");
        ar.SetAttrib(u"OutLog", OutLog ? u"1" : u"0");
        ar.SetAttrib(u"OutPrinter", OutPrinter ? u"1" : u"0");
        // An empty list writes no element. Loading deletes the old entries before it reads the
        // names, so they do not survive.
        if (!EventVariables.IsEmpty()) {
            CStringList names;
            for (POSITION pos = EventVariables.GetHeadPosition(); pos;)
                names.AddTail(EventVariables.GetNext(pos)->VariableName);
            WriteStringList(ar, u"EventVarList", names);
        }
        return;
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"ScriptCode")) {
        Code = ar.GetData();
        ar.ReadLongAttrib(u"StartSel", StartSel);
        ar.ReadLongAttrib(u"SelLength", SelLength);
        // The switches are one-bit fields, to which no bool reference can bind, hence the local.
        // It goes in holding the current value.
        auto readBit = [&](const char16_t* name, bool current) {
            bool value = current;
            ar.ReadBoolAttrib(name, value);
            return BYTE(value ? 1 : 0);
        };
        OutStatusBar = readBit(u"OutStatusBar", OutStatusBar);
        OutLog = readBit(u"OutLog", OutLog);
        OutPrinter = readBit(u"OutPrinter", OutPrinter);
    }
    // Done outside the test above: old event variables and run-time data go even when no
    // ScriptCode element was found.
    DeleteEventVariables();
    ReleaseRunTimeData();
    // The search starts again from the front, so the list may stand before or after the ScriptCode
    // element.
    ar.ResetMainPos();
    CStringList names;
    ReadStringList(ar, u"EventVarList", names);
    for (POSITION pos = names.GetHeadPosition(); pos;) {
        const CString& name = names.GetNext(pos);
        if (!name.IsEmpty()) AddEventVariable(name);
    }
}

void CScriptCode::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // This order and these widths are the binary format; the loading branch must mirror them
        // exactly. The casts fix the selection at 32 bits whatever the width of LONG.
        ar << Code << int32_t(StartSel) << int32_t(SelLength) << BYTE(OutStatusBar) << BYTE(OutLog) << BYTE(OutPrinter);
        ar.WriteCount(DWORD_PTR(EventVariables.GetCount()));
        for (POSITION pos = EventVariables.GetHeadPosition(); pos;) ar << EventVariables.GetNext(pos)->VariableName;
        return;
    }
    int32_t start = 0, length = 0;
    BYTE status = 0, log = 0, printer = 0;
    ar >> Code >> start >> length >> status >> log >> printer;
    StartSel = start;
    SelLength = length;
    // Any non-zero byte counts as on. Assigned directly to a one-bit field, a stored 2 would keep
    // only its lowest bit and turn into 0.
    OutStatusBar = status ? 1 : 0;
    OutLog = log ? 1 : 0;
    OutPrinter = printer ? 1 : 0;
    // The old entries go before the count is checked, so an archive refused below leaves the code
    // with no event variables.
    DeleteEventVariables();
    ReleaseRunTimeData();
    DWORD_PTR count = ar.ReadCount();
    // Each name takes at least its length byte: a count beyond the rest of the
    // file is a broken archive, not a reason to allocate.
    if (count > ar.GetRemainingBytes()) AfxThrowArchiveException(CArchiveException::badIndex);
    for (DWORD_PTR i = 0; i < count; ++i) {
        CString name;
        ar >> name;
        AddEventVariable(name);
    }
}
