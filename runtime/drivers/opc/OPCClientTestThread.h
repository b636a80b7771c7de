// COPCClientTestThread: finds out, for an OPC item that no project
// configures, its canonical data type, its element count and the class id
// of its server, by connecting, adding the item, reading it once and
// removing it again. It keeps a few server connections open for repeated
// probes and refuses, for a while, servers that did not answer in time.
#pragma once

#include "platform/platform.h"
#include "platform/com/Guid.h"
#include "runtime/foundation/SafeWinThreadPointer.h"

#include <list>
#include <mutex>
#include <unordered_map>

class COPCEditorDoc;
class OPCClientDoc;

enum : UINT {
    WM_OPC_TEST_ITEM = 0x8001,
    WM_OPC_TEST_DISCONNECT = 0x8002,
};

class COPCClientTestThread : public CSafeWinThreadPointer {
    DECLARE_DYNCREATE(COPCClientTestThread)
public:
    COPCClientTestThread();
    ~COPCClientTestThread() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // ---- on the caller's thread, while it pins this object
    BOOL TestItem(const CString& node, const CString& server, const CString& itemId, CLSID& classId, VARTYPE& type,
                  WORD& count);
    BOOL DisconnectAll();
    // Forgets the servers that did not answer.
    void ForgetFailures();

    COPCEditorDoc* Owner = nullptr;

    // Open connections (read by tests while the thread is idle).
    size_t CachedConnections();

protected:
    void OnTestItem(WPARAM, LPARAM);
    void OnTestDisconnect(WPARAM, LPARAM);
    void OnCallbacks(WPARAM, LPARAM);
    DECLARE_THREAD_MESSAGE_MAP()

private:
    DWORD Timeout() const;
    void RememberFailure(const CString& key);

    HANDLE m_done;
    std::mutex m_requestLock;
    // Guards the request and result fields: a probe that timed out may
    // still finish on the thread while the next request is set up.
    std::mutex m_fieldLock;
    DWORD m_serial = 0;
    VARTYPE m_resultType = 0;
    BOOL m_resultFlag = FALSE;
    DWORD m_resultCount = 0;
    CString m_node, m_server, m_item, m_accessPath;
    CLSID m_resultClassId{};

    // ---- the test thread's own
    std::unordered_map<CString, OPCClientDoc*> m_connections;
    std::unordered_map<CString, CLSID> m_classIds;
    std::list<CString> m_connectionOrder;
    bool m_comInitialised = false;

    std::mutex m_failLock;
    std::list<CString> m_failedKeys;
    DWORD m_lastFailure = 0;
};
