// Recipe window: the binding to the recipe, its names and the values of the
// current recipe from the local table, the rows of the list, whether the
// writing commands are allowed, and the statement of a server's recipe
// request.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawRecipeWnd.h"

#include "platform/adoce/AdoCe.h"

#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/datawnd/RecipeValues.h"
#include "runtime/drawing/datawnd/RecipeWndStrings.h"
#include "runtime/drawing/viewers/DrawHisLogWndSql.h"
#include "runtime/drawing/viewers/DrawHisLogWndStrings.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/LoggingSql.h"
#include "runtime/logging/Report.h"
#include "runtime/logging/ReportColumn.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <mutex>

namespace {

// QuoteSQLName edits its argument in place, so it works on a copy and the caller's name keeps its
// plain form.
CString Quoted(const CString& name) {
    CString q(name);
    QuoteSQLName(q);
    return q;
}

// Turns a limit held as a double into text, because recipevalue::Shown takes text. A VT_R8 variant
// owns no memory, so nothing has to be cleared afterwards.
CString NumberText(double value) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_R8;
    V_R8(&v) = value;
    return LoggerValueText(v);
}

}  // namespace

// ---- the rows ----------------------------------------------------------------------------

int CDrawRecipeWnd::RowCount() {
    CReportCtrl* control = GetControl();
    return control ? control->GetItemCount() : 0;
}

// A missing control or a row outside 0 to count - 1 gives empty text, so callers need no check of
// the row. The kind is passed on unchecked.
CString CDrawRecipeWnd::Cell(int item, int kind) {
    CReportCtrl* control = GetControl();
    return control && item >= 0 && item < control->GetItemCount() ? control->GetItemText(item, kind) : CString();
}

void CDrawRecipeWnd::SetCell(int item, int kind, const CString& text) {
    if (CReportCtrl* control = GetControl()) control->SetItemText(item, kind, text);
}

// ---- the binding ---------------------------------------------------------------------------

bool CDrawRecipeWnd::LoadData() {
    // Tested before anything is cleared: a hidden window or a load still running keeps its rows
    // and its binding.
    if (!IsVisibleInChain() || LoadRunning) return false;
    DeleteAllRows();
    Net.awaitingReply = false;
    // ProbeIdleServer sends nothing while either flag is set, so one left over from the earlier
    // binding would stop the probing.
    RecipeAnswerPending = ProbePending = false;
    // Zero means that no quiet time is being counted; ProbeIdleServer then starts from the present
    // tick and waits a full interval.
    QuietSince = 0;
    if (!GetLoggerProject()) return false;
    CloseDatabase();
    CReport* recipe = FindLogger();
    if (!recipe) return false;
    // LoadRecipeNames puts QuotedTableName into its statement as it stands, so the name must be
    // ready before the first read.
    if (recipe->QuotedTableName.IsEmpty()) recipe->PrepareColumnNames();
    if (NetworkServer.IsEmpty()) {
        if (!Database) Database = std::make_unique<CSQLDatabase>();
        // Must be set before ReleaseImdbCursor, which returns at once while this flag is false.
        LoadUsesImdb = recipe->InMemory();
        if (LoadUsesImdb) {
            ReleaseImdbCursor();
        } else {
            CString password;
            if (!recipe->User.IsEmpty() && recipe->GetProject())
                recipe->GetProject()->FindUserPassword(recipe->User, password);
            const CString file = recipe->GetConnectionString();
            bool opened = false;
            {
                // Another process's lock is waited for off the screen's thread.
                const plat::ScopedLockWait noWait([](void*, unsigned) { return false; }, nullptr);
                opened = Database->OpenSQLCE(file, password) != FALSE;
            }
            if (!opened) {
                // The low byte holds the primary error, so an extended code counts as well: 261 is
                // 0x105, and its low byte is 5, busy.
                const int native = Database->Connection.GetLastNativeError() & 0xff;
                if (native == 5 /* busy */ || native == 6 /* locked */) {
                    // The lock may go away by itself, so this is no alarm: file and password are
                    // handed on for a later attempt, and false keeps Reconnect from reading now.
                    BindOnceFree(file, password);
                    return false;
                }
                GetGlobalData().LogDBMSText(FormatResourceString(IDS_DBMS_OPEN_ERROR, file), LOG_COLOUR_ALARM);
                return false;
            }
            // A recipe whose table was never used gets it now (the
            // definition's own connection, under its commands' lock).
            std::lock_guard guard(recipe->DefinitionLock);
            if (!recipe->VerifyTable()) return false;
        }
    }
    Logger = recipe;
    // The copy holds the definition as it was at binding. Value columns and their variables are
    // read from it, the table and index names from Logger. It must be filled before
    // LoadColumnNames, which walks its columns.
    if (!LoggerCopy) LoggerCopy = std::make_unique<CReport>(recipe->GetProject());
    *LoggerCopy = *recipe;
    LoadColumnNames();
    Bound = true;
    // NetworkStep sends the log-on only while the reply text is empty and no answer is awaited, so
    // text left from an earlier load would hold it back.
    if (!NetworkServer.IsEmpty()) {
        StartNetworkLoad();
        // The first names request waits for the log-on.
        Net.replyText.Empty();
    }
    return true;
}

// Gives an in-memory recipe a fresh connection; for a recipe in a database file it does nothing.
// It is called after each read, once the recordset has gone out of scope.
void CDrawRecipeWnd::ReleaseImdbCursor() {
    if (!LoadUsesImdb || !Database) return;
    // A connection keeps the read lock of its last result until it goes:
    // each read has a connection of its own, so the table stays writable.
    auto handle = std::make_unique<CImdbHandle>();
    handle->Get()->m_dateOrder = 2;
    // Database is pointed at the new handle before Imdb takes it over and lets the old one go. The
    // other order would leave Database holding a pointer to a destroyed handle for a moment.
    Database->ImdbHandle = handle.get();
    Imdb = std::move(handle);
}

// The order kept here is the order of the SELECT list, so values[i] belongs to ValueColumns[i].
// Columns Name (the index), Temp and Time give Temp and Time. FillValuesFromReply counts one
// column less than the definition has, which fits a recipe with exactly one index column.
void CDrawRecipeWnd::LoadColumnNames() {
    ValueColumns.clear();
    if (!LoggerCopy) return;
    for (const CReportColumn* c : LoggerCopy->Columns)
        if (!c->RecipeIndex) ValueColumns.push_back(c->Name);
}

// The prepared name comes first, then the first column marked as index. An empty result means
// there is none, and the local queries are then not run.
CString CDrawRecipeWnd::GetIndexColumnName() const {
    if (!Logger) return CString();
    if (!Logger->RecipeIndexColName.IsEmpty()) return Logger->RecipeIndexColName;
    for (const CReportColumn* c : Logger->Columns)
        if (c->RecipeIndex) return c->Name;
    return CString();
}

// The comparison is exact, including case. An unknown column gives an empty name; ParseRecipeText
// relies on this for names that come from a file.
CString CDrawRecipeWnd::GetColumnVariableName(const CString& column) const {
    if (!LoggerCopy) return CString();
    for (const CReportColumn* c : LoggerCopy->Columns)
        if (c->Name == column) return c->Variable;
    return CString();
}

// Takes ownership of the exception and deletes it, so a handler must not touch e after this call.
void CDrawRecipeWnd::ReportSqlFailure(CSQLException* e) {
    GetGlobalData().LogDBMSText(logwnd::SqlErrorText(e), LOG_COLOUR_ALARM);
    CSQLException::Delete(e);
}

void CDrawRecipeWnd::LoadRecipeNames() {
    if (!Logger || !Database) return;
    RecipeNames.clear();
    const CString index = GetIndexColumnName();
    if (index.IsEmpty()) return;
    try {
        ImdbStatementGuard guard;
        CSQLRecordset rs(Database.get());
        rs.Open(u"SELECT " + index + u" FROM " + Logger->QuotedTableName + u" ORDER BY " + index + u" ASC");
        while (rs.MoveNext()) RecipeNames.push_back(RecordsetValueText(rs, 1));
    } catch (CSQLException* e) {
        // Names read before the failure stay in RecipeNames and are still published to the
        // definition below.
        ReportSqlFailure(e);
    }
    ReleaseImdbCursor();
    // The definition is shared, and LoadData checks its table under the same lock; the names are
    // swapped under it so that no other holder sees a half-filled list.
    std::lock_guard guard(Logger->DefinitionLock);
    Logger->RecipeNames.RemoveAll();
    for (const CString& n : RecipeNames) Logger->RecipeNames.AddTail(n);
    Logger->UpdateListRecipeVariable();
}

void CDrawRecipeWnd::ShowSelectionText() {
    if (!SelectionBox) return;
    SelectionBox->Text = CurrentRecipe;
    SelectionBox->Invalidate();
}

void CDrawRecipeWnd::SetWritableButtons(bool enabled) {
    for (int b : {buttonSave, buttonDelete}) {
        DataWndButton& button = Bar.Buttons[static_cast<size_t>(b)];
        if (button.enabled == enabled) continue;
        button.enabled = enabled;
        InvalidateBarButton(b);
    }
}

void CDrawRecipeWnd::RefreshRecipeList() {
    CDrawListBox* list = SelectionBox ? SelectionBox->CreateDropDownList() : nullptr;
    if (!list) return;
    // Only the shown text is emptied. CurrentRecipe stays, so that it can be looked up among the
    // names just read.
    SelectionBox->Text.Empty();
    list->Rows.clear();
    list->Selected = -1;
    LoadRecipeNames();
    if (RecipeNames.empty()) {
        CurrentRecipe.Empty();
        ShowSelectionText();
        SetWritableButtons(false);
    } else {
        for (const CString& n : RecipeNames) list->AddString(n);
        // A recipe that still exists stays selected. With A and B in the table and C current, the
        // choice falls back to A, the first by sort order; filter and variable are consulted only
        // in this case, so a plain refresh does not override the operator's choice.
        if (CurrentRecipe.IsEmpty() ||
            std::find(RecipeNames.begin(), RecipeNames.end(), CurrentRecipe) == RecipeNames.end()) {
            CurrentRecipe = RecipeNames.front();
            CString filter;
            if (TagLinks[tagFilterString].IsText()) filter = TagLinks[tagFilterString].Text();
            if (!filter.IsEmpty()) ExecuteRecipeFilter(filter);
            SelectRecipeFromVariable();
        }
        ShowSelectionText();
        SetWritableButtons(!CurrentRecipe.IsEmpty() && CanUseWritableCommands());
    }
    WriteSelectRecipeVar();
}

// For the recipe Mix this gives SELECT with the value columns, FROM the table, WHERE the index
// equals the literal 'Mix'. Without a current recipe there is no WHERE, and LoadRecipeValues takes
// the first row that comes.
CString CDrawRecipeWnd::BuildRecipeValuesQuery() const {
    const CString index = GetIndexColumnName();
    if (!Logger || index.IsEmpty() || ValueColumns.empty()) return CString();
    CString sql = u"SELECT ";
    for (size_t i = 0; i < ValueColumns.size(); ++i) sql += (i ? u", " : u"") + Quoted(ValueColumns[i]);
    sql += u" FROM " + Quoted(Logger->GetTableName());
    if (!CurrentRecipe.IsEmpty()) sql += u" WHERE " + index + u" = " + viewersql::Literal(CurrentRecipe);
    return sql;
}

bool CDrawRecipeWnd::LoadRecipeValues() {
    std::vector<CString> values;
    bool found = false;
    const CString sql = BuildRecipeValuesQuery();
    if (!sql.IsEmpty() && Database) {
        try {
            ImdbStatementGuard guard;
            CSQLRecordset rs(Database.get());
            rs.Open(sql);
            if (rs.MoveNext()) {
                found = true;
                // Recordset fields count from 1 and the vector from 0: field 1 becomes values[0],
                // the value of ValueColumns[0].
                for (int i = 1; i <= rs.GetFieldCount(); ++i) values.push_back(RecordsetValueText(rs, i));
            }
        } catch (CSQLException* e) {
            ReportSqlFailure(e);
        }
        ReleaseImdbCursor();
    }
    // Runs after a failure or a missing record too: the rows then show defaults instead of the
    // previous recipe's values, and the result tells the caller that nothing was found.
    FillValueList(values);
    return found;
}

// Reads a named recipe without touching the list or CurrentRecipe. Not found and failed both leave
// values empty; a failure is also logged.
void CDrawRecipeWnd::QueryRecipeValues(const CString& name, std::vector<CString>& values) {
    values.clear();
    const CString index = GetIndexColumnName();
    if (!Logger || !Database || index.IsEmpty() || ValueColumns.empty()) return;
    CString sql = u"SELECT ";
    for (size_t i = 0; i < ValueColumns.size(); ++i) sql += (i ? u", " : u"") + Quoted(ValueColumns[i]);
    const CString table = Logger->QuotedTableName.IsEmpty() ? Logger->Name : Logger->QuotedTableName;
    sql += u" FROM " + table + u" WHERE " + index + u" = " + viewersql::Literal(name);
    try {
        ImdbStatementGuard guard;
        CSQLRecordset rs(Database.get());
        rs.Open(sql);
        if (rs.MoveNext())
            for (int i = 1; i <= rs.GetFieldCount(); ++i) values.push_back(RecordsetValueText(rs, i));
    } catch (CSQLException* e) {
        ReportSqlFailure(e);
    }
    ReleaseImdbCursor();
}

void CDrawRecipeWnd::FillValueList(const std::vector<CString>& values) {
    CReportCtrl* control = GetControl();
    if (!LoggerCopy || !control) return;
    control->DeleteAllItems();
    int row = 0;
    for (size_t i = 0; i < ValueColumns.size(); ++i) {
        CDBVariableObj* v = FindRecipeVariable(GetColumnVariableName(ValueColumns[i]));
        // A column without a variable gets no row, so row and i drift apart: if the second of
        // three columns has none, row 1 shows values[2]. Rows must therefore be matched to columns
        // by the name in their first cell.
        if (!v) continue;
        const bool text = v->Type == VT_STRING_VAR;
        // The vector may be shorter than the column list, or empty; missing values count as empty,
        // shown as 0 for a number and as blank for a text.
        const CString stored = i < values.size() ? values[i] : CString();
        CString value;
        if (stored.IsEmpty())
            value = text ? CString() : CString(u"0");
        else
            value = recipevalue::Shown(*v, stored);
        CString minimum, maximum;
        if (text) {
            minimum = u"0";
            FormatFloatWithMask(v->EUMax, u"x", v->Type, maximum, FALSE);
        } else {
            // The limits pass through the same formatting as the value, so all three cells of a
            // row read alike.
            minimum = recipevalue::Shown(*v, NumberText(v->EUMin));
            maximum = recipevalue::Shown(*v, NumberText(v->EUMax));
        }
        ReportItemInfo info;
        info.mask = RCIF_TEXT;
        info.item = row;
        info.text = const_cast<LPTSTR>(ValueColumns[i].GetString());
        const int item = control->InsertItem(&info);
        if (item < 0) continue;
        control->SetItemText(item, RECIPE_FIELD_DESCRIPTION, GetTranslatedText(v->Description));
        control->SetItemText(item, RECIPE_FIELD_VALUE, value);
        control->SetItemText(item, RECIPE_FIELD_UNITS, v->EU);
        control->SetItemText(item, RECIPE_FIELD_MIN, minimum);
        control->SetItemText(item, RECIPE_FIELD_MAX, maximum);
        ++row;
    }
    // A headless runtime's console shows what the list shows.
    TraceShownRows();
}

// ---- the writing commands --------------------------------------------------------------------

bool CDrawRecipeWnd::CanUseWritableCommands() const {
    // On a server's recipe, an in-memory table rules out writing altogether; on a local one it
    // does so only together with command variables.
    if (!NetworkServer.IsEmpty()) return !(Logger && Logger->InMemory());
    if (!Logger) return false;
    return !(Logger->InMemory() && Logger->HasCommandVariables);
}

void CDrawRecipeWnd::ReportWritableCommands() {
    const bool shown = Buttons[buttonSave].show || Buttons[buttonDelete].show;
    if (!shown || CanUseWritableCommands()) return;
    GetGlobalData().LogSystemMessage(NetworkServer.IsEmpty() ? IDS_RECIPE_NOT_WRITABLE : IDS_RECIPE_NET_NOT_WRITABLE,
                                     LOG_COLOUR_MESSAGE, DLR);
}

bool CDrawRecipeWnd::Reconnect() {
    if (!LoadData()) return false;
    if (NetworkServer.IsEmpty())
        RunReading([this] {
            // The names come first because this step settles CurrentRecipe, which the values query
            // then uses.
            RefreshRecipeList();
            LoadRecipeValues();
            ShowSelectionText();
        });
    ReportWritableCommands();
    LiveUpdates = 1;
    return true;
}

// ---- the statement of a server --------------------------------------------------------------

CString CDrawRecipeWnd::BuildServerRecipeQuery(const CReport& recipe, const CString& recipeName,
                                               const CString& indexColumn, UINT kind) {
    // The index column is one of the recipe's own columns, or nothing is read.
    CString index;
    // The request may name the column plainly, in any case, or in its exact quoted form. The text
    // put into the statement comes from the definition, not from the request.
    for (const CReportColumn* c : recipe.Columns)
        if (c->RecipeIndex && (c->Name.CompareNoCase(indexColumn) == 0 || Quoted(c->Name) == indexColumn))
            index = Quoted(c->Name);
    const CString table = Quoted(recipe.GetTableName());
    if (kind == RECIPE_NAMES) {
        // A bare SELECT, with neither column nor table, stands for a request that cannot be met.
        if (index.IsEmpty()) return u"SELECT ";
        return u"SELECT " + index + u" FROM " + table + u" ORDER BY " + index;
    }
    if (kind != RECIPE_VALUES) return u"SELECT ";
    CString list;
    for (const CReportColumn* c : recipe.Columns)
        if (!c->RecipeIndex) list += (list.IsEmpty() ? u"" : u", ") + Quoted(c->Name);
    CString sql = u"SELECT " + list + u" FROM " + table;
    if (!recipeName.IsEmpty()) {
        // A named recipe without a known index column is refused; dropping the condition instead
        // would return the rows of other recipes.
        if (index.IsEmpty()) return u"SELECT ";
        sql += u" WHERE " + index + u" = " + viewersql::Literal(recipeName);
    }
    return sql;
}
