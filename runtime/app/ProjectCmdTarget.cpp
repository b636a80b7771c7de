// The project's automation object.
#include "platform/platform.h"

#include "runtime/app/ProjectCmdTarget.h"

#include "platform/com/OleException.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmObject.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/app/ProjectLoggers.h"
#include "runtime/app/ProjectLogic.h"
#include "runtime/app/ProjectNetwork.h"
#include "runtime/app/ProjectSchedulers.h"
#include "runtime/app/UserAndGroupCmdTarget.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/drivers/opc/OPCEditorDoc.h"
#include "platform/ui/Sound.h"
#include "runtime/drivers/Driver.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/logging/Report.h"
#include "runtime/logging/ReportAutomation.h"
#include "runtime/logic/objects/EventObject.h"
#include "runtime/logic/objects/IOPortInterface.h"
#include "runtime/logic/objects/ScalingObject.h"
#include "runtime/logic/schedulers/SchedulerObject.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/ProjectDriver.h"

#include <memory>

namespace {

// Exposes a project document to scripts as an automation object. The dispatch map at the end binds
// names and ids to members, which forward to the document or to objects reached from it. A member
// that needs the document first builds a Use, which holds the object's lock and yields the
// document, or null once Orphan has run; null leads to an empty or neutral answer. Texts come in
// through Arg and leave as newly allocated strings from Text. Simple settings get their members
// from macros, and string and language calls borrow the main thread's user through
// MainThreadRedirect.
BSTR Text(const CString& text) { return SysAllocString(text.GetString()); }

// A null from the caller becomes an empty text, so the members can compare and store without
// testing the pointer.
CString Arg(LPCTSTR text) { return text ? CString(text) : CString(); }

// The default names of the historical log's columns and tables.
CString Defaulted(const CString& setting, UINT stringId) {
    // Writing an empty text through the setter therefore brings the default back.
    if (!setting.IsEmpty()) return setting;
    return LoadStringResource(stringId);
}

// Maps the calling thread to the main UI thread for one call, so the user
// logged on at the main window decides.
class MainThreadRedirect {
public:
    explicit MainThreadRedirect(CWdeDoc* doc) {
        m_users = doc ? doc->GetUserManager() : nullptr;
        // A null m_users marks that there is nothing to undo: no user manager, no main thread
        // noted yet, or a call that is already on the main thread. The destructor relies on this.
        if (!m_users || !m_users->MainThreadId || m_users->MainThreadId == GetCurrentThreadId()) {
            m_users = nullptr;
            return;
        }
        m_users->AddThreadRedirect(GetCurrentThreadId(), m_users->MainThreadId);
    }
    ~MainThreadRedirect() {
        // The redirect is keyed by the calling thread, so the object must end on the thread that
        // made it, as a local variable does.
        if (m_users) m_users->RemoveThreadRedirect(GetCurrentThreadId());
    }
    // A copy would remove the redirect a second time, possibly while the first object still needs
    // it.
    MainThreadRedirect(const MainThreadRedirect&) = delete;
    MainThreadRedirect& operator=(const MainThreadRedirect&) = delete;

private:
    CUserManager* m_users;
};

}  // namespace

// Holds the document for one member call: an orphaning document waits for
// the calls in progress, and a call after the orphaning sees no document.
class CWdeDocCmdTarget::Use {
public:
    // The lock comes first: m_guard is initialised before the body reads the flag and the pointer,
    // so Orphan cannot change them in between.
    explicit Use(CWdeDocCmdTarget* target) : m_guard(target->m_useLock) {
        // The flag works as an orphaned mark: Orphan sets it, and from then on the document is
        // reported as null.
        m_doc = target->m_bOwnsDocument.load() ? nullptr : target->m_pDocument;
    }
    CWdeDoc* operator->() const { return m_doc; }
    CWdeDoc* get() const { return m_doc; }
    explicit operator bool() const { return m_doc != nullptr; }

private:
    // Held for as long as the Use lives, so a Use must be a named local of the member. The mutex
    // is recursive because a call can come back into this object on the same thread; calls from
    // other threads wait until the running one ends.
    std::lock_guard<std::recursive_mutex> m_guard;
    CWdeDoc* m_doc;
};

CWdeDocCmdTarget::CWdeDocCmdTarget(CWdeDoc* document) : m_pDocument(document) { EnableAutomation(); }

void CWdeDocCmdTarget::OnFinalRelease() {
    {
        // The inner block releases the lock before the base class runs, which in MFC deletes the
        // object and with it the mutex. An orphaned object has no document left to tell.
        Use doc(this);
        if (doc) doc->DispatchDestroyed(this);
    }
    CCmdTarget::OnFinalRelease();
}

BOOL CWdeDocCmdTarget::GetDispatchIID(IID* pIID) {
    *pIID = IID_IWdeDocCmdTarget;
    return TRUE;
}

void CWdeDocCmdTarget::Orphan() {
    // Waits until calls on other threads have finished. Once this returns, a new Use yields no
    // document, so it must be called before the document is destroyed.
    std::lock_guard guard(m_useLock);
    m_bOwnsDocument = true;
    m_pDocument = nullptr;
}

// ---- scripts, child projects, folders -------------------------------------------------------

LPDISPATCH CWdeDocCmdTarget::CreateRemoteObject(LPCTSTR, LPCTSTR) { return nullptr; }

BOOL CWdeDocCmdTarget::RunScript(LPCTSTR name, LONG timeout, BOOL spawn) {
    Use doc(this);
    // A negative timeout wraps in the cast: -1 is passed on as 0xFFFFFFFF.
    return doc && doc->RunScript(Arg(name), DWORD(timeout), spawn) ? TRUE : FALSE;
}

BOOL CWdeDocCmdTarget::UnloadScript(LPCTSTR name) {
    Use doc(this);
    return doc && doc->UnloadScript(Arg(name)) ? TRUE : FALSE;
}

LPDISPATCH CWdeDocCmdTarget::GetDataLoggerRecipe(LPCTSTR name) {
    Use doc(this);
    if (!doc || !name) return nullptr;
    CReport* report = FindProjectDataLogger(*doc.get(), CString(name));
    return report ? report->GetAutomationObject(TRUE) : nullptr;
}
// Asking for a child may load it, since the document opens children on first use. A child that
// failed to open still has a document, so the script is given that document's object as well; an
// unknown or empty name gives null.
LPDISPATCH CWdeDocCmdTarget::GetChildProject(LPCTSTR name) {
    Use doc(this);
    CWdeDoc* child = doc && name && *name ? doc->GetChildProject(CString(name)) : nullptr;
    return child ? child->GetDispatch(TRUE) : nullptr;
}
LPDISPATCH CWdeDocCmdTarget::GetFatherProject() {
    Use doc(this);
    CWdeDoc* parent = doc ? doc->GetParentDocument() : nullptr;
    return parent ? parent->GetDispatch(TRUE) : nullptr;
}
BOOL CWdeDocCmdTarget::IsChildProject() {
    Use doc(this);
    return doc && doc->GetParentDocument() ? TRUE : FALSE;
}

namespace {
// The parent's record of a child project; null for a top project or a
// child the parent has no settings for.
CChildProjectEntry* ChildRecord(CWdeDoc* doc) {
    // Goes up to the parent, asks it for the entry under which this child was loaded, and uses
    // that as the key. The result points into the parent's map, so the members use it at once and
    // do not keep it.
    CWdeDoc* parent = doc ? doc->GetParentDocument() : nullptr;
    if (!parent) return nullptr;
    auto it = parent->ChildProjectSettings.find(parent->FindChildProjectName(doc));
    return it != parent->ChildProjectSettings.end() ? &it->second : nullptr;
}
}  // namespace

// The network client keeps to the server it is given, so the server in use
// is the record's.
BSTR CWdeDocCmdTarget::GetChildProjectActiveNetworkServer() { return GetChildProjectNetworkServer(); }
BSTR CWdeDocCmdTarget::GetChildProjectNetworkServer() {
    Use doc(this);
    const CChildProjectEntry* record = ChildRecord(doc.get());
    return Text(record ? record->ChildProjectNetworkServer : CString());
}
void CWdeDocCmdTarget::SetChildProjectNetworkServer(LPCTSTR value) {
    Use doc(this);
    // The value goes into the parent's settings, not into the child's document. Without a record
    // it is dropped without an error.
    if (CChildProjectEntry* record = ChildRecord(doc.get())) record->ChildProjectNetworkServer = Arg(value);
}
BSTR CWdeDocCmdTarget::GetChildProjectName() {
    Use doc(this);
    CWdeDoc* parent = doc ? doc->GetParentDocument() : nullptr;
    // The parent could derive a name from the file alone, but a child without a settings record is
    // answered with an empty text.
    if (!parent || !ChildRecord(doc.get())) return Text(CString());
    return Text(parent->GetChildProjectName(parent->FindChildProjectName(doc.get())));
}
BOOL CWdeDocCmdTarget::GetChildProjectStartable() {
    Use doc(this);
    const CChildProjectEntry* record = ChildRecord(doc.get());
    return record && record->IsStartable() ? TRUE : FALSE;
}
BOOL CWdeDocCmdTarget::GetStartChildProjectWithFather() {
    Use doc(this);
    const CChildProjectEntry* record = ChildRecord(doc.get());
    return record && record->StartsWithFather() ? TRUE : FALSE;
}
// Serves as the setter of read-only properties. SetNotSupported throws in MFC, so a script that
// writes one gets an error, unlike with SetIgnoredText, which accepts the value and drops it.
void CWdeDocCmdTarget::SetReadOnlyText(LPCTSTR) { SetNotSupported(); }
void CWdeDocCmdTarget::SetReadOnlyBool(BOOL) { SetNotSupported(); }

// One argument serves as the member's name and as the document's method, so the macro fits where
// both are called alike. GetResourcePath is written out because it reads GetProjectPath.
#define SHMI_PATH(Member)                                                                                              \
    BSTR CWdeDocCmdTarget::Member() {                                                                                  \
        Use doc(this);                                                                                                 \
        return Text(doc ? doc->Member() : CString());                                                                  \
    }
SHMI_PATH(GetLogPath)
SHMI_PATH(GetNetworkUserLogPath)
SHMI_PATH(GetDataLoggerRecipePath)
SHMI_PATH(GetDataPath)
SHMI_PATH(GetDrawingPath)
SHMI_PATH(GetAlarmsPath)
#undef SHMI_PATH
BSTR CWdeDocCmdTarget::GetResourcePath() {
    Use doc(this);
    return Text(doc ? doc->GetProjectPath() : CString());
}

// Shared by several properties in the map, such as EnableAdminAlert: they read as FALSE, and a
// write is accepted without effect, so a script that sets them runs on.
BOOL CWdeDocCmdTarget::GetFalse() { return FALSE; }
void CWdeDocCmdTarget::SetIgnoredBool(BOOL) {}
// The text counterpart, used for ServerNameAdminAlert and ChildProjectBackupNetworkServer. The
// result is an allocated empty string, not a null.
BSTR CWdeDocCmdTarget::GetEmptyText() { return Text(CString()); }
void CWdeDocCmdTarget::SetIgnoredText(LPCTSTR) {}

// ---- settings --------------------------------------------------------------------------------

#define SHMI_BOOL(Prop, Field)                                                                                         \
    BOOL CWdeDocCmdTarget::Get##Prop() {                                                                               \
        Use doc(this);                                                                                                 \
        return doc && doc->Field ? TRUE : FALSE;                                                                       \
    }                                                                                                                  \
    void CWdeDocCmdTarget::Set##Prop(BOOL value) {                                                                     \
        Use doc(this);                                                                                                 \
        if (doc) doc->Field = value != FALSE;                                                                          \
    }
// The getter casts to LONG and the setter to the field's type. For a UINT field -1 is stored as
// 4294967295 and reads back as -1.
#define SHMI_LONG(Prop, Field, Type)                                                                                   \
    LONG CWdeDocCmdTarget::Get##Prop() {                                                                               \
        Use doc(this);                                                                                                 \
        return doc ? LONG(doc->Field) : 0;                                                                             \
    }                                                                                                                  \
    void CWdeDocCmdTarget::Set##Prop(LONG value) {                                                                     \
        Use doc(this);                                                                                                 \
        if (doc) doc->Field = Type(value);                                                                             \
    }
// A null value clears the field, as Arg turns it into an empty text.
#define SHMI_TEXT(Prop, Field)                                                                                         \
    BSTR CWdeDocCmdTarget::Get##Prop() {                                                                               \
        Use doc(this);                                                                                                 \
        return Text(doc ? doc->Field : CString());                                                                     \
    }                                                                                                                  \
    void CWdeDocCmdTarget::Set##Prop(LPCTSTR value) {                                                                  \
        Use doc(this);                                                                                                 \
        if (doc) doc->Field = Arg(value);                                                                              \
    }
// The getter shows the default name while the field is empty, but the field stays empty. A script
// that reads a name and writes it back therefore stores the default as a fixed text, which no
// longer follows the string table.
#define SHMI_DEFAULTED(Prop, Field, Id)                                                                                \
    BSTR CWdeDocCmdTarget::Get##Prop() {                                                                               \
        Use doc(this);                                                                                                 \
        return Text(doc ? Defaulted(doc->Field, Id) : CString());                                                      \
    }                                                                                                                  \
    void CWdeDocCmdTarget::Set##Prop(LPCTSTR value) {                                                                  \
        Use doc(this);                                                                                                 \
        if (doc) doc->Field = Arg(value);                                                                              \
    }

// The first argument is the name seen by scripts, the second the document's field, and the two can
// differ. A line here creates a Get and a Set member that a row of the dispatch map has to name;
// without that row a script cannot reach them.
SHMI_BOOL(StoreCryptProject, CryptProject)
SHMI_BOOL(StoreCryptProjectResources, CryptProjectResources)
SHMI_BOOL(StoreCryptProjectStrings, CryptStrings)
SHMI_BOOL(StoreUnicodeProject, UnicodeProject)
SHMI_BOOL(StoreZippedProject, ZippedProject)
SHMI_BOOL(TargetPlatformWin32, TargetWin32)
SHMI_BOOL(TargetPlatformWinCE, TargetWinCE)
SHMI_TEXT(StartupScreen, StartupSynoptic)
SHMI_TEXT(StartupScript, StartupScript)
SHMI_TEXT(ShutdownScript, ShutdownScript)
SHMI_BOOL(HisLogRecycleDBConnection, RecycleDBConnection)
SHMI_LONG(HisLogMaxError, MaxError, UINT)
SHMI_LONG(HisLogMaxNumberTrans, MaxNumberTrans, UINT)
SHMI_LONG(HisLogMaxCacheBeforeFlush, MaxCacheBeforeFlush, UINT)
SHMI_TEXT(HisLogUser, User)
SHMI_LONG(HisLogDefVarCharPrecision, DefVarCharPrecision, LONG)
SHMI_DEFAULTED(HisLogTimeColName, TimeCol, 7220)
SHMI_DEFAULTED(HisLogMSecColName, MSecCol, 7222)
SHMI_DEFAULTED(HisLogLocalTimeColName, LocTimeCol, 7223)
SHMI_DEFAULTED(HisLogUserColName, UserCol, 7221)
SHMI_DEFAULTED(HisLogEventTypeColName, EventTypeCol, 7224)
SHMI_DEFAULTED(HisLogEventTypeNumColName, EventTypeNumCol, 7225)
SHMI_DEFAULTED(HisLogDescriptionColName, DescriptionCol, 7226)
SHMI_DEFAULTED(HisLogSubEventTypeColName, SubEventTypeCol, 7228)
SHMI_DEFAULTED(HisLogCommentColName, CommentCol, 7227)
SHMI_DEFAULTED(HisLogDurationColName, DurationCol, 7229)
SHMI_DEFAULTED(HisLogUniqueIDColName, UniqueIDCol, 7230)
SHMI_DEFAULTED(HisLogTransactionIDColName, TransactionIDCol, 7232)
SHMI_DEFAULTED(HisLogAlarmTable, AlarmTable, 7240)
SHMI_DEFAULTED(HisLogDriverTable, DriverTable, 7242)
SHMI_DEFAULTED(HisLogSysTable, SysTable, 7243)
SHMI_LONG(HisLogAlarmsDurationDays, AlarmsDurationDays, LONG)
SHMI_LONG(HisLogAlarmsDurationHours, AlarmsDurationHours, LONG)
SHMI_LONG(HisLogAlarmsDurationMinutes, AlarmsDurationMinutes, LONG)
SHMI_LONG(HisLogDriversDurationDays, DriversDurationDays, LONG)
SHMI_LONG(HisLogDriversDurationHours, DriversDurationHours, LONG)
SHMI_LONG(HisLogDriversDurationMinutes, DriversDurationMinutes, LONG)
SHMI_LONG(HisLogSystemsDurationDays, SystemsDurationDays, LONG)
SHMI_LONG(HisLogSystemsDurationHours, SystemsDurationHours, LONG)
SHMI_LONG(HisLogSystemsDurationMinutes, SystemsDurationMinutes, LONG)
SHMI_LONG(SizeKeypad, SmallKeypad, LONG)
#undef SHMI_BOOL
#undef SHMI_LONG
#undef SHMI_TEXT
#undef SHMI_DEFAULTED

BSTR CWdeDocCmdTarget::GetHisLogDsn() {
    Use doc(this);
    return Text(doc ? doc->Dsn : CString());
}
void CWdeDocCmdTarget::SetHisLogDsn(LPCTSTR value) {
    Use doc(this);
    if (doc) doc->Dsn = Arg(value);
}
// Returns the stored Dsn text itself; nothing is added to it.
BSTR CWdeDocCmdTarget::GetHisLogDNSConnectionString() { return GetHisLogDsn(); }

BOOL CWdeDocCmdTarget::GetHisLogUseIMDB() {
    Use doc(this);
    // The map pairs this with SetReadOnlyBool, so a script can read the flag but not change it.
    // GetHisLogADOConn hands out no connection while it is set.
    return doc && doc->UseRoDuvariDI;
}

// ---- state and objects -------------------------------------------------------------------

BOOL CWdeDocCmdTarget::IsInStoppingMode() {
    Use doc(this);
    // Asks the top project, so a child reports stopping when its root does. IsRunning below looks
    // at the document's own state.
    return doc && doc->GetRootDocument()->IsInStoppingMode();
}
BOOL CWdeDocCmdTarget::IsRunning() {
    Use doc(this);
    return doc && (doc->GetRunState() & RUNSTATE_RUNNING) != 0;
}
// A constant answer, with or without a document.
BOOL CWdeDocCmdTarget::RunningOnCE() { return TRUE; }

LPDISPATCH CWdeDocCmdTarget::GetAlarm(LPCTSTR name) {
    Use doc(this);
    CAlarmManager* alarms = doc ? doc->GetAlarmManager() : nullptr;
    if (!alarms) return nullptr;
    const CString wanted = Arg(name);
    // Held until the match has its added reference, so it covers both the walk and the use of the
    // alarm. It is taken after the object's own lock, and the alarm members below keep the same
    // order.
    std::lock_guard guard(alarms->AlarmLock());
    // The comparison is case-sensitive and the first match wins. TRUE adds a reference for the
    // caller, because the alarm itself stays with the alarm manager.
    for (CAlarmObject* alarm : alarms->GetRuntimeAlarms())
        if (alarm->m_strName == wanted) return alarm->GetIDispatch(TRUE);
    return nullptr;
}

LPDISPATCH CWdeDocCmdTarget::GetEvent(LPCTSTR name) {
    Use doc(this);
    CProjectLogic* logic = doc ? doc->GetProjectLogic() : nullptr;
    if (!logic) return nullptr;
    const CString wanted = Arg(name);
    // This walks the run-time events, so an event that is configured but not among them gives
    // null.
    for (CEventObject* event : logic->GetRunTimeEvents())
        if (event->Name == wanted) return event->GetIDispatch(TRUE);
    return nullptr;
}

LPDISPATCH CWdeDocCmdTarget::GetScaling(LPCTSTR name) {
    Use doc(this);
    CProjectLogic* logic = doc ? doc->GetProjectLogic() : nullptr;
    if (!logic) return nullptr;
    const CString wanted = Arg(name);
    // As with the events, the name must match exactly and the run-time list decides.
    for (CScalingObject* scaling : logic->GetRunTimeScalings())
        if (scaling->Name == wanted) return scaling->GetIDispatch(TRUE);
    return nullptr;
}

LPDISPATCH CWdeDocCmdTarget::GetScheduler(LPCTSTR name) {
    Use doc(this);
    if (!doc) return nullptr;
    CSchedulerObject* scheduler = doc->FindScheduler(Arg(name));
    return scheduler ? scheduler->GetIDispatch(TRUE) : nullptr;
}

// A new object for every request; nobody keeps it.
LPDISPATCH CWdeDocCmdTarget::GetUserAndGroup() {
    Use doc(this);
    if (!doc) return nullptr;
    // FALSE passes on the reference that the creation gave. With TRUE there would be a second one
    // that nobody releases, and the object would stay in memory.
    return (new CUserAndGroupCmdTarget(doc.get()))->GetIDispatch(FALSE);
}

LPDISPATCH CWdeDocCmdTarget::GetOPCClient() {
    Use doc(this);
    COPCEditorDoc* opc = doc ? doc->GetOPCClient() : nullptr;
    return opc ? opc->GetIDispatch(TRUE) : nullptr;
}

// Answers GetOPCServer and GetNetworkRedudancy. Scripts get an empty object reference instead of
// an unknown-member error.
LPDISPATCH CWdeDocCmdTarget::GetNull() { return nullptr; }
// Separate from GetNull because the map passes a name to GetSynopticInterface, and a member's
// parameters must match its VTS list.
LPDISPATCH CWdeDocCmdTarget::GetNullByName(LPCTSTR) { return nullptr; }

LPDISPATCH CWdeDocCmdTarget::GetNetworkClient() {
    Use doc(this);
    CProjectNetwork* network = doc ? doc->GetNetwork() : nullptr;
    return network ? network->Client.GetIDispatch(TRUE) : nullptr;
}

LPDISPATCH CWdeDocCmdTarget::GetNetworkServer() {
    Use doc(this);
    CProjectNetwork* network = doc ? doc->GetNetwork() : nullptr;
    return network ? network->Server.GetIDispatch(TRUE) : nullptr;
}

LPDISPATCH CWdeDocCmdTarget::GetDriverInterface(LPCTSTR name) {
    Use doc(this);
    CDBVariableDoc* database = doc ? doc->GetDatabase() : nullptr;
    if (!database || !name) return nullptr;
    const CString wanted(name);
    for (POSITION pos = database->Drivers.GetHeadPosition(); pos;) {
        IProjectDriver* driver = database->Drivers.GetNext(pos);
        // Drivers that are not loaded are passed over like those of another name.
        if (!driver || !driver->IsLoaded() || driver->GetName() != wanted) continue;
        // The cast asks whether the object behind the driver interface is also a
        // CPropertyBaseUpdater, through which its automation object is reached. If it is not, the
        // answer is null and the search ends here.
        auto* object = dynamic_cast<CPropertyBaseUpdater*>(driver);
        return object ? object->GetIDispatch(TRUE) : nullptr;
    }
    return nullptr;
}

LPDISPATCH CWdeDocCmdTarget::GetRealTimeDB() {
    Use doc(this);
    CDBVariableDoc* database = doc ? doc->GetDatabase() : nullptr;
    return database ? database->GetIDispatch(TRUE) : nullptr;
}

// Needs no document, so there is no Use, and the member still works after Orphan.
LPDISPATCH CWdeDocCmdTarget::GetIOPortInterface() {
    // The caller owns the creation reference.
    return (new CIOPortInterface())->GetIDispatch(FALSE);
}

BSTR CWdeDocCmdTarget::GetProjectFileName() {
    Use doc(this);
    if (!doc) return Text(CString());
    CString path = doc->GetPathName();
    const int dot = path.ReverseFind(u'.');
    // The dot starts an extension when it comes after the last separator. C:\a.b\proj.x has its
    // dot at 11 and the separator at 6 and becomes C:\a.b\proj; C:\a.b\proj has them at 4 and 6
    // and stays whole. The folder is kept in the result.
    const int slash = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
    if (dot > slash) path = path.Left(dot);
    return Text(path);
}

BSTR CWdeDocCmdTarget::GetProjectTitle() {
    Use doc(this);
    if (!doc) return Text(CString());
    CString title = doc->GetProjectTitle();
    const int dot = title.ReverseFind(u'.');
    // A title such as Line1.abc becomes Line1; one without a dot is left whole.
    if (dot >= 0) title = title.Left(dot);
    return Text(title);
}

BSTR CWdeDocCmdTarget::GetStringFromID(LPCTSTR id) {
    Use doc(this);
    if (!doc) return Text(CString());
    // Made after doc and so destroyed before it: the redirect is taken back while the lock still
    // holds Orphan off. It has to exist before the lookup, whose language depends on the user.
    MainThreadRedirect redirect(doc.get());
    CString text;
    // A failed lookup gives an empty text, so a script cannot tell an unknown id from an empty
    // string.
    if (!doc->GetStringFromID(Arg(id), text)) text.Empty();
    return Text(text);
}

void CWdeDocCmdTarget::SetStringFromID(LPCTSTR id, LPCTSTR text) {
    Use doc(this);
    if (doc) doc->SetProjectString(Arg(id), Arg(text));
}

BSTR CWdeDocCmdTarget::GetActiveLanguage() {
    Use doc(this);
    if (!doc) return Text(CString());
    MainThreadRedirect redirect(doc.get());
    return Text(doc->GetActiveLanguage());
}

void CWdeDocCmdTarget::SetActiveLanguage(LPCTSTR language) {
    Use doc(this);
    if (!doc) return;
    // Placed before the change, so that the language is set for the user at the main window and
    // not for one tied to the script's thread.
    MainThreadRedirect redirect(doc.get());
    const CString wanted = Arg(language);
    doc->SetActiveLanguage(&wanted, TRUE);
}

// ---- alarms --------------------------------------------------------------------------------

void CWdeDocCmdTarget::AckAllAlarms() {
    Use doc(this);
    if (doc) doc->AckAllAlarms(nullptr, nullptr, false);
}

void CWdeDocCmdTarget::ResetAllAlarms() {
    Use doc(this);
    if (doc) doc->ResetAllAlarms(nullptr, nullptr);
}

LPDISPATCH CWdeDocCmdTarget::GetLastAlarmOn() {
    Use doc(this);
    CAlarmManager* alarms = doc ? doc->GetAlarmManager() : nullptr;
    if (!alarms) return nullptr;
    std::lock_guard guard(alarms->AlarmLock());
    // The list is fetched once under the lock, and emptiness is tested first because back() on an
    // empty container is undefined. The lock stays until the reference is added.
    const CThresholdList list = alarms->GetUnacknowledgedList();
    return list.empty() ? nullptr : list.back()->GetIDispatch(TRUE);
}

BSTR CWdeDocCmdTarget::GetCurrentListAlarms() {
    Use doc(this);
    CAlarmManager* alarms = doc ? doc->GetAlarmManager() : nullptr;
    CString text;
    if (alarms) {
        std::lock_guard guard(alarms->AlarmLock());
        for (CAlarmThresholdObject* threshold : alarms->GetActiveList()) {
            // The break goes in front of the entries after the first, so the text has none at the
            // end. Two active thresholds give Pump1|High, a line break, then Pump2|Low; a
            // threshold without an owner has nothing before the bar.
            if (!text.IsEmpty()) text += u"\n";
            CAlarmObject* alarm = threshold->GetOwner();
            text += (alarm ? alarm->m_strName : CString()) + u"|" + threshold->m_strName;
        }
    }
    return Text(text);
}

BOOL CWdeDocCmdTarget::IsAlarmAreaON(LPCTSTR server, LPCTSTR area) {
    Use doc(this);
    if (!doc) return FALSE;
    const CString name = Arg(server);
    // An empty server name means this project's own alarms; another name is asked through the
    // network client. A missing alarm manager or network gives FALSE.
    if (name.IsEmpty()) {
        CAlarmManager* alarms = doc->GetAlarmManager();
        return alarms && alarms->IsAlarmAreaOn(Arg(area));
    }
    CProjectNetwork* network = doc->GetNetwork();
    // The 1 asks the server for the ON state; IsAlarmAreaActive sends 0 for the active state
    // through the same call, so the two values must not be mixed up.
    return network && network->Client.GetRemoteAlarmAreaState(name, Arg(area), 1, 5000);
}

BOOL CWdeDocCmdTarget::IsAlarmAreaActive(LPCTSTR server, LPCTSTR area) {
    Use doc(this);
    if (!doc) return FALSE;
    const CString name = Arg(server);
    if (name.IsEmpty()) {
        CAlarmManager* alarms = doc->GetAlarmManager();
        return alarms && alarms->IsAlarmAreaActive(Arg(area));
    }
    CProjectNetwork* network = doc->GetNetwork();
    return network && network->Client.GetRemoteAlarmAreaState(name, Arg(area), 0, 5000);
}

VARIANT CWdeDocCmdTarget::CurDir(const VARIANT&) {
    VARIANT empty;
    // Sets the type to VT_EMPTY; without it the caller would read an undefined type. The argument
    // is not used.
    VariantInit(&empty);
    return empty;
}

// A connection of the script's own to the historical log's database file,
// the same object a data logger's GetADOConn hands out; none while the log
// is kept in memory or its file cannot be opened.
LPDISPATCH CWdeDocCmdTarget::GetHisLogADOConn() {
    Use doc(this);
    if (!doc || doc->UseRoDuvariDI) return nullptr;
    const CString file = doc->GetHisLogConnectionString();
    if (file.IsEmpty()) return nullptr;
    // The unique_ptr deletes the database when the open fails; after a successful open it is moved
    // into the connection object, which then owns it.
    auto database = std::make_unique<CSQLDatabase>();
    // The log's file opens without a password, as its own writer opens it.
    if (!database->OpenSQLCE(file, CString())) return nullptr;
    // The creation reference goes to the script.
    return (new CDLRConnectionCmdTarget(std::move(database)))->GetIDispatch(FALSE);
}

BOOL CWdeDocCmdTarget::PlaySoundFile(LPCTSTR file, BOOL async, BOOL loop) {
    Use doc(this);
    if (!doc || !file || !*file) return FALSE;
    CString path(file);
    // Done before playing, so that a relative file name is taken from the project path and not
    // from the process's current folder.
    ResolveProjectPath(doc->GetProjectPath(), path);
    // SND_NODEFAULT keeps Windows from playing its default sound when the file is missing; the
    // call then gives FALSE. With SND_SYNC the member returns after the sound has ended, and the
    // object stays locked until then.
    DWORD flags = SND_FILENAME | SND_NODEFAULT | (async ? SND_ASYNC : SND_SYNC);
    // SND_SYNC is 0, so adding SND_ASYNC turns a synchronous request into an asynchronous one.
    if (loop) flags |= SND_LOOP | SND_ASYNC;  // a loop never ends by itself
    return PlaySoundW(path.GetString(), nullptr, flags) ? TRUE : FALSE;
}

BOOL CWdeDocCmdTarget::StopPlaySoundFile() {
    // A null name stops the sound this process is playing, whichever script started it. No
    // document is needed, and the answer is TRUE even when nothing was playing.
    PlaySoundW(nullptr, nullptr, 0);
    return TRUE;
}

BOOL CWdeDocCmdTarget::SendDispatcherMessage(LPCTSTR media, LPCTSTR message, LPCTSTR user, LONG severity) {
    Use doc(this);
    CAlarmManager* alarms = doc ? doc->GetAlarmManager() : nullptr;
    return alarms && alarms->SendDispatcherMessage(Arg(media), Arg(message), Arg(user), DWORD(severity)) ? TRUE : FALSE;
}

BOOL CWdeDocCmdTarget::StartAlarmDispatcher() {
    Use doc(this);
    CAlarmManager* alarms = doc ? doc->GetAlarmManager() : nullptr;
    return alarms && alarms->StartAlarmDispatcherThread();
}

BOOL CWdeDocCmdTarget::AddSysLogMessage(LPCTSTR message) {
    Use doc(this);
    if (doc) doc->AddSysLogMessage(Arg(message), 7);
    return TRUE;
}

// The whole hours of the UTC offset, as the settings object keeps them.
SHORT CWdeDocCmdTarget::GetAppTimeZone() { return SHORT(GetGlobalData().m_nUTCOffsetHours); }

BOOL CWdeDocCmdTarget::SetRemoteAccess(BOOL value) {
    Use doc(this);
    if (!doc) return FALSE;
    // Codes 0 and 1 switch the access on and off, and SetRemoteChat uses 2 and 3 through the same
    // command. TRUE means that the request was handed to the document, not that it has taken
    // effect.
    doc->PostRemoteAccessCommand(value ? 0 : 1);
    return TRUE;
}

BOOL CWdeDocCmdTarget::SetRemoteChat(BOOL value) {
    Use doc(this);
    if (!doc) return FALSE;
    doc->PostRemoteAccessCommand(value ? 2 : 3);
    return TRUE;
}

// Shortens the rows below by fixing the class. A property row names a setter even when scripts may
// not write it, hence the SetReadOnly and SetIgnored members.
#define SHMI_P(name, id, get, set, vt) DISP_PROPERTY_EX_ID(CWdeDocCmdTarget, name, id, get, set, vt)
// args lists the parameter types in order, with VTS_NONE for none; in RunScript's row VTS_BSTR
// VTS_I4 VTS_BOOL stand for name, timeout and spawn.
#define SHMI_M(name, id, fn, vt, args) DISP_FUNCTION_ID(CWdeDocCmdTarget, name, id, fn, vt, args)

// Scripts find a member by name or id, and a client bound early keeps the id, so an id in use must
// not pass to another member; 2 and 20 are among the numbers without a row. The type codes must
// fit the C++ signatures, since the call is built from them: VT_BOOL for BOOL, VT_I4 for LONG,
// VT_I2 for SHORT, VTS_BSTR for LPCTSTR.
BEGIN_DISPATCH_MAP(CWdeDocCmdTarget, CCmdTarget)
SHMI_M("CreateRemoteObject", 1, CreateRemoteObject, VT_DISPATCH, VTS_BSTR VTS_BSTR)
SHMI_M("RunScript", 3, RunScript, VT_BOOL, VTS_BSTR VTS_I4 VTS_BOOL)
SHMI_M("UnloadScript", 4, UnloadScript, VT_BOOL, VTS_BSTR)
SHMI_M("GetDataLoggerRecipe", 5, GetDataLoggerRecipe, VT_DISPATCH, VTS_BSTR)
SHMI_M("GetChildProject", 6, GetChildProject, VT_DISPATCH, VTS_BSTR)
SHMI_M("GetFatherProject", 7, GetFatherProject, VT_DISPATCH, VTS_NONE)
SHMI_M("IsChildProject", 8, IsChildProject, VT_BOOL, VTS_NONE)
SHMI_P("ChildProjectNetworkServer", 9, GetChildProjectNetworkServer, SetChildProjectNetworkServer, VT_BSTR)
SHMI_P("ChildProjectName", 10, GetChildProjectName, SetReadOnlyText, VT_BSTR)
SHMI_P("ChildProjectStartable", 11, GetChildProjectStartable, SetReadOnlyBool, VT_BOOL)
SHMI_P("StartChildProjectWithFather", 12, GetStartChildProjectWithFather, SetReadOnlyBool, VT_BOOL)
SHMI_M("GetLogPath", 13, GetLogPath, VT_BSTR, VTS_NONE)
SHMI_M("GetNetworkUserLogPath", 14, GetNetworkUserLogPath, VT_BSTR, VTS_NONE)
SHMI_M("GetDataLoggerRecipePath", 15, GetDataLoggerRecipePath, VT_BSTR, VTS_NONE)
SHMI_M("GetDataPath", 16, GetDataPath, VT_BSTR, VTS_NONE)
SHMI_M("GetResourcePath", 17, GetResourcePath, VT_BSTR, VTS_NONE)
SHMI_M("GetDrawingPath", 18, GetDrawingPath, VT_BSTR, VTS_NONE)
SHMI_M("GetAlarmsPath", 19, GetAlarmsPath, VT_BSTR, VTS_NONE)
SHMI_P("EnableAdminAlert", 21, GetFalse, SetIgnoredBool, VT_BOOL)
SHMI_P("ServerNameAdminAlert", 22, GetEmptyText, SetIgnoredText, VT_BSTR)
SHMI_P("StoreCryptProject", 23, GetStoreCryptProject, SetStoreCryptProject, VT_BOOL)
SHMI_P("StoreCryptProjectResources", 24, GetStoreCryptProjectResources, SetStoreCryptProjectResources, VT_BOOL)
SHMI_P("StoreUnicodeProject", 25, GetStoreUnicodeProject, SetStoreUnicodeProject, VT_BOOL)
SHMI_P("StoreZippedProject", 26, GetStoreZippedProject, SetStoreZippedProject, VT_BOOL)
SHMI_P("TargetPlatformWin32", 27, GetTargetPlatformWin32, SetTargetPlatformWin32, VT_BOOL)
SHMI_P("TargetPlatformWinCE", 28, GetTargetPlatformWinCE, SetTargetPlatformWinCE, VT_BOOL)
SHMI_P("TargetClientWin32", 29, GetFalse, SetIgnoredBool, VT_BOOL)
SHMI_P("TargetClientWinCE", 30, GetFalse, SetIgnoredBool, VT_BOOL)
SHMI_P("TargetClientJ2SE", 31, GetFalse, SetIgnoredBool, VT_BOOL)
SHMI_P("TargetClientJ2ME", 32, GetFalse, SetIgnoredBool, VT_BOOL)
SHMI_P("StartupScreen", 33, GetStartupScreen, SetStartupScreen, VT_BSTR)
SHMI_P("StartupScript", 34, GetStartupScript, SetStartupScript, VT_BSTR)
SHMI_P("ShutdownScript", 35, GetShutdownScript, SetShutdownScript, VT_BSTR)
SHMI_P("HisLogRecycleDBConnection", 36, GetHisLogRecycleDBConnection, SetHisLogRecycleDBConnection, VT_BOOL)
SHMI_P("HisLogSendAdministrativeAlert", 37, GetFalse, SetIgnoredBool, VT_BOOL)
SHMI_P("HisLogMaxError", 38, GetHisLogMaxError, SetHisLogMaxError, VT_I4)
SHMI_P("HisLogMaxNumberTrans", 39, GetHisLogMaxNumberTrans, SetHisLogMaxNumberTrans, VT_I4)
SHMI_P("HisLogMaxCacheBeforeFlush", 40, GetHisLogMaxCacheBeforeFlush, SetHisLogMaxCacheBeforeFlush, VT_I4)
SHMI_P("HisLogDsn", 41, GetHisLogDsn, SetHisLogDsn, VT_BSTR)
SHMI_P("HisLogUser", 42, GetHisLogUser, SetHisLogUser, VT_BSTR)
SHMI_P("HisLogDefVarCharPrecision", 43, GetHisLogDefVarCharPrecision, SetHisLogDefVarCharPrecision, VT_I4)
SHMI_P("HisLogTimeColName", 44, GetHisLogTimeColName, SetHisLogTimeColName, VT_BSTR)
SHMI_P("HisLogMSecColName", 45, GetHisLogMSecColName, SetHisLogMSecColName, VT_BSTR)
SHMI_P("HisLogLocalTimeColName", 46, GetHisLogLocalTimeColName, SetHisLogLocalTimeColName, VT_BSTR)
SHMI_P("HisLogUserColName", 47, GetHisLogUserColName, SetHisLogUserColName, VT_BSTR)
SHMI_P("HisLogEventTypeColName", 48, GetHisLogEventTypeColName, SetHisLogEventTypeColName, VT_BSTR)
SHMI_P("HisLogEventTypeNumColName", 49, GetHisLogEventTypeNumColName, SetHisLogEventTypeNumColName, VT_BSTR)
SHMI_P("HisLogDescriptionColName", 50, GetHisLogDescriptionColName, SetHisLogDescriptionColName, VT_BSTR)
SHMI_P("HisLogSubEventTypeColName", 51, GetHisLogSubEventTypeColName, SetHisLogSubEventTypeColName, VT_BSTR)
SHMI_P("HisLogCommentColName", 52, GetHisLogCommentColName, SetHisLogCommentColName, VT_BSTR)
SHMI_P("HisLogAlarmTable", 53, GetHisLogAlarmTable, SetHisLogAlarmTable, VT_BSTR)
SHMI_P("HisLogDriverTable", 55, GetHisLogDriverTable, SetHisLogDriverTable, VT_BSTR)
SHMI_P("HisLogSysTable", 56, GetHisLogSysTable, SetHisLogSysTable, VT_BSTR)
SHMI_P("HisLogAlarmsDurationDays", 57, GetHisLogAlarmsDurationDays, SetHisLogAlarmsDurationDays, VT_I4)
SHMI_P("HisLogAlarmsDurationHours", 58, GetHisLogAlarmsDurationHours, SetHisLogAlarmsDurationHours, VT_I4)
SHMI_P("HisLogAlarmsDurationMinutes", 59, GetHisLogAlarmsDurationMinutes, SetHisLogAlarmsDurationMinutes, VT_I4)
SHMI_P("HisLogDriversDurationDays", 63, GetHisLogDriversDurationDays, SetHisLogDriversDurationDays, VT_I4)
SHMI_P("HisLogDriversDurationHours", 64, GetHisLogDriversDurationHours, SetHisLogDriversDurationHours, VT_I4)
SHMI_P("HisLogDriversDurationMinutes", 65, GetHisLogDriversDurationMinutes, SetHisLogDriversDurationMinutes, VT_I4)
SHMI_P("HisLogSystemsDurationDays", 66, GetHisLogSystemsDurationDays, SetHisLogSystemsDurationDays, VT_I4)
SHMI_P("HisLogSystemsDurationHours", 67, GetHisLogSystemsDurationHours, SetHisLogSystemsDurationHours, VT_I4)
SHMI_P("HisLogSystemsDurationMinutes", 68, GetHisLogSystemsDurationMinutes, SetHisLogSystemsDurationMinutes, VT_I4)
SHMI_M("GetHisLogDNSConnectionString", 69, GetHisLogDNSConnectionString, VT_BSTR, VTS_NONE)
SHMI_M("IsInStoppingMode", 70, IsInStoppingMode, VT_BOOL, VTS_NONE)
SHMI_M("GetAlarm", 71, GetAlarm, VT_DISPATCH, VTS_BSTR)
SHMI_M("GetUserAndGroup", 72, GetUserAndGroup, VT_DISPATCH, VTS_NONE)
SHMI_M("GetOPCClient", 74, GetOPCClient, VT_DISPATCH, VTS_NONE)
SHMI_M("GetOPCServer", 75, GetNull, VT_DISPATCH, VTS_NONE)
SHMI_M("GetNetworkClient", 76, GetNetworkClient, VT_DISPATCH, VTS_NONE)
SHMI_M("GetNetworkServer", 77, GetNetworkServer, VT_DISPATCH, VTS_NONE)
SHMI_M("GetDriverInterface", 78, GetDriverInterface, VT_DISPATCH, VTS_BSTR)
SHMI_M("IsRunning", 79, IsRunning, VT_BOOL, VTS_NONE)
SHMI_M("RunningOnCE", 80, RunningOnCE, VT_BOOL, VTS_NONE)
SHMI_M("GetProjectFileName", 81, GetProjectFileName, VT_BSTR, VTS_NONE)
SHMI_M("GetProjectTitle", 82, GetProjectTitle, VT_BSTR, VTS_NONE)
SHMI_M("GetIOPortInterface", 83, GetIOPortInterface, VT_DISPATCH, VTS_NONE)
DISP_PROPERTY_PARAM_ID(CWdeDocCmdTarget, "StringFromID", 84, GetStringFromID, SetStringFromID, VT_BSTR, VTS_BSTR)
SHMI_M("GetEvent", 85, GetEvent, VT_DISPATCH, VTS_BSTR)
SHMI_M("GetScaling", 86, GetScaling, VT_DISPATCH, VTS_BSTR)
SHMI_M("GetScheduler", 87, GetScheduler, VT_DISPATCH, VTS_BSTR)
SHMI_P("ActiveLanguage", 88, GetActiveLanguage, SetActiveLanguage, VT_BSTR)
SHMI_M("AckAllAlarms", 89, AckAllAlarms, VT_EMPTY, VTS_NONE)
SHMI_M("ResetAllAlarms", 90, ResetAllAlarms, VT_EMPTY, VTS_NONE)
SHMI_P("HisLogDurationColName", 91, GetHisLogDurationColName, SetHisLogDurationColName, VT_BSTR)
SHMI_M("CurDir", 92, CurDir, VT_VARIANT, VTS_VARIANT)
SHMI_M("GetLastAlarmOn", 93, GetLastAlarmOn, VT_DISPATCH, VTS_NONE)
SHMI_M("GetCurrentListAlarms", 94, GetCurrentListAlarms, VT_BSTR, VTS_NONE)
SHMI_M("GetNetworkRedudancy", 95, GetNull, VT_DISPATCH, VTS_NONE)
SHMI_M("GetHisLogADOConn", 97, GetHisLogADOConn, VT_DISPATCH, VTS_NONE)
SHMI_M("GetSynopticInterface", 98, GetNullByName, VT_DISPATCH, VTS_BSTR)
SHMI_M("GetRealTimeDB", 99, GetRealTimeDB, VT_DISPATCH, VTS_NONE)
SHMI_M("PlaySoundFile", 100, PlaySoundFile, VT_BOOL, VTS_BSTR VTS_BOOL VTS_BOOL)
SHMI_M("StopPlaySoundFile", 101, StopPlaySoundFile, VT_BOOL, VTS_NONE)
SHMI_M("SendDispatcherMessage", 102, SendDispatcherMessage, VT_BOOL, VTS_BSTR VTS_BSTR VTS_BSTR VTS_I4)
SHMI_M("AddSysLogMessage", 103, AddSysLogMessage, VT_BOOL, VTS_BSTR)
SHMI_M("StartAlarmDispatcher", 104, StartAlarmDispatcher, VT_BOOL, VTS_NONE)
SHMI_M("IsAlarmAreaON", 105, IsAlarmAreaON, VT_BOOL, VTS_BSTR VTS_BSTR)
SHMI_M("IsAlarmAreaActive", 106, IsAlarmAreaActive, VT_BOOL, VTS_BSTR VTS_BSTR)
SHMI_P("HisLogTransactionIDColName", 107, GetHisLogTransactionIDColName, SetHisLogTransactionIDColName, VT_BSTR)
SHMI_P("HisLogUniqueIDColName", 108, GetHisLogUniqueIDColName, SetHisLogUniqueIDColName, VT_BSTR)
SHMI_P("HisLogUseIMDB", 109, GetHisLogUseIMDB, SetReadOnlyBool, VT_BOOL)
SHMI_M("GetAppTimeZone", 110, GetAppTimeZone, VT_I2, VTS_NONE)
SHMI_P("StoreCryptProjectStrings", 111, GetStoreCryptProjectStrings, SetStoreCryptProjectStrings, VT_BOOL)
SHMI_P("ChildProjectActiveNetworkServer", 112, GetChildProjectActiveNetworkServer, SetReadOnlyText, VT_BSTR)
SHMI_P("ChildProjectBackupNetworkServer", 113, GetEmptyText, SetIgnoredText, VT_BSTR)
SHMI_P("SizeKeypad", 114, GetSizeKeypad, SetSizeKeypad, VT_I4)
SHMI_M("SetRemoteAccess", 117, SetRemoteAccess, VT_BOOL, VTS_BOOL)
SHMI_M("SetRemoteChat", 118, SetRemoteChat, VT_BOOL, VTS_BOOL)
END_DISPATCH_MAP()
