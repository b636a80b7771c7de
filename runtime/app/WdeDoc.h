// CWdeDoc: the project document, so far only the services that the foundation
// calls: the system-event entry of the history route and the log folder.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

// Targets of an event message.
enum : UINT {
    LOG_TARGET_PRINTER = 1,
    LOG_TARGET_HISTORY = 2,
    LOG_TARGET_OUTPUT = 4,
};

enum : UINT {
    EVENT_TYPE_SYSTEM = 30006,
    EVENT_TYPE_TRACE = 30008,
};

class CWdeDoc {
public:
    virtual ~CWdeDoc();

    // Records the text as a "System" event (type 30006) for the given targets.
    virtual void AddSysLogMessage(const CString& text, UINT targets);
    // The project's log folder, ending in a separator.
    virtual CString GetLogPath() const;
};
