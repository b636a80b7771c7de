// The schedulers of a project document: the reader of its scheduler section,
// the start of its scheduler thread with the run-time copies, the work
// signal and the stop. The document's logic start calls them.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

class CWdeDoc;
class CSchedulerManager;
class CSchedulerObject;

// Installs the reader of the "SchedulerObject" section (idempotent).
void RegisterSchedulerSection();
// The document's schedulers, made on first use.
CSchedulerManager& GetProjectSchedulers(CWdeDoc& project);
// Starts the schedulers when the project runs and none run yet; FALSE when
// the scheduler thread cannot be created.
BOOL StartProjectSchedulers(CWdeDoc& project);
// Raises or withdraws the work signal of the scheduler thread.
void SignalProjectSchedulers(CWdeDoc& project, BOOL on);
// Stops the thread and drops the running copies; FALSE while the thread
// has not ended within the time-out (to be repeated).
BOOL StopProjectSchedulers(CWdeDoc& project, DWORD timeoutMs = 0);
// The running scheduler of that name, or null.
CSchedulerObject* FindProjectScheduler(CWdeDoc& project, const CString& name);
// The document goes away: its schedulers are stopped and deleted.
void ReleaseProjectSchedulers(CWdeDoc& project);
