// CChildProjectInfo: what a parent project keeps for each child project:
// the network server that serves the child's variables (empty when the
// child runs in this process), its backup, and the two start flags.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

class CChildProjectInfo {
public:
    enum : BYTE {
        CHILD_STARTABLE = 0x01,
        START_WITH_FATHER = 0x02,
    };

    CChildProjectInfo() = default;
    CChildProjectInfo(const CChildProjectInfo& other) { *this = other; }
    // Copies both servers and both flags; the other bits stay as they are.
    CChildProjectInfo& operator=(const CChildProjectInfo& other) {
        ChildProjectNetworkServer = other.ChildProjectNetworkServer;
        ChildProjectBackupNetworkServer = other.ChildProjectBackupNetworkServer;
        Flags = BYTE((Flags & ~(CHILD_STARTABLE | START_WITH_FATHER)) |
                     (other.Flags & (CHILD_STARTABLE | START_WITH_FATHER)));
        return *this;
    }

    CString GetNetworkServer() const { return ChildProjectNetworkServer; }
    bool IsStartable() const { return (Flags & CHILD_STARTABLE) != 0; }
    bool StartsWithFather() const { return (Flags & START_WITH_FATHER) != 0; }

    CString ChildProjectNetworkServer;
    CString ChildProjectBackupNetworkServer;
    BYTE Flags = 0;
};
