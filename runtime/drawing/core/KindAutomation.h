// The pair of links through which a drawing object keeps the automation
// object of its own kind (beside the generic one): the target, made on the
// first request, and its IDispatch, which holds the creation reference. A
// target a script still holds when its object goes is orphaned and refuses
// every later call; its final release clears the object's pair while the
// object lives.
#pragma once

#include "platform/com/CmdTarget.h"
#include "runtime/drawing/core/DrawCmdTarget.h"
#include "runtime/drawing/core/DrawObj.h"

namespace drawauto {

template <class Target, class Owner>
IDispatch* KindDispatch(Owner* owner) {
    if (!owner->KindAutomationObject) {
        owner->KindAutomationObject = new Target(owner);
        owner->KindAutomationDispatch = owner->KindAutomationObject->GetIDispatch(FALSE);
    }
    return owner->KindAutomationDispatch;
}

// From the object's destructor.
template <class Owner>
void ReleaseKind(Owner* owner) {
    IDispatch* dispatch = owner->KindAutomationDispatch;
    owner->KindAutomationDispatch = nullptr;
    auto* target = owner->KindAutomationObject;
    // The last release clears the pair; a script that still holds the
    // target finds it orphaned.
    if (dispatch) dispatch->Release();
    if (owner->KindAutomationObject) target->Orphaned = 1;
    owner->KindAutomationObject = nullptr;
}

// From the target's OnFinalRelease.
template <class Target>
void ForgetOwner(Target* target) {
    if (target->Orphaned) {
        target->Owner = nullptr;
    } else if (target->Owner) {
        target->Owner->KindAutomationObject = nullptr;
        target->Owner->KindAutomationDispatch = nullptr;
    }
}

// The object's external settings loaded for a script: a load that raises
// is a failure, never an exception through the script.
inline BOOL LoadExtSettingsOf(CDrawObj* object) {
    try {
        return Bool(object->LoadExtSettings() != FALSE);
    } catch (CException* e) {
        e->Delete();
        return 0;
    }
}

}  // namespace drawauto
