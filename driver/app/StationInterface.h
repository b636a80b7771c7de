// The automation objects of a station: CStationInterface for every station
// (name, error state, quality, type, its tasks, its settings) and
// CTCPIPStationInterface for the TCP/IP part of a TCP/IP station. A station
// makes each on first request; an object held after its station has gone
// refuses every call.
#pragma once

#include "platform/platform.h"

class CStation;
class CTCPIPStation;
class CTCPIPRASStation;

// {AF0176CB-F60A-4465-959A-A8BE360F1A20}
DEFINE_GUID(IID_IStationInterface, 0xAF0176CB, 0xF60A, 0x4465, 0x95, 0x9A, 0xA8, 0xBE, 0x36, 0x0F, 0x1A, 0x20);
// {E049B81D-7DC5-4BAB-A308-20904ED729B9}
DEFINE_GUID(IID_IRASStationInterface, 0xE049B81D, 0x7DC5, 0x4BAB, 0xA3, 0x08, 0x20, 0x90, 0x4E, 0xD7, 0x29, 0xB9);
// {BC7A335B-6AE3-42D0-9365-C0F2EA2D979B}
DEFINE_GUID(IID_ITCPIPStationInterface, 0xBC7A335B, 0x6AE3, 0x42D0, 0x93, 0x65, 0xC0, 0xF2, 0xEA, 0x2D, 0x97, 0x9B);

class CStationInterfaceBase : public CCmdTarget {
public:
    explicit CStationInterfaceBase(CStation* station);
    BOOL IsInvokeAllowed(DISPID dispid) override;
    void StationGone();
    LONG RefCount() const { return m_dwRef.load(); }
    CStation* Station() const { return m_station; }

protected:
    BSTR StationXMLSettings();
    bool m_stationGone = false;
    CStation* m_station;
};

class CStationInterface : public CStationInterfaceBase {
public:
    using CStationInterfaceBase::CStationInterfaceBase;
    void OnFinalRelease() override;
    BOOL GetDispatchIID(IID* pIID) override;

    BSTR GetName();
    BOOL IsInError();
    LONG GetLastErrorCode();
    BSTR GetLastErrorString();
    SHORT GetQuality();
    LPDISPATCH GetTask(LPCTSTR name);
    BYTE GetStationType();
    LPDISPATCH GetSubStationInterface();
    BSTR GetXMLSettings();
    LPDISPATCH GetBaseStationInterface();

    DECLARE_DISPATCH_MAP()
};

class CTCPIPStationInterface : public CStationInterfaceBase {
public:
    using CStationInterfaceBase::CStationInterfaceBase;
    void OnFinalRelease() override;
    BOOL GetDispatchIID(IID* pIID) override;

    LONG GetRxTimeout();
    void SetRxTimeout(LONG value);
    LONG GetTxTimeout();
    void SetTxTimeout(LONG value);
    BSTR GetServerAddress();
    void SetServerAddress(LPCTSTR value);
    LONG GetServerPort();
    void SetServerPort(LONG value);
    BSTR GetBackupServerAddress();
    void SetBackupServerAddress(LPCTSTR value);
    LONG GetSwitchServerTimeout();
    void SetSwitchServerTimeout(LONG value);
    BSTR GetLocalBoundAddress();
    void SetLocalBoundAddress(LPCTSTR value);
    LONG GetLocalBoundPort();
    void SetLocalBoundPort(LONG value);
    LONG GetMaxReceive();
    void SetMaxReceive(LONG value);
    LONG GetMaxSend();
    void SetMaxSend(LONG value);
    BOOL GetEnablePing();
    void SetEnablePing(BOOL value);
    BSTR GetXMLSettings();
    LPDISPATCH GetSubStationInterface();
    LPDISPATCH GetBaseStationInterface();

    DECLARE_DISPATCH_MAP()

private:
    CTCPIPStation& Tcp();
};

// The dial-up settings of a dial-up station. The password can be set but is
// never read back.
class CRASStationInterface : public CStationInterfaceBase {
public:
    using CStationInterfaceBase::CStationInterfaceBase;
    void OnFinalRelease() override;
    BOOL GetDispatchIID(IID* pIID) override;

    BSTR GetPhoneBookEntry();
    void SetPhoneBookEntry(LPCTSTR value);
    BSTR GetPhoneNumber();
    void SetPhoneNumber(LPCTSTR value);
    BSTR GetUserName();
    void SetUserName(LPCTSTR value);
    BSTR GetPassword();
    void SetPassword(LPCTSTR value);
    BOOL GetEnableRASCall();
    void SetEnableRASCall(BOOL value);
    BOOL GetPromptForConnection();
    void SetPromptForConnection(BOOL value);
    BOOL GetShowConnectionDlg();
    void SetShowConnectionDlg(BOOL value);
    BYTE GetNumRetries();
    void SetNumRetries(BYTE value);
    LONG GetDisconnectAfterSecs();
    void SetDisconnectAfterSecs(LONG value);
    DATE GetStartConnectionTime();
    DATE GetEndConnectionTime();
    DATE GetLastConnectionTime();
    DATE GetTotalConnectionTime();
    LONG GetLastRASErrorNumber();
    void SetLastRASErrorNumber(LONG value);
    BSTR GetLastRASErrorString();
    void SetLastRASErrorString(LPCTSTR value);
    BOOL GetIsConnected();
    BSTR GetXMLSettings();
    LPDISPATCH GetSubStationInterface();
    LPDISPATCH GetBaseStationInterface();
    LONG GetRetryAfterSecs();
    void SetRetryAfterSecs(LONG value);

    DECLARE_DISPATCH_MAP()

private:
    CTCPIPRASStation& Ras();
};
