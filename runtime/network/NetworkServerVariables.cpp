// The variable requests of the network server (1002-1006, 1009, 1011, 1044,
// 1045).
#include "platform/platform.h"

#include "runtime/network/NetworkServer.h"

#include "runtime/network/MessageText.h"
#include "runtime/rtdb/Dbvarobj.h"

using MsgConnect::MCMessage;

void CNetworkServer::HandleVariableRequest(CNetSourceMonitor* s, MCMessage* m, bool& handled) {
    handled = true;
    CString text;
    GetMessageText(*m, text);
    SetMessageText(*m, CString());
    m->Result = 3;
    switch (m->MsgCode) {
    case 1002:
    case 1003: {
        CDBVariableObj* v = FindVariable(text);
        if (!v) break;
        if (m->MsgCode == 1002) s->AddMonitor(text, v)->UseCount++;
        SetMessageText(*m, VariableStateToXML(v, FALSE));
        m->Result = 1;
        break;
    }
    case 1004:
        s->RemoveMonitor(text);
        m->Result = 1;
        break;
    case 1009: {
        const int tab = text.Find(u'\t');
        CDBVariableObj* v = tab > 0 ? FindVariable(text.Left(tab)) : nullptr;
        if (!v) break;
        VariableStateFromXML(v, text.Mid(tab + 1), s, FALSE);
        m->Result = 1;
        break;
    }
    default: break;
    }
}
