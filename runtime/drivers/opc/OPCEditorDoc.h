// The OPC DA client of one project: its settings document COPCEditorDoc,
// the configured servers (COPCEditorObject) and their groups
// (COPCGroupObject). Items are COPCItemObject (runtime/drivers/OPCItemObject.h).
#pragma once

#include "platform/platform.h"
#include "platform/com/Guid.h"
#include "runtime/drivers/OPCItemObject.h"
#include "runtime/drivers/opc/OPCClientDoc.h"
#include "runtime/foundation/ThreadInterface.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/OPCClientLink.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <atomic>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

class CDBVariableDoc;
class COPCEditorDoc;
class COPCEditorObject;
class COPCClientTestThread;
class COPCThreadMng;
namespace markup {
class CMarkupArchive;
}

class COPCGroupObject : public CPropertyBaseUpdater, public CObject {
    DECLARE_DYNAMIC(COPCGroupObject)
public:
    // From the pool of the class (its limit a program setting; 0 is the
    // ordinary heap).
    static void* operator new(size_t size);
    static void operator delete(void* object);

    explicit COPCGroupObject(COPCEditorObject* owner = nullptr);
    ~COPCGroupObject() override;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 0; }
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;
    BOOL GetUsedVariables(CStringList& list) override;
    IDispatch* GetIDispatch(BOOL addRef) override;

    void SerializeXML(markup::CMarkupArchive& ar, BOOL storing);
    void CopyFrom(const COPCGroupObject& source);
    void CopySettings(const COPCGroupObject& source);
    void DeleteItems();
    void BindSubscriptionVariable();
    void Release();
    bool HasDynamicItems() const { return !DynamicItems.empty(); }

    std::vector<COPCItemObject*> Items, DynamicItems;
    std::unordered_map<CString, COPCItemObject*> VariableMap;
    std::vector<COPCItemObject*> WritableItems;
    CString Name;
    DWORD UpdateRate = 250, NotInUseRefreshRate = 10000;
    bool NotInUseDisableGroup = false, Active = true;
    FLOAT DeadBand = 0;
    LONG TimeBias = 0;
    DWORD LocalID = 0;
    std::atomic<bool> DesiredActive{true}, Enabled{true}, SubscriptionChanged{false};
    CString SubscriptionVariableName;
    OPCClientDoc Connection;
    COPCEditorObject* Owner;
    DWORD ReconnectTimer = 0, WatchdogTimer = 0;
    CDBVariablePlusBit Subscription;
    opc::AutomationSlot Automation;
    // Live objects of the class's pool.
    static LONG LiveCount();
};

class COPCEditorObject : public CPropertyBaseUpdater, public CObject {
    DECLARE_DYNAMIC(COPCEditorObject)
public:
    // From the pool of the class (its limit a program setting; 0 is the
    // ordinary heap).
    static void* operator new(size_t size);
    static void operator delete(void* object);

    explicit COPCEditorObject(COPCEditorDoc* owner = nullptr);
    ~COPCEditorObject() override;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 0; }
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;
    BOOL GetUsedVariables(CStringList& list) override;
    IDispatch* GetIDispatch(BOOL addRef) override;

    void SerializeXML(markup::CMarkupArchive& ar, BOOL storing);
    BOOL BindItems(std::vector<COPCItemObject*>& startupItems);
    // The per-server check of the OPC client thread.
    void CheckGroups(COPCThreadMng& thread);
    COPCGroupObject* FindGroup(const CString& name) const;

    std::vector<COPCGroupObject*> Groups;
    CString Node, Server;
    CLSID ClassID{};
    DWORD ReconnectTime = 10000, WatchdogTime = 0;
    bool ReReadDynamicItems = false, SyncOPCDynamicItemsAtStartup = false;
    COPCEditorDoc* Owner;
    opc::AutomationSlot Automation;
    // Live objects of the class's pool.
    static LONG LiveCount();
};

class COPCEditorDoc : public CPropertyBaseUpdater, public CObject, public CThreadInterface, public IOPCClientLink {
    DECLARE_DYNAMIC(COPCEditorDoc)
public:
    explicit COPCEditorDoc(CWdeDoc* owner = nullptr, CDBVariableDoc* database = nullptr);
    ~COPCEditorDoc() override;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 0; }
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    void Remove(BOOL, BOOL) override {}
    CWdeDoc* GetProjectDoc() override { return Owner; }
    CPropertyBaseUpdater* Clone(BOOL notIntoOwnProject, CWdeDoc* targetProject) override;
    IDispatch* GetIDispatch(BOOL addRef) override;

    // The "OPCClientEditor" section's content, and the same list for the
    // dynamic servers.
    void SerializeXML(markup::CMarkupArchive& ar, BOOL storing);
    void SerializeDynamicServers(markup::CMarkupArchive& ar, BOOL storing);
    CString GetCompiledPath(const CString& projectPath) const;

    // ---- the thread-interface steps
    BOOL StartThreads(IStatusTextWindow* statusWnd, IProgressBar* progressBar) override;
    void ResumeThreads(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    void RequestStop(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    BOOL WaitStopped(IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr) override;
    BOOL PreStopNotice(BOOL flag) override;
    void StopOPCClient(IStatusTextWindow* statusWnd, IProgressBar* progressBar);
    void DeleteContents();

    // ---- requests of the variable database
    int AddDynamicTag(const CString& node, const CString& server, const CString& itemId,
                      CDBVariableObj* variable) override;
    int AddDynamicItem(const CString& node, const CString& server, const CString& groupName, CLSID classId,
                       const CString& itemId, const CString& variableName) override;
    int RemoveDynamicItem(const CString& variableName) override;
    // Mode 0: the item's data type, element count and its server's class id;
    // mode 1: the class id only. 1 when the answer is known.
    int GetDynamicItem(const CString& node, const CString& server, const CString& itemId, CLSID& classId, VARTYPE& type,
                       WORD& count, int mode);
    // Empties the probe caches and the remembered failed probes, asks the
    // test thread to disconnect; the number of cached data types.
    LONG ClearDynamicItemCaches();
    void RemoveServer(COPCEditorObject* server);
    void DeleteDynamicServers();

    // ---- the variable database's view of this client
    void ResetDynamicTags() override;
    BOOL ProbeDynamicItem(const CString& node, const CString& server, const CString& item, CLSID& classId,
                          VARTYPE& type, WORD& count) override;
    void VariableInUse(const CString* names, int count, BOOL inUse) override;
    void InUseBatchDone() override;
    void InUseManagementOff() override;

    COPCThreadMng* ThreadManager() const { return m_manager.load(); }
    COPCClientTestThread* TestThread() const { return m_testThread.load(); }
    bool IsStarted() const { return m_nRunning.load() != 0; }

    std::vector<COPCEditorObject*> Servers, DynamicServers;
    std::vector<COPCItemObject*> StartupItems;
    CWdeDoc* Owner;
    CDBVariableDoc* Database;
    DWORD RefreshRateDynamicOPC = 1000;
    LONG TimeoutDynamicOperation = 5000;
    DWORD PoolOPCClientTest = 5;
    LONG TimeoutOPCClientTest = 5000, StartupWaitTimeout = 30000;
    // The compiled OPC client file, emptied at a rebuilding database start.
    CString CompiledFile;

private:
    void StartOPCThread();
    void StopThreadForGood();
    std::atomic<COPCThreadMng*> m_manager{nullptr};
    CWaitText m_waitText;
    std::atomic<COPCClientTestThread*> m_testThread{nullptr};
    opc::AutomationSlot m_automation;
    std::mutex m_cacheLock;
    std::unordered_map<CString, VARTYPE> m_typeCache;
    std::unordered_map<CString, WORD> m_countCache;
    std::unordered_map<CString, CLSID> m_classCache;
};

// The group name a dynamic variable's item goes to.
CString DynamicGroupName(CDBVariableObj* variable);
