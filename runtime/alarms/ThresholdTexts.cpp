// The threshold's texts (display text with embedded variable values, help,
// source, log and duration texts), its access checks and its side of the
// script events.
#include "platform/platform.h"

#include "runtime/alarms/AlarmThresholdObject.h"

#include "runtime/alarms/AlarmHost.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmObject.h"
#include "runtime/alarms/AlarmStrings.h"
#include "runtime/alarms/AlarmThread.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <atomic>
#include <string_view>

namespace {

std::atomic<IAlarmScriptEngine*> g_scriptEngine{nullptr};

// The sub names the code must hold, up to and including "(".
const char16_t* const kSubStarts[ALARM_EVENT_COUNT] = {
    u"Sub AlarmLoading(", u"Sub AlarmUnloading(", u"Sub OnSetAlarm(",     u"Sub OnAckAlarm(",
    u"Sub OnResetAlarm(", u"Sub OnHelpAlarm(",    u"Sub OnCommentAlarm(", u"Sub OnResetAlarmStatistics(",
};

CString Lookup(IAlarmProject* project, const CString& id, const CString* user) {
    CString text;
    if (project && !id.IsEmpty() && project->GetStringFromID(id, text, user ? *user : CString())) return text;
    return id;
}

}  // namespace

void SetAlarmScriptEngine(IAlarmScriptEngine* engine) { g_scriptEngine = engine; }
IAlarmScriptEngine* GetAlarmScriptEngine() { return g_scriptEngine.load(); }

// ---- Texts --------------------------------------------------------------------------------

CString CAlarmThresholdObject::BaseDisplayText(IAlarmProject* project, const CString* user) {
    CString text = Lookup(project, Title.IsEmpty() ? m_strName : Title, user);
    if (Owner && !Owner->Device.IsEmpty()) text = Lookup(project, Owner->Device, user) + u" - " + text;
    return text;
}

void CAlarmThresholdObject::KeepTextVariablesFor(const CString& text, IAlarmProject* project) {
    if (text == m_cachedText) return;
    m_cachedText = text;
    SetTextVariablesInUse(false);
    m_textVariables.clear();
    CStringList names;
    ParseTextVariables(text, names);
    CDBVariableDoc* database = project ? project->GetDatabase() : nullptr;
    for (POSITION pos = names.GetHeadPosition(); pos;) {
        const CString name = names.GetNext(pos);
        const rtdb::VariableReference reference =
            database ? database->GetVariableReference(name) : rtdb::VariableReference{};
        m_textVariables[name.Str()] = std::make_unique<CDBVariablePlusBit>(reference.variable, reference.bit);
    }
    m_textNamesVariables = !m_textVariables.empty();
    SetTextVariablesInUse(true);
}

void CAlarmThresholdObject::GetDisplayTexts(CString& text, CString& help, const CString* user) {
    IAlarmProject* project = GetProject();
    text = BaseDisplayText(project, user);
    help = Lookup(project, Help, user);
    if (help.IsEmpty() && Owner && Owner->GetVariable())
        help = Lookup(project, Owner->GetVariable()->Description, user);
    std::lock_guard guard(m_textLock);
    KeepTextVariablesFor(text, project);
    ExpandTextVariables(text);
}

void CAlarmThresholdObject::ParseTextVariables(const CString& text, CStringList& names) {
    names.RemoveAll();
    int start = 0;
    for (;;) {
        const int open = text.Find(u"%(", start);
        if (open < 0) return;
        const int close = text.Find(u')', open + 2);
        if (close < 0) return;
        names.AddTail(text.Mid(open + 2, close - open - 2));
        start = close + 1;
    }
}

void CAlarmThresholdObject::SetTextVariablesInUse(bool inUse) {
    std::lock_guard guard(m_textLock);
    for (auto& [name, link] : m_textVariables) {
        if (!link->Variable) continue;
        if (inUse)
            link->AcquireInUse(this);
        else
            link->ReleaseInUse();
    }
}

void CAlarmThresholdObject::ExpandTextVariables(CString& text) {
    std::lock_guard guard(m_textLock);
    const char16_t decimal = GetGlobalData().m_chDecimalSep.load();
    for (auto& [name, link] : m_textVariables) {
        CDBVariableObj* v = link->Variable;
        if (!v) continue;
        VARIANT value;
        VariantInit(&value);
        if (link->Bit == 255)
            v->GetValue(&value, FALSE);
        else
            v->GetValueOfBit(&value, link->Bit);
        CString shown;
        FormatVariantValue(value, shown, v->OpenStr, v->CloseStr, v->DefaultFormat);
        VariantClear(&value);
        shown.Replace(u'.', decimal);
        text.Replace((u"%(" + CString(name) + u")").GetString(), shown.GetString());
    }
}

// Sized once and copied in place: every transition's log record takes this text.
void CAlarmThresholdObject::GetSourceText(CString& text) {
    static const std::u16string empty;
    const std::u16string& device =
        Owner ? (Owner->Device.IsEmpty() ? Owner->m_strName.Str() : Owner->Device.Str()) : empty;
    const std::u16string& variable = Owner ? Owner->Variable.Str() : empty;
    const std::u16string& area = !Area.IsEmpty() ? Area.Str() : Owner ? Owner->Area.Str() : empty;
    const std::u16string_view parts[] = {device, u" - ", m_strName.Str(), u" : ", variable, area.empty() ? u"" : u" - ",
                                         area};
    size_t size = 0;
    for (std::u16string_view part : parts) size += part.size();
    std::u16string& out = text.Str();
    out.resize(size);
    char16_t* at = out.data();
    for (std::u16string_view part : parts)
        for (char16_t c : part) *at++ = c;
}

void CAlarmThresholdObject::GetLogText(CString& text) {
    IAlarmProject* project = GetProject();
    auto part = [&](const CString& source) {
        if (project && project->LogStringID() && project->IsStringID(source)) {
            CString reference;
            reference.Format(u"$(%s)", source.GetString());
            return reference;
        }
        return Lookup(project, source, nullptr);
    };
    text = part(Title.IsEmpty() ? m_strName : Title);
    if (Owner && !Owner->Device.IsEmpty()) text = part(Owner->Device) + u" - " + text;
}

void CAlarmThresholdObject::FormatDuration(CString& text, const COleDateTimeSpan& span) {
    text = ::FormatDuration(span, DurationFormat, UINT(IDS_ALARM_TOTAL_DURATION));
}

// ---- Access -------------------------------------------------------------------------------

namespace {
bool CheckAccess(IAlarmProject* project, DWORD mask, const CString* user) {
    if (!project) return false;
    if (!project->IsPasswordManagementOn()) return true;
    if (mask == 0xFFFF0000u) return true;
    DWORD userMask = 0;
    if (!project->GetUserAccessMask(user ? *user : CString(), userMask)) return false;
    return (mask & userMask) != 0;
}
}  // namespace

bool CAlarmThresholdObject::CheckReadAccess(const CString* user) {
    return CheckAccess(GetProject(), ReadAccessLevel, user);
}
bool CAlarmThresholdObject::CheckWriteAccess(const CString* user) {
    return CheckAccess(GetProject(), WriteAccessLevel, user);
}

// ---- Scripts ------------------------------------------------------------------------------

bool CAlarmThresholdObject::HasScriptEventHandler(int index) {
    if (!Code || index < 0 || index >= ALARM_EVENT_COUNT) return false;
    std::lock_guard guard(StateLock);
    if (m_hasHandler[index] < 0) m_hasHandler[index] = Code->GetCodeText().Find(kSubStarts[index]) >= 0 ? 1 : 0;
    return m_hasHandler[index] == 1;
}

bool CAlarmThresholdObject::RunScriptEvent(int code) {
    bool answer = true;
    if (code < 0 || code >= ALARM_EVENT_COUNT) return answer;
    const int index = code == SCRIPT_CODE_SET_OFF ? ALARM_EVENT_SET : code;
    IAlarmScriptEngine* engine = GetAlarmScriptEngine();
    if (!engine || !HasScriptEventHandler(index)) return answer;
    engine->RunAlarmEvent(*this, index, code == ALARM_EVENT_SET, answer);
    return answer;
}

void CAlarmThresholdObject::RunVariableScriptEvent(CDBVariableObj* variable) {
    IAlarmScriptEngine* engine = GetAlarmScriptEngine();
    if (!engine || !Code) return;
    for (const auto& link : m_scriptVariables)
        if (link->Variable == variable) {
            engine->RunVariableEvent(*this, variable);
            return;
        }
}

namespace {
bool FireScript(CAlarmThresholdObject& threshold, bool optionSet, int index) {
    if (!optionSet || !threshold.HasScriptEventHandler(index)) return true;
    CAlarmManager* manager = threshold.Owner ? threshold.Owner->GetManager() : nullptr;
    CLockThreadPointer pin(manager ? manager->GetAlarmThread() : nullptr);
    if (!pin.IsPinned()) return false;
    return static_cast<CAlarmThread*>(pin.Get())->RunThresholdScriptEvent(&threshold, index, true) != 0;
}
}  // namespace

bool CAlarmThresholdObject::FireAckScript() {
    return FireScript(*this, HasOption(ALARM_OPT_SUPPORT_ACK), ALARM_EVENT_ACK);
}
bool CAlarmThresholdObject::FireResetScript() {
    return FireScript(*this, HasOption(ALARM_OPT_SUPPORT_RESET), ALARM_EVENT_RESET);
}
bool CAlarmThresholdObject::FireCommentScript() { return FireScript(*this, true, ALARM_EVENT_COMMENT); }
