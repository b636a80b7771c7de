// CAlarmManager: the alarms of one project document. It keeps the alarm
// definitions of the Alarms section and the run-time alarms made from them,
// starts and stops the alarm, sound and dispatcher threads, keeps the
// project-wide lists of active and unacknowledged thresholds with their
// observers, the alarm sound state, the threshold ids, and carries out the
// project's acknowledge and reset requests. The project document owns it
// and forwards its alarm services to it.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "runtime/foundation/ThreadInterface.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CAlarmObject;
class CAlarmThresholdObject;
class CAlarmThread;
class CAlarmSoundThread;
class CAlarmDispatcherThread;
class CPropertyBaseUpdater;
class IAlarmProject;
namespace markup {
class CMarkupArchive;
}

// Private messages of the main frame.
enum : UINT {
    WM_APP_ALARM_INDICATION = 0x850A,  // wParam 1: the first unacknowledged alarm; 0: none left
    WM_APP_ACK_COMMENT = 0x850E,  // wParam threshold handle, lParam transaction id
};

using CThresholdList = std::vector<CAlarmThresholdObject*>;

class CAlarmManager : public CThreadInterface {
public:
    explicit CAlarmManager(IAlarmProject* project);
    ~CAlarmManager() override;
    CAlarmManager(const CAlarmManager&) = delete;
    CAlarmManager& operator=(const CAlarmManager&) = delete;

    IAlarmProject* GetProject() const { return m_project; }
    // A child project's manager; the root's serves the sound.
    void SetParent(CAlarmManager* parent) { m_parent = parent; }
    CAlarmManager* GetRoot() { return m_parent ? m_parent->GetRoot() : this; }

    // ---- Definitions: the "AlarmList" inside the section's root.
    void LoadDefinitions(markup::CMarkupArchive& archive);
    // The run-time alarms as a list "AlarmList" of "Alarm" elements, the
    // form of the compiled alarms file; reading replaces them.
    void WriteRuntimeAlarms(markup::CMarkupArchive& archive);
    void ReadRuntimeAlarms(markup::CMarkupArchive& archive);
    void DeleteContents();
    const std::vector<CAlarmObject*>& GetDefinitions() const { return m_definitions; }
    const std::vector<CAlarmObject*>& GetRuntimeAlarms() const { return m_alarms; }
    // Removes an alarm from the lists (its Remove without keepInOwner).
    void RemoveAlarm(CAlarmObject* alarm);

    // ---- Start and stop (the project's managers' thread interface).
    // Builds the run-time alarms and, with the flag, starts the threads and
    // every alarm.
    BOOL StartAlarms(bool createThreads);
    BOOL StartThreads(IStatusTextWindow* statusWnd, IProgressBar* progressBar) override;
    void ResumeThreads(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    void RequestStop(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    BOOL WaitStopped(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    void ReadAlarmSilence();
    bool IsProjectSilenced() const { return m_silence.load(); }

    CAlarmThread* GetAlarmThread() const { return m_alarmThread.load(); }
    CAlarmSoundThread* GetSoundThread() const { return m_soundThread.load(); }
    CAlarmDispatcherThread* GetDispatcherThread() const { return m_dispatcherThread.load(); }
    BOOL StartAlarmDispatcherThread();
    // What the dispatcher thread is made with (tests change them); an empty
    // queue name is the data root's dispatcher queue.
    CString DispatcherQueueName, DispatcherProgram;
    DWORD DispatcherStartWaitMs = 10000, DispatcherStallMs = 10000;
    BOOL SendDispatcherMessage(const CString& media, const CString& text, const CString& recipient, DWORD severity);

    // ---- Ids.
    DWORD NextThresholdId();
    void RegisterThreshold(DWORD id, CAlarmThresholdObject* threshold);
    // The threshold of a handle that travelled in a message; null when it
    // is gone.
    CAlarmThresholdObject* FindThreshold(DWORD handle);
    // Registers the threshold under its UniqueID; false when another
    // threshold held it already (it is replaced).
    bool RegisterUniqueId(DWORD id, CAlarmThresholdObject* threshold, CAlarmThresholdObject** previous = nullptr);
    bool IsUniqueIdUsed(DWORD id);
    // The threshold registered under the UniqueID; null when none.
    CAlarmThresholdObject* FindUniqueId(DWORD id);

    // ---- The project's lists.
    void UpdateAlarmLists(CAlarmThresholdObject* threshold, int status);
    void RegisterAlarmObserver(CPropertyBaseUpdater* observer, CThresholdList* snapshot);
    void UnregisterAlarmObserver(CPropertyBaseUpdater* observer);
    size_t GetAlarmObserverCount();
    bool IsAlarmAreaOn(const CString& area);
    bool IsAlarmAreaActive(const CString& area);
    bool HasSoundingAlarms(const CString* user);
    CThresholdList GetActiveList();
    CThresholdList GetUnacknowledgedList();
    std::recursive_mutex& AlarmLock() { return m_alarmLock; }

    // ---- Sound.
    bool IsAlarmSoundOn(const CString* user);
    void ToggleAlarmSound(const CString* user);
    void SetAlarmSoundState(int request, const CString* user);
    void PlayAlarmSound(CAlarmThresholdObject* threshold, const CString& file, bool on);
    // The per-user silence flags.
    void SetUserSilenced(const CString& user, bool silenced);
    bool IsUserSilenced(const CString& user);

    // ---- Acknowledge and reset (user null: the active user; filter null: all areas).
    // With markCommented, each threshold queued for acknowledge carries both
    // acknowledge markers (its comment counts as given, no prompt and no
    // notice to the main window); those left out get none.
    BOOL AckAlarms(const CThresholdList& thresholds, bool logRefusals, const CString* user, const CString* areaFilter,
                   bool honourComment, CThresholdList* needComment, bool markCommented = false);
    BOOL ResetAlarms(const CThresholdList& thresholds, bool logRefusals, const CString* user,
                     const CString* areaFilter);
    BOOL ResetAlarmStatistics(const CThresholdList& thresholds, bool logRefusals, const CString* user,
                              const CString* areaFilter);
    // markAll: every acknowledge of the call is marked as commented.
    BOOL AckAllAlarms(const CString* user, const CString* areaFilter, bool markAll);
    BOOL ResetAllAlarms(const CString* user, const CString* areaFilter);
    BOOL ResetAllAlarmStatistics(const CString* user, const CString* areaFilter);
    // Every threshold of the started alarms.
    CThresholdList GetAllThresholds();

private:
    void BuildRuntimeAlarms();
    void AddRuntimeAlarm(const CAlarmObject& definition, const CString& variable, bool templateAlarm);
    bool AreaMatches(CAlarmThresholdObject* threshold, const CString* areaFilter);
    CString UserName(const CString* user);
    void PostToMainFrame(UINT message, WPARAM wParam, LPARAM lParam);
    void WakeSoundThread();

    IAlarmProject* m_project;
    CAlarmManager* m_parent = nullptr;
    std::vector<CAlarmObject*> m_definitions;  // owned
    std::vector<CAlarmObject*> m_alarms;  // owned, the run-time alarms
    std::vector<CAlarmObject*> m_started;  // initialised alarms, in list order
    CThresholdList m_workList;  // the thresholds of the started alarms

    std::atomic<CAlarmThread*> m_alarmThread{nullptr};
    std::atomic<CAlarmSoundThread*> m_soundThread{nullptr};
    std::atomic<CAlarmDispatcherThread*> m_dispatcherThread{nullptr};
    // The last text the stop showed (UI thread).
    CString m_lastStopText;
    std::mutex m_dispatcherLock;
    std::atomic<bool> m_silence{false};

    std::mutex m_idLock;
    DWORD m_thresholdCounter = 0;
    std::map<DWORD, CAlarmThresholdObject*> m_byId, m_byUniqueId;

    std::recursive_mutex m_alarmLock;
    CThresholdList m_unacknowledged, m_sounding, m_active;
    std::map<std::u16string, CThresholdList> m_areaOn, m_areaActive;
    std::vector<CPropertyBaseUpdater*> m_observers;
    std::map<std::u16string, bool> m_userSilence;
};
