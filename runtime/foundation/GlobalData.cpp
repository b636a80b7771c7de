// The process-wide settings object: defaults, the settings file, the locale
// values, the exit actions, and the logging members that reach the output
// window.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/ui.h"
#include "platform/ui/WinApp.h"
#include "platform/win32/MemoryStatus.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/LogLines.h"
#include "runtime/foundation/ValueFormat.h"

#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/SettingsProfile.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/ArchiveHost.h"

#include <cstdio>

namespace {

// Headless message box: the text on standard error, answered with OK.
CString Formatted(const CString& format, const plat::FormatArg* args, size_t count) {
    std::u16string out;
    plat::FormatPrintf(out, format.GetString(), args, count);
    return CString(std::move(out));
}

// A locale value: the user's default locale, then the system's value without
// the user's override, then the built-in text.
CString LocaleValue(LCTYPE type, const char16_t* builtIn) {
    char16_t buf[80] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buf, 80) > 0 && buf[0] != 0) return CString(buf);
    if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, type | LOCALE_NOUSEROVERRIDE, buf, 80) > 0 && buf[0] != 0)
        return CString(buf);
    return CString(builtIn);
}

bool FlagKey(CSettingsProfile& app, const char16_t* section, const char16_t* key, bool current) {
    return app.GetProfileInt(section, key, current ? 1 : 0) != 0;
}

}  // namespace

namespace {

// The XML archive's number format and failure reports come from the
// settings object: a message box while the project is not running (and for
// a failed open of a named file), the System page otherwise.
class SettingsArchiveHost final : public markup::IArchiveHost {
public:
    char16_t DecimalSeparator() const override { return GetGlobalData().m_chDecimalSep.load(); }
    UINT FloatingPointPrecision() const override { return GetGlobalData().m_nFloatingPointPrecision; }
    void FileError(const CString& text, bool prompt) override {
        CGlobalData& settings = GetGlobalData();
        if (!settings.m_bRunning.load() || prompt)
            MessageBoxText(text, 0x30);
        else
            settings.LogSystemText(text, -1);
    }
    void ParseError(const CString& fileName, const CString& error) override {
        GetGlobalData().LogSystemMessage(139, LOG_COLOUR_NORMAL, fileName, error);
    }
    void InternalError(const CString& sourceFile, int line) override {
        MessageBoxFormat(133, 0, 0x10, sourceFile, line);
    }
};

SettingsArchiveHost g_archiveHost;
const CGlobalData* g_settingsObject = nullptr;

}  // namespace

CGlobalData& GetGlobalData() {
    static CGlobalData data;
    // The process's settings object serves the XML archive while it lives.
    static const bool installed = [] {
        g_settingsObject = &data;
        markup::SetArchiveHost(&g_archiveHost);
        return true;
    }();
    (void)installed;
    return data;
}

CGlobalData::CGlobalData()
    : m_strEditUsersExe(u"UsersEditor.exe"), m_strPdfViewer(u"\\Windows\\wt6explr.exe /d wt6pdf*.dfr"),
      m_strADOCEProvider(u"Microsoft.SQLSERVER.MOBILE.OLEDB.3.0"), m_strADOCEDataSourceExt(u".sdf"),
      m_strAppTitle(u"SolvaneHMI CE") {
    RegisterFoundationStrings();
}

CGlobalData::~CGlobalData() {
    if (this == g_settingsObject) markup::SetArchiveHost(nullptr);
    if (m_bPowerOffRequest.load()) {
        if (IExitActions* actions = GetExitActions()) actions->PowerOff();
    } else if (m_bRestartRequest.load()) {
        // A failure is not logged: the output window is gone by now.
        if (IExitActions* actions = GetExitActions()) actions->Restart(GetRestartCommandLine());
    }
}

CString CGlobalData::GetRestartCommandLine() const {
    char16_t module[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    // The program path quoted: it has no ".exe" that would end it for the
    // program starter, and may hold blanks.
    CString line(u"\"" + std::u16string(module, n) + u"\"");
    line += u" -r \"";
    line += m_strRestartProject;
    line += u"\"";
    return line;
}

namespace {

bool IsAllZero(const SYSTEMTIME& st) {
    return st.wYear == 0 && st.wMonth == 0 && st.wDayOfWeek == 0 && st.wDay == 0 && st.wHour == 0 && st.wMinute == 0 &&
           st.wSecond == 0 && st.wMilliseconds == 0;
}

CString JoinFields(int a, int b, int c, char16_t sep) {
    CString out;
    out.Format(u"%02d%c%02d%c%02d", a, sep, b, sep, c);
    return out;
}

}  // namespace

CString CGlobalData::FormatTime(const SYSTEMTIME& st) const {
    if (IsAllZero(st)) return CString();
    char16_t buf[64] = {};
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, &st, nullptr, buf, 64) > 0) return CString(buf);
    return JoinFields(st.wHour, st.wMinute, st.wSecond, m_chTimeSep.load());
}

CString CGlobalData::FormatDate(const SYSTEMTIME& st) const {
    if (IsAllZero(st)) return CString();
    char16_t buf[64] = {};
    if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, 64) > 0) return CString(buf);
    return JoinFields(st.wDay, st.wMonth, st.wYear, m_chDateSep.load());
}

CString CGlobalData::FormatOleTime(const COleDateTime& date) const {
    SYSTEMTIME st = {};
    if (date.GetStatus() != COleDateTime::valid || !OleDateTimeToSystemTime(date, st)) return CString();
    return FormatTime(st);
}

CString CGlobalData::FormatOleDate(const COleDateTime& date) const {
    SYSTEMTIME st = {};
    if (date.GetStatus() != COleDateTime::valid || !OleDateTimeToSystemTime(date, st)) return CString();
    return FormatDate(st);
}

void CGlobalData::RefreshLocaleSettings() {
    TIME_ZONE_INFORMATION tz = {};
    const DWORD zone = GetTimeZoneInformation(&tz);
    if (zone != TIME_ZONE_ID_INVALID) {
        m_nUTCOffsetHours = -tz.Bias / 60;
        // Stored once: writers convert row times with it from other threads,
        // and a half-made value is an hour off in daylight saving.
        m_nUTCOffsetMinutes = zone == TIME_ZONE_ID_DAYLIGHT ? -tz.Bias - tz.DaylightBias : -tz.Bias;
    }
    // The locale is asked outside the lock; readers wait only for the copy.
    const CString localeName =
        LocaleValue(LOCALE_SABBREVLANGNAME, u"") + u"-" + LocaleValue(LOCALE_SABBREVCTRYNAME, u"");
    // Each separator is one 16-bit store, so readers on other threads see the
    // old or the new character, never a torn one.
    m_chDecimalSep.store(LocaleValue(LOCALE_SDECIMAL, u".")[0]);
    m_chThousandSep.store(LocaleValue(LOCALE_STHOUSAND, u",")[0]);
    m_chListSep.store(LocaleValue(LOCALE_SLIST, u",")[0]);
    m_chDateSep.store(LocaleValue(LOCALE_SDATE, u"/")[0]);
    m_chTimeSep.store(LocaleValue(LOCALE_STIME, u":")[0]);
    const CString shortDate = LocaleValue(LOCALE_SSHORTDATE, u"M/d/yyyy");
    const CString timeFormat = LocaleValue(LOCALE_STIMEFORMAT, u"h:mm:ss tt");
    std::lock_guard<std::mutex> guard(m_localeLock);
    m_strLocaleName = localeName;
    m_strShortDateFormat = shortDate;
    m_strTimeFormat = timeFormat;
}

CString CGlobalData::ShortDateFormat() const {
    std::lock_guard<std::mutex> guard(m_localeLock);
    return m_strShortDateFormat;
}

CString CGlobalData::TimeFormat() const {
    std::lock_guard<std::mutex> guard(m_localeLock);
    return m_strTimeFormat;
}

CString CGlobalData::LocaleName() const {
    std::lock_guard<std::mutex> guard(m_localeLock);
    return m_strLocaleName;
}

void CGlobalData::SetShortDateFormat(const CString& format) {
    std::lock_guard<std::mutex> guard(m_localeLock);
    m_strShortDateFormat = format;
}

void CGlobalData::SetTimeFormat(const CString& format) {
    std::lock_guard<std::mutex> guard(m_localeLock);
    m_strTimeFormat = format;
}

void CGlobalData::SetLocaleName(const CString& name) {
    std::lock_guard<std::mutex> guard(m_localeLock);
    m_strLocaleName = name;
}

void CGlobalData::LoadSettings() {
    m_dwUIThreadId = GetCurrentThreadId();
    RefreshLocaleSettings();

    // The display's geometry from a screen-compatible DC; without one the
    // built-in values stay, and a zero resolution gives a zero pitch.
    if (HDC dc = CreateCompatibleDC(nullptr)) {
        m_nLogPixelsX = GetDeviceCaps(dc, LOGPIXELSX);
        m_nLogPixelsY = GetDeviceCaps(dc, LOGPIXELSY);
        m_nHorzSize = GetDeviceCaps(dc, HORZSIZE);
        m_nVertSize = GetDeviceCaps(dc, VERTSIZE);
        m_nHorzRes = GetDeviceCaps(dc, HORZRES);
        m_nVertRes = GetDeviceCaps(dc, VERTRES);
        DeleteDC(dc);
    }
    m_nPixelPitchX = m_nHorzRes > 0 ? m_nHorzSize * 100 / m_nHorzRes : 0;
    m_nPixelPitchY = m_nVertRes > 0 ? m_nVertSize * 100 / m_nVertRes : 0;

    CSettingsProfile& app = GetSettingsProfile();
    auto num = [&app](const char16_t* section, const char16_t* key, UINT current) {
        return app.GetProfileInt(section, key, static_cast<int>(current));
    };
    auto text = [&app](const char16_t* section, const char16_t* key, const CString& current) {
        return app.GetProfileString(section, key, current.GetString());
    };
    const char16_t* G = u"General";

    m_nShowSIP = static_cast<int>(num(G, u"ShowSIP", static_cast<UINT>(m_nShowSIP)));
    m_bWebServiceClientBlockUIOnLoading =
        FlagKey(app, G, u"WebServiceClientBlockUIOnLoading", m_bWebServiceClientBlockUIOnLoading);
    m_nMaxProcessingLogLine = num(G, u"MaxProcessingLogLine", m_nMaxProcessingLogLine);
    const CString title = LoadStringResource(319);
    if (!title.IsEmpty()) m_strAppTitle = title;
    m_strAppTitle = text(G, u"AppTitle", m_strAppTitle);
    m_bUseScreenCacheFile = FlagKey(app, G, u"UseScreenCacheFile", m_bUseScreenCacheFile);
    m_bUseMouseGestureOnScreen = FlagKey(app, G, u"UseMouseGestureOnScreen", m_bUseMouseGestureOnScreen);
    m_nMaxGestureSpeedRate = num(G, u"MaxGestureSpeedRate", m_nMaxGestureSpeedRate);
    m_bUseOffScreenMem = FlagKey(app, G, u"UseOffScreenMem", m_bUseOffScreenMem);
    m_bSelectAllTextOnEdit = FlagKey(app, G, u"SelectAllTextOnEdit", m_bSelectAllTextOnEdit);
    m_bCheckCoveredOnClick = FlagKey(app, G, u"CheckCoveredOnClick", m_bCheckCoveredOnClick);
    m_bNoAlarmStatusOnACK = FlagKey(app, G, u"NoAlarmStatusOnACK", m_bNoAlarmStatusOnACK);
    m_bUseGroupDescription = FlagKey(app, G, u"UseGroupDescription", m_bUseGroupDescription);
    m_bAllowClockSetting = FlagKey(app, G, u"AllowClockSetting", m_bAllowClockSetting);
    if (m_bAllowClockSetting) plat::AllowClockOffset(true);
    m_bAllowShutDownOS = FlagKey(app, G, u"AllowShutDownOS", m_bAllowShutDownOS);
    m_nFloatingPointPrecision = num(G, u"FloatingPointPrecision", m_nFloatingPointPrecision);
    m_bEscapeKeyDownFreeUI = FlagKey(app, u"BasicScript", u"EscapeKeyDownFreeUI", m_bEscapeKeyDownFreeUI);
    m_bBasicScriptTrace = FlagKey(app, u"BasicScript", u"Trace", m_bBasicScriptTrace);
    m_bOPCClientTrace = FlagKey(app, u"OPCClient", u"Trace", m_bOPCClientTrace);
    m_nOPCWriteMaxBuffer = num(u"OPCClient", u"WriteMaxBuffer", m_nOPCWriteMaxBuffer);
    m_bHelpTrace = FlagKey(app, u"Help", u"Trace", m_bHelpTrace);
    m_strPdfViewer = text(G, u"PdfViewer", m_strPdfViewer);
    m_strAlarmSound = text(G, u"AlarmSound", m_strAlarmSound);
    m_strADOCEProvider = text(G, u"ADOCEProvider", m_strADOCEProvider);
    {
        CString lower = m_strADOCEProvider;
        lower.MakeLower();
        m_bSQLServerProvider = lower.Str().find(u"sqlserver") != std::u16string::npos;
    }
    m_strADOCEDataSourceExt = text(G, u"ADOCEDataSourceExt", m_strADOCEDataSourceExt);
    m_strADOCEExtendedOptions = text(G, u"ADOCEExtendedOptions", m_strADOCEExtendedOptions);
    m_nMaxAvailVirtual = num(G, u"MaxAvailVirtual", m_nMaxAvailVirtual);
    m_bDontUseDecorativeFont = FlagKey(app, G, u"DontUseDecorativeFont", m_bDontUseDecorativeFont);
    m_nMaxCacheFont = num(G, u"MaxCacheFont", m_nMaxCacheFont);
    m_nHelpTerminatingCounter = num(u"Help", u"TerminatingCounter", m_nHelpTerminatingCounter);
    m_strEditUsersExe = text(G, u"EditUsersExe", m_strEditUsersExe);
    m_nMaxILInstruction = num(G, u"MaxILInstruction", m_nMaxILInstruction);
    m_nILSleep = num(G, u"ILSleep", m_nILSleep);
    m_nNumberShade = num(G, u"NumberShade", m_nNumberShade);
    m_nBrightnessOffset = num(G, u"BrightnessOffset", m_nBrightnessOffset);
    m_nBlinkTypeSlow = num(G, u"BlinkTypeSlow", m_nBlinkTypeSlow);
    m_nBlinkTypeMedium = num(G, u"BlinkTypeMedium", m_nBlinkTypeMedium);
    m_nBlinkTypeFast = num(G, u"BlinkTypeFast", m_nBlinkTypeFast);
    m_nMaxTimeStartupDrivers = num(G, u"MaxTimeStartupDrivers", m_nMaxTimeStartupDrivers);
    // The limits compare as signed: a wrapped negative value is below the floor.
    auto atLeast = [](UINT v, int floor) { return static_cast<int>(v) < floor ? static_cast<UINT>(floor) : v; };
    m_nGridSizeX = atLeast(num(G, u"GridSizeX", m_nGridSizeX), 2);
    m_nGridSizeY = atLeast(num(G, u"GridSizeY", m_nGridSizeY), 2);
    m_bUsePCSpeaker = FlagKey(app, G, u"UsePCSpeaker", m_bUsePCSpeaker);
    m_nTimeToWaitAfterODBCError = num(G, u"TimeToWaitAfterODBCError", m_nTimeToWaitAfterODBCError);
    m_nODBCMaxReadingChars = num(G, u"ODBCMaxReadingChars", m_nODBCMaxReadingChars);
    m_bODBCUseBooleanForBitTag = FlagKey(app, G, u"ODBCUseBooleanForBitTag", m_bODBCUseBooleanForBitTag);
    m_bDontRemoveOPCItems = FlagKey(app, G, u"DontRemoveOPCItems", m_bDontRemoveOPCItems);
    m_bCreateSharedVariables = FlagKey(app, G, u"CreateSharedVariables", m_bCreateSharedVariables);
    m_bNotSharedRetentive = FlagKey(app, G, u"NotSharedRetentive", m_bNotSharedRetentive);
    {
        // The key holds a frequency 1..10; the divisor kept is 10 / frequency.
        int frequency = static_cast<int>(num(G, u"TimerEventFrequence", 1));
        frequency = frequency < 1 ? 1 : (frequency > 10 ? 10 : frequency);
        m_nTimerEventFrequence = static_cast<UINT>(10 / frequency);
    }
    m_nMaxNumTimerEvents = atLeast(num(G, u"MaxNumTimerEvents", m_nMaxNumTimerEvents), 1);
    m_nDefaultNewNumInput = atLeast(num(G, u"DefaultNewNumInput", m_nDefaultNewNumInput), 10);
    m_nDefaultNewNumOutput = atLeast(num(G, u"DefaultNewNumOutput", m_nDefaultNewNumOutput), 10);
    m_nDefaultNewNumFlag = atLeast(num(G, u"DefaultNewNumFlag", m_nDefaultNewNumFlag), 10);
    m_nMaxObjectCacheOverSize = num(G, u"MaxObjectCacheOverSize", m_nMaxObjectCacheOverSize);

    struct PoolKey {
        const char16_t* key;
        UINT CGlobalData::*member;
    };
    static const PoolKey kPoolsBefore[] = {
        {u"DrawScriptHeap", &CGlobalData::m_nDrawScriptHeap},
        {u"AlarmScriptHeap", &CGlobalData::m_nAlarmScriptHeap},
        {u"DrawRecthHeap", &CGlobalData::m_nDrawRecthHeap},
        {u"DrawButtonhHeap", &CGlobalData::m_nDrawButtonhHeap},
        {u"DrawAlarmWndhHeap", &CGlobalData::m_nDrawAlarmWndhHeap},
        {u"DrawBannerhHeap", &CGlobalData::m_nDrawBannerhHeap},
        {u"DrawHisLogWndhHeap", &CGlobalData::m_nDrawHisLogWndhHeap},
        {u"DrawDLWndhHeap", &CGlobalData::m_nDrawDLWndhHeap},
        {u"DrawRecipeWndhHeap", &CGlobalData::m_nDrawRecipeWndhHeap},
        {u"DrawTraceDBWndhHeap", &CGlobalData::m_nDrawTraceDBWndhHeap},
        {u"DrawIPCamerahHeap", &CGlobalData::m_nDrawIPCamerahHeap},
    };
    static const PoolKey kPoolsAfter[] = {
        {u"DrawPolyhHeap", &CGlobalData::m_nDrawPolyhHeap},
        {u"DrawOcxObjhHeap", &CGlobalData::m_nDrawOcxObjhHeap},
        {u"DrawGrouphHeap", &CGlobalData::m_nDrawGrouphHeap},
        {u"DrawWholeSynObjhHeap", &CGlobalData::m_nDrawWholeSynObjhHeap},
        {u"DrawTrendObjhHeap", &CGlobalData::m_nDrawTrendObjhHeap},
        {u"DrawGaugeObjhHeap", &CGlobalData::m_nDrawGaugeObjhHeap},
        {u"DrawEditBoxObjhHeap", &CGlobalData::m_nDrawEditBoxObjhHeap},
        {u"DrawTabObjhHeap", &CGlobalData::m_nDrawTabObjhHeap},
        {u"DrawHourSelectorhHeap", &CGlobalData::m_nDrawHourSelectorhHeap},
        {u"DrawListBoxhHeap", &CGlobalData::m_nDrawListBoxhHeap},
        {u"DrawGridBoxhHeap", &CGlobalData::m_nDrawGridBoxhHeap},
        {u"DrawDynamicHeap", &CGlobalData::m_nDrawDynamicHeap},
        {u"VariableObjHeap", &CGlobalData::m_nVariableObjHeap},
        {u"AlarmObjHeap", &CGlobalData::m_nAlarmObjHeap},
        {u"OPCItemObjectsHeap", &CGlobalData::m_nOPCItemObjectsHeap},
        {u"OPCGroupObjectsHeap", &CGlobalData::m_nOPCGroupObjectsHeap},
        {u"OPCObjectsHeap", &CGlobalData::m_nOPCObjectsHeap},
    };
    for (const PoolKey& p : kPoolsBefore) this->*p.member = num(G, p.key, this->*p.member);
    m_bOldStretchImageSize = FlagKey(app, G, u"OldStretchImageSize", m_bOldStretchImageSize);
    for (const PoolKey& p : kPoolsAfter) this->*p.member = num(G, p.key, this->*p.member);

    m_nMaxAppInstances = num(G, u"MaxAppInstances", m_nMaxAppInstances);
    m_nMaxLoginFailed = num(G, u"MaxLoginFailed", m_nMaxLoginFailed);
    // The program has no cursor resources of its own: screens show the arrow.
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    m_strWndClassName = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, arrow);
    m_hScreenCursor = arrow;
    m_nRowsOneColor = num(G, u"RowsOneColor", m_nRowsOneColor);
}

// ---- Logging -------------------------------------------------------------

CString FormatResourceStringV(UINT id, const plat::FormatArg* args, size_t count) {
    return Formatted(LoadStringResource(id), args, count);
}

int MessageBoxFormatV(UINT id, UINT helpId, UINT type, const plat::FormatArg* args, size_t count) {
    return MessageBoxText(FormatResourceStringV(id, args, count), type, helpId);
}

int MessageBoxText(const CString& text, UINT type, UINT helpId) {
    if (IMessageBox* box = GetInstalledMessageBox()) return box->Show(text, type, helpId);
    // The application's box, so its message-box hook sees every box.
    if (AfxGetApp()) return AfxMessageBox(text.GetString(), type, helpId);
    return ::MessageBoxW(nullptr, text.GetString(), GetGlobalData().m_strAppTitle.GetString(), type);
}

BOOL CGlobalData::ToOutput(UINT pageId, const CString& text, int colour) {
    const CString line = CutLongLogText(text);
    IOutputWindow* window = m_pOutputWnd.load();
    // Before the output window exists (an early refusal of the settings
    // file, the boot file), the line is not lost.
    if (window == nullptr) return KeepEarlyLine(pageId, line, colour);
    window->AddPageLine(pageId, line, colour);
    return TRUE;
}

BOOL CGlobalData::LogSystemText(const CString& text, int colour, BOOL history) {
    const BOOL shown = ToOutput(IDS_PAGE_SYSTEM, text, colour);
    if (history && m_bRunning.load() && colour == LOG_COLOUR_NORMAL)
        if (CWdeDoc* doc = m_pDoc)
            if (IProjectLink* project = GetProjectLink())
                project->AddSysLogMessage(doc, text, LOG_TARGET_PRINTER | LOG_TARGET_HISTORY);
    return shown;
}

BOOL CGlobalData::LogOPCClientText(const CString& text, int colour) {
    return ToOutput(IDS_PAGE_OPC_CLIENT, text, colour);
}

BOOL CGlobalData::LogDBMSText(const CString& text, int colour) { return ToOutput(IDS_PAGE_DBMS_LOG, text, colour); }

CString CGlobalData::FormatSystemMessageV(UINT id, const plat::FormatArg* args, size_t count) {
    const CString text = FormatResourceStringV(id, args, count);
    ToOutput(IDS_PAGE_SYSTEM, text, LOG_COLOUR_NORMAL);
    return text;
}

BOOL CGlobalData::LogSystemMessageV(UINT id, int colour, const plat::FormatArg* args, size_t count) {
    // Texts written for the positional form of other message routines take
    // their one string value as %1 here.
    CString format = LoadStringResource(id);
    format.Replace(u"%1", u"%s");
    return ToOutput(IDS_PAGE_SYSTEM, Formatted(format, args, count), colour);
}

BOOL CGlobalData::LogOPCClientMessageV(UINT id, int colour, const plat::FormatArg* args, size_t count) {
    return ToOutput(IDS_PAGE_OPC_CLIENT, FormatResourceStringV(id, args, count), colour);
}

BOOL CGlobalData::LogNetServicesMessageV(UINT id, int colour, const plat::FormatArg* args, size_t count) {
    return ToOutput(IDS_PAGE_NET_SERVICES, FormatResourceStringV(id, args, count), colour);
}

BOOL CGlobalData::LogNetClientMessageV(UINT id, int colour, const plat::FormatArg* args, size_t count) {
    return ToOutput(IDS_PAGE_NET_CLIENT, FormatResourceStringV(id, args, count), colour);
}

BOOL CGlobalData::LogUsersMessageV(UINT id, int colour, const plat::FormatArg* args, size_t count) {
    return ToOutput(IDS_PAGE_USERS_LOG, FormatResourceStringV(id, args, count), colour);
}

BOOL CGlobalData::LogDBMSMessageV(UINT id, int colour, const plat::FormatArg* args, size_t count) {
    return ToOutput(IDS_PAGE_DBMS_LOG, FormatResourceStringV(id, args, count), colour);
}

CString CGlobalData::GetHostName() {
    // Asked from the UI thread and from the network services' threads.
    std::lock_guard<std::mutex> guard(m_hostNameLock);
    if (m_strHostName.IsEmpty()) m_strHostName = CString(plat::LocalHostName());
    return m_strHostName;
}

namespace {
std::atomic<SIZE_T (*)()> g_availableVirtualProbe{nullptr};
}  // namespace

SIZE_T CGlobalData::GetAvailableVirtual() {
    if (SIZE_T(*probe)() = g_availableVirtualProbe.load()) return probe();
    MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    return status.dwAvailVirtual;
}

void CGlobalData::SetAvailableVirtualProbe(SIZE_T (*probe)()) { g_availableVirtualProbe = probe; }

BOOL CGlobalData::AlphaNumericEntry(CString& value, BOOL reserved, BOOL isPassword, const char16_t* title,
                                    UINT maxChars) {
    IOperatorEntry* entry = GetOperatorEntry();
    return entry ? entry->AlphaNumericEntry(value, reserved, isPassword, title, maxChars) : FALSE;
}

BOOL CGlobalData::NumericEntry(double& value, BOOL reserved, const char16_t* title, double* maxValue, double* minValue,
                               const char16_t* mask, BYTE variableType) {
    IOperatorEntry* entry = GetOperatorEntry();
    return entry ? entry->NumericEntry(value, reserved, title, maxValue, minValue, mask, variableType) : FALSE;
}

int CGlobalData::TraceCommentEntry(double currentValue, double changingValue, const CString& title,
                                   const CString& changingObject, CString& comment, const char16_t* mask,
                                   BYTE variableType) {
    IOperatorEntry* entry = GetOperatorEntry();
    return entry ? entry->TraceCommentEntry(currentValue, changingValue, title, changingObject, comment, mask,
                                            variableType)
                 : -1;
}

int CGlobalData::AckCommentEntry(const CString& title, const CString& state, const CString& help, const CString& timeOn,
                                 const CString& timeOff, BOOL& useForAll, CString& comment) {
    IOperatorEntry* entry = GetOperatorEntry();
    return entry ? entry->AckCommentEntry(title, state, help, timeOn, timeOff, useForAll, comment) : -1;
}

BOOL IsLocalHostName(const CString& name) {
    if (name.IsEmpty() || name.CompareNoCase(u"localhost") == 0 || name.CompareNoCase(u"127.0.0.1") == 0) return TRUE;
    const CString local = GetGlobalData().GetHostName();
    if (!local.IsEmpty() && name.CompareNoCase(local.GetString()) == 0) return TRUE;
    for (const std::u16string& address : plat::LocalIPv4Addresses())
        if (name.Str() == address) return TRUE;
    return FALSE;
}
