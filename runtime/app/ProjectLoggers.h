// The data loggers and recipes of a project document: the reader of their
// section, their start when the project runs (the run-time copies, one per
// definition with columns of its own or named by variables, the data source
// check, the writer and the manager thread) and their stop.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "runtime/foundation/ThreadInterface.h"

#include <functional>
#include <optional>
#include <vector>

class CDataLoggerManagerThread;
class CWdeDoc;
class CReport;
class CThreadInterface;
namespace TrelviUtils::IO {
class ILogExporter;
}

// Installs the reader of the "DLAndRecipe" section (idempotent).
void RegisterDataLoggerSection();
// The manager of the document's data loggers, made on first use; it joins
// the run's manager list.
CThreadInterface& GetProjectLoggers(CWdeDoc& project);
// The data-logger part of the remote log requests: handed to the manager
// thread while the project runs, answered at once otherwise.
TrelviUtils::IO::ILogExporter* GetProjectLogExporter(CWdeDoc& project);
// The definition of that name: the run-time copies first, then the
// definitions; null when none.
CReport* FindProjectDataLogger(CWdeDoc& project, const CString& name);
// The entries the data-logger writer has still to store; none while it does
// not run.
std::optional<UINT> GetProjectLoggerQueue(CWdeDoc& project);
// The document goes away: its data loggers are stopped and deleted.
void ReleaseProjectLoggers(CWdeDoc& project);
