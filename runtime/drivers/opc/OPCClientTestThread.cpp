// COPCClientTestThread: the probes of OPC items for the dynamic variables.
#include "platform/platform.h"

#include "runtime/drivers/opc/OPCClientTestThread.h"

#include "platform/com/ClassRegistry.h"
#include "runtime/drivers/opc/OPCClientDoc.h"
#include "runtime/drivers/opc/OPCEditorDoc.h"
#include "runtime/drivers/opc/OPCStrings.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"

#include <algorithm>

// A caller's TestItem or DisconnectAll is turned into a posted message that this thread answers,
// while the caller waits on one event. Request and result travel through shared fields under
// m_fieldLock, and a serial number raised per request lets the thread drop answers that come too
// late. OnTestItem keeps its connections in a map by node plus server, up to the pool size, and
// reconnects a closed one when it is next probed. Servers that time out go on a list that TestItem
// checks before it posts anything.
IMPLEMENT_DYNCREATE(COPCClientTestThread, CSafeWinThreadPointer)

BEGIN_THREAD_MESSAGE_MAP(COPCClientTestThread, CSafeWinThreadPointer)
ON_THREAD_MESSAGE(WM_OPC_TEST_ITEM, OnTestItem)
ON_THREAD_MESSAGE(WM_OPC_TEST_DISCONNECT, OnTestDisconnect)
ON_THREAD_MESSAGE(opc::WM_OPC_CALLBACKS, OnCallbacks)
END_THREAD_MESSAGE_MAP()

COPCClientTestThread::COPCClientTestThread() {
    opc::RegisterOPCStrings();
    // Auto-reset and initially unsignalled: the wait that succeeds also consumes the signal, so
    // one answer wakes one request.
    m_done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

COPCClientTestThread::~COPCClientTestThread() { CloseHandle(m_done); }

// Without an Owner the wait is 5000 ms. A negative setting becomes 0, because the cast alone would
// turn -1 into 0xFFFFFFFF, an endless wait.
DWORD COPCClientTestThread::Timeout() const {
    const LONG t = Owner ? Owner->TimeoutOPCClientTest : 5000;
    return t < 0 ? 0 : DWORD(t);
}

// A failed CoInitializeEx still returns TRUE, so the thread keeps running and answering requests.
// m_comInitialised then stays false, which keeps ExitInstance from an unmatched CoUninitialize.
BOOL COPCClientTestThread::InitInstance() {
    plat::SetThreadName("shmi-opcprobe");
    CSafeWinThreadPointer::InitInstance();
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        // A log line in place of a message box: nobody may be there to close it.
        GetGlobalData().LogSystemMessage(opc::IDS_OPC_OLE_FAILED, LOG_COLOUR_NORMAL);
    } else {
        m_comInitialised = true;
    }
    return TRUE;
}

int COPCClientTestThread::ExitInstance() {
    // The connections hold COM interface pointers, so they are closed and deleted before
    // CoUninitialize.
    for (auto& [key, connection] : m_connections) {
        connection->Disconnect();
        delete connection;
    }
    m_connections.clear();
    m_classIds.clear();
    m_connectionOrder.clear();
    if (m_comInitialised) CoUninitialize();
    m_comInitialised = false;
    return CSafeWinThreadPointer::ExitInstance();
}

// One time stamp serves the whole list, so each new failure also extends the refusal of the
// servers already on it.
void COPCClientTestThread::RememberFailure(const CString& key) {
    std::lock_guard guard(m_failLock);
    m_failedKeys.push_back(key);
    m_lastFailure = GetTickCount();
}

void COPCClientTestThread::ForgetFailures() {
    std::lock_guard guard(m_failLock);
    m_failedKeys.clear();
    m_lastFailure = GetTickCount();
}

size_t COPCClientTestThread::CachedConnections() {
    std::lock_guard guard(m_fieldLock);
    return m_connections.size();
}

BOOL COPCClientTestThread::TestItem(const CString& node, const CString& server, const CString& itemId, CLSID& classId,
                                    VARTYPE& type, WORD& count) {
    std::lock_guard request(m_requestLock);
    DWORD serial;
    {
        std::lock_guard fields(m_fieldLock);
        // The new serial makes an earlier probe that is still running discard its result. The
        // reset drops a signal that such a probe set after its caller had given up.
        serial = ++m_serial;
        m_resultFlag = FALSE;
        ResetEvent(m_done);
        m_node = node;
        m_server = server;
        m_item = itemId;
        m_resultType = 0;
        m_resultCount = 0;
    }
    const CString key = node + server;
    const DWORD timeout = Timeout();
    {
        std::lock_guard guard(m_failLock);
        // The refusal lasts as long as the timeout itself. The unsigned difference also holds when
        // the tick count wraps: from 0xFFFFFF00 to 0x00000100 it gives 0x200, which is 512 ms.
        if (GetTickCount() - m_lastFailure > timeout) {
            m_failedKeys.clear();
            m_lastFailure = GetTickCount();
        }
        if (std::find(m_failedKeys.begin(), m_failedKeys.end(), key) != m_failedKeys.end()) return FALSE;
    }
    if (!PostThreadMessage(WM_OPC_TEST_ITEM, serial, 0)) {
        RememberFailure(key);
        return FALSE;
    }
    if (!WaitForObjectPumpingMessages(m_done, timeout)) {
        RememberFailure(key);
        GetGlobalData().LogSystemMessage(opc::IDS_OPC_PROBE_TIMEOUT, LOG_COLOUR_NORMAL);
        return FALSE;
    }
    std::lock_guard fields(m_fieldLock);
    if (!m_resultFlag) return FALSE;
    classId = m_resultClassId;
    type = m_resultType;
    count = WORD(m_resultCount);
    return TRUE;
}

void COPCClientTestThread::OnTestItem(WPARAM serial, LPARAM) {
    CString node, server, itemId, accessPath;
    {
        std::lock_guard fields(m_fieldLock);
        // A request that timed out and was replaced: the new one has its own message.
        if (serial != m_serial) return;
        node = m_node;
        server = m_server;
        itemId = m_item;
        accessPath = m_accessPath;
    }
    const CString key = node + server;
    OPCClientDoc* connection = nullptr;
    CLSID classId{};
    // The lookup needs no lock because this thread alone changes the maps. Changes made here take
    // m_fieldLock, since CachedConnections reads the size from another thread.
    if (auto found = m_connections.find(key); found != m_connections.end()) {
        connection = found->second;
        classId = m_classIds[key];
    } else {
        auto fresh = std::make_unique<OPCClientDoc>();
        if (const HRESULT hr = CLSIDFromProgID(server.GetString(), &classId); FAILED(hr)) {
            const CString text = node.IsEmpty() ? FormatResourceString(opc::IDS_OPC_LOCATE_ERROR, server)
                                                : FormatResourceString(opc::IDS_OPC_LOCATE_ERROR_NODE, server, node);
            // The event is set although nothing was found: TestItem had cleared the result flag,
            // so its caller gets FALSE at once instead of waiting out the timeout.
            fresh->ReportError(text + u" ", hr);
            if (serial == m_serial) SetEvent(m_done);
            return;
        }
        connection = fresh.release();
        std::lock_guard fields(m_fieldLock);
        m_connections[key] = connection;
        m_classIds[key] = classId;
        m_connectionOrder.push_back(key);
    }
    // The order list records creation, not use, so the oldest connection goes first and the one
    // for this probe is skipped. With a pool of 5 and A to E open, a probe of F closes A. The
    // minimum of 1 leaves room for the current connection.
    while (m_connections.size() > std::max<DWORD>(1, Owner ? Owner->PoolOPCClientTest : 5)) {
        auto victim = std::find_if(m_connectionOrder.begin(), m_connectionOrder.end(),
                                   [&](const CString& k) { return k != key; });
        if (victim == m_connectionOrder.end()) break;
        OPCClientDoc* old;
        {
            std::lock_guard fields(m_fieldLock);
            old = m_connections[*victim];
            m_connections.erase(*victim);
            m_classIds.erase(*victim);
            m_connectionOrder.erase(victim);
        }
        // Done outside the lock, so that a slow server does not hold up callers that need the
        // fields.
        old->Disconnect();
        delete old;
    }

    VARTYPE type = 0;
    DWORD count = 0;
    BOOL found = FALSE;
    // An exception ends the probe but not the handler: the code below still publishes what is
    // known and wakes the caller.
    try {
        if (!connection->IsConnected()) connection->Connect(node, server, classId);
        if (connection->IsConnected()) {
            if (Item* item = connection->AddItem(itemId, accessPath, type)) {
                found = TRUE;
                connection->CurrentItem = item;
                if ((type & VT_ARRAY) && connection->Read() && (item->Value.vt & VT_ARRAY) && item->Value.parray) {
                    // Only the first dimension is counted: bounds 0 and 9 give 10 elements. The
                    // starting values 0 and -1 give 0 if the bounds cannot be read.
                    LONG lower = 0, upper = -1;
                    SafeArrayGetLBound(item->Value.parray, 1, &lower);
                    SafeArrayGetUBound(item->Value.parray, 1, &upper);
                    count = DWORD(upper - lower + 1);
                }
                // The item goes but the connection stays open, ready for the next probe of this
                // server.
                connection->RemoveCurrentItem();
            }
        }
    } catch (...) {}
    std::lock_guard fields(m_fieldLock);
    if (serial != m_serial) return;
    m_resultType = type;
    m_resultCount = count;
    m_resultFlag = found;
    m_resultClassId = classId;
    SetEvent(m_done);
}

// Shares the request lock, serial and event with TestItem, so the two cannot overlap. FALSE means
// the message could not be posted, the wait ran out, or a connection threw while closing.
BOOL COPCClientTestThread::DisconnectAll() {
    std::lock_guard request(m_requestLock);
    DWORD serial;
    {
        std::lock_guard fields(m_fieldLock);
        serial = ++m_serial;
        m_resultFlag = FALSE;
        ResetEvent(m_done);
    }
    if (!PostThreadMessage(WM_OPC_TEST_DISCONNECT, serial, 0)) return FALSE;
    if (WaitForSingleObject(m_done, Timeout()) != WAIT_OBJECT_0) return FALSE;
    std::lock_guard fields(m_fieldLock);
    return m_resultFlag;
}

void COPCClientTestThread::OnTestDisconnect(WPARAM serial, LPARAM) {
    BOOL ok = TRUE;
    // The closed connections stay in the map, and OnTestItem connects them again on demand. The
    // try block is inside the loop so that one failure does not keep the rest open.
    for (auto& [key, connection] : m_connections) {
        try {
            connection->Disconnect();
        } catch (...) {
            ok = FALSE;
        }
    }
    std::lock_guard fields(m_fieldLock);
    if (serial != m_serial) return;
    m_resultFlag = ok;
    SetEvent(m_done);
}

// This serial names a connection, not a request, so it is not compared with m_serial.
void COPCClientTestThread::OnCallbacks(WPARAM serial, LPARAM) { opc::DeliverCallbacks(serial); }
