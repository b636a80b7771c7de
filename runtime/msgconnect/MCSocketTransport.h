// Station frames over plain TCP: the Inet transport with the byte-level
// reading and writing of frames and the transformer negotiation both ends
// run right after a connection is made.
#pragma once

#include "runtime/msgconnect/MCInetTransport.h"

namespace MsgConnect {

class MCSocketTransport : public MCInetTransport {
public:
    MCSocketTransport() : MCInetTransport("SOCKET") {}
    ~MCSocketTransport() override;
    MCInetConnectionEntry* CreateConnectionEntry() override { return new MCInetConnectionEntry; }
    MCInetTransportJob* CreateJob() override;
    void WakeJob(MCInetTransportJob* job, uint8_t byte) override;
    bool ConnectsForReplies() override { return true; }
    DWORD GetRetryInterval() override { return m_reconnectInterval; }
};

class MCSocketTransportJob : public MCInetTransportJob {
public:
    bool ReadData() override;
    // ReadData under the entry's lock; notFramed: what came is no frame.
    bool ReadFrameData(bool& notFramed);
    void PrepareSelect() override {}
    bool WriteData() override;
    bool Negotiate() override;
    void OnConnected() override;
    bool WritesAtOnce() const override { return true; }

private:
    // A 24-byte negotiation frame with the three ids.
    MCStream* NegotiationFrame(int compression, int encryption, int sealing);
    bool m_helloSent = false;
    bool m_negotiating = false;
};

}  // namespace MsgConnect
