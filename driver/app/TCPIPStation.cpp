// Settings and server list of the TCP/IP and dial-up stations.
#include "platform/platform.h"

#include "driver/app/TCPIPStation.h"

#include "driver/app/FrameworkHelpers.h"
#include "driver/app/ProtocolThread.h"
#include "driver/app/TarkonDriverApp.h"

#include "platform/com/Variant.h"
#include "platform/net/IcmpEcho.h"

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
    BackupServerAddress = o->BackupServerAddress;
    SetBackupServers();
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
        ar.SetAttrib(u"BackupServerAddress", BackupServerAddress.c_str());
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
        BackupServerAddress = ReadText(ar, u"BackupServerAddress");
        SetBackupServers();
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

bool CTCPIPStation::ConnectSocket(int port) {
    std::string host = plat::ToLatin1LowByte(ServerAddress);
    if (host.empty()) host = "127.0.0.1";
    if (UsePing && !PingServer(host)) return false;
    return Socket().Connect(host, port, DWORD(std::max<LONG>(RxTimeout, 1)));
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
    if (failingSince == 0) failingSince = GetTickCount();
    return false;
}

bool CTCPIPStation::SendBytes(const BYTE* bytes, int length) {
    return Socket().Send(bytes, length, DWORD(std::max<LONG>(TxTimeout, 1)));
}

int CTCPIPStation::ReceiveSome(BYTE* buffer, int length) {
    return Socket().Receive(buffer, length, DWORD(std::max<LONG>(RxTimeout, 1)));
}

void CTCPIPStation::CloseConnection() { Socket().Close(); }

CRuntimeClass* CTCPIPRASStation::GetProtocolThreadClass() { return RUNTIME_CLASS(CTCPIPRASProtocolThread); }

CTCPIPRASStation::CTCPIPRASStation(const std::u16string& stationName) : CTCPIPStation(stationName) {}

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
