// The connection-oriented transports' common base: connection settings, one
// connection entry and job per peer, the undelivered list of envelopes that
// wait for a connection, the thread pool that runs the jobs, the listener,
// and the station frame the jobs write and read.
#pragma once

#include "runtime/msgconnect/MCSocket.h"
#include "runtime/msgconnect/MCTransport.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace MsgConnect {

class MCInetTransport;
class MCInetTransportJob;
class MCInetListenerJob;

// One of the route texts A:B:host:port, A:B (A\B) or host:port.
struct MCRoute {
    bool HasConnection = false;  // A present
    bool HasLocal = false;  // B present
    uint32_t ConnectionId = 0;
    uint32_t LocalNumber = 0;
    bool HasHost = false;
    std::string Host;
    uint32_t Port = 0;
};
MCRoute ParseRoute(const char* text);

// "%d:%d:%s:%d", or "%d:%d" without a host; an AllocBuffer text.
char* BuildRouteText(uint32_t connectionId, uint32_t localNumber, const char* host, uint32_t port);
// The same text into a buffer of kRouteTextSize characters.
constexpr size_t kRouteTextSize = 320;
void WriteRouteText(char* text, uint32_t connectionId, uint32_t localNumber, const char* host, uint32_t port);
// Both parse to a host and port; ports equal and hosts equal ignoring case.
bool SameRoute(const char* a, const char* b);
bool SplitHostPort(const char* text, char*& host, uint32_t& port);

// A station address after the transport name, "peer[/path]|[destination|]queue":
// the peer and the path ("/..." or empty); the destination and the queue
// name go into the envelope. Raises 5 when the peer or queue is missing.
void SplitStationAddress(const std::string& text, MCMessageEnvelope* envelope, std::string& peer, std::string& path);

constexpr uint32_t kFrameHeaderSize = 24;
// Connection attempts of a job whose envelopes nobody waits for, when the
// transport sets no limit of its own (the default of m_maxConnectAttempts).
constexpr uint32_t kUnwaitedConnectAttempts = 10;

// The length-prefixed strings of a station frame's header. Taking one
// answers false when it runs past the end.
void AppendString(MCStream& s, const char* text, uint32_t n);
bool TakeString(const std::vector<uint8_t>& h, size_t& at, std::string& out);
// A frame header: the route up to its NUL, then the flags and the three
// strings; a header without a NUL is the route alone. False when the rest
// runs past the end.
bool ReadFrameHeader(const std::vector<uint8_t>& h, std::string& route, uint8_t& flag, std::string& source,
                     std::string& destination, std::string& queue);
// The length of the envelope's frame header after the fixed 24 bytes: the
// route, the flags, source, destination and queue name.
uint32_t FrameHeaderLength(const MCMessageEnvelope* envelope);
// The fixed 24 bytes ("EIDP", the frame length, the transformer ids, the
// header length) and the header; the body follows.
void WriteFrameHeader(MCStream& s, const MCMessageEnvelope* envelope, uint32_t frameLength, uint32_t headerLength,
                      int compression, int encryption, int sealing);

// The byte budget of one pass of a job's I/O loop under a speed limit.
struct MCRateCounter {
    uint64_t Total = 0, SinceRestart = 0, Window = 0;
    DWORD Start = 0, Restart = 0, WindowEnd = 0;
    void Reset(DWORD now) {
        Total = SinceRestart = Window = 0;
        Start = Restart = now;
        WindowEnd = 0;
    }
    void RestartFrame(DWORD now) {
        SinceRestart = 0;
        Restart = now;
    }
    void Count(uint64_t n) {
        Total += n;
        SinceRestart += n;
        Window += n;
    }
};
// 0 means no transfer in this pass.
uint32_t RateQuota(MCRateCounter& counter, uint32_t limit, uint32_t chunk, uint32_t mode, DWORD now);

class MCInetConnectionEntry : public MCObject {
public:
    MCInetConnectionEntry();
    ~MCInetConnectionEntry() override;
    MCInetConnectionEntry(const MCInetConnectionEntry&) = delete;
    MCInetConnectionEntry& operator=(const MCInetConnectionEntry&) = delete;

    uint32_t m_attempts = 0;
    int m_compression = -1, m_encryption = -1, m_sealing = -1;
    CRITICAL_SECTION m_lock;
    MCStream* m_input = nullptr;
    int64_t m_expected = 0;  // negative: prefix bytes held
    MCMessageEnvelope* m_current = nullptr;
    DWORD m_creationTick = 0;
    MCStream* m_output = nullptr;
    MCInetTransportJob* m_job = nullptr;
    char* m_peerRoute = nullptr;
    uint32_t m_connectionId = 0;
    // Logged on (the server said so); to be dropped (the listener's bounds,
    // or a far end that cannot be judged).
    std::atomic<bool> m_trusted{false}, m_drop{false};
    // The sessions that trust the connection (changed under the transport
    // lock and this entry's lock, read under either); it is trusted while
    // any of them is.
    std::vector<std::string> m_trustTags;
    bool m_mismatch = false;
    char* m_routeCopy = nullptr;
    uint32_t m_localNumber;
    // The requests read from an accepted connection and not answered, and
    // the answers not sent yet.
    std::shared_ptr<MCHeldBytes> m_held = std::make_shared<MCHeldBytes>();
};

typedef void (*MCConnectProc)(void* userData, MCInetTransport* transport, bool acceptedSide, const char* address,
                              uint16_t port, bool& accept);
// Why the listener closed an accepted connection.
enum MCRefusal {
    rfHostBound,  // its host holds its share of connections
    rfTrustedBound,  // the logged-on connections are at their bound
    rfUntrustedBound,  // the oldest of those not logged on, for a new one
    rfLogOnTime,  // not logged on within its time
    rfStalled,  // its frame or its answers stood still past the frame time limit, or its requests past their bound
    rfNotFramed,  // it sent what is no frame: another protocol, or a length past the bounds
    rfRefusalKinds
};
// Told after the transport lock is left: by the listener's admission for its
// limits, by the connection's own thread for what it sent.
typedef void (*MCRefusedProc)(void* userData, MCInetTransport* transport, const char* host, MCRefusal why);
typedef void (*MCDisconnectProc)(void* userData, MCInetTransport* transport, bool acceptedSide, const char* address,
                                 uint16_t port);

class MCInetTransportJob : public MCSocketJob {
public:
    MCInetTransportJob();
    ~MCInetTransportJob() override;

    void Run() override;
    virtual MCSocket* CreateSocket() { return new MCStdSocket; }
    void Initialize() override { MCSocketJob::Initialize(); }
    virtual void RunClient();
    virtual void RunServer();
    virtual bool ReadData() = 0;
    virtual void PrepareSelect() = 0;
    virtual bool WriteData() = 0;
    virtual bool ConnectionFlag() { return false; }
    virtual bool ProcessFrame();
    virtual bool IsFrameComplete();
    virtual void FinishSend();
    // The socket's far end: the host and port of the entry's peer route.
    virtual void SetPeerAddress();
    virtual bool Negotiate() = 0;
    virtual bool IsPollDue() { return false; }
    virtual void OnDataSent();
    virtual void OnDataReceived();
    virtual void OnConnected();
    virtual void OnDisconnected();
    virtual void Attach(MCInetTransport* transport, MCSocket* socket, MCInetConnectionEntry* entry);

    bool IsSending() const { return m_sending; }
    // A caller's request may go out on the caller's own thread (WriteNow):
    // the job's frames are plain bytes on its socket.
    virtual bool WritesAtOnce() const { return false; }
    // Under the transport lock, for a thread that queues a request which
    // expects an answer: sends its frame at once when the connection is
    // idle. True when the envelope is the connection's now (sent, or its
    // rest handed to the connection's thread); false leaves it to the caller
    // to queue as usual.
    bool WriteNow(MCMessageEnvelope* envelope);
    // A caller whose request WriteNow sent on a client connection reads the
    // answer too, on its own thread (the envelope's OwnReader is then the
    // job): the connection's thread no longer watches the socket for data
    // meanwhile, so the answer wakes only its caller. Reads frames until the
    // envelope is completed, ms pass, the connection's thread takes the
    // socket back or elsewhere() says the caller is wanted for other work;
    // then gives the socket back. True when the envelope was completed.
    bool ReadForCaller(MCMessageEnvelope* envelope, DWORD ms, const std::function<bool()>& elsewhere);
    // The caller is the thread serving this job's connection: what it queues
    // is looked at before the job waits again, without a wake-up.
    bool OnServingThread() const { return m_servingThread.load(std::memory_order_relaxed) == GetCurrentThreadId(); }
    // The current frame was withdrawn before its first byte went out.
    void FinishSendCancelled() { m_sending = false; }
    MCInetConnectionEntry* Entry() { return m_entry; }
    MCSocket* Socket() { return m_socket; }
    // A served connection holds more than its share of unsent messages (a
    // peer that does not read); under m_pendingLock.
    bool PendingOverCap() const;
    bool HeldBack() const;
    bool NothingToSend();
    MCList m_pending;
    CRITICAL_SECTION m_pendingLock;
    uint32_t m_readChunk = 8192, m_writeChunk = 8192;
    uint32_t m_incomingLimit = 0, m_outgoingLimit = 0;
    DWORD m_pollInterval = 0;

protected:
    bool Stopping() const { return m_thread && m_thread->Terminated(); }
    // The frame of the next pending envelope into the output stream.
    bool BuildFrame();
    // The frame of an envelope marked being sent; under the transport and
    // entry locks. Raises when it cannot be built.
    MCStream* FrameOf(MCMessageEnvelope* envelope);
    MCMessageEnvelope* NextEnvelope();
    // True when the connection closed, false when it went idle.
    bool ServeConnection();
    bool ConnectToPeer();
    void NewSocket();
    void WaitWake(DWORD ms);
    void QueuePollAtHead();
    MCMessageEnvelope* ControlEnvelope(uint32_t state);
    void QueueErrorReply(MCMessageEnvelope* request, int code, const char* peer, const char* route);
    // The first pending message fails with the code; answers whether more
    // are pending.
    bool FailFirstPending(int code);
    void EndJob(int code);
    // m_maxConnectAttempts, or a bound when it is 0 and nobody waits (0: none).
    uint32_t AttemptLimit();
    void ClearStreams();
    std::string LocalHost();
    // Sends what this pass's budget and the write buffer allow of out, from
    // its position, which moves on by what went; false on a socket error.
    bool SendSlice(MCStream* out);

    MCInetConnectionEntry* m_entry = nullptr;
    MCSocket* m_socket = nullptr;
    MCInetTransport* m_transport = nullptr;
    std::vector<uint8_t> m_readBuffer, m_writeBuffer;
    MCRateCounter m_inRate, m_outRate;
    // Set by a caller that writes its own frame too (WriteNow).
    std::atomic<DWORD> m_lastActivity{0};
    DWORD m_lastRead = 0, m_lastWrite = 0;
    uint32_t m_lastReceivedState = 0, m_lastSentState = 0;
    std::atomic<bool> m_receiving{false};
    std::atomic<bool> m_sending{false};
    std::atomic<DWORD> m_servingThread{0};
    bool m_accepted = true;
    bool m_frameStarted = false;
    // When the frame being read began, and when the frame being sent last
    // moved (both for the frame time limit).
    DWORD m_readBegan = 0;
    std::atomic<DWORD> m_writeMoved{0};
    bool m_inFrame = false;
    // The frame time limit passed, or too much waits to be sent (a peer that
    // does not read): the connection must close.
    bool Overdue(DWORD now);
    // An accepted connection closed for standing still is told as refused,
    // so that the server's log names its host.
    bool Stalled();
    // An accepted connection closed for what is no frame is told the same
    // way (a client whose frames pass MaxMsgSize, a program of another
    // protocol); told after the entry's lock is left.
    void NotFramed();
    // The byte budget of the current pass, for ReadData and WriteData; a
    // caller reading its answer sets the read budget too.
    std::atomic<uint32_t> m_readQuota{8192};
    uint32_t m_writeQuota = 8192;

    // Reading callers (ReadForCaller). While a client connection is served
    // its thread waits on a wait set, whose interest in the socket changes
    // without waking it; the socket's interest, the set and whether callers
    // may read are kept under the entry lock.
    bool CallerMayRead(const MCMessageEnvelope* envelope) const;
    bool ArmSocket(bool read, bool write);
    void OpenCallerReads();
    // Takes the socket back from a reading caller and closes the set; the
    // connection's thread runs it before it leaves the socket.
    void CloseCallerReads();
    void ReleaseCaller(MCMessageEnvelope* envelope);
    SOCKET m_waitSet = INVALID_SOCKET;
    // Wakes a reading caller when the connection's thread wants the socket.
    SOCKET m_callerWake = INVALID_SOCKET;
    bool m_armedRead = false, m_armedWrite = false;
    bool m_callerReadsOpen = false;
    std::atomic<bool> m_callerReading{false}, m_reclaim{false}, m_callerFailed{false};
};

class MCInetListenerJob;

// Admits what the listener takes off the listening socket's queue, on a
// thread of its own: admitting a connection (its limits, its job, maybe a
// new worker) costs more than a peer's connect, and the queue is short.
class MCAdmissionThread : public MCThread {
public:
    explicit MCAdmissionThread(MCInetListenerJob* listener);
    void Execute() override;
    void Terminate() override;

private:
    MCInetListenerJob* m_listener;
};

class MCInetListenerJob : public MCSocketJob {
public:
    explicit MCInetListenerJob(MCInetTransport* transport);
    ~MCInetListenerJob() override;
    void Run() override;
    // Takes what waits on the listening socket's queue until it is empty
    // (or the list for the admission is full) and hands it on; false when
    // the listening socket failed.
    virtual bool AcceptConnection();
    // Sets up the listening socket; raises the socket error as the code.
    virtual void Attach(MCSocket* listening);
    virtual void Restart();
    bool Ready() const { return m_ready; }
    // Connections taken and not admitted yet, at most: past it the listener
    // leaves the rest on the socket's queue until the admission catches up.
    static constexpr size_t kWaitingBound = 256;

private:
    friend class MCAdmissionThread;
    struct Waiting {
        SOCKET handle;
        sockaddr_in remote;
        DWORD tick;  // when it was taken: its time to log on counts from there
    };
    // The admission's side: admits what waits, in the order taken; once
    // the admission is told to end, closes it.
    void AdmitWaiting(const MCThread& admission);
    // Admits a connection within the limits, or closes it.
    void Admit(const Waiting& connection);
    // Drops the connections that have not logged on within their time; the
    // transport lock is held for Drop, which answers the connection's host.
    void DropLateConnections();
    std::string Drop(MCInetConnectionEntry* connection);
    void TellRefused(const std::string& host, MCRefusal why);
    MCInetTransport* m_transport;
    // Replaced by Restart on the listener's thread, under the lock; the
    // admission makes its connections' sockets from it under the lock.
    MCSocket* m_listening = nullptr;
    CRITICAL_SECTION m_listeningLock;
    bool m_ready = false;
    // Taken by the listener, admitted by the admission thread, which takes
    // them all at once (under the lock; the count is read without it). The
    // wake-up tells it that some wait, posted once until it looks.
    CRITICAL_SECTION m_waitingLock;
    std::vector<Waiting> m_waiting;
    std::atomic<size_t> m_waitingCount{0};
    MCWakeUp m_admitWake;
    std::atomic<bool> m_admitPosted{false};
    MCAdmissionThread* m_admission = nullptr;
};

// A pool worker that wakes its socket job before it marks itself stopped.
class MCSocketThread : public MCWorkerThread {
public:
    using MCWorkerThread::MCWorkerThread;
    void Terminate() override;
};

class MCInetTransport : public MCBaseTransport, public MCThreadFactory, public MCJobErrorHandler {
public:
    explicit MCInetTransport(const char* typeName);
    ~MCInetTransport() override;

    bool SendEnvelope(char* address, MCMessageEnvelope* envelope) override;
    void ActiveChanged(bool on) override;
    void Reply(MCMessageEnvelope* envelope) override;
    bool Cancel(MCList* list, MCMessageEnvelope* envelope) override;
    bool ReadOwnAnswer(MCMessageEnvelope* envelope, DWORD ms, const std::function<bool()>& elsewhere) override;
    void Housekeeping() override;
    void FailAllPending() override;
    MCMessageEnvelope* TakeEnvelope(const MCMessageId& id) override;
    void GetAddressText(MCMessageEnvelope* envelope, char* buffer, uint32_t size, uint32_t* length) override;
    int PendingCount() override;

    virtual MCSocket* CreateClientSocket();
    virtual MCSocket* CreateListenSocket();
    virtual MCInetListenerJob* CreateListenerJob();
    virtual void FailMessage(MCMessageEnvelope* envelope);
    virtual MCInetConnectionEntry* CreateConnectionEntry() = 0;
    virtual MCInetTransportJob* CreateJob() = 0;
    virtual void WakeJob(MCInetTransportJob* job, uint8_t byte) = 0;
    virtual bool ConnectsForReplies() = 0;
    virtual DWORD GetRetryInterval() = 0;
    int CountServerConnections();
    int CountClientConnections();

    void SetTransportMode(uint32_t mode);
    // An active transport that sends only, its port having been taken,
    // listens from now on (mode 0); throws as the start does while the port
    // is still taken. Not while another thread activates it.
    void Listen();
    bool Listening() const { return m_listener != nullptr; }
    // Raises 204 for a text that is not a dotted IPv4 address.
    void SetBindAddress(const char* address);
    const char* BindAddress() const { return m_bindAddress; }
    uint32_t TransportMode() const { return m_mode; }

    MCWorkerThread* CreateThread(MCThreadPool* pool, int threadCount, int queueLength) override;
    void HandleError(MCThreadJob*, MCThreadPool*) override {}

    // Jobs' side, under the transport lock.
    // A reply for a connection already over its cap is dropped: the
    // connection is closing, and the peer does not read what it has.
    void QueueForAddress(const char* address, MCMessageEnvelope* envelope, bool reply = false);
    MCInetConnectionEntry* FindConnection(const char* address, MCMessageEnvelope* envelope);
    void StartClientJob();
    MCList& Connections() { return m_connections; }
    MCList& Undelivered() { return m_undelivered; }
    MCThreadPool& Pool() { return m_pool; }
    using MCBaseTransport::CompleteEnvelope;

    uint32_t m_messageTimeout = 60000;
    uint32_t m_reconnectInterval = 1000;
    uint32_t m_connectTimeout = 10000;
    uint32_t m_maxConnectAttempts = 10;
    uint32_t m_inactivityTimeout = 0;
    uint32_t m_incomingTempFileThreshold = 0;
    uint32_t m_port = 0;
    uint32_t m_outgoingTempFileThreshold = 0;
    std::string m_tempFileFolder;
    bool m_useTempFilesIncoming = false, m_useTempFilesOutgoing = false;
    uint32_t m_requestTime = 5;
    bool m_allowForwarding = false, m_requireSameTransformers = false;
    MCConnectProc m_onConnect = nullptr;
    void* m_connectUserData = nullptr;
    MCDisconnectProc m_onDisconnect = nullptr;
    void* m_disconnectUserData = nullptr;
    uint32_t m_readBufferSize = 8192, m_writeBufferSize = 8192;
    uint32_t m_incomingSpeedLimit = 0, m_outgoingSpeedLimit = 0;
    bool m_reuseAddress = true;
    bool m_useSocksProxy = false;
    std::string m_socksHost;
    uint32_t m_socksPort = 1080;
    std::string m_socksUser, m_socksPassword;
    uint32_t m_socksVersion = 1, m_socksAuthentication = 0;
    bool m_socksResolveRemotely = false;
    bool m_useHttpProxy = false;
    std::string m_httpProxyHost;
    uint32_t m_httpProxyPort = 4080, m_httpProxyAuthentication = 0;
    std::string m_httpProxyUser, m_httpProxyPassword;
    MCStdSocketFactory* m_customSocketFactory = nullptr;
    uint32_t m_speedLimitMode = 1;
    // Accepted connections open at once: logged-on ones in all, and every
    // one of a far host, logged on or not; one over is closed as soon as it
    // is accepted. 0: no limit.
    uint32_t m_maxServerConnections = 0, m_maxConnectionsPerHost = 0;
    // Connections one session may trust; its requests over further ones are
    // served, but those stay bounded as not logged on. 0: no limit.
    std::atomic<uint32_t> m_maxConnectionsPerTag{0};
    std::atomic<uint32_t> m_refusedConnections{0};  // closed at once for a limit
    // Connections the listener took, and its wake-ups that found some
    // waiting.
    std::atomic<uint32_t> m_acceptedConnections{0}, m_acceptRounds{0};
    MCRefusedProc m_onRefused = nullptr;
    void* m_refusedUserData = nullptr;
    // Accepted connections that have not logged on, in all: a new one over
    // the bound drops the oldest of them, so that a flood cannot keep a new
    // client out; and the time each has to log on. 0: no bound.
    std::atomic<uint32_t> m_maxUntrustedConnections{0}, m_untrustedTimeLimit{0};
    std::atomic<uint32_t> m_droppedConnections{0};  // dropped for those bounds
    bool TrustConnection(const MCMessageEnvelope* envelope, const std::string& tag) override;
    void DistrustConnections(const std::string& tag) override;
    int CountUntrustedConnections();
    // A frame must be whole this long after its first byte (plus what a
    // speed limit needs for its length), and a frame being sent must move
    // on within it; the connection closes otherwise. 0: m_inactivityTimeout,
    // or 30000 ms without one.
    std::atomic<uint32_t> m_frameTimeLimit{0};
    // Envelopes one accepted connection may hold for sending: a peer that
    // sends and never reads loses its connection, not the station its memory.
    uint32_t m_maxPendingPerConnection = 256;
    // What an accepted connection may hold of requests read and not
    // answered and of answers not sent (bytes, and envelopes): past either
    // its job reads no more from it until the station catches up.
    uint32_t m_maxHeldBytesPerConnection = 512 * 1024;
    uint32_t m_maxHeldPerConnection = 256;
    // Posts (messages nobody waits for) that may wait for one peer, in
    // bytes and in envelopes: past either a new one is refused (QueueFull).
    uint32_t m_maxQueuedBytesPerPeer = 1u << 20;
    uint32_t m_maxQueuedPerPeer = 256;
    int DropPostsTo(const char* address) override;
    bool PostsOverBound(const char* peer, int64_t adding);
    // What the accepted connections hold now, in all, with what large ones
    // that have ended still hold.
    int64_t HeldBytes();
    // Answers true once for connections that held at least this much and
    // are gone with everything they held: the allocator may give it back.
    static constexpr int64_t kLargeConnection = 256 * 1024;
    bool LargeConnectionsGone();
    void NoteEndedConnection(const std::shared_ptr<MCHeldBytes>& held);
    DWORD EffectiveFrameTimeLimit() const {
        const uint32_t limit = m_frameTimeLimit.load();
        return limit ? limit : m_inactivityTimeout ? m_inactivityTimeout : 30000;
    }

protected:
    MCStdSocketFactory* Factory() { return m_customSocketFactory ? m_customSocketFactory : &m_socketFactory; }

    MCList m_connections;
    char* m_bindAddress = nullptr;
    uint32_t m_mode = 0;
    MCThreadPool m_pool;
    MCList m_undelivered;
    MCStdSocketFactory m_socketFactory;
    MCInetListenerJob* m_listener = nullptr;
    // Large connections that ended while some of what they held was still
    // on its way (under the transport lock).
    std::vector<std::shared_ptr<MCHeldBytes>> m_endedLarge;
};

// The connection whose job the calling thread serves (in its I/O loop), or
// null. That entry stays while its thread runs: what a request answered on
// that thread asks of its own connection needs no transport lock.
MCInetConnectionEntry* ServedConnection();

// A process-wide counter for connection ids and local numbers.
uint32_t NextConnectionNumber();

}  // namespace MsgConnect
