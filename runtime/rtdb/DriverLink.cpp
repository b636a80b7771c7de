// CDriverLink: loading a driver library, binding its entry points, the five
// host callbacks, and the guarded calls of the database's life cycle.
#include "platform/platform.h"

#include "runtime/rtdb/DriverLink.h"
#include "runtime/rtdb/Dbvardoc.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <mutex>
#include <unordered_map>

namespace {

// Cookies name drivers in the callbacks; a cookie is never reused, so a
// late callback of an unloaded driver finds nothing.
std::mutex g_cookieLock;
// The pointers are not owned. Load adds the entry and Unload, which the destructor also runs,
// erases it, so an entry does not outlive its driver.
std::unordered_map<DWORD, CDriverLink*> g_cookies;
// Counting starts at 1 because a Cookie of 0 means "not registered" to Unload.
DWORD g_nextCookie = 1;

// Goes from the cookie to the driver, then to the driver's database, then to the variable by name,
// and gives null when a step fails. The cookie lock is already released when the database is
// searched.
CDBVariableObj* VariableFor(DWORD cookie, LPCWSTR name) {
    if (!name) return nullptr;
    CDriverLink* driver = CDriverLink::FromCookie(cookie);
    if (!driver || !driver->Owner) return nullptr;
    return driver->Owner->LookupVariable(name);
}

INT HostLogMessage(DWORD, LPCWSTR text, INT, INT) {
    if (!text) return 0;
    return GetGlobalData().LogSystemText(CString(text), LOG_COLOUR_DRIVER) ? 1 : 0;
}

INT HostGetValue(DWORD cookie, LPCWSTR name, VARIANT* value) {
    CDBVariableObj* variable = VariableFor(cookie, name);
    if (!variable || !value) return 0;
    return variable->GetValue(value, TRUE) ? 1 : 0;
}

// Writes a value with optional quality and time stamp, or a quality alone. The driver itself is
// passed as the changer: OnVariableChanged compares it with this, so a driver is not told of its
// own writes.
INT HostSetValue(DWORD cookie, LPCWSTR name, const VARIANT* value, const WORD* quality, const DATE* timeStamp) {
    CDBVariableObj* variable = VariableFor(cookie, name);
    if (!variable) return 0;
    CDriverLink* driver = CDriverLink::FromCookie(cookie);
    COleDateTime time;
    if (timeStamp) time = COleDateTime(*timeStamp);
    // Without a value the time stamp is not used, and the answer is 1 even if there is no quality
    // either.
    if (!value) {
        if (quality) variable->SetQuality(*quality, driver, nullptr, nullptr);
        return 1;
    }
    // SetValue gets a copy of the host's own, as the driver's VARIANT is const. It is cleared
    // whether or not the write succeeds.
    VARIANT copy;
    VariantInit(&copy);
    if (FAILED(VariantCopy(&copy, value))) return 0;
    BOOL ok = variable->SetValue(&copy, driver, TRUE, quality, timeStamp ? &time : nullptr);
    VariantClear(&copy);
    return ok ? 1 : 0;
}

INT HostSetInUse(DWORD cookie, LPCWSTR name, INT inUse) {
    CDBVariableObj* variable = VariableFor(cookie, name);
    if (!variable) return 0;
    variable->SetInUse(inUse ? TRUE : FALSE, CDriverLink::FromCookie(cookie), 1, nullptr, FALSE);
    return 1;
}

// Init hands no cookie of its own: the variable information is answered
// for the driver whose Init runs on this thread.
thread_local CDriverLink* t_initialising = nullptr;

// Answers two questions, told apart by the sign of *type. A negative one translates a name, with
// name as both input and output buffer; otherwise type, size and address of the named variable are
// filled in.
INT HostVariableInfo(DWORD cookie, LPWSTR name, LONG* type, DWORD* size, UINT_PTR* address) {
    if (!name || !type || !size || !address) return 0;
    CDriverLink* driver = CDriverLink::FromCookie(cookie);
    if (!driver) driver = t_initialising;
    if (!driver || !driver->Owner) return 0;
    if (*type < 0) {
        // Renamed variables: new name for a former one, or the former name.
        CString found;
        // Any negative type other than DRIVER_VARINFO_NEW_NAME reads the reverse map, from the new
        // name to the former one.
        const CMapStringToString& map =
            *type == DRIVER_VARINFO_NEW_NAME ? driver->Owner->RenamedVariables : driver->Owner->RenamedVariablesReverse;
        if (!map.Lookup(name, found)) return 0;
        DWORD capacity = *size;
        // On input *size is the room in characters, terminator included. A name of 10 characters
        // needs 11: with a size of 10 the test 10 >= 10 refuses it and the caller's buffer stays
        // as it was.
        if (capacity == 0 || DWORD(found.GetLength()) >= capacity) return 0;
        std::char_traits<char16_t>::copy(name, found.GetString(), found.GetLength() + 1);
        return 1;
    }
    // For a variable that is not shared the address answered is DRIVER_NO_ADDRESS, so the driver
    // has to go through the value callbacks.
    CDBVariableObj* variable = driver->Owner->LookupVariable(name);
    if (!variable) return 0;
    *type = variable->Type;
    *size = driver->Owner->GetVariableSize(variable);
    *address = variable->Shared ? UINT_PTR(variable->Address) : DRIVER_NO_ADDRESS;
    return 1;
}

// A missing export gives null. Load refuses the library for the required ones, and the optional
// ones are tested before they are called.
template <class F>
F Bind(HMODULE module, const char* name) {
    // Through a generic pointer: the export's real type is the entry point's.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

CDriverLink::CDriverLink(CDBVariableDoc* owner) : Owner(owner) {}

// Unload does not call the driver's shut-down entry, so CallShutDown has to come first when the
// driver must be stopped.
CDriverLink::~CDriverLink() { Unload(); }

// The lock guards the map alone; the pointer returned is good just as long as the driver object
// lives.
CDriverLink* CDriverLink::FromCookie(DWORD cookie) {
    std::lock_guard<std::mutex> guard(g_cookieLock);
    auto it = g_cookies.find(cookie);
    return it == g_cookies.end() ? nullptr : it->second;
}

int CDriverLink::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = Name;
    typeText = u"Driver";
    return 33;
}

// Leaves the owner's list first, so the list holds no pointer to a deleted driver. With
// keepInOwner the entry stays and is the caller's to take out. Unless keepObject is set the object
// deletes itself, so it must come from new and must not be touched after the call.
void CDriverLink::Remove(BOOL keepObject, BOOL keepInOwner) {
    if (!keepInOwner && Owner) {
        if (POSITION pos = Owner->Drivers.Find(this)) Owner->Drivers.RemoveAt(pos);
    }
    Unload();
    if (!keepObject) delete this;
}

CWdeDoc* CDriverLink::GetProjectDoc() { return Owner ? Owner->GetProjectDoc() : nullptr; }

// The UTF-8 name is a temporary that ends with the call; a driver that needs it later has to copy
// it.
void CDriverLink::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) {
    if (changer == this || !variable || !m_variableChanged || !Initialised) return;
    m_variableChanged(variable->GetFullName().ToUtf8().c_str());
}

// The position is reset first, so "Name" is found wherever earlier reads left the archive. Without
// that element both fields keep their values.
void CDriverLink::SerializeXML(markup::CMarkupArchive& archive) {
    if (archive.IsStoring()) return;
    archive.ResetMainPos();
    if (archive.FindElem(u"Name")) {
        Name = archive.GetData();
        FileName = archive.GetAttrib(u"FileName");
    }
}

// Loads once: a second call returns true at the first line. The steps run in a fixed order: check
// the file name, load, bind, test the required entries, register the cookie, hand over the
// callbacks. A failure sets ErrorText, logs it and leaves nothing loaded.
bool CDriverLink::Load() {
    if (m_module) return true;
    // A driver named "Abc" without a file name loads "Abc.dll".
    CString file = FileName.IsEmpty() ? Name + u".dll" : FileName;
    // The project names a library of the drivers folder, never a path: a
    // file name with a folder in it could load any library on the device.
    if (file.FindOneOf(u"\\/:") >= 0 || file == u"." || file == u"..") {
        ErrorText.Format(u"Error loading '%s' : '%s'!", file.GetString(), u"not a file name of the drivers folder");
        GetGlobalData().LogSystemText(ErrorText, LOG_COLOUR_ALARM);
        return false;
    }
    // The folder is put straight in front of the file name, so it must end with a separator, as
    // the default does: "\DRIVERS\" and "Abc.dll" give "\DRIVERS\Abc.dll".
    CString folder = Owner && !Owner->DriversFolder.IsEmpty() ? Owner->DriversFolder : CString(u"\\DRIVERS\\");
    m_module = LoadLibraryW(folder + file);
    if (!m_module) {
        ErrorText.Format(u"Error loading '%s' : '%s'!", file.GetString(),
                         CString(plat::LastModuleErrorText().c_str()).GetString());
        GetGlobalData().LogSystemText(ErrorText, LOG_COLOUR_ALARM);
        return false;
    }
    m_rw = Bind<DriverRWProc>(m_module, DRIVER_EXPORT_RW);
    m_shutDown = Bind<DriverShutDownProc>(m_module, DRIVER_EXPORT_SHUTDOWN);
    m_longOperation = Bind<DriverLongOperationProc>(m_module, DRIVER_EXPORT_LONGOPERATION);
    m_startup = Bind<DriverStartupProc>(m_module, DRIVER_EXPORT_STARTUP);
    m_isStarted = Bind<DriverIsStartedProc>(m_module, DRIVER_EXPORT_ISSTARTED);
    m_init = Bind<DriverInitProc>(m_module, DRIVER_EXPORT_INIT);
    m_variableInUse = Bind<DriverVariableInUseProc>(m_module, DRIVER_EXPORT_VARIABLEINUSE);
    m_dynamicVariable = Bind<DriverDynamicVariableProc>(m_module, DRIVER_EXPORT_DYNAMICVARIABLE);
    m_probeDynamicVar = Bind<DriverProbeDynamicVarProc>(m_module, DRIVER_EXPORT_PROBEDYNAMICVAR);
    m_variableChanged = Bind<DriverVariableChangedProc>(m_module, DRIVER_EXPORT_VARIABLECHANGED);
    auto setCallbacks = Bind<DriverSetNewCallbacksProc>(m_module, DRIVER_EXPORT_SETNEWCALLBACKS);
    // A library without the required entry points is no driver.
    if (!m_init || !m_rw || !m_shutDown || !setCallbacks) {
        ErrorText.Format(u"Error loading '%s' : '%s'!", file.GetString(), u"missing entry points");
        GetGlobalData().LogSystemText(ErrorText, LOG_COLOUR_ALARM);
        // Clears the module handle and the bound pointers as well, so a later Load starts afresh
        // instead of returning true at its first line.
        Unload();
        return false;
    }
    {
        // The cookie is registered before setCallbacks, so a driver that calls back at once is
        // already found. The lock ends with this block because the callbacks take it too, and a
        // std::mutex locked twice by one thread would hang.
        std::lock_guard<std::mutex> guard(g_cookieLock);
        Cookie = g_nextCookie++;
        g_cookies[Cookie] = this;
    }
    setCallbacks(Cookie, HostGetValue, HostSetValue, HostSetInUse);
    if (auto setLog = Bind<DriverSetLogMessageCallbackProc>(m_module, DRIVER_EXPORT_SETLOGMESSAGECALLBACK))
        setLog(HostLogMessage);
    return true;
}

// The cookie goes first, so callbacks stop finding the driver before its library is freed. A
// second call does no harm: the cookie is then 0 and the module null.
void CDriverLink::Unload() {
    if (Cookie) {
        std::lock_guard<std::mutex> guard(g_cookieLock);
        g_cookies.erase(Cookie);
        Cookie = 0;
    }
    if (m_module) {
        auto canUnload = Bind<DriverDllCanUnloadNowProc>(m_module, DRIVER_EXPORT_DLLCANUNLOADNOW);
        // A library without the export is freed. One that does not answer S_OK stays in the
        // process, though this object lets go of it.
        if (!canUnload || canUnload() == S_OK) FreeLibrary(m_module);
    }
    // The entry points lead into the library and would dangle once it is freed, so they are
    // cleared together with the handle.
    m_module = nullptr;
    m_rw = nullptr;
    m_shutDown = nullptr;
    m_longOperation = nullptr;
    m_startup = nullptr;
    m_isStarted = nullptr;
    m_init = nullptr;
    m_variableInUse = nullptr;
    m_dynamicVariable = nullptr;
    m_probeDynamicVar = nullptr;
    m_variableChanged = nullptr;
    Initialised = false;
    Started = 0;
}

bool CDriverLink::InitDriver(const CString& baseFolder) {
    if (!Load()) return false;
    CDBVariableDoc* db = Owner;
    // Set just around m_init and kept per thread, so drivers initialising on different threads do
    // not get each other's variable information.
    t_initialising = this;
    // A driver without an owner gets null images and counts of 0.
    INT ok = m_init(db ? db->InputImage : nullptr, db ? db->OutputImage : nullptr, db ? db->NumInput : 0,
                    db ? db->NumOutput : 0, 0, 0, baseFolder, 0, HostVariableInfo);
    t_initialising = nullptr;
    // The life cycle calls below do nothing until this is true. After a failed Init the library
    // stays loaded, so the next InitDriver calls Init again without loading.
    Initialised = ok != 0;
    if (!Initialised) {
        ErrorText.Format(u"Error initializing the Driver '%s'", Name.GetString());
        GetGlobalData().LogSystemText(ErrorText, LOG_COLOUR_ALARM);
    }
    return Initialised;
}

void CDriverLink::CallStartup() {
    if (m_module && Initialised && m_startup) m_startup();
}

// A driver that cannot be asked, because it is not initialised or has no such entry, counts as
// started, so a caller that waits for it is not held up.
bool CDriverLink::CallIsStarted() {
    Started = (m_module && Initialised && m_isStarted) ? m_isStarted() : 1;
    return Started != 0;
}

DWORD CDriverLink::CallRW() { return (m_module && Initialised && m_rw) ? DWORD(m_rw()) : 1; }

// Tells whether the driver's entry was really called. Started falls to 0 in either case.
bool CDriverLink::CallShutDown() {
    Started = 0;
    if (!m_module || !Initialised || !m_shutDown) return false;
    m_shutDown();
    return true;
}

void CDriverLink::CallLongOperation(bool longOperation) {
    if (m_module && Initialised && m_longOperation) m_longOperation(longOperation ? 1 : 0);
}

void CDriverLink::CallVariableInUse(const char16_t* name, BOOL inUse) {
    if (m_module && Initialised && m_variableInUse) m_variableInUse(name, inUse);
}

// With a list, the driver's variables go to it in a file: root "DV", one
// "Variable" element each with the full name and the driver's own settings.
int CDriverLink::SetDynamicVariables(CVariablePtrList* list, int connect, int flag2) {
    // The call without a list needs a loaded library but no successful Init; the call with a list
    // needs both.
    if (!m_module || !m_dynamicVariable) return 0;
    DWORD value = 0;
    if (!list) return m_dynamicVariable(nullptr, connect, flag2, &value);
    if (!Initialised) return 0;
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    ar.AddElem(u"DV");
    ar.IntoElem();
    // For a driver named "Abc" the prefix is "[DRV]Abc.", so "[DRV]Abc.Unit1" is written to the
    // file with the settings "Unit1".
    const CString prefix = u"[DRV]" + Name + u".";
    int count = 0;
    for (POSITION pos = list->GetHeadPosition(); pos;) {
        CDBVariableObj* v = list->GetNext(pos);
        CString settings = v->DynamicSettings;
        settings.Trim(u" \t\r\n");
        // Passes over variables of other drivers and those with nothing after the dot. The
        // comparison ignores case.
        if (settings.GetLength() <= prefix.GetLength() ||
            settings.Left(prefix.GetLength()).CompareNoCase(prefix) != 0)
            continue;
        ar.AddElem(u"Variable");
        ar.IntoElem();
        ar.AddElem(u"Name", v->GetFullName());
        ar.AddElem(u"Settings", settings.Mid(prefix.GetLength()));
        ar.OutOfElem();
        ++count;
    }
    ar.OutOfElem();
    // When no variable in the list belongs to this driver, the driver gets the same call as
    // without a list.
    if (count == 0) return m_dynamicVariable(nullptr, connect, flag2, &value);
    char16_t folder[MAX_PATH] = {};
    char16_t file[MAX_PATH] = {};
    // With 0 as its number GetTempFileNameW creates the file, so it is deleted below even when the
    // write fails.
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, u"TFR", 0, file)) return 0;
    const std::string bytes = ar.BuildStoredBytes();
    int answer = 0;
    // A failed write leaves the answer at 0. The file is deleted right after the call, so the
    // driver has to read it before it returns.
    if (plat::WriteFileAtomic(file, bytes.data(), bytes.size())) answer = m_dynamicVariable(file, connect, flag2, &value);
    DeleteFileW(file);
    // The message names the first variable of the list, whichever one the driver refused. The list
    // is not empty here, since count is above 0.
    if (!answer) {
        ErrorText.Format(u"Dynamic Driver setting Error : '%s' (Name '%s', Settings '%s')", Name.GetString(),
                         list->GetHead()->GetFullName().GetString(), list->GetHead()->DynamicSettings.GetString());
        GetGlobalData().LogSystemText(ErrorText, LOG_COLOUR_ALARM);
    }
    return answer;
}

BOOL CDriverLink::ProbeDynamicVar(const CString& settings, BYTE& type) {
    if (!m_module || !m_probeDynamicVar) return FALSE;
    return m_probeDynamicVar(settings, &type) ? TRUE : FALSE;
}

// Loads the library when needed, without Init, and leaves it loaded.
void CDriverLink::RemoveDynSettings(const CString& folder) {
    if (!Load()) return;
    if (auto remove = Bind<DriverRemoveDynSettingsProc>(m_module, DRIVER_EXPORT_REMOVEDYNSETTINGS)) remove(folder);
}
