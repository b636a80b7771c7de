// CEventLog: routing of events to the spooler, the historical log and the
// output window, string-reference expansion, the historical-log database
// path and the user log-on and log-off records.
#include "platform/platform.h"

#include "runtime/app/EventLog.h"

#include "runtime/app/EventLogStrings.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/shell/TabViewBar.h"

// Takes events in through AddLogMessage and decides who serves them. An event for the history goes
// to the queue, whose thread later calls ServeEntry for the output window and spooler; if no queue
// takes it, the parent log gets it, and without a parent it is shown and printed on the caller's
// thread. String references are expanded only at those two outputs, so queued text still holds
// them. The constructor registers the texts first, because type names and user records are loaded
// by id.
CEventLog::CEventLog() { RegisterEventLogStrings(); }

CEventLog::~CEventLog() = default;

int CEventLog::ColourOfType(DWORD type) {
    switch (type) {
    case EVENT_ALARM_ON:
    case EVENT_ALARM_OFF:
    case EVENT_ALARM_ACK:
    case EVENT_ALARM_RESET: return LOG_COLOUR_ALARM;
    case EVENT_COM_DRIVER: return LOG_COLOUR_DRIVER;
    case EVENT_SYSTEM: return LOG_COLOUR_NORMAL;
    default: return LOG_COLOUR_INVERTED;
    }
}

DWORD CEventLog::AddLogMessage(DWORD type, const CString& text, DWORD targets, const char16_t* description,
                               const char16_t* comment, const SYSTEMTIME* time, DWORD duration, const char16_t* user,
                               LONG eventNumber, DWORD uniqueId, DWORD transactionId) {
    if (targets & EVENT_TO_HISTORY) {
        if (IHisLogQueue* queue = m_pHisLog.load()) {
            CHisLogEntry entry;
            entry.type = type;
            entry.text = text;
            // Keeps the low 16 bits only, so the target flags ServeEntry tests must lie within
            // them.
            entry.targets = WORD(targets);
            entry.hasDescription = description != nullptr;
            entry.description = description ? description : u"";
            entry.hasComment = comment != nullptr;
            entry.comment = comment ? comment : u"";
            if (time)
                entry.time = *time;
            else
                GetLocalTime(&entry.time);
            entry.duration = duration;
            // The active user belongs to the calling thread: resolve it here.
            entry.user = user ? CString(user) : (m_userName ? m_userName() : CString());
            // -1 stands for "no number given": the event type's value is then stored as the
            // number.
            entry.eventNumber = eventNumber == -1 ? LONG(type) : eventNumber;
            entry.uniqueId = uniqueId;
            entry.transactionId = transactionId;
            // An accepted event must not fall through, or ServeEntry would show and print it a
            // second time. A refused one goes on with the original parameters, since entry may
            // have been moved from.
            if (queue->AddEntry(std::move(entry))) return 1;
        }
        // The parent gets the full targets and serves the outputs too, hence the return. A null
        // user stays null, so the parent's own lookup names the user.
        if (m_pParent)
            return m_pParent->AddLogMessage(type, text, targets, description, comment, time, duration, user,
                                            eventNumber, uniqueId, transactionId);
    }
    if (targets & EVENT_TO_OUTPUT) LogEventToOutputWindow(type, text);
    if (targets & EVENT_TO_SPOOLER) PrintEventToSpooler(type, text, time);
    return 1;
}

DWORD CEventLog::AddSysLogMessage(const CString& text, DWORD targets) {
    return AddLogMessage(EVENT_SYSTEM, text, targets);
}

DWORD CEventLog::AddSysLogMessageID(UINT stringId) {
    return AddLogMessage(EVENT_SYSTEM, LoadStringResource(stringId), EVENT_TO_ALL);
}

// In "Tank $(LOW)!" p is 5 and q is 10, so token is "$(LOW)" and id is "LOW". If the lookup gives
// "low", the text becomes "Tank low!" and the search resumes at 8.
bool CEventLog::ExpandStringIDs(CString& text) const {
    bool replaced = false;
    if (!m_stringLookup) return false;
    int p = text.Find(u"$(");
    while (p >= 0) {
        // Resuming just behind "$(" instead of behind ")" lets "$(x$(LOW)" still expand its inner
        // reference when "x$(LOW" is unknown.
        int next = std::min(p + 2, text.GetLength() - 1);
        const int q = text.Find(u')', p);
        if (q > p + 2) {
            const CString token = text.Mid(p, q - p + 1);
            const CString id = text.Mid(p + 2, q - p - 2);
            CString found;
            if (m_stringLookup(id, found)) {
                text.Replace(token, found);
                replaced = true;
                // A found text holding "$(" is not expanded again.
                next = p + found.GetLength();
            }
        }
        if (next < 0 || next >= text.GetLength()) break;
        p = text.Find(u"$(", next);
    }
    return replaced;
}

// The event type doubles as the string id of its display name.
void CEventLog::LogEventToOutputWindow(DWORD type, const CString& text) const {
    CString expanded = text;
    ExpandStringIDs(expanded);
    // Not passed on as a system event: the line must not come back here.
    GetGlobalData().LogSystemText(LoadStringResource(type) + u" : " + expanded, ColourOfType(type), FALSE);
}

void CEventLog::PrintEventToSpooler(DWORD type, const CString& text, const SYSTEMTIME* time) const {
    IEventSpooler* spooler = m_pSpooler.load();
    if (!spooler) return;
    CString expanded = text;
    ExpandStringIDs(expanded);
    spooler->PrintEvent(type, expanded, time);
}

void CEventLog::ServeEntry(const CHisLogEntry& entry) const {
    if (entry.targets & EVENT_TO_OUTPUT) LogEventToOutputWindow(entry.type, entry.text);
    if (entry.targets & EVENT_TO_SPOOLER) PrintEventToSpooler(entry.type, entry.text, &entry.time);
}

// With an empty dsn, project "Plant", logPath "C:\Logs\" and extension ".sdf" the result is
// "C:\Logs\Plant_HisLog.sdf". GetHisLogConnection in HistoryViewerLink.cpp builds the name by the
// same rule, so change both together.
CString CEventLog::GetHisLogConnectionString(const HisLogDatabase& db) const {
    if (db.useInMemoryDatabase) return CString();
    const CString name = db.dsn.IsEmpty() ? db.projectName + u"_HisLog" : db.dsn;
    const CString path = db.logPath + name + db.extension;
    // A file that cannot be created is reported when the log opens it.
    if (m_createDatabase && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) m_createDatabase(path, db.password);
    return path;
}

// The loaded text must hold exactly one %s. userName appears only in that text; the record's user
// field comes from the active-user lookup at the time of the call.
void CEventLog::LogUser(UINT stringId, const CString& userName, bool loggedIn, bool skipTaskBar) {
    CString text;
    text.Format(LoadStringResource(stringId).GetString(), userName.GetString());
    AddSysLogMessage(text, EVENT_TO_ALL);
    if (CTabViewBar* bar = GetOutputWindow()) bar->AddUsersLogMessage(text, LOG_COLOUR_MESSAGE);
    if (m_userShown) m_userShown(loggedIn, skipTaskBar);
}

// The user-shown hook is not called, as a failed attempt is neither a log-on nor a log-off.
void CEventLog::LogUserLogOnFailed(const CString& typedName) {
    CString text;
    text.Format(LoadStringResource(IDS_USER_LOGIN_FAILED).GetString(), typedName.GetString());
    AddSysLogMessage(text, EVENT_TO_ALL);
    if (CTabViewBar* bar = GetOutputWindow()) bar->AddUsersLogMessage(text, LOG_COLOUR_ALARM);
}

void CEventLog::LogUserLogIn(const CString& userName, bool skipTaskBar) {
    LogUser(IDS_USER_LOGGED_IN, userName, true, skipTaskBar);
}

void CEventLog::LogUserLogOut(const CString& userName, bool skipTaskBar) {
    LogUser(IDS_USER_LOGGED_OUT, userName, false, skipTaskBar);
}
