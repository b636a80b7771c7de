// A station's messenger set: a messenger, its transports and the
// transformers they share, built from the network services settings.
#pragma once

#include "platform/platform.h"

#include "runtime/msgconnect/MCSocketTransport.h"
#include "runtime/msgconnect/MCTransformers.h"

#include <array>
#include <cstdint>
#include <string>

struct CNetworkServicesSettings;

// Every slot may stay empty: a transport the settings do not ask for, or
// one whose set-up failed (reported on the Network Client page).
struct CNetworkMessengerSet {
    MsgConnect::MCMessenger* Messenger = nullptr;
    MsgConnect::MCSocketTransport* TCP = nullptr;
    MsgConnect::MCBaseTransport* Local = nullptr;
    MsgConnect::MCBaseTransport* HTTP = nullptr;
    MsgConnect::MCBaseTransport* UDP = nullptr;
    MsgConnect::MCAESEncryption* AES = nullptr;
    MsgConnect::MCZLibCompression* ZLib = nullptr;
    MsgConnect::MCMD5Sealing* MD5 = nullptr;
    MsgConnect::MCCRC32Sealing* CRC32 = nullptr;
    MsgConnect::MCAdlerSealing* Adler = nullptr;
};

// How often a messenger looks for the requests that outlived their time-out
// (ms): their outcome may come that much after it.
constexpr DWORD kNetworkHousekeepingMs = 2000;
void CreateNetworkMessenger(const CNetworkServicesSettings& settings, CNetworkMessengerSet& set);
void DestroyNetworkMessenger(CNetworkMessengerSet& set);

// The station key: the 16 bytes every station of a plant shares, from the
// setting "StationKey" of section "Network"; the log warns while the
// factory value is in use.
std::array<uint8_t, 16> GetStationKey();
bool StationKeyIsFactoryValue();
extern const char16_t* const kFactoryStationKey;

// Process-wide counters of client-side names: the next UDP client port
// (1459 first) and the next shared-memory client mapping name.
uint16_t NextUdpClientPort();
CString NextLocalClientMappingName();

// The transformers of one transport's settings onto it (the sealer its
// Sealing value names; compression and encryption by its flags).
void ApplyTransformers(MsgConnect::MCBaseTransport* transport, bool compress, bool encrypt, uint8_t sealing,
                       const CNetworkMessengerSet& set);
// The shared transformers that any of the three transports' flags ask for.
void CreateTransformers(const CNetworkServicesSettings& settings, CNetworkMessengerSet& set);

// A messaging error's code and text, or 0 and the description of another
// exception, for the "(Exception %d, %s)" reports.
struct CNetException {
    int Code = 0;
    CString Text;
};
CNetException DescribeCurrentException();

// A text as the framework's narrow names and addresses carry it (Latin-1).
std::string Narrow(const CString& text);
