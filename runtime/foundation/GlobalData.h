// CGlobalData: the one process-wide settings object of the runtime, with the
// settings read from the program's XML settings file, the locale separators,
// the run-time state other subsystems park in it, and the logging members that
// turn a string-table message into a line on an output-window page.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/Printf.h"
#include "platform/mfc/String.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

class IOutputWindow;
class COleDateTime;
class CWdeDoc;

// Colour classes of output-window lines.
enum : int {
    LOG_COLOUR_NORMAL = -1,
    LOG_COLOUR_INVERTED = 0,
    LOG_COLOUR_MESSAGE = 1,
    LOG_COLOUR_ALARM = 2,
    LOG_COLOUR_DRIVER = 3,
};

// Loads the message with the given ID and formats it with the values; an ID the
// string table lacks gives an empty text.
CString FormatResourceStringV(UINT id, const plat::FormatArg* args, size_t count);
template <class... A>
CString FormatResourceString(UINT id, const A&... args) {
    auto list = plat::MakeFormatArgs(args...);
    return FormatResourceStringV(id, list.data(), list.size());
}

// Formats the message and shows it in the application's message box; returns the
// ID of the button pressed.
int MessageBoxFormatV(UINT id, UINT helpId, UINT type, const plat::FormatArg* args, size_t count);
template <class... A>
int MessageBoxFormat(UINT id, UINT helpId, UINT type, const A&... args) {
    auto list = plat::MakeFormatArgs(args...);
    return MessageBoxFormatV(id, helpId, type, list.data(), list.size());
}

// Shows a text that is already composed (never used as a format).
int MessageBoxText(const CString& text, UINT type, UINT helpId = 0);

// The box is the installed IMessageBox (runtime/foundation/RuntimeServices.h);
// without one it is the application's box, or the window layer's under the
// application's title when there is no application.

class CGlobalData {
public:
    CGlobalData();
    virtual ~CGlobalData();
    CGlobalData(const CGlobalData&) = delete;
    CGlobalData& operator=(const CGlobalData&) = delete;

    // Reads every key of the settings file (registry profile, then the built-in
    // default, for a key the file lacks). Called once on the UI thread.
    void LoadSettings();
    void RefreshLocaleSettings();

    // The locale's texts: the short date format, the time format and the
    // locale name (language "-" country). The system-variable thread
    // refreshes them once a second while any thread reads them, so they are
    // handed out as copies. A set value stands until the next refresh.
    CString ShortDateFormat() const;
    CString TimeFormat() const;
    CString LocaleName() const;
    void SetShortDateFormat(const CString& format);
    void SetTimeFormat(const CString& format);
    void SetLocaleName(const CString& name);

    // ---- Logging. Log* members return TRUE when the output window exists (the
    // line was handed to it) and FALSE before it does (the text is dropped).
    BOOL LogSystemText(const CString& text, int colour = LOG_COLOUR_NORMAL, BOOL history = FALSE);
    BOOL LogOPCClientText(const CString& text, int colour = LOG_COLOUR_NORMAL);
    BOOL LogDBMSText(const CString& text, int colour = LOG_COLOUR_NORMAL);

    CString FormatSystemMessageV(UINT id, const plat::FormatArg* args, size_t count);
    BOOL LogSystemMessageV(UINT id, int colour, const plat::FormatArg* args, size_t count);
    BOOL LogOPCClientMessageV(UINT id, int colour, const plat::FormatArg* args, size_t count);
    BOOL LogNetServicesMessageV(UINT id, int colour, const plat::FormatArg* args, size_t count);
    BOOL LogNetClientMessageV(UINT id, int colour, const plat::FormatArg* args, size_t count);
    BOOL LogUsersMessageV(UINT id, int colour, const plat::FormatArg* args, size_t count);
    BOOL LogDBMSMessageV(UINT id, int colour, const plat::FormatArg* args, size_t count);

    // Formats the message; the line goes to the System page (colour -1) when the
    // output window exists.
    template <class... A>
    CString FormatSystemMessage(UINT id, const A&... args) {
        auto list = plat::MakeFormatArgs(args...);
        return FormatSystemMessageV(id, list.data(), list.size());
    }
    // Every "%1" of the loaded text becomes "%s" before formatting (System only).
    template <class... A>
    BOOL LogSystemMessage(UINT id, int colour, const A&... args) {
        auto list = plat::MakeFormatArgs(args...);
        return LogSystemMessageV(id, colour, list.data(), list.size());
    }
    template <class... A>
    BOOL LogOPCClientMessage(UINT id, int colour, const A&... args) {
        auto list = plat::MakeFormatArgs(args...);
        return LogOPCClientMessageV(id, colour, list.data(), list.size());
    }
    template <class... A>
    BOOL LogNetServicesMessage(UINT id, int colour, const A&... args) {
        auto list = plat::MakeFormatArgs(args...);
        return LogNetServicesMessageV(id, colour, list.data(), list.size());
    }
    template <class... A>
    BOOL LogNetClientMessage(UINT id, int colour, const A&... args) {
        auto list = plat::MakeFormatArgs(args...);
        return LogNetClientMessageV(id, colour, list.data(), list.size());
    }
    template <class... A>
    BOOL LogUsersMessage(UINT id, int colour, const A&... args) {
        auto list = plat::MakeFormatArgs(args...);
        return LogUsersMessageV(id, colour, list.data(), list.size());
    }
    template <class... A>
    BOOL LogDBMSMessage(UINT id, int colour, const A&... args) {
        auto list = plat::MakeFormatArgs(args...);
        return LogDBMSMessageV(id, colour, list.data(), list.size());
    }

    // ---- Settings and run-time state (members in the order the runtime keeps them).
    int m_nShowSIP = 1;
    CWdeDoc* m_pDoc = nullptr;
    CString m_strUIUserName;
    std::atomic<bool> m_bRunning{false};
    bool m_bStartOption = false;
    bool m_bSafeMode = false;
    std::atomic<bool> m_bStartupComplete{false};
    int m_nLogPixelsX = 96, m_nLogPixelsY = 96;
    std::atomic<char16_t> m_chListSep{u','};
    std::atomic<char16_t> m_chTimeSep{u':'};
    std::atomic<char16_t> m_chDateSep{u'/'};
    std::atomic<char16_t> m_chDecimalSep{u'.'};
    std::atomic<char16_t> m_chThousandSep{u','};
    // The time zone's offsets; the refresh rewrites them while any thread
    // reads them.
    std::atomic<LONG> m_nUTCOffsetHours{0};
    std::atomic<LONG> m_nUTCOffsetMinutes{0};
    UINT m_nFloatingPointPrecision = 0;
    CString m_strEditUsersExe;
    UINT m_nMaxILInstruction = 100;
    UINT m_nILSleep = 50;
    // Serialises the creation of the process-wide in-memory database instance.
    std::mutex m_databaseLock;
    int m_nHorzSize = 0, m_nVertSize = 0, m_nHorzRes = 0, m_nVertRes = 0;
    int m_nPixelPitchX = 0, m_nPixelPitchY = 0;
    // Registered by LoadSettings; the main frame and its status bar use it.
    CString m_strWndClassName;
    HCURSOR m_hScreenCursor = nullptr;
    CString m_strPdfViewer;
    // The general alarm sound file; empty: "alarm.wav" in the program folder.
    CString m_strAlarmSound;
    bool m_bUseScreenCacheFile = false;
    bool m_bUseMouseGestureOnScreen = false;
    UINT m_nMaxGestureSpeedRate = 200;
    bool m_bUseOffScreenMem = true;
    bool m_bSelectAllTextOnEdit = false;
    bool m_bCheckCoveredOnClick = true;
    bool m_bNoAlarmStatusOnACK = false;
    bool m_bUseGroupDescription = false;
    // The project may set the clock (General "AllowClockSetting": this
    // process's clock only) and shut the machine down (General
    // "AllowShutDownOS"); both off unless the settings file turns them on.
    bool m_bAllowClockSetting = false;
    bool m_bAllowShutDownOS = false;
    UINT m_nHelpTerminatingCounter = 5;
    bool m_bHelpTrace = true;
    bool m_bOPCClientTrace = false;
    UINT m_nOPCWriteMaxBuffer = 1;
    bool m_bEscapeKeyDownFreeUI = true;
    bool m_bBasicScriptTrace = false;
    DWORD m_dwUIThreadId = 0;
    UINT m_nNumberShade = 16;
    UINT m_nBrightnessOffset = 50;
    UINT m_nMaxTimeStartupDrivers = 20000;
    UINT m_nBlinkTypeSlow = 2000, m_nBlinkTypeMedium = 1000, m_nBlinkTypeFast = 500;
    bool m_bUsePCSpeaker = true;
    bool m_bDontRemoveOPCItems = true;
    CString m_strADOCEProvider;
    CString m_strADOCEDataSourceExt;
    CString m_strADOCEExtendedOptions;
    bool m_bDBComponentsPresent = false;
    bool m_bSQLServerProvider = false;
    bool m_bScriptEnginePresent = false;
    UINT m_nMaxAvailVirtual = 5000000;
    bool m_bDontUseDecorativeFont = true;
    UINT m_nMaxCacheFont = 0;
    UINT m_nMaxObjectCacheOverSize = 100;
    UINT m_nTimerEventFrequence = 10;  // kept as 10 / the key's value
    UINT m_nMaxNumTimerEvents = 10;
    UINT m_nMaxProcessingLogLine = 100;
    UINT m_nTimeToWaitAfterODBCError = 10000;
    UINT m_nODBCMaxReadingChars = 2048;
    char16_t m_chSQLOpenBracket = u'[';
    char16_t m_chSQLCloseBracket = u']';
    bool m_bODBCUseBooleanForBitTag = false;
    std::atomic<bool> m_bLowMemoryLatch{false};
    bool m_bCreateSharedVariables = false;
    bool m_bNotSharedRetentive = false;
    bool m_bWebServiceClientBlockUIOnLoading = false;
    CString m_strAppTitle;
    BYTE* m_pInputArea = nullptr;
    BYTE* m_pOutputArea = nullptr;
    BYTE* m_pFlagArea = nullptr;
    UINT m_nInputAreaSize = 0, m_nOutputAreaSize = 0, m_nFlagAreaSize = 0;
    UINT m_nDefaultNewNumInput = 32768;
    UINT m_nDefaultNewNumOutput = 32768;
    UINT m_nDefaultNewNumFlag = 32768;
    UINT m_nGridSizeX = 10, m_nGridSizeY = 10;

    // Pool limits, one per pool key, in the declared order of the runtime.
    UINT m_nDrawRecthHeap = 0, m_nDrawAlarmWndhHeap = 0, m_nDrawBannerhHeap = 0, m_nDrawHisLogWndhHeap = 0,
         m_nDrawDLWndhHeap = 0, m_nDrawRecipeWndhHeap = 0, m_nDrawTraceDBWndhHeap = 0, m_nDrawButtonhHeap = 0,
         m_nDrawIPCamerahHeap = 0;
    bool m_bOldStretchImageSize = false;
    UINT m_nDrawPolyhHeap = 0, m_nDrawOcxObjhHeap = 0, m_nDrawGrouphHeap = 0, m_nDrawWholeSynObjhHeap = 0,
         m_nDrawTrendObjhHeap = 0, m_nDrawGaugeObjhHeap = 0, m_nDrawEditBoxObjhHeap = 0, m_nDrawTabObjhHeap = 0,
         m_nDrawHourSelectorhHeap = 0, m_nDrawListBoxhHeap = 0, m_nDrawGridBoxhHeap = 0, m_nDrawDynamicHeap = 0,
         m_nVariableObjHeap = 0, m_nAlarmObjHeap = 0, m_nDrawScriptHeap = 0, m_nAlarmScriptHeap = 0,
         m_nOPCItemObjectsHeap = 0, m_nOPCGroupObjectsHeap = 0, m_nOPCObjectsHeap = 0;

    UINT m_nRowsOneColor = 0;
    std::atomic<bool> m_bPowerOffRequest{false};
    std::atomic<bool> m_bRestartRequest{false};
    CString m_strRestartProject;
    void* m_pMainWnd = nullptr;
    UINT m_nMaxAppInstances = 100;
    UINT m_nMaxLoginFailed = 3;
    // Null until the main frame has created the output window.
    std::atomic<IOutputWindow*> m_pOutputWnd{nullptr};
    CString m_strHostName;  // under m_hostNameLock
    std::mutex m_hostNameLock;

    // The command line that restarts the program with the restart project:
    // the module path, " -r", a blank and the project path in double quotes.
    CString GetRestartCommandLine() const;

    // Date and time texts of the user's default locale: the time always in
    // 24-hour form, the date in the short form. An all-zero SYSTEMTIME gives an
    // empty text; a time the locale formatter refuses gives two-digit fields
    // joined by the separators above (the year in full).
    CString FormatTime(const SYSTEMTIME& st) const;
    CString FormatDate(const SYSTEMTIME& st) const;
    // Empty text for a date that is not valid.
    CString FormatOleTime(const COleDateTime& date) const;
    CString FormatOleDate(const COleDateTime& date) const;

    // The local host name, asked once and kept.
    CString GetHostName();

    // The available virtual memory of the system, and whether it is below
    // MaxAvailVirtual: what the command interpreter and the scripts test
    // before they take more memory.
    static SIZE_T GetAvailableVirtual();
    bool IsVirtualMemoryLow() const { return GetAvailableVirtual() < SIZE_T(m_nMaxAvailVirtual); }
    // Tests stand in for the system's figure; null restores it.
    static void SetAvailableVirtualProbe(SIZE_T (*probe)());

    // ---- The operator's entries (the installed IOperatorEntry of
    // runtime/foundation/RuntimeServices.h; without one nobody can answer:
    // FALSE, and -1 for the comments, whose callers then show their own
    // dialog). Any thread; blocks until the operator answers.
    BOOL AlphaNumericEntry(CString& value, BOOL reserved, BOOL isPassword, const char16_t* title, UINT maxChars);
    BOOL NumericEntry(double& value, BOOL reserved, const char16_t* title, double* maxValue, double* minValue,
                      const char16_t* mask, BYTE variableType);
    int TraceCommentEntry(double currentValue, double changingValue, const CString& title,
                          const CString& changingObject, CString& comment, const char16_t* mask, BYTE variableType);
    int AckCommentEntry(const CString& title, const CString& state, const CString& help, const CString& timeOn,
                        const CString& timeOff, BOOL& useForAll, CString& comment);

private:
    BOOL ToOutput(UINT pageId, const CString& text, int colour);

    mutable std::mutex m_localeLock;
    CString m_strShortDateFormat{u"M/d/yyyy"};  // under m_localeLock
    CString m_strTimeFormat{u"h:mm:ss tt"};  // under m_localeLock
    CString m_strLocaleName;  // under m_localeLock
};

// The one object.
CGlobalData& GetGlobalData();

// TRUE for an empty name, "localhost", "127.0.0.1", the local host name and
// the address texts of this computer (names compared ignoring case).
BOOL IsLocalHostName(const CString& name);

// Adds the foundation's messages to the string table (once; the constructor
// of the settings object calls it).
void RegisterFoundationStrings();
