// CDBVariableDoc: the queue of in-use changes and the start and stop of its
// in-use notifier.
#include "platform/platform.h"

#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/OPCClientLink.h"
#include "runtime/rtdb/ProjectDriver.h"
#include "runtime/rtdb/InUseNotifier.h"
#include "runtime/rtdb/RecordStrings.h"
#include "runtime/foundation/GlobalData.h"

// Collects in-use changes of variables in a map under PendingInUseLock and runs the notifier that
// is woken for them through InUseEvent. Changes are merged per variable on entry and handed out
// one at a time. Starting and stopping the notifier is guarded by a different lock,
// DynamicTagsLock. The listener is called with PendingInUseLock held, so once RemoveInUseListener
// returns, no other thread is still inside a call to it.
void CDBVariableDoc::SetInUseListener(IVariableInUseListener* listener) {
    EnterCriticalSection(&PendingInUseLock);
    InUseListener = listener;
    LeaveCriticalSection(&PendingInUseLock);
}

void CDBVariableDoc::RemoveInUseListener(IVariableInUseListener* listener) {
    EnterCriticalSection(&PendingInUseLock);
    // A listener that was already replaced must not remove its successor.
    if (InUseListener == listener) InUseListener = nullptr;
    LeaveCriticalSection(&PendingInUseLock);
}

void CDBVariableDoc::QueueInUseChange(CDBVariableObj* variable, BOOL inUse) {
    EnterCriticalSection(&PendingInUseLock);
    // The listener hears of every change, with or without the drivers'
    // in-use management.
    if (variable && InUseListener) InUseListener->OnVariableInUse(variable, inUse != FALSE);
    if (!EnableInUseVarMng) {
        LeaveCriticalSection(&PendingInUseLock);
        return;
    }
    if (variable) {
        // A change back to what is still waiting cancels both: a quick mark
        // and release never reaches the drivers.
        auto found = PendingInUse.find(variable);
        // With TRUE waiting, a FALSE erases the entry, while another TRUE leaves the single entry
        // as it is.
        if (found != PendingInUse.end() && found->second != (inUse != FALSE))
            PendingInUse.erase(found);
        else
            PendingInUse[variable] = inUse != FALSE;
    }
    LeaveCriticalSection(&PendingInUseLock);
    // Also set when the change cancelled a waiting one, so whoever wakes may find the queue empty.
    if (variable) SetEvent(InUseEvent);
}

// Returns just the variable and drops the queued flag; null means nothing is waiting.
CDBVariableObj* CDBVariableDoc::TakePendingInUse() {
    EnterCriticalSection(&PendingInUseLock);
    CDBVariableObj* variable = nullptr;
    if (!PendingInUse.empty()) {
        auto first = PendingInUse.begin();
        variable = first->first;
        PendingInUse.erase(first);
    }
    LeaveCriticalSection(&PendingInUseLock);
    return variable;
}

void CDBVariableDoc::DiscardPendingInUse() {
    EnterCriticalSection(&PendingInUseLock);
    PendingInUse.clear();
    LeaveCriticalSection(&PendingInUseLock);
}

void CDBVariableDoc::StartInUseNotifier() {
    EnterCriticalSection(&DynamicTagsLock);
    if (InUseNotifier == nullptr) {
        // Drivers learn the mode, with a null variable, before a notifier exists. With management
        // off InUseNotifier stays null, so every further call tells them again.
        for (POSITION pos = Drivers.GetHeadPosition(); pos;)
            Drivers.GetNext(pos)->CallVariableInUse(nullptr, EnableInUseVarMng ? TRUE : FALSE);
        if (!EnableInUseVarMng) {
            GetGlobalData().LogSystemMessage(1459, LOG_COLOUR_MESSAGE);
        } else {
            auto* notifier = new CInUseNotifier(this, InUseEvent);
            if (notifier->Start()) {
                // Published only after a successful start, so other threads never load a notifier
                // that failed to start.
                InUseNotifier = notifier;
            } else {
                delete notifier;
                ReportRecordInternalError(u"Dbvardoc", __LINE__);
            }
        }
    }
    LeaveCriticalSection(&DynamicTagsLock);
}

void CDBVariableDoc::StopInUseNotifier() {
    EnterCriticalSection(&DynamicTagsLock);
    // The exchange hands the pointer to one caller only; a second stop gets null, and deleting
    // null does nothing.
    CInUseNotifier* notifier = InUseNotifier.exchange(nullptr);
    LeaveCriticalSection(&DynamicTagsLock);
    // Stopped outside the lock: the notifier's deliveries take it.
    delete notifier;
}

void CDBVariableDoc::ApplyInUseVarMng() {
    if (EnableInUseVarMng) {
        StartInUseNotifier();
        return;
    }
    // The notifier goes first, so none of its deliveries can follow the switch-off sent to the
    // client and drivers below.
    StopInUseNotifier();
    if (COPCClientLinkPin client(this); client) client->InUseManagementOff();
    for (POSITION pos = Drivers.GetHeadPosition(); pos;) Drivers.GetNext(pos)->CallVariableInUse(nullptr, FALSE);
}

bool CDBVariableDoc::FlushInUseChanges(DWORD timeoutMs) {
    CInUseNotifier* notifier = InUseNotifier.load();
    // False also when no notifier is running, for example with management off.
    return notifier != nullptr && notifier->Flush(timeoutMs);
}
