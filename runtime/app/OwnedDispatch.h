// The automation object that a user or a group owns: made on first request,
// it keeps one reference of the owner's, and the owner orphans it when it
// goes while scripts still hold it.
#pragma once

#include "platform/platform.h"

#include <mutex>

template <class Target>
class COwnedDispatch {
public:
    // The object, made by `make` on first request; with addRef a reference
    // for the caller.
    template <class Make>
    IDispatch* Get(BOOL addRef, Make make) {
        std::lock_guard guard(m_lock);
        if (!m_pDispatch) {
            m_pObject = make();
            // The creation reference is the owner's.
            m_pDispatch = m_pObject->GetIDispatch(FALSE);
        }
        if (addRef) m_pDispatch->AddRef();
        return m_pDispatch;
    }
    // The object's last reference went while the owner still lives.
    void Destroyed(Target* object) {
        std::lock_guard guard(m_lock);
        if (m_pObject != object) return;
        m_pObject = nullptr;
        m_pDispatch = nullptr;
    }
    // Orphans the object and drops the owner's reference.
    void Release() {
        IDispatch* dispatch;
        {
            std::lock_guard guard(m_lock);
            dispatch = m_pDispatch;
            if (m_pObject) m_pObject->Orphan();
            m_pObject = nullptr;
            m_pDispatch = nullptr;
        }
        if (dispatch) dispatch->Release();
    }

private:
    std::mutex m_lock;
    Target* m_pObject = nullptr;
    IDispatch* m_pDispatch = nullptr;
};
