// The data loggers and recipes of a project document and the link through
// which they see the document.
#include "platform/platform.h"

#include "runtime/app/ProjectLoggers.h"

#include "runtime/app/User.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/Ado31Connection.h"
#include "platform/adoce/AdoCe.h"
#include "platform/mfc/File.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/LogExport.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logging/DataLoggerManagerThread.h"
#include "runtime/logging/DataLoggerThread.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/Report.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace {

constexpr UINT IDS_DOCUMENT_OPEN_FAILED = 343;
constexpr UINT IDS_DLR_CANNOT_FIND = 461;
constexpr UINT IDS_DLR_INITIALIZING = 463;
constexpr UINT IDS_DLR_DSN_FAILED = 464;
constexpr UINT IDS_DLR_INIT_FAILED = 465;
constexpr UINT IDS_DLR_NO_WRITER = 466;
constexpr UINT IDS_DLR_NO_MANAGER = 467;

const StringResource kStrings[] = {
    {IDS_DLR_CANNOT_FIND, u"Error : The Data Logger/Recipe '%s' cannot be found for the variable '%s'"},
    {IDS_DLR_INITIALIZING, u"Initializing Data Logger/Recipe '%s'..."},
    {IDS_DLR_DSN_FAILED, u"Failed to create the Data Logger/Recipe DSN '%s'"},
    {IDS_DLR_INIT_FAILED, u"Data Logger/Recipe '%s' failed to initialize"},
    {IDS_DLR_NO_WRITER, u"Cannot install the DataLogger DB thread"},
    {IDS_DLR_NO_MANAGER, u"Cannot install the DataLogger Manager thread"},
};

// The last write of a file; false when it does not exist.
bool LastWrite(const CString& path, ULONGLONG& time) {
    CFileStatus status;
    if (path.IsEmpty() || !CFile::GetStatus(path.GetString(), status)) return false;
    time = (ULONGLONG(status.m_mtime.dwHighDateTime) << 32) | status.m_mtime.dwLowDateTime;
    return true;
}

class CProjectLoggers : public CThreadInterface, public ILoggingProject, public TrelviUtils::IO::ILogExporter {
public:
    explicit CProjectLoggers(CWdeDoc& project) : m_project(project) {
        static std::once_flag strings;
        std::call_once(strings, [] { RegisterStringResources(kStrings); });
    }
    ~CProjectLoggers() override {
        RequestStop();
        while (!WaitStopped()) Sleep(10);
        DeleteDefinitions(Definitions);
    }

    // ---- ILoggingProject.
    CWdeDoc* GetDocument() override { return &m_project; }
    CDBVariableDoc* GetDatabase() override { return m_project.GetDatabase(); }
    CString GetDataLoggerRecipePath() override {
        CString path = m_project.GetDataLoggerRecipePath();
        if (!path.IsEmpty() && path[path.GetLength() - 1] != u'\\' && path[path.GetLength() - 1] != u'/') path += u"\\";
        return path;
    }
    CString GetDataPath() override { return m_project.GetDataPath(); }
    CString GetProjectName() override { return m_project.GetProjectName(); }
    UINT GetProjectVersion() override {
        CDBVariableDoc* db = m_project.GetDatabase();
        return db ? db->ProjectVersion : 1000;
    }
    bool TargetsWindowsCE() override { return m_project.TargetWinCE || m_project.TargetWinCE7; }
    bool FindUserPassword(const CString& user, CString& password) override {
        // Only the user the definition names is looked up. Its password is not
        // handed out by the user list, so the file is opened without one.
        password.Empty();
        CUserManager* users = m_project.GetUserManager();
        return users && !user.IsEmpty() && users->FindUser(user) != nullptr;
    }
    CString GetActiveUserName() override {
        CUserManager* users = m_project.GetUserManager();
        return users ? users->GetActiveUserName() : CString();
    }
    void AddSysLogMessage(const CString& text, UINT targets) override { m_project.AddSysLogMessage(text, targets); }
    // The run-time copies and their compiled file follow the definitions at
    // the next start.
    void OnDefinitionsChanged() override {
        if (!m_started.empty()) return;
        RunTime.clear();
        const CString path = CompiledPath();
        if (!path.IsEmpty()) DeleteFileW(path.GetString());
    }

    // ---- ILogExporter: the remote log requests go to the manager thread,
    // which serves them between its steps; without it they are done at once.
    void QueueLogExport(const TrelviUtils::IO::LogExportRequest& request, HANDLE doneEvent) override {
        std::lock_guard guard(m_managerLock);
        if (CDataLoggerManagerThread* m = m_manager.load(); m && m->m_nThreadID)
            m->QueueLogExport(request, doneEvent);
        else
            SetEvent(doneEvent);
    }
    void QueueLogList(std::vector<TrelviUtils::IO::LogDescriptor>& logs, HANDLE doneEvent) override {
        std::lock_guard guard(m_managerLock);
        if (CDataLoggerManagerThread* m = m_manager.load(); m && m->m_nThreadID)
            m->QueueLogList(logs, doneEvent);
        else
            SetEvent(doneEvent);
    }

    // The compiled run-time copies: the project file's path in lower case
    // with ".hmidlrec_c" for ".hmiprj"; empty without a path.
    CString CompiledPath() const {
        CString path = m_project.GetPathName();
        if (path.IsEmpty()) return path;
        path.MakeLower();
        path.Replace(u".hmiprj", u".hmidlrec_c");
        return path;
    }

    // Written in the project's storage form, with the project's CLSID when
    // the project is password protected.
    bool SaveCompiled() {
        const CString path = CompiledPath();
        if (path.IsEmpty()) return false;
        UINT mode = markup::CMarkupArchive::ArchiveWrite;
        if (m_project.CryptProject) mode |= markup::CMarkupArchive::ArchiveEncrypted;
        if (m_project.UnicodeProject) mode |= markup::CMarkupArchive::ArchiveUnicode;
        if (m_project.ZippedProject) mode |= markup::CMarkupArchive::ArchiveCompressed;
        markup::CMarkupArchive ar(mode);
        if (!ar.Open(path.GetString(), true)) return false;
        ar.AddElem(u"DLAndRecipe");
        ar.IntoElem();
        ar.AddElem(u"DLRecipeList");
        ar.IntoElem();
        for (auto& r : RunTime) {
            ar.AddElem(u"DLRecipe");
            ar.IntoElem();
            r->SerializeXML(ar);
            ar.OutOfElem();
        }
        ar.OutOfElem();
        if (m_project.EnablePasswordProtectedProject) {
            char16_t text[40] = {};
            if (!StringFromGUID2(m_project.ProjectCLSID, text, 40)) text[0] = u'?';
            ar.AddElem(u"CLSID", text);
        }
        ar.OutOfElem();
        return ar.Close();
    }

    // The compiled copies are taken only while no file they were made from
    // (the project file, the data loggers' and the variables' sections) is
    // newer; an emptied file is not there. A file that cannot be read is
    // reported and the copies are made again.
    bool LoadCompiled() {
        const CString path = CompiledPath();
        ULONGLONG compiled = 0, source = 0;
        if (!LastWrite(path, compiled)) return false;
        CFileStatus status;
        if (CFile::GetStatus(path.GetString(), status) && status.m_size == 0) return false;
        const CString project = m_project.GetPathName();
        for (ProjectSection section : {SECTION_DLANDRECIPE, SECTION_REALTIMEDB, SECTION_MEMBERSLISTDB})
            if (LastWrite(CWdeDoc::GetSectionPath(project, section), source) && source > compiled) return false;
        if (LastWrite(project, source) && source > compiled) return false;
        markup::CMarkupArchive ar(0);
        bool read = ar.Open(path.GetString(), false) && ar.FindElem(u"DLAndRecipe");
        if (read) {
            ar.IntoElem();
            ReadList(ar, RunTime);
            GUID clsid{};
            if (ar.FindElem(u"CLSID")) {
                GUID parsed{};
                if (SUCCEEDED(CLSIDFromString(ar.GetData().GetString(), &parsed))) clsid = parsed;
            }
            ar.OutOfElem();
            if (!m_project.CheckSectionCLSID(clsid)) {
                RunTime.clear();
                return false;
            }
        }
        ar.Close();
        if (!read) {
            RunTime.clear();
            if (!ar.FailureTold()) GetGlobalData().LogSystemMessage(IDS_DOCUMENT_OPEN_FAILED, 1, path);
        }
        return read;
    }

    // ---- CThreadInterface.
    BOOL StartThreads(IStatusTextWindow* statusWnd, IProgressBar* progressBar) override {
        CThreadInterface::StartThreads(statusWnd, progressBar);
        if (m_writer.load() || m_manager.load()) return TRUE;
        BuildRunTimeList();
        if (RunTime.empty()) return TRUE;
        auto* writer = new CDataLoggerThread;
        writer->m_bAutoDelete = FALSE;
        writer->Document = this;
        if (!writer->CreateThread(CREATE_SUSPENDED)) {
            delete writer;
            GetGlobalData().LogSystemMessage(IDS_DLR_NO_WRITER, -1);
            return TRUE;
        }
        writer->SetThreadPriority(THREAD_PRIORITY_NORMAL);
        m_writer = writer;
        std::set<std::u16string> tried, failed;
        // Another process's lock on a database does not hold the start:
        // nothing here waits for it, the writer opens the file once it is free.
        const plat::ScopedLockWait noLockWait([](void*, unsigned) { return false; }, nullptr);
        for (auto& item : RunTime) {
            CReport* r = item.get();
            r->SetWriterThread(writer);
            if (!r->UseRoDuvariDI) {
                m_project.ShowStatusText(FormatResourceString(IDS_DLR_INITIALIZING, r->Name));
                const CString source = r->GetConnectionString();
                const std::u16string key(source.GetString());
                if (tried.count(key)) {
                    if (failed.count(key)) continue;
                } else {
                    tried.insert(key);
                    // A damaged file is set aside and a new one made, so
                    // that logging goes on.
                    EnsureSoundSQLCEDatabase(source, CString());
                    CSQLDatabase probe;
                    const CString notAFile = SQLCEDatabaseNotAFile(source);
                    if (!notAFile.IsEmpty()) {
                        // Not turned off: its rows go to the overflow file, as
                        // for a database that stays locked.
                        GetGlobalData().LogDBMSText(u"The database '" + source + u"' " + notAFile +
                                                        u", not a regular file: its rows go to the overflow file",
                                                    LOG_COLOUR_ALARM);
                    } else if (IsSQLCEDatabaseHeldElsewhere(source)) {
                        GetGlobalData().LogDBMSText(
                            u"The database '" + source +
                                u"' is held by another process: its rows are written once it is free",
                            LOG_COLOUR_ALARM);
                    } else if (!probe.OpenSQLCE(source, CString()) &&
                               (!CompactSQLCEDatabase(source, CString()) || !probe.OpenSQLCE(source, CString()))) {
                        GetGlobalData().LogDBMSMessage(IDS_DLR_DSN_FAILED, 2, source);
                        failed.insert(key);
                        continue;
                    }
                    probe.Close();
                }
            }
            if (!r->Start()) {
                GetGlobalData().LogSystemMessage(IDS_DLR_INIT_FAILED, 2, r->Name);
                continue;
            }
            if (r->IsRecipe) writer->HasRecipes = true;
            if (!r->UseRoDuvariDI) r->EnsureDatabaseOpen();
            m_started.push_back(r);
        }
        // Their tables before their rows: a report read at once finds them.
        for (CReport* r : m_started)
            if (!r->IsRecipe) writer->QueueTableCheck(r);
        writer->ResumeThread();
        auto* manager = new CDataLoggerManagerThread;
        manager->m_bAutoDelete = FALSE;
        manager->Document = this;
        if (!manager->CreateThread(CREATE_SUSPENDED)) {
            delete manager;
            GetGlobalData().LogSystemMessage(IDS_DLR_NO_MANAGER, -1);
            return TRUE;
        }
        manager->SetThreadPriority(THREAD_PRIORITY_NORMAL);
        for (CReport* r : m_started) manager->Definitions.push_back(r);
        {
            std::lock_guard guard(m_managerLock);
            m_manager = manager;
        }
        manager->ResumeThread();
        return TRUE;
    }
    void RequestStop(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override {
        CThreadInterface::RequestStop();
        if (CDataLoggerManagerThread* m = m_manager.load()) m->PostQuit();
    }
    BOOL WaitStopped(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override {
        // The manager first, so that no schedule queues rows behind the
        // writer's last batch; the writer ends once its queues are empty.
        {
            std::lock_guard guard(m_managerLock);
            if (!StopWorkerInSlot(m_manager)) return FALSE;
        }
        // No more rows or commands from variable changes: the marks go and
        // the definitions forget the writer before it can be deleted.
        for (CReport* r : m_started) {
            r->SetCommandVariablesInUse(FALSE);
            if (r->IsRecipe && !r->AlwaysInUse) r->SetColumnsInUse(FALSE);
            r->SetWriterThread(nullptr);
        }
        if (!StopWorkerInSlot(m_writer)) return FALSE;
        if (!m_started.empty()) {
            for (CReport* r : m_started) {
                if (r->UseRoDuvariDI && r->DirtySinceTick != 0) {
                    r->DirtySinceTick = 0;
                    r->SaveIMDBTableFiles();
                }
                r->Database.Close();
            }
            m_started.clear();
        }
        return TRUE;
    }

    void ReadSection(markup::CMarkupArchive& ar) {
        RunTime.clear();
        ar.ResetMainPos();
        ReadList(ar, Definitions);
    }

    // "DLRecipeList" at the current level: the list is emptied first.
    void ReadList(markup::CMarkupArchive& ar, std::vector<std::unique_ptr<CReport>>& list) {
        DeleteDefinitions(list);
        if (!ar.FindElem(u"DLRecipeList")) return;
        ar.IntoElem();
        while (ar.FindElem(u"DLRecipe")) {
            auto r = std::make_unique<CReport>(this);
            ar.IntoElem();
            r->SerializeXML(ar);
            ar.OutOfElem();
            // A name is shown in every line about its logger and becomes a
            // table and file name: a damaged one of megabytes is not taken.
            if (r->Name.GetLength() > kMaxLoggerName) {
                CString line;
                line.Format(u"A data logger or recipe in '%s' has a name of %d characters, more than %d: it is not "
                            u"used",
                            ar.GetFileName().GetString(), r->Name.GetLength(), kMaxLoggerName);
                GetGlobalData().LogSystemText(line, LOG_COLOUR_ALARM);
                continue;
            }
            list.push_back(std::move(r));
        }
        ar.OutOfElem();
    }
    static constexpr int kMaxLoggerName = 256;

    // The rows the writer has not stored yet; none while no writer runs.
    std::optional<UINT> WriterQueue() {
        CLockThreadPointer pin(m_writer.load());
        auto* writer = static_cast<CDataLoggerThread*>(pin.Get());
        return writer ? std::optional<UINT>(UINT(writer->PendingRows())) : std::nullopt;
    }

    CReport* Find(const CString& name) {
        for (auto* list : {&RunTime, &Definitions})
            for (auto& r : *list)
                if (r->Name == name) return r.get();
        return nullptr;
    }

    std::vector<std::unique_ptr<CReport>> Definitions, RunTime;

private:
    static void DeleteDefinitions(std::vector<std::unique_ptr<CReport>>& list) { list.clear(); }

    // The compiled copies when they are current; else one run-time copy per
    // enabled definition with columns of its own, and one column more for
    // every variable that names a definition, written to the compiled file.
    void BuildRunTimeList() {
        // Without definitions a compiled file left behind is stale.
        if (!RunTime.empty() || Definitions.empty()) return;
        m_project.ShowStatusText(u"Loading compiled Data Loggers and Recipes...");
        if (LoadCompiled() && !RunTime.empty()) return;
        m_project.ShowStatusText(u"Compiling Data Loggers and Recipes...");
        std::map<std::u16string, CReport*> definitions, copies;
        auto copyOf = [&](CReport* d) {
            auto r = std::make_unique<CReport>(this);
            *r = *d;
            CReport* raw = r.get();
            RunTime.push_back(std::move(r));
            copies[std::u16string(d->Name.GetString())] = raw;
            return raw;
        };
        for (auto& d : Definitions) {
            if (!d->Enabled) continue;
            definitions[std::u16string(d->Name.GetString())] = d.get();
            if (!d->Columns.empty()) copyOf(d.get());
        }
        if (CDBVariableDoc* db = m_project.GetDatabase()) {
            for (POSITION p = db->DataLoggerVariables.GetHeadPosition(); p;) {
                CDBVariableObj* v = db->DataLoggerVariables.GetNext(p);
                if (!v->DataLoggerList) continue;
                m_project.ShowStatusText(CString(u"Analyzing Data Loggers and Recipes for Variable '") +
                                         v->GetFullName() + u"'");
                for (POSITION q = v->DataLoggerList->GetHeadPosition(); q;) {
                    const CString name = v->DataLoggerList->GetNext(q);
                    auto d = definitions.find(std::u16string(name.GetString()));
                    if (d == definitions.end()) {
                        GetGlobalData().LogSystemMessage(IDS_DLR_CANNOT_FIND, 2, name, v->GetFullName());
                        continue;
                    }
                    auto c = copies.find(d->first);
                    CReport* r = c != copies.end() ? c->second : copyOf(d->second);
                    auto* column = new CReportColumn(r);
                    column->Name = v->GetFullName();
                    column->Variable = v->GetFullName();
                    r->Columns.push_back(column);
                }
            }
        }
        if (!RunTime.empty()) {
            m_project.ShowStatusText(u"Saving Data Loggers and Recipes...");
            SaveCompiled();
        }
    }

    CWdeDoc& m_project;
    std::atomic<CDataLoggerThread*> m_writer{nullptr};
    std::atomic<CDataLoggerManagerThread*> m_manager{nullptr};
    // Held while a request is handed to the manager, so that it is not
    // deleted in between.
    std::mutex m_managerLock;
    std::vector<CReport*> m_started;
};

std::mutex g_lock;
std::map<CWdeDoc*, std::unique_ptr<CProjectLoggers>>& Entries() {
    static std::map<CWdeDoc*, std::unique_ptr<CProjectLoggers>> entries;
    return entries;
}

CProjectLoggers& Loggers(CWdeDoc& project) {
    std::lock_guard guard(g_lock);
    auto& entry = Entries()[&project];
    if (!entry) entry = std::make_unique<CProjectLoggers>(project);
    return *entry;
}

}  // namespace

void RegisterDataLoggerSection() {
    CWdeDoc::SetSectionReader(SECTION_DLANDRECIPE, [](CWdeDoc& project, markup::CMarkupArchive& ar) {
        Loggers(project).ReadSection(ar);
        ar.ResetMainPos();
    });
}

CThreadInterface& GetProjectLoggers(CWdeDoc& project) { return Loggers(project); }

TrelviUtils::IO::ILogExporter* GetProjectLogExporter(CWdeDoc& project) { return &Loggers(project); }

CReport* FindProjectDataLogger(CWdeDoc& project, const CString& name) { return Loggers(project).Find(name); }

std::optional<UINT> GetProjectLoggerQueue(CWdeDoc& project) { return Loggers(project).WriterQueue(); }

void ReleaseProjectLoggers(CWdeDoc& project) {
    std::unique_ptr<CProjectLoggers> entry;
    {
        std::lock_guard guard(g_lock);
        auto it = Entries().find(&project);
        if (it == Entries().end()) return;
        entry = std::move(it->second);
        Entries().erase(it);
    }
}
