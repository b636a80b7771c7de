// CWdeDocCmdTarget: the project's automation object, the surface project
// scripts see of a project document. The document makes it on first request
// and keeps one reference; a document that goes while scripts still hold the
// object orphans it, and an orphaned object answers neutral values.
#pragma once

#include "platform/platform.h"
#include "platform/com/CmdTarget.h"
#include "platform/com/Guid.h"

#include <atomic>
#include <mutex>

// Puts a project document's settings, paths, running state and actions behind a COM dispatch
// interface. The members use automation types such as BSTR, LONG, BOOL and LPDISPATCH, so that a
// dispatch map can route script calls to them. A call gets at the document through the nested Use,
// which yields null once the object is orphaned, so a member needs a neutral answer ready for that
// case. Scripts may keep their references longer than the document lives, which is why the
// object's lifetime and the document's are kept apart.
class CWdeDoc;

// {8C1D4E72-3A6B-4F19-B2D7-5E0A9C3F6D11}
DEFINE_GUID(IID_IWdeDocCmdTarget, 0x8C1D4E72, 0x3A6B, 0x4F19, 0xB2, 0xD7, 0x5E, 0x0A, 0x9C, 0x3F, 0x6D, 0x11);

class CWdeDocCmdTarget : public CCmdTarget {
public:
    explicit CWdeDocCmdTarget(CWdeDoc* document);

    // Runs when the last COM reference is released, as in MFC's CCmdTarget. The document holds
    // just one of those references, so its release need not be the last.
    void OnFinalRelease() override;
    BOOL GetDispatchIID(IID* pIID) override;
    CString GetDispatchInterfaceName() const override { return u"IWdeDocCmdTarget"; }

    // The document goes: no member reaches it from now on.
    void Orphan();
    // The answer can be out of date as soon as it returns, since another thread may orphan the
    // object in between. Code that goes on to touch the document has to hold it through Use
    // instead of testing here first.
    bool IsOrphaned() const { return m_bOwnsDocument.load(); }

    // By COM convention a returned LPDISPATCH carries a reference that the caller releases, so a
    // member that hands out an object kept elsewhere must add one. Null is a valid answer.
    LPDISPATCH CreateRemoteObject(LPCTSTR server, LPCTSTR location);
    BOOL RunScript(LPCTSTR name, LONG timeout, BOOL spawn);
    BOOL UnloadScript(LPCTSTR name);
    LPDISPATCH GetDataLoggerRecipe(LPCTSTR name);
    LPDISPATCH GetChildProject(LPCTSTR name);
    LPDISPATCH GetFatherProject();
    BOOL IsChildProject();
    // A returned BSTR passes to the caller, who frees it, so each call needs a string of its own
    // and not a shared buffer. COM treats a null BSTR as an empty string.
    BSTR GetChildProjectActiveNetworkServer();
    BSTR GetChildProjectNetworkServer();
    void SetChildProjectNetworkServer(LPCTSTR value);
    BSTR GetChildProjectName();
    BOOL GetChildProjectStartable();
    BOOL GetStartChildProjectWithFather();
    void SetReadOnlyText(LPCTSTR);
    void SetReadOnlyBool(BOOL);
    BSTR GetLogPath();
    BSTR GetNetworkUserLogPath();
    BSTR GetDataLoggerRecipePath();
    BSTR GetDataPath();
    BSTR GetResourcePath();
    BSTR GetDrawingPath();
    BSTR GetAlarmsPath();
    BOOL GetFalse();
    void SetIgnoredBool(BOOL);
    BSTR GetEmptyText();
    void SetIgnoredText(LPCTSTR);

    BOOL GetStoreCryptProject();
    void SetStoreCryptProject(BOOL value);
    BOOL GetStoreCryptProjectResources();
    void SetStoreCryptProjectResources(BOOL value);
    BOOL GetStoreCryptProjectStrings();
    void SetStoreCryptProjectStrings(BOOL value);
    BOOL GetStoreUnicodeProject();
    void SetStoreUnicodeProject(BOOL value);
    BOOL GetStoreZippedProject();
    void SetStoreZippedProject(BOOL value);
    BOOL GetTargetPlatformWin32();
    void SetTargetPlatformWin32(BOOL value);
    BOOL GetTargetPlatformWinCE();
    void SetTargetPlatformWinCE(BOOL value);
    BSTR GetStartupScreen();
    void SetStartupScreen(LPCTSTR value);
    BSTR GetStartupScript();
    void SetStartupScript(LPCTSTR value);
    BSTR GetShutdownScript();
    void SetShutdownScript(LPCTSTR value);
    BOOL GetHisLogRecycleDBConnection();
    void SetHisLogRecycleDBConnection(BOOL value);
    LONG GetHisLogMaxError();
    void SetHisLogMaxError(LONG value);
    LONG GetHisLogMaxNumberTrans();
    void SetHisLogMaxNumberTrans(LONG value);
    LONG GetHisLogMaxCacheBeforeFlush();
    void SetHisLogMaxCacheBeforeFlush(LONG value);
    BSTR GetHisLogDsn();
    void SetHisLogDsn(LPCTSTR value);
    // Has no setter, unlike the DSN before it and the user name after it.
    BSTR GetHisLogDNSConnectionString();
    BSTR GetHisLogUser();
    void SetHisLogUser(LPCTSTR value);
    LONG GetHisLogDefVarCharPrecision();
    void SetHisLogDefVarCharPrecision(LONG value);
// Declares a text property's pair: SHMI_HISLOG_TEXT(HisLogAlarmTable) gives BSTR
// GetHisLogAlarmTable() and void SetHisLogAlarmTable(LPCTSTR value). A search for the full method
// name therefore finds no declaration here; search for the property name.
#define SHMI_HISLOG_TEXT(Name)                                                                                         \
    BSTR Get##Name();                                                                                                  \
    void Set##Name(LPCTSTR value);
// The same pair for a LONG property. SizeKeypad uses it too, purely for the shape of its
// accessors. Both macros are undefined after the list so that they don't leak into files that
// include this header.
#define SHMI_HISLOG_LONG(Name)                                                                                         \
    LONG Get##Name();                                                                                                  \
    void Set##Name(LONG value);
    SHMI_HISLOG_TEXT(HisLogTimeColName)
    SHMI_HISLOG_TEXT(HisLogMSecColName)
    SHMI_HISLOG_TEXT(HisLogLocalTimeColName)
    SHMI_HISLOG_TEXT(HisLogUserColName)
    SHMI_HISLOG_TEXT(HisLogEventTypeColName)
    SHMI_HISLOG_TEXT(HisLogEventTypeNumColName)
    SHMI_HISLOG_TEXT(HisLogDescriptionColName)
    SHMI_HISLOG_TEXT(HisLogSubEventTypeColName)
    SHMI_HISLOG_TEXT(HisLogCommentColName)
    SHMI_HISLOG_TEXT(HisLogDurationColName)
    SHMI_HISLOG_TEXT(HisLogUniqueIDColName)
    SHMI_HISLOG_TEXT(HisLogTransactionIDColName)
    SHMI_HISLOG_TEXT(HisLogAlarmTable)
    SHMI_HISLOG_TEXT(HisLogDriverTable)
    SHMI_HISLOG_TEXT(HisLogSysTable)
    SHMI_HISLOG_LONG(HisLogAlarmsDurationDays)
    SHMI_HISLOG_LONG(HisLogAlarmsDurationHours)
    SHMI_HISLOG_LONG(HisLogAlarmsDurationMinutes)
    SHMI_HISLOG_LONG(HisLogDriversDurationDays)
    SHMI_HISLOG_LONG(HisLogDriversDurationHours)
    SHMI_HISLOG_LONG(HisLogDriversDurationMinutes)
    SHMI_HISLOG_LONG(HisLogSystemsDurationDays)
    SHMI_HISLOG_LONG(HisLogSystemsDurationHours)
    SHMI_HISLOG_LONG(HisLogSystemsDurationMinutes)
    SHMI_HISLOG_LONG(SizeKeypad)
#undef SHMI_HISLOG_TEXT
#undef SHMI_HISLOG_LONG
    BOOL GetHisLogUseIMDB();

    BOOL IsInStoppingMode();
    BOOL IsRunning();
    BOOL RunningOnCE();
    LPDISPATCH GetAlarm(LPCTSTR name);
    LPDISPATCH GetEvent(LPCTSTR name);
    LPDISPATCH GetScaling(LPCTSTR name);
    LPDISPATCH GetScheduler(LPCTSTR name);
    LPDISPATCH GetUserAndGroup();
    LPDISPATCH GetOPCClient();
    LPDISPATCH GetNull();
    LPDISPATCH GetNullByName(LPCTSTR);
    LPDISPATCH GetNetworkClient();
    LPDISPATCH GetNetworkServer();
    LPDISPATCH GetDriverInterface(LPCTSTR name);
    LPDISPATCH GetRealTimeDB();
    LPDISPATCH GetIOPortInterface();
    BSTR GetProjectFileName();
    BSTR GetProjectTitle();
    BSTR GetStringFromID(LPCTSTR id);
    // The id comes first and the new text last, the order MFC uses for the setter of a
    // parameterised property.
    void SetStringFromID(LPCTSTR id, LPCTSTR text);
    BSTR GetActiveLanguage();
    void SetActiveLanguage(LPCTSTR language);
    void AckAllAlarms();
    void ResetAllAlarms();
    LPDISPATCH GetLastAlarmOn();
    BSTR GetCurrentListAlarms();
    BOOL IsAlarmAreaON(LPCTSTR server, LPCTSTR area);
    BOOL IsAlarmAreaActive(LPCTSTR server, LPCTSTR area);
    // A VARIANT parameter can also carry an omitted argument, which COM passes as VT_ERROR with
    // DISP_E_PARAMNOTFOUND.
    VARIANT CurDir(const VARIANT& drive);
    LPDISPATCH GetHisLogADOConn();
    BOOL PlaySoundFile(LPCTSTR file, BOOL async, BOOL loop);
    BOOL StopPlaySoundFile();
    BOOL SendDispatcherMessage(LPCTSTR media, LPCTSTR message, LPCTSTR user, LONG severity);
    BOOL StartAlarmDispatcher();
    BOOL AddSysLogMessage(LPCTSTR message);
    SHORT GetAppTimeZone();
    BOOL SetRemoteAccess(BOOL value);
    BOOL SetRemoteChat(BOOL value);

    DECLARE_DISPATCH_MAP()

private:
    // The document for one call, or null once orphaned. The document's
    // destruction waits for calls that hold it.
    class Use;
    // True stands for orphaned: IsOrphaned returns the flag as it is, and a new object starts with
    // false. Being atomic, it can be read without m_useLock.
    std::atomic<bool> m_bOwnsDocument{false};
    // Not atomic, unlike the flag above, so a read that can overlap a write on another thread
    // needs a lock to order the two.
    CWdeDoc* m_pDocument;
    // Recursive, so a thread that already holds it can enter another member, for example when a
    // script started by one call uses this object again. A plain mutex must not be locked twice by
    // the same thread.
    std::recursive_mutex m_useLock;
};
