// CDriver: one communication driver of the project as the variable database
// sees it: a property owner that the value paths recognise by its run-time
// type (its first device write of a retentive value, its in-use marks as an
// I/O requester), the identity behind the host callbacks its module calls,
// and its cache of the variables those callbacks name. The loaded library
// and its calls are CDriverLink's, which derives from it.
#pragma once

#include "platform/platform.h"
#include "runtime/drivers/DriverInterface.h"
#include "runtime/drivers/NameIndex.h"
#include "runtime/drivers/ReaderSlotMutex.h"
#include "runtime/rtdb/IORequester.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

class CDBVariableDoc;
struct ChangerAnswers;

class CDriver : public CPropertyBaseUpdater, public CObject, public CDriverRequester {
    DECLARE_DYNAMIC(CDriver)
public:
    // A plain driver takes its cookie at once; a loader (assignCookie false)
    // takes one for each load with AssignCookie.
    explicit CDriver(CDBVariableDoc* database = nullptr, bool assignCookie = true);
    ~CDriver() override;

    // Final: the device writes hand Answers() over in its place.
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) final;
    // GetObjectInfo's answers as the driver keeps them, for its device writes.
    ChangerAnswers Answers() const;
    int GetStateImage() override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;
    // A new driver of the same name for the target project's database (this
    // one's without a target); null when asked not to copy into its own
    // project and the target is that project.
    CPropertyBaseUpdater* Clone(BOOL notIntoOwnProject, CWdeDoc* targetProject) override;
    // Hands a change made by someone else to the module's VariableChanged.
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;

    // The variable of a name as the module writes it, through the driver's
    // cache of names it has asked for; null when the database has none.
    CDBVariableObj* FindVariable(const char16_t* name);
    // Forgets the cached names (the module was loaded, initialised, shut
    // down or unloaded).
    void ClearNameCache();

    // The number the host callbacks of this driver carry; 0 for none.
    DWORD GetCookie() const { return m_cookie; }
    // Enters the driver in the process-wide cookie table unless it has a
    // cookie; cookies are never reused.
    void AssignCookie();
    void ReleaseCookie();

    CString m_strName;
    CDBVariableDoc* m_pDatabase;
    // Entry points bound when the module is loaded; null without one.
    DriverVariableChangedProc m_pfnVariableChanged = nullptr;
    DriverSupportDirectBitWriteProc m_pfnSupportDirectBitWrite = nullptr;

protected:
    // Clone's rule: no copy into the own project when asked not to; the copy
    // belongs to the target project's database, or to this one's.
    bool RefusesClone(BOOL notIntoOwnProject, CWdeDoc* targetProject);
    CDBVariableDoc* CloneDatabase(CWdeDoc* targetProject);
    // The last answer of VariableChanged; 0 when it was not asked.
    virtual INT CallVariableChanged(CDBVariableObj* variable);

private:
    CDBVariableObj* FindCached(const char16_t* name);
    CDBVariableObj* LookupInDatabase(const char16_t* name);

    DWORD m_cookie = 0;
    drivers::CReaderSlotMutex m_cacheLock;
    drivers::CNameIndex m_nameCache;
    // Names the cache held for a thread are good while this stays the one
    // the thread saw: new for every driver and every clearing, never reused.
    std::atomic<uint64_t> m_cacheGeneration;
};
