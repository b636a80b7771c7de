// The schedulers of a project document and the link through which they see
// the document.
#include "platform/platform.h"

#include "runtime/app/ProjectSchedulers.h"
#include "runtime/app/User.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/logic/schedulers/SchedulerHost.h"
#include "runtime/logic/schedulers/SchedulerManager.h"
#include "runtime/logic/schedulers/SchedulerObject.h"
#include "platform/win32/PathMap.h"

#include <map>
#include <memory>
#include <mutex>

namespace {

// Passes each question on to the document at the time of the call and caches nothing, so a changed
// build number or path is seen at once. It holds only a reference, so the document must outlive
// it.
class CProjectSchedulerLink : public ISchedulerProject {
public:
    explicit CProjectSchedulerLink(CWdeDoc& project) : m_project(project) {}
    CWdeDoc* GetDocument() override { return &m_project; }
    CDBVariableDoc* GetDatabase() override { return m_project.GetDatabase(); }
    CString GetDataPath() override {
        CString path = m_project.GetDataPath();
        // Callers can append a file name directly: "C:\data" becomes "C:\data\", and a path that
        // already ends in either slash is unchanged. An empty path stays empty and does not turn
        // into a root.
        if (!path.IsEmpty() && path[path.GetLength() - 1] != u'\\' && path[path.GetLength() - 1] != u'/') path += u"\\";
        return path;
    }
    CString GetProjectName() override { return m_project.GetProjectName(); }
    LONG GetProjectBuild() override { return m_project.Build; }
    bool StoreUnicodeProject() override { return m_project.UnicodeProject; }
    void AddSysLogMessage(const CString& text, UINT targets) override { m_project.AddSysLogMessage(text, targets); }
    void SetModified() override { m_project.SetModified(); }

private:
    CWdeDoc& m_project;
};

// The member order matters: the manager is given the link's address, so the link is built first
// and destroyed last. Entries live on the heap, so that address does not move when the map
// changes.
struct ProjectEntry {
    explicit ProjectEntry(CWdeDoc& project) : link(project), manager(&link) {}
    CProjectSchedulerLink link;
    CSchedulerManager manager;
};

// Guards the map of entries only, not the managers in it. Entries() is called with this lock held.
std::mutex g_lock;
std::map<CWdeDoc*, std::unique_ptr<ProjectEntry>>& Entries() {
    static std::map<CWdeDoc*, std::unique_ptr<ProjectEntry>> entries;
    return entries;
}

}  // namespace

void RegisterSchedulerSection() {
    CWdeDoc::SetSectionReader(SECTION_SCHEDULER, [](CWdeDoc& project, markup::CMarkupArchive& ar) {
        GetProjectSchedulers(project).ReadDefinitions(ar);
    });
}

// Creates the manager on first request, so looking up, signalling or stopping also makes one for a
// project that had none. The reference stays valid until ReleaseProjectSchedulers, even while
// other projects are added.
CSchedulerManager& GetProjectSchedulers(CWdeDoc& project) {
    std::lock_guard guard(g_lock);
    // Indexing inserts a null entry for a new project; the test below then fills it.
    auto& entry = Entries()[&project];
    if (!entry) entry = std::make_unique<ProjectEntry>(project);
    return entry->manager;
}

BOOL StartProjectSchedulers(CWdeDoc& project) {
    // A project that is not running counts as success, and no manager is created for it here.
    if (project.RunningWord() == 0) return TRUE;
    CSchedulerManager& schedulers = GetProjectSchedulers(project);
    const CString programFolder = CString(plat::ToWindowsPath(plat::ProgramFolder()).c_str());
    return schedulers.StartSchedulers([&](const CString& text) { project.ShowStatusText(text); }, project.GetPathName(),
                                      programFolder);
}

void SignalProjectSchedulers(CWdeDoc& project, BOOL on) { GetProjectSchedulers(project).SignalWork(on); }

BOOL StopProjectSchedulers(CWdeDoc& project, DWORD timeoutMs) {
    return GetProjectSchedulers(project).StopSchedulers(timeoutMs);
}

// The pointer carries no hold. Code that keeps a scheduler while another thread may remove it
// takes a Hold, as AddRuntimeScheduler does.
CSchedulerObject* FindProjectScheduler(CWdeDoc& project, const CString& name) {
    return GetProjectSchedulers(project).FindScheduler(name);
}

// The entry leaves the map under the lock but is destroyed after the lock is released. The mutex
// is not recursive, so a manager whose shutdown led back to GetProjectSchedulers would otherwise
// block. A project without an entry is ignored.
void ReleaseProjectSchedulers(CWdeDoc& project) {
    std::unique_ptr<ProjectEntry> entry;
    {
        std::lock_guard guard(g_lock);
        auto it = Entries().find(&project);
        if (it == Entries().end()) return;
        entry = std::move(it->second);
        Entries().erase(it);
    }
    entry.reset();
}

// ---- Run-time schedulers --------------------------------------------------------------------

BOOL CWdeDoc::AddRuntimeScheduler(const CString& name, CUser* user, BOOL holidaysAsSunday) {
    CSchedulerManager& schedulers = GetProjectSchedulers(*this);
    if (schedulers.FindScheduler(name)) return FALSE;
    if (!schedulers.AddRuntimeScheduler(name, holidaysAsSunday != FALSE)) return FALSE;
    // Another thread may remove it at once: it is held while it is set.
    const CSchedulerManager::Hold scheduler = schedulers.HoldScheduler(name);
    // An empty hold means the new scheduler has already gone again; nothing is saved then.
    if (!scheduler) return FALSE;
    {
        // The fields are set together under the list's lock. The block ends before the save, so
        // this lock is not kept through the file writing.
        std::lock_guard guard(schedulers.ListLock);
        if (user) {
            scheduler->Visible = false;
            scheduler->AccessLevelRead = scheduler->AccessLevelWrite = user->GetAccessMask();
        } else {
            scheduler->Visible = true;
            scheduler->AccessLevelRead = scheduler->AccessLevelWrite = 0xFFFF0000;
        }
    }
    // FALSE here means the file was not written; the scheduler itself has been added and stays.
    return SaveRuntimeSchedulers();
}

// FALSE has two meanings: the manager refused the removal, or the removal went through and the
// save failed.
BOOL CWdeDoc::RemoveRuntimeScheduler(const CString& name) {
    if (!GetProjectSchedulers(*this).RemoveRuntimeScheduler(name)) return FALSE;
    return SaveRuntimeSchedulers();
}

BOOL CWdeDoc::ApplyPendingSchedulerChanges() { return GetProjectSchedulers(*this).ApplyPendingChanges(); }

// Writes the whole list anew each time, not just the change. With no run-time scheduler left, the
// file holds an empty SchedulerList.
BOOL CWdeDoc::SaveRuntimeSchedulers() {
    CSchedulerManager& schedulers = GetProjectSchedulers(*this);
    // Held while written: the scheduler thread may delete a removed one
    // meanwhile. One waiting for its removal is left out.
    const std::vector<CSchedulerManager::Hold> dynamic = schedulers.HoldDynamic();
    CString path = GetDataPath();
    if (!path.IsEmpty() && path[path.GetLength() - 1] != u'\\' && path[path.GetLength() - 1] != u'/') path += u"\\";
    markup::CMarkupArchive ar(UINT(markup::CMarkupArchive::ArchiveWrite) |
                              (UnicodeProject ? UINT(markup::CMarkupArchive::ArchiveUnicode) : 0u));
    // With an empty data path, the bare file name is opened relative to the current folder.
    if (!ar.Open((path + u"rtsched.xml").GetString(), false)) return FALSE;
    ar.AddElem(u"SchedulerObject");
    ar.IntoElem();
    ar.AddElem(u"SchedulerList");
    // The attributes belong to SchedulerList, so they are set before IntoElem moves inside it.
    ar.SetAttrib(u"xmlns:xsi", u"http://www.w3.org/2001/XMLSchema-instance");
    ar.SetAttrib(u"xmlns:xsd", u"http://www.w3.org/2001/XMLSchema");
    ar.IntoElem();
    for (const CSchedulerManager::Hold& scheduler : dynamic) {
        ar.AddElem(u"Scheduler");
        ar.IntoElem();
        scheduler->SerializeXML(ar);
        ar.OutOfElem();
    }
    // Each IntoElem has its OutOfElem: one per Scheduler in the loop, then these two for
    // SchedulerList and SchedulerObject.
    ar.OutOfElem();
    ar.OutOfElem();
    return ar.Close() ? TRUE : FALSE;
}
