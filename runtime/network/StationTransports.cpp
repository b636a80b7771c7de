// The server's transports: the framework's classes with every thread they
// start reseeding the C library's random numbers.
#include "platform/platform.h"

#include "runtime/network/StationTransports.h"

#include <cstdlib>

using namespace MsgConnect;

namespace {
template <class T>
T* Reseeded(T* thread) {
    srand(unsigned(GetTickCount()));
    return thread;
}
}  // namespace

// Deactivation runs in the framework's destructors while these objects
// are still whole enough for it: nothing of their own to release.
CKivSocketTransport::~CKivSocketTransport() = default;
CKivHTTPTransport::~CKivHTTPTransport() = default;
CKivUDPTransport::~CKivUDPTransport() = default;
CKivMMFTransport::~CKivMMFTransport() = default;

MCWorkerThread* CKivSocketTransport::CreateThread(MCThreadPool* pool, int threadCount, int queueLength) {
    return Reseeded(MCSocketTransport::CreateThread(pool, threadCount, queueLength));
}

MCWorkerThread* CKivHTTPTransport::CreateThread(MCThreadPool* pool, int threadCount, int queueLength) {
    return Reseeded(MCHttpTransport::CreateThread(pool, threadCount, queueLength));
}

MCUDPSenderThread* CKivUDPTransport::CreateSenderThread(bool suspended) {
    return Reseeded(MCUDPTransport::CreateSenderThread(suspended));
}

MCUDPReceiverThread* CKivUDPTransport::CreateReceiverThread(bool suspended) {
    return Reseeded(MCUDPTransport::CreateReceiverThread(suspended));
}

MCMMFSenderThread* CKivMMFTransport::CreateSenderThread(bool suspended) {
    return Reseeded(MCMMFTransport::CreateSenderThread(suspended));
}

MCMMFReceiverThread* CKivMMFTransport::CreateReceiverThread(bool suspended) {
    return Reseeded(MCMMFTransport::CreateReceiverThread(suspended));
}
