// The network client's automation objects: the client as a whole
// (INetworkClientCmd) and the rules of one server (IClientRulesInterface).
#pragma once

#include "platform/platform.h"

#include "platform/com/CmdTarget.h"
#include "platform/com/Guid.h"

class CNetworkClient;
class CClientRules;

// {3A9DCC4C-0D20-4BF4-A658-5033AA754257}
DEFINE_GUID(IID_INetworkClientCmd, 0x3A9DCC4C, 0x0D20, 0x4BF4, 0xA6, 0x58, 0x50, 0x33, 0xAA, 0x75, 0x42, 0x57);
// {A47B2789-D336-4DE1-89C3-6BD9132CB04E}
DEFINE_GUID(IID_IClientRulesInterface, 0xA47B2789, 0xD336, 0x4DE1, 0x89, 0xC3, 0x6B, 0xD9, 0x13, 0x2C, 0xB0, 0x4E);

class CNetworkClientCmd : public CCmdTarget {
    DECLARE_DYNAMIC(CNetworkClientCmd)
public:
    explicit CNetworkClientCmd(CNetworkClient* target);
    void OnFinalRelease() override;
    BOOL IsInvokeAllowed(DISPID dispid) override { return Target != nullptr; }
    BOOL GetDispatchIID(IID* iid) override;
    CString GetDispatchInterfaceName() const override { return u"INetworkClientCmd"; }

    // Null once the client is gone; every call is then refused.
    CNetworkClient* Target;

    LONG GetTimeCleanBlackList();
    void SetTimeCleanBlackList(LONG value);
    BOOL ConnectVariable(LPCTSTR variable, LPCTSTR server, LPCTSTR serverVariable, SHORT mode, const VARIANT& sync);
    BOOL DisconnectVariable(LPCTSTR variable);
    BOOL IsServerAvailable(LPCTSTR server);
    LPDISPATCH GetRASStation(LPCTSTR station);
    LPDISPATCH GetClientRules(LPCTSTR server);
    DECLARE_DISPATCH_MAP()
};

class CClientRulesInterface : public CCmdTarget {
    DECLARE_DYNAMIC(CClientRulesInterface)
public:
    explicit CClientRulesInterface(CClientRules* target);
    void OnFinalRelease() override;
    BOOL IsInvokeAllowed(DISPID dispid) override { return Target != nullptr; }
    BOOL GetDispatchIID(IID* iid) override;
    CString GetDispatchInterfaceName() const override { return u"IClientRulesInterface"; }

    CClientRules* Target;

    BSTR GetName();
    void SetName(LPCTSTR);
    LONG GetClientTimeout();
    void SetClientTimeout(LONG v);
    BSTR GetDefaultClientUser();
    void SetDefaultClientUser(LPCTSTR v);
    LONG GetPingTime();
    void SetPingTime(LONG v);
    SHORT GetPriority();
    void SetPriority(SHORT v);
    SHORT GetProtocol();
    void SetProtocol(SHORT v);
    BSTR GetRasStation();
    void SetRasStation(LPCTSTR v);
    BOOL GetUseRASStation();
    void SetUseRASStation(BOOL v);
    DECLARE_DISPATCH_MAP()
};
