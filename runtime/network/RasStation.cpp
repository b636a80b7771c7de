// Dial-up stations and their thread. The runtime connects to a server over a
// dial-up link as to any other; the station asks the platform's dial-up
// service for the link when it is wanted, and the thread lets it go after
// its delay once nobody wants it.
#include "platform/platform.h"

#include "runtime/network/RasStation.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/network/NetworkClient.h"
#include "runtime/network/NetworkServer.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>

// Ties the link of a dial-up station to a project variable. A change of the variable reaches
// OnVariableChanged, which asks the thread manager to dial or to let go; the request only enters a
// list, and OnIdle on the manager's own thread works the lists and calls the dial-up service. The
// lists hold plain pointers to stations owned by CNetworkClient, so a station's destructor takes
// it off them. Where both locks are held, m_lock is taken before the station's FieldLock. Stations
// are read from XML first; StartRASThread then binds their variables and makes the thread.
IMPLEMENT_DYNAMIC(CTCPIPRASStation, CObject)
IMPLEMENT_DYNAMIC(CRASStationThreadManager, CSafeWinThreadPointer)

namespace {
const StringResource kRasStrings[] = {
    {IDS_RAS_STATION_TYPE, u"RAS Station"},
    {IDS_RAS_VARIABLE_MISSING, u"Cannot find the variable '%s' for the RAS Station '%s'"},
    {IDS_RAS_THREAD_FAILED, u"Cannot start RAS Connection Manager Thread"},
    {IDS_RAS_EMPTY_NAME, u"A duplicate RAS Station Name '%s' has been found in the file '%s'"},
    {IDS_RAS_DIAL_FAILED, u"The RAS Station '%s' cannot dial (error %d, %s)"},
    {IDS_RAS_PROGRESS_LOADING, u"Loading RAS Connection Manager..."},
    {IDS_RAS_PROGRESS_WAITING, u"Waiting for RAS Connection Manager..."},
};

// Tells a missing attribute from an empty one, which GetAttrib alone cannot. The walk by index
// ends at the first empty name, which stands for the end of the attributes.
bool HasAttrib(markup::CMarkupArchive& ar, const char16_t* name) {
    for (int i = 0;; ++i) {
        const CString n = ar.GetAttribName(i);
        if (n.IsEmpty()) return false;
        if (n == CString(name)) return true;
    }
}

// Takes the leading digits and ignores the rest: "30 s" gives 30. Text that does not start with a
// digit, such as "" or "-5", leaves the field as it was, so its default stands. The value is
// capped at each digit: "4294967296" becomes 4294967295, and the 64-bit product cannot overflow
// however long the text is.
template <class T>
void ReadNumber(markup::CMarkupArchive& ar, const char16_t* name, T& field) {
    const CString text = ar.GetAttrib(name);
    uint64_t v = 0;
    int i = 0;
    for (; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        v = std::min<uint64_t>(v * 10 + unsigned(text[i] - u'0'), 0xFFFFFFFFu);
    if (i > 0) field = T(v);
}

// Empty text keeps the default. Otherwise only "1" and "true" in any case set the flag; "yes"
// clears it.
void ReadFlag(markup::CMarkupArchive& ar, const char16_t* name, BYTE& field) {
    const CString text = ar.GetAttrib(name);
    if (text.IsEmpty()) return;
    field = (text.CompareNoCase(u"true") == 0 || text == CString(u"1")) ? 1 : 0;
}

CString Unsigned(unsigned v) {
    CString t;
    t.Format(u"%u", v);
    return t;
}
}  // namespace

void RegisterRasStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kRasStrings); });
}

// ---------------------------------------------------------------------------
CTCPIPRASStation::CTCPIPRASStation(CNetworkClient* owner) : Owner(owner) { RegisterRasStrings(); }

// The variable is unbound first, then the station leaves the manager's lists. Forget waits for
// m_lock, which the thread holds while it dials or hangs up, so the destructor can block until
// that call is over.
CTCPIPRASStation::~CTCPIPRASStation() {
    UnbindConnectionVariable();
    if (Owner)
        if (CRASStationThreadManager* t = Owner->GetRASThread()) {
            CLockThreadPointer pin(t);
            if (pin.IsPinned()) t->Forget(this);
        }
    ReleaseRasStationAutomation(this);
}

int CTCPIPRASStation::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = Name;
    typeText = LoadStringResource(IDS_RAS_STATION_TYPE);
    return GetStateImage();
}

// Copies the settings but not the name, so the station is still found under its own. Both locks
// are taken together by scoped_lock, so two stations copied into each other at the same time
// cannot deadlock.
void CTCPIPRASStation::CopyFrom(const CPropertyBaseUpdater& source) {
    const auto* other = dynamic_cast<const CTCPIPRASStation*>(&source);
    if (!other) {
        CPropertyBaseUpdater::CopyFrom(source);
        return;
    }
    std::scoped_lock l(FieldLock, other->FieldLock);
    PhoneBookEntry = other->PhoneBookEntry;
    PhoneNumber = other->PhoneNumber;
    UserName = other->UserName;
    Password = other->Password;
    Retries = other->Retries;
    DisconnectAfterSecs = other->DisconnectAfterSecs;
    PromptForConnection = other->PromptForConnection;
    ShowConnectionDlg = other->ShowConnectionDlg;
    RetryAfterSecs = other->RetryAfterSecs;
    ConnectionVariable = other->ConnectionVariable;
}

CWdeDoc* CTCPIPRASStation::GetProjectDoc() { return Owner ? Owner->GetProjectDoc() : nullptr; }

// With keepObject false the object is gone on return and must not be touched again. It leaves the
// owner's list before that, so FindRASStation cannot hand out a deleted station. Callers that have
// already taken it off the list, or never put it there, pass keepInOwner as true.
void CTCPIPRASStation::Remove(BOOL keepObject, BOOL keepInOwner) {
    if (!keepInOwner && Owner) Owner->ForgetRASStation(this);
    if (!keepObject) delete this;
}

// Writes or reads one RASSettings element, whose data is the station's name. A read without that
// element returns FALSE and changes nothing. Numbers and flags without a usable value keep their
// defaults, whereas the text fields are overwritten with whatever GetAttrib returns.
BOOL CTCPIPRASStation::SerializeXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) {
        std::lock_guard<std::mutex> l(FieldLock);
        ar.AddElem(u"RASSettings", Name);
        ar.SetAttrib(u"PhoneBookEntry", PhoneBookEntry);
        ar.SetAttrib(u"PhoneNumber", PhoneNumber);
        ar.SetAttrib(u"UserName", UserName);
        ar.SetAttrib(u"Password", Password);
        ar.SetAttrib(u"Retries", Unsigned(Retries));
        ar.SetAttrib(u"DisconnectAfterSecs", Unsigned(DisconnectAfterSecs));
        ar.SetAttrib(u"PromptForConnection", PromptForConnection ? u"1" : u"0");
        ar.SetAttrib(u"ShowConnectionDlg", ShowConnectionDlg ? u"1" : u"0");
        ar.SetAttrib(u"RetryAfterSecs", Unsigned(RetryAfterSecs));
        ar.SetAttrib(u"ConnectionVariable", ConnectionVariable);
        return TRUE;
    }
    if (!ar.FindElem(u"RASSettings")) return FALSE;
    std::lock_guard<std::mutex> l(FieldLock);
    Name = ar.GetData();
    PhoneBookEntry = ar.GetAttrib(u"PhoneBookEntry");
    PhoneNumber = ar.GetAttrib(u"PhoneNumber");
    UserName = ar.GetAttrib(u"UserName");
    Password = ar.GetAttrib(u"Password");
    if (HasAttrib(ar, u"Retries")) ReadNumber(ar, u"Retries", Retries);
    ReadNumber(ar, u"DisconnectAfterSecs", DisconnectAfterSecs);
    ReadFlag(ar, u"PromptForConnection", PromptForConnection);
    ReadFlag(ar, u"ShowConnectionDlg", ShowConnectionDlg);
    ReadNumber(ar, u"RetryAfterSecs", RetryAfterSecs);
    ConnectionVariable = ar.GetAttrib(u"ConnectionVariable");
    return TRUE;
}

CString CTCPIPRASStation::GetSettingsText(bool withPassword) const {
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    ar.AddElem(u"XMLSettings");
    ar.IntoElem();
    const_cast<CTCPIPRASStation*>(this)->SerializeXML(ar);
    // Works on the RASSettings element that SerializeXML has just added and left current, so it
    // must come before OutOfElem.
    if (!withPassword) ar.SetAttrib(u"Password", u"");
    ar.OutOfElem();
    return ar.GetDoc();
}

// Returns a copy, so FieldLock is free again while the dial-up service works with the entry, which
// may take long.
plat::net::DialUpEntry CTCPIPRASStation::GetDialUpEntry() const {
    std::lock_guard<std::mutex> l(FieldLock);
    plat::net::DialUpEntry e;
    e.PhoneBookEntry = PhoneBookEntry.GetString();
    e.PhoneNumber = PhoneNumber.GetString();
    e.UserName = UserName.GetString();
    e.Password = Password.GetString();
    return e;
}

// Sets StateWanted from the variable's value converted to a boolean: 0 clears it, any other number
// sets it. A value that cannot be read or converted leaves the last state standing, so a failed
// read neither dials nor hangs up.
void CTCPIPRASStation::ReadWanted() {
    if (!Link.Variable) return;
    VARIANT value, flag;
    VariantInit(&value);
    VariantInit(&flag);
    try {
        if (Link.Variable->GetValueOfBit(&value, Link.Bit) && SUCCEEDED(VariantChangeType(&flag, &value, 0, VT_BOOL))) {
            if (flag.boolVal)
                State |= StateWanted;
            else
                State &= BYTE(~StateWanted);
        }
    } catch (CException* e) {
        e->Delete();
    }
    VariantClear(&value);
    VariantClear(&flag);
}

void CTCPIPRASStation::BindConnectionVariable() {
    DisconnectRequestTime = 0;
    // Wanted is the starting point: a station with no variable, or whose variable is not found,
    // stays wanted.
    State |= BYTE(StateWanted | StateBound);
    CDBVariableDoc* database = Owner ? Owner->GetVariableDatabase() : nullptr;
    CString name;
    {
        std::lock_guard<std::mutex> l(FieldLock);
        name = ConnectionVariable;
    }
    Link.ReleaseInUse();
    Link.Variable = nullptr;
    Link.Bit = 255;
    if (name.IsEmpty() || !database) return;
    const rtdb::VariableReference r = database->GetVariableReference(name, FALSE);
    if (!r.variable) {
        GetGlobalData().LogSystemMessage(IDS_RAS_VARIABLE_MISSING, LOG_COLOUR_ALARM, name, Name);
        return;
    }
    Link.Variable = r.variable;
    Link.Bit = r.bit;
    // Reads the present value at once; otherwise a station whose variable is already 0 would count
    // as wanted until the next change.
    ReadWanted();
    Link.AcquireInUse(this);
}

void CTCPIPRASStation::UnbindConnectionVariable() {
    // fetch_and returns the state before the bit was cleared, so of several calls, even at the
    // same time, just one releases the link.
    if (State.fetch_and(BYTE(~StateBound)) & StateBound) Link.ReleaseInUse();
}

void CTCPIPRASStation::SetConnectionVariable(const CString& name) {
    {
        std::lock_guard<std::mutex> l(FieldLock);
        ConnectionVariable = name;
    }
    // FieldLock must be free by now: BindConnectionVariable takes it again, and a std::mutex
    // cannot be locked twice by one thread.
    UnbindConnectionVariable();
    BindConnectionVariable();
}

void CTCPIPRASStation::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater*) {
    if (!variable || variable != Link.Variable) return;
    ReadWanted();
    CRASStationThreadManager* t = Owner ? Owner->GetRASThread() : nullptr;
    CLockThreadPointer pin(t);
    if (!pin.IsPinned()) return;
    if (IsWanted())
        t->CancelDisconnect(this);
    else
        t->RequestDisconnect(this);
}

// ---------------------------------------------------------------------------
CRASStationThreadManager::CRASStationThreadManager() {
    // The thread object outlives its thread and has to be deleted explicitly, as StartRASThread
    // does when the creation fails.
    m_bAutoDelete = FALSE;
    RegisterRasStrings();
}

CRASStationThreadManager::~CRASStationThreadManager() {
    std::lock_guard<std::mutex> l(m_lock);
    m_new.clear();
    m_pending.clear();
    m_dial.clear();
}

namespace {
bool Has(const std::vector<CTCPIPRASStation*>& list, CTCPIPRASStation* s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}
void Drop(std::vector<CTCPIPRASStation*>& list, CTCPIPRASStation* s) {
    list.erase(std::remove(list.begin(), list.end(), s), list.end());
}
}  // namespace

void CRASStationThreadManager::Wake() { PostThreadMessage(WM_KICKIDLE, 0, 0); }

// Starts the countdown to hanging up and withdraws a dial that has not begun. A station already
// queued keeps its first request time, so repeated requests do not prolong the delay. Only the
// first entry in m_new wakes the thread, as one round takes over the whole list.
void CRASStationThreadManager::RequestDisconnect(CTCPIPRASStation* station) {
    std::lock_guard<std::mutex> l(m_lock);
    Drop(m_dial, station);
    if (Has(m_new, station) || Has(m_pending, station)) return;
    station->DisconnectRequestTime = GetTickCount();
    m_new.push_back(station);
    if (m_new.size() == 1) Wake();
}

void CRASStationThreadManager::CancelDisconnect(CTCPIPRASStation* station) {
    std::lock_guard<std::mutex> l(m_lock);
    // Has to be read before the two Drop calls, after which neither list could tell that the
    // station was queued.
    const bool queued = Has(m_new, station) || Has(m_pending, station);
    Drop(m_pending, station);
    Drop(m_new, station);
    // A station that was let go (or never dialled) is dialled again; one
    // still held keeps its link.
    if (!queued && !Has(m_dial, station) && !Has(m_held, station)) {
        m_dial.push_back(station);
        Wake();
    }
}

void CRASStationThreadManager::Forget(CTCPIPRASStation* station) {
    std::lock_guard<std::mutex> l(m_lock);
    Drop(m_new, station);
    Drop(m_pending, station);
    Drop(m_dial, station);
    Drop(m_held, station);
}

bool CRASStationThreadManager::IsQueued(CTCPIPRASStation* station) {
    std::lock_guard<std::mutex> l(m_lock);
    return Has(m_new, station) || Has(m_pending, station);
}

BOOL CRASStationThreadManager::InitInstance() {
    plat::SetThreadName("shmi-rasstations");
    return TRUE;
}

// Call with m_lock held, as m_held changes. HangUp is called only for a station whose dial
// succeeded, but m_released counts the others too.
void CRASStationThreadManager::LetGo(CTCPIPRASStation* station) {
    if (Has(m_held, station)) plat::net::GetDialUpService().HangUp(station->GetDialUpEntry());
    Drop(m_held, station);
    ++m_released;
}

// Call with m_lock held and the station's FieldLock free, since GetDialUpEntry takes it. m_dialled
// counts failed attempts as well. A success stores error 0, so a failure after it is logged again:
// of the results 5, 5, 0, 5 the first and the last are logged.
void CRASStationThreadManager::Dial(CTCPIPRASStation* station) {
    ++m_dialled;
    std::u16string text;
    const DWORD error = plat::net::GetDialUpService().Dial(station->GetDialUpEntry(), text);
    if (error == 0) m_held.push_back(station);
    CString name;
    bool report = false;
    {
        std::lock_guard<std::mutex> l(station->FieldLock);
        name = station->Name;
        // The same failure again is not logged again.
        report = error != 0 && LONG(error) != station->LastRASErrorNumber;
        station->LastRASErrorNumber = LONG(error);
        station->LastRASErrorString = CString(text.c_str());
    }
    if (report)
        GetGlobalData().LogNetClientMessage(IDS_RAS_DIAL_FAILED, LOG_COLOUR_ALARM, name, int(error),
                                            CString(text.c_str()));
}

// One round: take over the requests, dial, then let go the stations whose delay has run out.
// m_lock is released between these parts and between two dials, so that requests from other
// threads can get in.
BOOL CRASStationThreadManager::OnIdle(LONG count) {
    const BOOL base = CSafeWinThreadPointer::OnIdle(count);
    // Every wake-up runs the round: requests post a plain WM_KICKIDLE.
    std::vector<CTCPIPRASStation*> dial;
    {
        std::lock_guard<std::mutex> l(m_lock);
        dial.swap(m_dial);
        m_pending.insert(m_pending.end(), m_new.begin(), m_new.end());
        m_new.clear();
    }
    for (CTCPIPRASStation* s : dial) {
        // The station may have gone or been released meanwhile.
        std::lock_guard<std::mutex> l(m_lock);
        if (Has(m_pending, s)) continue;
        Dial(s);
    }
    bool more = false;
    {
        std::lock_guard<std::mutex> l(m_lock);
        if (!m_pending.empty()) {
            const DWORD now = GetTickCount();
            std::vector<CTCPIPRASStation*> due;
            for (CTCPIPRASStation* s : m_pending) {
                DWORD delay;
                {
                    // Scripts set the delay meanwhile.
                    std::lock_guard<std::mutex> f(s->FieldLock);
                    delay = s->DisconnectAfterSecs;
                }
                // The unsigned difference stays right when the tick count wraps to 0: a request at
                // 0xFFFFFF00 seen at 0x00000100 is 512 ms old. With a delay of 30 the station is
                // due once more than 30000 ms have passed.
                if (DWORD(delay * 1000u) < DWORD(now - s->DisconnectRequestTime)) due.push_back(s);
            }
            // A list of its own, because Drop changes m_pending, which the loop above is still
            // walking through.
            for (CTCPIPRASStation* s : due) {
                LetGo(s);
                Drop(m_pending, s);
            }
            more = !m_pending.empty();
        }
    }
    if (base || more) {
        // TRUE asks for another idle round, so waiting delays are checked about every 10 ms;
        // without the pause the thread would spin. With nothing pending, FALSE lets it sleep until
        // Wake posts a message.
        Sleep(10);
        return TRUE;
    }
    return FALSE;
}

int CRASStationThreadManager::ExitInstance() {
    {
        std::lock_guard<std::mutex> l(m_lock);
        for (CTCPIPRASStation* s : m_new) LetGo(s);
        for (CTCPIPRASStation* s : m_pending) LetGo(s);
        m_new.clear();
        m_pending.clear();
        m_dial.clear();
        // Walks a copy, because LetGo removes the station from m_held. These are the links still
        // in use, with no request to let them go.
        for (CTCPIPRASStation* s : std::vector<CTCPIPRASStation*>(m_held)) LetGo(s);
    }
    return CSafeWinThreadPointer::ExitInstance();
}

// ---------------------------------------------------------------------------
// The network client's side.
CDBVariableDoc* CNetworkClient::GetVariableDatabase() {
    INetworkProject* project = m_server ? m_server->GetProjectLink() : nullptr;
    return project ? project->GetVariableDatabase() : nullptr;
}

CTCPIPRASStation* CNetworkClient::FindRASStation(const CString& name) {
    std::lock_guard<std::recursive_mutex> lock(m_rulesLock);
    for (CTCPIPRASStation* s : RASStations)
        if (s->Name == name) return s;
    return nullptr;
}

void CNetworkClient::ForgetRASStation(CTCPIPRASStation* station) {
    std::lock_guard<std::recursive_mutex> lock(m_rulesLock);
    RASStations.erase(std::remove(RASStations.begin(), RASStations.end(), station), RASStations.end());
}

void CNetworkClient::DeleteRASStations() {
    std::vector<CTCPIPRASStation*> stations;
    {
        std::lock_guard<std::recursive_mutex> lock(m_rulesLock);
        stations.swap(RASStations);
    }
    // Runs on the swapped-out list without m_rulesLock, so the destructors, which may wait for the
    // thread manager, do not hold up users of the rules.
    for (CTCPIPRASStation* s : stations) s->Remove(FALSE, TRUE);
}

// Replaces all stations: the old ones are deleted even if the archive has no RASStationList. An
// element that cannot be read or has an empty name is logged and left out, and the rest are still
// read.
void CNetworkClient::ReadRASStations(markup::CMarkupArchive& ar) {
    RegisterRasStrings();
    DeleteRASStations();
    ar.ResetMainPos();
    if (!ar.FindElem(u"RASStationList")) return;
    ar.IntoElem();
    while (ar.FindElem(u"RASStation")) {
        auto* station = new CTCPIPRASStation(this);
        ar.IntoElem();
        const BOOL read = station->SerializeXML(ar);
        // Steps out before the result is checked, so that the continue below leaves the archive at
        // the right level for the next FindElem.
        ar.OutOfElem();
        if (!read || station->Name.IsEmpty()) {
            GetGlobalData().LogSystemMessage(IDS_RAS_EMPTY_NAME, LOG_COLOUR_ALARM, station->Name, ar.GetFileName());
            station->Remove(FALSE, TRUE);
            continue;
        }
        std::lock_guard<std::recursive_mutex> lock(m_rulesLock);
        RASStations.push_back(station);
    }
    ar.OutOfElem();
}

// Does nothing without stations or when a thread is already there, so a second call does not make
// another.
void CNetworkClient::StartRASThread() {
    std::vector<CTCPIPRASStation*> stations;
    {
        std::lock_guard<std::recursive_mutex> lock(m_rulesLock);
        stations = RASStations;
    }
    if (stations.empty() || m_rasThread.load()) return;
    // The variables exist once the project runs: the stations bind now.
    for (CTCPIPRASStation* s : stations) {
        s->UnbindConnectionVariable();
        s->BindConnectionVariable();
    }
    auto* thread = new CRASStationThreadManager;
    thread->Owner = this;
    if (!thread->CreateThread(CREATE_SUSPENDED)) {
        delete thread;
        GetGlobalData().LogSystemMessage(IDS_RAS_THREAD_FAILED, LOG_COLOUR_ALARM);
        return;
    }
    // The thread is created suspended so that m_rasThread is set before it runs its first round.
    m_rasThread = thread;
    thread->ResumeThread();
}

// Unbinds the variables only: the stations stay in the list, and StartRASThread can bind them
// again.
void CNetworkClient::StopRASStations() {
    std::lock_guard<std::recursive_mutex> lock(m_rulesLock);
    for (CTCPIPRASStation* s : RASStations) s->UnbindConnectionVariable();
}
