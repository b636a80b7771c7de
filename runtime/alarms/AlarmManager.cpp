// The alarms of a project: definitions and run-time alarms, the start and
// stop of the alarm threads, the project's alarm lists and observers, the
// alarm sound state, and acknowledge and reset on behalf of the project.
#include "platform/platform.h"

#include "runtime/alarms/AlarmManager.h"

#include "runtime/alarms/AlarmDispatcherThread.h"
#include "runtime/alarms/AlarmHost.h"
#include "runtime/alarms/AlarmObject.h"
#include "runtime/alarms/AlarmSoundThread.h"
#include "runtime/alarms/AlarmStrings.h"
#include "runtime/alarms/AlarmThread.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <map>

namespace {

template <class T>
bool Contains(const std::vector<T>& list, const T& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}
template <class T>
bool AddOnce(std::vector<T>& list, const T& item) {
    if (Contains(list, item)) return false;
    list.push_back(item);
    return true;
}
template <class T>
bool RemoveItem(std::vector<T>& list, const T& item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// The user's write access to the threshold; a refusal is logged when asked.
bool WriteAllowed(CAlarmThresholdObject* t, const CString* user, bool logRefusal) {
    if (t->CheckWriteAccess(user)) return true;
    if (logRefusal) {
        CString source;
        t->GetSourceText(source);
        GetGlobalData().LogUsersMessage(IDS_ALARM_ACCESS_DENIED, LOG_COLOUR_ALARM, source);
    }
    return false;
}

}  // namespace

CAlarmManager::CAlarmManager(IAlarmProject* project) : m_project(project) { RegisterAlarmStrings(); }

CAlarmManager::~CAlarmManager() {
    RequestStop();
    while (!WaitStopped()) Sleep(10);
    DeleteContents();
}

// ---- Definitions --------------------------------------------------------------------------

namespace {
void ReadAlarmList(CAlarmManager* manager, markup::CMarkupArchive& ar, std::vector<CAlarmObject*>& list) {
    for (CAlarmObject* alarm : list) CAlarmObject::Destroy(alarm);
    list.clear();
    ar.ResetMainPos();
    if (!ar.FindElem(u"AlarmList")) return;
    ar.IntoElem();
    while (ar.FindElem(u"Alarm")) {
        auto* alarm = new CAlarmObject(manager);
        ar.IntoElem();
        alarm->SerializeXML(ar);
        ar.OutOfElem();
        list.push_back(alarm);
    }
    ar.OutOfElem();
}
}  // namespace

void CAlarmManager::LoadDefinitions(markup::CMarkupArchive& ar) { ReadAlarmList(this, ar, m_definitions); }

void CAlarmManager::ReadRuntimeAlarms(markup::CMarkupArchive& ar) { ReadAlarmList(this, ar, m_alarms); }

void CAlarmManager::WriteRuntimeAlarms(markup::CMarkupArchive& ar) {
    ar.AddElem(u"AlarmList");
    ar.IntoElem();
    for (CAlarmObject* alarm : m_alarms) {
        ar.AddElem(u"Alarm");
        ar.IntoElem();
        alarm->SerializeXML(ar);
        ar.OutOfElem();
    }
    ar.OutOfElem();
}

void CAlarmManager::DeleteContents() {
    {
        std::lock_guard guard(m_alarmLock);
        m_unacknowledged.clear();
        m_sounding.clear();
        m_active.clear();
        m_areaOn.clear();
        m_areaActive.clear();
        m_workList.clear();
    }
    m_started.clear();
    for (auto* list : {&m_alarms, &m_definitions}) {
        for (CAlarmObject* alarm : *list) {
            alarm->Manager = nullptr;
            CAlarmObject::Destroy(alarm);
        }
        list->clear();
    }
    std::lock_guard guard(m_idLock);
    m_byId.clear();
    m_byUniqueId.clear();
}

void CAlarmManager::RemoveAlarm(CAlarmObject* alarm) {
    RemoveItem(m_definitions, alarm);
    RemoveItem(m_alarms, alarm);
    RemoveItem(m_started, alarm);
}

void CAlarmManager::AddRuntimeAlarm(const CAlarmObject& definition, const CString& variable, bool templateAlarm) {
    auto* alarm = new CAlarmObject(this);
    alarm->CopyFrom(definition);
    alarm->Variable = variable;
    if (templateAlarm) alarm->m_strName = definition.m_strName + variable;
    m_alarms.push_back(alarm);
}

void CAlarmManager::BuildRuntimeAlarms() {
    CDBVariableDoc* database = m_project ? m_project->GetDatabase() : nullptr;
    std::map<std::u16string, CAlarmObject*> templates;
    for (CAlarmObject* definition : m_definitions) templates.emplace(definition->m_strName.Str(), definition);
    for (CAlarmObject* definition : m_definitions) {
        if (!definition->Variable.IsEmpty()) {
            AddRuntimeAlarm(*definition, definition->Variable, false);
            continue;
        }
        CDBVariableObj* named = database ? database->FindVariable(definition->m_strName) : nullptr;
        if (named && !(named->AlarmList && named->AlarmList->Find(definition->m_strName)))
            AddRuntimeAlarm(*definition, named->GetFullName(), false);
    }
    if (!database) return;
    for (POSITION pos = database->AlarmVariables.GetHeadPosition(); pos;) {
        CDBVariableObj* variable = database->AlarmVariables.GetNext(pos);
        const CString fullName = variable->GetFullName();
        for (POSITION n = variable->AlarmList->GetHeadPosition(); n;) {
            const CString name = variable->AlarmList->GetNext(n);
            auto it = templates.find(name.Str());
            if (it == templates.end()) {
                GetGlobalData().LogSystemMessage(IDS_ALARM_TEMPLATE_MISSING, LOG_COLOUR_ALARM, name, fullName);
                continue;
            }
            const UINT bits = database->GetVariableSize(variable) * 8;
            bool any = false;
            for (UINT b = 0; b < bits && bits <= 256; ++b) {
                CString key;
                key.Format(u"%s.%lu", fullName.GetString(), b);
                if (m_project->IsStringID(key)) {
                    AddRuntimeAlarm(*it->second, key, true);
                    any = true;
                }
            }
            if (!any) AddRuntimeAlarm(*it->second, fullName, true);
        }
    }
}

// ---- Start and stop -----------------------------------------------------------------------

void CAlarmManager::ReadAlarmSilence() {
    m_silence = m_project && m_project->GetProfileInt(u"AlarmSound", u"Silence", 0) != 0;
}

BOOL CAlarmManager::StartAlarms(bool createThreads) {
    ReadAlarmSilence();
    {
        std::lock_guard guard(m_alarmLock);
        m_workList.clear();
        m_unacknowledged.clear();
        m_sounding.clear();
        m_active.clear();
        m_observers.clear();
    }
    if ((createThreads && m_project && !m_project->IsProjectRunning()) || m_alarmThread.load()) return FALSE;
    if (m_project && !m_project->IsChildProject() && createThreads && !m_soundThread.load()) {
        auto* sound = new CAlarmSoundThread(this);
        if (sound->CreateThread(CREATE_SUSPENDED)) {
            m_soundThread = sound;
            sound->ResumeThread();
            sound->SignalWork(TRUE);
        } else {
            delete sound;
        }
    }
    // Records an earlier stop kept go out without waiting for a new alarm.
    if (createThreads && CAlarmDispatcherThread::HasKeptRecords(DispatcherQueueName)) StartAlarmDispatcherThread();
    if (m_alarms.empty() && m_project) {
        m_project->ShowProgress(FormatResourceString(IDS_ALARM_LOADING_COMPILED));
        // A file that was not taken leaves nothing of itself.
        if (!m_project->LoadCompiledAlarms()) {
            for (CAlarmObject* alarm : m_alarms) CAlarmObject::Destroy(alarm);
            m_alarms.clear();
        }
    }
    if (m_alarms.empty()) {
        if (m_project) m_project->ShowProgress(FormatResourceString(IDS_ALARM_COMPILING));
        BuildRuntimeAlarms();
        if (!m_alarms.empty() && m_project) {
            m_project->ShowProgress(FormatResourceString(IDS_ALARM_SAVING));
            m_project->SaveCompiledAlarms();
        }
    }
    if (m_alarms.empty() || !createThreads) return TRUE;
    if (m_project) m_project->ShowProgress(FormatResourceString(IDS_ALARM_INITIALIZING));
    auto* thread = new CAlarmThread(this);
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        GetGlobalData().LogSystemMessage(IDS_ALARM_THREAD_FAILED, LOG_COLOUR_NORMAL);
        return FALSE;
    }
    m_alarmThread = thread;
    thread->ResumeThread();
    m_started.clear();
    for (CAlarmObject* alarm : m_alarms) {
        alarm->Stopping = false;
        // The lists of the thread that held it are gone: a mark left by a
        // stop in the middle of a re-check would keep it out of the new
        // thread's lists for good (0: in none).
        alarm->QueueState = 0;
        if (!alarm->StartRuntime()) {
            GetGlobalData().LogSystemMessage(IDS_ALARM_INIT_FAILED, LOG_COLOUR_ALARM, alarm->m_strName);
            continue;
        }
        m_started.push_back(alarm);
        std::lock_guard guard(m_alarmLock);
        for (CAlarmThresholdObject* t : alarm->Thresholds) m_workList.push_back(t);
    }
    thread->SignalWork(TRUE);
    return TRUE;
}

BOOL CAlarmManager::StartThreads(IStatusTextWindow*, IProgressBar*) {
    m_nRunning = 1;
    return StartAlarms(true);
}

void CAlarmManager::ResumeThreads(IStatusTextWindow*, IProgressBar*) {}

void CAlarmManager::RequestStop(IStatusTextWindow*, IProgressBar*) {
    m_nRunning = 0;
    // No new samples while the alarm thread drains what it has.
    for (CAlarmObject* alarm : m_alarms) alarm->Stopping = true;
    m_lastStopText.Empty();
    if (m_alarmThread.load() && m_project) {
        m_lastStopText = FormatResourceString(IDS_ALARM_STOPPING);
        m_project->ShowProgress(m_lastStopText);
    }
}

BOOL CAlarmManager::WaitStopped(IStatusTextWindow*, IProgressBar*) {
    // The stop's dialog names what it still waits for, each text once.
    const auto show = [this](const CString& text) {
        if (!m_project || text == m_lastStopText) return;
        m_lastStopText = text;
        m_project->ShowProgress(text);
    };
    if (!StopWorkerInSlot(m_alarmThread)) {
        show(FormatResourceString(IDS_ALARM_STOPPING));
        return FALSE;
    }
    if (!StopWorkerInSlot(m_dispatcherThread)) {
        if (CAlarmDispatcherThread* dispatcher = m_dispatcherThread.load()) {
            const size_t waiting = dispatcher->WaitingCount();
            show(waiting ? FormatResourceString(IDS_ALARM_DISPATCHER_WAITING, int(waiting))
                         : FormatResourceString(IDS_ALARM_DISPATCHER_ENDING));
        }
        return FALSE;
    }
    m_lastStopText.Empty();
    if (!StopWorkerInSlot(m_soundThread)) return FALSE;
    m_started.clear();
    {
        std::lock_guard guard(m_alarmLock);
        m_workList.clear();
    }
    std::lock_guard guard(m_idLock);
    m_byId.clear();
    m_byUniqueId.clear();
    m_thresholdCounter = 0;
    return TRUE;
}

BOOL CAlarmManager::StartAlarmDispatcherThread() {
    std::lock_guard guard(m_dispatcherLock);
    if (m_dispatcherThread.load()) return TRUE;
    auto* thread = new CAlarmDispatcherThread(this);
    thread->QueueName = DispatcherQueueName;
    thread->ProgramPath = DispatcherProgram;
    thread->StartWaitMs = DispatcherStartWaitMs;
    thread->StallMs = DispatcherStallMs;
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        GetGlobalData().LogSystemMessage(IDS_ALARM_DISPATCHER_THREAD_FAILED, LOG_COLOUR_NORMAL);
        return FALSE;
    }
    m_dispatcherThread = thread;
    thread->ResumeThread();
    thread->SignalWork(TRUE);
    return TRUE;
}

BOOL CAlarmManager::SendDispatcherMessage(const CString& media, const CString& text, const CString& recipient,
                                          DWORD severity) {
    if (!StartAlarmDispatcherThread()) return FALSE;
    CLockThreadPointer pin(m_dispatcherThread.load());
    if (!pin.IsPinned()) return FALSE;
    return static_cast<CAlarmDispatcherThread*>(pin.Get())->QueueCustomMessage(media, text, recipient, severity)
               ? TRUE
               : FALSE;
}

// ---- Ids ----------------------------------------------------------------------------------

DWORD CAlarmManager::NextThresholdId() {
    std::lock_guard guard(m_idLock);
    return ++m_thresholdCounter;
}

void CAlarmManager::RegisterThreshold(DWORD id, CAlarmThresholdObject* threshold) {
    std::lock_guard guard(m_idLock);
    if (threshold)
        m_byId[id] = threshold;
    else
        m_byId.erase(id);
}

CAlarmThresholdObject* CAlarmManager::FindThreshold(DWORD handle) {
    std::lock_guard guard(m_idLock);
    auto it = m_byId.find(handle);
    return it == m_byId.end() ? nullptr : it->second;
}

bool CAlarmManager::RegisterUniqueId(DWORD id, CAlarmThresholdObject* threshold, CAlarmThresholdObject** previous) {
    std::lock_guard guard(m_idLock);
    auto it = m_byUniqueId.find(id);
    const bool fresh = it == m_byUniqueId.end() || it->second == threshold;
    if (previous) *previous = fresh ? nullptr : it->second;
    m_byUniqueId[id] = threshold;
    return fresh;
}

bool CAlarmManager::IsUniqueIdUsed(DWORD id) {
    std::lock_guard guard(m_idLock);
    return m_byUniqueId.count(id) != 0;
}

CAlarmThresholdObject* CAlarmManager::FindUniqueId(DWORD id) {
    std::lock_guard guard(m_idLock);
    auto it = m_byUniqueId.find(id);
    return it == m_byUniqueId.end() ? nullptr : it->second;
}

// ---- The project's lists ------------------------------------------------------------------

void CAlarmManager::PostToMainFrame(UINT message, WPARAM wParam, LPARAM lParam) {
    if (HWND frame = m_project ? m_project->GetMainWindow() : nullptr) PostMessageW(frame, message, wParam, lParam);
}

CString CAlarmManager::UserName(const CString* user) {
    if (user) return *user;
    if (!m_project) return CString();
    CString name = m_project->GetActiveUserName();
    if (name.IsEmpty()) name = m_project->GetShownUserName();
    return name;
}

void CAlarmManager::UpdateAlarmLists(CAlarmThresholdObject* t, int status) {
    std::lock_guard guard(m_alarmLock);
    const std::u16string area = t->Area.Str();
    auto areaList = [&](std::map<std::u16string, CThresholdList>& map) -> CThresholdList* {
        return area.empty() ? nullptr : &map[area];
    };
    auto removeUnacknowledged = [&] {
        if (RemoveItem(m_unacknowledged, t) && m_unacknowledged.empty()) PostToMainFrame(WM_APP_ALARM_INDICATION, 0, 0);
        RemoveItem(m_sounding, t);
    };
    switch (status) {
    case enum_NOALARM:
        removeUnacknowledged();
        RemoveItem(m_active, t);
        if (CThresholdList* l = areaList(m_areaOn)) RemoveItem(*l, t);
        if (CThresholdList* l = areaList(m_areaActive)) RemoveItem(*l, t);
        break;
    case enum_ALARMON: {
        const bool added = AddOnce(m_unacknowledged, t);
        if (added && m_unacknowledged.size() == 1) PostToMainFrame(WM_APP_ALARM_INDICATION, 1, 0);
        if (added && t->BeepEnabled) AddOnce(m_sounding, t);
        AddOnce(m_active, t);
        if (CThresholdList* l = areaList(m_areaOn)) AddOnce(*l, t);
        if (CThresholdList* l = areaList(m_areaActive)) AddOnce(*l, t);
        break;
    }
    case enum_ALARMACK:
    case enum_ALARMOFFACKED:
    case enum_ALARMOFF:
        if (status != enum_ALARMOFF || !t->HasOption(ALARM_OPT_SUPPORT_ACK)) removeUnacknowledged();
        AddOnce(m_active, t);
        if (CThresholdList* l = areaList(m_areaOn)) RemoveItem(*l, t);
        if (CThresholdList* l = areaList(m_areaActive)) AddOnce(*l, t);
        break;
    default: return;
    }
    CString user = UserName(nullptr);
    const CString* userPtr = user.IsEmpty() ? nullptr : &user;
    SetAlarmSoundState(HasSoundingAlarms(userPtr) ? 1 : 0, userPtr);
    for (CPropertyBaseUpdater* observer : m_observers) observer->OnAlarmStateChanged(t, status);
}

void CAlarmManager::RegisterAlarmObserver(CPropertyBaseUpdater* observer, CThresholdList* snapshot) {
    std::lock_guard guard(m_alarmLock);
    AddOnce(m_observers, observer);
    if (snapshot) *snapshot = m_active;
}

void CAlarmManager::UnregisterAlarmObserver(CPropertyBaseUpdater* observer) {
    std::lock_guard guard(m_alarmLock);
    RemoveItem(m_observers, observer);
}

size_t CAlarmManager::GetAlarmObserverCount() {
    std::lock_guard guard(m_alarmLock);
    return m_observers.size();
}

bool CAlarmManager::IsAlarmAreaOn(const CString& area) {
    std::lock_guard guard(m_alarmLock);
    auto it = m_areaOn.find(area.Str());
    return it != m_areaOn.end() && !it->second.empty();
}

bool CAlarmManager::IsAlarmAreaActive(const CString& area) {
    std::lock_guard guard(m_alarmLock);
    auto it = m_areaActive.find(area.Str());
    return it != m_areaActive.end() && !it->second.empty();
}

bool CAlarmManager::HasSoundingAlarms(const CString* user) {
    std::lock_guard guard(m_alarmLock);
    if (!user) return !m_sounding.empty();
    return std::any_of(m_sounding.begin(), m_sounding.end(),
                       [&](CAlarmThresholdObject* t) { return t->CheckReadAccess(user); });
}

CThresholdList CAlarmManager::GetActiveList() {
    std::lock_guard guard(m_alarmLock);
    return m_active;
}

CThresholdList CAlarmManager::GetUnacknowledgedList() {
    std::lock_guard guard(m_alarmLock);
    return m_unacknowledged;
}

CThresholdList CAlarmManager::GetAllThresholds() {
    std::lock_guard guard(m_alarmLock);
    return m_workList;
}

// ---- Sound --------------------------------------------------------------------------------

void CAlarmManager::SetUserSilenced(const CString& user, bool silenced) {
    std::lock_guard guard(m_alarmLock);
    m_userSilence[user.Str()] = silenced;
}

bool CAlarmManager::IsUserSilenced(const CString& user) {
    std::lock_guard guard(m_alarmLock);
    auto it = m_userSilence.find(user.Str());
    return it != m_userSilence.end() && it->second;
}

bool CAlarmManager::IsAlarmSoundOn(const CString* user) {
    if (m_parent) return GetRoot()->IsAlarmSoundOn(user);
    const CString name = UserName(user);
    if (!name.IsEmpty()) return !IsUserSilenced(name);
    return !m_silence.load();
}

void CAlarmManager::WakeSoundThread() {
    if (CAlarmSoundThread* sound = m_soundThread.load()) sound->PostThreadMessage(WM_KICKIDLE, 0, 0);
}

void CAlarmManager::SetAlarmSoundState(int request, const CString* user) {
    if (m_parent) {
        GetRoot()->SetAlarmSoundState(request, user);
        return;
    }
    CLockThreadPointer pin(m_soundThread.load());
    if (!pin.IsPinned()) return;
    auto* sound = static_cast<CAlarmSoundThread*>(pin.Get());
    if (user) {
        sound->SoundPending = 0;
        const bool silenced = IsUserSilenced(*user);
        if (request == -1) {
            if (sound->SoundOn)
                sound->SoundOn = 0;
            else
                sound->SoundOn = (!silenced && HasSoundingAlarms(user)) ? 1 : 0;
        } else {
            sound->SoundOn = (!silenced && request == 1) ? 1 : 0;
        }
        if (sound->SoundOn) WakeSoundThread();
        return;
    }
    if (m_silence.load()) {
        if (request == 1)
            sound->SoundPending = 1;
        else if (request == 0)
            sound->SoundPending = 0;
        sound->SoundOn = 0;
        return;
    }
    if (request == -1) {
        if (!sound->SoundOn) {
            sound->SoundOn = sound->SoundPending.load();
            if (sound->SoundOn) WakeSoundThread();
        } else {
            sound->SoundPending = 1;
            sound->SoundOn = 0;
        }
    } else if (request == 1) {
        if (!sound->SoundOn) {
            sound->SoundPending = 1;
            sound->SoundOn = 1;
            WakeSoundThread();
        }
    } else if (request == 0 && sound->SoundOn) {
        sound->SoundOn = 0;
        sound->SoundPending = 0;
    }
}

void CAlarmManager::ToggleAlarmSound(const CString* user) {
    if (m_parent) {
        GetRoot()->ToggleAlarmSound(user);
        return;
    }
    const CString name = UserName(user);
    bool silenced;
    if (!name.IsEmpty()) {
        silenced = !IsUserSilenced(name);
        SetUserSilenced(name, silenced);
    } else {
        silenced = !m_silence.load();
        m_silence = silenced;
    }
    SetAlarmSoundState(-1, name.IsEmpty() ? nullptr : &name);
    if (m_project) m_project->SetSystemVariable(u"_SysVar_:AlarmsSoundState", silenced ? 0.0 : 1.0);
}

void CAlarmManager::PlayAlarmSound(CAlarmThresholdObject* threshold, const CString& file, bool on) {
    CAlarmManager* root = GetRoot();
    CLockThreadPointer pin(root->m_soundThread.load());
    if (pin.IsPinned()) static_cast<CAlarmSoundThread*>(pin.Get())->PlayAlarmSound(threshold, file, on);
}

// ---- Acknowledge and reset ----------------------------------------------------------------

bool CAlarmManager::AreaMatches(CAlarmThresholdObject* t, const CString* areaFilter) {
    return !areaFilter || areaFilter->IsEmpty() || WildcardMatch(t->Area, *areaFilter);
}

BOOL CAlarmManager::AckAlarms(const CThresholdList& thresholds, bool logRefusals, const CString* user,
                              const CString* areaFilter, bool honourComment, CThresholdList* needComment,
                              bool markCommented) {
    CLockThreadPointer pin(m_alarmThread.load());
    if (pin.IsPinned()) {
        CThresholdList included;
        for (CAlarmThresholdObject* t : thresholds) {
            const int status = t->GetStatus();
            if (!t->HasOption(ALARM_OPT_SUPPORT_ACK) || (status != enum_ALARMON && status != enum_ALARMOFF)) {
                // Nothing to acknowledge: no mark may outlive this call.
                t->CommentGiven = false;
                t->AckAllMark = false;
                continue;
            }
            if (!WriteAllowed(t, user, logRefusals)) continue;
            if (!AreaMatches(t, areaFilter)) continue;
            if (honourComment && t->CommentOnAck) {
                if (needComment) AddOnce(*needComment, t);
                continue;
            }
            if (t->FireAckScript()) included.push_back(t);
        }
        // Marked only once queued: a threshold the call leaves out (refused,
        // another area) still asks for its comment the next time.
        if (markCommented)
            for (CAlarmThresholdObject* t : included) {
                t->CommentGiven = true;
                t->AckAllMark = true;
            }
        if (!included.empty()) static_cast<CAlarmThread*>(pin.Get())->RequestAcknowledge(included, user);
    }
    if (m_project) m_project->SetSystemVariable(u"_SysVar_:OutputAckAlarms", 1.0);
    return TRUE;
}

BOOL CAlarmManager::ResetAlarms(const CThresholdList& thresholds, bool logRefusals, const CString* user,
                                const CString* areaFilter) {
    CLockThreadPointer pin(m_alarmThread.load());
    if (pin.IsPinned()) {
        CThresholdList included;
        for (CAlarmThresholdObject* t : thresholds) {
            const int status = t->GetStatus();
            const bool resettable = (status == enum_ALARMACK && t->HasOption(ALARM_OPT_RESET_CONDITION_ON)) ||
                                    (status == enum_ALARMOFF && !t->HasOption(ALARM_OPT_SUPPORT_ACK)) ||
                                    status == enum_ALARMOFFACKED;
            if (!resettable) continue;
            if (!WriteAllowed(t, user, logRefusals)) continue;
            if (!AreaMatches(t, areaFilter)) continue;
            if (t->FireResetScript()) included.push_back(t);
        }
        if (!included.empty()) static_cast<CAlarmThread*>(pin.Get())->RequestReset(included, user);
    }
    if (m_project) m_project->SetSystemVariable(u"_SysVar_:OutputResetAlarms", 1.0);
    return TRUE;
}

BOOL CAlarmManager::ResetAlarmStatistics(const CThresholdList& thresholds, bool logRefusals, const CString* user,
                                         const CString* areaFilter) {
    CLockThreadPointer pin(m_alarmThread.load());
    if (!pin.IsPinned()) return TRUE;
    CThresholdList included;
    for (CAlarmThresholdObject* t : thresholds) {
        if (!WriteAllowed(t, user, logRefusals)) continue;
        if (!AreaMatches(t, areaFilter)) continue;
        included.push_back(t);
    }
    if (!included.empty()) static_cast<CAlarmThread*>(pin.Get())->RequestResetStatistics(included, user);
    return TRUE;
}

BOOL CAlarmManager::AckAllAlarms(const CString* user, const CString* areaFilter, bool markAll) {
    return AckAlarms(GetAllThresholds(), true, user, areaFilter, false, nullptr, markAll);
}

BOOL CAlarmManager::ResetAllAlarms(const CString* user, const CString* areaFilter) {
    return ResetAlarms(GetAllThresholds(), true, user, areaFilter);
}

BOOL CAlarmManager::ResetAllAlarmStatistics(const CString* user, const CString* areaFilter) {
    return ResetAlarmStatistics(GetAllThresholds(), true, user, areaFilter);
}
