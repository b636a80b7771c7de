// The UDP transport: one station frame per datagram, a sender thread and a
// receiver thread per transport by mode.
#include "platform/platform.h"

#include "runtime/msgconnect/MCUDPTransport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace MsgConnect {

namespace {

// A null text becomes an empty string, so an unset PeerAddress or a null list entry fails later
// format checks instead of crashing.
std::string Text(const char* p) { return p ? p : ""; }

// Host text is cut at 255 characters, so with the colon, ten port digits and the terminator at
// most 267 of the 300 bytes are used.
std::string HostPort(const std::string& host, uint32_t port) {
    char text[300];
    snprintf(text, sizeof text, "%.255s:%u", host.c_str(), port);
    return text;
}

// Turns a nonzero socket code into an exception. The Initialize methods rely on it, because
// ActiveChanged catches the error and takes both threads down again.
void Check(int code) {
    if (code) throw EMCError(code);
}

// A transformer that is not set counts as id 0, which ProcessDatagram reads as a step that was not
// applied.
int IdOf(MCBaseTransformer* t) { return t ? t->GetId() : 0; }

}  // namespace

bool ParseMulticastEntry(const char* text, MCMulticastEntry& entry) {
    const std::string s = Text(text);
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t bar = s.find('|', start);
        parts.push_back(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    // The entry is filled only after this test, so a refused text leaves the caller's entry as it
    // was.
    if (parts.size() < 2 || parts[0].empty()) return false;
    entry.Group = parts[0];
    entry.Interface = parts[1].empty() ? "0.0.0.0" : parts[1];
    // The default of 1 applies only when the part is absent; a part that is present but empty
    // reads as 0.
    entry.Ttl = parts.size() > 2 ? uint8_t(strtoul(parts[2].c_str(), nullptr, 10)) : 1;
    entry.Loop = parts.size() > 3 ? uint8_t(strtoul(parts[3].c_str(), nullptr, 10) != 0) : 1;
    return true;
}

// Threads.

MCUDPThread::MCUDPThread(MCUDPTransport* transport, bool suspended, const char* name)
    : MCThread(suspended, name), m_transport(transport) {}

// Runs while m_wake still exists, so the thread has ended before its wake-up goes. After a derived
// destructor's own Shutdown this second call finds an ended thread and cleared pointers.
MCUDPThread::~MCUDPThread() { Shutdown(); }

// Only this process's threads reach the handle: no other host or program
// can stop the thread.
void MCUDPThread::Initialize() { m_wake.Open(); }

// Byte 0 tells Execute to leave its loop. Any other byte only ends the current wait, so the loop
// looks at the queue again.
void MCUDPThread::Wake(uint8_t byte) { m_wake.Post(byte); }

MCUDPSenderThread::MCUDPSenderThread(MCUDPTransport* transport, bool suspended)
    : MCUDPThread(transport, suspended, "shmi-mcudpsend") {}

// The thread must have ended before its socket is deleted, because Execute waits on that socket
// and sends through it. The base destructor would stop the thread too late for this.
MCUDPSenderThread::~MCUDPSenderThread() {
    Shutdown();
    delete m_socket;
}

// Runs on the activating thread while this one is still suspended. The socket is stored in
// m_socket before the first call that can throw, so the destructor frees it after a failed setup.
void MCUDPSenderThread::Initialize() {
    MCUDPThread::Initialize();
    m_socket = new MCStdSocket;
    Check(m_socket->Create(skDatagram, true));
    m_socket->SetLocalAddress(m_transport->BindAddress());
    // Port 0 lets the system pick the sending port. Peers answer to the receiver's m_port, which
    // SetReturnAddress announces, and not to this one.
    m_socket->SetLocalPort(0);
    Check(m_socket->Bind());
    // Winsock refuses to send to a broadcast address unless this option is set.
    Check(m_socket->SetBroadcast(true));
    ULONG on = 1;
    // Non-blocking, because SendOne calls SendTo under the transport lock, and a full send buffer
    // must not hold that lock for long.
    if (ioctlsocket(m_socket->Handle(), FIONBIO, &on) != 0) throw EMCError(WSAGetLastError());
    for (int i = 0; i < m_transport->m_multicast.Count(); ++i) {
        MCMulticastEntry m;
        // An entry that does not parse is skipped, but a socket error for a valid one stops the
        // activation.
        if (ParseMulticastEntry(m_transport->m_multicast.GetString(i), m))
            Check(m_socket->SetMulticastOptions(m.Interface.c_str(), m.Ttl, m.Loop));
    }
}

// Sends at most one envelope per round and then looks again at the wake-up and the stop flag, so a
// long queue cannot delay a stop by more than one send.
void MCUDPSenderThread::Execute() {
    while (!Terminated()) {
        const bool pending = m_transport->HasSendable();
        plat::SocketWait w[2] = {{m_wake.Handle(), true, false, false, false, false, false},
                                 {m_socket->Handle(), false, pending, false, false, false, false}};
        // The socket is waited on only when something can be sent. An idle UDP socket is usually
        // writable, so including it with an empty queue would make the loop spin. The 200 ms limit
        // bounds how long a missed wake-up goes unnoticed.
        const int n = plat::WaitSockets(w, pending ? 2 : 1, 200);
        if (n == SOCKET_ERROR) break;
        if (w[0].readable) {
            const int byte = ReadWake();
            if (byte == 0 || byte == -1) break;
        }
        if (Terminated()) break;
        if (pending && w[1].writable) m_transport->SendOne(m_socket);
    }
}

MCUDPReceiverThread::MCUDPReceiverThread(MCUDPTransport* transport, bool suspended)
    : MCUDPThread(transport, suspended, "shmi-mcudprecv") {}

// As with the sender, the thread ends first, since Execute may be reading from this socket.
MCUDPReceiverThread::~MCUDPReceiverThread() {
    Shutdown();
    delete m_socket;
}

void MCUDPReceiverThread::Initialize() {
    MCUDPThread::Initialize();
    m_socket = new MCStdSocket;
    Check(m_socket->Create(skDatagram, true));
    m_socket->SetLocalAddress(m_transport->BindAddress());
    m_socket->SetLocalPort(uint16_t(m_transport->m_port));
    // The option has to be set before Bind, where the system decides whether the address may be
    // shared.
    if (m_transport->m_reuseAddress) Check(m_socket->SetReuseAddress());
    Check(m_socket->Bind());
    // Written back before either thread is resumed, so route texts carry the real port. A later
    // activation then asks for this same port again, as m_port is no longer 0.
    if (m_transport->m_port == 0) m_transport->m_port = m_socket->LocalPort();
    for (int i = 0; i < m_transport->m_multicast.Count(); ++i) {
        MCMulticastEntry m;
        if (ParseMulticastEntry(m_transport->m_multicast.GetString(i), m))
            Check(m_socket->JoinGroup(m.Group.c_str(), m.Interface.c_str()));
    }
}

void MCUDPReceiverThread::Execute() {
    while (!Terminated()) {
        plat::SocketWait w[2] = {{m_wake.Handle(), true, false, false, false, false, false},
                                 {m_socket->Handle(), true, false, false, false, false, false}};
        const int n = plat::WaitSockets(w, 2, 200);
        if (n == SOCKET_ERROR) break;
        if (w[0].readable) {
            const int byte = ReadWake();
            if (byte == 0 || byte == -1) break;
        }
        if (Terminated()) break;
        // A timeout or a nonzero wake-up byte ends here, with no datagram to read.
        if (!w[1].readable) continue;
        int got = 0;
        std::string host;
        uint16_t port = 0;
        const int r = m_socket->ReceiveFrom(m_buffer, sizeof m_buffer, got, host, port);
        // Larger than any datagram a station sends: refused.
        if (r == WSAEMSGSIZE) continue;
        if (r != 0) break;
        try {
            m_transport->ProcessDatagram(m_buffer, uint32_t(got), host);
        } catch (...) {
            // A datagram that cannot be handled is dropped.
        }
    }
}

// Transport.

MCUDPTransport::MCUDPTransport() : MCSimpleTransport("UDP") { m_bindAddress = StrNDup("0.0.0.0"); }

// ActiveChanged returns early when no messenger is set, so the threads are also stopped directly
// here.
MCUDPTransport::~MCUDPTransport() {
    SetActive(false);
    StopThreads();
    free(m_bindAddress);
}

void MCUDPTransport::SetBindAddress(const char* address) {
    const std::string a = Text(address);
    if (m_bindAddress && a == m_bindAddress) return;
    if (inet_addr(a.c_str()) == INADDR_NONE && a != "255.255.255.255") throw EMCError(MCError_InvalidAddress);
    const bool was = Active();
    // The sockets are bound in Initialize, so a new address takes effect only through a restart.
    // The check above comes first, so a bad address leaves a running transport alone, and an
    // inactive one stays inactive.
    SetActive(false);
    SetOwnedText(m_bindAddress, a.c_str());
    SetActive(was);
}

// Returns false, with nothing queued, in receive-only mode or when the address is not one for this
// transport. Success means only that the envelope was queued; the outcome of the send is settled
// later in Finish.
bool MCUDPTransport::SendEnvelope(char* address, MCMessageEnvelope* e) {
    if (m_mode == 1) return false;
    if (!AcceptsAddress(address, true)) return false;
    e->Transport = this;
    std::string peer, path;
    SplitStationAddress(address, e, peer, path);
    e->SetPeerAddress(peer.c_str());
    e->SetPeerPath(path.empty() ? nullptr : path.c_str());
    e->State = esQueued;
    // The envelope is filled in before it is added, since the sender thread can take it as soon as
    // the lock is released. The lock also covers the use of m_sender.
    MCLock guard(m_transportLock);
    m_queue.Add(e);
    SignalSender(true);
    return true;
}

// Passing false posts byte 0, which ends the sender thread. Without a sender the call does
// nothing.
void MCUDPTransport::SignalSender(bool flag) {
    if (m_sender) m_sender->Wake(flag ? 1 : 0);
}

// The route joins the sending socket's local host with the receiving port, so host h and port 1459
// give "h:1459". Without a sender or its socket the route is cleared.
void MCUDPTransport::SetReturnAddress(MCMessageEnvelope* e) {
    MCLock guard(m_transportLock);
    if (!m_sender || !m_sender->Socket()) {
        e->SetRouteText(nullptr);
        return;
    }
    e->SetRouteText(HostPort(m_sender->Socket()->LocalAddress(), m_port).c_str());
}

MCUDPSenderThread* MCUDPTransport::CreateSenderThread(bool suspended) { return new MCUDPSenderThread(this, suspended); }

MCUDPReceiverThread* MCUDPTransport::CreateReceiverThread(bool suspended) {
    return new MCUDPReceiverThread(this, suspended);
}

void MCUDPTransport::StopThreads() {
    // Byte 0 ends either thread's wait at once instead of after the remaining part of its 200 ms.
    StopThreadPair(m_receiver, m_sender, [](auto* t) { t->Wake(0); });
}

// Threads are created suspended and set up here on the caller's thread, and resumed only when all
// setup has succeeded. A bind error therefore reaches the caller before any datagram is handled.
void MCUDPTransport::ActiveChanged(bool on) {
    if (!m_messenger) return;
    if (on) {
        try {
            if (m_mode == 0 || m_mode == 1) {
                // Stored in the member before Initialize, so that StopThreads in the handler below
                // can reach it if the setup throws.
                m_receiver = CreateReceiverThread(true);
                m_receiver->Initialize();
            }
            if (m_mode == 0 || m_mode == 2) {
                MCUDPSenderThread* sender = CreateSenderThread(true);
                {
                    // Other threads read m_sender under this lock. It is released before
                    // Initialize, so they may meet a sender that has no socket yet, which
                    // SetReturnAddress tests for.
                    MCLock guard(m_transportLock);
                    m_sender = sender;
                }
                sender->Initialize();
            }
            if (m_receiver) m_receiver->Resume();
            if (m_sender) m_sender->Resume();
        } catch (...) {
            StopThreads();
            m_active = false;
            throw;
        }
        return;
    }
    StopThreads();
    // Comes after the threads have stopped, so the sender cannot be working on an envelope while
    // the pending ones are failed.
    FailAllPending();
}

// Sent requests stay in the queue until answered, so a nonempty queue is not enough. The three
// states must match those in SendOne, or the sender loop would wake again and again with nothing
// to take.
bool MCUDPTransport::HasSendable() {
    MCLock guard(m_transportLock);
    for (int i = 0; i < m_queue.Count(); ++i) {
        const uint32_t s = static_cast<MCMessageEnvelope*>(m_queue.Get(i))->State;
        if (s == esQueued || s == esReplied || s == esFailed) return true;
    }
    return false;
}

// SavedState holds the state before sending, which tells an own request from an answer or a
// relayed message. The envelope may be deleted here, so the caller must not touch it afterwards.
void MCUDPTransport::Finish(MCMessageEnvelope* e, int code) {
    // Under the transport lock; the envelope is still queued.
    const bool request = e->SavedState == esQueued && !e->Relayed;
    // A sent request that expects a reply stays queued, so the incoming answer can still be
    // matched to it.
    if (code == 0 && request && e->ReplyExpected) {
        e->Transmitted = 1;
        return;
    }
    // Taken out before it is completed or deleted, so the queue holds no pointer to an envelope
    // that is gone.
    m_queue.Remove(e);
    if (code && request) {
        e->State = esFailed;
        e->ErrorCode = uint32_t(code);
        CompleteEnvelope(e);
    } else if (e->WaitEvent) {
        // A waiting sender's envelope goes through the messenger, never away.
        e->State = esFailed;
        e->ErrorCode = uint32_t(code ? code : int(MCError_Unexpected));
        CompleteEnvelope(e);
    } else
        delete e;
}

void MCUDPTransport::SendOne(MCSocket* socket) {
    // The whole send runs under the transport lock: a reply cannot be
    // matched to the envelope before it is marked as sent.
    MCLock guard(m_transportLock);
    MCMessageEnvelope* e = nullptr;
    for (int i = 0; i < m_queue.Count() && !e; ++i) {
        auto* c = static_cast<MCMessageEnvelope*>(m_queue.Get(i));
        if (c->State == esQueued || c->State == esReplied || c->State == esFailed) e = c;
    }
    if (!e) return;
    if (m_sender) m_sender->m_marked = MCMessageId();
    int code = 0;
    try {
        e->SetRouteText(HostPort(socket->LocalAddress(), m_port).c_str());
        void* body = nullptr;
        uint32_t bodySize = 0;
        int comp, enc, seal;
        // A relayed body travels on in its encoded form with its original ids. It is copied
        // because the local body is freed after framing, while the envelope keeps its own.
        if (e->EncodedBody) {
            bodySize = e->EncodedBodySize;
            body = AllocBuffer(bodySize);
            if (body) memcpy(body, e->EncodedBody, bodySize);
            comp = e->EncodedCompression;
            enc = e->EncodedEncryption;
            seal = e->EncodedSealing;
        } else {
            MCMemStream s;
            WriteEnvelopeHeader(e, &s);
            if (e->Message.DataSize > 0 && e->Message.Data) s.Write(e->Message.Data, e->Message.DataSize);
            bodySize = s.GetSize();
            body = AllocBuffer(bodySize);
            memcpy(body, s.Data(), bodySize);
            comp = IdOf(Compression());
            enc = IdOf(Encryption());
            seal = IdOf(Sealing());
            void* out = nullptr;
            uint32_t outSize = 0;
            EncodeOutgoing(HostPort(socket->RemoteAddress(), m_port).c_str(), body, bodySize, out, outSize, enc, comp,
                           seal);
            body = out;
            bodySize = outSize;
        }
        // Saved before the change to esSent, because Finish needs the earlier state to choose the
        // outcome.
        e->SavedState = e->State;
        e->State = esSent;
        const uint32_t headerLength = FrameHeaderLength(e);
        // Summed in 64 bits so that large sizes cannot wrap below the limit. A frame of 512 bytes
        // passes and one of 513 fails, matching the receiver's 512-byte buffer.
        const uint64_t frameLength = uint64_t(kFrameHeaderSize) + headerLength + bodySize;
        if (frameLength > kUDPMaxDatagram) {
            // The body is a plain pointer, so it must be freed before the throw.
            free(body);
            throw EMCError(MCError_DatagramTooLarge);
        }
        MCMemStream f;
        WriteFrameHeader(f, e, uint32_t(frameLength), headerLength, comp, enc, seal);
        if (bodySize) f.Write(body, bodySize);
        free(body);

        const std::string peer = Text(e->PeerAddress);
        const size_t colon = peer.rfind(':');
        // The last colon separates the port, and both sides must be nonempty with digits only
        // after it: "h:1459" passes, while ":1459", "h:" and "h:14x" are refused.
        if (colon == std::string::npos || colon == 0 || colon + 1 >= peer.size() ||
            peer.find_first_not_of("0123456789", colon + 1) != std::string::npos)
            throw EMCError(MCError_InvalidAddress);
        const unsigned long port = strtoul(peer.c_str() + colon + 1, nullptr, 10);
        // strtoul returns its largest value on overflow, so an overlong row of digits is refused
        // here just like 70000.
        if (port == 0 || port > 65535) throw EMCError(MCError_InvalidAddress);
        int sent = 0;
        int r;
        try {
            r = socket->SendTo(f.Data(), int(f.GetSize()), peer.substr(0, colon).c_str(), uint16_t(port), sent);
        } catch (const EMCError&) {
            r = -1;  // a host that does not resolve
        }
        if (r != 0 || sent != int(f.GetSize())) throw EMCError(MCError_SendFailed);
    } catch (const EMCError& error) {
        // A code of 0 would mean success to Finish, so an exception without a code is given one.
        code = error.ErrorCode ? error.ErrorCode : MCError_SendFailed;
        // If the state is not yet esSent, the error came before SavedState was set, so it is
        // filled in now for Finish.
        if (e->State != esSent) e->SavedState = e->State;
    } catch (...) {
        code = MCError_SendFailed;
        if (e->State != esSent) e->SavedState = e->State;
    }
    Finish(e, code);
}

// Handles a datagram in one of three ways: a frame with a destination is passed on still encoded,
// a new request is delivered, and anything else is matched as an answer. Frames that fail a check
// are dropped silently.
void MCUDPTransport::ProcessDatagram(const uint8_t* data, uint32_t size, const std::string& fromHost) {
    // Every length of the datagram is checked before it is used.
    if (size < kFrameHeaderSize || memcmp(data, "EIDP", 4) != 0) return;
    // The length in the frame must equal the received size exactly, so cut datagrams and trailing
    // bytes are both dropped.
    if (GetU32(data + 4) != size || size >= m_maxMessageSize) return;
    const int comp = int(GetU32(data + 8)), enc = int(GetU32(data + 12)), seal = int(GetU32(data + 16));
    const uint32_t headerLength = GetU32(data + 20);
    // Compared by subtraction, which cannot wrap because size is at least kFrameHeaderSize. Adding
    // a huge headerLength instead could wrap and pass.
    if (headerLength > size - kFrameHeaderSize) return;
    const std::vector<uint8_t> h(data + kFrameHeaderSize, data + kFrameHeaderSize + headerLength);
    std::string route, source, destination, queue;
    uint8_t flag = 0;
    // An unreadable header does not drop the frame: its fields count as empty, so it is handled as
    // a local message whose peer port is 0.
    if (!ReadFrameHeader(h, route, flag, source, destination, queue)) {
        route.clear();
        source.clear();
        destination.clear();
        queue.clear();
        flag = 0;
    }
    // Replies go to the host the datagram came from, whatever its route
    // text claims or leaves out (no peer can aim our replies at a third
    // host, nor be judged as another); the port is the peer's word, and a
    // route without one costs the message its answer.
    const size_t colon = route.rfind(':');
    // From host h, route "x:1459" gives "h:1459". Without a colon the result is "h:0", and SendOne
    // refuses port 0.
    const std::string peer =
        HostPort(fromHost, colon == std::string::npos ? 0 : uint32_t(strtoul(route.c_str() + colon + 1, nullptr, 10)));

    if (!destination.empty()) {
        if (!m_allowForwarding) return;
        // This hop goes in front of the earlier ones: name N, peer P and source S give "N:P|S", so
        // the nearest hop is read first.
        source = std::string(AddressName()) + ":" + peer + (source.empty() ? "" : "|" + source);
    } else {
        MCBaseCompression* c;
        MCCBaseEncryption* x;
        MCBaseSealing* s;
        {
            // The three transformers are read under one lock, so they belong to the same
            // configuration. Only local messages are compared with them, since a relayed body is
            // not decoded here.
            MCLock guard(m_transformerLock);
            c = Compression();
            x = Encryption();
            s = Sealing();
        }
        if ((comp && comp != IdOf(c)) || (enc && enc != IdOf(x)) || (seal && seal != IdOf(s))) return;
    }
    const uint32_t bodySize = size - kFrameHeaderSize - headerLength;
    const uint8_t* bodyBytes = data + kFrameHeaderSize + headerLength;

    if (!destination.empty()) {
        auto* e = new MCMessageEnvelope;
        e->SetRouteText(peer.c_str());
        e->SetPeerAddress(peer.c_str());
        e->SetDestinationAddress(destination.c_str());
        // Keeps Finish from treating this envelope as an own request, so it does not stay queued
        // for a reply after it is sent.
        e->Relayed = 1;
        e->SetSourceAddress(source.c_str());
        if (bodySize) {
            e->EncodedBody = AllocBuffer(bodySize);
            memcpy(e->EncodedBody, bodyBytes, bodySize);
        }
        e->EncodedBodySize = bodySize;
        e->EncodedCompression = comp;
        e->EncodedEncryption = enc;
        e->EncodedSealing = seal;
        e->Timeout = m_messageTimeout;
        e->SentTick = GetTickCount();
        e->SetQueueName(queue.c_str());
        e->State = esQueued;
        try {
            Resend(e);
        } catch (...) {
            delete e;
        }
        return;
    }

    // The bytes belong to the receiver thread's buffer, so decoding gets a heap copy.
    void* body = AllocBuffer(bodySize);
    if (bodySize) memcpy(body, bodyBytes, bodySize);
    void* plain = nullptr;
    uint32_t plainSize = 0;
    if (!DecodeIncoming(peer.c_str(), body, bodySize, plain, plainSize, enc, comp, seal)) return;
    // Frees the decoded body on every way out, exceptions included. The stream below only borrows
    // it, as SetBuffer marks it external.
    struct FreePlain {
        void* p;
        ~FreePlain() { free(p); }
    } freePlain{plain};
    MCMemStream s;
    s.SetBuffer(plain, plainSize);
    auto* e = new MCMessageEnvelope;
    if (!ReadEnvelopeHeader(e, &s)) {
        delete e;
        return;
    }
    e->SetRouteText(peer.c_str());
    e->SetPeerAddress(peer.c_str());
    e->Timeout = m_messageTimeout;
    e->SentTick = GetTickCount();
    e->FlagWord = flag;
    e->SetSourceAddress(source.empty() ? nullptr : source.c_str());
    // The size is the peer's claim and no data has been read yet. Size and pointer are zeroed so
    // the envelope does not describe data it lacks if it is deleted early.
    const uint32_t dataSize = e->Message.DataSize;
    e->Message.DataSize = 0;
    e->Message.Data = nullptr;
    if (e->State == esQueued) {
        // A claimed size larger than what is left in the body drops the message before anything is
        // allocated for it.
        if (s.Remaining() < dataSize) {
            delete e;
            return;
        }
        if (dataSize) {
            e->Message.Data = AllocBuffer(dataSize);
            s.Read(e->Message.Data, dataSize);
            e->Message.DataSize = dataSize;
        }
        e->Message.MsgID = NewMessageId();
        e->Transport = this;
        DeliverIncoming(e);
        return;
    }
    // Any state other than esQueued marks an answer. Its data is still unread in the stream, which
    // stays valid only until this method returns.
    AnswerRequest(e, s, dataSize);
}

}  // namespace MsgConnect
