// COPCEditorDoc: the OPC client settings of a project and its life cycle.
#include "platform/platform.h"

#include "runtime/drivers/opc/OPCEditorDoc.h"

#include "platform/win32/RegularFile.h"
#include "runtime/drivers/opc/OPCClientTestThread.h"
#include "runtime/drivers/opc/OPCStrings.h"
#include "runtime/drivers/opc/OPCThreadMng.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <fcntl.h>
#include <unistd.h>

IMPLEMENT_DYNAMIC(COPCEditorDoc, CObject)

namespace {

// A function-local static is built on first use, and the language makes that safe between threads.
// There is one lock for the process, so documents starting their threads at the same time take
// turns.
std::mutex& ThreadCreationLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

// The first name that is not empty wins. OPCGroup "Fast" with Group "Boiler" gives "Fast"; without
// the OPCGroup it gives "Boiler"; with neither, or with no variable, "DynTag".
CString DynamicGroupName(CDBVariableObj* variable) {
    if (!variable) return u"DynTag";
    if (!variable->OPCGroup.IsEmpty()) return variable->OPCGroup;
    if (!variable->Group.IsEmpty()) return variable->Group;
    return u"DynTag";
}

COPCEditorDoc::COPCEditorDoc(CWdeDoc* owner, CDBVariableDoc* database) : Owner(owner), Database(database) {
    opc::RegisterOPCStrings();
    RegisterOPCClientLink(Database, this);
}

COPCEditorDoc::~COPCEditorDoc() {
    // First: no call of the database reaches a client being destroyed.
    RegisterOPCClientLink(Database, nullptr);
    // Orphaning comes before the rest is torn down, so a script that still holds the object is
    // refused instead of reaching servers that are being deleted.
    opc::ReleaseSlot(m_automation);
    // The threads must have ended before the loops below: the manager thread works with this
    // document and its servers.
    StopThreadForGood();
    for (COPCEditorObject* server : Servers) delete server;
    for (COPCEditorObject* server : DynamicServers) delete server;
}

IDispatch* COPCEditorDoc::GetIDispatch(BOOL addRef) {
    return opc::SlotDispatch(
        m_automation, [this] { return new COPCClientCmdTarget(this, &m_automation); }, addRef);
}

int COPCEditorDoc::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = LoadStringResource(opc::IDS_OPC_CLIENT_NAME);
    typeText = LoadStringResource(opc::IDS_OPC_CLIENT_TYPE);
    return 32;
}

// Copies the five scalar settings only. Servers, threads and caches stay as they are, and a source
// of another type changes nothing.
void COPCEditorDoc::CopyFrom(const CPropertyBaseUpdater& source) {
    const auto* other = dynamic_cast<const COPCEditorDoc*>(&source);
    if (!other) return;
    RefreshRateDynamicOPC = other->RefreshRateDynamicOPC;
    TimeoutDynamicOperation = other->TimeoutDynamicOperation;
    PoolOPCClientTest = other->PoolOPCClientTest;
    TimeoutOPCClientTest = other->TimeoutOPCClientTest;
    StartupWaitTimeout = other->StartupWaitTimeout;
}

// The copy has the settings but no servers, and belongs to the caller. Without a target project it
// keeps this document's owner.
CPropertyBaseUpdater* COPCEditorDoc::Clone(BOOL, CWdeDoc* targetProject) {
    auto* copy = new COPCEditorDoc(targetProject ? targetProject : Owner, Database);
    copy->CopyFrom(*this);
    return copy;
}

namespace {

// Storing writes the list element even when there are no servers. Loading appends to the list and
// does not clear it, so a caller that wants the old content replaced must empty the list first, as
// SerializeDynamicServers does. The loaded servers belong to whoever owns the list.
void ExchangeServers(markup::CMarkupArchive& ar, BOOL storing, std::vector<COPCEditorObject*>& list,
                     COPCEditorDoc* owner) {
    if (storing) {
        ar.AddElem(u"OPCDAList");
        ar.IntoElem();
        for (COPCEditorObject* server : list) {
            ar.AddElem(u"DAServer");
            ar.IntoElem();
            server->SerializeXML(ar, TRUE);
            ar.OutOfElem();
        }
        ar.OutOfElem();
        return;
    }
    if (!ar.FindElem(u"OPCDAList")) return;
    ar.IntoElem();
    // The search goes on from the current element, so each pass finds the next server. IntoElem
    // and OutOfElem must stay paired, or the next search would run at the wrong level.
    while (ar.FindElem(u"DAServer")) {
        auto* server = new COPCEditorObject(owner);
        ar.IntoElem();
        server->SerializeXML(ar, FALSE);
        ar.OutOfElem();
        list.push_back(server);
    }
    ar.OutOfElem();
}

}  // namespace

// OPCDAClientData is added but not entered, so OPCDAList follows it as a sibling and is not nested
// in it. Loading relies on the same layout: without the settings element the current values stay,
// and the server list is still looked for.
void COPCEditorDoc::SerializeXML(markup::CMarkupArchive& ar, BOOL storing) {
    if (storing) {
        ar.AddElem(u"OPCDAClientData");
        ar.SetDWordAttrib(u"RefreshRateDynamicOPC", RefreshRateDynamicOPC);
        ar.SetDWordAttrib(u"TimeoutDynamicOperation", DWORD(TimeoutDynamicOperation));
        ar.SetDWordAttrib(u"StartupWaitTimeout", DWORD(StartupWaitTimeout));
        ar.SetDWordAttrib(u"PoolOPCClientTest", PoolOPCClientTest);
        ar.SetDWordAttrib(u"TimeoutOPCClientTest", DWORD(TimeoutOPCClientTest));
        ExchangeServers(ar, TRUE, Servers, this);
        return;
    }
    if (ar.FindElem(u"OPCDAClientData")) {
        DWORD value = 0;
        ar.ReadDWordAttrib(u"RefreshRateDynamicOPC", RefreshRateDynamicOPC);
        // The LONG settings pass through a DWORD, seeded with the present value so that a read
        // which leaves it alone keeps the setting. The casts are reversible: -1 is stored as
        // 4294967295 and comes back as -1.
        value = DWORD(TimeoutDynamicOperation), ar.ReadDWordAttrib(u"TimeoutDynamicOperation", value),
        TimeoutDynamicOperation = LONG(value);
        value = DWORD(StartupWaitTimeout), ar.ReadDWordAttrib(u"StartupWaitTimeout", value),
        StartupWaitTimeout = LONG(value);
        ar.ReadDWordAttrib(u"PoolOPCClientTest", PoolOPCClientTest);
        value = DWORD(TimeoutOPCClientTest), ar.ReadDWordAttrib(u"TimeoutOPCClientTest", value),
        TimeoutOPCClientTest = LONG(value);
    }
    // Runs also when the settings element is absent. The value is unsigned, so 0 is the one case
    // corrected, and it becomes 1.
    if (PoolOPCClientTest < 1) PoolOPCClientTest = 1;
    ExchangeServers(ar, FALSE, Servers, this);
}

void COPCEditorDoc::SerializeDynamicServers(markup::CMarkupArchive& ar, BOOL storing) {
    if (!storing) DeleteDynamicServers();
    ExchangeServers(ar, storing, DynamicServers, this);
}

// The whole path is lowered, not just the suffix: "/Plant/Line1.HMIPRJ" gives
// "/plant/line1.hmiopcclient_c". A path without the project suffix keeps its full text and has the
// new suffix appended.
CString COPCEditorDoc::GetCompiledPath(const CString& projectPath) const {
    CString path = projectPath;
    path.MakeLower();
    if (path.Right(7) == u".hmiprj") path = path.Left(path.GetLength() - 7);
    return path + u".hmiopcclient_c";
}

void COPCEditorDoc::DeleteDynamicServers() {
    for (COPCEditorObject* server : DynamicServers) delete server;
    DynamicServers.clear();
}

// Takes the server out of the list without deleting it, so the caller has to dispose of it. Only
// the configured servers are searched; a dynamic one ends in the log message.
void COPCEditorDoc::RemoveServer(COPCEditorObject* server) {
    if (!std::erase(Servers, server))
        GetGlobalData().LogSystemText(u"OPC client: removing a server that is not configured", 2);
}

// ---- life cycle ------------------------------------------------------------------------------

namespace {
void ShowText(IStatusTextWindow* status, UINT id) {
    if (status) status->SetStatusText(LoadStringResource(id));
}
}  // namespace

// The running state is set first because StartOPCThread does nothing unless IsStarted() holds. The
// result is TRUE even without servers or when the thread could not be made, which is only logged;
// AddDynamicItem can still start the manager later.
BOOL COPCEditorDoc::StartThreads(IStatusTextWindow* statusWnd, IProgressBar* progressBar) {
    m_nRunning = 1;
    StartupItems.clear();
    ShowText(statusWnd, opc::IDS_OPC_INITIALIZING);
    if (progressBar) progressBar->SetPos(0);
    if (Servers.empty() && DynamicServers.empty()) return TRUE;
    if (progressBar) progressBar->SetRange(0, int(Servers.size() + DynamicServers.size()));
    BOOL bound = 0;
    for (auto* list : {&Servers, &DynamicServers})
        for (COPCEditorObject* server : *list) {
            if (progressBar) progressBar->StepIt();
            // The |= does not short-circuit, so BindItems runs for every server even after one has
            // bound something. The items collected in StartupItems are read later, in
            // ResumeThreads.
            bound |= server->BindItems(StartupItems);
        }
    if (bound) {
        ShowText(statusWnd, opc::IDS_OPC_STARTING);
        StartOPCThread();
    }
    return TRUE;
}

// Reached from StartThreads and from AddDynamicItem, possibly at the same time. The test for an
// existing manager is made under the lock, so the second caller finds the first one's thread and
// returns.
void COPCEditorDoc::StartOPCThread() {
    std::lock_guard guard(ThreadCreationLock());
    if (!IsStarted() || m_manager.load()) return;
    auto* thread = new COPCThreadMng;
    // Created suspended, so that Document and Watchdog are filled in before the thread runs its
    // first instruction.
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        // Logged, not a message box: the start runs headless as well.
        GetGlobalData().LogSystemMessage(opc::IDS_OPC_THREAD_FAILED, LOG_COLOUR_NORMAL);
        return;
    }
    thread->Document = this;
    bool watchdog = false;
    for (auto* list : {&Servers, &DynamicServers})
        for (COPCEditorObject* server : *list) watchdog |= server->WatchdogTime > 0;
    thread->Watchdog = watchdog;
    // The event is reset before the thread is resumed; a reset afterwards could wipe out the
    // signal the wait below depends on.
    ResetEvent(thread->InitialisedEvent());
    m_manager = thread;
    thread->ResumeThread();
    // The wait is in milliseconds, and the creation lock is held throughout. On a timeout the
    // thread keeps running and stays in m_manager; only a message is logged.
    if (WaitForSingleObject(thread->InitialisedEvent(), DWORD(StartupWaitTimeout)) != WAIT_OBJECT_0)
        GetGlobalData().LogSystemMessage(opc::IDS_OPC_START_TIMEOUT, LOG_COLOUR_NORMAL);
}

void COPCEditorDoc::ResumeThreads(IStatusTextWindow* statusWnd, IProgressBar* progressBar) {
    if (statusWnd && progressBar) {
        ShowText(statusWnd, opc::IDS_OPC_WAIT_SYNC);
        progressBar->SetPos(0);
    }
    CLockThreadPointer pin(m_manager.load());
    if (!pin.IsPinned()) return;
    auto* manager = static_cast<COPCThreadMng*>(pin.Get());
    // Start-up items are read also without a start-up dialog (headless).
    if (!StartupItems.empty()) manager->SyncStartupItems();
    manager->SignalWork(TRUE);
}

// First half of a stop that does not block: it posts the quit and returns with m_manager still
// set. WaitStopped is then called until it returns TRUE, and that call deletes the manager.
void COPCEditorDoc::RequestStop(IStatusTextWindow* statusWnd, IProgressBar* progressBar) {
    m_nRunning = 0;
    if (progressBar) {
        progressBar->SetRange(0, 2);
        progressBar->StepIt();
    }
    CLockThreadPointer pin(m_manager.load());
    if (!pin.IsPinned()) return;
    ShowText(statusWnd, opc::IDS_OPC_STOPPING);
    pin.Get()->PostQuit();
}

// A poll, not a wait: FALSE means the thread is still running and the call must be repeated. Each
// poll posts the quit again, while m_waitText keeps the waiting text from being set every time.
BOOL COPCEditorDoc::WaitStopped(IStatusTextWindow* statusWnd, IProgressBar*) {
    COPCThreadMng* manager = m_manager.load();
    if (!manager) return TRUE;
    manager->PostQuit();
    if (!manager->IsTerminated()) {
        if (m_waitText.First(opc::IDS_OPC_WAITING)) ShowText(statusWnd, opc::IDS_OPC_WAITING);
        return FALSE;
    }
    m_waitText.End();
    // The handle is waited for even though the thread reports itself terminated, because the
    // object may be deleted only after the system thread has really ended. The pointer is cleared
    // before the delete, so later loads see null.
    WaitForSingleObject(manager->m_hThread, INFINITE);
    m_manager = nullptr;
    delete manager;
    return TRUE;
}

// TRUE pauses the work of both threads and FALSE lets it go on. The inner block drops the pin on
// the manager before the test thread is pinned, so the two are not held together.
BOOL COPCEditorDoc::PreStopNotice(BOOL flag) {
    {
        CLockThreadPointer pin(m_manager.load());
        if (pin.IsPinned()) pin.Get()->SignalWork(!flag);
    }
    CLockThreadPointer pin(m_testThread.load());
    if (pin.IsPinned()) pin.Get()->SignalWork(!flag);
    return TRUE;
}

// The blocking counterpart of RequestStop and WaitStopped: it posts the quit again every 50 ms
// until the manager reports its end. The test thread is left running, and so are the caches;
// StopThreadForGood deals with those.
void COPCEditorDoc::StopOPCClient(IStatusTextWindow* statusWnd, IProgressBar* progressBar) {
    m_nRunning = 0;
    if (progressBar) {
        progressBar->SetRange(0, 2);
        progressBar->StepIt();
    }
    COPCThreadMng* manager = m_manager.load();
    if (!manager) return;
    ShowText(statusWnd, opc::IDS_OPC_STOPPING);
    manager->PostQuit();
    for (bool shown = false; !manager->IsTerminated(); shown = true) {
        if (!shown) ShowText(statusWnd, opc::IDS_OPC_WAITING);
        manager->PostQuit();
        Sleep(50);
    }
    WaitForSingleObject(manager->m_hThread, INFINITE);
    m_manager = nullptr;
    delete manager;
}

void COPCEditorDoc::StopThreadForGood() {
    if (COPCThreadMng* manager = m_manager.load()) {
        manager->WaitForExit(INFINITE, 250);
        WaitForSingleObject(manager->m_hThread, INFINITE);
        m_manager = nullptr;
        delete manager;
    }
    if (COPCClientTestThread* tester = m_testThread.load()) {
        tester->WaitForExit(INFINITE, 250);
        WaitForSingleObject(tester->m_hThread, INFINITE);
        m_testThread = nullptr;
        delete tester;
    }
    // Taken after both threads have ended, so a thread that needs this lock to finish is not held
    // up by it.
    std::lock_guard guard(m_cacheLock);
    m_typeCache.clear();
    m_countCache.clear();
    m_classCache.clear();
}

void COPCEditorDoc::DeleteContents() {
    StopThreadForGood();
    for (COPCEditorObject* server : Servers) delete server;
    Servers.clear();
    DeleteDynamicServers();
}

// ---- dynamic items ---------------------------------------------------------------------------

int COPCEditorDoc::AddDynamicTag(const CString& node, const CString& server, const CString& itemId,
                                 CDBVariableObj* variable) {
    if (!variable) return 0;
    // A server is identified by node and server name together; the same server name on another
    // node is a different entry.
    auto find = [&](std::vector<COPCEditorObject*>& list) -> COPCEditorObject* {
        for (COPCEditorObject* s : list)
            if (s->Node == node && s->Server == server) return s;
        return nullptr;
    };
    COPCEditorObject* target = find(DynamicServers);
    COPCEditorObject* configured = find(Servers);
    // Three cases. A dynamic server that exists is reused. If there is only a configured one, a
    // dynamic twin takes over its class id and settings, without a probe. If there is neither, the
    // class id must be found by probing, and a failed probe adds nothing.
    if (!target && !configured) {
        CLSID classId{};
        VARTYPE type = 0;
        WORD count = 0;
        // Mode 1 asks for the class id, so one cached for this server is enough; type and count
        // are not used here.
        if (!GetDynamicItem(node, server, itemId, classId, type, count, 1)) return 0;
        target = new COPCEditorObject(this);
        target->Server = server;
        target->Node = node;
        target->ClassID = classId;
        DynamicServers.push_back(target);
    } else if (!target) {
        target = new COPCEditorObject(this);
        target->Server = server;
        target->Node = node;
        target->ClassID = configured->ClassID;
        target->ReReadDynamicItems = configured->ReReadDynamicItems;
        target->SyncOPCDynamicItemsAtStartup = configured->SyncOPCDynamicItemsAtStartup;
        target->ReconnectTime = configured->ReconnectTime;
        target->WatchdogTime = configured->WatchdogTime;
        DynamicServers.push_back(target);
    }
    const CString groupName = DynamicGroupName(variable);
    COPCGroupObject* group = target->FindGroup(groupName);
    if (!group) {
        group = new COPCGroupObject(target);
        group->Name = groupName;
        group->UpdateRate = RefreshRateDynamicOPC;
        // The default rate is set first so that a configured group can override it. The model is
        // looked up by OPCGroup alone: a variable with just Group "Boiler" keeps the default rate
        // even if the configured server has a group "Boiler".
        if (!variable->OPCGroup.IsEmpty() && configured)
            if (COPCGroupObject* model = configured->FindGroup(variable->OPCGroup)) {
                group->CopySettings(*model);
                group->DesiredActive = model->Active;
            }
        target->Groups.push_back(group);
    }
    auto* item = new COPCItemObject(group);
    item->Variable = variable->GetFullName();
    item->m_strItemID = itemId;
    item->ReRead = target->ReReadDynamicItems;
    item->SyncDataStartup = target->SyncOPCDynamicItemsAtStartup;
    group->Items.push_back(item);
    return 1;
}

int COPCEditorDoc::AddDynamicItem(const CString& node, const CString& server, const CString& groupName, CLSID classId,
                                  const CString& itemId, const CString& variableName) {
    if (!IsStarted()) return 0;
    // Returns at once when the manager exists. Otherwise it creates it, which happens when the
    // project started with nothing to bind, and this call may then wait up to StartupWaitTimeout.
    StartOPCThread();
    CLockThreadPointer pin(m_manager.load());
    if (!pin.IsPinned()) return 0;
    const int result =
        static_cast<COPCThreadMng*>(pin.Get())->AddDynamicItem(node, server, groupName, classId, itemId, variableName);
    if (!result) GetGlobalData().LogOPCClientMessage(opc::IDS_OPC_ADD_FAILED, 2, node, server, itemId);
    return result;
}

// Unlike adding, removing does not start the manager: without one the result is 0.
int COPCEditorDoc::RemoveDynamicItem(const CString& variableName) {
    if (!IsStarted()) return 0;
    CLockThreadPointer pin(m_manager.load());
    if (!pin.IsPinned()) return 0;
    return static_cast<COPCThreadMng*>(pin.Get())->RemoveDynamicItem(variableName);
}

int COPCEditorDoc::GetDynamicItem(const CString& node, const CString& server, const CString& itemId, CLSID& classId,
                                  VARTYPE& type, WORD& count, int mode) {
    const CString serverKey = node + server, itemKey = node + server + itemId;
    type = VT_EMPTY;
    COPCClientTestThread* tester = nullptr;
    {
        std::lock_guard guard(m_cacheLock);
        // Mode 0 needs the item's type, the other modes just the server's class id. After item A
        // has been probed, mode 1 for item B on the same server is answered from the cache without
        // checking B, and leaves type at VT_EMPTY and count unchanged; mode 0 for B goes on to the
        // probe.
        if (mode == 0) {
            if (auto hit = m_typeCache.find(itemKey); hit != m_typeCache.end()) {
                type = hit->second;
                // The count too: an array item made again after its variable
                // went away must not come back as a scalar.
                if (auto n = m_countCache.find(itemKey); n != m_countCache.end()) count = n->second;
                auto cls = m_classCache.find(serverKey);
                if (cls == m_classCache.end()) return 0;
                classId = cls->second;
                return 1;
            }
        } else if (auto cls = m_classCache.find(serverKey); cls != m_classCache.end()) {
            classId = cls->second;
            return 1;
        }
        // Created under the cache lock, so two callers cannot make two test threads. The lock is
        // released before the probe, and cached answers stay available while it runs.
        tester = m_testThread.load();
        if (!tester) {
            tester = new COPCClientTestThread;
            if (!tester->CreateThread(CREATE_SUSPENDED)) {
                delete tester;
                GetGlobalData().LogSystemMessage(opc::IDS_OPC_PROBE_FAILED, LOG_COLOUR_NORMAL);
                return 0;
            }
            tester->Owner = this;
            m_testThread = tester;
            tester->ResumeThread();
        }
    }
    CLockThreadPointer pin(tester);
    if (!pin.IsPinned()) return 0;
    // Probed into locals: a failure leaves the caller's classId and count alone and puts nothing
    // in the caches.
    CLSID probedClass{};
    VARTYPE probedType = 0;
    WORD probedCount = 0;
    if (!tester->TestItem(node, server, itemId, probedClass, probedType, probedCount)) return 0;
    classId = probedClass;
    type = probedType;
    count = probedCount;
    // The three entries are written under one lock, because a mode 0 hit on the type also needs
    // the count and the class id.
    std::lock_guard guard(m_cacheLock);
    m_typeCache[itemKey] = probedType;
    m_countCache[itemKey] = probedCount;
    m_classCache[serverKey] = probedClass;
    return 1;
}

// Returns how many item types were dropped; counts and class ids are not added in. The test thread
// is called after the cache lock has been released.
LONG COPCEditorDoc::ClearDynamicItemCaches() {
    LONG entries;
    {
        std::lock_guard guard(m_cacheLock);
        entries = LONG(m_typeCache.size());
        m_typeCache.clear();
        m_countCache.clear();
        m_classCache.clear();
    }
    CLockThreadPointer pin(m_testThread.load());
    if (pin.IsPinned()) {
        auto* tester = static_cast<COPCClientTestThread*>(pin.Get());
        tester->ForgetFailures();
        tester->DisconnectAll();
    }
    return entries;
}

// ---- the variable database's view -------------------------------------------------------------

void COPCEditorDoc::ResetDynamicTags() {
    if (!CompiledFile.IsEmpty()) {
        // A project path, so through the path map: as it stands it would name
        // a file in the working folder.
        // Emptied as a new file: a link in its place is replaced, its target
        // left alone.
        const std::string host = plat::MapPath(std::u16string_view(CompiledFile.GetString()));
        const int fd = host.empty() ? -1 : plat::OpenRegularFileForWrite(host, O_CREAT | O_TRUNC, 0666, nullptr);
        if (fd >= 0) close(fd);
    }
    DeleteDynamicServers();
}

// A mode 0 lookup that changes the caller's values only on success. The locals are needed because
// GetDynamicItem sets its type to VT_EMPTY before it knows the outcome; count starts from the
// caller's value, since a cache hit may leave it untouched.
BOOL COPCEditorDoc::ProbeDynamicItem(const CString& node, const CString& server, const CString& item, CLSID& classId,
                                     VARTYPE& type, WORD& count) {
    CLSID probedClass{};
    VARTYPE probedType = VT_EMPTY;
    WORD probedCount = count;
    if (!GetDynamicItem(node, server, item, probedClass, probedType, probedCount, 0)) return FALSE;
    classId = probedClass;
    type = probedType;
    count = probedCount;
    return TRUE;
}

// Hands the names to the manager; InUseBatchDone then posts the batch. Without a manager both
// calls do nothing.
void COPCEditorDoc::VariableInUse(const CString* names, int count, BOOL inUse) {
    CLockThreadPointer pin(m_manager.load());
    if (pin.IsPinned()) static_cast<COPCThreadMng*>(pin.Get())->NoteInUse(names, count, inUse);
}

void COPCEditorDoc::InUseBatchDone() {
    CLockThreadPointer pin(m_manager.load());
    if (pin.IsPinned()) static_cast<COPCThreadMng*>(pin.Get())->PostInUseBatch();
}

void COPCEditorDoc::InUseManagementOff() {
    CLockThreadPointer pin(m_manager.load());
    if (!pin.IsPinned()) return;
    for (auto* list : {&Servers, &DynamicServers})
        for (COPCEditorObject* server : *list)
            for (COPCGroupObject* group : server->Groups)
                pin.Get()->PostThreadMessage(WM_OPC_GROUP_ACTIVE, 1, reinterpret_cast<LPARAM>(group));
}
