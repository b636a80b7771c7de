// Services of the project document for scripts and other subsystems: its
// automation object, the script entry points, the historical log's column
// names and the bridge to the remote-access router.
#include "platform/platform.h"

#include "runtime/app/ProjectCmdTarget.h"

#include "platform/ui/WinUser.h"
#include "runtime/app/ProjectLoggers.h"
#include "runtime/app/ProjectStrings.h"
#include "runtime/app/RemoteLogs.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/foundation/DamagedFile.h"
#include "runtime/drawing/core/BmpObject.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/LogExport.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/logging/HisLogThread.h"
#include "runtime/logging/TraceDBThread.h"
#include "runtime/logic/basic/ScriptExecuterList.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

const StringResource kServiceStrings[] = {
    {7220, u"TimeCol"},   {7221, u"UserCol"},  {7222, u"MSecCol"}, {7223, u"LocalCol"},
    {7224, u"EventCol"},  {7225, u"EvNumCol"}, {7226, u"DescCol"}, {7227, u"CommCol"},
    {7228, u"EvDescCol"}, {7229, u"DurCol"},   {7230, u"UniID"},   {7231, u"TraID"},
    {7232, u"TraID"},     {7240, u"Alarms"},   {7242, u"Drivers"}, {7243, u"SysMsgs"},
};

void RegisterServiceStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kServiceStrings); });
}

// The process-wide lock under which documents make their automation objects.
std::mutex& DispatchLock() {
    static std::mutex lock;
    return lock;
}

// Two files differ when either cannot be read, or their lengths or a byte
// differ; two empty files are equal.
// A users or passwords file is a few kilobytes; one beyond the bound its
// reader has is refused there and not compared or copied every time.
constexpr ULONGLONG kMaxUsersFile = 16u << 20;

bool TooLargeToSync(const CString& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.GetString(), GetFileExInfoStandard, &data)) return false;
    return ((ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow) > kMaxUsersFile;
}

bool FilesDiffer(const CString& a, const CString& b) {
    HANDLE fa = CreateFileW(a.GetString(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
    HANDLE fb = CreateFileW(b.GetString(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
    bool differ = fa == INVALID_HANDLE_VALUE || fb == INVALID_HANDLE_VALUE ||
                  GetFileSize(fa, nullptr) != GetFileSize(fb, nullptr);
    static thread_local std::vector<BYTE> ba(4096), bb(4096);
    while (!differ) {
        DWORD ra = 0, rb = 0;
        if (!ReadFile(fa, ba.data(), 4096, &ra, nullptr) || !ReadFile(fb, bb.data(), 4096, &rb, nullptr) || ra != rb) {
            differ = true;
            break;
        }
        if (ra == 0) break;
        differ = memcmp(ba.data(), bb.data(), ra) != 0;
    }
    if (fa != INVALID_HANDLE_VALUE) CloseHandle(fa);
    if (fb != INVALID_HANDLE_VALUE) CloseHandle(fb);
    return differ;
}

// This project and its loaded children, nearest first.
std::vector<CWdeDoc*> ProjectTree(CWdeDoc* root) {
    std::vector<CWdeDoc*> tree{root};
    for (size_t i = 0; i < tree.size(); ++i)
        for (const auto& child : tree[i]->GetLoadedChildren())
            if (child.second) tree.push_back(child.second);
    return tree;
}

CString FileNameOf(const CString& path) {
    const int cut = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
    return path.Mid(cut + 1);
}

// False when a writer did not answer in time: its event stays open, as the
// writer may still set it.
bool WaitAndClose(TrelviUtils::IO::ThreeEvents& events, DWORD timeout) {
    const DWORD start = GetTickCount();
    for (HANDLE e : events.Events) {
        const DWORD elapsed = GetTickCount() - start;
        const DWORD left = timeout == INFINITE ? INFINITE : elapsed >= timeout ? 0 : timeout - elapsed;
        if (WaitForSingleObject(e, left) != WAIT_OBJECT_0) return false;
    }
    TrelviUtils::IO::CloseThreeEvents(events);
    return true;
}

void WriteSystemVariable(CWdeDoc& doc, const char16_t* name, VARIANT& value) {
    CDBVariableDoc* database = doc.GetDatabase();
    if (CDBVariableObj* variable = database ? database->FindVariable(name) : nullptr)
        variable->SetValue(&value, nullptr, FALSE);
    VariantClear(&value);
}

}  // namespace

// ---- the automation object ------------------------------------------------------------------

IDispatch* CWdeDoc::GetDispatch(BOOL addRef) {
    RegisterServiceStrings();
    std::lock_guard guard(DispatchLock());
    if (!m_pDispatch) {
        m_pDispatchObject = new CWdeDocCmdTarget(this);
        // The creation reference is the document's.
        m_pDispatch = m_pDispatchObject->GetIDispatch(FALSE);
    }
    if (addRef) m_pDispatch->AddRef();
    return m_pDispatch;
}

void CWdeDoc::GetAutomationInfo(CPtrArray& dispatches, CStringArray& names) {
    dispatches.Add(GetDispatch(FALSE));
    names.Add(CString(u"ProjectInterface"));
    CDBVariableDoc* database = GetDatabase();
    if (!database) return;
    database->RegisterScriptVariables();
    for (POSITION pos = database->ScriptNames.GetStartPosition(); pos;) {
        CString key;
        void* slot = nullptr;
        database->ScriptNames.GetNextAssoc(pos, key, slot);
        IDispatch* dispatch = slot ? *static_cast<IDispatch**>(slot) : nullptr;
        if (!dispatch) continue;
        dispatches.Add(dispatch);
        names.Add(key);
    }
}

void CWdeDoc::DispatchDestroyed(CWdeDocCmdTarget* object) {
    std::lock_guard guard(DispatchLock());
    if (m_pDispatchObject != object) return;
    m_pDispatchObject = nullptr;
    m_pDispatch = nullptr;
}

void CWdeDoc::ReleaseDispatch() {
    IDispatch* dispatch;
    {
        std::lock_guard guard(DispatchLock());
        dispatch = m_pDispatch;
        // Orphaned first: a script that still holds the object must find no
        // document behind it, whenever its last reference goes.
        if (m_pDispatchObject) m_pDispatchObject->Orphan();
        m_pDispatchObject = nullptr;
        m_pDispatch = nullptr;
    }
    if (dispatch) dispatch->Release();
}

CBmpObject* CWdeDoc::GetSharedBmpObject(const CString& name) {
    std::lock_guard guard(m_sharedBitmapsLock);
    std::unique_ptr<CBmpObject>& bitmap = m_sharedBitmaps[name];
    if (!bitmap) bitmap = std::make_unique<CBmpObject>(name);
    return bitmap.get();
}

void CWdeDoc::SetProjectString(const CString& id, const CString& text) {
    if (!m_strings) return;
    std::lock_guard guard(m_strings->lock);
    m_strings->project[std::u16string(id.GetString())] = text;
}

// ---- scripts --------------------------------------------------------------------------------

BOOL CWdeDoc::RunScript(const CString& nameAndParameters, DWORD timeout, BOOL spawnNewInstanceAllowed,
                        IStatusTextWindow* statusWnd, IProgressBar* progressBar, IDispatch* caller, int flag) {
    return RunProjectScript(this, nameAndParameters, timeout, spawnNewInstanceAllowed, statusWnd, progressBar, caller,
                            flag);
}

BOOL CWdeDoc::StopScript(const CString& nameAndInstance) { return StopProjectScript(this, nameAndInstance); }

BOOL CWdeDoc::UnloadScript(const CString& nameAndInstance) { return UnloadProjectScript(this, nameAndInstance); }

void CWdeDoc::DeleteScriptExecuters() {
    for (const auto& child : GetLoadedChildren())
        if (child.second) child.second->DeleteScriptExecuters();
    StopProjectScripts(this);
}

// ---- historical log -------------------------------------------------------------------------

void CWdeDoc::GetHisLogColumnNames(CStringList& names, BOOL useDefaults) {
    RegisterServiceStrings();
    struct Column {
        const CString* setting;
        UINT id;
    };
    const Column columns[12] = {{&TimeCol, 7220},        {&MSecCol, 7222},         {&LocTimeCol, 7223},
                                {&UserCol, 7221},        {&EventTypeCol, 7224},    {&EventTypeNumCol, 7225},
                                {&DescriptionCol, 7226}, {&SubEventTypeCol, 7228}, {&CommentCol, 7227},
                                {&DurationCol, 7229},    {&UniqueIDCol, 7230},     {&TransactionIDCol, 7231}};
    names.RemoveAll();
    for (const Column& column : columns) {
        CString name = *column.setting;
        if (name.IsEmpty() || useDefaults) name = LoadStringResource(column.id);
        names.AddTail(name);
    }
}

// ---- main thread ----------------------------------------------------------------------------

void CWdeDoc::RunMainThreadTick() {
    RunMainThreadCommands();
    if (++m_mainThreadTicks > 4) {
        m_mainThreadTicks = 0;
        if (EnableRuntimeUsers || GetRootDocument()->EnableRuntimeUsers) SyncRuntimeUsersFiles();
    }
    CDBVariableDoc* database = GetDatabase();
    CDBVariableObj* strobe = database ? database->FindVariable(u"_SysVar_:StrobeLoadScreen") : nullptr;
    CDBVariableObj* screen = database ? database->FindVariable(u"_SysVar_:ScreenToLoad") : nullptr;
    if (!strobe || !screen || strobe->GetValueAsDouble() == 0) return;
    const CString path = GetScreenByID(LONG(screen->GetValueAsDouble()));
    if (!path.IsEmpty()) OpenScreen(path, 0);
    // Reset even when no screen has the ID, so a wrong ID is not retried.
    strobe->SetValueDouble(0, nullptr);
}

namespace {
// The run-time users and password files beside their shadow copies, which
// say what was read last.
struct UsersFileShadows {
    CString usersFile, usersShadow, passwordsFile, passwordsShadow;
};
UsersFileShadows ShadowsOf(CUserManager& users, CString folder) {
    UsersFileShadows f;
    f.usersFile = users.GetRuntimeUsersFilePath().MakeLower();
    f.usersShadow = users.GetRuntimeUsersFilePath(true) + u"_";
    f.passwordsFile = users.GetUserPasswordsFilePath();
    if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != u'\\' && folder[folder.GetLength() - 1] != u'/')
        folder += u"\\";
    f.passwordsShadow = folder + FileNameOf(f.passwordsFile) + u"_";
    return f;
}
// True when the file changed since its shadow was made: the shadow is
// renewed, or dropped with a file that is gone.
bool Renew(const CString& file, const CString& shadow) {
    // A file that is there but cannot be copied (a FIFO, a device) was
    // reported when it was read: it is not read again every time.
    if (TooLargeToSync(file) || !FilesDiffer(file, shadow)) return false;
    if (CopyFileW(file.GetString(), shadow.GetString(), FALSE)) return true;
    if (IsFilePresent(file)) return false;
    // Gone: read once more (the users stay, the passwords file is skipped),
    // and not again while it stays away.
    const bool hadShadow = IsFilePresent(shadow);
    DeleteFileW(shadow.GetString());
    return hadShadow;
}
}  // namespace

void CWdeDoc::RememberRuntimeUsersFiles() {
    CUserManager* users = GetUserManager();
    if (!users) return;
    const UsersFileShadows f = ShadowsOf(*users, GetProjectFolder());
    Renew(f.usersFile, f.usersShadow);
    Renew(f.passwordsFile, f.passwordsShadow);
}

void CWdeDoc::SyncRuntimeUsersFiles() {
    CUserManager* users = GetUserManager();
    if (!users) return;
    // A file that another program (the user editor, a network client)
    // changed is read again.
    const UsersFileShadows f = ShadowsOf(*users, GetProjectFolder());
    const bool reloadUsers = Renew(f.usersFile, f.usersShadow);
    const bool reloadPasswords = Renew(f.passwordsFile, f.passwordsShadow);
    if (!reloadUsers && !reloadPasswords) return;
    for (CWdeDoc* project : ProjectTree(this)) {
        CUserManager* manager = project->GetUserManager();
        if (!manager) continue;
        if (reloadUsers) manager->LoadRuntimeUsers();
        manager->LoadUserPasswords();
    }
}

// ---- remote-access router -------------------------------------------------------------------

namespace {
// The historical-log and trace writers of a project, pinned for a remote
// request: a pinned writer is not stopped before it has answered.
struct HistoryWriters {
    explicit HistoryWriters(CWdeDoc& project)
        : hisLogPin(project.GetHisLogThread()),
          tracePin(project.GetDatabase() ? project.GetDatabase()->TraceManager.load() : nullptr) {
        hisLog = static_cast<CHisLogThread*>(hisLogPin.Get());
        trace = dynamic_cast<CTraceDBThread*>(tracePin.Get());
    }
    CLockThreadPointer hisLogPin, tracePin;
    CHisLogThread* hisLog = nullptr;
    CTraceDBThread* trace = nullptr;
};
}  // namespace

BOOL CWdeDoc::SignalRuntimeThreadsAndWait(RemoteLogsRequest& request, DWORD timeout) {
    using namespace TrelviUtils::IO;
    try {
        HistoryWriters writers(*this);
        ThreeEvents events = CreateThreeEvents(GetProjectLogExporter(*this), writers.hisLog, writers.trace);
        events.Threads[0]->QueueLogList(request.DataLoggers, events.Events[0]);
        if (writers.hisLog)
            writers.hisLog->QueueLogList(request.HistoricalLog, events.Events[1]);
        else
            SetEvent(events.Events[1]);
        if (writers.trace)
            writers.trace->QueueLogList(request.Trace, events.Events[2]);
        else
            SetEvent(events.Events[2]);
        return WaitAndClose(events, timeout) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

BOOL CWdeDoc::SendLogExportAndWait(RemoteLogExportRequest& request, DWORD timeout) {
    using namespace TrelviUtils::IO;
    try {
        HistoryWriters writers(*this);
        ThreeEvents events = CreateThreeEvents(GetProjectLogExporter(*this), writers.hisLog, writers.trace);
        LogExportRequest what;
        what.DataLoggers = !request.DataLoggers.empty();
        what.HistoricalLog = !request.HistoricalLog.empty();
        what.Trace = !request.Trace.empty();
        what.DataLoggerNames = request.DataLoggers;
        what.HistoricalLogNames = request.HistoricalLog;
        what.TraceNames = request.Trace;
        StartLogExport(events, what);
        return WaitAndClose(events, timeout) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

UINT CWdeDoc::PostRemoteAccessCommand(int mode) {
    const UINT message = RegisterWindowMessageW(u"SHMIKelmoraConnectorIPCMessage");
    static const struct {
        WPARAM kind;
        LPARAM on;
    } kModes[4] = {{5, 1}, {5, 0}, {7, 1}, {7, 0}};
    if (mode >= 0 && mode < 4) PostMessageW(HWND_BROADCAST, message, kModes[mode].kind, kModes[mode].on);
    return message;
}

void CWdeDoc::SetSmsSystemVariables(CString phone, CString text, CString timeStamp) {
    if (!GetDatabase()) return;
    const struct {
        const char16_t* name;
        CString* value;
    } writes[3] = {
        {u"_SysVar_:SMSPhoneNumber", &phone}, {u"_SysVar_:SMSMsgText", &text}, {u"_SysVar_:SMSTimeStamp", &timeStamp}};
    for (const auto& write : writes) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(write.value->GetString());
        WriteSystemVariable(*this, write.name, v);
    }
}

void CWdeDoc::SetRemoteAccessServiceConnected(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    WriteSystemVariable(*this, u"_SysVar_:RemoteAccessServiceConnected", v);
}

void CWdeDoc::SetRemoteAccessSessionCount(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    WriteSystemVariable(*this, u"_SysVar_:RemoteAccessSessionCount", v);
}
