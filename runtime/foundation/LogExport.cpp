// The log folder export.
#include "platform/platform.h"

#include "runtime/foundation/LogExport.h"

#include "runtime/foundation/SQLRecordset.h"

#include <mutex>

namespace TrelviUtils::IO {

IFileSystem* GetFileSystem() {
    static std::once_flag once;
    static std::unique_ptr<IFileSystem> instance;
    std::call_once(once, [] { instance = std::make_unique<WindowsFileSystem>(); });
    return instance.get();
}

ThreeEvents CreateThreeEvents(ILogExporter* dataLoggers, ILogExporter* historicalLog, ILogExporter* trace) {
    ThreeEvents events;
    events.Threads[0] = dataLoggers;
    events.Threads[1] = historicalLog;
    events.Threads[2] = trace;
    for (auto& e : events.Events) {
        e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!e) throw std::runtime_error("Create event failed");
    }
    return events;
}

void CloseThreeEvents(ThreeEvents& events) {
    for (auto& e : events.Events)
        if (e) {
            CloseHandle(e);
            e = nullptr;
        }
}

void StartLogExport(ThreeEvents& events, const LogExportRequest& request) {
    IFileSystem* fs = GetFileSystem();
    const Path folder = kLogExportFolder;
    if (fs->DirectoryExists(folder))
        fs->DeleteDirectoryContents(folder, u"*", Path());
    else
        fs->CreateDirectories(folder);
    const bool wanted[3] = {request.DataLoggers, request.HistoricalLog, request.Trace};
    for (int i = 0; i < 3; ++i) {
        if (wanted[i] && events.Threads[i])
            events.Threads[i]->QueueLogExport(request, events.Events[i]);
        else
            SetEvent(events.Events[i]);
    }
}

void StartLogList(ThreeEvents& events, AvailableLogList& logs) {
    std::vector<LogDescriptor>* lists[3] = {&logs.DataLoggers, &logs.HistoricalLogs, &logs.Traces};
    for (int i = 0; i < 3; ++i) {
        if (events.Threads[i])
            events.Threads[i]->QueueLogList(*lists[i], events.Events[i]);
        else
            SetEvent(events.Events[i]);
    }
}

Path GetFileExtension(const Path& name) {
    const size_t dot = name.rfind(u'.');
    return dot == Path::npos ? Path() : name.substr(dot);
}

Path MakeExportFileName(const Path& base) {
    Path out;
    return GetFileSystem()->CombinePath(out, kLogExportFolder, base) + u".csv";
}

Path MakeNumberedExportFileName(const Path& base, unsigned n) {
    Path out;
    GetFileSystem()->CombinePath(out, kLogExportFolder, base);
    return out + u"_" + plat::FromUtf8(std::to_string(n)) + u".csv";
}

Path MakeUniqueExportFileName(const Path& base) {
    Path p = MakeExportFileName(base);
    for (unsigned n = 1; GetFileSystem()->FileExists(p); ++n) p = MakeNumberedExportFileName(base, n);
    return p;
}

bool ExportFileToLogsFolder(const Path& path) {
    IFileSystem* fs = GetFileSystem();
    Path base;
    fs->GetFileName(base, path, GetFileExtension(path));
    return fs->CopyFile(path, MakeUniqueExportFileName(base), false);
}

bool ExportQueryToCsv(CSQLDatabase& database, const CString& table, const Path& base) {
    const Path destination = MakeUniqueExportFileName(base);
    HANDLE file =
        CreateFileW(destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    auto write = [&](const CString& text) {
        const std::string bytes = text.ToUtf8();
        DWORD written = 0;
        if (file != INVALID_HANDLE_VALUE) WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    };
    try {
        CSQLRecordset rs(&database);
        rs.Open(u"select * from " + table);
        const int columns = rs.GetFieldCount();
        CString line;
        for (int c = 1; c <= columns; ++c) line += rs.GetFieldName(c) + u"\t";
        write(line + u"\n");
        while (rs.MoveNext()) {
            line.Empty();
            for (int c = 1; c <= columns; ++c) line += rs.GetFieldValue(c) + u"\t";
            write(line + u"\n");
        }
    } catch (...) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        throw;
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return true;
}

LogFileInfo::LogFileInfo(const Path& projectFile, const Path& folder, const Path& fileName)
    : Folder(folder), FileName(fileName) {
    const size_t dot = projectFile.rfind(u'.');
    ProjectName = dot == Path::npos ? projectFile : projectFile.substr(0, dot);
}

Path FindLogFile(const LogFileInfo& info) {
    IFileSystem* fs = GetFileSystem();
    for (const Path& name : {info.FileName, info.ProjectName + u"_" + info.FileName}) {
        Path base;
        fs->CombinePath(base, info.Folder, name);
        for (const char16_t* ext : {u".csv", u".xml", u".sdf"})
            if (fs->FileExists(base + ext)) return base + ext;
    }
    throw std::runtime_error("Report file not found");
}

Path GetLogFileModifiedTime(const LogFileInfo& info) {
    const Path path = FindLogFile(info);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("Cannot open file for reading");
    FILETIME written{};
    const BOOL ok = GetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
    if (!ok) throw std::runtime_error("Cannot query filetime");
    SYSTEMTIME st{};
    FileTimeToSystemTime(&written, &st);
    return plat::Format(u"%04d-%02d-%02dT%02d:%02dZ", int(st.wYear), int(st.wMonth), int(st.wDay), int(st.wHour),
                        int(st.wMinute));
}

}  // namespace TrelviUtils::IO
