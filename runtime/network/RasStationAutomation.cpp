// A dial-up station's script object. Every property reads or writes the
// station itself; the password can be set but not read back.
#include "platform/platform.h"

#include "platform/com/DispatchMap.h"
#include "runtime/network/RasStation.h"

#include <mutex>

IMPLEMENT_DYNAMIC(CRASStationInterface, CCmdTarget)

namespace {
std::mutex g_rasAutomationLock;

BSTR Text(CTCPIPRASStation* s, const CString& field) {
    std::lock_guard<std::mutex> l(s->FieldLock);
    return SysAllocString(field);
}
void SetText(CTCPIPRASStation* s, CString& field, LPCTSTR value) {
    std::lock_guard<std::mutex> l(s->FieldLock);
    field = value ? value : u"";
}
}  // namespace

// Made under the same lock as its release, so two threads asking at once
// get the same object.
IDispatch* CTCPIPRASStation::GetIDispatch(BOOL addRef) {
    std::lock_guard<std::mutex> l(g_rasAutomationLock);
    if (!Automation) Automation = new CRASStationInterface(this);
    return Automation->GetIDispatch(addRef);
}

void ReleaseRasStationAutomation(CTCPIPRASStation* station) {
    CRASStationInterface* object = nullptr;
    {
        std::lock_guard<std::mutex> l(g_rasAutomationLock);
        object = station->Automation;
        station->Automation = nullptr;
        if (object) object->Station = nullptr;
    }
    if (object) object->ExternalRelease();
}

CRASStationInterface::CRASStationInterface(CTCPIPRASStation* station) : Station(station) { EnableAutomation(); }

void CRASStationInterface::OnFinalRelease() {
    {
        std::lock_guard<std::mutex> l(g_rasAutomationLock);
        if (Station && Station->Automation == this) Station->Automation = nullptr;
    }
    CCmdTarget::OnFinalRelease();
}

BOOL CRASStationInterface::GetDispatchIID(IID* iid) {
    *iid = IID_IRASStationInterface;
    return TRUE;
}

BSTR CRASStationInterface::GetPhoneBookEntry() { return Text(Station, Station->PhoneBookEntry); }
void CRASStationInterface::SetPhoneBookEntry(LPCTSTR v) { SetText(Station, Station->PhoneBookEntry, v); }
BSTR CRASStationInterface::GetPhoneNumber() { return Text(Station, Station->PhoneNumber); }
void CRASStationInterface::SetPhoneNumber(LPCTSTR v) { SetText(Station, Station->PhoneNumber, v); }
BSTR CRASStationInterface::GetUserName() { return Text(Station, Station->UserName); }
void CRASStationInterface::SetUserName(LPCTSTR v) { SetText(Station, Station->UserName, v); }
// A secret of the project: scripts may replace it but never read it.
BSTR CRASStationInterface::GetPassword() {
    GetNotSupported();
    return nullptr;
}
void CRASStationInterface::SetPassword(LPCTSTR v) { SetText(Station, Station->Password, v); }
BOOL CRASStationInterface::GetPromptForConnection() { return Station->PromptForConnection ? -1 : 0; }
void CRASStationInterface::SetPromptForConnection(BOOL v) { Station->PromptForConnection = v ? 1 : 0; }
BOOL CRASStationInterface::GetShowConnectionDlg() { return Station->ShowConnectionDlg ? -1 : 0; }
void CRASStationInterface::SetShowConnectionDlg(BOOL v) { Station->ShowConnectionDlg = v ? 1 : 0; }
BYTE CRASStationInterface::GetNumRetries() { return Station->Retries; }
void CRASStationInterface::SetNumRetries(BYTE v) { Station->Retries = v; }
// The dial-up thread reads the delay as it weighs a queued station.
LONG CRASStationInterface::GetDisconnectAfterSecs() {
    std::lock_guard<std::mutex> l(Station->FieldLock);
    return LONG(Station->DisconnectAfterSecs);
}
void CRASStationInterface::SetDisconnectAfterSecs(LONG v) {
    std::lock_guard<std::mutex> l(Station->FieldLock);
    Station->DisconnectAfterSecs = DWORD(v);
}
DATE CRASStationInterface::GetStartConnectionTime() { return Station->StartConnectionTime; }
DATE CRASStationInterface::GetEndConnectionTime() { return Station->EndConnectionTime; }
DATE CRASStationInterface::GetLastConnectionTime() { return Station->LastConnectionTime; }
DATE CRASStationInterface::GetTotalConnectionTime() { return Station->TotalConnectionTime; }
void CRASStationInterface::SetDateNotSupported(DATE) { SetNotSupported(); }
LONG CRASStationInterface::GetLastRASErrorNumber() {
    std::lock_guard<std::mutex> l(Station->FieldLock);
    return Station->LastRASErrorNumber;
}
void CRASStationInterface::SetLastRASErrorNumber(LONG v) {
    std::lock_guard<std::mutex> l(Station->FieldLock);
    Station->LastRASErrorNumber = v;
}
BSTR CRASStationInterface::GetLastRASErrorString() { return Text(Station, Station->LastRASErrorString); }
void CRASStationInterface::SetLastRASErrorString(LPCTSTR v) { SetText(Station, Station->LastRASErrorString, v); }
// No connection is tracked: the server is reached as any other.
BOOL CRASStationInterface::IsConnected() { return -1; }
BSTR CRASStationInterface::GetXMLSettings() { return SysAllocString(Station->GetSettingsText(false)); }
LONG CRASStationInterface::GetRetryAfterSecs() { return LONG(Station->RetryAfterSecs); }
void CRASStationInterface::SetRetryAfterSecs(LONG v) { Station->RetryAfterSecs = DWORD(v); }
BSTR CRASStationInterface::GetConnectionVariable() { return Text(Station, Station->ConnectionVariable); }
void CRASStationInterface::SetConnectionVariable(LPCTSTR v) { Station->SetConnectionVariable(v ? v : u""); }

BEGIN_DISPATCH_MAP(CRASStationInterface, CCmdTarget)
DISP_PROPERTY_EX_ID(CRASStationInterface, "PhoneBookEntry", 1, GetPhoneBookEntry, SetPhoneBookEntry, VT_BSTR)
DISP_PROPERTY_EX_ID(CRASStationInterface, "PhoneNumber", 2, GetPhoneNumber, SetPhoneNumber, VT_BSTR)
DISP_PROPERTY_EX_ID(CRASStationInterface, "UserName", 3, GetUserName, SetUserName, VT_BSTR)
DISP_PROPERTY_EX_ID(CRASStationInterface, "Password", 4, GetPassword, SetPassword, VT_BSTR)
DISP_PROPERTY_EX_ID(CRASStationInterface, "PromptForConnection", 6, GetPromptForConnection, SetPromptForConnection,
                    VT_BOOL)
DISP_PROPERTY_EX_ID(CRASStationInterface, "ShowConnectionDlg", 7, GetShowConnectionDlg, SetShowConnectionDlg, VT_BOOL)
DISP_PROPERTY_EX_ID(CRASStationInterface, "NumRetries", 8, GetNumRetries, SetNumRetries, VT_UI1)
DISP_PROPERTY_EX_ID(CRASStationInterface, "DisconnectAfterSecs", 9, GetDisconnectAfterSecs, SetDisconnectAfterSecs,
                    VT_I4)
DISP_PROPERTY_EX_ID(CRASStationInterface, "StartConnectionTime", 10, GetStartConnectionTime, SetDateNotSupported,
                    VT_DATE)
DISP_PROPERTY_EX_ID(CRASStationInterface, "EndConnectionTime", 11, GetEndConnectionTime, SetDateNotSupported, VT_DATE)
DISP_PROPERTY_EX_ID(CRASStationInterface, "LastConnectionTime", 12, GetLastConnectionTime, SetDateNotSupported, VT_DATE)
DISP_PROPERTY_EX_ID(CRASStationInterface, "TotalConnectionTime", 13, GetTotalConnectionTime, SetDateNotSupported,
                    VT_DATE)
DISP_PROPERTY_EX_ID(CRASStationInterface, "LastRASErrorNumber", 14, GetLastRASErrorNumber, SetLastRASErrorNumber, VT_I4)
DISP_PROPERTY_EX_ID(CRASStationInterface, "LastRASErrorString", 15, GetLastRASErrorString, SetLastRASErrorString,
                    VT_BSTR)
DISP_FUNCTION_ID(CRASStationInterface, "IsConnected", 16, IsConnected, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CRASStationInterface, "GetXMLSettings", 17, GetXMLSettings, VT_BSTR, VTS_NONE)
DISP_PROPERTY_EX_ID(CRASStationInterface, "RetryAfterSecs", 20, GetRetryAfterSecs, SetRetryAfterSecs, VT_I4)
DISP_PROPERTY_EX_ID(CRASStationInterface, "ConnectionVariable", 21, GetConnectionVariable, SetConnectionVariable,
                    VT_BSTR)
END_DISPATCH_MAP()
