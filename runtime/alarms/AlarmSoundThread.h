// CAlarmSoundThread: every alarm sound of a project: the general alarm
// sound that repeats while the project wants it, and the sound files of
// single thresholds, the most severe first.
#pragma once

#include "platform/mfc/String.h"
#include "runtime/foundation/SafeWinThreadPointer.h"

#include <atomic>
#include <list>
#include <map>
#include <mutex>

class CAlarmThresholdObject;
class CAlarmManager;

class CAlarmSoundThread : public CSafeWinThreadPointer {
    DECLARE_DYNCREATE(CAlarmSoundThread)
public:
    CAlarmSoundThread() = default;
    explicit CAlarmSoundThread(CAlarmManager* manager) : Manager(manager) {}

    BOOL InitInstance() override;
    BOOL OnIdle(LONG count) override;
    int ExitInstance() override;

    // Starts or stops the sound of one threshold (any thread, under a pin).
    void PlayAlarmSound(CAlarmThresholdObject* threshold, const CString& file, bool start);
    CAlarmThresholdObject* GetPlaying();
    CString GetGeneralSoundPath();

    CAlarmManager* Manager = nullptr;
    // Written by the project's sound state under a pin, read here.
    std::atomic<LONG> SoundOn{0};
    std::atomic<LONG> SoundPending{0};

private:
    std::mutex m_lock;  // playing threshold, continuous list, sound map
    CAlarmThresholdObject* m_playing = nullptr;
    std::list<CAlarmThresholdObject*> m_continuous;
    std::map<CAlarmThresholdObject*, CString> m_sounds;
    CString m_generalSound;
};
