// CDriverLink: loading a driver library, binding its entry points, handing it
// the host callbacks, and the guarded calls of the database's life cycle:
// dynamic variables, in-use notices, changes and the cross-reference list.
#include "platform/platform.h"

#include "runtime/drivers/DriverLink.h"

#include "runtime/foundation/StringTable.h"
#include "runtime/drivers/DriverExchange.h"
#include "runtime/drivers/DriverHost.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarDoc.h"

#include <vector>

namespace {

// Each id needs a row in kDriverStrings, and the row's "%s" places must match in number and order
// the texts its callers pass to Format: 161 takes the error, the name and the settings, in that
// order.
enum : UINT {
    IDS_FILE_NOT_ACCESSIBLE = 159,
    IDS_DYNAMIC_SETTING_ERROR = 161,
    IDS_DRIVER_LOAD_ERROR = 423,
    IDS_DRIVER_NOT_VALID = 439,
    IDS_DRIVER_INIT_ERROR = 440,
    IDS_DRIVER_EXCEPTION = 45102,
    IDS_DRIVER_START_SKIPPED = 45103,
};

const StringResource kDriverStrings[] = {
    {IDS_FILE_NOT_ACCESSIBLE, u"Cannot access the file '%s' as required"},
    {IDS_DYNAMIC_SETTING_ERROR, u"Dynamic Driver setting Error : '%s' (Name '%s', Settings '%s')"},
    {IDS_DRIVER_LOAD_ERROR, u"Error loading '%s' : '%s'!"},
    {IDS_DRIVER_NOT_VALID, u"The Driver '%s' is not a valid Driver"},
    {IDS_DRIVER_INIT_ERROR, u"Error initializing the Driver '%s'"},
    {IDS_DRIVER_EXCEPTION, u"The IO Comm. Driver '%s' failed with an exception in '%s'"},
    {IDS_DRIVER_START_SKIPPED, u"The IO Comm. Driver '%s' is not started: the program is ending"},
};

// The driver whose Init runs now (on whatever thread), and whether the
// program asked every start to end. The lock also keeps the link loaded
// while the notice is delivered.
std::mutex g_startLock;
// Non-null exactly while a link is between the two locked sections of InitDriver, so whoever holds
// g_startLock and finds a link here knows that its Init has not been left yet.
CDriverLink* g_starting = nullptr;  // guarded by g_startLock
// Goes from false to true once and stays so for the rest of the process; each later InitDriver
// gives way before it calls Init.
bool g_startsStopped = false;  // guarded by g_startLock

// The table is registered on the first request, whichever thread makes it, so a message can be
// built without any start-up step having run before.
CString Message(UINT id) {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kDriverStrings); });
    return LoadStringResource(id);
}

// Answers null when the library lacks the export, and callers test for that. Nothing checks that P
// fits the name: a wrong pairing compiles and fails at the call.
template <class P>
P Bind(HMODULE module, const char* name) {
    // Through a generic pointer: the export's real type is the entry point's.
    return reinterpret_cast<P>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

CDriverLink::CDriverLink(CDBVariableDoc* owner) : CDriver(owner, false) {}

// After Remove this is a second Unload. With m_module already null it makes no call into the
// driver and just resets the fields again.
CDriverLink::~CDriverLink() { Unload(); }

// Null for an unknown cookie and also for a driver of another class, since dynamic_cast passes a
// null on.
CDriverLink* CDriverLink::FromCookie(DWORD cookie) {
    return dynamic_cast<CDriverLink*>(drivers::DriverOfCookie(cookie));
}

// Runs one call into the driver and answers the fallback if it throws, so the fallback has to be
// the value the caller can live with: CallIsStarted passes 1 (started), CallRW passes 1 (not
// communicating). An exception is thus seen by the caller as an ordinary answer, and the log alone
// tells the two apart.
template <class R, class F>
R CDriverLink::Call(const char* entry, R fallback, F&& call) {
    // The framework's exceptions are what the call guard is for; anything
    // else a driver throws must not unwind through the database either.
    bool thrown = false;
    R result = fallback;
    try {
        result = drivers::Guarded(fallback, [&]() -> R {
            try {
                return call();
            } catch (CException*) {
                // Notes the throw and passes the exception on, because Guarded is the one that
                // deletes it. Without the note a fallback from Guarded would look like a real
                // answer and nothing would be logged.
                thrown = true;
                throw;
            }
        });
    } catch (...) {
        thrown = true;
        result = fallback;
    }
    // Logged after the handlers are left, once per failed call, with the driver's name and the
    // export's name, such as "RW".
    if (thrown) {
        CString text;
        text.Format(Message(IDS_DRIVER_EXCEPTION).GetString(), Name.GetString(), CString(entry).GetString());
        GetGlobalData().LogSystemText(text, LOG_COLOUR_ALARM);
    }
    return result;
}

// ErrorText holds the last failure alone, while the log receives each one; a caller that reports
// several errors in a row leaves the final one in ErrorText.
void CDriverLink::Fail(const CString& text) {
    ErrorText = text;
    GetGlobalData().LogSystemText(text, LOG_COLOUR_ALARM);
}

void CDriverLink::Remove(BOOL keepObject, BOOL keepInOwner) {
    // The link leaves the owner's list before it is unloaded, so nobody walking the list meets a
    // link that is half torn down. The list is searched by the interface pointer.
    if (!keepInOwner && Owner) {
        if (POSITION pos = Owner->Drivers.Find(static_cast<IProjectDriver*>(this))) Owner->Drivers.RemoveAt(pos);
    }
    Unload();
    // The object may be gone from here on: a caller that passes FALSE for keepObject must not use
    // its pointer again.
    if (!keepObject) delete this;
}

// With addRef the caller owns a reference and has to release it; without it the pointer is
// borrowed and good only while this link holds the object. AddRef happens under the lock, so
// Unload cannot take and release the object between the read and the AddRef.
IDispatch* CDriverLink::GetIDispatch(BOOL addRef) {
    std::lock_guard<std::mutex> guard(m_dispatchLock);
    if (m_dispatch && addRef) m_dispatch->AddRef();
    return m_dispatch;
}

// Called from Load and again after a successful Init; once an object is held, further calls return
// at once. The driver is asked with 1 so that it hands over a reference, which this link releases
// in Unload.
void CDriverLink::AskAutomationObject() {
    {
        std::lock_guard<std::mutex> guard(m_dispatchLock);
        if (m_dispatch || !m_module) return;
    }
    auto getDispatch = Bind<DriverGetDispInterfaceProc>(m_module, DRIVER_EXPORT_GETDISPINTERFACE);
    if (!getDispatch) return;
    // The driver is asked without the lock held: its answer may take long.
    auto* dispatch =
        static_cast<IDispatch*>(Call<void*>(DRIVER_EXPORT_GETDISPINTERFACE, nullptr, [&] { return getDispatch(1); }));
    std::lock_guard<std::mutex> guard(m_dispatchLock);
    if (!m_dispatch)
        m_dispatch = dispatch;
    else if (dispatch)
        dispatch->Release();  // asked twice at once: one object is kept
}

// Reads only; storing writes nothing here. FileName is an attribute of the "Name" element and may
// come back empty, in which case Load derives the file from the name.
void CDriverLink::SerializeXML(markup::CMarkupArchive& archive) {
    if (archive.IsStoring()) return;
    archive.ResetMainPos();
    if (archive.FindElem(u"Name")) {
        Name = archive.GetData();
        FileName = archive.GetAttrib(u"FileName");
    }
}

// Brings the library in and binds its entry points, but does not run Init: true means loaded, not
// initialised. Calling it again while loaded costs nothing and keeps the state. On failure the
// reason is in ErrorText.
bool CDriverLink::Load() {
    if (m_module) return true;
    ErrorText.Empty();
    ClearNameCache();
    // A driver named "Plc1" without a file name loads "Plc1.dll"; a given file name is used as it
    // stands, with no extension added.
    CString file = FileName.IsEmpty() ? Name + u".dll" : FileName;
    // The project names a library of the drivers folder, never a path: a
    // file name with a folder in it could load any library on the device.
    if (file.FindOneOf(u"\\/:") >= 0 || file == u"." || file == u"..") {
        CString text;
        text.Format(Message(IDS_DRIVER_LOAD_ERROR).GetString(), file.GetString(),
                    u"not a file name of the drivers folder");
        Fail(text);
        return false;
    }
    // Folder and file name are joined as they are, so DriversFolder has to end in its separator.
    CString folder = Owner && !Owner->DriversFolder.IsEmpty() ? Owner->DriversFolder : CString(u"\\DRIVERS\\");
    m_module = LoadLibraryW(folder + file);
    if (!m_module) {
        CString reason(plat::LastModuleErrorText().c_str());
        if (reason.IsEmpty()) reason.Format(u"%lu", static_cast<unsigned long>(GetLastError()));
        CString text;
        text.Format(Message(IDS_DRIVER_LOAD_ERROR).GetString(), file.GetString(), reason.GetString());
        Fail(text);
        return false;
    }
    AskAutomationObject();
    Initialised = false;
    if (auto getVersion = Bind<DriverGetDriverVersionProc>(m_module, DRIVER_EXPORT_GETDRIVERVERSION)) {
        // Asked as the driver expects; the text itself is not kept.
        char16_t version[DRIVER_VERSION_CAPACITY] = {};
        Call<INT>(DRIVER_EXPORT_GETDRIVERVERSION, 0, [&] { return getVersion(version, DRIVER_VERSION_CAPACITY); });
    }
    m_init = Bind<DriverInitProc>(m_module, DRIVER_EXPORT_INIT);
    m_rw = Bind<DriverRWProc>(m_module, DRIVER_EXPORT_RW);
    m_shutDown = Bind<DriverShutDownProc>(m_module, DRIVER_EXPORT_SHUTDOWN);
    m_longOperation = Bind<DriverLongOperationProc>(m_module, DRIVER_EXPORT_LONGOPERATION);
    m_startup = Bind<DriverStartupProc>(m_module, DRIVER_EXPORT_STARTUP);
    m_isStarted = Bind<DriverIsStartedProc>(m_module, DRIVER_EXPORT_ISSTARTED);
    m_variableInUse = Bind<DriverVariableInUseProc>(m_module, DRIVER_EXPORT_VARIABLEINUSE);
    auto setCallbacks = Bind<DriverSetNewCallbacksProc>(m_module, DRIVER_EXPORT_SETNEWCALLBACKS);
    // A library without the required entry points is no driver; it is not
    // handed the callbacks either.
    if (!m_init || !m_rw || !m_shutDown || !setCallbacks) {
        CString text;
        text.Format(Message(IDS_DRIVER_NOT_VALID).GetString(), file.GetString());
        Fail(text);
        // Initialised is still false here, so Unload skips ShutDown, but it does release an
        // automation object obtained above. The text set by Fail survives it.
        Unload();
        return false;
    }
    // The driver learns its cookie only in the next call. A message it logs before that finds no
    // driver in HostLogMessage, which then falls back on the open project.
    if (auto setLog = Bind<DriverSetLogMessageCallbackProc>(m_module, DRIVER_EXPORT_SETLOGMESSAGECALLBACK))
        Call<INT>(DRIVER_EXPORT_SETLOGMESSAGECALLBACK, 0, [&] { return setLog(drivers::HostLogMessage); });
    // The cookie must exist before the callbacks are handed over: the driver may call back from
    // inside SetNewCallbacks, and the host finds this object through the cookie alone.
    AssignCookie();
    const DWORD cookie = GetCookie();
    Call<INT>(DRIVER_EXPORT_SETNEWCALLBACKS, 0, [&] {
        return setCallbacks(cookie, drivers::HostGetValue, drivers::HostSetValue, drivers::HostSetInUse);
    });
    // These entry points are optional. A missing one leaves a null pointer and the load still
    // succeeds; SetDynamicVariables and ProbeDynamicVar, for instance, test theirs before use.
    m_dynamicVariable = Bind<DriverDynamicVariableProc>(m_module, DRIVER_EXPORT_DYNAMICVARIABLE);
    m_probeDynamicVar = Bind<DriverProbeDynamicVarProc>(m_module, DRIVER_EXPORT_PROBEDYNAMICVAR);
    m_changeUpdateRate = Bind<DriverChangeUpdateRateProc>(m_module, DRIVER_EXPORT_CHANGEUPDATERATE);
    m_deviceRead = Bind<DriverDeviceReadProc>(m_module, DRIVER_EXPORT_DEVICEREAD);
    m_pfnVariableChanged = Bind<DriverVariableChangedProc>(m_module, DRIVER_EXPORT_VARIABLECHANGED);
    m_pfnSupportDirectBitWrite = Bind<DriverSupportDirectBitWriteProc>(m_module, DRIVER_EXPORT_SUPPORTDIRECTBITWRITE);
    m_updateVarNames = Bind<DriverUpdateVarNamesProc>(m_module, DRIVER_EXPORT_UPDATEVARNAMES);
    return true;
}

// Order matters: the driver is stopped, its object released and its consent asked while its code
// is still mapped; only then may the library be freed and the pointers into it be cleared. Without
// a module just the resetting part runs.
void CDriverLink::Unload() {
    if (m_module) {
        // A driver that was shut down already receives ShutDown again: it
        // must stop before its code goes away.
        if (Initialised && m_shutDown) Call<INT>(DRIVER_EXPORT_SHUTDOWN, 0, [&] { return m_shutDown(); });
        // The object is taken out under the lock and released outside it. Release runs driver
        // code, and the lock is not recursive, so a driver that came back to GetIDispatch from
        // there would block on itself.
        IDispatch* dispatch = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_dispatchLock);
            std::swap(dispatch, m_dispatch);
        }
        if (dispatch) Call<ULONG>(DRIVER_EXPORT_GETDISPINTERFACE, 0, [&] { return dispatch->Release(); });
        // A driver that answers anything but S_OK stays in memory; this
        // object forgets it all the same.
        auto canUnload = Bind<DriverDllCanUnloadNowProc>(m_module, DRIVER_EXPORT_DLLCANUNLOADNOW);
        // A library without the export is freed. One that throws while answering counts as S_FALSE
        // and stays loaded, since its state is then unknown.
        const HRESULT answer =
            canUnload ? Call<HRESULT>(DRIVER_EXPORT_DLLCANUNLOADNOW, S_FALSE, [&] { return canUnload(); }) : S_OK;
        if (answer == S_OK) FreeLibrary(m_module);
    }
    m_module = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_dispatchLock);
        m_dispatch = nullptr;
    }
    m_rw = nullptr;
    m_shutDown = nullptr;
    m_longOperation = nullptr;
    m_startup = nullptr;
    m_isStarted = nullptr;
    m_init = nullptr;
    m_variableInUse = nullptr;
    m_dynamicVariable = nullptr;
    m_probeDynamicVar = nullptr;
    m_changeUpdateRate = nullptr;
    m_deviceRead = nullptr;
    m_updateVarNames = nullptr;
    m_pfnVariableChanged = nullptr;
    m_pfnSupportDirectBitWrite = nullptr;
    Initialised = false;
    Started = 0;
    {
        // The answers belong to the library that gave them; the one loaded next may know other
        // settings.
        std::lock_guard<std::mutex> guard(m_probeLock);
        m_probeCache.clear();
    }
    ClearNameCache();
    // Given up last, so that a callback the driver makes during its ShutDown still finds this
    // object.
    ReleaseCookie();
}

// Loads the library when needed, then runs Init. False when the load fails, when starts have been
// stopped, or when Init answers 0 or throws. Nothing prevents a second call; it runs Init again.
bool CDriverLink::InitDriver(const CString& baseFolder) {
    if (!m_module && !Load()) return false;
    ClearNameCache();
    CDBVariableDoc* db = Owner;
    {
        // The test of the flag and the setting of g_starting share one lock. StopDriverStarts
        // therefore comes either before, and Init is not called, or after, and finds this link to
        // notify; no start slips through between them.
        std::lock_guard<std::mutex> guard(g_startLock);
        if (g_startsStopped) {
            CString text;
            text.Format(Message(IDS_DRIVER_START_SKIPPED).GetString(), Name.GetString());
            Fail(text);
            // An assignment on purpose: it clears the mark and returns false in one step.
            return Initialised = false;
        }
        g_starting = this;
    }
    // The mark belongs to the thread, so it is set on the one that calls Init. HostVariableInfo
    // uses it when the driver passes a cookie that leads nowhere. Call turns a throw from Init
    // into 0, so the mark is taken back below in that case too.
    drivers::SetInitialisingDriver(this);
    const INT ok = Call<INT>(DRIVER_EXPORT_INIT, 0, [&] {
        // Without an owner the driver gets null areas of size 0. m_init needs no test, because
        // Load refuses a library that lacks it.
        return m_init(db ? db->InputImage : nullptr, db ? db->OutputImage : nullptr, db ? db->NumInput : 0,
                      db ? db->NumOutput : 0, 0, 0, baseFolder, 0, drivers::HostVariableInfo);
    });
    drivers::SetInitialisingDriver(nullptr);
    bool stopped = false;
    {
        // Taking the lock waits for a stop notice still being delivered; after this section no
        // further one reaches this link.
        std::lock_guard<std::mutex> guard(g_startLock);
        g_starting = nullptr;
        stopped = g_startsStopped;
    }
    // The driver's answer decides, even after a stop: one that completes its Init despite the
    // notice counts as initialised.
    Initialised = ok != 0;
    // A driver whose settings enable its automation object reads them in
    // Init, after the load asked for the object.
    if (Initialised) AskAutomationObject();
    // A start the program stopped is not a failure of the driver: it logged
    // why it gave way.
    if (!Initialised && !stopped) {
        CString text;
        text.Format(Message(IDS_DRIVER_INIT_ERROR).GetString(), Name.GetString());
        Fail(text);
    }
    return Initialised;
}

// The driver's answer is dropped; whether it came up is asked through CallIsStarted.
void CDriverLink::CallStartup() {
    if (m_module && Initialised && m_startup) Call<INT>(DRIVER_EXPORT_STARTUP, 0, [&] { return m_startup(); });
}

// The driver's own number is kept in Started until CallShutDown or Unload sets it back to 0.
bool CDriverLink::CallIsStarted() {
    // A driver that cannot answer counts as started: the start must not
    // wait for it.
    Started = (m_module && Initialised && m_isStarted)
                  ? Call<INT>(DRIVER_EXPORT_ISSTARTED, 1, [&] { return m_isStarted(); })
                  : 1;
    return Started != 0;
}

DWORD CDriverLink::CallRW() {
    if (!m_module || !Initialised || !m_rw) return 1;
    // A driver that failed to answer is not reported as communicating.
    return DWORD(Call<INT>(DRIVER_EXPORT_RW, 1, [&] { return m_rw(); }));
}

// True tells that ShutDown ran without throwing, not what it answered. Initialised stays set, so
// Startup may be called again later without another Init.
bool CDriverLink::CallShutDown() {
    Started = 0;
    if (!m_module || !Initialised || !m_shutDown) return false;
    const bool ok = Call<bool>(DRIVER_EXPORT_SHUTDOWN, false, [&] {
        m_shutDown();
        return true;
    });
    ClearNameCache();
    return ok;
}

// Sets the flag first, so later starts are refused, then tells the driver now in Init through
// LongOperation(1), called on this thread while Init may be running on another. Initialised is not
// tested, unlike in CallLongOperation, because it is set only after Init returns. The lock is held
// during the call: the driver must not wait in it for InitDriver to finish.
void drivers::StopDriverStarts() {
    std::lock_guard<std::mutex> guard(g_startLock);
    g_startsStopped = true;
    CDriverLink* link = g_starting;
    if (link && link->m_longOperation)
        link->Call<INT>(DRIVER_EXPORT_LONGOPERATION, 0, [&] { return link->m_longOperation(1); });
}

void CDriverLink::CallLongOperation(bool longOperation) {
    if (m_module && Initialised && m_longOperation)
        Call<INT>(DRIVER_EXPORT_LONGOPERATION, 0, [&] { return m_longOperation(longOperation ? 1 : 0); });
}

// TRUE also when there is no driver to tell, so that a missing or uninitialised driver does not
// look like a failed notice.
BOOL CDriverLink::CallVariableInUse(const char16_t* name, BOOL inUse) {
    if (!m_module || !Initialised || !m_variableInUse) return TRUE;
    // The helper logs a framework exception and keeps the entry bound, so
    // one bad notice does not leave the driver polling a stale set.
    return Call<BOOL>(DRIVER_EXPORT_VARIABLEINUSE, FALSE,
                      [&] { return drivers::CallVariableInUseGuarded(m_variableInUse, Name, name, inUse); });
}

INT CDriverLink::CallVariableChanged(CDBVariableObj* variable) {
    if (!m_module || !Initialised) return 0;
    // The qualified name runs the base class's version under the guard; an unqualified call would
    // come back here without end.
    return Call<INT>(DRIVER_EXPORT_VARIABLECHANGED, 0, [&] { return CDriver::CallVariableChanged(variable); });
}

// Hands the driver a list of variables by way of a temporary file, and returns its answer, or 0
// when nothing could be handed over. The driver marks bad entries in that same file, so the file
// has to live until the errors have been read.
int CDriverLink::SetDynamicVariables(CVariablePtrList* list, int connect, int flag2) {
    if (!m_module || !m_dynamicVariable) return 0;
    // A null list goes to the driver as a null path. This form does not need an initialised
    // driver; the one with a list does.
    if (!list) {
        DWORD value = 0;
        return Call<INT>(DRIVER_EXPORT_DYNAMICVARIABLE, 0,
                         [&] { return m_dynamicVariable(nullptr, connect, flag2, &value); });
    }
    if (!Initialised) return 0;
    std::vector<drivers::DynamicVariableEntry> entries;
    for (POSITION pos = list->GetHeadPosition(); pos;) {
        CDBVariableObj* v = list->GetNext(pos);
        CString reference = v->DynamicSettings;
        // WriteDynamicVariableFile skips a reference that does not begin with "[DRV]", so "
        // [DRV]Plc1.Unit=1" would be lost to its leading blank without the trim.
        reference.Trim(u" \t\r\n");
        entries.push_back({v->GetFullName(), reference});
    }
    const CString file = drivers::CreateExchangeFile();
    std::vector<CString> withoutSettings;
    // An empty path stops the test before anything is written; the message then shows an empty
    // file name and there is nothing to delete.
    if (file.IsEmpty() || !drivers::WriteDynamicVariableFile(file, entries, &withoutSettings)) {
        CString text;
        text.Format(Message(IDS_FILE_NOT_ACCESSIBLE).GetString(), file.GetString());
        Fail(text);
        if (!file.IsEmpty()) DeleteFileW(file);
        return 0;
    }
    // These entries are missing from the file, but the remaining ones still go to the driver.
    for (const CString& reference : withoutSettings)
        GetGlobalData().LogSystemText(FormatResourceString(1053, reference), LOG_COLOUR_ALARM);
    DWORD value = 0;
    const INT answer =
        Call<INT>(DRIVER_EXPORT_DYNAMICVARIABLE, 0, [&] { return m_dynamicVariable(file, connect, flag2, &value); });
    // Only an answer of 0 makes the file worth reading back. Each marked entry is logged on its
    // own.
    if (!answer) {
        std::vector<drivers::DynamicVariableError> errors;
        if (drivers::ReadDynamicVariableErrors(file, errors)) {
            for (const drivers::DynamicVariableError& e : errors) {
                CString text;
                text.Format(Message(IDS_DYNAMIC_SETTING_ERROR).GetString(), e.error.GetString(), e.name.GetString(),
                            e.settings.GetString());
                Fail(text);
            }
        } else {
            CString text;
            text.Format(Message(IDS_FILE_NOT_ACCESSIBLE).GetString(), file.GetString());
            Fail(text);
        }
    }
    DeleteFileW(file);
    return answer;
}

// Asks the driver which type belongs to the settings and remembers the answer by the settings
// text. Only successes are kept, so settings the driver refused are asked again next time. On
// FALSE the caller's type is unchanged.
BOOL CDriverLink::ProbeDynamicVar(const CString& settings, BYTE& type) {
    if (!m_module || !m_probeDynamicVar) return FALSE;
    const std::u16string key(settings.GetString());
    {
        std::lock_guard<std::mutex> guard(m_probeLock);
        auto it = m_probeCache.find(key);
        if (it != m_probeCache.end()) {
            type = it->second;
            return TRUE;
        }
    }
    // The driver writes into a copy, so one that changes the type and then refuses does not
    // disturb the caller's value.
    BYTE proposed = type;
    const INT known =
        Call<INT>(DRIVER_EXPORT_PROBEDYNAMICVAR, 0, [&] { return m_probeDynamicVar(settings, &proposed); });
    if (!known) return FALSE;
    type = proposed;
    // The lock was free during the driver's call, so two threads may have asked for the same
    // settings; emplace keeps the entry that came first.
    std::lock_guard<std::mutex> guard(m_probeLock);
    m_probeCache.emplace(key, proposed);
    return TRUE;
}

// Needs the library but not Init, so it can load a driver just for this question; the library
// stays loaded afterwards. A library without the export gives 0 and leaves the list alone.
int CDriverLink::CallCrossRefList(const CString& projectFolder, CStringList& list) {
    if (!m_module && !Load()) return 0;
    const CString file = drivers::CreateExchangeFile();
    if (file.IsEmpty()) {
        CString text;
        text.Format(Message(IDS_FILE_NOT_ACCESSIBLE).GetString(), file.GetString());
        Fail(text);
        return 0;
    }
    INT answer = 0;
    if (auto crossRefs = Bind<DriverCrossRefListProc>(m_module, DRIVER_EXPORT_CROSSREFLIST)) {
        // Both texts are kept in locals because the driver receives bare pointers into them, which
        // must hold for the whole call.
        const std::string folder = drivers::ToAnsi(projectFolder);
        const std::string path = drivers::ToAnsi(file);
        answer = Call<INT>(DRIVER_EXPORT_CROSSREFLIST, 0, [&] { return crossRefs(folder.c_str(), path.c_str()); });
        if (answer && !drivers::ReadCrossRefFile(file, list)) {
            CString text;
            text.Format(Message(IDS_FILE_NOT_ACCESSIBLE).GetString(), file.GetString());
            Fail(text);
        }
    }
    DeleteFileW(file);
    return answer;
}

BOOL CDriverLink::GetUsedVariables(CStringList& list) {
    const CString folder = Owner ? GetPathFolder(Owner->GetProjectPath()) : CString();
    CStringList crossRefs;
    const int answer = CallCrossRefList(folder, crossRefs);
    // Appends to the caller's list without clearing it: "Level|Used1" adds "Level", and a second
    // such entry adds it again.
    drivers::AppendUsedVariables(crossRefs, list);
    return answer ? TRUE : FALSE;
}

void CDriverLink::RemoveDynSettings(const CString& folder) {
    // Load returns at once for a library already in memory. Init is not required here.
    if (!Load()) return;
    if (auto remove = Bind<DriverRemoveDynSettingsProc>(m_module, DRIVER_EXPORT_REMOVEDYNSETTINGS))
        Call<INT>(DRIVER_EXPORT_REMOVEDYNSETTINGS, 0, [&] { return remove(folder); });
}

namespace {
class CDriverLinkFactory : public IProjectDriverFactory {
public:
    // The new link belongs to the caller and has loaded nothing yet; the library comes in with
    // Load or with the first InitDriver.
    IProjectDriver* CreateDriver(CDBVariableDoc* owner) override { return new CDriverLink(owner); }
};
}  // namespace

IProjectDriverFactory& GetDriverLinkFactory() {
    // Created at the first call, so it does not depend on the order in which static objects of
    // different sources are set up.
    static CDriverLinkFactory factory;
    return factory;
}
