// What the layers below the application know of it: its run state, and the
// running project. The project document is the application's, so a lower
// layer holds it only by pointer and asks the project link about it; the
// application installs its link when it makes its first project document.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <atomic>

class CWdeDoc;

// Targets of a project's system-log message.
enum : UINT {
    LOG_TARGET_PRINTER = 1,
    LOG_TARGET_HISTORY = 2,
    LOG_TARGET_OUTPUT = 4,
};

// Event types: string-table ids whose text is the type's display name.
enum : DWORD {
    EVENT_ALARM_ON = 30000,
    EVENT_ALARM_OFF = 30001,
    EVENT_ALARM_ACK = 30002,
    EVENT_MESSAGE_ON = 30003,
    EVENT_MESSAGE_OFF = 30004,
    EVENT_COM_DRIVER = 30005,
    EVENT_SYSTEM = 30006,
    EVENT_ALARM_RESET = 30007,
    EVENT_TRACE = 30008,
};

// Target bits of an event.
enum : DWORD {
    EVENT_TO_SPOOLER = 1,
    EVENT_TO_HISTORY = 2,
    EVENT_TO_OUTPUT = 4,
    EVENT_TO_ALL = 7,
};

// The run state of the application.
struct AppRunFlags {
    // Set once the project document is open, just before its first run.
    std::atomic<bool> RuntimeActive{false};
    // Always set in this program; clear only in tests of the editor rules.
    std::atomic<bool> RuntimeMode{true};
    // True only during the first run inside start-up.
    std::atomic<bool> InStartupRun{false};
};
AppRunFlags& GetAppRunFlags();
inline bool IsRuntimeMode() { return GetAppRunFlags().RuntimeMode.load(); }

// A project's event log as other layers hand it events.
class IEventLog {
public:
    virtual ~IEventLog() = default;
    // Records the event for the targets (EVENT_TO_...).
    virtual DWORD AddEvent(DWORD type, const CString& text, DWORD targets) = 0;
};

// The folders of a project.
enum class ProjectFolder { Project, Data, Alarms, Drawing, Log, DataLoggerRecipe, NetworkUserLog };

class IProjectLink {
public:
    virtual ~IProjectLink() = default;
    // Records the text as a "System" event of the project for the targets
    // (LOG_TARGET_...).
    virtual void AddSysLogMessage(CWdeDoc* project, const CString& text, UINT targets) = 0;
    // The folder, ending in a backslash.
    virtual CString GetFolder(CWdeDoc* project, ProjectFolder folder) = 0;
    // The project's event log; null when it has none.
    virtual IEventLog* GetEventLog(CWdeDoc* project) = 0;
    // The users logged on to the project.
    virtual UINT GetNumActiveUsers(CWdeDoc* project) = 0;
};

void InstallProjectLink(IProjectLink* link);
// Null until the application made its first project document.
IProjectLink* GetProjectLink();
