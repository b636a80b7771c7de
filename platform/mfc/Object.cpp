// Run-time class information and the by-name class registry.
#include "platform/platform.h"

#include <mutex>

namespace {

// The chain is built by static initialisers; the lock covers later lookups
// racing a module that registers classes when it is loaded.
std::mutex& RegistryLock() {
    // The mutex is made on first use, so registration from another file's static initialiser finds
    // it ready. It is never deleted, so lookups during shutdown still have a lock.
    static std::mutex* m = new std::mutex;
    return *m;
}
CRuntimeClass*& RegistryHead() {
    // Null until the first registration. Callers hold RegistryLock while they read or change it.
    static CRuntimeClass* head = nullptr;
    return head;
}

}  // namespace

CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr, nullptr};
static AFX_CLASSINIT _init_CObject(&CObject::classCObject);

// Pushes the class onto the front of the chain, so of two classes with the same name the later one
// is found first.
AFX_CLASSINIT::AFX_CLASSINIT(CRuntimeClass* newClass) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    newClass->m_pNextClass = RegistryHead();
    RegistryHead() = newClass;
}

CObject* CRuntimeClass::CreateObject() const {
    // Classes set up with IMPLEMENT_DYNAMIC have no factory and end here.
    if (!m_pfnCreateObject) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return nullptr;
    }
    return m_pfnCreateObject();
}

// A class counts as derived from itself. Descriptors are compared by address, not by name.
bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base) return true;
    return false;
}

CRuntimeClass* CRuntimeClass::FromName(const char* className) {
    if (!className) return nullptr;
    std::lock_guard<std::mutex> guard(RegistryLock());
    for (CRuntimeClass* c = RegistryHead(); c; c = c->m_pNextClass)
        if (std::strcmp(c->m_lpszClassName, className) == 0) return c;
    return nullptr;
}

CRuntimeClass* CRuntimeClass::FromName(const char16_t* className) {
    if (!className) return nullptr;
    return FromName(plat::ToUtf8(className).c_str());
}

CObject* CRuntimeClass::CreateObject(const char* className) {
    CRuntimeClass* c = FromName(className);
    return c ? c->CreateObject() : nullptr;
}

CObject* CRuntimeClass::CreateObject(const char16_t* className) {
    CRuntimeClass* c = FromName(className);
    return c ? c->CreateObject() : nullptr;
}

CRuntimeClass* CObject::GetRuntimeClass() const { return &CObject::classCObject; }

void CObject::Serialize(CArchive&) {}

// The virtual GetRuntimeClass makes this test the object's actual class, not the pointer's static
// type.
bool CObject::IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
