// The acquire and release counting of project resources.
#include "platform/platform.h"

#include "runtime/screens/ResourceBasicScript.h"

CResourceBasicScript::~CResourceBasicScript() = default;

bool CResourceBasicScript::LoadResource(const char16_t*, BOOL) { return true; }

void CResourceBasicScript::UnloadResource() {}

BOOL CResourceBasicScript::AcquireResource(const char16_t* filePath, BOOL flag) {
    std::lock_guard guard(m_lock);
    if (!m_bLoaded) {
        if (!LoadResource(filePath, flag)) return FALSE;
        m_bLoaded = true;
    }
    ++m_nUsers;
    return TRUE;
}

int CResourceBasicScript::ReleaseResource() {
    std::lock_guard guard(m_lock);
    if (m_nUsers <= 0) return 0;
    if (--m_nUsers == 0 && m_bLoaded && !IsStayLoaded()) {
        UnloadResource();
        m_bLoaded = false;
    }
    return 1;
}

int CResourceBasicScript::GetUserCount() const {
    std::lock_guard guard(m_lock);
    return m_nUsers;
}

bool CResourceBasicScript::IsLoaded() const {
    std::lock_guard guard(m_lock);
    return m_bLoaded;
}
