// Dial-up (RAS) stations of the network client: the settings of one dial-up
// link to a server, the project variable that says whether the link is
// wanted, the thread that lets unwanted stations go after their delay, and
// the stations' script objects.
#pragma once

#include "platform/platform.h"

#include "platform/com/CmdTarget.h"
#include "platform/com/Guid.h"
#include "platform/net/DialUp.h"
#include "runtime/foundation/SafeWinThreadPointer.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <atomic>
#include <mutex>
#include <vector>

class CNetworkClient;
class CRASStationInterface;

namespace markup {
class CMarkupArchive;
}

enum : UINT {
    IDS_RAS_STATION_TYPE = 22301,
    IDS_RAS_VARIABLE_MISSING,
    IDS_RAS_THREAD_FAILED,
    IDS_RAS_EMPTY_NAME,
    IDS_RAS_DIAL_FAILED,
    IDS_RAS_PROGRESS_LOADING,
    IDS_RAS_PROGRESS_WAITING,
};
void RegisterRasStrings();

class CTCPIPRASStation : public CPropertyBaseUpdater, public CObject {
    DECLARE_DYNAMIC(CTCPIPRASStation)
public:
    enum : BYTE { StateWanted = 0x01, StateBound = 0x02 };

    explicit CTCPIPRASStation(CNetworkClient* owner);
    ~CTCPIPRASStation() override;

    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 103; }
    // Copies the settings of another station (not its name or run state);
    // any other kind of object is refused.
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    // The connection variable changed: the link is wanted or not.
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;
    IDispatch* GetIDispatch(BOOL addRef) override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;

    // Writes or reads the "RASSettings" element; reading answers FALSE when
    // the element is absent.
    BOOL SerializeXML(markup::CMarkupArchive& ar);
    // Takes the connection variable's value as the wanted state and its
    // changes from then on; without a variable the link is always wanted.
    void BindConnectionVariable();
    // Drops the variable's in-use mark (the client stops).
    void UnbindConnectionVariable();
    // Renames the connection variable and binds the new one.
    void SetConnectionVariable(const CString& name);
    bool IsWanted() const { return (State.load() & StateWanted) != 0; }
    bool IsBound() const { return (State.load() & StateBound) != 0; }
    plat::net::DialUpEntry GetDialUpEntry() const;
    // The "RASSettings" element alone, as the script object shows it (the
    // password left out).
    CString GetSettingsText(bool withPassword) const;

    CNetworkClient* Owner;
    CString Name;
    CString PhoneBookEntry, PhoneNumber, UserName, Password;
    BYTE PromptForConnection = 0;
    BYTE ShowConnectionDlg = 1;
    BYTE Retries = 3;
    DWORD DisconnectAfterSecs = 10;
    DWORD RetryAfterSecs = 30;
    // No connection is tracked here: the times stay 0.
    DATE StartConnectionTime = 0, EndConnectionTime = 0, LastConnectionTime = 0, TotalConnectionTime = 0;
    LONG LastRASErrorNumber = 0;
    CString LastRASErrorString;
    std::atomic<BYTE> State{0};
    CRASStationInterface* Automation = nullptr;
    // The tick at which the station was last queued to be let go.
    DWORD DisconnectRequestTime = 0;
    CString ConnectionVariable;
    CDBVariablePlusBit Link;

    // Guards the settings texts, the disconnect delay and the error fields
    // between the script objects and the dial-up thread.
    mutable std::mutex FieldLock;

private:
    void ReadWanted();
};

// The network client's dial-up thread: stations no longer wanted are let go
// once their disconnect delay has passed, unless they are wanted again first;
// a station that is wanted again is dialled through the platform's dial-up
// service.
class CRASStationThreadManager : public CSafeWinThreadPointer {
    DECLARE_DYNAMIC(CRASStationThreadManager)
public:
    CRASStationThreadManager();
    ~CRASStationThreadManager() override;

    void RequestDisconnect(CTCPIPRASStation* station);
    void CancelDisconnect(CTCPIPRASStation* station);
    // Takes the station out of every list (the station goes).
    void Forget(CTCPIPRASStation* station);

    BOOL InitInstance() override;
    BOOL OnIdle(LONG count) override;
    int ExitInstance() override;

    // For tests and the client: whether the station waits to be let go.
    bool IsQueued(CTCPIPRASStation* station);
    // Stations let go so far (the count only: no link is dropped here).
    LONG ReleasedCount() const { return m_released.load(); }
    // Dial attempts so far.
    LONG DialCount() const { return m_dialled.load(); }

    CNetworkClient* Owner = nullptr;

private:
    void LetGo(CTCPIPRASStation* station);
    void Dial(CTCPIPRASStation* station);
    void Wake();

    std::mutex m_lock;
    std::vector<CTCPIPRASStation*> m_new, m_pending, m_dial;
    // Stations whose link is up (dialled and not let go).
    std::vector<CTCPIPRASStation*> m_held;
    std::atomic<LONG> m_released{0}, m_dialled{0};
};

// {6E0A3A0B-7C5D-4B6E-9D7A-2F1C8B3E5A41}
DEFINE_GUID(IID_IRASStationInterface, 0x6E0A3A0B, 0x7C5D, 0x4B6E, 0x9D, 0x7A, 0x2F, 0x1C, 0x8B, 0x3E, 0x5A, 0x41);

// A station's script object. Once the station is gone every call is refused.
class CRASStationInterface : public CCmdTarget {
    DECLARE_DYNAMIC(CRASStationInterface)
public:
    explicit CRASStationInterface(CTCPIPRASStation* station);
    void OnFinalRelease() override;
    BOOL IsInvokeAllowed(DISPID) override { return Station != nullptr; }
    BOOL GetDispatchIID(IID* iid) override;
    CString GetDispatchInterfaceName() const override { return u"IRASStationInterface"; }

    CTCPIPRASStation* Station;

    BSTR GetPhoneBookEntry();
    void SetPhoneBookEntry(LPCTSTR v);
    BSTR GetPhoneNumber();
    void SetPhoneNumber(LPCTSTR v);
    BSTR GetUserName();
    void SetUserName(LPCTSTR v);
    BSTR GetPassword();
    void SetPassword(LPCTSTR v);
    BOOL GetPromptForConnection();
    void SetPromptForConnection(BOOL v);
    BOOL GetShowConnectionDlg();
    void SetShowConnectionDlg(BOOL v);
    BYTE GetNumRetries();
    void SetNumRetries(BYTE v);
    LONG GetDisconnectAfterSecs();
    void SetDisconnectAfterSecs(LONG v);
    DATE GetStartConnectionTime();
    DATE GetEndConnectionTime();
    DATE GetLastConnectionTime();
    DATE GetTotalConnectionTime();
    void SetDateNotSupported(DATE);
    LONG GetLastRASErrorNumber();
    void SetLastRASErrorNumber(LONG v);
    BSTR GetLastRASErrorString();
    void SetLastRASErrorString(LPCTSTR v);
    BOOL IsConnected();
    BSTR GetXMLSettings();
    LONG GetRetryAfterSecs();
    void SetRetryAfterSecs(LONG v);
    BSTR GetConnectionVariable();
    void SetConnectionVariable(LPCTSTR v);
    DECLARE_DISPATCH_MAP()
};

// The station goes: its script object refuses every later call and lives on
// while scripts hold it.
void ReleaseRasStationAutomation(CTCPIPRASStation* station);
