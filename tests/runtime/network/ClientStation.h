// A client station for the server's tests: its messenger set and its own
// server, which receives the posts that come back.
#pragma once

#include "platform/platform.h"

#include "tests/runtime/network/ServerTestHelpers.h"
#include "tests/runtime/network/TestPorts.h"

#include "runtime/msgconnect/MCUDPTransport.h"
#include "runtime/network/MessageText.h"
#include "runtime/network/StationMessenger.h"

#include "tests/common/WaitUntil.h"

#include <memory>
#include <string>

namespace nettest {

struct Reply {
    int sent = 0;  // 1: the reply arrived
    uint32_t result = 0;
    CString text;
};

// A station's client side: its messenger set, and its own server for the
// notices that come back.
struct ClientStation {
    CNetworkMessengerSet set;
    CFakeProject project;
    std::unique_ptr<CNetworkServer> server;
    std::string target;

    ClientStation(uint16_t serverPort, uint16_t ownPort) {
        CNetworkServicesSettings s;
        s.TCP.Port = ownPort;
        server = std::make_unique<CNetworkServer>(nullptr, &project);
        server->Settings = s;
        server->StartedOnDemand = true;
        server->StartThreads(nullptr, nullptr);
        server->ResumeThreads();
        CreateNetworkMessenger(s, set);
        target = "SOCKET:127.0.0.1:" + std::to_string(serverPort) + "|MSQ";
    }
    ~ClientStation() {
        DestroyNetworkMessenger(set);
        server->RequestStop();
        testutil::WaitUntil([&] { return server->WaitStopped() != FALSE; }, 20000);
    }
    uint32_t param1 = 7780;
    Reply Send(uint32_t code, uint32_t session, const CString& text) {
        MsgConnect::MCMessage m;
        m.MsgCode = code;
        m.Param1 = param1;
        m.Param2 = session;
        m.Priority = 125;
        m.ReplyData = 1;
        SetMessageText(m, text);
        Reply r;
        try {
            r.sent = set.Messenger->SendMessageTimeout(target.c_str(), &m, 5000, 0, 0, nullptr);
        } catch (const MsgConnect::EMCError&) {
            r.sent = -1;
        }
        r.result = m.Result;
        GetMessageText(m, r.text);
        free(m.Data);
        return r;
    }
};
}  // namespace nettest
