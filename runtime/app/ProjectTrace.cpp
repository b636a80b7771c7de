// The project's side of the trace writer: the deletion commands.
#include "platform/platform.h"

#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/SafeWinThreadPointer.h"
#include "runtime/logging/TraceDBThread.h"
#include "runtime/rtdb/DBVarDoc.h"

BOOL CWdeDoc::PostTraceMessage(UINT message, CDBVariableObj* variable, const CString& user) {
    // A child without a writer of its own leans on its parent's.
    for (CWdeDoc* d = this; d; d = d->GetParentDocument()) {
        CDBVariableDoc* database = d->GetDatabase();
        if (!database) continue;
        CLockThreadPointer pin(database->TraceManager.load());
        if (!pin.IsPinned()) continue;
        auto* trace = dynamic_cast<CTraceDBThread*>(pin.Get());
        return trace ? trace->PostDelete(message, variable, user) : FALSE;
    }
    return FALSE;
}
