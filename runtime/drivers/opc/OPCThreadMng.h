// COPCThreadMng: the OPC client thread. Every call into an OPC server is
// made here; other threads post requests and, where they need an answer,
// wait for it.
#pragma once

#include "platform/platform.h"
#include "runtime/foundation/SafeWinThreadPointer.h"

#include <list>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

// Funnels work onto one MFC message-loop thread. A synchronous call passes its arguments through
// the message words or the single m_request block, goes out through Request under a WM_OPC_ code
// and gets its answer back from the block, so m_requestLock has to admit one caller at a time.
// Asynchronous entries collect pointers or names in containers that have locks of their own.
// Groups and items travel as plain pointers, so they must outlive whatever still refers to them.
class COPCEditorDoc;
class COPCEditorObject;
class COPCGroupObject;
class COPCItemObject;

// The values lie in the WM_APP range, 0x8000 to 0xBFFF, clear of the system's own messages. Each
// must stay distinct, because the message map picks a handler by number.
enum : UINT {
    WM_OPC_GROUP_ACTIVE = 0x800A,
    WM_OPC_ADD_DYNAMIC_ITEM = 0x800B,
    WM_OPC_GROUP_STATE = 0x800C,
    WM_OPC_REMOVE_DYNAMIC_ITEM = 0x800D,
    WM_OPC_SYNC_STARTUP = 0x800E,
    WM_OPC_CONNECT = 0x8012,
    WM_OPC_SERVER_STATUS = 0x8013,
    WM_OPC_READ_ITEM = 0x8014,
    WM_OPC_READD_ITEM = 0x8015,
    WM_OPC_WRITE_QUEUE = 0x8016,
    WM_OPC_IN_USE = 0x8017,
};

class COPCThreadMng : public CSafeWinThreadPointer {
    DECLARE_DYNCREATE(COPCThreadMng)
public:
    COPCThreadMng();
    ~COPCThreadMng() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL OnIdle(LONG count) override;

    // ---- synchronous requests (never from this thread)
    int ReconnectItem(COPCItemObject* item, BOOL wait);
    int GetServerStatus(COPCEditorObject* server, CString& vendor);
    int RequestConnectGroup(COPCGroupObject* group, BOOL wait);
    int RequestConnectServer(COPCEditorObject* server, BOOL wait);
    int SyncStartupItems();
    // One call serves both directions: with write set, the two references carry values in,
    // otherwise they bring them back. A caller needs variables of its own even for a write.
    int AccessGroupState(COPCGroupObject* group, BOOL write, BOOL& active, DWORD& updateRate);
    int AddDynamicItem(const CString& node, const CString& server, const CString& groupName, CLSID classId,
                       const CString& itemId, const CString& variableName);
    int RemoveDynamicItem(const CString& variableName);
    int SetDynamicGroupActive(const CString& node, const CString& server, const CString& groupName, BOOL wait,
                              BOOL active);
    int ReadItem(COPCItemObject* item, BOOL device);

    // ---- asynchronous entries (any thread)
    void QueueGroupCheck(COPCGroupObject* group);
    void QueueItemWrite(COPCItemObject* item);
    // The queue holds plain pointers, so an item has to leave it before it is destroyed.
    void DequeueItemWrite(COPCItemObject* item);
    void RequestReconnectAll();
    // In-use changes of the database's notifier: names of one variable and
    // its state (the latest state of a name wins); the end of its batch.
    void NoteInUse(const CString* names, int count, BOOL inUse);
    void PostInUseBatch();
    // Hands out the handle itself, not a duplicate: callers may wait on it but must not close it.
    HANDLE InitialisedEvent() const { return m_initialised; }

    // ---- on this thread
    int ConnectGroup(COPCGroupObject* group);
    void DisconnectGroup(COPCGroupObject* group);
    void SetGroupActiveState(COPCGroupObject* group, BOOL active, bool* applied = nullptr);
    BOOL RemoveItemFromServer(COPCItemObject* item);
    BOOL AddItemToServer(COPCItemObject* item);
    bool InUseManaged() const;

    COPCEditorDoc* Document = nullptr;
    BOOL Watchdog = FALSE;
    HANDLE ReconnectEvent;
    BOOL StopFlag() const { return m_bStopRequested; }
    // Held while a request runs: the run-time items change only then.
    std::mutex& ItemLock() { return m_requestLock; }

protected:
    void OnGroupActive(WPARAM, LPARAM);
    void OnAddDynamicItem(WPARAM, LPARAM);
    void OnGroupState(WPARAM, LPARAM);
    void OnRemoveDynamicItem(WPARAM, LPARAM);
    void OnSyncStartup(WPARAM, LPARAM);
    void OnConnect(WPARAM, LPARAM);
    void OnServerStatus(WPARAM, LPARAM);
    void OnReadItem(WPARAM, LPARAM);
    void OnReaddItem(WPARAM, LPARAM);
    void OnWriteQueue(WPARAM, LPARAM);
    void OnCallbacks(WPARAM, LPARAM);
    void OnInUse(WPARAM, LPARAM);
    DECLARE_THREAD_MESSAGE_MAP()

private:
    int Request(UINT message, WPARAM wParam, LPARAM lParam, DWORD timeout, HANDLE done = nullptr);
    void ConnectAllGroups();
    void InitGroupActivation();
    void ProcessGroupCheck();
    void CheckTwin(COPCGroupObject* group, bool desired);
    // Without parameters of its own, it depends on the node, server, group, class, item and
    // variable already being in m_request.
    int DoAddDynamicItem();
    int DoRemoveDynamicItem();
    std::vector<COPCEditorObject*>* ServerList(int index);

    HANDLE m_initialised;
    HANDLE m_requestDone, m_activationDone;
    // COM needs one CoUninitialize for each successful initialisation, made on the same thread.
    bool m_comInitialised = false;
    // connection pass and idle cursors over: configured, dynamic, own servers
    bool m_passInProgress = false;
    // Positions rather than iterators, so a list that grows between two steps does not invalidate
    // them.
    size_t m_passCursor[3]{}, m_idleCursor[3]{};
    std::vector<COPCEditorObject*> m_ownServers;
    std::unordered_map<CString, COPCGroupObject*> m_groupIndex;
    std::unordered_map<CString, COPCItemObject*> m_variableIndex;
    std::map<COPCGroupObject*, COPCGroupObject*> m_twin, m_twinReverse;
    std::mutex m_writeLock, m_checkLock;
    // An item may sit in either list, so taking one out means looking through both.
    std::list<COPCItemObject*> m_writePending, m_writeWorking;
    bool m_writePosted = false;
    std::list<COPCGroupObject*> m_checkPending, m_checkWorking;
    std::mutex m_inUseLock;
    // One entry per name: TRUE followed by FALSE within a batch leaves a single FALSE.
    std::unordered_map<CString, BOOL> m_inUseNames;

    // the request block
    std::mutex m_requestLock;
    // These defaults apply once, at construction; afterwards a field keeps the previous request's
    // value until it is set again.
    struct {
        int result = 0;
        BOOL active = FALSE;
        DWORD updateRate = 0;
        CString node, server, groupName, itemId, variableName, replyText;
        CLSID classId{};
        BOOL writeEnable = TRUE, readInitial = TRUE;
        LONG replyNumber = -1;
    } m_request;
};
