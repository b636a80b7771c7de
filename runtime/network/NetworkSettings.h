// The project's network services settings: read from the network services
// section, never written by the runtime.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace markup {
class CMarkupArchive;
}

// One transport's settings; each element uses the fields its transport has.
struct CNetTransportSettings {
    bool Enabled = false;
    uint16_t Port = 0;
    uint32_t Inactivity = 10000;
    uint32_t MaxTimeout = 60000;
    int32_t ThreadPoolSize = -1;
    uint32_t ClientThreadLimit = 0;
    bool Compress = false, Encrypt = false;
    uint8_t Sealing = 0;  // 0 none, 1 MD5, 2 CRC-32, 3 Adler-32
    uint32_t MaxMsgSize = 102400;
    uint32_t SocketAttemptsToConnect = 0;
    uint32_t SocketAttemptsInterval = 1000;
    CString BindSourceIP;
    uint32_t OutgoingMaxSpeed = 0, IncomingMaxSpeed = 0;
    bool UseSOCKS = false;
    CString SOCKSServer;
    uint16_t SOCKSPort = 1080;
    CString SOCKSUser;
    uint8_t SOCKSVer = 1, SOCKSAuth = 0;
    bool SOCKSResAdd = false;
    // Relaying frames of other stations is off unless the project turns it on.
    bool AllowRouting = false;
    CString StartingIPAddress = u"0.0.0.0";
    CString EndingIPAddress = u"255.255.255.255";
    CString ProxyAddress;
    uint16_t ProxyPort = 8080;
    bool UseProxy = false;
};

struct CNetworkServicesSettings {
    CNetworkServicesSettings();

    bool EnableNetwork = true;
    CString DefaultUser;
    // An empty user name logs on as DefaultUser only when this is on.
    bool AllowDefaultUser = false;
    bool LogUserActivities = false;
    uint16_t CleanUserLogFile = 30;
    uint32_t MaxNetworkUserLogFileLength = 1024;
    uint32_t MaxNumberConnectedClients = 10000;
    uint32_t MinuteCleanQuarantineIP = 60;
    int32_t NetworkJobProcessingPoolSize = -1;
    bool NetworkBeepOnAttack = true;
    bool CanBeDebugged = false;
    uint8_t NetworkMaxFailsNum = 3;
    // A project user's password is given to the SOCKS proxy only when this is on.
    bool SOCKSUseUserPassword = false;

    CNetTransportSettings Local, TCP, UDP, HTTP;
    std::vector<CString> BannedIPList;
    std::vector<std::pair<CString, CString>> RoutingTable;

    // Reading only; the elements in their order, each search after the last.
    void Read(markup::CMarkupArchive& ar);
};
