// What the schedulers need of the project document. The logic layer sits
// below the document, so a scheduler reaches its project through this
// interface, which the document's scheduler start implements, and reads the
// time through a clock that tests can replace.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/mfc/OleDateTime.h"

class CWdeDoc;
class CDBVariableDoc;

class ISchedulerProject {
public:
    virtual ~ISchedulerProject() = default;
    // The document itself, handed to commands as their document.
    virtual CWdeDoc* GetDocument() = 0;
    virtual CDBVariableDoc* GetDatabase() = 0;
    // The DATA folder, ending in a backslash.
    virtual CString GetDataPath() = 0;
    // The project's name (the project file name without its extension).
    virtual CString GetProjectName() = 0;
    // The project file's build number, -1 while unknown.
    virtual LONG GetProjectBuild() = 0;
    // Project files are stored in UTF-16.
    virtual bool StoreUnicodeProject() = 0;
    // A "System" event of the project for the targets (LOG_TARGET_...).
    virtual void AddSysLogMessage(const CString& text, UINT targets) = 0;
    // The definitions changed (a definition was removed).
    virtual void SetModified() {}
};

// The local time, whole seconds. Tests install a fixed clock; null returns
// to the real one.
using SchedulerClock = COleDateTime (*)();
void SetSchedulerClock(SchedulerClock clock);
COleDateTime SchedulerNow();
