// Building and destroying a station's messenger set.
#include "platform/platform.h"

#include "runtime/network/StationMessenger.h"

#include "platform/win32/Unicode.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/network/NetworkSettings.h"
#include "runtime/network/NetworkStrings.h"

#include "runtime/msgconnect/MCHttpTransport.h"
#include "runtime/msgconnect/MCMMFTransport.h"
#include "runtime/msgconnect/MCUDPTransport.h"

#include <atomic>
#include <exception>
#include <utility>

using namespace MsgConnect;

// Builds a station's client messenger, with a transport for each enabled protocol and the
// compression, encryption and sealing objects they share, and takes it all down again.
// CreateNetworkMessenger fills the set in a fixed order: messenger, transports, transformers, then
// activation. A transport that fails is logged and the others go on, so a set may come out partly
// filled. DestroyNetworkMessenger deletes what the set holds and empties it. The port and name
// counters and the key warning flag belong to the whole process, not to one set.
const char16_t* const kFactoryStationKey = u"A1B2C3D4-E5F6-4a17-9E8D-0123456789AB";

namespace {
std::atomic<uint32_t> g_localClientCounter{0};
std::atomic<uint32_t> g_udpClientPort{1459};
std::atomic<bool> g_keyWarned{false};

CString StationKeyText() {
    return GetSettingsProfile().GetProfileString(u"Network", u"StationKey", kFactoryStationKey);
}
}  // namespace

// Also true when the profile has no StationKey entry, since the lookup then falls back to the
// factory text.
bool StationKeyIsFactoryValue() { return StationKeyText() == CString(kFactoryStationKey); }

// Characters past the sixteenth are not used, and a shorter text leaves the rest zero: ten
// characters fill bytes 0 to 9, and bytes 10 to 15 stay 0.
std::array<uint8_t, 16> GetStationKey() {
    RegisterNetworkStrings();
    const CString text = StationKeyText();
    std::array<uint8_t, 16> key{};
    // One byte per character, as the peers form it.
    for (int i = 0; i < 16 && i < text.GetLength(); ++i) key[size_t(i)] = uint8_t(text[i]);
    // The exchange lets one caller in the process log the warning, however many sets are built.
    if (text == CString(kFactoryStationKey) && !g_keyWarned.exchange(true))
        GetGlobalData().LogNetClientMessage(IDS_NET_FACTORY_KEY, LOG_COLOUR_ALARM);
    return key;
}

// The first call gives 1459, the next 1460. Ports are not handed back, so a rebuilt set gets a new
// one.
uint16_t NextUdpClientPort() { return uint16_t(g_udpClientPort.fetch_add(1)); }

// The counter separates the sets of one process and the process id separates processes: the first
// name in process 4200 ends in 1(4200).
CString NextLocalClientMappingName() {
    CString name;
    name.Format(u"SolvaneHMICEMMFClient%lu(%lu)", static_cast<unsigned long>(++g_localClientCounter),
                static_cast<unsigned long>(GetCurrentProcessId()));
    return name;
}

std::string Narrow(const CString& s) {
    return plat::ToLatin1(std::u16string_view(s.GetString(), size_t(s.GetLength())));
}

// Call it from inside a catch block: it rethrows the exception being handled to sort it by type,
// and with none active the rethrow would end the program.
CNetException DescribeCurrentException() {
    CNetException e;
    try {
        throw;
    } catch (const EMCError& m) {
        e.Code = m.ErrorCode;
        e.Text = m.GetErrorMessage();
    } catch (const std::exception& x) {
        e.Text = CString(std::string(x.what())).Left(128);
    } catch (...) {
        e.Text = u"Unknown exception";
    }
    return e;
}

// A null transport, one that is disabled or could not be created, is passed over. A sealing number
// other than 1 to 3 sets no sealing.
void ApplyTransformers(MCBaseTransport* t, bool compress, bool encrypt, uint8_t sealing,
                       const CNetworkMessengerSet& set) {
    if (!t) return;
    if (compress && set.ZLib) t->SetCompression(set.ZLib);
    if (encrypt && set.AES) t->SetEncryption(set.AES);
    switch (sealing) {
    case 1: t->SetSealing(set.MD5); break;
    case 2: t->SetSealing(set.CRC32); break;
    case 3: t->SetSealing(set.Adler); break;
    default: break;
    }
}

// Runs after the transports exist, because it ends by attaching the objects to them. The Local
// transport gets none.
void CreateTransformers(const CNetworkServicesSettings& s, CNetworkMessengerSet& set) {
    // One protocol asking is enough to create the shared object; each protocol's own flag then
    // decides whether its transport uses it.
    if (s.TCP.Compress || s.HTTP.Compress || s.UDP.Compress) {
        set.ZLib = new MCZLibCompression;
        set.ZLib->m_compressionLevel = -1;
    }
    if (s.TCP.Encrypt || s.HTTP.Encrypt || s.UDP.Encrypt) {
        set.AES = new MCAESEncryption;
        const auto key = GetStationKey();
        set.AES->SetKey(key.data(), key.size());
    }
    set.MD5 = new MCMD5Sealing;
    set.CRC32 = new MCCRC32Sealing;
    set.Adler = new MCAdlerSealing;
    ApplyTransformers(set.HTTP, s.HTTP.Compress, s.HTTP.Encrypt, s.HTTP.Sealing, set);
    ApplyTransformers(set.TCP, s.TCP.Compress, s.TCP.Encrypt, s.TCP.Sealing, set);
    ApplyTransformers(set.UDP, s.UDP.Compress, s.UDP.Encrypt, s.UDP.Sealing, set);
}

namespace {
void ReportClient(UINT id) {
    const CNetException e = DescribeCurrentException();
    GetGlobalData().LogNetClientMessage(id, LOG_COLOUR_ALARM, e.Code, e.Text);
}
}  // namespace

void CreateNetworkMessenger(const CNetworkServicesSettings& s, CNetworkMessengerSet& set) {
    RegisterNetworkStrings();
    set.Messenger = new MCMessenger;
    set.Messenger->SetHousekeepingInterval(kNetworkHousekeepingMs);
    if (s.TCP.Enabled) {
        try {
            // The pointer goes into the set before the setup calls, so if one of them throws,
            // DestroyNetworkMessenger can still delete the object.
            set.TCP = new MCSocketTransport;
            set.TCP->m_port = s.TCP.Port;
            set.TCP->SetTransportMode(2);
            set.TCP->SetMessenger(set.Messenger);
        } catch (...) {
            ReportClient(IDS_NET_CLIENT_TCP_INIT);
        }
    }
    if (s.HTTP.Enabled) {
        try {
            auto* http = new MCHttpTransport;
            set.HTTP = http;
            http->m_port = s.HTTP.Port;
            http->SetTransportMode(2);
            http->SetMessenger(set.Messenger);
        } catch (...) {
            ReportClient(IDS_NET_CLIENT_HTTP_INIT);
        }
    }
    if (s.UDP.Enabled) {
        try {
            auto* udp = new MCUDPTransport;
            set.UDP = udp;
            // The port comes from the process counter, not from the settings, so two sets in one
            // process do not ask for the same one.
            udp->m_port = NextUdpClientPort();
            udp->m_mode = 0;
            // It receives its answers: on the address the settings name.
            if (!s.UDP.BindSourceIP.IsEmpty()) udp->SetBindAddress(Narrow(s.UDP.BindSourceIP).c_str());
            udp->SetMessenger(set.Messenger);
        } catch (...) {
            ReportClient(IDS_NET_CLIENT_UDP_INIT);
        }
    }
    if (s.Local.Enabled) {
        try {
            auto* local = new MCMMFTransport;
            set.Local = local;
            local->SetMappingName(Narrow(NextLocalClientMappingName()).c_str());
            local->SetMessenger(set.Messenger);
            local->m_transferTimeout = s.Local.MaxTimeout;
        } catch (...) {
            ReportClient(IDS_NET_CLIENT_LOCAL_INIT);
        }
    }
    try {
        CreateTransformers(s, set);
    } catch (...) {
        ReportClient(IDS_NET_CLIENT_TRANSFORMERS_INIT);
    }
    const std::pair<MCBaseTransport*, UINT> order[] = {{set.HTTP, IDS_NET_CLIENT_HTTP_ACTIVATE},
                                                       {set.UDP, IDS_NET_CLIENT_UDP_ACTIVATE},
                                                       {set.TCP, IDS_NET_CLIENT_TCP_ACTIVATE},
                                                       {set.Local, IDS_NET_CLIENT_LOCAL_ACTIVATE}};
    // Activation comes last, when the transformers have been attached. A failure is logged under
    // the transport's own id and the loop goes on.
    for (const auto& [t, failure] : order) {
        if (!t) continue;
        try {
            t->SetActive(true);
        } catch (...) {
            GetGlobalData().LogNetClientMessage(failure, LOG_COLOUR_ALARM);
        }
    }
}

void DestroyNetworkMessenger(CNetworkMessengerSet& set) {
    // All transports are shut down before the first is deleted. The cast gives the braced list a
    // single element type, which the loop needs.
    for (MCBaseTransport* t : {static_cast<MCBaseTransport*>(set.TCP), set.HTTP, set.Local, set.UDP}) {
        if (!t) continue;
        try {
            t->Shutdown();
        } catch (...) {}
    }
    for (MCBaseTransport* t : {set.Local, static_cast<MCBaseTransport*>(set.TCP), set.HTTP, set.UDP}) {
        if (!t) continue;
        try {
            t->SetActive(false);
            t->SetMessenger(nullptr);
        } catch (...) {}
        // Outside the try, so the transport is deleted even when deactivating it throws.
        delete t;
    }
    // The messenger and transformers go after the transports, which were given pointers to them.
    // Members never created are null, and deleting null does nothing.
    delete set.Messenger;
    delete set.AES;
    delete set.ZLib;
    delete set.MD5;
    delete set.CRC32;
    delete set.Adler;
    // Clears the deleted pointers, so a second call finds nothing to delete.
    set = CNetworkMessengerSet{};
}
