// Settings and server list of the TCP/IP and dial-up stations.
#include "platform/platform.h"

#include "driver/app/TCPIPStation.h"

#include "driver/app/FrameworkHelpers.h"
#include "driver/app/ProtocolThread.h"
#include "driver/app/TarkonDriverApp.h"

#include "platform/com/Variant.h"
#include "platform/net/IcmpEcho.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>

using tarkon::ReadFlag;
using tarkon::ReadText;
using tarkon::WriteFlag;

CTCPIPStation::CTCPIPStation(const std::u16string& stationName) : CStation(stationName) {}

CTCPIPStation::~CTCPIPStation() = default;

void CTCPIPStation::CopyFrom(const CStation& other) {
    CStation::CopyFrom(other);
    auto* o = dynamic_cast<const CTCPIPStation*>(&other);
    if (!o) return;
    RxTimeout = o->RxTimeout;
    TxTimeout = o->TxTimeout;
    ServerAddress = o->ServerAddress;
    ServerPort = o->ServerPort;
    LocalBoundAddress = o->LocalBoundAddress;
    LocalBoundPort = o->LocalBoundPort;
    MaxReceive = o->MaxReceive;
    MaxSend = o->MaxSend;
    SetBackupServerAddress(o->GetBackupServerAddress());
    SwitchServerTimeout = o->SwitchServerTimeout;
    switchingPermitted = o->switchingPermitted;
    UsePing = o->UsePing;
}

void CTCPIPStation::SerializeXML(markup::CMarkupArchive& ar) {
    CStation::SerializeXML(ar);
    if (ar.IsStoring()) {
        ar.AddElem(u"Server");
        ar.SetAttrib(u"ServerAddress", ServerAddress.c_str());
        ar.SetAttrib(u"ServerPort", int(ServerPort));
        ar.SetAttrib(u"BackupServerAddress", GetBackupServerAddress().c_str());
        ar.SetAttrib(u"SwitchServerTimeout", unsigned(SwitchServerTimeout));
        ar.SetAttrib(u"LocalBoundAddress", LocalBoundAddress.c_str());
        ar.SetAttrib(u"LocalBoundPort", int(LocalBoundPort));
        WriteFlag(ar, u"UsePing", UsePing);
        ar.AddElem(u"Queue");
        ar.SetAttrib(u"MaxReceive", int(MaxReceive));
        ar.SetAttrib(u"MaxSend", int(MaxSend));
        ar.AddElem(u"Timeouts");
        ar.SetAttrib(u"RxTimeout", unsigned(RxTimeout));
        ar.SetAttrib(u"TxTimeout", unsigned(TxTimeout));
        return;
    }
    if (ar.FindElem(u"Server")) {
        ServerAddress = ReadText(ar, u"ServerAddress");
        ar.ReadLongAttrib(u"ServerPort", ServerPort);
        SetBackupServerAddress(ReadText(ar, u"BackupServerAddress"));
        ar.ReadDWordAttrib(u"SwitchServerTimeout", SwitchServerTimeout);
        LocalBoundAddress = ReadText(ar, u"LocalBoundAddress");
        ar.ReadLongAttrib(u"LocalBoundPort", LocalBoundPort);
        ReadFlag(ar, u"UsePing", UsePing);
    }
    if (ar.FindElem(u"Queue")) {
        ar.ReadLongAttrib(u"MaxReceive", MaxReceive);
        ar.ReadLongAttrib(u"MaxSend", MaxSend);
        MaxReceive = std::max<LONG>(MaxReceive, 1);
        MaxSend = std::max<LONG>(MaxSend, 1);
    }
    if (ar.FindElem(u"Timeouts")) {
        ar.ReadLongAttrib(u"RxTimeout", RxTimeout);
        ar.ReadLongAttrib(u"TxTimeout", TxTimeout);
    }
}

void CTCPIPStation::SetBackupServers() {
    std::lock_guard<std::mutex> guard(m_serversLock);
    RebuildBackupServers();
}

void CTCPIPStation::SetBackupServerAddress(const std::u16string& text) {
    std::lock_guard<std::mutex> guard(m_serversLock);
    BackupServerAddress = text;
    RebuildBackupServers();
}

std::u16string CTCPIPStation::GetBackupServerAddress() const {
    std::lock_guard<std::mutex> guard(m_serversLock);
    return BackupServerAddress;
}

void CTCPIPStation::RebuildBackupServers() {
    backupServers.clear();
    size_t start = 0;
    for (;;) {
        size_t end = BackupServerAddress.find(u';', start);
        std::u16string item(
            plat::Trim(std::u16string_view(BackupServerAddress)
                           .substr(start, end == std::u16string::npos ? std::u16string::npos : end - start)));
        if (!item.empty()) backupServers.push_back(item);
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
}

std::u16string CTCPIPStation::NextBackupServer() {
    std::lock_guard<std::mutex> guard(m_serversLock);
    ++backupIndex;
    if (backupIndex >= 0 && size_t(backupIndex) < backupServers.size()) return backupServers[size_t(backupIndex)];
    backupIndex = -1;
    return std::u16string();
}

bool CTCPIPStation::IsServerSwitchRequested() {
    CTarkonDriverApp* app = GetDriverApp();
    if (StateVariable.empty() || !app) return false;
    VARIANT v, n;
    VariantInit(&v);
    VariantInit(&n);
    bool requested = app->GetValue(StateVariable.c_str(), &v) && SUCCEEDED(VariantChangeType(&n, &v, 0, VT_UI4)) &&
                     (n.ulVal & (1u << StateSwitchServer)) != 0;
    VariantClear(&v);
    VariantClear(&n);
    return requested;
}

CRuntimeClass* CTCPIPStation::GetProtocolThreadClass() { return RUNTIME_CLASS(CTCPIPProtocolThread); }

bool CTCPIPStation::HasOwnSocket() const { return dynamic_cast<CTCPIPProtocolThread*>(protocolThread) == nullptr; }

CSocketClient& CTCPIPStation::Socket() {
    if (auto* thread = dynamic_cast<CTCPIPProtocolThread*>(protocolThread)) return thread->Socket();
    if (!m_ownSocket) m_ownSocket = std::make_unique<CSocketClient>();
    return *m_ownSocket;
}

namespace {

DWORD FailureTick() { return std::max<DWORD>(GetTickCount(), 1); }

// Four parts split at the first three dots, each of digits and blanks: an
// address used as it is; anything else is a host name to look up.
bool IsDottedAddress(const std::u16string& text) {
    size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        const size_t dot = part < 3 ? text.find(u'.', start) : std::u16string::npos;
        if (part < 3 && dot == std::u16string::npos) return false;
        const std::u16string_view piece =
            std::u16string_view(text).substr(start, dot == std::u16string::npos ? std::u16string::npos : dot - start);
        if (piece.empty()) return false;
        for (char16_t c : piece)
            if (!(c >= u'0' && c <= u'9') && c != u' ') return false;
        start = dot + 1;
    }
    return true;
}

std::string DottedText(uint32_t networkOrder) {
    const uint32_t a = ntohl(networkOrder);
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
           "." + std::to_string(a & 0xFF);
}

}  // namespace

std::u16string CTCPIPStation::SocketErrorText(int code) {
    switch (code) {
    case WSAEACCES: return u"Permission denied";
    case WSAEADDRINUSE: return u"Address already in use";
    case WSAEADDRNOTAVAIL: return u"Cannot assign requested address";
    case WSAENETDOWN: return u"Network is down";
    case WSAENETUNREACH: return u"Network is unreachable";
    case WSAECONNABORTED: return u"Software caused connection abort";
    case WSAECONNRESET: return u"Connection reset by peer";
    case WSAENOBUFS: return u"No buffer space available";
    case WSAENOTCONN: return u"Socket is not connected";
    case WSAETIMEDOUT: return u"Connection timed out";
    case WSAECONNREFUSED: return u"Connection refused";
    case WSAEHOSTUNREACH: return u"No route to host";
    case 11001: return u"Host not found";
    default: return u"Socket error " + plat::FromLatin1(std::to_string(code));
    }
}

std::u16string CTCPIPStation::MainServer() const {
    return ServerAddress.empty() ? std::u16string(u"127.0.0.1") : ServerAddress;
}

bool CTCPIPStation::CanSwitchServer() const {
    std::lock_guard<std::mutex> guard(m_serversLock);
    return !BackupServerAddress.empty() && !backupServers.empty();
}

std::u16string CTCPIPStation::CurrentServer() const {
    std::lock_guard<std::mutex> guard(m_serversLock);
    const bool inList = backupIndex >= 0 && size_t(backupIndex) < backupServers.size();
    return onBackupServer && inList ? backupServers[size_t(backupIndex)] : MainServer();
}

bool CTCPIPStation::IsServerSwitchDue() {
    if (!CanSwitchServer() || !switchingPermitted) return false;
    if (IsServerSwitchRequested()) return true;
    return failingSince != 0 && GetTickCount() - failingSince >= SwitchServerTimeout;
}

std::u16string CTCPIPStation::SwitchServer(const std::u16string& current) {
    std::u16string next = NextBackupServer();
    // Off the list while on the main server (the list changed): start it again.
    if (next.empty() && !onBackupServer) next = NextBackupServer();
    if (next.empty()) {
        onBackupServer = 0;
        next = MainServer();
    } else {
        onBackupServer = 1;
    }
    if (CTarkonDriverApp* app = GetDriverApp())
        app->LogMessage(u"The station " + name + u" has switched from server " + current + u" to " + next);
    return next;
}

bool CTCPIPStation::ConnectSocket(int port, bool report) {
    CSocketClient& client = Socket();
    if (client.IsConnected() && !IsServerSwitchDue()) return true;
    client.Close();
    std::u16string target = MainServer();
    if (CanSwitchServer()) {
        const std::u16string current = CurrentServer();
        target = current;
        if (switchingPermitted) {
            if (IsServerSwitchRequested()) {
                target = SwitchServer(current);
                SetStateVariableBit(false, StateSwitchServer);
                failingSince = 0;
            } else if (failingSince != 0 && GetTickCount() - failingSince >= SwitchServerTimeout) {
                failingSince = 0;
                target = SwitchServer(current);
            }
        }
    }
    SetStateVariableBit(onBackupServer != 0, StateOnBackup);
    std::string host = plat::ToLatin1LowByte(target);
    if (!IsDottedAddress(target)) {
        // A name that does not resolve stays: the connect then reports it.
        uint32_t address = 0;
        if (plat::ResolveHostV4(host.c_str(), &address)) host = DottedText(address);
    }
    if (UsePing && !PingServer(host)) return false;
    if (!client.Connect(host, port, DWORD(std::max<LONG>(RxTimeout, 1)), plat::ToLatin1LowByte(LocalBoundAddress),
                        int(LocalBoundPort))) {
        const int code = client.LastError();
        if (report) ReportResult(true, LONG(code), SocketErrorText(code), true, 0);
        if (failingSince == 0) failingSince = FailureTick();
        return false;
    }
    failingSince = 0;
    return true;
}

bool CTCPIPStation::PingServer(const std::string& host) {
    DWORD code = 0;
    const plat::EchoResult echo = plat::IcmpEcho(host, DWORD(std::max<LONG>(RxTimeout, 1)), code);
    if (echo == plat::EchoResult::Reply) return true;
    if (echo == plat::EchoResult::NotPermitted) {
        // The system lets this program send no echo: the connect alone tests the server.
        if (!m_pingRefusedSaid) {
            m_pingRefusedSaid = true;
            if (CTarkonDriverApp* app = GetDriverApp())
                app->LogMessage(u"The station " + name +
                                u" cannot send a ping (not permitted by the system); it connects without one");
        }
        return true;
    }
    ReportResult(true, LONG(code), plat::FromLatin1(std::to_string(code)), true, 0);
    if (failingSince == 0) failingSince = FailureTick();
    return false;
}

bool CTCPIPStation::SendBytes(const BYTE* bytes, int length) {
    CTarkonDriverApp* app = GetDriverApp();
    const int piece = int(std::max<LONG>(MaxSend, 1));
    const DWORD timeout = DWORD(std::max<LONG>(TxTimeout, 1));
    for (int sent = 0; sent < length;) {
        if (app && app->IsShuttingDown()) return false;
        const int n = Socket().SendSome(bytes + sent, std::min(piece, length - sent), timeout);
        if (n <= 0) {
            if (failingSince == 0) failingSince = FailureTick();
            return false;
        }
        sent += n;
    }
    failingSince = 0;
    return true;
}

int CTCPIPStation::ReceiveSome(BYTE* buffer, int length) {
    const int n = Socket().Receive(buffer, std::min(length, int(std::max<LONG>(MaxReceive, 1))),
                                   DWORD(std::max<LONG>(RxTimeout, 1)));
    if (n > 0)
        failingSince = 0;
    else if (failingSince == 0)
        failingSince = FailureTick();
    return n;
}

void CTCPIPStation::CloseConnection() { Socket().Close(); }

CRuntimeClass* CTCPIPRASStation::GetProtocolThreadClass() { return RUNTIME_CLASS(CTCPIPRASProtocolThread); }

CTCPIPRASStation::CTCPIPRASStation(const std::u16string& stationName) : CTCPIPStation(stationName) {}

CTCPIPRASStation::~CTCPIPRASStation() {
    HangUp();
    ConnectingDialog.reset();
}

namespace {

std::atomic<CTCPIPRASStation::DialPrompt> g_dialPrompt{nullptr};

DATE Now() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    DATE d = 0;
    SystemTimeToVariantTime(&st, &d);
    return d;
}

// A "%s"/"%lu" message of the driver with its arguments.
std::u16string Message33(DWORD code, const std::u16string& station) {
    return u"Undefined RAS Dial Error (" + plat::FromLatin1(std::to_string(code)) + u"), Station '" + station + u"'";
}

}  // namespace

void CTCPIPRASStation::SetDialPrompt(DialPrompt prompt) { g_dialPrompt = prompt; }

plat::net::DialUpEntry CTCPIPRASStation::Entry() const {
    plat::net::DialUpEntry e;
    e.PhoneBookEntry = PhoneBookEntry.substr(0, 20);
    e.PhoneNumber = PhoneNumber.substr(0, 128);
    e.UserName = UserName.substr(0, 256);
    e.Password = Password.substr(0, 256);
    return e;
}

int CTCPIPRASStation::GetConnectStatus() {
    if (!m_connection) return 0;
    using State = plat::net::IDialUpService::LinkState;
    switch (plat::net::GetDialUpService().GetLinkState(Entry())) {
    case State::Connected:
        // The last connection's length runs while it is up.
        EndConnectionTime = Now();
        LastConnectionTime = EndConnectionTime - StartConnectionTime;
        return 1;
    case State::Disconnected: return 0;
    default: return -1;
    }
}

bool CTCPIPRASStation::Dial() {
    if (!EnableRASCallOnThisStation) return false;
    if (m_connection) return true;
    plat::net::IDialUpService& service = plat::net::GetDialUpService();
    if (!PhoneBookEntry.empty()) {
        for (const std::u16string& entry : service.ConnectedEntries()) {
            if (entry != PhoneBookEntry) continue;
            // Another program's link: used, never hung up by this station.
            m_connection = m_adopted = true;
            StartConnectionTime = Now();
            return true;
        }
    }
    CTarkonDriverApp* app = GetDriverApp();
    const bool silent = !app || app->IsSilent();
    if (!silent && PromptForConnection) {
        const std::u16string question = u"Station '" + name + u"' is about to dial-up. Continue ?";
        app->LogMessage(question);
        const DialPrompt prompt = g_dialPrompt.load();
        if (prompt && !prompt(question)) return false;
    }
    // A host string variable of that name holds the number.
    if (app && !PhoneNumber.empty()) {
        LONG type = 0;
        DWORD size = 0;
        if (app->GetVariableInfo(PhoneNumber.c_str(), type, size, 0) && type == DRIVER_VAR_STRING) {
            VARIANT value, text;
            VariantInit(&value);
            VariantInit(&text);
            if (app->GetValue(PhoneNumber.c_str(), &value) && SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)))
                PhoneNumber = text.bstrVal ? std::u16string(text.bstrVal) : std::u16string();
            VariantClear(&value);
            VariantClear(&text);
        }
    }
    if (!ConnectingDialog) {
        auto dialog = std::make_unique<CConnectingDlg>();
        dialog->Target = name;
        if (!dialog->Create()) {
            LastRASErrorString = u"Connection window creation failed : station " + name;
            if (app) app->LogMessage(LastRASErrorString);
            return false;
        }
        ConnectingDialog = std::move(dialog);
    }
    StartConnectionTime = Now();
    std::u16string errorText;
    const DWORD error = service.DialWithEvents(Entry(), errorText, ConnectingDialog->EventReceiver());
    if (error != 0) {
        LastRASErrorNumber = LONG(error);
        LastRASErrorString = Message33(error, name);
        if (app) app->LogMessage(LastRASErrorString + (errorText.empty() ? u"" : u" : " + errorText));
        return false;
    }
    m_connection = true;
    if (!silent && ShowConnectionDlg) {
        ConnectingDialog->EnableWindow(TRUE);
        ConnectingDialog->ShowWindow(SW_SHOW);
        ::SetWindowPos(ConnectingDialog->GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    return true;
}

bool CTCPIPRASStation::HangUp() {
    ConnectingDialog.reset();
    if (!m_connection) return true;
    if (m_adopted) {
        m_adopted = m_connection = false;
        return true;
    }
    plat::net::IDialUpService& service = plat::net::GetDialUpService();
    using State = plat::net::IDialUpService::LinkState;
    if (service.GetLinkState(Entry()) != State::Invalid) {
        service.HangUp(Entry());
        SetQualityAndReset(8, true);
        const State after = service.GetLinkState(Entry());
        // A link that still answers is hung up again the next time.
        if (after == State::Connected || after == State::Dialling) return false;
    }
    m_connection = false;
    EndConnectionTime = Now();
    LastConnectionTime = EndConnectionTime - StartConnectionTime;
    TotalConnectionTime += LastConnectionTime;
    return true;
}

void CTCPIPRASStation::CloseConnectingDialog() { ConnectingDialog.reset(); }

void CTCPIPRASStation::CopyFrom(const CStation& other) {
    CTCPIPStation::CopyFrom(other);
    auto* o = dynamic_cast<const CTCPIPRASStation*>(&other);
    if (!o) return;
    PhoneBookEntry = o->PhoneBookEntry;
    PhoneNumber = o->PhoneNumber;
    UserName = o->UserName;
    Password = o->Password;
    Retries = o->Retries;
    DisconnectAfterSecs = o->DisconnectAfterSecs;
    EnableRASCallOnThisStation = o->EnableRASCallOnThisStation;
    PromptForConnection = o->PromptForConnection;
    ShowConnectionDlg = o->ShowConnectionDlg;
    RetryAfterSecs = o->RetryAfterSecs;
    DialOnlyOnCommand = o->DialOnlyOnCommand;
}

void CTCPIPRASStation::SerializeXML(markup::CMarkupArchive& ar) {
    CTCPIPStation::SerializeXML(ar);
    if (ar.IsStoring()) {
        // The user name and password are never written to the file.
        ar.AddElem(u"RASSettings");
        ar.SetAttrib(u"PhoneBookEntry", PhoneBookEntry.c_str());
        ar.SetAttrib(u"PhoneNumber", PhoneNumber.c_str());
        ar.SetAttrib(u"Retries", unsigned(Retries));
        ar.SetAttrib(u"DisconnectAfterSecs", unsigned(DisconnectAfterSecs));
        WriteFlag(ar, u"EnableRASCallOnThisStation", EnableRASCallOnThisStation);
        WriteFlag(ar, u"PromptForConnection", PromptForConnection);
        ar.SetAttrib(u"RetryAfterSecs", unsigned(RetryAfterSecs));
        WriteFlag(ar, u"DialOnlyOnCommand", DialOnlyOnCommand);
        return;
    }
    if (!ar.FindElem(u"RASSettings")) return;
    PhoneBookEntry = ReadText(ar, u"PhoneBookEntry");
    PhoneNumber = ReadText(ar, u"PhoneNumber");
    ar.ReadByteAttrib(u"Retries", Retries);
    ar.ReadDWordAttrib(u"DisconnectAfterSecs", DisconnectAfterSecs);
    ReadFlag(ar, u"EnableRASCallOnThisStation", EnableRASCallOnThisStation);
    ReadFlag(ar, u"PromptForConnection", PromptForConnection);
    ar.ReadDWordAttrib(u"RetryAfterSecs", RetryAfterSecs);
    ReadFlag(ar, u"DialOnlyOnCommand", DialOnlyOnCommand);
}
