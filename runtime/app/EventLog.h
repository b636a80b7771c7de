// CEventLog: the one entry through which the project records an event. It
// routes each event to the printer spooler, the historical log and the
// output window's "System" page, expands "$(id)" string references, names
// the historical-log database file and writes the user log-on and log-off
// entries. The project document owns one and forwards its members to it.
#pragma once

#include "platform/platform.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/logging/HisLogEntry.h"

#include <atomic>
#include <functional>
#include <mutex>

// The line-printer spooler; it applies its own enable flags and time window.
class IEventSpooler {
public:
    virtual ~IEventSpooler() = default;
    virtual void PrintEvent(DWORD type, const CString& text, const SYSTEMTIME* time) = 0;
};

// What the historical-log database file is made of.
struct HisLogDatabase {
    bool useInMemoryDatabase = false;  // UseRoDuvariDI
    CString dsn;  // empty: project name + "_HisLog"
    CString projectName;
    CString logPath;  // ending in a separator
    CString extension;
    CString password;  // of the project user the settings name; empty = no encryption
};

class CEventLog : public IEventLog {
public:
    CEventLog();
    ~CEventLog() override;
    CEventLog(const CEventLog&) = delete;
    CEventLog& operator=(const CEventLog&) = delete;

    // ---- Wiring; any may stay null.
    void SetHistoricalLog(IHisLogQueue* queue) { m_pHisLog.store(queue); }
    void SetSpooler(IEventSpooler* spooler) { m_pSpooler.store(spooler); }
    // Events for the historical log of a child project without its own
    // thread go to the parent's log.
    void SetParent(CEventLog* parent) { m_pParent = parent; }
    // The project's string lookup by id text ("LOW"), and the calling
    // thread's active user name (resolved on the caller's thread).
    using StringLookup = std::function<bool(const CString& id, CString& text)>;
    using UserNameLookup = std::function<CString()>;
    void SetStringLookup(StringLookup lookup) { m_stringLookup = std::move(lookup); }
    void SetActiveUserName(UserNameLookup lookup) { m_userName = std::move(lookup); }
    // Told after each log-on (true) or log-off record: the status bar's
    // user and the task bar follow it.
    using UserShownHook = std::function<void(bool loggedIn, bool skipTaskBar)>;
    void SetUserShownHook(UserShownHook hook) { m_userShown = std::move(hook); }
    // Creates the database file (optionally encrypted) when it is missing.
    using DatabaseCreator = std::function<bool(const CString& path, const CString& password)>;
    void SetDatabaseCreator(DatabaseCreator creator) { m_createDatabase = std::move(creator); }

    // ---- Recording. Any thread; always 1. description, comment and user
    // may be null (user null = the active user's name); time null = now.
    DWORD AddEvent(DWORD type, const CString& text, DWORD targets) override {
        return AddLogMessage(type, text, targets);
    }
    DWORD AddLogMessage(DWORD type, const CString& text, DWORD targets, const char16_t* description = nullptr,
                        const char16_t* comment = nullptr, const SYSTEMTIME* time = nullptr, DWORD duration = 0,
                        const char16_t* user = nullptr, LONG eventNumber = -1, DWORD uniqueId = 0,
                        DWORD transactionId = 0);
    DWORD AddSysLogMessage(const CString& text, DWORD targets);
    DWORD AddSysLogMessageID(UINT stringId);

    // Replaces the "$(id)" references the string lookup knows; true when
    // one was replaced. Unknown and empty references stay as written.
    bool ExpandStringIDs(CString& text) const;
    void LogEventToOutputWindow(DWORD type, const CString& text) const;
    void PrintEventToSpooler(DWORD type, const CString& text, const SYSTEMTIME* time) const;
    // The historical-log thread's share of an entry it took from its queue:
    // the output window, then the spooler.
    void ServeEntry(const CHisLogEntry& entry) const;

    // The database file path, or empty text when the historical log is kept
    // in the in-memory database; the file is created when missing.
    CString GetHisLogConnectionString(const HisLogDatabase& database) const;

    // "User '%s' has logged in" / "... logged out" as a System event to all
    // targets, and the line on the "Users Log" page.
    void LogUserLogIn(const CString& userName, bool skipTaskBar);
    void LogUserLogOut(const CString& userName, bool skipTaskBar);
    // "Login failed. User '%s'" with the name as typed, the same two ways.
    void LogUserLogOnFailed(const CString& typedName);

    // The output-window colour kind of an event type.
    static int ColourOfType(DWORD type);

private:
    void LogUser(UINT stringId, const CString& userName, bool loggedIn, bool skipTaskBar);

    std::atomic<IHisLogQueue*> m_pHisLog{nullptr};
    std::atomic<IEventSpooler*> m_pSpooler{nullptr};
    CEventLog* m_pParent = nullptr;
    StringLookup m_stringLookup;
    UserNameLookup m_userName;
    UserShownHook m_userShown;
    DatabaseCreator m_createDatabase;
};
