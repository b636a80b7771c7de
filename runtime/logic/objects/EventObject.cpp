// Events: settings, start, the value notification, the condition test and
// the command list.
#include "platform/platform.h"

#include "runtime/logic/objects/EventObject.h"

#include "runtime/commands/CommandInterpreter.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logic/objects/EventCmdTarget.h"
#include "runtime/logic/objects/EventStrings.h"
#include "runtime/logic/objects/EventThread.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <cmath>

namespace {

// Skips empty names, so callers can pass optional settings and command arguments unchecked.
void AddOnce(CStringList& list, const CString& name) {
    if (!name.IsEmpty() && !list.Find(name)) list.AddTail(name);
}

}  // namespace

CEventObject::CEventObject(IEventProject* project) : m_project(project) {
    RegisterEventStrings();
    // Has to be a valid empty VARIANT before the first VariantClear. It stays empty until a number
    // is read from the variable.
    VariantInit(&m_lastValue);
}

CEventObject::~CEventObject() {
    // Detached first, so that scripts holding the automation object cannot reach the event while
    // the rest is taken down.
    m_automation.Detach();
    DeletePreparedCommands();
    RemoveFromVariableTable();
    m_variableLink.ReleaseInUse();
    m_enableLink.ReleaseInUse();
    VariantClear(&m_lastValue);
    Commands.RemoveAll();
}

// The caller must not use the event afterwards: it is either deleted already or left to the
// automation object, which may delete it at another time.
void CEventObject::Destroy() {
    if (!m_automation.HandDeletionOver()) delete this;
}

int CEventObject::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = Name;
    typeText = FormatResourceString(IDS_EVENT_TYPE);
    return 106;
}

void CEventObject::CopyFrom(const CPropertyBaseUpdater& source) {
    // A source of another type makes the reference cast throw std::bad_cast before anything has
    // changed.
    const auto& other = dynamic_cast<const CEventObject&>(source);
    Name = other.Name;
    Variable = other.Variable;
    EnableVariable = other.EnableVariable;
    // Only the two settings bits are copied; running, busy and latched describe this object and
    // stay. With flags 0x05 (enabled, running) here and 0x02 in the source, the result is 0x04 |
    // 0x02 = 0x06: still running, now disabled.
    const BYTE kept = EVENT_ENABLE | EVENT_RUN_AT_SERVER;
    m_flags = BYTE((m_flags.load() & ~kept) | (other.m_flags.load() & kept));
    Condition = other.Condition;
    Value = other.Value;
    Commands.RemoveAll();
    for (POSITION pos = other.Commands.GetHeadPosition(); pos;) Commands.AddTail(other.Commands.GetNext(pos));
}

CWdeDoc* CEventObject::GetProjectDoc() { return m_project ? m_project->GetDocument() : nullptr; }

void CEventObject::Remove(BOOL keepObject, BOOL keepInOwner) {
    // Leaves the project's list before the deletion, so the list does not hold a pointer to a
    // deleted event.
    if (!keepInOwner && m_project) m_project->RemoveEventDefinition(this);
    if (!keepObject) Destroy();
}

BOOL CEventObject::GetUsedVariables(CStringList& list) {
    AddOnce(list, Variable);
    AddOnce(list, EnableVariable);
    for (POSITION pos = Commands.GetHeadPosition(); pos;) {
        // Built only to parse the command text and dropped at the end of the pass; the prepared
        // commands of a running event are not touched.
        CCommandInterpreter command(Commands.GetNext(pos).GetString(), nullptr);
        if (command.GetType() != enum_ct_variable) continue;
        VariableCommandArgs args;
        command.GetVariableCommand(args);
        AddOnce(list, args.variable);
        AddOnce(list, args.secondVariable);
    }
    // Done after collecting, so it covers the event's own variables and those of its commands
    // alike.
    ReplaceAliasesInList(list);
    return TRUE;
}

// ---- XML settings ---------------------------------------------------------------------------

void CEventObject::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        ar.AddElem(u"Name", Name.GetString());
        ar.SetAttrib(u"Variable", Variable.GetString());
        ar.SetAttrib(u"EnableVariable", EnableVariable.GetString());
        ar.SetAttrib(u"Condition", unsigned(Condition));
        ar.SetDoubleAttrib(u"Value", Value);
        ar.SetAttrib(u"Enable", HasFlag(EVENT_ENABLE) ? u"1" : u"0");
        ar.SetAttrib(u"RunAtServer", HasFlag(EVENT_RUN_AT_SERVER) ? u"1" : u"0");
        WriteStringList(ar, u"Commands", Commands);
        return;
    }
    ar.ResetMainPos();
    if (ar.FindElem(u"Name")) {
        Name = ar.GetData();
        CString text = ar.GetAttrib(u"Variable");
        // An empty text does not clear the name the event already has; the same goes for
        // EnableVariable.
        if (!text.IsEmpty()) Variable = text;
        text = ar.GetAttrib(u"EnableVariable");
        if (!text.IsEmpty()) EnableVariable = text;
        ar.ReadByteAttrib(u"Condition", Condition);
        ar.ReadDoubleAttrib(u"Value", Value);
        // The locals start from the present flags, so a read that leaves them untouched keeps the
        // event's state.
        bool enable = HasFlag(EVENT_ENABLE), atServer = HasFlag(EVENT_RUN_AT_SERVER);
        ar.ReadBoolAttrib(u"Enable", enable);
        ar.ReadBoolAttrib(u"RunAtServer", atServer);
        SetFlag(EVENT_ENABLE, enable);
        SetFlag(EVENT_RUN_AT_SERVER, atServer);
    }
    // FindElem has moved the position, so the search for the commands starts again from the
    // beginning.
    ar.ResetMainPos();
    ReadStringList(ar, u"Commands", Commands);
}

// ---- Links ----------------------------------------------------------------------------------

bool CEventObject::ReadLinkValue(CDBVariablePlusBit& link, double& value) {
    CDBVariableObj* variable = link.Variable;
    if (!variable) return false;
    VARIANT v;
    VariantInit(&v);
    bool ok = false;
    try {
        // Bit 255 stands for the whole variable; any other number reads that single bit, so Bit 3
        // gives the state of bit 3.
        const BOOL read = link.Bit == 255 ? variable->GetValue(&v, FALSE) : variable->GetValueOfBit(&v, link.Bit);
        if (read) {
            // VARIANT_TRUE is -1 and would convert to -1.0. Mapping it to 1.0 lets a condition
            // "equal 1" match a variable that is on.
            if (v.vt == VT_BOOL) {
                const bool on = v.boolVal != VARIANT_FALSE;
                VariantClear(&v);
                v.vt = VT_R8;
                v.dblVal = on ? 1.0 : 0.0;
            }
            ok = SUCCEEDED(VariantChangeType(&v, &v, 0, VT_R8)) && v.vt == VT_R8;
            // Written only on success, so after a failure the caller's variable still holds what
            // it had before.
            if (ok) value = v.dblVal;
        }
    } catch (CException* e) {
        // MFC exceptions are caught by pointer and freed with Delete. The failure ends here as
        // false, so a notification does not throw because of an unreadable value.
        e->Delete();
        ok = false;
    }
    // Reached after success and after a caught exception, so a string held by the VARIANT is freed
    // either way.
    VariantClear(&v);
    return ok;
}

void CEventObject::LoadLastValue() {
    double value = 0;
    std::lock_guard guard(m_valueLock);
    VariantClear(&m_lastValue);
    if (ReadLinkValue(m_variableLink, value)) {
        m_lastValue.vt = VT_R8;
        m_lastValue.dblVal = value;
    }
}

void CEventObject::AddToVariableTable() {
    CDBVariableObj* variable = m_variableLink.Variable;
    if (!variable) return;
    // Scripts read the table through the variable's object on their own threads.
    EnterCriticalSection(&variable->GetRoot()->InUseLock);
    // The map is created by the first event that starts on the variable.
    if (!variable->RunningEvents) variable->RunningEvents = new CMapStringToPtr();
    // An entry of the same name is replaced. The map holds void pointers, so the cast to the base
    // must be the same here and in the comparison of RemoveFromVariableTable.
    variable->RunningEvents->SetAt(Name.GetString(), static_cast<CPropertyBaseUpdater*>(this));
    LeaveCriticalSection(&variable->GetRoot()->InUseLock);
}

void CEventObject::RemoveFromVariableTable() {
    CDBVariableObj* variable = m_variableLink.Variable;
    if (!variable) return;
    EnterCriticalSection(&variable->GetRoot()->InUseLock);
    void* entry = nullptr;
    // Only this event's own entry: a later event of the same name keeps its.
    if (variable->RunningEvents && variable->RunningEvents->Lookup(Name.GetString(), entry) &&
        entry == static_cast<CPropertyBaseUpdater*>(this))
        variable->RunningEvents->RemoveKey(Name.GetString());
    LeaveCriticalSection(&variable->GetRoot()->InUseLock);
}

BOOL CEventObject::Start() {
    // With the running bit off, TestCondition ignores values until the links are set up again.
    SetFlag(EVENT_RUNNING | EVENT_BUSY, false);
    CDBVariableDoc* database = m_project ? m_project->GetDatabase() : nullptr;

    m_variableLink.ReleaseInUse();
    m_variableLink.Variable = nullptr;
    m_variableLink.Bit = 255;
    if (database && !Variable.IsEmpty()) {
        const rtdb::VariableReference ref = database->GetVariableReference(Variable);
        m_variableLink.Variable = ref.variable;
        m_variableLink.Bit = ref.bit;
    }
    // A missing variable is only logged; the start goes on and still returns TRUE.
    if (!Variable.IsEmpty() && !m_variableLink.Variable)
        GetGlobalData().LogSystemMessage(IDS_EVENT_VARIABLE_MISSING, LOG_COLOUR_ALARM, Variable, Name);

    m_enableLink.ReleaseInUse();
    m_enableLink.Variable = nullptr;
    m_enableLink.Bit = 255;
    if (!EnableVariable.IsEmpty()) {
        if (database) {
            const rtdb::VariableReference ref = database->GetVariableReference(EnableVariable);
            m_enableLink.Variable = ref.variable;
            m_enableLink.Bit = ref.bit;
        }
        // An enable variable that is found decides the flag, and one that cannot be read disables
        // the event. If it is not found, the flag keeps its configured state.
        double enabled = 0;
        if (m_enableLink.Variable)
            SetFlag(EVENT_ENABLE, ReadLinkValue(m_enableLink, enabled) && enabled != 0);
        else
            GetGlobalData().LogSystemMessage(IDS_EVENT_VARIABLE_MISSING, LOG_COLOUR_ALARM, EnableVariable, Name);
    }
    // OnVariableChanged compares with these atomics, which are set only after both links have been
    // resolved.
    m_watched = m_variableLink.Variable;
    m_enableWatched = m_enableLink.Variable;

    AddToVariableTable();
    // A condition that held before the restart may run the commands again.
    SetFlag(EVENT_LATCHED, false);
    SetFlag(EVENT_RUNNING, true);
    m_variableLink.AcquireInUse(this);
    m_enableLink.AcquireInUse(this);
    PrepareCommands();
    LoadLastValue();
    return TRUE;
}

// The prepared commands are deleted under m_preparedLock, so this waits for a RunCommands still at
// work on another thread.
void CEventObject::StopLinks() {
    m_variableLink.ReleaseInUse();
    m_enableLink.ReleaseInUse();
    RemoveFromVariableTable();
    DeletePreparedCommands();
}

void CEventObject::RelinkVariable() {
    m_variableLink.ReleaseInUse();
    CDBVariableDoc* database = m_project ? m_project->GetDatabase() : nullptr;
    rtdb::VariableReference ref;
    if (database && !Variable.IsEmpty()) ref = database->GetVariableReference(Variable);
    m_variableLink.Variable = ref.variable;
    m_variableLink.Bit = ref.bit;
    m_watched = ref.variable;
    AddToVariableTable();
    m_variableLink.AcquireInUse(this);
    // Read from the new variable, so that enum_evc_changed does not compare its values with the
    // last one of the old variable.
    LoadLastValue();
}

void CEventObject::RelinkEnableVariable() {
    m_enableLink.ReleaseInUse();
    CDBVariableDoc* database = m_project ? m_project->GetDatabase() : nullptr;
    rtdb::VariableReference ref;
    if (database && !EnableVariable.IsEmpty()) ref = database->GetVariableReference(EnableVariable);
    m_enableLink.Variable = ref.variable;
    m_enableLink.Bit = ref.bit;
    m_enableWatched = ref.variable;
    double enabled = 0;
    // Without a variable, for instance after the name was emptied, the flag keeps its last state
    // and scripts can still set it through SetEnable.
    if (ref.variable) SetFlag(EVENT_ENABLE, ReadLinkValue(m_enableLink, enabled) && enabled != 0);
    m_enableLink.AcquireInUse(this);
}

// ---- Notification, condition, commands ------------------------------------------------------

void CEventObject::QueueCurrentValue() {
    CEventThread* thread = m_project ? m_project->GetEventThread() : nullptr;
    // The pin holds the thread object while the value is read and queued, so it cannot go away in
    // between.
    CLockThreadPointer pin(thread);
    if (!pin.IsPinned()) return;  // the thread ends or is missing: the change is dropped
    double value = 0;
    // A value that is no number (a text) tests nothing.
    if (ReadLinkValue(m_variableLink, value)) thread->QueueValue(this, value);
}

// Runs on the thread that reports the change and only updates the enable flag or queues a value.
// The test and the commands follow on the event thread, so a slow command list does not hold up
// the reporting thread.
void CEventObject::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater*) {
    if (!variable) return;
    if (variable == m_watched.load()) {
        if (HasFlag(EVENT_ENABLE)) QueueCurrentValue();
        return;
    }
    if (variable != m_enableWatched.load()) return;
    double enabled = 0;
    // Unlike in Start, an unreadable value leaves the enable flag as it was.
    if (!ReadLinkValue(m_enableLink, enabled)) return;
    SetFlag(EVENT_ENABLE, enabled != 0);
    // Enabling re-tests the condition with the present value.
    if (enabled != 0 && m_watched.load()) QueueCurrentValue();
}

void CEventObject::TestCondition(double value) {
    // Tested again here because the event may have been disabled or restarted after the value was
    // queued.
    if (!HasFlag(EVENT_RUNNING) || !HasFlag(EVENT_ENABLE)) return;
    bool holds = false;
    switch (Condition) {
    case enum_evc_changed: {
        {
            std::lock_guard guard(m_valueLock);
            // Skips repeats, such as a notification that brings the value already loaded at the
            // start. The block ends before RunCommands, so the commands run without m_valueLock.
            if (m_lastValue.vt == VT_R8 && m_lastValue.dblVal == value) return;
            VariantClear(&m_lastValue);
            m_lastValue.vt = VT_R8;
            m_lastValue.dblVal = value;
        }
        RunCommands();
        return;
    }
    case enum_evc_major: holds = value > Value; break;
    case enum_evc_minor: holds = value < Value; break;
    case enum_evc_equal: holds = value == Value; break;
    // SerializeXML reads the condition as a plain byte without a range check; a number outside the
    // enum runs nothing.
    default: return;
    }
    // The latch makes the commands run once each time the condition becomes true. For
    // enum_evc_major with Value 10, the values 8, 12, 15, 9, 11 run them at 12 and at 11: 15 finds
    // the latch set, and 9 clears it.
    if (!holds) {
        SetFlag(EVENT_LATCHED, false);
        return;
    }
    if (HasFlag(EVENT_LATCHED)) return;
    SetFlag(EVENT_LATCHED, true);
    RunCommands();
}

void CEventObject::RunCommands() {
    // Held for the whole list, so the commands cannot be deleted or replaced while one executes.
    // The mutex is not recursive: a command must not lead back into this event's RunCommands or
    // PrepareCommands on the same thread.
    std::lock_guard guard(m_preparedLock);
    CWdeDoc* document = GetProjectDoc();
    for (CCommandInterpreter* command : m_prepared) command->Execute(document, this);
}

void CEventObject::DeletePreparedCommands() {
    std::lock_guard guard(m_preparedLock);
    for (CCommandInterpreter* command : m_prepared) delete command;
    m_prepared.clear();
}

void CEventObject::PrepareCommands() {
    // Called before the guard because it takes the same non-recursive lock; the other way round it
    // would deadlock.
    DeletePreparedCommands();
    std::lock_guard guard(m_preparedLock);
    CWdeDoc* document = GetProjectDoc();
    for (POSITION pos = Commands.GetHeadPosition(); pos;) {
        auto* command = new CCommandInterpreter(Commands.GetNext(pos).GetString(), nullptr);
        // Stored before the binding, so the list already owns the command if BindVariables throws.
        m_prepared.push_back(command);
        command->BindVariables(document, this);
    }
}

// ---- Automation -----------------------------------------------------------------------------

IDispatch* CEventObject::GetIDispatch(BOOL addRef) { return m_automation.Get(this, addRef); }
