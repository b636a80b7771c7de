// The network server's script object (INetworkServerCmd). It has no members:
// scripts can hold and pass it.
#pragma once

#include "platform/platform.h"

#include "platform/com/CmdTarget.h"
#include "platform/com/Guid.h"

class CNetworkServer;

// {0B7E3C52-91A4-4F0D-8E62-5D3A17C9B804}
DEFINE_GUID(IID_INetworkServerCmd, 0x0B7E3C52, 0x91A4, 0x4F0D, 0x8E, 0x62, 0x5D, 0x3A, 0x17, 0xC9, 0xB8, 0x04);

class CNetworkServerCmd : public CCmdTarget {
    DECLARE_DYNAMIC(CNetworkServerCmd)
public:
    explicit CNetworkServerCmd(CNetworkServer* server);
    void OnFinalRelease() override;
    BOOL IsInvokeAllowed(DISPID) override { return Server != nullptr; }
    BOOL GetDispatchIID(IID* iid) override;
    CString GetDispatchInterfaceName() const override { return u"INetworkServerCmd"; }

    // Null once the server is gone.
    CNetworkServer* Server;
    DECLARE_DISPATCH_MAP()
};

// The server goes: its object is orphaned and lives on while scripts hold it.
void ReleaseServerAutomation(CNetworkServer* server);
