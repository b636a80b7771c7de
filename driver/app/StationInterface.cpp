// The station's automation objects and the station's side of their
// ownership.
#include "platform/platform.h"

#include "driver/app/StationInterface.h"
#include "driver/app/Job.h"
#include "driver/app/Station.h"
#include "driver/app/TCPIPStation.h"

#include <mutex>

namespace {

BSTR Bstr(const std::u16string& text) { return plat::AllocBstr(text); }

}  // namespace

// ---- the station's side

CStation::~CStation() { ReleaseAutomation(); }

LPDISPATCH CStation::GetStationDispatch(bool addRef) {
    std::lock_guard<std::recursive_mutex> guard(jobLock);
    if (!stationObject) {
        stationObject = new CStationInterface(this);
        stationDispatch = stationObject->GetIDispatch(FALSE);
    }
    if (addRef) stationDispatch->AddRef();
    return stationDispatch;
}

LPDISPATCH CStation::GetTCPIPDispatch(bool addRef) {
    if (!dynamic_cast<CTCPIPStation*>(this)) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(jobLock);
    if (!tcpipObject) {
        tcpipObject = new CTCPIPStationInterface(this);
        tcpipDispatch = tcpipObject->GetIDispatch(FALSE);
    }
    if (addRef) tcpipDispatch->AddRef();
    return tcpipDispatch;
}

LPDISPATCH CStation::GetRASDispatch(bool addRef) {
    if (!dynamic_cast<CTCPIPRASStation*>(this)) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(jobLock);
    if (!rasObject) {
        rasObject = new CRASStationInterface(this);
        rasDispatch = rasObject->GetIDispatch(FALSE);
    }
    if (addRef) rasDispatch->AddRef();
    return rasDispatch;
}

LPDISPATCH CStation::GetSubStationDispatch(bool addRef) {
    // The most derived part's object.
    if (LPDISPATCH ras = GetRASDispatch(addRef)) return ras;
    return GetTCPIPDispatch(addRef);
}

LPDISPATCH CStation::FindJobDispatch(const std::u16string& jobName) {
    std::lock_guard<std::recursive_mutex> guard(jobLock);
    for (CJob* job : jobs)
        if (job->name == jobName) return job->GetDispatch(true);
    return nullptr;
}

void CStation::ReleaseAutomation() {
    CStationInterfaceBase* objects[3];
    {
        std::lock_guard<std::recursive_mutex> guard(jobLock);
        // The most derived part's object first.
        objects[0] = rasObject;
        objects[1] = tcpipObject;
        objects[2] = stationObject;
        rasObject = nullptr;
        rasDispatch = nullptr;
        tcpipObject = nullptr;
        tcpipDispatch = nullptr;
        stationObject = nullptr;
        stationDispatch = nullptr;
    }
    for (CStationInterfaceBase* object : objects)
        if (object) {
            object->StationGone();
            object->InternalRelease();
        }
}

// ---- the objects

CStationInterfaceBase::CStationInterfaceBase(CStation* station) : m_station(station) { EnableAutomation(); }

BOOL CStationInterfaceBase::IsInvokeAllowed(DISPID) { return m_station && !m_stationGone ? TRUE : FALSE; }

void CStationInterfaceBase::StationGone() {
    m_stationGone = true;
    m_station = nullptr;
}

BSTR CStationInterfaceBase::StationXMLSettings() {
    markup::CMarkupArchive ar(0x11);
    ar.AddElem(u"XMLSettings");
    ar.IntoElem();
    m_station->SerializeXML(ar);
    ar.OutOfElem();
    return plat::AllocBstr(std::u16string_view(ar.GetDoc()));
}

void CStationInterface::OnFinalRelease() {
    if (m_station && m_station->stationObject == this) {
        m_station->stationObject = nullptr;
        m_station->stationDispatch = nullptr;
    }
    m_station = nullptr;
    CCmdTarget::OnFinalRelease();
}

BOOL CStationInterface::GetDispatchIID(IID* pIID) {
    *pIID = IID_IStationInterface;
    return TRUE;
}

BSTR CStationInterface::GetName() { return Bstr(m_station->name); }
BOOL CStationInterface::IsInError() { return m_station->IsInError() ? TRUE : FALSE; }
LONG CStationInterface::GetLastErrorCode() { return m_station->lastErrorCode; }
BSTR CStationInterface::GetLastErrorString() { return Bstr(m_station->lastErrorText); }
SHORT CStationInterface::GetQuality() { return SHORT(m_station->GetQuality()); }
LPDISPATCH CStationInterface::GetTask(LPCTSTR name) { return m_station->FindJobDispatch(name ? name : u""); }
BYTE CStationInterface::GetStationType() { return m_station->GetStationType(); }
LPDISPATCH CStationInterface::GetSubStationInterface() { return m_station->GetSubStationDispatch(true); }
BSTR CStationInterface::GetXMLSettings() { return StationXMLSettings(); }
LPDISPATCH CStationInterface::GetBaseStationInterface() { return nullptr; }

BEGIN_DISPATCH_MAP(CStationInterface, CCmdTarget)
DISP_PROPERTY_EX_ID(CStationInterface, "Name", 1, GetName, SetNotSupported, VT_BSTR)
DISP_FUNCTION_ID(CStationInterface, "IsInError", 2, IsInError, VT_BOOL, VTS_NONE)
DISP_PROPERTY_EX_ID(CStationInterface, "LastErrorCode", 3, GetLastErrorCode, SetNotSupported, VT_I4)
DISP_PROPERTY_EX_ID(CStationInterface, "LastErrorString", 4, GetLastErrorString, SetNotSupported, VT_BSTR)
DISP_PROPERTY_EX_ID(CStationInterface, "Quality", 5, GetQuality, SetNotSupported, VT_I2)
DISP_FUNCTION_ID(CStationInterface, "GetTask", 7, GetTask, VT_DISPATCH, VTS_BSTR)
DISP_PROPERTY_EX_ID(CStationInterface, "StationType", 6, GetStationType, SetNotSupported, VT_UI1)
DISP_FUNCTION_ID(CStationInterface, "GetSubStationInterface", 8, GetSubStationInterface, VT_DISPATCH, VTS_NONE)
DISP_FUNCTION_ID(CStationInterface, "GetXMLSettings", 9, GetXMLSettings, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(CStationInterface, "GetBaseStationInterface", 10, GetBaseStationInterface, VT_DISPATCH, VTS_NONE)
END_DISPATCH_MAP()

void CTCPIPStationInterface::OnFinalRelease() {
    if (m_station && m_station->tcpipObject == this) {
        m_station->tcpipObject = nullptr;
        m_station->tcpipDispatch = nullptr;
    }
    m_station = nullptr;
    CCmdTarget::OnFinalRelease();
}

BOOL CTCPIPStationInterface::GetDispatchIID(IID* pIID) {
    *pIID = IID_ITCPIPStationInterface;
    return TRUE;
}

CTCPIPStation& CTCPIPStationInterface::Tcp() { return static_cast<CTCPIPStation&>(*m_station); }

LONG CTCPIPStationInterface::GetRxTimeout() { return Tcp().RxTimeout; }
void CTCPIPStationInterface::SetRxTimeout(LONG value) { Tcp().RxTimeout = value; }
LONG CTCPIPStationInterface::GetTxTimeout() { return Tcp().TxTimeout; }
void CTCPIPStationInterface::SetTxTimeout(LONG value) { Tcp().TxTimeout = value; }
BSTR CTCPIPStationInterface::GetServerAddress() { return Bstr(Tcp().ServerAddress); }
void CTCPIPStationInterface::SetServerAddress(LPCTSTR value) { Tcp().ServerAddress = value ? value : u""; }
LONG CTCPIPStationInterface::GetServerPort() { return Tcp().ServerPort; }
void CTCPIPStationInterface::SetServerPort(LONG value) { Tcp().ServerPort = value; }
BSTR CTCPIPStationInterface::GetBackupServerAddress() { return Bstr(Tcp().GetBackupServerAddress()); }
void CTCPIPStationInterface::SetBackupServerAddress(LPCTSTR value) {
    Tcp().SetBackupServerAddress(value ? value : u"");
}
LONG CTCPIPStationInterface::GetSwitchServerTimeout() { return LONG(Tcp().SwitchServerTimeout); }
void CTCPIPStationInterface::SetSwitchServerTimeout(LONG value) { Tcp().SwitchServerTimeout = DWORD(value); }
BSTR CTCPIPStationInterface::GetLocalBoundAddress() { return Bstr(Tcp().LocalBoundAddress); }
void CTCPIPStationInterface::SetLocalBoundAddress(LPCTSTR value) { Tcp().LocalBoundAddress = value ? value : u""; }
LONG CTCPIPStationInterface::GetLocalBoundPort() { return Tcp().LocalBoundPort; }
void CTCPIPStationInterface::SetLocalBoundPort(LONG value) { Tcp().LocalBoundPort = value; }
LONG CTCPIPStationInterface::GetMaxReceive() { return Tcp().MaxReceive; }
void CTCPIPStationInterface::SetMaxReceive(LONG value) { Tcp().MaxReceive = value; }
LONG CTCPIPStationInterface::GetMaxSend() { return Tcp().MaxSend; }
void CTCPIPStationInterface::SetMaxSend(LONG value) { Tcp().MaxSend = value; }
BOOL CTCPIPStationInterface::GetEnablePing() { return Tcp().UsePing ? TRUE : FALSE; }
void CTCPIPStationInterface::SetEnablePing(BOOL value) { Tcp().UsePing = value ? 1 : 0; }
BSTR CTCPIPStationInterface::GetXMLSettings() { return StationXMLSettings(); }
LPDISPATCH CTCPIPStationInterface::GetSubStationInterface() { return m_station->GetSubStationDispatch(true); }
LPDISPATCH CTCPIPStationInterface::GetBaseStationInterface() { return m_station->GetStationDispatch(true); }

BEGIN_DISPATCH_MAP(CTCPIPStationInterface, CCmdTarget)
DISP_PROPERTY_EX_ID(CTCPIPStationInterface, "RxTimeout", 1, GetRxTimeout, SetRxTimeout, VT_I4)
DISP_PROPERTY_EX_ID(CTCPIPStationInterface, "TxTimeout", 2, GetTxTimeout, SetTxTimeout, VT_I4)
DISP_PROPERTY_EX_ID(CTCPIPStationInterface, "ServerAddress", 3, GetServerAddress, SetServerAddress, VT_BSTR)
DISP_PROPERTY_EX_ID(CTCPIPStationInterface, "ServerPort", 4, GetServerPort, SetServerPort, VT_I4)
DISP_PROPERTY_EX_ID(CTCPIPStationInterface, "BackupServerAddress", 12, GetBackupServerAddress, SetBackupServerAddress,
                    VT_BSTR)
DISP_PROPERTY_EX_ID(CTCPIPStationInterface, "SwitchServerTimeout", 13, GetSwitchServerTimeout, SetSwitchServerTimeout,
                    VT_I4)
DISP_PROPERTY_EX_ID(CTCPIPStationInterface, "LocalBoundAddress", 5, GetLocalBoundAddress, SetLocalBoundAddress, VT_BSTR)
DISP_PROPERTY_EX_ID(CTCPIPStationInterface, "LocalBoundPort", 6, GetLocalBoundPort, SetLocalBoundPort, VT_I4)
DISP_PROPERTY_EX_ID(CTCPIPStationInterface, "MaxReceive", 7, GetMaxReceive, SetMaxReceive, VT_I4)
DISP_PROPERTY_EX_ID(CTCPIPStationInterface, "MaxSend", 8, GetMaxSend, SetMaxSend, VT_I4)
DISP_PROPERTY_EX_ID(CTCPIPStationInterface, "EnablePing", 14, GetEnablePing, SetEnablePing, VT_BOOL)
DISP_FUNCTION_ID(CTCPIPStationInterface, "GetXMLSettings", 9, GetXMLSettings, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(CTCPIPStationInterface, "GetSubStationInterface", 10, GetSubStationInterface, VT_DISPATCH, VTS_NONE)
DISP_FUNCTION_ID(CTCPIPStationInterface, "GetBaseStationInterface", 11, GetBaseStationInterface, VT_DISPATCH, VTS_NONE)
END_DISPATCH_MAP()

void CRASStationInterface::OnFinalRelease() {
    if (m_station && m_station->rasObject == this) {
        m_station->rasObject = nullptr;
        m_station->rasDispatch = nullptr;
    }
    m_station = nullptr;
    CCmdTarget::OnFinalRelease();
}

BOOL CRASStationInterface::GetDispatchIID(IID* pIID) {
    *pIID = IID_IRASStationInterface;
    return TRUE;
}

CTCPIPRASStation& CRASStationInterface::Ras() { return static_cast<CTCPIPRASStation&>(*m_station); }

BSTR CRASStationInterface::GetPhoneBookEntry() { return Bstr(Ras().PhoneBookEntry); }
void CRASStationInterface::SetPhoneBookEntry(LPCTSTR value) { Ras().PhoneBookEntry = value ? value : u""; }
BSTR CRASStationInterface::GetPhoneNumber() { return Bstr(Ras().PhoneNumber); }
void CRASStationInterface::SetPhoneNumber(LPCTSTR value) { Ras().PhoneNumber = value ? value : u""; }
BSTR CRASStationInterface::GetUserName() { return Bstr(Ras().UserName); }
void CRASStationInterface::SetUserName(LPCTSTR value) { Ras().UserName = value ? value : u""; }
BSTR CRASStationInterface::GetPassword() { return Bstr(u""); }
void CRASStationInterface::SetPassword(LPCTSTR value) { Ras().Password = value ? value : u""; }
BOOL CRASStationInterface::GetEnableRASCall() { return Ras().EnableRASCallOnThisStation ? TRUE : FALSE; }
void CRASStationInterface::SetEnableRASCall(BOOL value) { Ras().EnableRASCallOnThisStation = value ? 1 : 0; }
BOOL CRASStationInterface::GetPromptForConnection() { return Ras().PromptForConnection ? TRUE : FALSE; }
void CRASStationInterface::SetPromptForConnection(BOOL value) { Ras().PromptForConnection = value ? 1 : 0; }
BOOL CRASStationInterface::GetShowConnectionDlg() { return Ras().ShowConnectionDlg ? TRUE : FALSE; }
void CRASStationInterface::SetShowConnectionDlg(BOOL value) { Ras().ShowConnectionDlg = value ? 1 : 0; }
BYTE CRASStationInterface::GetNumRetries() { return Ras().Retries; }
void CRASStationInterface::SetNumRetries(BYTE value) { Ras().Retries = value; }
LONG CRASStationInterface::GetDisconnectAfterSecs() { return LONG(Ras().DisconnectAfterSecs); }
void CRASStationInterface::SetDisconnectAfterSecs(LONG value) { Ras().DisconnectAfterSecs = DWORD(value); }
DATE CRASStationInterface::GetStartConnectionTime() { return Ras().StartConnectionTime; }
DATE CRASStationInterface::GetEndConnectionTime() { return Ras().EndConnectionTime; }
DATE CRASStationInterface::GetLastConnectionTime() { return Ras().LastConnectionTime; }
DATE CRASStationInterface::GetTotalConnectionTime() { return Ras().TotalConnectionTime; }
LONG CRASStationInterface::GetLastRASErrorNumber() { return Ras().LastRASErrorNumber; }
void CRASStationInterface::SetLastRASErrorNumber(LONG value) { Ras().LastRASErrorNumber = value; }
BSTR CRASStationInterface::GetLastRASErrorString() { return Bstr(Ras().LastRASErrorString); }
void CRASStationInterface::SetLastRASErrorString(LPCTSTR value) { Ras().LastRASErrorString = value ? value : u""; }
// A dial in progress and an unreadable status count as connected.
BOOL CRASStationInterface::GetIsConnected() { return Ras().GetConnectStatus() != 0 ? TRUE : FALSE; }
BSTR CRASStationInterface::GetXMLSettings() { return StationXMLSettings(); }
LPDISPATCH CRASStationInterface::GetSubStationInterface() { return m_station->GetSubStationDispatch(true); }
LPDISPATCH CRASStationInterface::GetBaseStationInterface() { return m_station->GetTCPIPDispatch(true); }
LONG CRASStationInterface::GetRetryAfterSecs() { return LONG(Ras().RetryAfterSecs); }
void CRASStationInterface::SetRetryAfterSecs(LONG value) { Ras().RetryAfterSecs = DWORD(value); }

BEGIN_DISPATCH_MAP(CRASStationInterface, CCmdTarget)
DISP_PROPERTY_EX_ID(CRASStationInterface, "PhoneBookEntry", 1, GetPhoneBookEntry, SetPhoneBookEntry, VT_BSTR)
DISP_PROPERTY_EX_ID(CRASStationInterface, "PhoneNumber", 2, GetPhoneNumber, SetPhoneNumber, VT_BSTR)
DISP_PROPERTY_EX_ID(CRASStationInterface, "UserName", 3, GetUserName, SetUserName, VT_BSTR)
DISP_PROPERTY_EX_ID(CRASStationInterface, "Password", 4, GetPassword, SetPassword, VT_BSTR)
DISP_PROPERTY_EX_ID(CRASStationInterface, "EnableRASCallOnThisStation", 5, GetEnableRASCall, SetEnableRASCall, VT_BOOL)
DISP_PROPERTY_EX_ID(CRASStationInterface, "PromptForConnection", 6, GetPromptForConnection, SetPromptForConnection,
                    VT_BOOL)
DISP_PROPERTY_EX_ID(CRASStationInterface, "ShowConnectionDlg", 7, GetShowConnectionDlg, SetShowConnectionDlg, VT_BOOL)
DISP_PROPERTY_EX_ID(CRASStationInterface, "NumRetries", 8, GetNumRetries, SetNumRetries, VT_UI1)
DISP_PROPERTY_EX_ID(CRASStationInterface, "DisconnectAfterSecs", 9, GetDisconnectAfterSecs, SetDisconnectAfterSecs,
                    VT_I4)
DISP_PROPERTY_EX_ID(CRASStationInterface, "StartConnectionTime", 10, GetStartConnectionTime, SetNotSupported, VT_DATE)
DISP_PROPERTY_EX_ID(CRASStationInterface, "EndConnectionTime", 11, GetEndConnectionTime, SetNotSupported, VT_DATE)
DISP_PROPERTY_EX_ID(CRASStationInterface, "LastConnectionTime", 12, GetLastConnectionTime, SetNotSupported, VT_DATE)
DISP_PROPERTY_EX_ID(CRASStationInterface, "TotalConnectionTime", 13, GetTotalConnectionTime, SetNotSupported, VT_DATE)
DISP_PROPERTY_EX_ID(CRASStationInterface, "LastRASErrorNumber", 14, GetLastRASErrorNumber, SetLastRASErrorNumber, VT_I4)
DISP_PROPERTY_EX_ID(CRASStationInterface, "LastRASErrorString", 15, GetLastRASErrorString, SetLastRASErrorString,
                    VT_BSTR)
DISP_PROPERTY_EX_ID(CRASStationInterface, "IsConnected", 16, GetIsConnected, SetNotSupported, VT_BOOL)
DISP_PROPERTY_EX_ID(CRASStationInterface, "GetXMLSettings", 17, GetXMLSettings, SetNotSupported, VT_BSTR)
DISP_PROPERTY_EX_ID(CRASStationInterface, "GetSubStationInterface", 18, GetSubStationInterface, SetNotSupported,
                    VT_DISPATCH)
DISP_PROPERTY_EX_ID(CRASStationInterface, "GetBaseStationInterface", 19, GetBaseStationInterface, SetNotSupported,
                    VT_DISPATCH)
DISP_PROPERTY_EX_ID(CRASStationInterface, "RetryAfterSecs", 20, GetRetryAfterSecs, SetRetryAfterSecs, VT_I4)
END_DISPATCH_MAP()
