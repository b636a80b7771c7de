// CLogWindowBase: what the historical-log and trace windows share over the
// list-window frame. Both page through the rows of one database query, with
// a Refresh and a Filter button (F5 and F2), the same script events, the same
// translatable texts and the same database connection. A kind says what its
// query is, how it loads it and which name and state image it shows.
#pragma once

#include "platform/mfc/OleDateTime.h"
#include "runtime/drawing/viewers/ListWindowFrame.h"
#include "runtime/drawing/viewers/ViewerStation.h"

#include <memory>
#include <unordered_map>
#include <vector>

class CSQLDatabase;
class CWdeDoc;
class CSQLRecordset;
class IInMemoryDatabase;
struct CSQLException;

// The two buttons of the log and trace windows, in bar order.
enum : int { LOGWND_BUTTON_REFRESH = 0, LOGWND_BUTTON_FILTER = 1 };
// Their script events, after the common ones.
enum : int { LOGWND_EVENT_REFRESH = 28, LOGWND_EVENT_FILTER = 29 };

class CLogWindowBase : public CListWindowFrame, public IViewerStationClient {
public:
    CLogWindowBase();
    explicit CLogWindowBase(const RECT& rect);
    ~CLogWindowBase() override;

    // ---- what a kind says about itself ----
    // The string of the kind's type text (also the prefix of an unnamed
    // window's name).
    virtual UINT GetTypeTextId() const = 0;
    // Starts a load: clears the rows, opens the database and registers the
    // window with its screen's timer; false when the window is hidden, a
    // load runs or the database cannot be read.
    virtual bool LoadData() = 0;
    // One row of the running load; false once the load ended.
    virtual bool LoadStep() = 0;

    // ---- the property-owner and drawing-object operations ----
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    void GetName(CString& name) override;
    void GetTextStrings(CMapStringToString& map) override;
    void ReplaceTextStrings(const CMapStringToString& map) override;
    BOOL GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) override;
    BOOL StartRuntime(BOOL firstStart) override;
    void StopRuntime() override;
    BOOL OnVariableValueChanged(CDBVariableObj* variable) override;
    BOOL OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void SetVisible(BOOL show) override;
    // A symbol of the same kind gives its list font unless texts are kept.
    BOOL CopyStyleFrom(CDrawObj* symbol, CDrawObj* keep, const CString& pubName, DWORD keepFlags, int& counter,
                       BOOL children) override;

    // ---- the frame ----
    CString GetDefaultButtonCaption(int button) const override;
    bool GetButtonIcons(int button, bool enabled, UINT (&ids)[3]) const override;
    bool IsButtonLaidOut(int button) override;
    void RunButtonAction(int button) override { RunButton(button); }
    void Refresh() override { LoadData(); }
    void OnControlCreated() override;

    bool IsLoading() const { return LoadRunning != 0; }
    // The time column sorts by the rows' times, the other columns by their
    // texts: a time's text ("1/1/2027 9:59:00 PM") does not sort as time.
    int CompareRows(int item1, int kind, int item2) override;
    // The kind's time column; -1: none.
    virtual int GetTimeField() const { return -1; }
    // The Filter command, once the script event allowed it (none by default).
    virtual void ShowFilterDialog() {}
    // The filter dialog runs modally (tests answer it); null: the dialog.
    using FilterDialogRunner = INT_PTR (*)(class CDBFilter& dialog);
    static void SetFilterDialogRunner(FilterDialogRunner runner);
    static INT_PTR RunFilterDialog(class CDBFilter& dialog);
    // On a copy served to a network client the filter is not offered: the
    // client is told and true comes back.
    bool RefuseFilterOnClientCopy();

    // ---- another station's log through its network server (LogWindowNet.cpp) ----
    // Bind and unbind: the registry entry and the channel of the server.
    void ConnectNetworkServer();
    void DisconnectNetworkServer();
    void LogOffServer();
    void SendLogOn();
    void SendRowsRequest();
    // Shows the next received record; false once the text is used up.
    bool ProcessNextRecord();
    void OnServerReply(UINT code, UINT param1, UINT result, const CString& text) override;
    void OnServerTimeout(UINT code) override;
    void OnServerError(UINT code, long error) override;
    // The kind's request: its code, its text, and the row of one record.
    virtual UINT GetRowsRequestCode() const { return 0; }
    virtual CString BuildRowsRequestText() const { return CString(); }
    virtual void AddRecordRow(const CString& record) { (void)record; }
    // A refresh while a load runs is refused (true). One that asks for
    // other rows than the request already sent to the server (a script
    // that set the filter as the screen opened) loads again once that
    // load has ended, instead of leaving its rows to the next refresh.
    bool RefusedWhileLoading();
    // A single row at the root that tells the state of a network load.
    void AddStatusRow(const CString& text);
    // Drops a session the server no longer serves, without a log-off.
    void ForgetSession();
    struct NetState : ViewerNetSession {
        // The server's build number from its log-on reply (0: not told).
        DWORD serverBuild = 0;
        // The load runs on the session of an earlier one.
        bool sessionReused = false;
        CString replyText;
        int readPos = 0;
        // The text of the rows request in flight or answered last (empty
        // before it is sent), and a refresh that waits for the load's end.
        CString sentRequest;
        DWORD sentMaxCount = 0;
        bool reloadWanted = false;
    };
    NetState Net;

    // ---- settings both kinds have (the frame keeps its own) ----
    bool IncludeMilliseconds = false;
    CString Project;
    DWORD MaxCount = 1000;
    CString NetworkServer, BackupServer;

    // ---- query state both kinds have (run time only) ----
    CString Query, FilterUser, SortBy;
    COleDateTime FilterFromDate, FilterToDate;

protected:
    // The fields with their default positions, the two buttons, both enabled.
    void InitLogDefaults(const int* defaultPositions, int fieldCount);
    void CopyLogFrom(const CLogWindowBase& source);
    // The "type" element with the "Border" element.
    void SerializeXMLHead(markup::CMarkupArchive& ar);
    // In the "style" element: the captions, then the positions of the
    // fields; their widths; the bar's flags up to Refresh; and from Filter
    // on (the historical-log window stores FlatGrid between the two).
    void SerializeXMLColumns(markup::CMarkupArchive& ar, const char16_t* const* keys, int count);
    void SerializeXMLWidths(markup::CMarkupArchive& ar, const char16_t* const* keys, int count);
    void SerializeXMLBarFlags(markup::CMarkupArchive& ar);
    void SerializeXMLBarRest(markup::CMarkupArchive& ar);
    // The whole "style" element of a kind with no settings of its own in it.
    void SerializeXMLStyle(markup::CMarkupArchive& ar, const char16_t* const* keys, int count);
    // The "Execution" element: the project, the kind's source (its key and
    // text), the row limit and the servers; read back, false when it is
    // missing.
    void StoreXMLExecution(markup::CMarkupArchive& ar, const char16_t* sourceKey, const CString& source);
    bool ReadXMLExecution(markup::CMarkupArchive& ar, const char16_t* sourceKey, CString& source);
    // The bar's flags, size, position and the two button captions.
    void SerializeBar(CArchive& ar);
    void ClampBar();
    void ReportSqlException(CSQLException* e);
    // Drops the recordset and closes the database and the in-memory link.
    void CloseDatabase();
    // Runs the statement on the open database and serves its rows on the
    // screen's timer; a failure is reported, the load ends and false comes
    // back.
    bool StartRowsLoad(const CString& statement);
    // The end of a load: the window leaves the timer and lets go of what
    // the kind does not keep between loads.
    virtual void EndLoad() = 0;
    // The button's script event; its action runs when the event allows it.
    void RunButton(int button);
    // Minutes from universal time to the zone the rows are shown in: the
    // client's on a network-client copy, else the station's.
    int ViewerTimeOffsetMinutes() const;
    // With IncludeMilliseconds: ".mmm" after the shown time.
    void AppendMilliseconds(CString& time, const CString& msec) const;
    // A universal time moved to the viewer's zone and written
    // "yyyy-mm-dd hh:mm:ss"; a text that reads as no date stays as it is.
    void ShowUniversalTime(CString& time) const;
    // The network parts of LoadData and LoadStep.
    static constexpr DWORD kOffScreenLogOnWaitMs = 60000;
    bool StartNetworkLoad();
    bool NetworkLoadStep();
    // Ends the load of a request whose outcome never came, as a time-out.
    void GiveUpRequest();
    void EndNetworkLoad();
    // A time-out or delivery error: its status row and message, then the
    // other server when there is one.
    void OnServerFailure(const CString& text);
    virtual void DeleteAllRows();
    // A row's time (an OLE date) and its milliseconds, for the sort.
    void RememberRowTime(int item, double date, const CString& msec);
    // At the end of a load: its rows on the console trace, when it is on.
    void TraceShownRows();

    BYTE LoadRunning = 0;
    DWORD RowsRead = 0;
    std::unique_ptr<CSQLDatabase> Database;
    std::unique_ptr<CSQLRecordset> Recordset;
    std::unique_ptr<IInMemoryDatabase> Imdb;
    bool LoadUsesImdb = false;
    std::unordered_map<int, double> RowTimes;  // by item
};

// The console trace of a headless runtime, switched with the trace of value
// changes: each load that ends writes the window's rows, as copied to the
// clipboard, on the "System" page, so that an operator without a screen
// sees what the window shows. Off by default.
void SetLogWindowRowTrace(bool on);

// The shared pieces of the log and trace windows.
namespace logwnd {
// The text of a database error for the DBMS page: its first text, a blank
// line, its second text.
CString SqlErrorText(const CSQLException* e);
// The Refresh and Filter buttons of a new window.
void InitButtons(std::vector<ListButtonSetting>& buttons);
// "$(id)" in a text replaced by that string of the project; unknown ids
// stay as they are.
CString ExpandStringReferences(const CString& text, CWdeDoc* project);
}  // namespace logwnd
