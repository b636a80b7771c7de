// The alarm status file of a threshold: its name, reading it at start,
// writing it after state changes, and the threshold's UniqueID.
#include "platform/platform.h"

#include "runtime/alarms/AlarmThresholdObject.h"

#include "platform/com/OleDate.h"
#include "platform/win32/File.h"
#include "runtime/alarms/AlarmHost.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmObject.h"
#include "runtime/alarms/AlarmStrings.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <mutex>
#include <random>

namespace {

// Saves a threshold's state to a small markup file and restores it from there. SaveStatus writes
// an Alarm element holding one Status element: its text is the status, its attributes are the
// times, counters and ids. LoadStatus reads the same names back, sets the state, tells the
// manager's lists, and then sees to the UniqueID. Both use the path in StatusFilePath, where an
// empty path means that there is no file. The status value is the index into this table, so the
// order here must follow the status values.
const char16_t* const kStatusTexts[] = {u"none", u"OFF", u"ACKOFF", u"ON", u"ACK"};

// A pseudo-random number below 0x7FFFFFFF.
DWORD RandomId() {
    static std::mutex lock;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard guard(lock);
    // The result runs from 0 to 0x7FFFFFFE. Zero means "no id" to LoadStatus, so the caller has to
    // step past it.
    return DWORD(generator() % 0x7FFFFFFFu);
}

// The text stops at whole seconds; WriteStatusTime stores the milliseconds in an attribute of
// their own.
CString FormatStatusTime(const SYSTEMTIME& t) {
    CString text;
    text.Format(u"%04d-%02d-%02dT%02d:%02d:%02dZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return text;
}

// A time attribute and its milliseconds; day zero or none leaves it unset.
void ReadStatusTime(markup::CMarkupArchive& ar, const char16_t* name, const char16_t* msName, SYSTEMTIME& time) {
    DATE date = 0;
    ar.ReadTimeAttrib(name, date);
    // Leaving early keeps the caller's value, so LoadStatus clears all four times before it reads
    // them.
    if (date == 0) return;
    SYSTEMTIME t{};
    if (!VariantTimeToSystemTime(date, &t)) return;
    t.wMilliseconds = 0;
    UINT ms = 0;
    ar.ReadIntAttrib(msName, ms);
    // The remainder keeps a bad attribute inside the range of SYSTEMTIME: 1250 becomes 250.
    t.wMilliseconds = WORD(ms % 1000);
    time = t;
}

// These names must cover what SaveStatus writes. An attribute that is written but not listed here
// would make the next start treat a good file as damaged and set it aside.
bool IsStatusAttribute(const CString& name) {
    static const char16_t* const kNames[] = {u"TimeOn",      u"MsOn",       u"TimeOff",       u"MsOff",
                                             u"TimeAck",     u"MsAck",      u"TimeReset",     u"MsReset",
                                             u"TotTimeOn",   u"LastTimeOn", u"TotNumOn",      u"TotNumAck",
                                             u"TotNumReset", u"UniqueID",   u"TransactionID", u"LastComment"};
    for (const char16_t* known : kNames)
        if (name == known) return true;
    return false;
}

void WriteStatusTime(markup::CMarkupArchive& ar, const char16_t* name, const char16_t* msName, const SYSTEMTIME& t) {
    // An unset time gets no attributes at all, and ReadStatusTime turns their absence back into an
    // unset time.
    if (!IsTimeSet(t)) return;
    ar.SetAttrib(name, FormatStatusTime(t).GetString());
    ar.SetDWordAttrib(msName, t.wMilliseconds);
}

}  // namespace

// Builds folder, project name, threshold name, device and variable into one path. Threshold "High"
// on device "Pump1" with variable "Level" gives "High_Pump1_Level.alr" after the project prefix.
// The variable is left out when the name already contains it. Without a project or an owner the
// path comes back empty, which turns saving off. A change to this scheme would leave existing
// files unfound.
void CAlarmThresholdObject::GetStatusFilePath(CString& path) {
    IAlarmProject* project = GetProject();
    if (!project || !Owner) {
        path.Empty();
        return;
    }
    const CString folder = project->GetAlarmsPath() + project->GetProjectName() + u"_";
    CString name = m_strName + u"_" + Owner->Device;
    if (name.Find(Owner->Variable.GetString()) < 0) {
        const CString variable = Owner->Variable.IsEmpty() ? Owner->m_strName : Owner->Variable;
        name += u"_" + variable;
        // The length is taken before ".alr" is added. A folder part of 60 characters and a name of
        // 185 make 245, so the variable gives way to "id" and the threshold's number.
        if (folder.GetLength() + name.GetLength() >= 245) {
            CString id;
            id.Format(u"id%lu", ThresholdId);
            name = m_strName + u"_" + Owner->Device + u"_" + id;
        }
    }
    // The cleaning is done on the name alone, since the folder part needs its separators and drive
    // colon.
    for (char16_t bad : {u'\\', u'/', u':', u'*', u'?', u'"', u'<', u'>', u'|'}) name.Replace(bad, u'_');
    name.Replace(u'\n', u' ');
    name.Replace(u'\r', u' ');
    path = folder + name + u".alr";
}

// Restores the status, reports and sets aside a damaged file, and gives the threshold an id, in
// that order. The id step also runs when there was no file or nothing could be read, so it must
// not be skipped by an early return.
bool CAlarmThresholdObject::LoadStatus() {
    LastStatusIO = COleDateTime::GetCurrentTime().m_dt;
    bool result = false;
    ThresholdState state = GetState();
    markup::CMarkupArchive ar(4);
    // A file that is there but cannot be used is named; none is a first start.
    bool damaged =
        !StatusFilePath.IsEmpty() && GetFileAttributesW(StatusFilePath.GetString()) != INVALID_FILE_ATTRIBUTES;
    CString unknown;
    if (!StatusFilePath.IsEmpty() && ar.Open(StatusFilePath.GetString(), false)) {
        result = true;
        if (ar.FindElem(u"Alarm")) {
            ar.IntoElem();
            if (!ar.FindElem(u"Status")) {
                result = false;
            } else {
                // An existing file counts as damaged until this point: one that does not open, or
                // lacks the Alarm or Status element, keeps the mark.
                damaged = false;
                const CString text = ar.GetData();
                // Any text not matched below, "none" included, leaves the threshold without an
                // alarm.
                int status = enum_NOALARM;
                if (text == u"ON")
                    status = enum_ALARMON;
                else if (text == u"ACK")
                    status = enum_ALARMACK;
                else if (text == u"ACKOFF")
                    status = enum_ALARMOFFACKED;
                else if (text == u"OFF")
                    status = enum_ALARMOFF;
                state.status = status;
                state.timeOn = state.timeOff = state.timeAck = state.timeReset = SYSTEMTIME{};
                ReadStatusTime(ar, u"TimeOn", u"MsOn", state.timeOn);
                ReadStatusTime(ar, u"TimeOff", u"MsOff", state.timeOff);
                ReadStatusTime(ar, u"TimeAck", u"MsAck", state.timeAck);
                ReadStatusTime(ar, u"TimeReset", u"MsReset", state.timeReset);
                ar.ReadTimeSpanAttrib(state.totalTimeOn);
                DATE lastOn = state.onPeriodStart.m_dt;
                ar.ReadTimeAttrib(u"LastTimeOn", lastOn);
                state.onPeriodStart = COleDateTime(lastOn);
                ar.ReadDWordAttrib(u"TotNumOn", state.totNumOn);
                ar.ReadDWordAttrib(u"TotNumAck", state.totNumAck);
                ar.ReadDWordAttrib(u"TotNumReset", state.totNumReset);
                ar.ReadDWordAttrib(u"UniqueID", state.uniqueId);
                ar.ReadDWordAttrib(u"TransactionID", state.transactionId);
                for (int i = 0;; ++i) {
                    const CString attribute = ar.GetAttribName(i);
                    if (attribute.IsEmpty()) break;
                    if (attribute == u"LastComment") state.lastComment = ar.GetAttrib(u"LastComment");
                    // A name this file never holds is a damaged one (the
                    // reader also takes some names that are not XML): the
                    // value it stood for is lost, the rest is sound.
                    if (!IsStatusAttribute(attribute)) {
                        if (!unknown.IsEmpty()) unknown += u"', '";
                        unknown += attribute;
                    }
                }
                // The whole state is set in one step after all attributes are read, so other
                // threads do not see a half restored one.
                SetState(state);
                UpdateStatusVariable();
                if (status != enum_NOALARM && Owner && Owner->GetManager())
                    Owner->GetManager()->UpdateAlarmLists(this, status);
            }
        }
    }

    // A damaged file is kept beside for a look and a sound one written at
    // once, so that the next start finds what this one restored.
    const bool setAside = damaged || !unknown.IsEmpty();
    CString aside;
    if (setAside) {
        aside = StatusFilePath + u".bad";
        // An earlier ".bad" file is replaced. If the move fails, the empty name also stops the
        // save at the end, which would otherwise overwrite the damaged file.
        if (!MoveFileExW(StatusFilePath.GetString(), aside.GetString(), MOVEFILE_REPLACE_EXISTING)) aside.Empty();
        CString kept =
            aside.IsEmpty() ? CString(u"it could not be set aside") : CString(u"it is set aside as '") + aside + u"'";
        CString text;
        if (damaged)
            text.Format(u"The alarm status file '%s' of '%s' is damaged: the alarm starts without its saved status; %s",
                        StatusFilePath.GetString(), m_strName.GetString(), kept.GetString());
        else
            text.Format(u"The alarm status file '%s' of '%s' is damaged (unknown attributes '%s'): their values "
                        u"start from zero, the rest of the status is restored; %s",
                        StatusFilePath.GetString(), m_strName.GetString(), unknown.GetString(), kept.GetString());
        GetGlobalData().LogSystemText(text, LOG_COLOUR_ALARM);
    }

    // Every threshold ends with a registered UniqueID.
    CAlarmManager* manager = Owner ? Owner->GetManager() : nullptr;
    if (manager) {
        DWORD id = GetState().uniqueId;
        if (id != 0) {
            CAlarmThresholdObject* previous = nullptr;
            // The loaded id is kept even when another threshold holds it; the clash is logged with
            // both names.
            if (!manager->RegisterUniqueId(id, this, &previous) && previous) {
                // Two thresholds with one id mix up their history records.
                GetGlobalData().LogSystemMessage(IDS_ALARM_DUPLICATE_UNIQUE_ID, LOG_COLOUR_ALARM, id, m_strName,
                                                 previous->m_strName);
            }
        } else {
            // Counts up from a random start until a free id is found. 0 becomes 1, a used 41
            // becomes 42, and from 0x7FFFFFFF on a new random start is drawn, so a new id lies
            // between 1 and 0x7FFFFFFF.
            id = RandomId();
            while (id == 0 || manager->IsUniqueIdUsed(id)) id = id >= 0x7FFFFFFFu ? RandomId() : id + 1;
            manager->RegisterUniqueId(id, this);
            // StateLock is both the lock and the state it guards, so the id is written while it is
            // held.
            std::lock_guard guard(StateLock);
            StateLock.uniqueId = id;
        }
    }
    // This comes after the id step so that the new file already carries the UniqueID.
    if (!aside.IsEmpty()) SaveStatus();
    return result;
}

// Returns true when the file is written or when the threshold has no file, and false when opening
// or closing fails. The time of the attempt is recorded in each case.
bool CAlarmThresholdObject::SaveStatus() {
    LastStatusIO = COleDateTime::GetCurrentTime().m_dt;
    if (StatusFilePath.IsEmpty()) return true;
    IAlarmProject* project = GetProject();
    // Works on a copy, so the file is written without holding the state's lock.
    const ThresholdState state = GetState();
    UINT mode = markup::CMarkupArchive::ArchiveWrite;
    if (project && project->StoreUnicodeProject()) mode |= markup::CMarkupArchive::ArchiveUnicode;
    markup::CMarkupArchive ar(mode);
    bool ok = ar.Open(StatusFilePath.GetString(), false);
    if (ok) {
        ar.AddElem(u"Alarm");
        ar.IntoElem();
        // A status outside the table is written as "none" instead of reading past the end of the
        // texts.
        const int status = state.status >= 0 && state.status <= enum_ALARMACK ? state.status : 0;
        ar.AddElem(u"Status", kStatusTexts[status]);
        WriteStatusTime(ar, u"TimeOn", u"MsOn", state.timeOn);
        WriteStatusTime(ar, u"TimeOff", u"MsOff", state.timeOff);
        WriteStatusTime(ar, u"TimeAck", u"MsAck", state.timeAck);
        WriteStatusTime(ar, u"TimeReset", u"MsReset", state.timeReset);
        ar.WriteTimeSpanAttrib(state.totalTimeOn);
        ar.WriteTimeAttrib(u"LastTimeOn", state.onPeriodStart.m_dt);
        ar.SetDWordAttrib(u"TotNumOn", state.totNumOn);
        ar.SetDWordAttrib(u"TotNumAck", state.totNumAck);
        ar.SetDWordAttrib(u"TotNumReset", state.totNumReset);
        ar.SetDWordAttrib(u"UniqueID", state.uniqueId);
        ar.SetDWordAttrib(u"TransactionID", state.transactionId);
        ar.SetAttrib(u"LastComment", state.lastComment.GetString());
        // The result of closing decides, since output can still fail at that point.
        ok = ar.Close();
    }
    if (ok) {
        // Clearing the mark lets a later failure be reported again.
        SaveFailed = false;
        return true;
    }
    // The write is tried again by the deferred-work thread; the failure is
    // reported once until a write succeeds.
    if (!SaveFailed.exchange(true) && project)
        project->AddSysLogMessage(FormatResourceString(IDS_ALARM_STATUS_SAVE_FAILED, m_strName, StatusFilePath), 7);
    return false;
}
