// Station frames inside HTTP/1.1 messages: a new message or a poll goes as
// a POST request, everything else (replies, error replies, empty answers) as
// a "200 OK" response on the same connection. A server cannot reach its
// clients, so clients poll at the interval the server names.
#pragma once

#include "runtime/msgconnect/MCInetTransport.h"

#include <string>

namespace MsgConnect {

enum { MCError_BadHttpHeader = 301 };

// The header of one HTTP message as the transport reads it.
struct MCHttpHeader {
    bool Request = false;  // a POST line
    // A request line of another method ("GET / HTTP/1.1"): no frame comes
    // with it, and nothing answers it.
    bool OtherRequest = false;
    int Status = 200;  // no status line counts as 200
    int64_t ContentLength = 0;
    bool Chunked = false;
    bool HasRequestTime = false;
    uint32_t RequestTime = 1000;
};
// Lines up to (not including) the empty line; false when a line breaks the
// rules (no blank, token or value longer than 126, a bad number).
bool ParseHttpHeader(const char* text, size_t length, MCHttpHeader& header);
// Hexadecimal digits only, at most 31 of them; false otherwise or when the
// value does not fit in 64 bits.
bool ParseChunkSize(const char* text, size_t length, uint64_t& size);

class MCHttpConnectionEntry : public MCInetConnectionEntry {
public:
    ~MCHttpConnectionEntry() override;
    virtual void Reset();

    bool m_proxyFlag = false;
    uint32_t m_proxyAddress = 0;  // network order
    uint16_t m_proxyPort = 0;
    uint32_t m_bodyLength = 0;
    char* m_requestPath = nullptr;
    uint8_t m_complete = 0;
};

class MCHttpTransport : public MCInetTransport {
public:
    MCHttpTransport();
    ~MCHttpTransport() override;

    void ActiveChanged(bool on) override;
    MCInetConnectionEntry* CreateConnectionEntry() override;
    MCInetTransportJob* CreateJob() override;
    void WakeJob(MCInetTransportJob* job, uint8_t byte) override;
    bool ConnectsForReplies() override { return false; }
    DWORD GetRetryInterval() override { return m_requestTime; }

    void SetWebProxyHost(const char* host) { SetOwnedText(m_webProxyHost, host); }
    const char* WebProxyHost() const { return m_webProxyHost; }
    uint16_t m_webProxyPort = 3128;
    bool m_useWebProxy = false;

private:
    char* m_webProxyHost = nullptr;
    uint32_t m_proxyAddress = 0;  // network order; 0 without a proxy
    uint16_t m_proxyPort = 0;
};

class MCHttpTransportJob : public MCInetTransportJob {
public:
    MCHttpTransportJob();
    ~MCHttpTransportJob() override;

    bool ReadData() override;
    bool ReadHttpData();
    void PrepareSelect() override;
    bool WriteData() override;
    bool ConnectionFlag() override;
    void SetPeerAddress() override;
    bool Negotiate() override;
    bool IsPollDue() override;
    void OnDataSent() override;
    void OnDataReceived() override;
    void OnConnected() override;

    DWORD m_lastPoll = 0;

private:
    MCHttpConnectionEntry* HttpEntry() { return static_cast<MCHttpConnectionEntry*>(m_entry); }
    void ClearReceive();
    // Reads up to n more bytes behind the bytes held; false on an error or
    // an end of the connection.
    bool Fill(size_t n);
    bool m_peerGone = false;  // the last Fill found the connection ended
    // The held bytes behind position at go back to the socket.
    void PushBackFrom(size_t at);
    bool StartBody(const MCHttpHeader& header);
    bool AppendBody(const uint8_t* data, size_t n);

    int m_state = 0;
    size_t m_fill = 0;
    bool m_chunked = false;
    uint64_t m_chunkSize = 0, m_chunkReceived = 0, m_chunkTotal = 0;
    bool m_bodyPhase = false;
    std::string m_header;
    size_t m_headerSent = 0;
    const MCStream* m_headerFor = nullptr;
};

}  // namespace MsgConnect
