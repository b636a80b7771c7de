// CDriver: the property-owner answers of a communication driver, its cookie,
// its cache of the variables its module names, and the change notices it
// hands the module.
#include "platform/platform.h"

#include "runtime/drivers/Driver.h"

#include "runtime/drivers/DriverExchange.h"
#include "runtime/drivers/DriverHost.h"
#include "runtime/rtdb/Dbvardoc.h"
#include "runtime/rtdb/Dbvarobj.h"

#include <mutex>

IMPLEMENT_DYNAMIC(CDriver, CObject)

CDriver::CDriver(CDBVariableDoc* database, bool assignCookie) : m_pDatabase(database) {
    SetDriverRequester(false);
    if (assignCookie) AssignCookie();
}

CDriver::~CDriver() { ReleaseCookie(); }

void CDriver::AssignCookie() {
    if (!m_cookie) m_cookie = drivers::RegisterDriverCookie(this);
}

void CDriver::ReleaseCookie() {
    if (!m_cookie) return;
    drivers::UnregisterDriverCookie(m_cookie);
    m_cookie = 0;
}

int CDriver::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = m_strName;
    typeText = u"Driver";
    return 33;
}

int CDriver::GetStateImage() { return 33; }

void CDriver::Remove(BOOL keepObject, BOOL) {
    if (!keepObject) delete this;
}

CWdeDoc* CDriver::GetProjectDoc() { return m_pDatabase ? m_pDatabase->GetProjectDoc() : nullptr; }

void CDriver::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) {
    if (changer == this || !variable) return;
    CallVariableChanged(variable);
}

INT CDriver::CallVariableChanged(CDBVariableObj* variable) {
    if (!m_pfnVariableChanged) return 0;
    drivers::ChangedVariable change;
    CString renameKey;
    if (variable->IsMember && variable->StructParent) {
        change.name = variable->StructParent->Name + u":" + variable->Name;
        renameKey = variable->StructParent->Name;
    } else {
        change.name = variable->Name;
        renameKey = variable->Name;
    }
    if (m_pDatabase && m_pDatabase->EnableRenamingMng) m_pDatabase->RenamedVariablesReverse.Lookup(renameKey, change.formerName);
    const bool directBitWrite = m_pfnSupportDirectBitWrite && m_pfnSupportDirectBitWrite() != 0;
    INT answer = 0;
    for (const std::string& text : drivers::BuildVariableChangedTexts(change, directBitWrite))
        answer = m_pfnVariableChanged(text.c_str());
    return answer;
}

CDBVariableObj* CDriver::FindVariable(const char16_t* name) {
    if (!name) return nullptr;
    const std::u16string_view key(name);
    {
        std::shared_lock<drivers::CReaderSlotMutex> read(m_cacheLock);
        if (CDBVariableObj* cached = m_nameCache.Find(key)) return cached;
    }
    CDBVariableObj* variable = nullptr;
    if (drivers::VariableLookup lookup = drivers::GetVariableLookup())
        variable = lookup(m_pDatabase, CString(name));
    else if (m_pDatabase)
        variable = m_pDatabase->LookupVariable(CString(name));
    // Names the database does not know are not cached: they may come later.
    if (variable) {
        std::unique_lock<drivers::CReaderSlotMutex> write(m_cacheLock);
        m_nameCache.Insert(key, variable);
    }
    return variable;
}

void CDriver::ClearNameCache() {
    std::unique_lock<drivers::CReaderSlotMutex> write(m_cacheLock);
    m_nameCache.Clear();
}
