// The alarm sound thread: the general alarm sound while the project wants
// it, and the sound files of thresholds, the most severe one playing.
#include "platform/platform.h"

#include "runtime/alarms/AlarmSoundThread.h"

#include "platform/ui/Sound.h"
#include "platform/ui/ui.h"
#include "runtime/alarms/AlarmHost.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"

#include <algorithm>

// Plays two kinds of sound. OnIdle repeats the general sound on this thread while SoundOn is set,
// and PlayAlarmSound, called from other threads, starts and stops the files of single thresholds.
// A playing threshold holds back the general file, so m_playing links the two paths; m_lock guards
// it together with the lists and the general path. The continuous list and the sound map remember
// looping thresholds, so that one of them can take over when another is stopped.
IMPLEMENT_DYNCREATE(CAlarmSoundThread, CSafeWinThreadPointer)

namespace {
CString ProgramFolder() {
    char16_t module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    return GetPathFolder(module);
}
}  // namespace

BOOL CAlarmSoundThread::InitInstance() {
    plat::SetThreadName("shmi-alarmsound");
    CString path = GetGlobalData().m_strAlarmSound;
    if (path.IsEmpty()) path = ProgramFolder() + u"alarm.wav";
    std::lock_guard guard(m_lock);
    m_generalSound = path;
    return TRUE;
}

CString CAlarmSoundThread::GetGeneralSoundPath() {
    std::lock_guard guard(m_lock);
    return m_generalSound;
}

CAlarmThresholdObject* CAlarmSoundThread::GetPlaying() {
    std::lock_guard guard(m_lock);
    return m_playing;
}

BOOL CAlarmSoundThread::OnIdle(LONG count) {
    const BOOL base = CSafeWinThreadPointer::OnIdle(count);
    if (PendingWork() <= 0 || SoundOn.load() == 0) return base;
    if (GetGlobalData().m_bUsePCSpeaker) {
        MessageBeep(MB_ICONEXCLAMATION);
        MessageBeep(MB_ICONEXCLAMATION);
        Sleep(300);
    } else if (!GetPlaying()) {
        // The path is a copy, so m_lock is free while SND_SYNC holds this thread until the file
        // ends. Returning TRUE below asks for another idle pass, which is what repeats the sound.
        PlaySoundW(GetGeneralSoundPath().GetString(), nullptr, SND_FILENAME | SND_SYNC | SND_NODEFAULT);
    }
    Sleep(100);
    return TRUE;
}

int CAlarmSoundThread::ExitInstance() {
    PlaySoundW(nullptr, nullptr, SND_PURGE);
    {
        std::lock_guard guard(m_lock);
        m_playing = nullptr;
        m_continuous.clear();
        m_sounds.clear();
    }
    return CSafeWinThreadPointer::ExitInstance();
}

void CAlarmSoundThread::PlayAlarmSound(CAlarmThresholdObject* threshold, const CString& file, bool start) {
    // One caller at a time changes the playing threshold and the lists.
    std::unique_lock guard(m_lock);
    if (start) {
        CString resolved = file;
        IAlarmProject* project = Manager ? Manager->GetProject() : nullptr;
        if (project) ResolveProjectPath(project->GetProjectPath(), resolved);
        const bool loop = threshold->HasOption(ALARM_OPT_SOUND_CONTINUOUSLY);
        if (loop && !m_sounds.count(threshold)) {
            m_continuous.push_front(threshold);
            // The name is kept unresolved, because a takeover passes it through this start branch
            // again.
            m_sounds[threshold] = file;
        }
        // Equal severity does not interrupt: while a 5 plays, another 5 or a 3 stays silent, and
        // if it loops it waits in the list.
        if (!m_playing || threshold->Severity.load() > m_playing->Severity.load()) {
            m_playing = threshold;
            guard.unlock();
            PlaySoundW(resolved.GetString(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT | (loop ? SND_LOOP : 0));
        }
        return;
    }
    m_continuous.remove(threshold);
    m_sounds.erase(threshold);
    if (m_playing == threshold) {
        m_playing = nullptr;
        PlaySoundW(nullptr, nullptr, SND_PURGE);
    }
    CAlarmThresholdObject* next = nullptr;
    for (CAlarmThresholdObject* t : m_continuous)
        if (!next || t->Severity.load() > next->Severity.load()) next = t;
    if (!next) return;
    const CString nextFile = m_sounds[next];
    // The nested call takes m_lock itself, and a std::mutex must not be locked twice by one
    // thread.
    guard.unlock();
    PlayAlarmSound(next, nextFile, true);
}
