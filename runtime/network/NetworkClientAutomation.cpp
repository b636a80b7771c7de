// The network client's automation objects. A target that goes while scripts
// still hold its object hands itself over: the object deletes it when its
// last reference goes.
#include "platform/platform.h"

#include "runtime/network/NetworkClientAutomation.h"

#include "platform/com/DispatchMap.h"
#include "platform/com/OleException.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/network/NetworkClient.h"
#include "runtime/network/NetworkServer.h"
#include "runtime/network/NetworkStrings.h"
#include "runtime/network/RasStation.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <mutex>

namespace {
std::mutex g_automationLock;
}

IMPLEMENT_DYNAMIC(CNetworkClientCmd, CCmdTarget)
IMPLEMENT_DYNAMIC(CClientRulesInterface, CCmdTarget)

// ---- Targets' side.
IDispatch* CClientRules::GetIDispatch(BOOL addRef) {
    std::lock_guard<std::mutex> l(g_automationLock);
    if (!Automation) Automation = new CClientRulesInterface(this);
    return Automation->GetIDispatch(addRef);
}

IDispatch* CNetworkClient::GetIDispatch(BOOL addRef) {
    std::lock_guard<std::mutex> l(g_automationLock);
    if (!Automation) Automation = new CNetworkClientCmd(this);
    return Automation->GetIDispatch(addRef);
}

// The target goes: its object refuses every later call, and lives on while
// scripts hold it.
void ReleaseRulesAutomation(CClientRules* rules) {
    CClientRulesInterface* object = nullptr;
    {
        std::lock_guard<std::mutex> l(g_automationLock);
        object = rules->Automation;
        rules->Automation = nullptr;
        if (object) object->Target = nullptr;
    }
    if (object) object->ExternalRelease();
}

void ReleaseClientAutomation(CNetworkClient* client) {
    CNetworkClientCmd* object = nullptr;
    {
        std::lock_guard<std::mutex> l(g_automationLock);
        object = client->Automation;
        client->Automation = nullptr;
        if (object) object->Target = nullptr;
    }
    if (object) object->ExternalRelease();
}

// ---- INetworkClientCmd.
CNetworkClientCmd::CNetworkClientCmd(CNetworkClient* target) : Target(target) { EnableAutomation(); }

void CNetworkClientCmd::OnFinalRelease() {
    {
        std::lock_guard<std::mutex> l(g_automationLock);
        if (Target && Target->Automation == this) Target->Automation = nullptr;
    }
    CCmdTarget::OnFinalRelease();
}

BOOL CNetworkClientCmd::GetDispatchIID(IID* iid) {
    *iid = IID_INetworkClientCmd;
    return TRUE;
}

LONG CNetworkClientCmd::GetTimeCleanBlackList() { return LONG(Target->TimeCleanBlackList); }
void CNetworkClientCmd::SetTimeCleanBlackList(LONG value) { Target->TimeCleanBlackList = DWORD(value); }

BOOL CNetworkClientCmd::ConnectVariable(LPCTSTR variable, LPCTSTR server, LPCTSTR serverVariable, SHORT mode,
                                        const VARIANT& sync) {
    if (mode < 0 || mode > 2) {
        RegisterNetworkStrings();
        AfxThrowOleDispatchException(87, FormatResourceString(IDS_NET_CLIENT_INVALID_PARAMETER));
    }
    CNetworkServer* s = Target->GetServer();
    INetworkProject* project = s ? s->GetProjectLink() : nullptr;
    CDBVariableDoc* db = project ? project->GetVariableDatabase() : nullptr;
    CDBVariableObj* v = db && variable ? db->FindVariable(variable) : nullptr;
    if (!v) return FALSE;
    v->NetMode = BYTE(mode);
    BOOL synchronous = TRUE;
    if (sync.vt != VT_ERROR && sync.vt != VT_EMPTY) {
        VARIANT b;
        VariantInit(&b);
        if (SUCCEEDED(VariantChangeType(&b, const_cast<VARIANT*>(&sync), 0, VT_BOOL))) synchronous = b.boolVal != 0;
        VariantClear(&b);
    }
    return Target->ConnectVariable(v, server, serverVariable, synchronous, FALSE);
}

BOOL CNetworkClientCmd::DisconnectVariable(LPCTSTR variable) {
    CNetworkServer* s = Target->GetServer();
    INetworkProject* project = s ? s->GetProjectLink() : nullptr;
    CDBVariableDoc* db = project ? project->GetVariableDatabase() : nullptr;
    CDBVariableObj* v = db && variable ? db->FindVariable(variable) : nullptr;
    if (!v) return FALSE;
    Target->DisconnectVariable(v);
    return TRUE;
}

BOOL CNetworkClientCmd::IsServerAvailable(LPCTSTR server) {
    if (!server || !*server) return FALSE;
    WORD type = 0;
    return Target->GetDynamicVariable(server, CString(), type, TRUE);
}

LPDISPATCH CNetworkClientCmd::GetRASStation(LPCTSTR station) {
    CTCPIPRASStation* s = Target->FindRASStation(station ? CString(station) : CString());
    return s ? s->GetIDispatch(TRUE) : nullptr;
}

LPDISPATCH CNetworkClientCmd::GetClientRules(LPCTSTR server) {
    CClientRules* r = Target->GetClientRules(server ? CString(server) : CString());
    return r ? r->GetIDispatch(TRUE) : nullptr;
}

BEGIN_DISPATCH_MAP(CNetworkClientCmd, CCmdTarget)
DISP_PROPERTY_EX_ID(CNetworkClientCmd, "TimeCleanBlackList", 1, GetTimeCleanBlackList, SetTimeCleanBlackList, VT_I4)
DISP_FUNCTION_ID(CNetworkClientCmd, "ConnectVariable", 4, ConnectVariable, VT_BOOL,
                 VTS_BSTR VTS_BSTR VTS_BSTR VTS_I2 VTS_VARIANT)
DISP_FUNCTION_ID(CNetworkClientCmd, "DisconnectVariable", 5, DisconnectVariable, VT_BOOL, VTS_BSTR)
DISP_FUNCTION_ID(CNetworkClientCmd, "IsServerAvailable", 6, IsServerAvailable, VT_BOOL, VTS_BSTR)
DISP_FUNCTION_ID(CNetworkClientCmd, "GetRASStation", 7, GetRASStation, VT_DISPATCH, VTS_BSTR)
DISP_FUNCTION_ID(CNetworkClientCmd, "GetClientRules", 8, GetClientRules, VT_DISPATCH, VTS_BSTR)
END_DISPATCH_MAP()

// ---- IClientRulesInterface.
CClientRulesInterface::CClientRulesInterface(CClientRules* target) : Target(target) { EnableAutomation(); }

void CClientRulesInterface::OnFinalRelease() {
    {
        std::lock_guard<std::mutex> l(g_automationLock);
        if (Target && Target->Automation == this) Target->Automation = nullptr;
    }
    CCmdTarget::OnFinalRelease();
}

BOOL CClientRulesInterface::GetDispatchIID(IID* iid) {
    *iid = IID_IClientRulesInterface;
    return TRUE;
}

BSTR CClientRulesInterface::GetName() { return SysAllocString(Target->Name); }
void CClientRulesInterface::SetName(LPCTSTR) { SetNotSupported(); }
LONG CClientRulesInterface::GetClientTimeout() { return LONG(Target->NetworkClientTimeout); }
void CClientRulesInterface::SetClientTimeout(LONG v) { Target->NetworkClientTimeout = DWORD(v); }
BSTR CClientRulesInterface::GetDefaultClientUser() { return SysAllocString(Target->DefaultClientUser); }
void CClientRulesInterface::SetDefaultClientUser(LPCTSTR v) { Target->DefaultClientUser = v ? v : u""; }
LONG CClientRulesInterface::GetPingTime() { return LONG(Target->DefaultPingTime); }
void CClientRulesInterface::SetPingTime(LONG v) { Target->DefaultPingTime = DWORD(v); }
SHORT CClientRulesInterface::GetPriority() { return SHORT(Target->defPriority); }
void CClientRulesInterface::SetPriority(SHORT v) { Target->defPriority = static_cast<signed char>(v & 0xFF); }
SHORT CClientRulesInterface::GetProtocol() { return SHORT(static_cast<signed char>(Target->defProtocol)); }
void CClientRulesInterface::SetProtocol(SHORT v) { Target->defProtocol = BYTE(v & 0xFF); }
BSTR CClientRulesInterface::GetRasStation() { return SysAllocString(Target->RASStation); }
void CClientRulesInterface::SetRasStation(LPCTSTR v) { Target->RASStation = v ? v : u""; }
BOOL CClientRulesInterface::GetUseRASStation() { return Target->useRAS ? -1 : 0; }
void CClientRulesInterface::SetUseRASStation(BOOL v) { Target->useRAS = v != 0; }

BEGIN_DISPATCH_MAP(CClientRulesInterface, CCmdTarget)
DISP_PROPERTY_EX_ID(CClientRulesInterface, "Name", 1, GetName, SetName, VT_BSTR)
DISP_PROPERTY_EX_ID(CClientRulesInterface, "ClientTimeout", 2, GetClientTimeout, SetClientTimeout, VT_I4)
DISP_PROPERTY_EX_ID(CClientRulesInterface, "DefaultClientUser", 3, GetDefaultClientUser, SetDefaultClientUser, VT_BSTR)
DISP_PROPERTY_EX_ID(CClientRulesInterface, "PingTime", 4, GetPingTime, SetPingTime, VT_I4)
DISP_PROPERTY_EX_ID(CClientRulesInterface, "Priority", 5, GetPriority, SetPriority, VT_I2)
DISP_PROPERTY_EX_ID(CClientRulesInterface, "Protocol", 6, GetProtocol, SetProtocol, VT_I2)
DISP_PROPERTY_EX_ID(CClientRulesInterface, "RasStation", 7, GetRasStation, SetRasStation, VT_BSTR)
DISP_PROPERTY_EX_ID(CClientRulesInterface, "UseRASStation", 8, GetUseRASStation, SetUseRASStation, VT_BOOL)
END_DISPATCH_MAP()
