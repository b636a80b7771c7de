// CDriver: the property-owner answers of a communication driver and its cache
// of the variables its module names.
#include "platform/platform.h"

#include "runtime/drivers/Driver.h"

#include "runtime/drivers/DriverHost.h"
#include "runtime/rtdb/Dbvarobj.h"

#include <mutex>

IMPLEMENT_DYNAMIC(CDriver, CObject)

CDriver::CDriver(CDBVariableDoc* database) : m_pDatabase(database), m_cookie(drivers::RegisterDriverCookie(this)) {
    SetDriverRequester(false);
}

CDriver::~CDriver() {
    drivers::UnregisterDriverCookie(m_cookie);
}

int CDriver::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = m_strName;
    typeText = u"Driver";
    return 0;
}

int CDriver::GetStateImage() { return 0; }

void CDriver::Remove(BOOL keepObject, BOOL) {
    if (!keepObject) delete this;
}

CWdeDoc* CDriver::GetProjectDoc() { return nullptr; }

void CDriver::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) {
    if (changer == this || !variable || !m_pfnVariableChanged) return;
    // The module takes 8-bit names.
    const CString name = variable->GetFullName();
    std::string narrow;
    for (char16_t c : std::u16string_view(name.GetString())) narrow += c <= 0xFF ? char(c) : '?';
    m_pfnVariableChanged(narrow.c_str());
}

CDBVariableObj* CDriver::FindVariable(const char16_t* name) {
    if (!name) return nullptr;
    std::u16string key(name);
    {
        std::shared_lock<std::shared_mutex> read(m_cacheLock);
        auto it = m_nameCache.find(key);
        if (it != m_nameCache.end()) return it->second;
    }
    drivers::VariableLookup lookup = drivers::GetVariableLookup();
    CDBVariableObj* variable = lookup ? lookup(m_pDatabase, CString(name)) : nullptr;
    // Names the database does not know are not cached: they may come later.
    if (variable) {
        std::unique_lock<std::shared_mutex> write(m_cacheLock);
        m_nameCache.emplace(std::move(key), variable);
    }
    return variable;
}

void CDriver::ClearNameCache() {
    std::unique_lock<std::shared_mutex> write(m_cacheLock);
    m_nameCache.clear();
}
