// The log folder export: the process-wide file system, the events through
// which the project waits for the three log writers, the export folder
// "\MMCMemory\SolvaneHMILogs" and the names, copies and table dumps written
// into it, and the description of one available log.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "runtime/foundation/FileSystem.h"

#include <stdexcept>

class CSQLDatabase;

namespace TrelviUtils::IO {

inline constexpr char16_t kLogExportFolder[] = u"\\MMCMemory\\SolvaneHMILogs";

IFileSystem* GetFileSystem();

// What the remote user asked to export.
struct LogExportRequest {
    bool DataLoggers = false, HistoricalLog = false, Trace = false;
};

// A log writer thread as the export sees it: it keeps the request and the
// event, exports on its own thread and sets the event when done.
class ILogExporter {
public:
    virtual ~ILogExporter() = default;
    virtual void QueueLogExport(const LogExportRequest& request, HANDLE doneEvent) = 0;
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
