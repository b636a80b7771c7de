// COPCThreadMng: connections, requests, the write queue, group activation
// and the dynamic items of the OPC client thread.
#include "platform/platform.h"

#include "runtime/drivers/opc/OPCThreadMng.h"

#include "platform/com/ClassRegistry.h"
#include "runtime/drivers/opc/OPCEditorDoc.h"
#include "runtime/drivers/opc/OPCStrings.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

// Runs the OPC client on a thread of its own, which owns the connections, the items and the lookup
// maps. Calls such as ReadItem or AddDynamicItem fill m_request under m_requestLock, post a
// message and wait for an event; the matching handler works on this thread, stores the result and
// sets the event. Writes, group checks and in-use changes take a second path: they are collected
// in lists under their own locks and worked off by a message or by OnIdle. OnIdle also runs the
// reconnection passes, a few servers at a time. InitInstance must come first and ExitInstance
// last, because COM is opened and closed there.
IMPLEMENT_DYNCREATE(COPCThreadMng, CSafeWinThreadPointer)

BEGIN_THREAD_MESSAGE_MAP(COPCThreadMng, CSafeWinThreadPointer)
ON_THREAD_MESSAGE(WM_OPC_GROUP_ACTIVE, OnGroupActive)
ON_THREAD_MESSAGE(WM_OPC_ADD_DYNAMIC_ITEM, OnAddDynamicItem)
ON_THREAD_MESSAGE(WM_OPC_GROUP_STATE, OnGroupState)
ON_THREAD_MESSAGE(WM_OPC_REMOVE_DYNAMIC_ITEM, OnRemoveDynamicItem)
ON_THREAD_MESSAGE(WM_OPC_SYNC_STARTUP, OnSyncStartup)
ON_THREAD_MESSAGE(WM_OPC_CONNECT, OnConnect)
ON_THREAD_MESSAGE(WM_OPC_SERVER_STATUS, OnServerStatus)
ON_THREAD_MESSAGE(WM_OPC_READ_ITEM, OnReadItem)
ON_THREAD_MESSAGE(WM_OPC_READD_ITEM, OnReaddItem)
ON_THREAD_MESSAGE(WM_OPC_WRITE_QUEUE, OnWriteQueue)
ON_THREAD_MESSAGE(opc::WM_OPC_CALLBACKS, OnCallbacks)
ON_THREAD_MESSAGE(WM_OPC_IN_USE, OnInUse)
END_THREAD_MESSAGE_MAP()

namespace {

// Builds the key of m_groupIndex by plain concatenation: node "A", server "B" and group "C" give
// "ABC". DoAddDynamicItem composes the same key by hand, so both must change together.
CString GroupKey(const COPCEditorObject* server, const CString& group) { return server->Node + server->Server + group; }

// The vendor text is a separate COM allocation, so it is freed before the structure that holds its
// pointer. Null is accepted, which lets callers use this after a failed GetStatus too.
void FreeStatus(OPCSERVERSTATUS* status) {
    if (!status) return;
    if (status->szVendorInfo) CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
}

}  // namespace

COPCThreadMng::COPCThreadMng() {
    opc::RegisterOPCStrings();
    // All four events are manual-reset and start unsignalled. ReconnectEvent depends on this: it
    // has to stay set over many idle calls until a whole pass has finished.
    ReconnectEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_initialised = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_requestDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_activationDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

COPCThreadMng::~COPCThreadMng() {
    CloseHandle(ReconnectEvent);
    CloseHandle(m_initialised);
    CloseHandle(m_requestDone);
    CloseHandle(m_activationDone);
}

// Lets loops treat the three sources of servers alike: 0 is the configured list, 1 the document's
// dynamic list, and any other index the servers created by this thread. For 0 and 1 Document must
// be set, as the pointers lead into it.
std::vector<COPCEditorObject*>* COPCThreadMng::ServerList(int index) {
    switch (index) {
    case 0: return &Document->Servers;
    case 1: return &Document->DynamicServers;
    default: return &m_ownServers;
    }
}

// True when the variable database tracks which variables are in use and a notifier is installed.
// Without this the activity of a group follows DesiredActive alone.
bool COPCThreadMng::InUseManaged() const {
    CDBVariableDoc* db = Document ? Document->Database : nullptr;
    return db && db->EnableInUseVarMng && db->InUseNotifier.load() != nullptr;
}

// ---- life cycle ------------------------------------------------------------------------------

BOOL COPCThreadMng::InitInstance() {
    plat::SetThreadName("shmi-opcclient");
    CSafeWinThreadPointer::InitInstance();
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        // Signalled on failure as well, so that a thread waiting for the start is released instead
        // of hanging.
        SetEvent(m_initialised);
        return FALSE;
    }
    // Remembered so that ExitInstance balances CoInitializeEx exactly when it succeeded.
    m_comInitialised = true;
    m_variableIndex.clear();
    m_groupIndex.clear();
    m_twin.clear();
    m_twinReverse.clear();
    m_passInProgress = false;
    for (size_t& c : m_passCursor) c = 0;
    for (size_t& c : m_idleCursor) c = 0;
    ConnectAllGroups();
    InitGroupActivation();
    // Set after the first connection attempts, so whoever waits on it finds them already made.
    SetEvent(m_initialised);
    return TRUE;
}

int COPCThreadMng::ExitInstance() {
    if (Document) {
        // Groups of all three lists release their connections here, on the thread that opened them
        // and before CoUninitialize. The servers of lists 0 and 1 belong to the document and are
        // not deleted; those in m_ownServers are deleted next.
        for (int list = 0; list < 3; ++list)
            for (COPCEditorObject* server : *ServerList(list))
                for (COPCGroupObject* group : server->Groups) group->Release();
        for (COPCEditorObject* server : m_ownServers) delete server;
        m_ownServers.clear();
    }
    m_variableIndex.clear();
    m_groupIndex.clear();
    {
        // The write lists hold plain pointers to items, so they are emptied here along with the
        // indexes.
        std::lock_guard guard(m_writeLock);
        m_writePending.clear();
        m_writeWorking.clear();
    }
    ResetEvent(ReconnectEvent);
    if (m_comInitialised) CoUninitialize();
    m_comInitialised = false;
    return CSafeWinThreadPointer::ExitInstance();
}

void COPCThreadMng::ConnectAllGroups() {
    for (int list = 0; list < 3; ++list)
        for (COPCEditorObject* server : *ServerList(list))
            for (COPCGroupObject* group : server->Groups) {
                if (m_bStopRequested) return;
                // The first group that cannot connect ends the attempts for its server: with three
                // groups and a failure on the first, the other two are not tried, and the loop
                // goes on to the next server. A disabled group returns 1 and does not stop the
                // loop.
                if (!ConnectGroup(group)) break;
            }
}

void COPCThreadMng::InitGroupActivation() {
    const bool managed = InUseManaged();
    for (int list = 0; list < 2; ++list)
        for (COPCEditorObject* server : *ServerList(list))
            for (COPCGroupObject* group : server->Groups) {
                group->DesiredActive = group->Active;
                // Under in-use management each group starts as not in use: wParam 0 means
                // inactive. The notice is posted rather than called, so it is handled by the
                // message loop once InitInstance has returned.
                if (managed) PostThreadMessage(WM_OPC_GROUP_ACTIVE, 0, reinterpret_cast<LPARAM>(group));
            }
}

// Does background work in small portions, so that messages are still served between two calls. A
// TRUE result asks for another idle call even when no message arrives.
BOOL COPCThreadMng::OnIdle(LONG count) {
    const BOOL base = CSafeWinThreadPointer::OnIdle(count);
    if (PendingWork() <= 0 || !Document) return base;
    if (!base) {
        // A timeout of 0 polls the event without blocking, and the manual-reset event stays set,
        // so the pass continues on the next idle call.
        if (WaitForSingleObject(ReconnectEvent, 0) == WAIT_OBJECT_0) {
            if (!m_passInProgress) {
                m_passInProgress = true;
                for (size_t& c : m_passCursor) c = 0;
            }
            // Each call takes at most one server from each list. With 3, 1 and 0 servers, three
            // calls do the connecting; the fourth finds every cursor at its end, leaves done true
            // and clears the event.
            bool done = true;
            for (int list = 0; list < 3; ++list) {
                auto& servers = *ServerList(list);
                if (m_passCursor[list] >= servers.size()) continue;
                done = false;
                COPCEditorObject* server = servers[m_passCursor[list]++];
                for (COPCGroupObject* group : server->Groups)
                    if (m_bStopRequested || !ConnectGroup(group)) break;
            }
            if (done) {
                ResetEvent(ReconnectEvent);
                m_passInProgress = false;
            }
        }
        // Keeps the thread from spinning at full load when this method keeps returning TRUE.
        Sleep(10);
    }
    ProcessGroupCheck();
    for (int list = 0; list < 3; ++list) {
        auto& servers = *ServerList(list);
        if (servers.empty()) continue;
        // The cursor wraps, so successive calls check the servers in turn. It also covers a list
        // that has become shorter since the last call.
        if (m_idleCursor[list] >= servers.size()) m_idleCursor[list] = 0;
        servers[m_idleCursor[list]++]->CheckGroups(*this);
    }
    bool checking;
    {
        // Both lists count, since ProcessGroupCheck takes one group per call and may leave others
        // behind in m_checkWorking.
        std::lock_guard guard(m_checkLock);
        checking = !m_checkWorking.empty() || !m_checkPending.empty();
    }
    if (Watchdog || !m_ownServers.empty() || (!Document->Servers.empty() && !Document->DynamicServers.empty()) ||
        checking)
        return TRUE;
    // A group waiting for its reconnection keeps the checks running.
    for (int list = 0; list < 3; ++list)
        for (COPCEditorObject* server : *ServerList(list))
            for (COPCGroupObject* group : server->Groups)
                if (group->ReconnectTimer ||
                    (group->Enabled && server->ReconnectTime && !group->Connection.IsConnected()))
                    return TRUE;
    return base;
}

// ---- connecting ------------------------------------------------------------------------------

int COPCThreadMng::ConnectGroup(COPCGroupObject* group) {
    // Returns 0 when the connection cannot be made, and 1 when the group is connected or is
    // disabled and has nothing to do. Callers use 0 as the sign to leave the remaining groups of
    // that server alone.
    OPCClientDoc& connection = group->Connection;
    if (connection.IsConnected()) {
        OPCSERVERSTATUS* status = nullptr;
        // An existing connection is tested by a real call to the server. If it answers, nothing
        // else is touched; if not, the group is disconnected and the code below connects it anew
        // in the same call.
        if (SUCCEEDED(connection.Server()->GetStatus(&status))) {
            FreeStatus(status);
            return 1;
        }
        FreeStatus(status);
        DisconnectGroup(group);
    }
    if (!group->Enabled) return 1;
    COPCEditorObject* server = group->Owner;
    connection.Connect(server->Node, server->Server, server->ClassID);
    if (!connection.IsConnected()) return 0;
    GetGlobalData().LogOPCClientMessage(opc::IDS_OPC_CONNECTED, LOG_COLOUR_NORMAL, server->Node, server->Server);
    // DoAddDynamicItem looks here first. DisconnectGroup takes the key out again, so it has to be
    // restored after a reconnection.
    if (group->HasDynamicItems()) m_groupIndex[GroupKey(server, group->Name)] = group;

    IOPCGroupStateMgt* state = connection.Group();
    DWORD rate = 0, lcid = 0;
    BOOL active = FALSE;
    LPWSTR name = nullptr;
    LONG bias = 0;
    FLOAT deadband = 0;
    OPCHANDLE clientGroup = 0;
    if (SUCCEEDED(state->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &clientGroup, nullptr))) {
        // The server sees the group under a suffixed name: "Tank" becomes "Tank_RunTime". The
        // unsuffixed name stays the one used in maps and logs.
        const CString runtimeName = group->Name + u"_RunTime";
        // SetState is called when at least one setting differs from the server's. The BOOL is
        // compared with FALSE first, because any nonzero value means active.
        if (rate != group->UpdateRate || (active != FALSE) != group->Active || bias != group->TimeBias ||
            deadband != group->DeadBand || lcid != group->LocalID) {
            // SetState takes its inputs by pointer, hence the local copies. The client handle goes
            // back as GetState delivered it, so it stays the same.
            DWORD wantRate = group->UpdateRate, revised = 0, wantLcid = group->LocalID;
            BOOL wantActive = group->Active;
            LONG wantBias = group->TimeBias;
            FLOAT wantDeadband = group->DeadBand;
            state->SetState(&wantRate, &revised, &wantActive, &wantBias, &wantDeadband, &wantLcid, &clientGroup);
        }
        if (name && runtimeName != name) state->SetName(runtimeName.GetString());
        // GetState allocates the name for the caller, who has to free it, whether or not the name
        // was changed.
        if (name) CoTaskMemFree(name);
    }

    group->VariableMap.clear();
    // Configured items go first, so within one group a configured item wins over a dynamic one for
    // the same variable.
    for (auto* list : {&group->Items, &group->DynamicItems}) {
        std::vector<CString> ids, paths;
        std::vector<VARTYPE> types;
        std::vector<COPCItemObject*> objects;
        for (COPCItemObject* item : *list) {
            // m_variableIndex allows one item per variable over all groups. An entry for this same
            // item is left from an earlier connection and is cleared, so that the item can be
            // added again. An entry for a different item makes this one a duplicate: if a variable
            // is already served from group A, the item for it in group B is logged, its variable
            // gets the configuration error quality, and the item is skipped below.
            auto found = m_variableIndex.find(item->Variable);
            if (found != m_variableIndex.end()) {
                if (found->second == item) {
                    m_variableIndex.erase(found);
                    RemoveItemFromServer(item);
                } else {
                    if (item->BoundVariable)
                        item->BoundVariable->SetQuality(OPC_QUALITY_CONFIG_ERROR, Document, nullptr, nullptr);
                    GetGlobalData().LogOPCClientMessage(opc::IDS_OPC_DUPLICATE, 1, item->m_strItemID, item->Variable);
                }
            }
            if (m_variableIndex.count(item->Variable)) continue;
            if (!item->BoundVariable) continue;  // unbound items are neither read nor written
            // The four vectors run in parallel: index i means the same item in each, and in the
            // added vector that AddItems fills.
            ids.push_back(item->m_strItemID);
            paths.push_back(item->AccessPath);
            types.push_back(item->VTType);
            objects.push_back(item);
            group->VariableMap[item->Variable] = item;
            m_variableIndex[item->Variable] = item;
            item->InUseCount = item->BoundVariable->InUseCount;
        }
        if (ids.empty()) continue;
        std::vector<Item*> added;
        if (connection.AddItems(ids, paths, types, &objects, &added)) {
            for (size_t i = 0; i < objects.size(); ++i) {
                // Added is set for the whole batch. An item the server refused shows as a null
                // entry in added, and its variable gets the configuration error quality.
                objects[i]->Added = true;
                if (!added[i] && objects[i]->BoundVariable)
                    objects[i]->BoundVariable->SetQuality(OPC_QUALITY_CONFIG_ERROR, Document, nullptr, nullptr);
            }
        }
    }
    // The result speaks of the connection; items that could not be added do not change it.
    return 1;
}

// The order matters: the items leave the server while the connection still exists, because
// RemoveItemFromServer works through it, and Disconnect comes after that. The entries in
// m_variableIndex stay and are cleared by ConnectGroup when it meets the same item again.
void COPCThreadMng::DisconnectGroup(COPCGroupObject* group) {
    COPCEditorObject* server = group->Owner;
    m_groupIndex.erase(GroupKey(server, group->Name));
    for (auto* list : {&group->Items, &group->DynamicItems})
        for (COPCItemObject* item : *list) RemoveItemFromServer(item);
    group->Connection.Disconnect();
    m_idleCursor[2] = 0;
    // If a reconnection pass was running, the next idle call starts it again from the first
    // server.
    m_passInProgress = false;
    GetGlobalData().LogOPCClientMessage(opc::IDS_OPC_SERVER_LOST, LOG_COLOUR_NORMAL, server->Node, server->Server,
                                        group->Name);
}

// Returns FALSE when there was nothing to remove, which is harmless; callers use it without
// testing first.
BOOL COPCThreadMng::RemoveItemFromServer(COPCItemObject* item) {
    item->Added = false;
    Item* serverItem = item->ServerItem;
    if (!serverItem || !item->Owner) return FALSE;
    OPCClientDoc& connection = item->Owner->Connection;
    // The variable keeps its value, without a quality change here.
    serverItem->Link = nullptr;
    // Both directions of the link are cut before the server item is removed, so neither object is
    // left pointing at the other.
    item->SetServerItem(nullptr);
    // RemoveCurrentItem takes no argument and works on CurrentItem, so this has to be set just
    // before. The reads in this file follow the same pattern.
    connection.CurrentItem = serverItem;
    connection.RemoveCurrentItem();
    return TRUE;
}

// Replaces the server side of one item, as when its item id has changed. The old server item is
// removed first, so a failure further down leaves the item without one.
BOOL COPCThreadMng::AddItemToServer(COPCItemObject* item) {
    COPCGroupObject* group = item->Owner;
    if (!group || !group->Connection.IsConnected()) return FALSE;
    // The count is kept in a local and put back at the end, so the item's usage survives the
    // removal and the new binding.
    const LONG inUse = item->InUseCount;
    RemoveItemFromServer(item);
    if (!item->BindVariable()) return FALSE;
    VARTYPE type = item->VTType;
    Item* serverItem = group->Connection.AddItem(item->m_strItemID, item->AccessPath, type);
    if (!serverItem) return FALSE;
    serverItem->Link = item;
    item->SetServerItem(serverItem);
    item->InUseCount = inUse;
    item->InUse = inUse > 0;
    return TRUE;
}

// ---- requests --------------------------------------------------------------------------------

int COPCThreadMng::Request(UINT message, WPARAM wParam, LPARAM lParam, DWORD timeout, HANDLE done) {
    // Common path of the requests. Callers must hold m_requestLock, as m_request and m_requestDone
    // serve one request at a time. A waiting call must come from another thread: on this one the
    // handler could not run until the wait had ended.
    if (!done) done = m_requestDone;
    m_request.result = 0;
    // Result and event are cleared before the post. Done afterwards, this could wipe out an answer
    // that came at once; left out, a signal from an earlier request would end the wait too soon.
    ResetEvent(done);
    if (!PostThreadMessage(message, wParam, lParam)) return 0;
    // With timeout 0 the result 1 means that the message was queued and says nothing about its
    // outcome.
    if (timeout == 0) return 1;
    return WaitForSingleObject(done, timeout) == WAIT_OBJECT_0 && m_request.result != 0 ? 1 : 0;
}

int COPCThreadMng::ReconnectItem(COPCItemObject* item, BOOL wait) {
    std::lock_guard guard(m_requestLock);
    return Request(WM_OPC_READD_ITEM, 0, reinterpret_cast<LPARAM>(item), wait ? INFINITE : 0);
}

// Returns the server state number, or -1 when no connected group of the server gave an answer;
// vendor is then left unchanged. The reply is copied while the lock is still held, before another
// request can overwrite it.
int COPCThreadMng::GetServerStatus(COPCEditorObject* server, CString& vendor) {
    std::lock_guard guard(m_requestLock);
    if (!Request(WM_OPC_SERVER_STATUS, 0, reinterpret_cast<LPARAM>(server), INFINITE)) return -1;
    vendor = m_request.replyText;
    return m_request.replyNumber;
}

int COPCThreadMng::RequestConnectGroup(COPCGroupObject* group, BOOL wait) {
    std::lock_guard guard(m_requestLock);
    return Request(WM_OPC_CONNECT, 0, reinterpret_cast<LPARAM>(group), wait ? INFINITE : 0);
}

int COPCThreadMng::RequestConnectServer(COPCEditorObject* server, BOOL wait) {
    std::lock_guard guard(m_requestLock);
    // The wParam tells OnConnect how to read the pointer: 1 for a server with all its groups, 0
    // for a single group.
    return Request(WM_OPC_CONNECT, 1, reinterpret_cast<LPARAM>(server), wait ? INFINITE : 0);
}

int COPCThreadMng::SyncStartupItems() {
    std::lock_guard guard(m_requestLock);
    // The wait is limited by the document's setting. A value of 0 makes Request return right after
    // the post, without waiting for the reads.
    return Request(WM_OPC_SYNC_STARTUP, 0, 0, DWORD(Document->TimeoutDynamicOperation));
}

// active and updateRate carry values both ways. A read replaces both; a write brings back the rate
// the server actually granted. When the call fails they come back as they were passed in.
int COPCThreadMng::AccessGroupState(COPCGroupObject* group, BOOL write, BOOL& active, DWORD& updateRate) {
    std::lock_guard guard(m_requestLock);
    m_request.active = active;
    m_request.updateRate = updateRate;
    const int result = Request(WM_OPC_GROUP_STATE, write ? 1 : 0, reinterpret_cast<LPARAM>(group), INFINITE);
    active = m_request.active;
    updateRate = m_request.updateRate;
    return result;
}

int COPCThreadMng::AddDynamicItem(const CString& node, const CString& server, const CString& groupName, CLSID classId,
                                  const CString& itemId, const CString& variableName) {
    std::lock_guard guard(m_requestLock);
    // A thread message carries just two integers, so the arguments travel in m_request. The lock
    // keeps them unchanged until the handler has finished.
    m_request.node = node;
    m_request.server = server;
    m_request.groupName = groupName;
    m_request.classId = classId;
    m_request.itemId = itemId;
    m_request.variableName = variableName;
    m_request.writeEnable = TRUE;
    m_request.readInitial = TRUE;
    return Request(WM_OPC_ADD_DYNAMIC_ITEM, 0, 0, INFINITE);
}

int COPCThreadMng::RemoveDynamicItem(const CString& variableName) {
    std::lock_guard guard(m_requestLock);
    m_request.variableName = variableName;
    return Request(WM_OPC_REMOVE_DYNAMIC_ITEM, 0, 0, INFINITE);
}

int COPCThreadMng::SetDynamicGroupActive(const CString& node, const CString& server, const CString& groupName,
                                         BOOL wait, BOOL active) {
    std::lock_guard guard(m_requestLock);
    COPCGroupObject* group = nullptr;
    // The group index belongs to this thread: look through the dynamic
    // servers, which only the project's own start changes.
    for (COPCEditorObject* s : Document->DynamicServers)
        if (s->Node == node && s->Server == server)
            if ((group = s->FindGroup(groupName)) != nullptr) break;
    if (!group) return 0;
    if (!wait) return PostThreadMessage(WM_OPC_GROUP_ACTIVE, active, reinterpret_cast<LPARAM>(group)) ? 1 : 0;
    m_request.result = 0;
    // Activation has its own event because its handler also runs for notices that nobody waits
    // for. The result 1 means the notice was handled; whether the server took the new state is not
    // part of it.
    ResetEvent(m_activationDone);
    if (!PostThreadMessage(WM_OPC_GROUP_ACTIVE, active, reinterpret_cast<LPARAM>(group))) return 0;
    return WaitForSingleObject(m_activationDone, INFINITE) == WAIT_OBJECT_0 ? 1 : 0;
}

int COPCThreadMng::ReadItem(COPCItemObject* item, BOOL device) {
    std::lock_guard guard(m_requestLock);
    return Request(WM_OPC_READ_ITEM, device ? 1 : 0, reinterpret_cast<LPARAM>(item), INFINITE);
}

void COPCThreadMng::RequestReconnectAll() {
    // The event is set first and the message then wakes the loop, so the idle call that follows
    // finds the event signalled.
    SetEvent(ReconnectEvent);
    PostThreadMessage(WM_KICKIDLE, 0, 0);
}

// ---- handlers --------------------------------------------------------------------------------

void COPCThreadMng::OnCallbacks(WPARAM serial, LPARAM) { opc::DeliverCallbacks(serial); }

// A server request succeeds when all its groups do, so a server without groups gives 1. The event
// is set on both paths, since the caller may wait without limit.
void COPCThreadMng::OnConnect(WPARAM wParam, LPARAM lParam) {
    if (wParam == 0) {
        m_request.result = ConnectGroup(reinterpret_cast<COPCGroupObject*>(lParam)) ? 1 : 0;
    } else {
        m_request.result = 1;
        for (COPCGroupObject* group : reinterpret_cast<COPCEditorObject*>(lParam)->Groups)
            if (m_bStopRequested || !ConnectGroup(group)) {
                m_request.result = 0;
                break;
            }
    }
    SetEvent(m_requestDone);
}

void COPCThreadMng::OnServerStatus(WPARAM, LPARAM lParam) {
    m_request.replyText.Empty();
    m_request.replyNumber = -1;
    // Each group has a connection of its own, so the first connected one that answers speaks for
    // the server. If none does, the result stays 0, as Request left it.
    for (COPCGroupObject* group : reinterpret_cast<COPCEditorObject*>(lParam)->Groups) {
        if (!group->Connection.IsConnected()) continue;
        OPCSERVERSTATUS* status = nullptr;
        if (SUCCEEDED(group->Connection.Server()->GetStatus(&status)) && status) {
            m_request.replyNumber = LONG(status->dwServerState);
            m_request.replyText = status->szVendorInfo ? status->szVendorInfo : u"";
            FreeStatus(status);
            m_request.result = 1;
            break;
        }
        FreeStatus(status);
    }
    SetEvent(m_requestDone);
}

void COPCThreadMng::OnReadItem(WPARAM device, LPARAM lParam) {
    auto* item = reinterpret_cast<COPCItemObject*>(lParam);
    // An item without a connection or server item is not read, and the result stays 0.
    if (item->Owner && item->Owner->Connection.IsConnected() && item->ServerItem) {
        item->Owner->Connection.CurrentItem = item->ServerItem;
        m_request.result = device ? item->Owner->Connection.SyncReadDevice() : item->Owner->Connection.Read();
    }
    SetEvent(m_requestDone);
}

void COPCThreadMng::OnReaddItem(WPARAM, LPARAM lParam) {
    m_request.result = AddItemToServer(reinterpret_cast<COPCItemObject*>(lParam)) ? 1 : 0;
    SetEvent(m_requestDone);
}

void COPCThreadMng::OnSyncStartup(WPARAM, LPARAM) {
    // Items that are not on the server are passed over, and a failed read leaves its variable
    // alone. The result is 1 in either case: it reports that the round is finished.
    for (COPCItemObject* item : Document->StartupItems)
        if (item->SyncDataStartup && item->ServerItem && item->Owner) {
            item->Owner->Connection.CurrentItem = item->ServerItem;
            if (item->Owner->Connection.Read()) item->UpdateVariable(item->ServerItem);
        }
    m_request.result = 1;
    SetEvent(m_requestDone);
}

// ---- the write queue -------------------------------------------------------------------------

void COPCThreadMng::QueueItemWrite(COPCItemObject* item) {
    bool post = false;
    {
        std::lock_guard guard(m_writeLock);
        // An item waits at most once in the pending list, so several requests before the handler
        // runs become one entry.
        if (std::find(m_writePending.begin(), m_writePending.end(), item) == m_writePending.end())
            m_writePending.push_back(item);
        // One message serves the whole list: when three items are queued before the handler runs,
        // the first posts and the other two just join the list.
        if (!m_writePosted) m_writePosted = post = true;
    }
    if (post && !PostThreadMessage(WM_OPC_WRITE_QUEUE, 0, 0)) {
        std::lock_guard guard(m_writeLock);
        // If the post failed, no handler will clear the flag; left set, it would keep later calls
        // from posting.
        m_writePosted = false;
    }
}

// Takes the item out of both lists, so that no pointer to it remains in them. An item that is not
// queued is no error.
void COPCThreadMng::DequeueItemWrite(COPCItemObject* item) {
    std::lock_guard guard(m_writeLock);
    m_writePending.remove(item);
    m_writeWorking.remove(item);
}

void COPCThreadMng::OnWriteQueue(WPARAM, LPARAM) {
    {
        std::lock_guard guard(m_writeLock);
        // Cleared under the same lock that moves the list. An item queued after this point posts a
        // new message, so none is left waiting without one.
        m_writePosted = false;
        m_writeWorking.splice(m_writeWorking.end(), m_writePending);
    }
    for (;;) {
        COPCItemObject* item = nullptr;
        {
            // The lock covers taking one item and is free again during WriteNext. Queueing is thus
            // not held up by a slow write, and an item queued again meanwhile goes to the pending
            // list for the next message.
            std::lock_guard guard(m_writeLock);
            if (m_writeWorking.empty()) break;
            item = m_writeWorking.front();
            m_writeWorking.pop_front();
        }
        item->WriteNext();
    }
}

// ---- group activation ------------------------------------------------------------------------

void COPCThreadMng::SetGroupActiveState(COPCGroupObject* group, BOOL active, bool* applied) {
    if (applied) *applied = false;
    OPCClientDoc& connection = group->Connection;
    if (!connection.IsConnected() || !connection.Group()) return;
    IOPCGroupStateMgt* state = connection.Group();
    const CString prefix = LoadStringResource(opc::IDS_OPC_GROUP_PROPERTIES);
    DWORD rate = 0;
    BOOL current = FALSE;
    LPWSTR name = nullptr;
    HRESULT hr = state->GetState(&rate, &current, &name, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (FAILED(hr)) {
        connection.ReportError(prefix, hr);
        return;
    }
    if (name) CoTaskMemFree(name);
    const DWORD target = active ? group->UpdateRate : group->NotInUseRefreshRate;
    // Nothing to do when the rate already fits and, for groups that are disabled when unused, the
    // active flag fits too. The early return also keeps repeated notices out of the log.
    if (rate == target && (!group->NotInUseDisableGroup || (current != FALSE) == (active != FALSE))) {
        if (applied) *applied = true;
        return;
    }
    DWORD want = target, revised = 0;
    // Going inactive, the first step changes the rate and keeps the active flag as it is;
    // disabling follows below if it is needed.
    BOOL wantActive = active ? TRUE : current;
    hr = state->SetState(&want, &revised, &wantActive, nullptr, nullptr, nullptr, nullptr);
    if (FAILED(hr)) {
        connection.ReportError(prefix, hr);
        if (active) connection.Refresh();
    } else if (active || (revised == target && !group->NotInUseDisableGroup)) {
        if (applied) *applied = true;
        if (active) connection.Refresh();
    } else {
        if (!group->NotInUseDisableGroup)
            GetGlobalData().LogOPCClientMessage(opc::IDS_OPC_RATE_REFUSED, LOG_COLOUR_NORMAL, group->Name);
        want = target;
        wantActive = FALSE;
        hr = state->SetState(&want, &revised, &wantActive, nullptr, nullptr, nullptr, nullptr);
        if (FAILED(hr))
            connection.ReportError(prefix, hr);
        else if (applied)
            *applied = true;
    }
    GetGlobalData().LogOPCClientMessage(opc::IDS_OPC_GROUP_STATE, LOG_COLOUR_NORMAL, group->Name,
                                        LoadStringResource(active ? opc::IDS_OPC_YES : opc::IDS_OPC_NO));
}

void COPCThreadMng::OnGroupActive(WPARAM wParam, LPARAM lParam) {
    auto* group = reinterpret_cast<COPCGroupObject*>(lParam);
    // Only groups this client still knows: a late notice for a group that
    // was removed meanwhile is dropped.
    bool known = false;
    for (int list = 0; list < 3 && !known; ++list)
        for (COPCEditorObject* server : *ServerList(list))
            if (std::find(server->Groups.begin(), server->Groups.end(), group) != server->Groups.end()) {
                known = true;
                break;
            }
    bool applied = false;
    if (known) SetGroupActiveState(group, wParam != 0, &applied);
    if (applied) m_request.result = 1;
    // Set even for a dropped notice, so a caller in SetDynamicGroupActive does not wait forever.
    SetEvent(m_activationDone);
}

void COPCThreadMng::QueueGroupCheck(COPCGroupObject* group) {
    bool post = false;
    {
        std::lock_guard guard(m_checkLock);
        if (std::find(m_checkPending.begin(), m_checkPending.end(), group) != m_checkPending.end()) return;
        m_checkPending.push_back(group);
        // The first entry wakes the idle loop; later ones find the list already waiting and need
        // no message of their own.
        post = m_checkPending.size() == 1;
    }
    if (post) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

// Collects names without posting, so a notifier can report in several portions and finish with one
// PostInUseBatch. Empty names are skipped, and for a repeated name the last state counts.
void COPCThreadMng::NoteInUse(const CString* names, int count, BOOL inUse) {
    std::lock_guard guard(m_inUseLock);
    for (int i = 0; i < count; ++i)
        if (!names[i].IsEmpty()) m_inUseNames[names[i]] = inUse;
}

void COPCThreadMng::PostInUseBatch() {
    bool any;
    {
        std::lock_guard guard(m_inUseLock);
        any = !m_inUseNames.empty();
    }
    if (any) PostThreadMessage(WM_OPC_IN_USE, 0, 0);
}

// The items and groups are this thread's: the notifier's names are applied
// here, and each touched group goes through the group check.
void COPCThreadMng::OnInUse(WPARAM, LPARAM) {
    std::unordered_map<CString, BOOL> names;
    {
        std::lock_guard guard(m_inUseLock);
        // The swap empties the shared map in one step, so the notifier is not blocked while the
        // items are searched.
        names.swap(m_inUseNames);
    }
    if (!Document) return;
    for (int list = 0; list < 3; ++list)
        for (COPCEditorObject* server : *ServerList(list))
            for (COPCGroupObject* group : server->Groups) {
                bool touched = false;
                for (auto* items : {&group->Items, &group->DynamicItems})
                    for (COPCItemObject* item : *items) {
                        auto found = names.find(item->Variable);
                        if (found == names.end()) continue;
                        // A bound variable's own count takes precedence over the reported flag,
                        // since it may have moved on since the notice. Without a variable the flag
                        // stands in as 1 or 0.
                        item->InUseCount =
                            item->BoundVariable ? LONG(item->BoundVariable->InUseCount) : (found->second ? 1 : 0);
                        item->InUse = item->InUseCount > 0;
                        touched = true;
                    }
                if (touched) QueueGroupCheck(group);
            }
}

// Decides whether the group should be active, looking at either its configured or its dynamic
// items. DesiredActive is the upper limit; under in-use management at least one item must also be
// in use. Counts of 0, 0 and 2 give active, while all zero gives inactive.
void COPCThreadMng::CheckTwin(COPCGroupObject* group, bool configuredItems) {
    bool wanted = group->DesiredActive;
    if (wanted && InUseManaged()) {
        wanted = false;
        for (COPCItemObject* item : configuredItems ? group->Items : group->DynamicItems)
            if (item->InUseCount >= 1) {
                wanted = true;
                break;
            }
    }
    SetGroupActiveState(group, wanted);
}

void COPCThreadMng::ProcessGroupCheck() {
    COPCGroupObject* group = nullptr;
    {
        std::lock_guard guard(m_checkLock);
        // Pending groups are taken over as a block once the working list is empty. One group is
        // handled per call, and since it leaves the list before its check, it can be queued again
        // meanwhile.
        if (m_checkWorking.empty()) m_checkWorking.splice(m_checkWorking.end(), m_checkPending);
        if (m_checkWorking.empty()) return;
        group = m_checkWorking.front();
        m_checkWorking.pop_front();
    }
    CheckTwin(group, true);
    auto twin = m_twin.find(group);
    if (twin != m_twin.end()) {
        // The dynamic twin follows the configured group's wish, but its usage is judged by its own
        // dynamic items.
        twin->second->DesiredActive = group->DesiredActive.load();
        CheckTwin(twin->second, false);
    }
}

void COPCThreadMng::OnGroupState(WPARAM write, LPARAM lParam) {
    auto* group = reinterpret_cast<COPCGroupObject*>(lParam);
    OPCClientDoc& connection = group->Connection;
    const CString prefix = LoadStringResource(opc::IDS_OPC_GROUP_PROPERTIES);
    if (connection.IsConnected() && connection.Group()) {
        IOPCGroupStateMgt* state = connection.Group();
        DWORD rate = 0;
        BOOL active = FALSE;
        HRESULT hr = state->GetState(&rate, &active, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        // The state is read before a write as well, so a group that does not answer fails here and
        // is not written.
        if (SUCCEEDED(hr) && write) {
            DWORD want = m_request.updateRate, revised = 0;
            BOOL wantActive = m_request.active;
            hr = state->SetState(&want, &revised, &wantActive, nullptr, nullptr, nullptr, nullptr);
            if (SUCCEEDED(hr)) m_request.updateRate = revised;
        } else if (SUCCEEDED(hr)) {
            m_request.updateRate = rate;
            m_request.active = active;
        }
        if (FAILED(hr))
            connection.ReportError(prefix, hr);
        else
            m_request.result = 1;
    }
    SetEvent(m_requestDone);
}

// ---- dynamic items ---------------------------------------------------------------------------

void COPCThreadMng::OnAddDynamicItem(WPARAM, LPARAM) {
    // The work is split off so that its many return paths all lead to the one SetEvent below.
    m_request.result = DoAddDynamicItem();
    SetEvent(m_requestDone);
}

void COPCThreadMng::OnRemoveDynamicItem(WPARAM, LPARAM) {
    m_request.result = DoRemoveDynamicItem();
    SetEvent(m_requestDone);
}

// Finds or creates server, group and item for one variable, then puts the item on the server. New
// objects are provisional until the end: a failure goes through giveUp, which undoes just what
// this call created.
int COPCThreadMng::DoAddDynamicItem() {
    const auto& r = m_request;
    const CString key = r.node + r.server + r.groupName;
    COPCGroupObject* group = nullptr;
    COPCEditorObject* server = nullptr;
    bool newServer = false, newGroup = false;
    COPCEditorObject* configured = nullptr;
    // A configured server of the same node and name serves as the model for settings; the dynamic
    // item does not become part of it.
    for (COPCEditorObject* s : Document->Servers)
        if (s->Node == r.node && s->Server == r.server) {
            configured = s;
            break;
        }
    if (auto it = m_groupIndex.find(key); it != m_groupIndex.end()) {
        group = it->second;
        server = group->Owner;
    } else {
        for (COPCEditorObject* s : Document->DynamicServers)
            if (s->Node == r.node && s->Server == r.server) {
                server = s;
                group = s->FindGroup(r.groupName);
                break;
            }
        if (!server) {
            server = new COPCEditorObject(Document);
            server->Node = r.node;
            server->Server = r.server;
            server->ClassID = r.classId;
            if (configured) {
                server->ReReadDynamicItems = configured->ReReadDynamicItems;
                server->SyncOPCDynamicItemsAtStartup = configured->SyncOPCDynamicItemsAtStartup;
                server->ReconnectTime = configured->ReconnectTime;
                server->WatchdogTime = configured->WatchdogTime;
            }
            newServer = true;
        }
    }
    if (!group) {
        group = new COPCGroupObject(server);
        group->Name = r.groupName;
        group->UpdateRate = Document->RefreshRateDynamicOPC;
        group->Active = true;
        group->DesiredActive = true;
        group->DeadBand = 0;
        group->TimeBias = 0;
        group->LocalID = 0;
        if (configured)
            if (COPCGroupObject* model = configured->FindGroup(r.groupName)) {
                group->CopySettings(*model);
                group->DesiredActive = model->Active;
                // The pair is recorded in both directions: ProcessGroupCheck goes from the
                // configured group to its twin, and removal goes back from the twin.
                m_twin[model] = group;
                m_twinReverse[group] = model;
            }
        server->Groups.push_back(group);
        group->BindSubscriptionVariable();
        newGroup = true;
    }
    auto giveUp = [&](COPCItemObject* newItem) {
        if (newItem) {
            // The entry is erased when it points to this very item; another item may be the one
            // registered for the variable.
            if (auto it = m_variableIndex.find(newItem->Variable); it != m_variableIndex.end() && it->second == newItem)
                m_variableIndex.erase(it);
            if (group->Connection.IsConnected()) RemoveItemFromServer(newItem);
            delete newItem;
        }
        if (newGroup) {
            if (auto it = m_twinReverse.find(group); it != m_twinReverse.end()) {
                m_twin.erase(it->second);
                m_twinReverse.erase(it);
            }
            m_groupIndex.erase(key);
            // The connection is released and the group leaves its server's list before it is
            // deleted, so the server keeps no dangling pointer. A new server goes last and is not
            // in m_ownServers yet.
            group->Release();
            std::erase(server->Groups, group);
            delete group;
        }
        if (newServer) delete server;
        return 0;
    };
    if (group->Enabled && !group->Connection.IsConnected()) ConnectGroup(group);
    // Tested again because a disabled group may go on without a connection, while an enabled one
    // must have it.
    if (group->Enabled && !group->Connection.IsConnected()) {
        GetGlobalData().LogOPCClientText(FormatResourceString(opc::IDS_OPC_CANNOT_CONNECT, r.node, r.server));
        return giveUp(nullptr);
    }
    COPCItemObject* item = nullptr;
    for (auto* list : {&group->Items, &group->DynamicItems}) {
        for (COPCItemObject* candidate : *list)
            if (candidate->Variable == r.variableName) {
                item = candidate;
                break;
            }
        if (item) break;
    }
    if (item) {
        // When the group already has an item for this variable, that object is reused. A change
        // from item "A.1" to "A.2" keeps the object, and AddItemToServer exchanges the server
        // item. If that fails, the item stays in its group and the result is 0.
        item->m_strItemID = r.itemId;
        item->EnableWrite = r.writeEnable != FALSE;
        if (group->Enabled) AddItemToServer(item);
        m_variableIndex[item->Variable] = item;
        if (item->BoundVariable) item->InUseCount = item->BoundVariable->InUseCount;
        if (group->Enabled && !item->ServerItem) {
            GetGlobalData().LogOPCClientText(FormatResourceString(opc::IDS_OPC_ITEM_ERROR, r.itemId, r.variableName));
            return 0;
        }
        if (item->ServerItem && r.readInitial) {
            group->Connection.CurrentItem = item->ServerItem;
            if (group->Connection.Read()) item->UpdateVariable(item->ServerItem);
        }
        return 1;
    }
    item = new COPCItemObject(group);
    item->m_strItemID = r.itemId;
    item->Variable = r.variableName;
    item->EnableWrite = r.writeEnable != FALSE;
    item->ReRead = server->ReReadDynamicItems;
    item->SyncDataStartup = server->SyncOPCDynamicItemsAtStartup;
    if (!item->BindVariable()) {
        GetGlobalData().LogOPCClientText(FormatResourceString(opc::IDS_OPC_NO_VARIABLE, r.variableName, r.itemId));
        return giveUp(item);
    }
    Item* serverItem = nullptr;
    if (group->Enabled) {
        VARTYPE type = item->VTType;
        serverItem = group->Connection.AddItem(item->m_strItemID, item->AccessPath, type);
    }
    // Registered before the server's answer is examined; giveUp takes the entry out again if the
    // item was refused.
    m_variableIndex[item->Variable] = item;
    item->InUseCount = item->BoundVariable->InUseCount;
    if (group->Enabled) {
        if (!serverItem) {
            GetGlobalData().LogOPCClientText(FormatResourceString(opc::IDS_OPC_ITEM_ERROR, r.itemId, r.variableName));
            return giveUp(item);
        }
        serverItem->Link = item;
        item->SetServerItem(serverItem);
        if (r.readInitial) {
            group->Connection.CurrentItem = serverItem;
            if (group->Connection.Read()) item->UpdateVariable(serverItem);
        }
    }
    // From here on the group owns the item, as no step below can fail.
    group->DynamicItems.push_back(item);
    m_passInProgress = false;
    m_idleCursor[2] = 0;
    if (newServer) {
        // A new server is entered in the index even if its group is disabled and has no
        // connection. DoAddDynamicItem finds servers of m_ownServers again through this key, not
        // by searching that list.
        m_groupIndex[key] = group;
        m_ownServers.push_back(server);
    } else if (group->Connection.IsConnected()) {
        m_groupIndex[key] = group;
    }
    return 1;
}

int COPCThreadMng::DoRemoveDynamicItem() {
    auto it = m_variableIndex.find(m_request.variableName);
    if (it == m_variableIndex.end()) return 0;
    COPCItemObject* item = it->second;
    // The index entry goes first, so the variable is free for another item whatever happens to
    // this one below.
    m_variableIndex.erase(it);
    RemoveItemFromServer(item);
    COPCGroupObject* group = item->Owner;
    if (!group) return 1;
    auto dyn = std::find(group->DynamicItems.begin(), group->DynamicItems.end(), item);
    if (dyn == group->DynamicItems.end()) return 1;  // a configured item stays in its group
    group->DynamicItems.erase(dyn);
    // Has to come before the delete, because the key is read from the item.
    group->VariableMap.erase(item->Variable);
    delete item;
    if (!group->DynamicItems.empty() || !group->Items.empty()) return 1;
    COPCEditorObject* server = group->Owner;
    // The last item takes its group along. Releasing, leaving the server's list and erasing the
    // index key precede the delete, as they still need the group or its name.
    group->Release();
    std::erase(server->Groups, group);
    m_groupIndex.erase(GroupKey(server, group->Name));
    if (auto t = m_twinReverse.find(group); t != m_twinReverse.end()) {
        m_twin.erase(t->second);
        m_twinReverse.erase(t);
    }
    delete group;
    if (server->Groups.empty()) {
        // An empty server is deleted when this thread created it; one that belongs to the document
        // stays, even without groups.
        auto own = std::find(m_ownServers.begin(), m_ownServers.end(), server);
        if (own != m_ownServers.end()) {
            m_ownServers.erase(own);
            delete server;
            // The list has become shorter, so its idle cursor starts over, and a reconnection pass
            // under way begins again.
            m_idleCursor[2] = 0;
            m_passInProgress = false;
        }
    }
    return 1;
}
