// The automation object of a project object (an event, a scaling): made on
// the first request under its class's lock, it points back to its owner and
// refuses every call once the owner is gone or has handed its deletion over
// to it; then the last release by a script deletes the owner.
#pragma once

#include "platform/com/CmdTarget.h"

#include <atomic>
#include <mutex>

template <class TOwner>
class COwnedCmdTarget : public CCmdTarget {
public:
    explicit COwnedCmdTarget(TOwner* owner) : Owner(owner) { EnableAutomation(); }

    // Serialises the creation and the end of every object of this class.
    static std::mutex& CreationLock() {
        static std::mutex lock;
        return lock;
    }

    void OnFinalRelease() override {
        TOwner* toDelete = nullptr;
        {
            std::lock_guard guard(CreationLock());
            if (TOwner* owner = Owner.load()) {
                owner->m_automation.Forget();
                if (DeleteOwner) toDelete = owner;
                Owner = nullptr;
            }
        }
        delete toDelete;
        CCmdTarget::OnFinalRelease();
    }
    BOOL IsInvokeAllowed(DISPID) override { return Owner.load() != nullptr && !DeleteOwner; }

    // Set when the owner's deletion waits for this object's end.
    std::atomic<BYTE> DeleteOwner{0};
    std::atomic<TOwner*> Owner;
};

// The owner's side: its automation object, made on first request.
template <class TTarget, class TOwner>
class COwnedAutomation {
public:
    IDispatch* Get(TOwner* owner, BOOL addRef) {
        std::lock_guard guard(TTarget::CreationLock());
        if (!m_target) {
            m_target = new TTarget(owner);
            m_dispatch = m_target->GetIDispatch(FALSE);
        }
        if (addRef) m_target->ExternalAddRef();
        return m_dispatch;
    }
    TTarget* Target() const { return m_target; }

    // The owner ends: scripts that still hold the object see it refuse
    // every call.
    void Detach() {
        TTarget* target = nullptr;
        {
            std::lock_guard guard(TTarget::CreationLock());
            target = m_target;
            Forget();
            if (target) target->Owner = nullptr;
        }
        if (target) target->ExternalRelease();
    }
    // The owner is to be deleted: FALSE when it has no object (the caller
    // deletes it now); otherwise the object's end deletes it, now or when
    // scripts let it go.
    BOOL HandDeletionOver() {
        TTarget* target = nullptr;
        {
            std::lock_guard guard(TTarget::CreationLock());
            target = m_target;
            if (target) target->DeleteOwner = 1;
        }
        if (!target) return FALSE;
        target->ExternalRelease();
        return TRUE;
    }
    void Forget() {
        m_target = nullptr;
        m_dispatch = nullptr;
    }

private:
    TTarget* m_target = nullptr;
    IDispatch* m_dispatch = nullptr;
};
