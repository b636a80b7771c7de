// CResourceBasicScript: a project resource loaded from its own file on first
// use and unloaded when its last user releases it. Screens extend it.
#pragma once

#include "runtime/screens/ResourceBase.h"

#include <mutex>

class CResourceBasicScript : public CResourceBase {
public:
    CResourceBasicScript() = default;
    ~CResourceBasicScript() override;

    // Counts one more user; the first one loads the resource from filePath, or
    // from the resource's own file when null. Non-zero when the resource is
    // loaded and counted; a failed load counts nobody.
    virtual BOOL AcquireResource(const char16_t* filePath, BOOL flag);
    // Counts one user less; at zero the resource is unloaded unless it must
    // stay loaded. 0 when the count would go below zero (nothing changes), else 1.
    virtual int ReleaseResource();

    int GetUserCount() const;
    bool IsLoaded() const;

protected:
    // The loading proper, under the resource's lock; the base loads nothing.
    virtual bool LoadResource(const char16_t* filePath, BOOL flag);
    virtual void UnloadResource();

private:
    mutable std::mutex m_lock;
    int m_nUsers = 0;
    bool m_bLoaded = false;
};
