// The data loggers and recipes of a project document and the link through
// which they see the document.
#include "platform/platform.h"

#include "runtime/app/ProjectLoggers.h"

#include "runtime/app/User.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/Ado31Connection.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/logging/DataLoggerManagerThread.h"
#include "runtime/logging/DataLoggerThread.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/Report.h"
#include "runtime/rtdb/Dbvardoc.h"
#include "runtime/rtdb/Dbvarobj.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace {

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

class CProjectLoggers : public CThreadInterface, public ILoggingProject {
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
        if (!path.IsEmpty() && path[path.GetLength() - 1] != u'\\' && path[path.GetLength() - 1] != u'/')
            path += u"\\";
        return path;
    }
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
    // The run-time copies follow the definitions at the next start.
    void OnDefinitionsChanged() override {
        if (m_started.empty()) RunTime.clear();
    }

    // The manager thread, pinned for the call.
    bool WithManager(const std::function<void(CDataLoggerManagerThread&)>& hand) {
        CLockThreadPointer pin(m_manager.load());
        if (!pin.IsPinned()) return false;
        hand(*static_cast<CDataLoggerManagerThread*>(pin.Get()));
        return true;
    }

    // ---- CThreadInterface.
    BOOL StartThreads(void* statusWnd, void* progressBar) override {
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
        m_writer = writer;
        std::set<std::u16string> tried, failed;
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
                    CSQLDatabase probe;
                    if (!probe.OpenSQLCE(source, CString()) &&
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
        writer->ResumeThread();
        auto* manager = new CDataLoggerManagerThread;
        manager->m_bAutoDelete = FALSE;
        manager->Document = this;
        if (!manager->CreateThread(CREATE_SUSPENDED)) {
            delete manager;
            GetGlobalData().LogSystemMessage(IDS_DLR_NO_MANAGER, -1);
            return TRUE;
        }
        for (CReport* r : m_started) manager->Definitions.push_back(r);
        m_manager = manager;
        manager->ResumeThread();
        return TRUE;
    }
    void RequestStop() override {
        CThreadInterface::RequestStop();
        if (CDataLoggerManagerThread* m = m_manager.load()) m->PostQuit();
    }
    BOOL WaitStopped() override {
        // The manager first, so that no schedule queues rows behind the
        // writer's last batch; the writer ends once its queues are empty.
        if (!StopWorkerInSlot(m_manager)) return FALSE;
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
        DeleteDefinitions(Definitions);
        ar.ResetMainPos();
        if (!ar.FindElem(u"DLRecipeList")) return;
        ar.IntoElem();
        while (ar.FindElem(u"DLRecipe")) {
            auto r = std::make_unique<CReport>(this);
            ar.IntoElem();
            r->SerializeXML(ar);
            ar.OutOfElem();
            Definitions.push_back(std::move(r));
        }
        ar.OutOfElem();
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

    // One run-time copy per enabled definition with columns of its own, and
    // one column more for every variable that names a definition.
    void BuildRunTimeList() {
        if (!RunTime.empty()) return;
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
    }

    CWdeDoc& m_project;
    std::atomic<CDataLoggerThread*> m_writer{nullptr};
    std::atomic<CDataLoggerManagerThread*> m_manager{nullptr};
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

} // namespace

void RegisterDataLoggerSection() {
    CWdeDoc::SetSectionReader(SECTION_DLANDRECIPE, [](CWdeDoc& project, markup::CMarkupArchive& ar) {
        Loggers(project).ReadSection(ar);
        ar.ResetMainPos();
    });
}

CThreadInterface& GetProjectLoggers(CWdeDoc& project) { return Loggers(project); }

CReport* FindProjectDataLogger(CWdeDoc& project, const CString& name) { return Loggers(project).Find(name); }

bool WithDataLoggerManager(CWdeDoc& project, const std::function<void(CDataLoggerManagerThread&)>& hand) {
    return Loggers(project).WithManager(hand);
}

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
