// Grid box: where its rows come from (a separated text file or an SQL query
// read one row per timer call) and how the operator's changes go back (the
// pending commits as UPDATE, INSERT and DELETE, or the text file saved).
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawDLRwnd.h"
#include "runtime/drawing/datawnd/DrawGridBox.h"

#include "platform/mfc/OleDateTime.h"
#include "platform/win32/PathMap.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/viewers/LogWindowBase.h"
#include "runtime/foundation/Ado31Connection.h"
#include "runtime/foundation/EscapeKeyState.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"
#include "runtime/foundation/SQLBase.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/Report.h"
#include "runtime/rtdb/DBVarObj.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace {

// Each id here has its text in kGridStrings. The placeholders of a text have to match the
// arguments that the callers pass to Formatted in number, order and type: the ambiguous-row text,
// for instance, takes the row key, an int count and the statement.
enum : UINT {
    IDS_GRID_UPDATING = 1042,
    IDS_GRID_INSERTING = 1043,
    IDS_GRID_DELETING = 1044,
    IDS_GRID_NO_TABLE = 1045,
    IDS_GRID_DSN_FAILED = 464,
    IDS_GRID_OPEN_FAILED = 402,
    IDS_GRID_ACTION = 4778,
    // The grid box's own refusals.
    IDS_GRID_AMBIGUOUS = 7311,
    IDS_GRID_PENDING_DROPPED = 7312,
    IDS_GRID_PATH_REFUSED = 7313,
    IDS_GRID_BAD_NUMBER = 7314,
    IDS_GRID_PENDING_ASK = 7315,
    IDS_GRID_BAD_DATE = 7316,
};

const StringResource kGridStrings[] = {
    {IDS_GRID_UPDATING, u"DBGrid : Updating row '%s'"},
    {IDS_GRID_INSERTING, u"DBGrid : Inserting row '%s'"},
    {IDS_GRID_DELETING, u"DBGrid : Deleting row '%s'"},
    {IDS_GRID_NO_TABLE, u"DBGrid : cannot get Table name from dbgrid query"},
    {IDS_GRID_DSN_FAILED, u"Failed to create the Data Logger/Recipe DSN '%s'"},
    {IDS_GRID_OPEN_FAILED, u"Cannot open DBMS DSN=%s"},
    {IDS_GRID_ACTION, u"DB Grid"},
    {IDS_GRID_AMBIGUOUS, u"DBGrid : row '%s' is kept pending: its statement would change %d rows: %s"},
    {IDS_GRID_PENDING_DROPPED, u"DBGrid : %d pending changes dropped by the refresh"},
    {IDS_GRID_PATH_REFUSED, u"DBGrid : the file '%s' is not below the project's or the data folders"},
    {IDS_GRID_PENDING_ASK, u"%d changed cells are not saved yet. Refresh and drop the changes?"},
    {IDS_GRID_BAD_NUMBER, u"DBGrid : row '%s': '%s' is not a number for the column '%s'"},
    {IDS_GRID_BAD_DATE, u"DBGrid : row '%s': '%s' is not a date for the column '%s'"},
};

// Registers the table once per process, at the first text asked for. GridText and Formatted both
// call it first, so no caller has to care about start-up order.
void RegisterGridStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kGridStrings); });
}

CString GridText(UINT id) {
    RegisterGridStrings();
    return FormatResourceString(id);
}

template <typename... A>
CString Formatted(UINT id, const A&... args) {
    RegisterGridStrings();
    return FormatResourceString(id, args...);
}

CString Unsigned(DWORD n) { return CString(plat::Format(u"%u", n)); }

// Makes a text literal for a statement. Inner quotes are doubled so that the value cannot end the
// literal early: O'Brien becomes 'O''Brien'.
CString Quoted(const CString& text) {
    CString s = text;
    s.Replace(u"'", u"''");
    return CString(u"'") + s + u"'";
}

// Columns of these two types take quoted text. ValueText handles 135 separately as a date and
// passes every other type through its number check.
bool IsCharacterType(int type) { return type == 200 || type == 202; }

}  // namespace

// ---- small helpers -------------------------------------------------------------------------

void CDrawGridBox::Report(const CString& text) {
    // A client's copy of the screen gets the message queued for that client; otherwise it goes to
    // the system log.
    if (Screen && Screen->IsClientCopy())
        Screen->QueueClientMessage(text);
    else
        GetGlobalData().LogSystemText(text, LOG_COLOUR_NORMAL);
}

// Takes over the exception: the text is read first, then e is deleted, so a caller must not touch
// e afterwards. The script's error event comes last and gets only the text.
void CDrawGridBox::ReportDatabaseFailure(CSQLException* e) {
    const CString text = logwnd::SqlErrorText(e);
    CSQLException::Delete(e);
    GetGlobalData().LogDBMSText(text, LOG_COLOUR_ALARM);
    FireText(GRIDBOX_EVENT_SQLERROR, text);
}

// Asks the script for a yes or no. Without a host, a handler or a script object the answer is
// true, so a grid without scripts is never held up. The text is handed over for reading only: what
// a handler writes into that argument is not taken back.
bool CDrawGridBox::FireBool(int event, const CString* text) {
    IDrawScriptHost* host = GetDrawScriptHost();
    if (!host || !HasEventHandler(event)) return true;
    CreateScriptObject();
    if (!ScriptObject) return true;
    VARIANT args[2];
    int count = 0;
    if (text) {
        VariantInit(&args[count]);
        V_VT(&args[count]) = VT_BSTR;
        V_BSTR(&args[count]) = SysAllocString(text->GetString());
        ++count;
    }
    VariantInit(&args[count]);
    V_VT(&args[count]) = VT_BOOL;
    V_BOOL(&args[count]) = VARIANT_TRUE;
    // The flag is the last argument: index 1 after a text, index 0 without one. The handler
    // answers by changing it.
    const int flag = count++;
    bool answer = true;
    if (host->CallEventHandler(*this, event, args, count)) {
        VARIANT b;
        VariantInit(&b);
        // A script may leave a number or a string in the flag, hence the conversion. If it cannot
        // be converted, the answer stays true.
        if (SUCCEEDED(VariantChangeType(&b, &args[flag], 0, VT_BOOL))) answer = b.boolVal != VARIANT_FALSE;
    }
    for (int i = 0; i < count; ++i) VariantClear(&args[i]);
    return answer;
}

void CDrawGridBox::FireText(int event, const CString& text) {
    IDrawScriptHost* host = GetDrawScriptHost();
    if (!host || !HasEventHandler(event)) return;
    CreateScriptObject();
    if (!ScriptObject) return;
    VARIANT arg;
    VariantInit(&arg);
    V_VT(&arg) = VT_BSTR;
    V_BSTR(&arg) = SysAllocString(text.GetString());
    host->CallEventHandler(*this, event, &arg, 1);
    VariantClear(&arg);
}

void CDrawGridBox::FireCell(int event, int row, int col) {
    IDrawScriptHost* host = GetDrawScriptHost();
    if (!host || !HasEventHandler(event)) return;
    CreateScriptObject();
    if (!ScriptObject) return;
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    V_VT(&args[0]) = V_VT(&args[1]) = VT_I2;
    args[0].iVal = static_cast<SHORT>(row);
    args[1].iVal = static_cast<SHORT>(col);
    host->CallEventHandler(*this, event, args, 2);
}

// Column 0 holds the row's key, the same text that indexes Pending. Rows of a query get their
// running number there.
CString CDrawGridBox::RowKey(int row) const { return Grid ? Grid->GetItemText(row, 0) : CString(); }

// Column 0 is left out, so index 0 is grid column 1. The prior and changed values of a pending
// record use the same shift by one.
std::vector<CString> CDrawGridBox::RowTexts(int row) const {
    std::vector<CString> texts;
    if (!Grid) return texts;
    for (int c = 1; c < Grid->GetColumnCount(); ++c) texts.push_back(Grid->GetItemText(row, c));
    return texts;
}

// Takes the 1-based grid column. The field name of the result comes first; a column beyond the
// result's fields falls back to its heading. The name comes back quoted, ready for a statement.
CString CDrawGridBox::ColumnName(int col) const {
    CString name = col <= FieldNames.GetSize() ? FieldNames[col - 1] : (Grid ? Grid->GetItemText(0, col) : CString());
    QuoteSQLName(name);
    return name;
}

// Cuts the word after FROM out of the query: "SELECT * FROM Log1 WHERE a=1" gives "Log1". Only the
// spellings "FROM " and "from " are looked for. Without either the result is empty, and
// CommitChanges then stops with a message.
CString CDrawGridBox::TableNameOf(const CString& query) {
    int at = query.Find(u"FROM ");
    if (at < 0) at = query.Find(u"from ");
    if (at < 0) return CString();
    const CString rest = query.Mid(at + 5);
    const char16_t open = GetGlobalData().m_chSQLOpenBracket, close = GetGlobalData().m_chSQLCloseBracket;
    // A bracketed name may contain blanks, so it runs to the closing bracket and keeps both
    // brackets: "[My Log] WHERE a=1" gives "[My Log]", which can go into a statement as it is.
    if (!rest.IsEmpty() && rest[0] == open) {
        const int end = rest.Find(close);
        return end >= 0 ? rest.Left(end + 1) : rest;
    }
    const int blank = rest.Find(u' ');
    return blank >= 0 ? rest.Left(blank) : rest;
}

// Gives the path to load or save, or an empty string when it is refused; Refresh and SaveGrid both
// take an empty path as "do not touch the file". A name is rooted when it starts with a slash or
// backslash or has a colon as its second character; other names are resolved against the screen's
// data path.
CString CDrawGridBox::ResolveTextFile() const {
    CString path = TextFileName;
    const bool rooted = !path.IsEmpty() && (path[0] == u'\\' || path[0] == u'/' || path.Find(u':') == 1);
    if (!rooted) {
        const CString base = Screen ? Screen->GetDataPath() : CString();
        if (!base.IsEmpty()) ResolveProjectPath(base, path);
    }
    // Below the data root once links and ".." are resolved; a script's or a
    // screen's file name reaches no other place.
    std::string host;
    if (!plat::MapPath(path.Str(), &host) || !plat::IsBelowDataRoot(host)) {
        GetGlobalData().LogSystemText(Formatted(IDS_GRID_PATH_REFUSED, TextFileName), LOG_COLOUR_ALARM);
        return CString();
    }
    return path;
}

// ---- loading -------------------------------------------------------------------------------

bool CDrawGridBox::DatabaseConnected() const { return Database && (Database->IsOpen || Database->ImdbHandle); }

// Tells a logger that has not written yet from a real query error. Refresh calls it after the
// query failed, and a FALSE here lets that failure be reported.
bool CDrawGridBox::LoggerTableMissing(CReport& logger) {
    if (!DatabaseConnected()) return false;
    // Only a query of the logger's own table.
    CString table = TableNameOf(Query);
    table.Trim();
    const char16_t open = GetGlobalData().m_chSQLOpenBracket, close = GetGlobalData().m_chSQLCloseBracket;
    // The query may name the table in brackets while the comparison uses the logger's bare table
    // name, so "[Log1]" is reduced to "Log1" first.
    if (table.GetLength() >= 2 && table[0] == open && table[table.GetLength() - 1] == close)
        table = table.Mid(1, table.GetLength() - 2);
    if (table.IsEmpty() || table.CompareNoCase(logger.GetTableName()) != 0) return false;
    if (logger.QuotedTableName.IsEmpty()) logger.PrepareColumnNames();
    try {
        CSQLRecordset probe(Database.get());
        // The condition 1=0 matches no row, so the probe only finds out whether the table can be
        // opened. An Open that returns FALSE and one that throws both count as missing.
        return probe.Open(u"SELECT * FROM " + logger.QuotedTableName + u" WHERE 1=0") == FALSE;
    } catch (CSQLException* e) {
        CSQLException::Delete(e);
        return true;
    }
}

// The order matters. The recordset was made on Database and goes first; Database holds only a
// plain pointer to the handle that Imdb owns, so that pointer is cleared before Imdb is freed. The
// Database object itself stays and is opened again by the next Refresh.
void CDrawGridBox::CloseDatabase() {
    Recordset.reset();
    if (Database) {
        Database->ImdbHandle = nullptr;
        Database->Close();
    }
    Imdb.reset();
}

// Asks before pending changes are lost, but only at the local screen: a message box for a client's
// copy would open where its operator cannot answer it. Any answer but Yes leaves the grid and the
// changes as they are.
BOOL CDrawGridBox::RefreshAsked() {
    if (!Pending.empty() && !(Screen && Screen->IsClientCopy()) &&
        MessageBoxText(Formatted(IDS_GRID_PENDING_ASK, static_cast<int>(Pending.size())), MB_YESNO | MB_ICONQUESTION) !=
            IDYES)
        return FALSE;
    return Refresh();
}

// Loads a text file completely before returning. For a query it only opens the result and sets
// Loading; the rows then come one by one through OnVariableValueChanged and LoadNextRow. It
// refuses while the grid is hidden or a load is running, so a load cannot be restarted from within
// itself.
BOOL CDrawGridBox::Refresh() {
    if (!IsVisibleInChain() || Loading) return FALSE;
    CloseDatabase();
    CGridCtrl* grid = GetGrid();
    if (!grid) return FALSE;
    // The rows a chosen cell named go with the refresh.
    LastSelected = CCellID(-1, -1);
    if (!Pending.empty()) {
        // Rows are keyed by their place in the result: a kept change would
        // later be written into whatever row now has its key.
        GetGlobalData().LogSystemText(Formatted(IDS_GRID_PENDING_DROPPED, static_cast<int>(Pending.size())),
                                      LOG_COLOUR_MESSAGE);
        Pending.clear();
    }
    // A text file name takes precedence over a DSN, here as in SaveGrid.
    if (!TextFileName.IsEmpty()) {
        const CString path = ResolveTextFile();
        // Only the first character of the separator setting counts, and a comma stands in for an
        // empty one. SaveGrid uses the same rule, so a saved file can be read back.
        const CString separator = Separator.IsEmpty() ? CString(u",") : Separator.Left(1);
        const BOOL loaded = !path.IsEmpty() && grid->Load(path, separator[0], !(Screen && Screen->IsClientCopy()));
        if (!loaded && !grid->GetFileError().IsEmpty())
            GetGlobalData().LogSystemText(grid->GetFileError(), LOG_COLOUR_ALARM);
        grid->Refresh();
        return loaded;
    }
    // From here on the source is a database. The DSN names either a data logger of the project or,
    // when there is no such logger, a database file in the screen's data folder.
    if (DSN.IsEmpty()) return FALSE;

    CString source, password;
    CReport* logger = CDrawDLRWnd::LookupDataLogger(GetProjectDoc(), DSN);
    // A logger kept in the in-memory database is read there: a file of its
    // name would be an empty database of its own.
    const bool inMemory = logger && logger->InMemory();
    if (logger && !inMemory) {
        source = logger->GetConnectionString();
        if (!User.IsEmpty() && logger->GetProject()) logger->GetProject()->FindUserPassword(User, password);
    } else if (!logger) {
        const CString folder = Screen ? Screen->GetDataPath() : CString();
        if (folder.IsEmpty()) {
            GetGlobalData().LogDBMSText(Formatted(IDS_GRID_DSN_FAILED, DSN), LOG_COLOUR_ALARM);
            return FALSE;
        }
        source = folder + DSN + GetGlobalData().m_strADOCEDataSourceExt;
        std::string host;
        if (!plat::MapPath(source.Str(), &host) || !plat::IsBelowDataRoot(host)) {
            GetGlobalData().LogDBMSText(Formatted(IDS_GRID_DSN_FAILED, DSN), LOG_COLOUR_ALARM);
            return FALSE;
        }
        // A missing file is created empty so that the open below finds one. This stays behind the
        // data root check above, or a DSN containing ".." could create files elsewhere.
        if (!std::filesystem::exists(host)) CreateSQLCEDatabase(source, password);
    }

    // The grid empties here and fills a row a tick: the operator keeps seeing
    // the old rows, heading included, until the first new row is there (or
    // the load ends without one) rather than a blank grid at every refresh.
    grid->HoldPicture(TRUE);
    // Releases the held picture on every return below that does not start a load. Loading is held
    // by reference, so its value at the moment of leaving decides: once it is true, LoadNextRow or
    // EndOfLoading releases the picture instead.
    struct LetGo {
        CGridCtrl* grid;
        const bool& loading;
        ~LetGo() {
            if (!loading) grid->HoldPicture(FALSE);
        }
    } letGo{grid, Loading};
    grid->DeleteAllItems();
    InitColumns(*grid);
    // Row keys start again at 1 with each load. The field types are emptied too and are learned
    // again from the first row of the new result.
    RowCounter = 0;
    FieldTypes.clear();
    // The old rows are already deleted at this point, so a script that refuses the query leaves an
    // empty grid.
    if (!FireBool(GRIDBOX_EVENT_QUERYSTART)) return FALSE;
    if (!Database) Database = std::make_unique<CSQLDatabase>();
    if (inMemory && !Database->ImdbHandle) {
        Database->Close();
        Imdb = std::make_unique<CImdbHandle>();
        // Dates of the statements are year/month/day, as every reader of
        // in-memory tables has them.
        Imdb->Get()->m_dateOrder = 2;
        // Database gets a plain pointer, while Imdb owns the handle. CloseDatabase depends on this
        // when it clears the pointer before freeing the handle.
        Database->ImdbHandle = Imdb.get();
    }
    if (!inMemory && !Database->IsOpen && !Database->OpenSQLCE(source, password)) {
        GetGlobalData().LogDBMSText(Formatted(IDS_GRID_OPEN_FAILED, source), LOG_COLOUR_ALARM);
        return FALSE;
    }
    Recordset = std::make_unique<CSQLRecordset>(Database.get());
    try {
        Recordset->Open(Query);
        FieldNames.RemoveAll();
        const int count = Recordset->GetFieldCount();
        // Fields count from 1 in the recordset and from 0 in FieldNames, so the name of grid
        // column n is FieldNames[n - 1].
        for (int i = 1; i <= count; ++i) FieldNames.Add(Recordset->GetFieldName(i));
        // The rows are shown one a tick: the tables stay free for their
        // writers (and the grid's own commits) meanwhile.
        Recordset->KeepRows(SIZE_MAX);
    } catch (CSQLException* e) {
        // A data logger makes its table with its first record: a query
        // before then finds no rows, and no error.
        if (logger && LoggerTableMissing(*logger)) {
            // The load ends here as a success without rows: Loading stays false, no timer is
            // registered and the grid stays enabled.
            CSQLException::Delete(e);
            CloseDatabase();
            ApplyGridSettings(*grid);
            grid->Refresh();
            return TRUE;
        }
        ReportDatabaseFailure(e);
        CloseDatabase();
        return FALSE;
    }
    // The operator cannot edit a half-filled grid; EndOfLoading enables it again.
    grid->EnableWindow(FALSE);
    ApplyGridSettings(*grid);
    grid->Refresh();
    // The registration brings the timer calls that fetch the rows. LoadStart is the start of the
    // two seconds after which OnVariableValueChanged reads the rest in one go.
    if (Screen) Screen->RegisterTimedObject(this, false);
    Loading = true;
    LoadStart = GetTickCount();
    return TRUE;
}

// Each end of a load comes through here, whether by the last row, an error or the script. It
// undoes what Refresh set up: the held picture, the disabled window and the timer.
void CDrawGridBox::EndOfLoading() {
    Loading = false;
    // A row just inserted still needs the timer to be scrolled into view. In that case
    // OnVariableValueChanged drops the registration once it has done so.
    if (InsertedRow < 1 && Screen) Screen->UnregisterTimedObject(this);
    if (CGridCtrl* grid = GetGrid()) {
        grid->HoldPicture(FALSE);
        grid->EnableWindow(TRUE);
        ApplyGridSettings(*grid);
        grid->Refresh();
    }
}

// Adds one row and returns TRUE. FALSE means that no row came and that Loading is now false, which
// is what ends the loop in OnVariableValueChanged.
BOOL CDrawGridBox::LoadNextRow() {
    CGridCtrl* grid = GetGrid();
    if (!grid || !DatabaseConnected() || !Recordset) {
        if (Loading) EndOfLoading();
        return FALSE;
    }
    // The script can stop the load before each row. The rows already loaded stay in the grid.
    if (!FireBool(GRIDBOX_EVENT_QUERYNEXT)) {
        Invalidate();
        EndOfLoading();
        return FALSE;
    }
    try {
        if (!Recordset->MoveNext()) {
            Invalidate();
            // Fired only when the result is read to its end, not after an error or a stop by the
            // script. Loading is still true while the handler runs, so a Refresh called from it
            // returns FALSE.
            FireEvent(GRIDBOX_EVENT_QUERYEND);
            EndOfLoading();
            return FALSE;
        }
        ++RowCounter;
        // The running number becomes the text of column 0 and with it the row's key: the first row
        // gets "1", the next one "2".
        const int row = grid->InsertRow(Unsigned(RowCounter));
        Invalidate();
        const int fields = Recordset->GetFieldCount();
        auto store = [&](int i, const CString& raw) {
            // The first row fills the types in column order, one per field; for later rows the
            // list is already long enough. A result without rows therefore leaves it empty, which
            // ValueText has to allow for.
            if (static_cast<int>(FieldTypes.size()) < i) FieldTypes.push_back(Recordset->GetFieldAdoType(i));
            // References are expanded for display only. A grid that can be edited keeps the raw
            // text, because the cells become the prior values that a WHERE clause compares with
            // the database.
            const CString value = ReadOnly ? logwnd::ExpandStringReferences(raw, GetProjectDoc()) : raw;
            grid->SetItemText(row, i, value);
            grid->SetItemFormat(row, i, TextFormat);
        };
        auto letteredColumn = [&](int i) {
            if (i >= grid->GetColumnCount()) {
                // The letter counts from column 0 as A, so a missing column 1 is headed B and
                // column 3 is headed D.
                const char16_t letter[2] = {static_cast<char16_t>(u'A' + i), 0};
                ApplyColumnWidth(*grid, grid->InsertColumn(letter, TextFormat));
            }
        };
        if (ColumnList.GetSize() == 0) {
            // The row ends with the result's last field.
            for (int i = 1; i <= fields; ++i) {
                letteredColumn(i);
                store(i, Recordset->GetFieldValue(i));
            }
        } else {
            for (int i = 1; i <= ColumnList.GetSize(); ++i) {
                letteredColumn(i);
                if (i > fields) {
                    // Thrown to the handler at the end of this same method, so a column list
                    // longer than the result is reported like a database error and ends the load.
                    CSQLException* e = new CSQLException;
                    e->Code = E_INVALIDARG;
                    e->Message = CString(plat::Format(u"The result has no field %d", i));
                    throw e;
                }
                store(i, Recordset->GetFieldValue(i));
            }
        }
        // Sized to their headings when the load began: the columns grow
        // with the rows, or the first ones show cut at both ends until the
        // load ends.
        if (!AutoLayout) grid->FitColumnsToRow(row);
    } catch (CSQLException* e) {
        // The order counts: the report frees e, then the database is closed, and EndOfLoading
        // gives the grid back with the rows read so far.
        ReportDatabaseFailure(e);
        CloseDatabase();
        EndOfLoading();
        return FALSE;
    }
    // The first new row is whole: the grid shows its own cells again.
    grid->HoldPicture(FALSE);
    grid->Refresh();
    return TRUE;
}

// Does the timed work of the grid: one row of a running load per call, and the delayed scroll to
// an inserted row. TRUE tells the caller that something changed.
BOOL CDrawGridBox::OnVariableValueChanged(CDBVariableObj* variable) {
    BOOL changed = CDrawObj::OnVariableValueChanged(variable);
    CGridCtrl* grid = GetGrid();
    if (!grid) return changed;
    if (Loading && LoadNextRow()) {
        changed = TRUE;
        const bool local = !(Screen && Screen->IsClientCopy());
        // After two seconds the remaining rows are read in one loop, so a long result does not
        // take one timer call per row. The signed difference stays right when the tick count wraps
        // and goes negative for a LoadStart in the future.
        if (static_cast<LONG>(GetTickCount() - LoadStart) > 2000 &&
            (local || GetGlobalData().m_bWebServiceClientBlockUIOnLoading)) {
            CEscapeKeyState escape;
            while (Loading && LoadNextRow())
                if (escape.IsKeyDown()) {
                    // Escape leaves the loop but not the load. With LoadStart 600000 ms ahead the
                    // difference is negative, so rows come one per call again and the loop cannot
                    // start for a little over ten minutes.
                    LoadStart = GetTickCount() + 600000;
                    break;
                }
        }
    }
    // An inserted row is scrolled into view once, more than 100 ms after its insertion; -1 then
    // marks that none is waiting. The timer is kept if a load still needs it.
    if (InsertedRow >= 1) {
        if (GetTickCount() - InsertedAt > 100) {
            grid->EnsureVisible(InsertedRow, 0);
            grid->Refresh();
            InsertedRow = -1;
            if (!Loading && Screen) Screen->UnregisterTimedObject(this);
        }
        changed = TRUE;
    }
    return changed;
}

// ---- commits -------------------------------------------------------------------------------

// A file of the SQL Server CE dialect stores a date as its days since
// 1900-01-01, two fewer than the automation date's days since 1899-12-30.
bool CDrawGridBox::StoresDayNumbers() const { return !(Database && Database->ImdbHandle); }

// False with 0 for a text that is no date, -1 for an invalid one.
bool CDrawGridBox::DateDays(const CString& text, double& days) const {
    COleDateTime when;
    days = 0;
    if (!when.ParseDateTime(text)) return false;
    if (when.GetStatus() != COleDateTime::valid) {
        days = -1;
        return false;
    }
    // Example: 2 January 1900 is 3 as an automation date and 1 as a stored day number. For the
    // in-memory database the value stays 3, as ImdbDateLiteral expects automation days.
    days = double(when.m_dt) - (StoresDayNumbers() ? 2.0 : 0.0);
    return true;
}

namespace {

// A date as the in-memory database reads it in a statement: year first (its
// date order), to the millisecond.
CString ImdbDateLiteral(double days, UINT milliseconds = 0) {
    SYSTEMTIME st{};
    COleDateTime(days).GetAsSystemTime(st);
    // The milliseconds come from the parameter alone, not from the converted date. Noon on 5 March
    // 2024 with 500 gives '2024/03/05 12:00:00.500', quotes included.
    return CString(plat::Format(u"'%04u/%02u/%02u %02u:%02u:%02u.%03u'", UINT(st.wYear), UINT(st.wMonth), UINT(st.wDay),
                                UINT(st.wHour), UINT(st.wMinute), UINT(st.wSecond), milliseconds));
}

}  // namespace

// Turns a cell text into a literal fitting its column's type. False means that the text does not
// fit; BuildStatement then refuses the whole record instead of writing something else.
bool CDrawGridBox::ValueText(int col, const CString& text, CString& out) const {
    // A column without a known type, as after a result with no rows, is treated as text and
    // quoted.
    const int type = col <= static_cast<int>(FieldTypes.size()) ? FieldTypes[static_cast<size_t>(col - 1)] : 200;
    if (type == 135) {
        // A text that is no date would store the first day of the calendar
        // (or -1) in place of the operator's: it is refused as a bad number is.
        double days = 0;
        if (!DateDays(text, days)) return false;
        // The in-memory database compares a date column with a date text
        // only, not with a number.
        out = StoresDayNumbers() ? CString(plat::Format(u"%.17g", days)) : ImdbDateLiteral(days);
        return true;
    }
    if (IsCharacterType(type)) {
        out = Quoted(text);
        return true;
    }
    // A number goes in as it is; anything else would change the statement.
    CString trimmed = text;
    const std::string s = trimmed.Trim().ToUtf8();
    if (s.empty()) return false;
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    // The whole text must be consumed: "12.5" and "1e3" pass, while "12abc" or "1 or 1=1" stop
    // early and are refused. The letters x and p are excluded because strtod also reads
    // hexadecimal forms such as 0x1F.
    if (!end || *end != 0 || s.find_first_of("xXpP") != std::string::npos) return false;
    out = CString(s.c_str());
    return true;
}

// Builds the one statement for a pending record. False means there is nothing to write, and a
// value that does not fit its column throws. An empty where marks an insert, for which
// CommitChanges skips counting the matching rows.
bool CDrawGridBox::BuildStatement(const CString& table, const CString& key, const CCommitUpdate& record,
                                  CString& statement, CString& where) {
    statement.Empty();
    where.Empty();
    const int columns = Grid ? Grid->GetColumnCount() : 0;
    // Leaves BuildStatement by an exception, which CommitChanges catches like one from the
    // database, so a bad value and a refused statement are handled alike.
    auto fail = [&](int col, const CString& text) {
        CSQLException* e = new CSQLException;
        e->Code = E_INVALIDARG;
        const bool date = col <= static_cast<int>(FieldTypes.size()) && FieldTypes[static_cast<size_t>(col - 1)] == 135;
        e->Message = Formatted(date ? IDS_GRID_BAD_DATE : IDS_GRID_BAD_NUMBER, key, text, ColumnName(col));
        throw e;
    };
    // The grid knows no primary key, so a row is found by all its prior values joined with "and".
    // Empty cells add no term. A delete passes false and leaves out columns of unknown type; an
    // update passes true and compares them as text.
    auto whereTerms = [&](bool unknownTypes) {
        CString where;
        for (int i = 1; i < columns && i <= static_cast<int>(record.prior.size()); ++i) {
            const CString& prior = record.prior[static_cast<size_t>(i - 1)];
            if (prior.IsEmpty()) continue;
            if (!unknownTypes && i > static_cast<int>(FieldTypes.size())) continue;
            CString term;
            // A cell showing NULL has to be tested with isnull, since a comparison with = does not
            // match a null.
            if (prior.CompareNoCase(u"NULL") == 0) {
                term = CString(u"isnull(") + ColumnName(i) + u")";
            } else {
                CString value;
                double days = 0;
                const bool dateColumn =
                    i <= static_cast<int>(FieldTypes.size()) && FieldTypes[static_cast<size_t>(i - 1)] == 135;
                // Example: a cell showing 12:00:10 matches from 12:00:09.5 up to, but not
                // including, 12:00:11. Both branches give this range; the second one goes back a
                // whole second and adds 500 ms.
                if (dateColumn && DateDays(prior, days)) {
                    // The cell shows whole seconds of a date that may hold
                    // milliseconds, rounded or cut: the row is found within
                    // that second; twins in it are refused as duplicates.
                    if (StoresDayNumbers())
                        term = u"(" + ColumnName(i) + u">=" + CString(plat::Format(u"%.17g", days - 0.5 / 86400.0)) +
                               u" and " + ColumnName(i) + u"<" + CString(plat::Format(u"%.17g", days + 1.0 / 86400.0)) +
                               u")";
                    else
                        term = u"(" + ColumnName(i) + u">=" + ImdbDateLiteral(days - 1.0 / 86400.0, 500) + u" and " +
                               ColumnName(i) + u"<" + ImdbDateLiteral(days + 1.0 / 86400.0) + u")";
                } else {
                    // A prior text in a date column that is not a date also arrives here, and
                    // ValueText refuses it.
                    if (!ValueText(i, prior, value)) fail(i, prior);
                    term = ColumnName(i) + u"=" + value;
                }
            }
            where += where.IsEmpty() ? u"" : u" and ";
            where += term;
        }
        return where;
    };
    if (record.kind == CCommitUpdate::remove) {
        where = whereTerms(false);
        // Without a condition the statement would delete the whole table, so none is made. This
        // also covers a row inserted and deleted again before a commit: it has no prior values and
        // was never stored.
        if (where.IsEmpty()) return false;
        statement = CString(u"DELETE FROM ") + table + u" WHERE " + where;
        return true;
    }
    if (record.changed.empty()) return false;
    // A record whose prior cells are all empty has nothing to find a row by, so its values are
    // written as a new row even if its kind is update.
    bool anyPrior = false;
    for (const CString& p : record.prior) anyPrior = anyPrior || !p.IsEmpty();
    if (record.kind == CCommitUpdate::insert || !anyPrior) {
        CString names, values;
        for (int i = 1; i < columns; ++i) {
            const auto it = record.changed.find(i - 1);
            // Cells left empty are not named in the insert. If none remains, there is no
            // statement.
            if (it == record.changed.end() || it->second.IsEmpty()) continue;
            CString value;
            if (!ValueText(i, it->second, value)) fail(i, it->second);
            names += names.IsEmpty() ? u"" : u", ";
            names += ColumnName(i);
            values += values.IsEmpty() ? u"" : u", ";
            values += value;
        }
        if (names.IsEmpty()) return false;
        statement = CString(u"insert into ") + table + u" (" + names + u") values (" + values + u")";
        return true;
    }
    CString set;
    for (int i = 1; i < columns; ++i) {
        const auto it = record.changed.find(i - 1);
        if (it == record.changed.end()) continue;
        // In an update an emptied cell is written as NULL, unlike in an insert, where it is left
        // out.
        CString value = u"NULL";
        if (!it->second.IsEmpty() && !ValueText(i, it->second, value)) fail(i, it->second);
        set += set.IsEmpty() ? u"" : u", ";
        set += ColumnName(i) + u"=" + value;
    }
    if (set.IsEmpty()) return false;
    where = whereTerms(true);
    statement = CString(u"update ") + table + u" set " + set + u" where " + where;
    return true;
}

// Writes the pending records one at a time and stops at the first failure with FALSE; the records
// not reached stay pending for the next call. Nothing pending counts as success.
BOOL CDrawGridBox::CommitChanges() {
    if (DSN.IsEmpty()) return FALSE;
    const CString table = TableNameOf(Query);
    if (table.IsEmpty()) {
        Report(GridText(IDS_GRID_NO_TABLE));
        return FALSE;
    }
    if (Pending.empty()) return TRUE;
    if (!DatabaseConnected()) {
        GetGlobalData().LogDBMSText(Formatted(IDS_GRID_OPEN_FAILED, DSN), LOG_COLOUR_ALARM);
        return FALSE;
    }
    for (auto it = Pending.begin(); it != Pending.end();) {
        const CString key(it->first.c_str());
        const CCommitUpdate& record = it->second;
        const UINT message = record.kind == CCommitUpdate::remove   ? IDS_GRID_DELETING
                             : record.kind == CCommitUpdate::insert ? IDS_GRID_INSERTING
                                                                    : IDS_GRID_UPDATING;
        if (record.kind == CCommitUpdate::remove || !record.changed.empty()) Report(Formatted(message, key));
        bool inTransaction = false;
        try {
            CString statement, where;
            // The script sees the finished statement and can refuse it. A record without a
            // statement, or one refused here, leaves Pending just as a written one does.
            if (BuildStatement(table, key, record, statement, where) &&
                FireBool(GRIDBOX_EVENT_UPDATINGDSN, &statement)) {
                if (!where.IsEmpty()) {
                    // The prior values name the row; when they name others
                    // as well, or none (changed meanwhile, or a value the
                    // statement cannot match), nothing is changed and the
                    // change waits.
                    Database->BeginTrans();
                    inTransaction = true;
                    CSQLRecordset count(Database.get());
                    count.Open(CString(u"SELECT count(*) FROM ") + table + u" WHERE " + where);
                    const int rows = count.MoveNext() ? std::atoi(count.GetFieldValue(1).ToUtf8().c_str()) : 0;
                    // The counting recordset is closed before the transaction ends or the
                    // statement runs on the same connection.
                    count.Reset();
                    // With 0 or 2 matching rows the method returns before the erase, so this
                    // record stays pending along with those after it.
                    if (rows != 1) {
                        Database->RollbackTrans();
                        inTransaction = false;
                        const CString text = Formatted(IDS_GRID_AMBIGUOUS, key, rows, statement);
                        GetGlobalData().LogDBMSText(text, LOG_COLOUR_ALARM);
                        Report(text);
                        return FALSE;
                    }
                }
                Database->ExecuteSQL(statement);
                if (inTransaction) Database->CommitTrans();
                inTransaction = false;
            }
        } catch (CSQLException* e) {
            if (inTransaction) Database->RollbackTrans();
            ReportDatabaseFailure(e);
            // The refused values were not stored: the row shows what is, and
            // a later edit of it starts from there.
            if (record.kind == CCommitUpdate::update) ShowPriorValues(key, record);
            // Erased only after ShowPriorValues, because record refers into this entry. The key is
            // a copy of its own.
            Pending.erase(it);
            return FALSE;
        }
        // Written: a later failure must not write it a second time.
        it = Pending.erase(it);
        // An in-memory logger's table reaches its file with its next save.
        if (Database->ImdbHandle)
            if (CReport* logger = CDrawDLRWnd::LookupDataLogger(GetProjectDoc(), DSN)) logger->MarkTableChanged();
    }
    return TRUE;
}

// Puts the old texts back into the cells that were changed, after a failed update. The row is
// looked up by its key, since its position may have moved through inserts and deletes.
void CDrawGridBox::ShowPriorValues(const CString& key, const CCommitUpdate& record) {
    CGridCtrl* grid = GetGrid();
    if (!grid) return;
    for (int row = grid->GetFixedRowCount(); row < grid->GetRowCount(); ++row) {
        if (RowKey(row) != key) continue;
        for (const auto& [column, text] : record.changed) {
            (void)text;
            // Changed columns count from 0 without the key column, hence column + 1 in the grid. A
            // column without a prior value is left alone.
            if (column >= 0 && static_cast<size_t>(column) < record.prior.size() && grid->IsValid(row, column + 1))
                grid->SetItemText(row, column + 1, record.prior[static_cast<size_t>(column)]);
        }
        if (grid->IsWindowVisible()) grid->RedrawRow(row);
        return;
    }
}

// Writes the changes to where Refresh read the rows from: the text file if one is named, otherwise
// the database.
void CDrawGridBox::SaveGrid() {
    if (ReadOnly) return;
    CGridCtrl* grid = GetGrid();
    if (!grid) return;
    if (!TextFileName.IsEmpty()) {
        const CString path = ResolveTextFile();
        const CString separator = Separator.IsEmpty() ? CString(u",") : Separator.Left(1);
        if (!path.IsEmpty() && !grid->Save(path, separator[0], !(Screen && Screen->IsClientCopy())))
            GetGlobalData().LogSystemText(grid->GetFileError(), LOG_COLOUR_ALARM);
    } else if (!DSN.IsEmpty()) {
        CommitChanges();
    }
    // Takes off the colours that RecordCellEdit gave to changed cells.
    grid->ResetCellColours();
    grid->Refresh();
}

// ---- operator changes ----------------------------------------------------------------------

void CDrawGridBox::InsertGridRow() {
    CGridCtrl* grid = GetGrid();
    if (ReadOnly || !grid) return;
    // Continues the numbering of the loaded rows, so after 12 rows the new one gets the key "13"
    // and cannot meet an existing entry in Pending. A text file grid has no keys.
    const CString heading = DSN.IsEmpty() ? CString() : Unsigned(++RowCounter);
    const int row = grid->InsertRow(heading);
    if (row >= 1) {
        InsertedRow = row;
        InsertedAt = GetTickCount();
        if (Screen) Screen->RegisterTimedObject(this, false);
    }
    if (!DSN.IsEmpty()) {
        // The record starts without prior values, and later edits of the row find it by its key
        // and add their cells. If no cell is filled in, no statement comes of it.
        CCommitUpdate record;
        record.kind = CCommitUpdate::insert;
        Pending.emplace(heading.Str(), record);
    }
}

// Returns the row's record, making it at the first change. The cell texts are copied at that
// moment, so it has to be called before the grid is altered; later changes keep these first texts
// as the prior values.
CCommitUpdate& CDrawGridBox::PendingRecord(int row) {
    const std::u16string key = RowKey(row).Str();
    auto it = Pending.find(key);
    if (it == Pending.end()) {
        CCommitUpdate record;
        record.prior = RowTexts(row);
        it = Pending.emplace(key, record).first;
    }
    return it->second;
}

void CDrawGridBox::DeleteGridRow() {
    CGridCtrl* grid = GetGrid();
    if (ReadOnly || !grid) return;
    // The focused cell decides which row goes, otherwise the top row of the selection. With
    // neither, row stays -1 and is refused below together with the heading rows.
    int row = -1;
    if (grid->GetFocusCell().IsValid())
        row = grid->GetFocusCell().row;
    else if (grid->GetSelectedRange().IsValid())
        row = grid->GetSelectedRange().minRow;
    if (row < grid->GetFixedRowCount() || row >= grid->GetRowCount()) return;
    if (!DSN.IsEmpty()) {
        // Must come before DeleteRow, because the key and the prior values are read from the row.
        // Cell edits already recorded for it no longer matter, as a delete uses the prior values
        // only.
        PendingRecord(row).kind = CCommitUpdate::remove;
    }
    grid->DeleteRow(row);
    grid->Refresh();
}

// Takes an operator's new cell text into the grid and, for a database, into Pending. Column 0 is
// refused since it holds the key. Editing the same cell twice keeps only the last text.
void CDrawGridBox::RecordCellEdit(int row, int col, const CString& text) {
    CGridCtrl* grid = GetGrid();
    if (!grid || !grid->IsValid(row, col) || col < 1) return;
    if (!DSN.IsEmpty()) {
        // Recorded before SetItemText below, or the new text would be taken for the prior value
        // and the row would not be found at the commit.
        PendingRecord(row).changed[col - 1] = text;
    }
    grid->SetItemText(row, col, text);
    // Changed cells stand out until SaveGrid: the pen colour becomes the background and the brush
    // colour the text, each cut to its 24 colour bits.
    grid->SetItemBkColour(row, col, ResolveColor(Pen.lopnColor) & 0xFFFFFF);
    grid->SetItemFgColour(row, col, ResolveColor(Brush.lbColor) & 0xFFFFFF);
    if (grid->IsWindowVisible()) grid->RedrawRow(row);
}

// Writes the focused row into variables, taking each column's name as the variable name. It
// returns FALSE in either case, so the result does not tell whether anything was written.
BOOL CDrawGridBox::CopyRowToVariables() {
    CGridCtrl* grid = GetGrid();
    const bool local = !(Screen && Screen->IsClientCopy());
    if (!grid || !grid->GetFocusCell().IsValid() || !UpdateVariable) {
        if (local) MessageBeep(MB_ICONASTERISK);
        return FALSE;
    }
    const int row = grid->GetFocusCell().row;
    for (int i = 1; i < grid->GetColumnCount(); ++i) {
        const CString name = i <= FieldNames.GetSize() ? FieldNames[i - 1] : grid->GetItemText(0, i);
        BYTE bit = 0;
        CDBVariableObj* v = GetVariable(name, bit);
        if (!v) {
            // A column without a variable of its name is reported and skipped; the other columns
            // are still written.
            ReportVariableNotFound(IDS_GRID_ACTION, name);
            continue;
        }
        // The variable is marked in use around the write, and the matching call after it releases
        // it again. Keep the two paired if a way out is added between them.
        v->SetInUse(TRUE, this, 0, nullptr, FALSE);
        VARIANT value;
        VariantInit(&value);
        V_VT(&value) = VT_BSTR;
        V_BSTR(&value) = SysAllocString(grid->GetItemText(row, i).GetString());
        v->SetValue(&value, this, FALSE);
        VariantClear(&value);
        v->SetInUse(FALSE, this, 0, nullptr, FALSE);
    }
    return FALSE;
}
