// CDriver: the property-owner answers of a communication driver, its cookie,
// its cache of the variables its module names, and the change notices it
// hands the module.
#include "platform/platform.h"

#include "runtime/drivers/Driver.h"

#include "runtime/drivers/DriverExchange.h"
#include "runtime/drivers/DriverHost.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/RecordServices.h"

#include <mutex>

IMPLEMENT_DYNAMIC(CDriver, CObject)

namespace {

std::atomic<uint64_t> g_cacheGenerations{0};

uint64_t NewCacheGeneration() { return g_cacheGenerations.fetch_add(1, std::memory_order_relaxed) + 1; }

// A station thread writes the names of its own driver again and again: it
// finds them in a copy of its own, without the shared cache's lock. A few
// drivers are kept, for threads that serve more than one.
struct ThreadNames {
    const CDriver* driver = nullptr;  // compared only, never followed
    uint64_t generation = 0;
    drivers::CNameIndex names;
    // The place after the last name found: a station polls its variables in
    // the same order every cycle, so that is the name it asks for next.
    size_t next = 0;
};
constexpr size_t kThreadDrivers = 4;
constexpr size_t kThreadNamesLimit = 65536;

}  // namespace

CDriver::CDriver(CDBVariableDoc* database, bool assignCookie)
    : m_pDatabase(database), m_cacheGeneration(NewCacheGeneration()) {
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

namespace {
constexpr int kDriverImage = 33;
// Handed over on every device write: a kept text, not one made from the
// literal, and one without a guard of its first use.
const CString g_driverTypeText(u"Driver");
}  // namespace

ChangerAnswers CDriver::Answers() const { return ChangerAnswers{m_strName, g_driverTypeText, kDriverImage}; }

int CDriver::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = m_strName;
    typeText = g_driverTypeText;
    return kDriverImage;
}

int CDriver::GetStateImage() { return kDriverImage; }

void CDriver::Remove(BOOL keepObject, BOOL) {
    if (!keepObject) delete this;
}

CWdeDoc* CDriver::GetProjectDoc() { return m_pDatabase ? m_pDatabase->GetProjectDoc() : nullptr; }

bool CDriver::RefusesClone(BOOL notIntoOwnProject, CWdeDoc* targetProject) {
    return notIntoOwnProject && targetProject && targetProject == GetProjectDoc();
}

CDBVariableDoc* CDriver::CloneDatabase(CWdeDoc* targetProject) {
    const rtdb::DatabaseServices& db = rtdb::GetDatabaseServices();
    if (targetProject && db.GetProjectDatabase)
        if (CDBVariableDoc* target = db.GetProjectDatabase(targetProject)) return target;
    return m_pDatabase;
}

CPropertyBaseUpdater* CDriver::Clone(BOOL notIntoOwnProject, CWdeDoc* targetProject) {
    if (RefusesClone(notIntoOwnProject, targetProject)) return nullptr;
    auto* copy = new CDriver(CloneDatabase(targetProject));
    copy->m_strName = m_strName;
    return copy;
}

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
    if (m_pDatabase && m_pDatabase->EnableRenamingMng)
        m_pDatabase->RenamedVariablesReverse.Lookup(renameKey, change.formerName);
    // A variable of a child project reaches a driver of an ancestor under the
    // path by which that project knows the child.
    CWdeDoc* own = m_pDatabase ? m_pDatabase->OwnerProject : nullptr;
    CDBVariableDoc* database = variable->Database ? variable->Database : variable->GetRoot()->Database;
    CWdeDoc* project = database ? database->OwnerProject : nullptr;
    if (project && project != own)
        if (const auto prefix = rtdb::GetProjectServices().GetChildProjectPrefix) change.prefix = prefix(project, own);
    change.bit = variable->NotifyIndex.load();
    change.bitValue = variable->NotifyFlag.load();
    if (change.bit == CDBVariableObj::kNotifySeveralBits) {
        change.bit = -1;
        change.bits = variable->NotifyBits.load(std::memory_order_relaxed);
        change.bitValues = variable->NotifyBitValues.load(std::memory_order_relaxed);
    }
    const bool directBitWrite = m_pfnSupportDirectBitWrite && m_pfnSupportDirectBitWrite() != 0;
    INT answer = 0;
    for (const std::string& text : drivers::BuildVariableChangedTexts(change, directBitWrite))
        answer = m_pfnVariableChanged(text.c_str());
    return answer;
}

CDBVariableObj* CDriver::LookupInDatabase(const char16_t* name) {
    if (drivers::VariableLookup lookup = drivers::GetVariableLookup()) return lookup(m_pDatabase, CString(name));
    return m_pDatabase ? m_pDatabase->LookupVariable(CString(name)) : nullptr;
}

CDBVariableObj* CDriver::FindVariable(const char16_t* name) {
    CDBVariableObj* variable = FindCached(name);
    // A variable that left the database (a discarded dynamic tag) stays
    // behind undefined, and another may have taken its name since: the
    // database is asked again, and a changed answer drops every cached
    // name, so no thread writes through the old one.
    if (variable && !variable->Defined) {
        CDBVariableObj* now = LookupInDatabase(name);
        if (now != variable) {
            ClearNameCache();
            return now;
        }
    }
    return variable;
}

CDBVariableObj* CDriver::FindCached(const char16_t* name) {
    if (!name) return nullptr;
    // Read before anything is looked up: a clearing meanwhile leaves the
    // thread's copy behind at the next call.
    const uint64_t generation = m_cacheGeneration.load(std::memory_order_acquire);
    thread_local ThreadNames threadNames[kThreadDrivers];
    thread_local size_t nextReplaced = 0;
    ThreadNames* mine = nullptr;
    for (ThreadNames& t : threadNames)
        if (t.driver == this && t.generation == generation) {
            mine = &t;
            break;
        }
    if (mine) {
        // After the last name of the cycle comes its first.
        const size_t next = mine->next < mine->names.Size() ? mine->next : 0;
        if (CDBVariableObj* known = mine->names.FindAt(next, name)) {
            mine->next = next + 1;
            return known;
        }
    }
    const std::u16string_view key(name);
    if (mine) {
        size_t at = 0;
        if (CDBVariableObj* known = mine->names.Find(key, &at)) {
            mine->next = at + 1;
            return known;
        }
    } else {
        // A driver at the address of one that is gone has another
        // generation, so its copy is taken over, never used.
        for (ThreadNames& t : threadNames)
            if (t.driver == this) mine = &t;
        if (!mine) mine = &threadNames[nextReplaced++ % kThreadDrivers];
        mine->driver = this;
        mine->generation = generation;
        mine->names.Clear();
        mine->next = 0;
    }
    CDBVariableObj* variable = nullptr;
    {
        std::shared_lock<drivers::CReaderSlotMutex> read(m_cacheLock);
        variable = m_nameCache.Find(key);
    }
    if (!variable) {
        variable = LookupInDatabase(name);
        // Names the database does not know are not cached: they may come later.
        if (!variable) return nullptr;
        std::unique_lock<drivers::CReaderSlotMutex> write(m_cacheLock);
        m_nameCache.Insert(key, variable);
    }
    if (mine->names.Size() < kThreadNamesLimit) {
        mine->names.Insert(key, variable);
        mine->next = mine->names.Size();
    }
    return variable;
}

void CDriver::ClearNameCache() {
    std::unique_lock<drivers::CReaderSlotMutex> write(m_cacheLock);
    m_nameCache.Clear();
    m_cacheGeneration.store(NewCacheGeneration(), std::memory_order_release);
}
