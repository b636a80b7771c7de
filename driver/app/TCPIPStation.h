// CTCPIPStation: a station reached over TCP, with backup servers it can
// switch to; CTCPIPRASStation: a TCP/IP station reached over a dial-up
// connection, which it dials, adopts, supervises and hangs up for its
// protocol thread's dial-up machine.
#pragma once

#include "driver/app/ConnectingDlg.h"
#include "driver/app/Station.h"
#include "platform/net/DialUp.h"

#include <memory>
#include <mutex>

class CSocketClient;

class CTCPIPStation : public CStation {
public:
    explicit CTCPIPStation(const std::u16string& stationName);
    ~CTCPIPStation() override;

    void CopyFrom(const CStation& other) override;
    BYTE GetStationType() const override { return 3; }
    void SerializeXML(markup::CMarkupArchive& ar) override;

    // The trimmed, non-empty ";"-items of BackupServerAddress. The text and
    // the list are read on the protocol thread and set from the automation
    // object's: both under the station's server lock.
    void SetBackupServers();
    void SetBackupServerAddress(const std::u16string& text);
    std::u16string GetBackupServerAddress() const;
    // The next backup server; empty (index -1) after the last.
    std::u16string NextBackupServer();
    // Bit 2 of the state variable; FALSE when it cannot be read.
    bool IsServerSwitchRequested();

    CRuntimeClass* GetProtocolThreadClass() override;
    // The socket of the protocol thread; the station's own one when it runs
    // without a thread (each caller then connects for itself).
    CSocketClient& Socket();
    bool HasOwnSocket() const;
    // Connects the socket at the port to the current server (ServerAddress,
    // 127.0.0.1 when empty, or the backup server it switched to), after an
    // echo with UsePing and bound to LocalBoundAddress:LocalBoundPort when
    // that is set. A switch request (bit 2) or SwitchServerTimeout ms of
    // failures move it to the next backup server, after the last back to the
    // main one (message 2032, bit 3 while on a backup). A failed echo is
    // reported to the station, a failed connect only with report; either
    // starts the failure time.
    virtual bool ConnectSocket(int port, bool report = true);
    // The echo before a connect; false (reported) when the server does not
    // answer. A system that forbids the echo leaves the connect to decide.
    bool PingServer(const std::string& host);
    // In pieces of at most MaxSend bytes, each one send call.
    bool SendBytes(const BYTE* bytes, int length);
    // One receive of at most min(length, MaxReceive) bytes within RxTimeout;
    // 0 when nothing came, -1 on a socket error.
    int ReceiveSome(BYTE* buffer, int length);
    // A backup list to switch over, and whether a switch is due now.
    bool CanSwitchServer() const;
    bool IsServerSwitchDue();
    std::u16string MainServer() const;
    static std::u16string SocketErrorText(int code);
    void CloseConnection() override;

    LONG RxTimeout = 5000;
    LONG TxTimeout = 5000;
    std::u16string ServerAddress;
    LONG ServerPort = 0;
    std::u16string LocalBoundAddress;
    LONG LocalBoundPort = 0;
    LONG MaxReceive = 1024;
    LONG MaxSend = 1024;
    std::u16string BackupServerAddress;
    DWORD SwitchServerTimeout = 10000;
    LONG onBackupServer = 0;
    DWORD failingSince = 0;
    std::vector<std::u16string> backupServers;
    LONG backupIndex = -1;
    BYTE UsePing = 0;
    LONG switchingPermitted = 1;

private:
    // The next server after current (logged); sets the on-backup flag.
    std::u16string SwitchServer(const std::u16string& current);
    // The backup server in use, else the main one.
    std::u16string CurrentServer() const;
    void RebuildBackupServers();  // under m_serversLock

    mutable std::mutex m_serversLock;
    std::unique_ptr<CSocketClient> m_ownSocket;
    bool m_pingRefusedSaid = false;
};

class CTCPIPRASStation : public CTCPIPStation {
public:
    explicit CTCPIPRASStation(const std::u16string& stationName);
    ~CTCPIPRASStation() override;

    // The dial-up operations of the protocol thread and the automation
    // object, over the platform's dial-up service.
    bool Dial();
    bool HangUp();
    void CloseConnectingDialog();
    virtual void SetNotConnected() { SetQualityAndReset(8, true); }
    bool HasConnection() const { return m_connection; }
    bool IsAdoptedConnection() const { return m_adopted; }
    // The progress window of the current dial: made (hidden) when a dial
    // starts, its window the receiver of the dial's events; shown unless the
    // driver runs silent or ShowConnectionDlg is off.
    std::unique_ptr<CConnectingDlg> ConnectingDialog;
    // Answers the question asked before a dial with PromptForConnection
    // (the application not silent); none: the dial goes ahead.
    using DialPrompt = bool (*)(const std::u16string& question);
    static void SetDialPrompt(DialPrompt prompt);

    void CopyFrom(const CStation& other) override;
    BYTE GetStationType() const override { return 4; }
    void SerializeXML(markup::CMarkupArchive& ar) override;
    CRuntimeClass* GetProtocolThreadClass() override;

    std::u16string PhoneBookEntry;
    std::u16string PhoneNumber;
    // Automation only: never written to the settings file.
    std::u16string UserName;
    std::u16string Password;
    BYTE EnableRASCallOnThisStation = 1;
    BYTE PromptForConnection = 0;
    BYTE ShowConnectionDlg = 1;
    BYTE Retries = 3;
    DWORD DisconnectAfterSecs = 10;
    DWORD RetryAfterSecs = 30;
    BYTE DialOnlyOnCommand = 0;
    LONG LastRASErrorNumber = 0;
    std::u16string LastRASErrorString;

    // 1 connected, 0 without a connection, -1 while a dial runs or the
    // status cannot be read.
    int GetConnectStatus();

    // Start and end of the last connection (automation dates) and the
    // lengths of the last one and of all (in days).
    DATE StartConnectionTime = 0;
    DATE EndConnectionTime = 0;
    DATE LastConnectionTime = 0;
    DATE TotalConnectionTime = 0;

private:
    plat::net::DialUpEntry Entry() const;

    bool m_connection = false;
    bool m_adopted = false;
};
