// CDrawRecipeWnd: the recipe manager window. A selection box offers the
// names of a recipe's stored rows (the recipe's index column), the list
// shows the chosen row's values one per line (variable, description, value,
// units, minimum, maximum), and up to nine buttons act on it: Activate
// (values into the variables), Read (variables into the list), Refresh,
// Save, Delete, Copy, Paste, Import and Export. Twenty command variables
// run the same commands from the process. The recipe lives in the local
// database or on another station's network server (request 1041). Stored
// under the type name "RecipeWnd"; built on the data-logger window (list,
// columns, layout editing, network link).
#pragma once

#include "runtime/drawing/controls/DrawDisplay.h"
#include "runtime/drawing/datawnd/DataWndButtons.h"
#include "runtime/drawing/datawnd/DataWndCommandLink.h"
#include "runtime/drawing/datawnd/DrawDLRwnd.h"
#include "runtime/drawing/datawnd/RecipeWndJob.h"

#include <functional>
#include <memory>
#include <vector>

class CDBVariableObj;

// The six column kinds, as sub-items and in the settings.
enum RecipeField : int {
    RECIPE_FIELD_VARIABLE = 0,
    RECIPE_FIELD_DESCRIPTION,
    RECIPE_FIELD_VALUE,
    RECIPE_FIELD_UNITS,
    RECIPE_FIELD_MIN,
    RECIPE_FIELD_MAX,
    RECIPE_FIELD_COUNT
};

// The recipe request of another station and its kinds.
enum : UINT { VIEWERNET_RECIPE = 1041 };
enum RecipeRequestKind : UINT { RECIPE_NAMES = 1, RECIPE_VALUES = 2, RECIPE_SAVE = 3, RECIPE_DELETE = 4 };

class CDrawRecipeWnd : public CDrawDLRWnd, public IComboBoxInterface {
    DECLARE_SERIAL(CDrawRecipeWnd)
public:
    // The buttons, in bar order.
    enum Button {
        buttonActivate,
        buttonRead,
        buttonRefresh,
        buttonSave,
        buttonDelete,
        buttonCopy,
        buttonPaste,
        buttonImport,
        buttonExport,
        buttonCount
    };
    // The command variables, in the settings' order.
    enum Command {
        tagActivate,
        tagRead,
        tagRefresh,
        tagSave,
        tagDelete,
        tagCopy,
        tagPaste,
        tagImport,
        tagImportPath,
        tagExport,
        tagExportPath,
        tagMoveFirst,
        tagMoveLast,
        tagMovePrev,
        tagMoveNext,
        tagExecuteQuery,
        tagQueryString,
        tagExecuteFilter,
        tagFilterString,
        tagStatus,
        tagCount
    };
    // The window's script events, after the common ones.
    enum Event {
        eventActivate = 28,
        eventRead,
        eventRefresh,
        eventSave,
        eventDelete,
        eventCopy,
        eventPaste,
        eventImport,
        eventExport,
        eventIndexChanged
    };

    CDrawRecipeWnd();
    explicit CDrawRecipeWnd(const RECT& rect);
    ~CDrawRecipeWnd() override;
    // From the pool tagged "DrawRecipemMngWnd" (General/DrawRecipeWndhHeap).
    static void* operator new(size_t size);
    static void operator delete(void* object, size_t size);

    // ---- the object ----
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return 139; }
    UINT GetTypeTextId() const override;
    void GetName(CString& name) override;
    CViewerCmdTarget* CreateKindAutomation() override;
    const char16_t* GetKindInterfaceName() const override { return u"RecipeWndInterface"; }
    const char16_t* GetKindEventInterfaceName() const override { return u"_RecipeWnd"; }
    BOOL GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) override;
    BOOL GetUsedVariables(CStringList& list) override;
    void GetVariableNames(CMapStringToString& map) override;
    void ReplaceVariableNames(const CMapStringToString& map) override;
    void GetTextStrings(CMapStringToString& map) override;
    void ReplaceTextStrings(const CMapStringToString& map) override;
    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    // The recipe list open under the selection box closes when the window or
    // a group above it hides.
    BOOL SyncChildWindow(BOOL value) override;
    void Refresh() override;
    void SetVisible(BOOL show) override;
    BOOL CopyStyleFrom(CDrawObj* symbol, CDrawObj* keep, const CString& pubName, DWORD keepFlags, int& counter,
                       BOOL children) override;
    // Its writes never ask the operator for a trace comment.
    BOOL SuppressTraceComment() override { return TRUE; }
    BOOL UsesOwnEntry() override { return Pad; }
    BOOL CheckAccess(BOOL ui, const CDrawUser* user = nullptr) override;
    BOOL StartRuntime(BOOL firstStart) override;
    void StopRuntime() override;
    void SetRuntimeActive(BOOL suspend) override;
    BOOL OnVariableValueChanged(CDBVariableObj* variable) override;
    void RefreshVisibilityAndStyle() override;

    // ---- layout and drawing (DrawRecipeWndLayout.cpp) ----
    BOOL RecalcLayout(BOOL value) override;
    void Draw(HDC dc) override;
    RECT GetInsideRect() override;
    CString GetText() override;
    void SetPosition(const RECT& rect) override;
    void RecalcPosition(CDrawObj* container, BOOL notify) override;
    void GetScaledLogFont(LOGFONTW& font) override;
    CString GetDefaultFieldCaption(int kind) const override;
    UINT GetReportControlId() const override { return 1400; }
    const char16_t* GetSourceFileName() const override { return u"DrawRecipeWnd"; }
    void OnControlCreated() override;
    void ApplyKindColumns() override {}
    LRESULT OnListNotify(NMHDR* notification) override;
    // The report control and the selection box, when missing.
    void CreateControls();
    // The bar of the shown buttons (Copy to Export not on a served copy).
    RECT LayoutButtons(const RECT& area);
    void DrawButtons(HDC dc);
    // Writes the edited text into the value cell of the selected row.
    void SetEditedText(const CString& text);
    bool IsOverEditableCell(POINT point);

    // ---- data (DrawRecipeWndData.cpp) ----
    // Binds the window to its recipe: the definition, its copy, the value
    // column names and the database; with a server, the link.
    bool LoadData() override;
    void LoadColumnNames();
    // A new in-memory connection for the next statement (the last result's
    // read lock goes with the old one).
    void ReleaseImdbCursor();
    CString GetIndexColumnName() const;
    void LoadRecipeNames();
    void RefreshRecipeList();
    CString BuildRecipeValuesQuery() const;
    bool LoadRecipeValues();
    void QueryRecipeValues(const CString& name, std::vector<CString>& values);
    void FillValueList(const std::vector<CString>& values);
    bool CanUseWritableCommands() const;
    CString GetColumnVariableName(const CString& column) const;
    // The statement the network server runs for request 1041: names (kind
    // 1) or values (kind 2) from the recipe's own table.
    static CString BuildServerRecipeQuery(const CReport& recipe, const CString& recipeName, const CString& indexColumn,
                                          UINT kind);
    bool Reconnect();
    // Logs message 1046 (1369 with a server) when Save or Delete is shown
    // and writing is not allowed.
    void ReportWritableCommands();
    CReport* GetRecipe() const { return Logger; }

    // ---- commands (DrawRecipeWndCommands.cpp) ----
    void ActivateRecipe();
    void ReadRecipe();
    void RefreshRecipes();
    void SaveRecipe();
    void DeleteRecipe();
    void MoveFirstRecipe();
    void MoveLastRecipe();
    void MovePrevRecipe();
    void MoveNextRecipe();
    bool CanMoveRecipe();
    // One statement on the recipe's table (refused otherwise); false when
    // it was refused or failed.
    bool ExecuteRecipeQuery(const CString& statement);
    // The names whose rows satisfy a condition over the recipe's columns.
    bool ExecuteRecipeFilter(const CString& condition);
    void SelectRecipeFromVariable();
    void WriteSelectRecipeVar();
    void UpdateRecipePositionStatus();
    void WriteStatusBits(BYTE mask, UINT value);
    CDBVariableObj* FindRecipeVariable(const CString& name);
    void FireRecipeIndexChanged(const CString& name);
    // The command of a button, after its script event allowed it.
    void RunButtonCommand(int button);
    // A command waits for its table, which another connection holds, off
    // the screen's thread: the window takes no other command meanwhile
    // (buttons and keys are refused with a beep, command variables stay set
    // and run once it ended) and shows its buttons disabled.
    bool CommandWaiting() const { return Job != nullptr; }
    // Takes the outcome of the waiting command once it ended (the screen's
    // ticks ask); true when it did.
    bool CommandStep();
    bool IsValueCellFocused();
    BOOL OpenEntryPad();
    void FireTextChanged(const CString& text) override;
    // Checks an edited value against its variable (range, a bit's 0 or 1,
    // a text's length) and puts it, or the old value, into the cell; the
    // refusal shows ErrorString (or a beep).
    bool AcceptEditedValue(int item, const CString& text);
    BOOL OnLButtonDown(UINT flags, POINT point) override;
    BOOL OnMouseMove(UINT flags, POINT point) override;
    BOOL OnLButtonUp(UINT flags, POINT point) override;
    void OnMouseWheel(int button, int shift, int delta, POINT point) override;
    BOOL OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnCancelMode() override;
    void OnComboDropDown(CDrawEditObj* box) override;
    void OnComboSelChange(CDrawEditObj* box) override;
    // The recipe box's open list lies over the rows: the report control's
    // window steps aside while it is open (the window paints the rows).
    void FollowSelectionList();
    void OnReportKillFocus() override;
    // The confirmation of a command (Yes goes on; a served copy asks nobody).
    bool Confirm(const CString& question);
    // The operator may run a command that changes the stored recipes or the
    // process (Activate, Save, Delete).
    bool MayChange();
    // The question box; tests answer it. Null: the message box.
    using QuestionBox = int (*)(const CString& text, UINT type);
    static void SetQuestionBox(QuestionBox box);

    // ---- text, files and the network (DrawRecipeWndFiles.cpp) ----
    CString BuildRecipeText() const;
    // Replaces the rows by those of a recipe text; false (rows kept, the
    // log says why) when the text does not read as whole lines of four to
    // six fields, or a value is no number for a numeric variable or lies
    // beyond its variable's limits. source names the text in the log
    // (empty: the pasted text). A file (fromFile) must hold a value of at
    // least one of the recipe's variables: one that holds none is another
    // file, and would leave nothing to activate or save.
    bool ParseRecipeText(const CString& text, const CString& source = CString(), bool fromFile = false);
    // The largest recipe file read, in bytes.
    static constexpr uintmax_t kMaxRecipeFileBytes = 4u << 20;
    void CopyRecipe();
    void PasteRecipe();
    BOOL ExportRecipeToCSV(const CString& fileName);
    BOOL ImportRecipeFromCSV(const CString& fileName);
    // The host file a recipe path names, below the project's recipe folder
    // or the data root; empty (and a message) for any other path.
    std::string ResolveRecipePath(const CString& fileName);
    // Asks for a file when a command names none; false when cancelled.
    using FileChooser = bool (*)(bool save, const CString& folder, const CString& defaultName, CString& chosen);
    static void SetFileChooser(FileChooser chooser);
    void SendRecipeRequest(UINT kind);
    CString BuildRecipeRequestText(UINT kind);
    void OnServerReply(UINT code, UINT param1, UINT result, const CString& text) override;
    // A server that stopped answering: the window shows it, says a save or
    // delete it did not confirm, and binds again by itself as the
    // data-logger window reads again, until the server answers.
    void OnServerTimeout(UINT code) override;
    void OnServerError(UINT code, long error) override;
    // An idle window asks its server after every ProbeIntervalMs without
    // a request whether it still serves the window's session, so that the
    // list does not show the last values as current while the server is
    // away: no answer shows the time-out in place of the values and the
    // window binds again by itself; a server that started again (the
    // session unknown) gives the recipe anew.
    static inline DWORD ProbeIntervalMs = 5000;
    void ProbeIdleServer();
    void ProcessRecipeReplyRows();
    void FillRecipeNamesFromReply(const CString& rest);
    virtual void FillValuesFromReply(const CString& text);
    BOOL NetworkStep();
    // The value of a list row as the database or a request takes it: text
    // literal (quoted) or number (full precision); false without variable.
    bool RowValueForTable(int item, CString& column, CString& value, bool& isText);

    // ---- the rows ----
    int RowCount();
    CString Cell(int item, int kind);
    void SetCell(int item, int kind, const CString& text);

    // ---- settings ----
    bool Pad = false;
    bool ShowComboSelection = true;
    char16_t Separator = u';';
    CString ActivateConfText, SaveConfText, DeleteConfText, ErrorString;
    CString RecipeVar, SelectRecipeVar;
    CString Tags[tagCount];

    // ---- run-time state ----
    CString CurrentRecipe;
    std::vector<CString> RecipeNames;
    std::vector<CString> ValueColumns;
    std::unique_ptr<CDrawEditObj> SelectionBox;
    CDataWndCommandLink RecipeLink, SelectRecipeLink;
    CDataWndCommandLink TagLinks[tagCount];
    CDataWndButtonBar Bar;
    RECT SelectionRect{}, ListRect{};
    bool FirstRecipe = true, LastRecipe = true;
    bool PadOpen = false;
    // The character of the key that opened the pad, which it starts from.
    char16_t EntryChar = 0;
    bool Bound = false;
    // The save or delete sent and not yet answered (0: none), with its
    // recipe: the operator is told when the server never confirmed it.
    UINT PendingWrite = 0;
    CString PendingWriteName;
    // A request of the last session was refused (the session is gone).
    bool SessionRefused = false;
    // The save or delete to send again once logged on anew (0: none).
    UINT ResendAfterLogOn = 0;
    // A recipe request or a probe awaits its outcome; the last outcome's
    // tick (0: none yet).
    bool RecipeAnswerPending = false, ProbePending = false;
    DWORD QuietSince = 0;

protected:
    void AfterServerFailure();
    void SetRecipeDefaults();
    void CopyRecipeFrom(const CDrawRecipeWnd& source);
    void SetWritableButtons(bool enabled);
    void InvalidateBarButton(int button);
    void ReportSqlFailure(CSQLException* e);
    // Runs work on the window's database. A free table runs it at once; one
    // that another connection holds hands it to a job, and done follows
    // once the job ended. done learns whether it failed and says the
    // failure (null: said already). False when the work failed at once.
    using TableWorkDone = std::function<void(CSQLException* failure, bool failed)>;
    bool RunTableWork(const CRecipeWndJob::Work& work, TableWorkDone done);
    // Runs a read of the table at once when no other connection's writer
    // holds it, else once the table is free (the wait as for RunTableWork).
    void RunReading(std::function<void()> read);
    // The names and values of the bound recipe, as at the start.
    void LoadRecipes();
    // The recipe file that another process holds locked is opened once it
    // is free (the wait as for RunTableWork); the window binds then.
    void BindOnceFree(const CString& file, const CString& password);
    void ShowCommandWaiting(bool waiting);
    // The window goes: a waiting command ends, its failure said once.
    void AbandonCommand(bool repaint = true);
    std::shared_ptr<CRecipeWndJob> Job;
    TableWorkDone JobDone;
    bool EnabledBeforeJob[buttonCount] = {};
    // Logs a "System" message of the recipe (string id, user, name, table).
    void LogRecipeMessage(UINT id, const CString& name);
    void MoveTo(const CString& name);
    void ShowSelectionText();
    void BindLinks();
    void ReleaseLinks();
    // The variable of a row: its column's variable name, resolved.
    CDBVariableObj* RowVariable(int item);
};

// Enters "RecipeWnd" into the drawing-object type registry (once).
void RegisterRecipeWindowKind();
