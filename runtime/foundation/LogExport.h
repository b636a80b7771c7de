// The log folder export: the process-wide file system, the events through
// which the project waits for the three log writers, the export folder
// "\MMCMemory\SolvaneHMILogs" and the names, copies and table dumps written
// into it, and the description of one available log.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "runtime/foundation/FileSystem.h"

#include <stdexcept>
#include <vector>

class CSQLDatabase;

namespace TrelviUtils::IO {

inline constexpr char16_t kLogExportFolder[] = u"\\MMCMemory\\SolvaneHMILogs";

IFileSystem* GetFileSystem();

// What the remote user asked to export: the kinds, and the names of the logs
// of each kind (a writer exports only the logs its list names).
struct LogExportRequest {
    bool DataLoggers = false, HistoricalLog = false, Trace = false;
    std::vector<CString> DataLoggerNames = {}, HistoricalLogNames = {}, TraceNames = {};
};

// One log of the remote log list: its name, a second text and the
// last-modification time text of its file.
struct LogDescriptor {
    CString Name, Description, LastModified;
};

// The remote log list: one list per writer, each filled by its writer.
struct AvailableLogList {
    std::vector<LogDescriptor> DataLoggers, HistoricalLogs, Traces;
};

// A log writer thread as the export sees it: it keeps the request and the
// event, serves them on its own thread and sets the event when done. The
// requester waits for the event, so the request outlives the service.
class ILogExporter {
public:
    virtual ~ILogExporter() = default;
    virtual void QueueLogExport(const LogExportRequest& request, HANDLE doneEvent) = 0;
    // Appends the writer's available logs to the list.
    virtual void QueueLogList(std::vector<LogDescriptor>& logs, HANDLE doneEvent) = 0;
};

// The three writers (data loggers, historical log, trace; any may be null)
// and one auto-reset event each.
struct ThreeEvents {
    ILogExporter* Threads[3] = {};
    HANDLE Events[3] = {};
};
// Throws std::runtime_error("Create event failed").
ThreeEvents CreateThreeEvents(ILogExporter* dataLoggers, ILogExporter* historicalLog, ILogExporter* trace);
void CloseThreeEvents(ThreeEvents& events);
// Empties (or makes) the export folder, then hands the request to each
// writer it names; the events of the others are set at once.
void StartLogExport(ThreeEvents& events, const LogExportRequest& request);
// Hands each writer its list of the record; the events of absent writers are
// set at once.
void StartLogList(ThreeEvents& events, AvailableLogList& logs);

Path GetFileExtension(const Path& name);
Path MakeExportFileName(const Path& base);
Path MakeNumberedExportFileName(const Path& base, unsigned n);
// base.csv, else base_1.csv, base_2.csv ... whichever is free first.
Path MakeUniqueExportFileName(const Path& base);
// Copies a log file into the folder under a free ".csv" name.
bool ExportFileToLogsFolder(const Path& path);
// Dumps "select * from <table>" as tab-separated UTF-8 lines with a header.
// Database errors are thrown by the record set (CSQLException*).
bool ExportQueryToCsv(CSQLDatabase& database, const CString& table, const Path& base);

struct LogFileInfo {
    // projectFile is the project's file name; its part before the last "."
    // names the project.
    LogFileInfo(const Path& projectFile, const Path& folder, const Path& fileName);
    Path ProjectName, Folder, FileName;
};
// The first of name.csv, .xml, .sdf in the folder, then the same with the
// project's name and "_" in front; throws std::runtime_error("Report file
// not found").
Path FindLogFile(const LogFileInfo& info);
// "%04d-%02d-%02dT%02d:%02dZ" of the log file's last write.
Path GetLogFileModifiedTime(const LogFileInfo& info);

}  // namespace TrelviUtils::IO
