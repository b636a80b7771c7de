// The threshold's settings: defaults, pooled allocation, the XML form in the
// alarms section, copying and removal.
#include "platform/platform.h"

#include "runtime/alarms/AlarmThresholdObject.h"

#include "runtime/alarms/AlarmHost.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmObject.h"
#include "runtime/alarms/AlarmStrings.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/PackedHeap.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>

// Carries a threshold's settings between the project's XML, other thresholds and the running
// alarm, and controls how the object and its script code live and die. SerializeXML and CopyFrom
// are the two ways a whole set of settings comes in. Both replace Code, which the threshold owns,
// and both end in RefreshOwnerRoad, because the alarm keeps its own copy of what its evaluation
// reads. ReleaseLinks is the counterpart: it gives back variables, code and the manager's entry
// while Owner is still known, then forgets the owner. The script and variable queries at the end
// work from Code and the variable names and cope with a threshold that has neither code nor
// project.
IMPLEMENT_DYNCREATE(CAlarmThresholdObject, CObject)

namespace {

// Packed: a project's thresholds lie one after the other in the order they
// were made, at one stride, so that an evaluation of many alarms reads them
// as a run the processor fetches ahead. A project of a few alarms holds a
// small block, not a huge page.
CFixedHeapClass& ThresholdHeap() {
    // A function-local static is built at the first call, so the heap exists before the first
    // threshold is taken from it, whatever the order in which other statics are initialised.
    static CFixedHeapClass heap(u"AlarmObject", true, 16547, CPackedHeap::kSmallFirstBlock);
    return heap;
}

// Indexed by the CMDLIST_ values, so the order here must follow that enum: CMDLIST_ACK is 2 and
// names CommandsAck. A swap would load a project's commands into the wrong transition.
const char16_t* const kListElements[CMDLIST_COUNT] = {u"Commands", u"CommandsOn", u"CommandsAck", u"CommandsReset",
                                                      u"CommandsOff"};
// Indexed by the SEND_ values and shared by the SendEmail and SendSMS elements, which differ only
// in the element name.
const char16_t* const kSendAttributes[SEND_COUNT] = {u"SendON", u"SendACK", u"SendRESET", u"SendOFF"};

// Searches from the start of the current level, so the elements may stand in a file in another
// order than the one they are written in. On success the archive stays on the element found, and
// the attribute reads that follow apply to it.
bool FindAtLevel(markup::CMarkupArchive& ar, const char16_t* name) {
    ar.ResetMainPos();
    return ar.FindElem(name);
}

// Walks the attribute names to tell a missing attribute from an empty one. A missing one leaves
// value as it was, so defaults survive older or shorter files; one that is present but empty
// clears it. An empty name marks the end of the attributes.
void ReadTextAttrib(markup::CMarkupArchive& ar, const char16_t* name, CString& value) {
    for (int i = 0;; ++i) {
        const CString n = ar.GetAttribName(i);
        if (n.IsEmpty()) return;
        if (n == name) {
            value = ar.GetAttrib(name);
            return;
        }
    }
}

// The present bit goes in as the starting value, and only this bit of options can change. With
// options 0xDE and bit 0x40, a stored false gives 0x9E and a stored true leaves 0xDE.
void ReadOption(markup::CMarkupArchive& ar, const char16_t* name, BYTE& options, BYTE bit) {
    bool on = (options & bit) != 0;
    ar.ReadBoolAttrib(name, on);
    options = on ? BYTE(options | bit) : BYTE(options & ~bit);
}

// The archive reads into a plain double, so the value goes through a local one and is stored once.
// A thread reading the atomic meanwhile sees the old number or the new one, never a half-written
// one.
void ReadAtomicDouble(markup::CMarkupArchive& ar, const char16_t* name, std::atomic<double>& value) {
    double v = value.load();
    ar.ReadDoubleAttrib(name, v);
    value = v;
}

void WriteBool(markup::CMarkupArchive& ar, const char16_t* name, bool value) {
    ar.SetAttrib(name, value ? u"1" : u"0");
}

}  // namespace

// An all-zero SYSTEMTIME stands for no time, as in the defaults of ThresholdState. One field other
// than zero is enough to count as set, even the milliseconds alone.
bool IsTimeSet(const SYSTEMTIME& t) {
    return t.wYear || t.wMonth || t.wDay || t.wHour || t.wMinute || t.wSecond || t.wMilliseconds || t.wDayOfWeek;
}

// ---- Allocation ---------------------------------------------------------------------------

void* CAlarmThresholdObject::operator new(size_t size) {
    // The limit is taken from the global settings only while no threshold is alive. A setting
    // changed later has no effect until the pool has emptied and the next threshold is made.
    CFixedHeapClass& heap = ThresholdHeap();
    if (heap.LiveCount() == 0) heap.SetLimit(GetGlobalData().m_nAlarmObjHeap);
    // The class is aligned to 64 bytes, which this form of operator new is not told, so the
    // alignment is passed on explicitly. ThresholdStateLine relies on it to lie in a single cache
    // line.
    return heap.Allocate(size, alignof(CAlarmThresholdObject));
}

void CAlarmThresholdObject::operator delete(void* p) {
    if (p) ThresholdHeap().Release(p);
}

UINT CAlarmThresholdObject::GetLiveCount() { return ThresholdHeap().LiveCount(); }

// ---- Construction -------------------------------------------------------------------------

void DetachAlarmThresholdAutomation(CAlarmThresholdObject* threshold);

CAlarmThresholdObject::CAlarmThresholdObject() { CommonInit(); }

// Only the back pointer is set here. The threshold is not entered in the owner's Thresholds and
// has no ThresholdId yet; both are up to the caller.
CAlarmThresholdObject::CAlarmThresholdObject(CAlarmObject* owner) : Owner(owner) { CommonInit(); }

void CAlarmThresholdObject::CommonInit() { RegisterAlarmStrings(); }

// ReleaseLinks may already have run at a hand-over to the automation object. The second run finds
// Code and Owner null and the variable lists empty, so nothing is deleted or unregistered twice.
CAlarmThresholdObject::~CAlarmThresholdObject() {
    DetachAlarmThresholdAutomation(this);
    ReleaseLinks();
}

void CAlarmThresholdObject::ReleaseLinks() {
    DeleteCommands();
    // Must come before the clear: the links to take out of use are the entries of m_textVariables.
    SetTextVariablesInUse(false);
    m_textVariables.clear();
    m_scriptVariables.clear();
    SeverityLink.ReleaseInUse();
    ThresholdLink.ReleaseInUse();
    ThresholdLowLink.ReleaseInUse();
    StatusLink.ReleaseInUse();
    delete Code;
    Code = nullptr;
    // Runs after Code has become null, so that the alarm judges the threshold without it, and
    // before Owner is dropped, since without an owner it does nothing.
    RefreshOwnerRoad();
    // Registering null under the id empties the manager's entry, so a later look-up by handle does
    // not reach a dead object. An id of 0 means none was given.
    if (Owner && Owner->GetManager() && ThresholdId) Owner->GetManager()->RegisterThreshold(ThresholdId, nullptr);
    Owner = nullptr;
}

// Supporting acknowledge or reset makes it an alarm, otherwise it is a message. The default
// options 0xDE hold both bits and give 61; 0xD8 holds neither and gives 136.
int CAlarmThresholdObject::GetObjectType() const {
    return IsAlarmType() ? OBJECT_TYPE_ALARM_THRESHOLD : OBJECT_TYPE_MESSAGE_THRESHOLD;
}

int CAlarmThresholdObject::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = m_strName;
    typeText = FormatResourceString(IDS_ALARM_THRESHOLD_KIND);
    return GetObjectType();
}

// Null without an owner, and so also after ReleaseLinks; callers have to check the result.
IAlarmProject* CAlarmThresholdObject::GetProject() const { return Owner ? Owner->GetProject() : nullptr; }

CWdeDoc* CAlarmThresholdObject::GetProjectDoc() {
    IAlarmProject* project = GetProject();
    return project ? project->GetDocument() : nullptr;
}

void CAlarmThresholdObject::GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                                              CStringArray& eventInterfaceNames) {
    // The threshold's automation object is made by the automation part; the
    // script set-up takes whatever it offers under "AlarmInterface".
    if (IDispatch* dispatch = GetIDispatch(FALSE)) {
        // The three arrays run in parallel, one entry in each per object. The empty event
        // interface name is added to keep the indexes in step.
        dispatches.Add(dispatch);
        interfaceNames.Add(u"AlarmInterface");
        eventInterfaceNames.Add(CString());
    }
}

void CAlarmThresholdObject::Remove(BOOL keepObject, BOOL keepInOwner) {
    if (!keepInOwner && Owner) {
        auto& list = Owner->Thresholds;
        // Only the pointer leaves the list. The object itself lives on until Destroy below, and
        // Owner stays set so that ReleaseLinks can still reach the manager.
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        Owner->RefreshRoad();
        SetModified();
    }
    // The object may be gone after this call, so no member may be touched behind it.
    if (!keepObject) Destroy(this);
}

// ---- XML ----------------------------------------------------------------------------------

void CAlarmThresholdObject::SerializeXML(markup::CMarkupArchive& ar) {
    // SetAttrib applies to the element added last, so each attribute must stay below its own
    // AddElem. Moving a line past the next AddElem would store the value under an element where
    // the reading half does not look for it.
    if (ar.IsStoring()) {
        ar.AddElem(u"Name", m_strName.GetString());
        ar.SetAttrib(u"Area", Area.GetString());
        ar.SetAttrib(u"Title", Title.GetString());
        ar.SetAttrib(u"Help", Help.GetString());
        ar.SetAttrib(u"DurationFormat", DurationFormat.GetString());
        ar.SetDWordAttrib(u"ReadAccessLevel", ReadAccessLevel);
        ar.SetDWordAttrib(u"WriteAccessLevel", WriteAccessLevel);
        ar.AddElem(u"Execution");
        ar.SetDWordAttrib(u"Condition", Condition);
        ar.SetDoubleAttrib(u"Threshold", Threshold.load());
        ar.SetAttrib(u"ThresholdVar", ThresholdVar.GetString());
        ar.SetDoubleAttrib(u"ThresholdLow", ThresholdLow.load());
        ar.SetAttrib(u"ThresholdVarLow", ThresholdVarLow.GetString());
        ar.SetAttrib(u"VariableStatus", VariableStatus.GetString());
        ar.SetDWordAttrib(u"Severity", Severity.load());
        ar.SetAttrib(u"SeverityVar", SeverityVar.GetString());
        ar.SetDWordAttrib(u"SecDelay", SecDelay);
        // The lists are elements of their own beside Execution, so they follow its last attribute.
        for (int i = 0; i < CMDLIST_COUNT; ++i) WriteStringList(ar, kListElements[i], Commands[i]);
        ar.AddElem(u"Style");
        ar.SetDWordAttrib(u"BackColor", BackColor);
        ar.SetDWordAttrib(u"TextColor", TextColor);
        ar.SetDWordAttrib(u"BlinkBackColor", BlinkBackColor);
        ar.SetDWordAttrib(u"BlinkTextColor", BlinkTextColor);
        WriteBool(ar, u"Print", HasOption(ALARM_OPT_PRINT));
        WriteBool(ar, u"Log", HasOption(ALARM_OPT_LOG));
        WriteBool(ar, u"BlinkOnNewAlarm", HasOption(ALARM_OPT_BLINK_ON_NEW));
        WriteBool(ar, u"VarTimeStamp", HasOption(ALARM_OPT_VAR_TIMESTAMP));
        WriteBool(ar, u"SupportAck", HasOption(ALARM_OPT_SUPPORT_ACK));
        WriteBool(ar, u"SupportReset", HasOption(ALARM_OPT_SUPPORT_RESET));
        WriteBool(ar, u"SupportResetConditionOn", HasOption(ALARM_OPT_RESET_CONDITION_ON));
        ar.SetAttrib(u"BmpFile", BmpFile.GetString());
        ar.SetAttrib(u"SndFile", m_sndFile.GetString());
        WriteBool(ar, u"BeepEnabled", BeepEnabled);
        // The spelling of this name is part of the file format. The reading half uses the same
        // one, and changing it would lose the setting of existing projects.
        WriteBool(ar, u"PlaysoundContinuosly", HasOption(ALARM_OPT_SOUND_CONTINUOUSLY));
        WriteBool(ar, u"CommentOnAck", CommentOnAck);
        ar.AddElem(u"Recipient", Recipient.GetString());
        ar.SetAttrib(u"Attachment", Attachment.GetString());
        ar.SetAttrib(u"DispatchingText", DispatchingText.GetString());
        ar.AddElem(u"SendEmail");
        for (int i = 0; i < SEND_COUNT; ++i) WriteBool(ar, kSendAttributes[i], SendEmail[i]);
        ar.AddElem(u"SendSMS");
        for (int i = 0; i < SEND_COUNT; ++i) WriteBool(ar, kSendAttributes[i], SendSMS[i]);
        if (Code) Code->SerializeXML(ar);
        return;
    }

    // An element that is missing leaves its whole group of settings as it stands, which for a new
    // threshold means the defaults of the class.
    if (FindAtLevel(ar, u"Name")) {
        m_strName = ar.GetData();
        ReadTextAttrib(ar, u"Area", Area);
        ReadTextAttrib(ar, u"Title", Title);
        ReadTextAttrib(ar, u"Help", Help);
        ReadTextAttrib(ar, u"DurationFormat", DurationFormat);
        ar.ReadDWordAttrib(u"ReadAccessLevel", ReadAccessLevel);
        ar.ReadDWordAttrib(u"WriteAccessLevel", WriteAccessLevel);
    }
    if (FindAtLevel(ar, u"Execution")) {
        ar.ReadByteAttrib(u"Condition", Condition);
        ReadAtomicDouble(ar, u"Threshold", Threshold);
        ReadTextAttrib(ar, u"ThresholdVar", ThresholdVar);
        ReadAtomicDouble(ar, u"ThresholdLow", ThresholdLow);
        ReadTextAttrib(ar, u"ThresholdVarLow", ThresholdVarLow);
        ReadTextAttrib(ar, u"VariableStatus", VariableStatus);
        DWORD severity = Severity;
        ar.ReadDWordAttrib(u"Severity", severity);
        Severity = severity;
        ReadTextAttrib(ar, u"SeverityVar", SeverityVar);
        ar.ReadDWordAttrib(u"SecDelay", SecDelay);
        for (int i = 0; i < CMDLIST_COUNT; ++i) {
            // The previous list has moved the position, so the search starts again at the
            // beginning of the level.
            ar.ResetMainPos();
            ReadStringList(ar, kListElements[i], Commands[i]);
        }
    }
    if (FindAtLevel(ar, u"Style")) {
        ar.ReadDWordAttrib(u"BackColor", BackColor);
        ar.ReadDWordAttrib(u"TextColor", TextColor);
        ar.ReadDWordAttrib(u"BlinkBackColor", BlinkBackColor);
        ar.ReadDWordAttrib(u"BlinkTextColor", BlinkTextColor);
        ReadOption(ar, u"Print", Options, ALARM_OPT_PRINT);
        ReadOption(ar, u"Log", Options, ALARM_OPT_LOG);
        ReadOption(ar, u"BlinkOnNewAlarm", Options, ALARM_OPT_BLINK_ON_NEW);
        ReadOption(ar, u"VarTimeStamp", Options, ALARM_OPT_VAR_TIMESTAMP);
        ReadOption(ar, u"SupportAck", Options, ALARM_OPT_SUPPORT_ACK);
        ReadOption(ar, u"SupportReset", Options, ALARM_OPT_SUPPORT_RESET);
        ReadOption(ar, u"SupportResetConditionOn", Options, ALARM_OPT_RESET_CONDITION_ON);
        ReadTextAttrib(ar, u"BmpFile", BmpFile);
        // Read into a copy and handed to SetSndFile rather than straight into m_sndFile, because
        // m_sound remembers whether a sound file is there and the setter has to learn of the
        // change.
        CString sound = m_sndFile;
        ReadTextAttrib(ar, u"SndFile", sound);
        SetSndFile(sound);
        ar.ReadBoolAttrib(u"BeepEnabled", BeepEnabled);
        ReadOption(ar, u"PlaysoundContinuosly", Options, ALARM_OPT_SOUND_CONTINUOUSLY);
        ar.ReadBoolAttrib(u"CommentOnAck", CommentOnAck);
    }
    if (FindAtLevel(ar, u"Recipient")) {
        Recipient = ar.GetData();
        ReadTextAttrib(ar, u"Attachment", Attachment);
        ReadTextAttrib(ar, u"DispatchingText", DispatchingText);
    }
    if (FindAtLevel(ar, u"SendEmail"))
        for (int i = 0; i < SEND_COUNT; ++i) ar.ReadBoolAttrib(kSendAttributes[i], SendEmail[i]);
    if (FindAtLevel(ar, u"SendSMS"))
        for (int i = 0; i < SEND_COUNT; ++i) ar.ReadBoolAttrib(kSendAttributes[i], SendSMS[i]);

    // Code is rebuilt from the archive and never merged with what was there. Without a script
    // engine the threshold ends up with none.
    delete Code;
    Code = nullptr;
    if (IAlarmScriptEngine* engine = GetAlarmScriptEngine()) {
        Code = engine->CreateCode(*this);
        if (Code) {
            Code->SerializeXML(ar);
            // Empty code is dropped, since a Code that is not null alone makes TakesGeneralRoad
            // true and would put a threshold without a script on the slower evaluation.
            if (Code->IsEmpty()) {
                delete Code;
                Code = nullptr;
            }
        }
    }
    // Condition, SecDelay and Code may all have changed, and the alarm's choice of road depends on
    // them; hence last.
    RefreshOwnerRoad();
}

void CAlarmThresholdObject::RefreshOwnerRoad() {
    if (Owner) Owner->RefreshRoad();
}

// Copies settings only. Owner, ThresholdId, the status file's path and the run-time state stay the
// target's own, so a copy neither changes its alarm nor takes over a status or counters.
void CAlarmThresholdObject::CopyFrom(const CPropertyBaseUpdater& source) {
    const auto* other = dynamic_cast<const CAlarmThresholdObject*>(&source);
    // A source of another type is ignored. Copying onto itself must stop here: the loop below
    // would empty the command lists before reading them, and Code would be deleted before it is
    // cloned.
    if (!other || other == this) return;
    m_strName = other->m_strName;
    Area = other->Area;
    Title = other->Title;
    Help = other->Help;
    DurationFormat = other->DurationFormat;
    ReadAccessLevel = other->ReadAccessLevel;
    WriteAccessLevel = other->WriteAccessLevel;
    Condition = other->Condition;
    Threshold = other->Threshold.load();
    ThresholdVar = other->ThresholdVar;
    ThresholdLow = other->ThresholdLow.load();
    ThresholdVarLow = other->ThresholdVarLow;
    VariableStatus = other->VariableStatus;
    Severity = other->Severity.load();
    SeverityVar = other->SeverityVar;
    SecDelay = other->SecDelay;
    for (int i = 0; i < CMDLIST_COUNT; ++i) {
        Commands[i].RemoveAll();
        for (POSITION pos = other->Commands[i].GetHeadPosition(); pos;)
            Commands[i].AddTail(other->Commands[i].GetNext(pos));
    }
    BackColor = other->BackColor;
    TextColor = other->TextColor;
    BlinkBackColor = other->BlinkBackColor;
    BlinkTextColor = other->BlinkTextColor;
    Options = other->Options;
    BmpFile = other->BmpFile;
    SetSndFile(other->m_sndFile);
    BeepEnabled = other->BeepEnabled;
    CommentOnAck = other->CommentOnAck;
    Recipient = other->Recipient;
    Attachment = other->Attachment;
    DispatchingText = other->DispatchingText;
    std::copy(std::begin(other->SendEmail), std::end(other->SendEmail), std::begin(SendEmail));
    std::copy(std::begin(other->SendSMS), std::end(other->SendSMS), std::begin(SendSMS));
    LogTargets = other->LogTargets;
    delete Code;
    // Each threshold deletes its own Code, so the copy needs a clone; sharing the pointer would
    // free it twice.
    Code = other->Code ? other->Code->Clone() : nullptr;
    // The answers about which event subs exist belonged to the old code; -1 has them looked up
    // again.
    std::fill(std::begin(m_hasHandler), std::end(m_hasHandler), -1);
    RefreshOwnerRoad();
}

// ---- Script texts of the property owner ---------------------------------------------------

const CString* CAlarmThresholdObject::GetScriptCode(int* first, int* second) {
    int start = 0, length = 0;
    m_codeText.Empty();
    if (Code) {
        m_codeText = Code->GetCodeText();
        Code->GetSelection(start, length);
    }
    if (first) *first = start;
    if (second) *second = length;
    return &m_codeText;
}

BOOL CAlarmThresholdObject::GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) {
    // The order is that of the ALARM_EVENT_ values, so OnAckAlarm stands at index 3. A new event
    // needs its place in both.
    static const char16_t* const kPrototypes[ALARM_EVENT_COUNT] = {
        u"Sub AlarmLoading() '#Handles Optional",
        u"Sub AlarmUnloading() '#Handles Optional",
        u"Sub OnSetAlarm(bSet As Boolean, bRet As Boolean) '#Handles Optional",
        u"Sub OnAckAlarm(bRet As Boolean) '#Handles Optional",
        u"Sub OnResetAlarm(bRet As Boolean) '#Handles Optional",
        u"Sub OnHelpAlarm(bRet As Boolean) '#Handles Optional",
        u"Sub OnCommentAlarm(bRet As Boolean) '#Handles Optional",
        u"Sub OnResetAlarmStatistics(bRet As Boolean) '#Handles Optional",
    };
    for (const char16_t* p : kPrototypes) list.AddTail(p);
    // Added to what the caller has counted so far: a count of 2 becomes 10.
    if (count) *count += ALARM_EVENT_COUNT;
    if (withVariables && Code) Code->GetVariableEventPrototypes(list);
    return TRUE;
}

// The untyped argument must point to a CString holding the variable's name. Code is created only
// when a link is added; taking one away from a threshold without code changes nothing and returns
// FALSE.
BOOL CAlarmThresholdObject::SetScriptLink(BOOL add, void* variableName) {
    if (!variableName) return FALSE;
    const CString& name = *static_cast<const CString*>(variableName);
    if (!Code && add)
        if (IAlarmScriptEngine* engine = GetAlarmScriptEngine()) {
            Code = engine->CreateCode(*this);
            RefreshOwnerRoad();  // code takes the alarm off its one-threshold road
        }
    if (!Code) return FALSE;
    Code->SetVariableEvent(add, name);
    SetModified();
    return TRUE;
}

BOOL CAlarmThresholdObject::GetCodeVariables(CStringList& list) {
    // The list is replaced here, whereas GetUsedVariables adds to what the caller passes in.
    // Without code, project or database it stays empty.
    list.RemoveAll();
    IAlarmProject* project = GetProject();
    CDBVariableDoc* database = project ? project->GetDatabase() : nullptr;
    if (Code && database) {
        CVariablePtrList used;
        if (database->GetScriptUsedVariables(Code->GetCodeText(), used))
            for (POSITION pos = used.GetHeadPosition(); pos;) list.AddTail(used.GetNext(pos)->GetFullName());
    }
    return ReplaceAliasesInList(list);
}

BOOL CAlarmThresholdObject::GetUsedVariables(CStringList& list) {
    // Empty names are skipped and a name already listed is not added again: a threshold whose
    // upper and lower limits both come from one variable lists it once.
    for (const CString* name : {&ThresholdVar, &ThresholdVarLow, &SeverityVar, &VariableStatus})
        if (!name->IsEmpty() && !list.Find(*name)) list.AddTail(*name);
    return ReplaceAliasesInList(list);
}
