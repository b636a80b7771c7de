// CDriver: one communication driver of the project as the variable database
// sees it: a property owner that the value paths recognise by its run-time
// type (its first device write of a retentive value, its in-use marks as an
// I/O requester), and the identity behind the host callbacks its module calls.
#pragma once

#include "platform/platform.h"
#include "runtime/drivers/DriverInterface.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <shared_mutex>
#include <string>
#include <unordered_map>

class CDBVariableDoc;

class CDriver : public CPropertyBaseUpdater, public CObject {
    DECLARE_DYNAMIC(CDriver)
public:
    explicit CDriver(CDBVariableDoc* database = nullptr);
    ~CDriver() override;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;
    // Hands a change made by someone else to the module's VariableChanged.
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;

    // The variable of a name as the module writes it, through the driver's
    // cache of names it has asked for; null when the database has none.
    CDBVariableObj* FindVariable(const char16_t* name);
    // Forgets the cached names (the module was shut down).
    void ClearNameCache();

    // The number the host callbacks of this driver carry.
    DWORD GetCookie() const { return m_cookie; }

    CString m_strName;
    CDBVariableDoc* m_pDatabase;
    // Entry point bound when the module is loaded; null without one.
    DriverVariableChangedProc m_pfnVariableChanged = nullptr;

private:
    DWORD m_cookie;
    std::shared_mutex m_cacheLock;
    std::unordered_map<std::u16string, CDBVariableObj*> m_nameCache;
};
