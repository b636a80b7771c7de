// Recipe window: the commands on the recipe (activate, read, refresh, save,
// delete, moving, the query and the filter of the command variables), the
// selection and status variables, the command variables, keys, pointer,
// the selection box and the editing of a value.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawRecipeWnd.h"

#include "platform/ui/WinUser.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/MaskFormat.h"
#include "runtime/drawing/datawnd/RecipeValues.h"
#include "runtime/drawing/datawnd/RecipeWndStrings.h"
#include "runtime/drawing/viewers/DrawHisLogWndSql.h"
#include "runtime/drawing/viewers/DrawHisLogWndStrings.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/SQLBase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/logging/DataLoggerThread.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/LoggingSql.h"
#include "runtime/logging/RecipeQueryCheck.h"
#include "runtime/logging/Report.h"
#include "runtime/logging/ReportColumn.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace {

// The program's box, with its title (and answered in the log headless).
int ShowMessageBox(const CString& text, UINT type) {
    // A refused value reads as the entry pads' refusals: "Error" with its icon.
    if ((type & MB_ICONMASK) == MB_ICONEXCLAMATION) return ::MessageBoxW(nullptr, text.GetString(), nullptr, type);
    return MessageBoxText(text, type);
}
// SetQuestionBox can swap this pointer while another thread is about to ask, hence the atomic.
// Confirm and AcceptEditedValue both call through it.
std::atomic<CDrawRecipeWnd::QuestionBox> g_box{&ShowMessageBox};

// Limits a text to 255 characters before it goes into a statement: a value of 300 characters loses
// its last 45. SaveRecipe uses it for the user name and RowValueForTable for the cell values.
CString Cut(const CString& text) { return text.GetLength() > 255 ? text.Left(255) : text; }

// A failure because another connection holds the table: a cursor on an
// in-memory table, another process's lock on a SQL Server CE file.
bool TableHeld(CSQLDatabase& db, const CSQLException* e) {
    // No exception means not held, so RunTableWork can pass in the result of its try without
    // checking it first.
    if (!e) return false;
    if (db.ImdbHandle) return ImdbTableHeld(e);
    // Only the low byte is compared, so an extended code counts with its base code: 261 (0x105)
    // gives 5 and reads as busy.
    const int native = db.Connection.GetLastNativeError() & 0xff;
    return native == 5 /* busy */ || native == 6 /* locked */;
}

}  // namespace

// Null puts the standard box back. The pointer is therefore never null, and the callers call
// through it unchecked.
void CDrawRecipeWnd::SetQuestionBox(QuestionBox box) { g_box = box ? box : &ShowMessageBox; }

// An empty question counts as agreed, which is how a project without a confirmation text skips the
// step. A client copy goes ahead without a box. Otherwise only Yes returns true; every other
// answer stops the command.
bool CDrawRecipeWnd::Confirm(const CString& question) {
    if (question.IsEmpty() || IsClientCopy()) return true;
    return g_box.load()(GetTranslatedText(question), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Writes who did what to which table into the system log. Without a logger or a project nothing is
// written. The name is a recipe's name, except that ExecuteRecipeQuery passes its whole statement
// there.
void CDrawRecipeWnd::LogRecipeMessage(UINT id, const CString& name) {
    ILoggingProject* project = Logger ? Logger->GetProject() : nullptr;
    if (!project) return;
    // Without a user logged on here, another station's recipe is changed in
    // the name of the user this window logged on to that station as.
    CString user = project->GetActiveUserName();
    if (user.IsEmpty() && !NetworkServer.IsEmpty()) user = Net.logOnName;
    project->AddSysLogMessage(FormatResourceString(id, user, name, Logger->QuotedTableName), LOGGER_LOG_ALL);
}

// Looks up a variable by name for the checks and formats of a row. In a window on a server the
// variable found is also changed: each call copies the description, format and unit of the
// station's own variable of that name onto it. The limits are not copied, so checks keep using
// those of the variable found.
CDBVariableObj* CDrawRecipeWnd::FindRecipeVariable(const CString& name) {
    if (name.IsEmpty()) return nullptr;
    BYTE bit = 255;
    // The lookup needs somewhere to put a bit number; it is not used afterwards.
    CDBVariableObj* v = GetVariable(name, bit);
    if (!v || NetworkServer.IsEmpty()) return v;
    // The station's own variable of that name describes a server's value.
    if (CDBVariableDoc* database = GetCommandHost().GetDatabase(GetLoggerProject()))
        if (CDBVariableObj* own = database->FindVariable(name); own && own != v) {
            v->Description = own->Description;
            v->DefaultFormat = own->DefaultFormat;
            v->EU = own->EU;
        }
    return v;
}

// The variable cell holds the column's name, which is first turned into the variable's name. The
// result is null for a row whose variable is not found, and the loops over the rows skip such a
// row.
CDBVariableObj* CDrawRecipeWnd::RowVariable(int item) {
    return FindRecipeVariable(GetColumnVariableName(Cell(item, RECIPE_FIELD_VARIABLE)));
}

// ---- activate and read -------------------------------------------------------------------

void CDrawRecipeWnd::ActivateRecipe() {
    // Writes the shown values into their variables in three passes over the rows: check the
    // limits, count the rows with a variable, then write. Nothing is written before the first two
    // passes are through. What goes out is what the cells show, including edits that were not
    // saved.
    if (!Logger || !Confirm(ActivateConfText)) return;
    // A stored value beyond its variable's limits reaches no variable, nor
    // does the rest of the recipe: half a recipe is no recipe.
    for (int item = 0; item < RowCount(); ++item) {
        CDBVariableObj* v = RowVariable(item);
        CString minimum, maximum;
        const CString text = Cell(item, RECIPE_FIELD_VALUE);
        // Rows without a variable are not checked, since the writing pass skips them too. One
        // value outside its limits ends the whole command, and the log names the value, its column
        // and both limits.
        if (v && recipevalue::OutsideLimits(*v, text, minimum, maximum)) {
            GetGlobalData().LogSystemMessage(IDS_RECIPE_NOT_ACTIVATED, LOG_COLOUR_ALARM, CurrentRecipe, text,
                                             Cell(item, RECIPE_FIELD_VARIABLE), minimum, maximum);
            return;
        }
    }
    // A list without values (a server that did not answer shows its state
    // in their place) activates nothing and says so, not that it did.
    int rows = 0;
    for (int item = 0; item < RowCount(); ++item)
        if (RowVariable(item)) ++rows;
    if (rows == 0) {
        if (!IsClientCopy()) MessageBeep(MB_ICONEXCLAMATION);
        GetGlobalData().LogSystemMessage(IDS_RECIPE_NOTHING_TO_ACTIVATE, LOG_COLOUR_ALARM, CurrentRecipe);
        return;
    }
    for (int item = 0; item < RowCount(); ++item) {
        CDBVariableObj* v = RowVariable(item);
        if (!v) continue;
        const CString text = Cell(item, RECIPE_FIELD_VALUE);
        VARIANT value;
        VariantInit(&value);
        // A text variable takes the cell as it stands. For the others the shown text is first
        // turned back into a number, so that the variable gets the value and not its formatted
        // picture.
        if (recipevalue::IsText(*v)) {
            V_VT(&value) = VT_BSTR;
            V_BSTR(&value) = SysAllocString(text.GetString());
        } else {
            double number = 0;
            // A text that is no number reaches the variable, which refuses it.
            if (recipevalue::Number(*v, text, number)) {
                V_VT(&value) = VT_R8;
                V_R8(&value) = number;
            } else {
                V_VT(&value) = VT_BSTR;
                V_BSTR(&value) = SysAllocString(text.GetString());
            }
        }
        v->SetValue(&value, this, FALSE);
        // Frees the string allocated for this row; without it each text value would leak once per
        // activation.
        VariantClear(&value);
    }
    // Tells the linked variable which recipe is now active: a string variable gets the name, any
    // other the zero-based position in RecipeNames. With the names A, B and C, activating C writes
    // 2.
    if (CDBVariableObj* v = RecipeLink.Variable) {
        VARIANT value;
        VariantInit(&value);
        const auto at = std::find(RecipeNames.begin(), RecipeNames.end(), CurrentRecipe);
        if (v->Type == VT_STRING_VAR) {
            V_VT(&value) = VT_BSTR;
            V_BSTR(&value) = SysAllocString(CurrentRecipe.GetString());
        } else if (at != RecipeNames.end()) {
            V_VT(&value) = VT_I4;
            V_I4(&value) = static_cast<LONG>(at - RecipeNames.begin());
        }
        // A recipe that is not listed has no position to write.
        if (V_VT(&value) != VT_EMPTY) v->SetValue(&value, this, FALSE);
        VariantClear(&value);
    }
    if (!Logger->AlwaysInUse) Logger->SetColumnsInUse(FALSE);
    // Reached only when the values were written; the early returns above have logged their own
    // message or, after a refused question, nothing.
    LogRecipeMessage(IDS_RECIPE_ACTIVATED, CurrentRecipe);
}

// Fills the cells from the current values of the variables. The stored recipe stays as it is until
// SaveRecipe writes the cells to the table.
void CDrawRecipeWnd::ReadRecipe() {
    if (!Logger) return;
    for (int item = 0; item < RowCount(); ++item) {
        CDBVariableObj* v = RowVariable(item);
        if (!v) continue;
        VARIANT value;
        VariantInit(&value);
        // A variable that gives no value leaves its cell with the old text.
        if (!v->GetValue(&value, FALSE)) continue;
        CString text;
        if (recipevalue::IsText(*v)) {
            if (SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BSTR)) && value.bstrVal)
                text = CString(std::u16string(value.bstrVal));
        } else {
            double number = 0;
            // VT_BOOL is handled before the general conversion because VARIANT_TRUE is -1:
            // converting it to VT_R8 would show a set bit as -1 instead of 1.
            if (V_VT(&value) == VT_BOOL)
                number = V_BOOL(&value) ? 1 : 0;
            else if (SUCCEEDED(VariantChangeType(&value, &value, 0, VT_R8)))
                number = V_R8(&value);
            // The number goes through the same two steps as a confirmed entry in OpenEntryPad, so
            // read and typed values look alike in the list.
            text = recipevalue::Shown(*v, recipevalue::NumberText(number, v->Type));
        }
        VariantClear(&value);
        SetCell(item, RECIPE_FIELD_VALUE, text);
    }
}

// Reads the names and the values again. A window on a server starts over with LoadData; a local
// one goes through RunReading, so that a table held by another connection does not block the
// screen.
void CDrawRecipeWnd::RefreshRecipes() {
    if (!Logger) return;
    if (!NetworkServer.IsEmpty()) {
        // The list is read again: nothing refused earlier is sent again.
        ResendAfterLogOn = 0;
        LoadData();
        return;
    }
    RunReading([this] {
        RefreshRecipeList();
        LoadRecipeValues();
    });
}

// ---- save and delete -----------------------------------------------------------------------

bool CDrawRecipeWnd::RowValueForTable(int item, CString& column, CString& value, bool& isText) {
    // Prepares one row for SaveRecipe: the quoted column, its value, and whether the value is to
    // be written as SQL text or as a literal. A false result means that the row has to be left out
    // of the statement.
    CDBVariableObj* v = RowVariable(item);
    if (!v) return false;
    column = Cell(item, RECIPE_FIELD_VARIABLE);
    // The name is quoted in place because it goes into the statement as an identifier, not as a
    // value.
    QuoteSQLName(column);
    const CString shown = Cut(Cell(item, RECIPE_FIELD_VALUE));
    // A bit is written as text unless the global setting says that the database takes booleans for
    // bits; then it goes through Stored like a number.
    isText = recipevalue::IsText(*v) || (v->Type == VT_BIT_VAR && !GetGlobalData().m_bODBCUseBooleanForBitTag);
    if (isText) {
        value = shown;
        return true;
    }
    // When this yields no value, SaveRecipe leaves the column out: an update then keeps what the
    // column already holds.
    return recipevalue::Stored(*v, shown, value);
}

// Builds an INSERT and an UPDATE with the same columns and runs the insert first; the update
// follows when the insert fails, as it does for a row that exists. So one command serves both new
// and known recipes. In a window with a server channel the request is sent instead and no
// statement is built here.
void CDrawRecipeWnd::SaveRecipe() {
    if (!Logger || !CanUseWritableCommands()) return;
    // Without a name there is no row to address, and the confirmation is not asked for.
    if (CurrentRecipe.IsEmpty()) {
        if (!IsClientCopy()) MessageBeep(MB_ICONEXCLAMATION);
        return;
    }
    if (!Confirm(SaveConfText)) return;
    if (!NetworkServer.IsEmpty() && Net.channel) {
        SendRecipeRequest(RECIPE_SAVE);
        return;
    }
    if (!Database) return;
    const CString index = GetIndexColumnName();
    // The statements below use the quoted table and column names, so these must be prepared before
    // the first of them is built.
    if (Logger->QuotedTableName.IsEmpty()) Logger->PrepareColumnNames();
    const bool inMemory = Logger->InMemory();
    if (!index.IsEmpty()) {
        SYSTEMTIME now{};
        // The time is taken once, so both time columns and both statements carry the same moment
        // whichever statement ends up being run.
        GetLocalTime(&now);
        ILoggingProject* project = Logger->GetProject();
        const CString user = Cut(project ? project->GetActiveUserName() : CString());
        CSQLInsert insert(Logger->QuotedTableName);
        CSQLUpdate update(Logger->QuotedTableName);
        // Both time columns take the local time. The user is the one who
        // saves: nobody logged on leaves no name, not the previous saver's.
        auto stamp = [&](auto& statement) {
            statement.AddDateTimeValue(Logger->QuotedTimeCol, &now, inMemory);
            // The milliseconds go into a column of their own, next to the date and time columns.
            statement.AddIntValue(Logger->QuotedMSecCol, now.wMilliseconds);
            statement.AddDateTimeValue(Logger->QuotedLocalTimeCol, &now, inMemory);
            if (!user.IsEmpty())
                statement.AddValue(Logger->QuotedUserCol, user, SQL_VALUE_TEXT);
            else
                statement.AddValue(Logger->QuotedUserCol, u"NULL", SQL_VALUE_LITERAL);
        };
        stamp(insert);
        stamp(update);
        // The insert stores the recipe's name as a value, whereas the update uses it to find the
        // row and leaves the index column alone.
        insert.AddValue(index, CurrentRecipe, SQL_VALUE_TEXT);
        update.AddWhereValue(index, CurrentRecipe, SQL_VALUE_TEXT);
        for (int item = 0; item < RowCount(); ++item) {
            CString column, value;
            bool text = false;
            if (!RowValueForTable(item, column, value, text)) continue;
            insert.AddValue(column, value, text ? SQL_VALUE_TEXT : SQL_VALUE_LITERAL);
            update.AddValue(column, value, text ? SQL_VALUE_TEXT : SQL_VALUE_LITERAL);
        }
        // The work may run on another thread and the completion may come later, so both get
        // copies. The work captures only the two statement texts and touches nothing of the
        // window.
        const CString name = CurrentRecipe;
        const CString insertText = insert.GetStatement(), updateText = update.GetStatement();
        RunTableWork(
            [insertText, updateText](CSQLDatabase& db) {
                // A table another connection holds is waited for without
                // the statement lock, so that the writers of the other
                // tables go on.
                try {
                    ImdbRunWaiting(db, [&] { db.ExecuteSQL(insertText); });
                } catch (CSQLException* e) {
                    // Still held after the wait: the update would wait as
                    // long (and change no row when there is none).
                    if (TableHeld(db, e)) throw;
                    // The row exists: it is updated.
                    CSQLException::Delete(e);
                    // When the update fails as well, its exception is the one that reaches the
                    // completion; the insert's has been deleted by then.
                    ImdbRunWaiting(db, [&] { db.ExecuteSQL(updateText); });
                }
            },
            [this, name, inMemory](CSQLException* failure, bool failed) {
                // A job can report a failure without an exception to go with it, so the flag
                // decides and the pointer is checked separately.
                if (failed) {
                    if (failure) ReportSqlFailure(failure);
                } else {
                    // The list is read again because the insert may have added a name.
                    RefreshRecipeList();
                    LogRecipeMessage(IDS_RECIPE_SAVED, name);
                }
                if (inMemory) Logger->MarkTableChanged();
            });
        return;
    }
    if (inMemory) Logger->MarkTableChanged();
}

// Removes the current recipe's row after a confirmation. As with saving, a window with a server
// channel only sends the request.
void CDrawRecipeWnd::DeleteRecipe() {
    if (!Logger || !CanUseWritableCommands()) return;
    // A stored recipe goes only when the operator says so: without a text
    // of the project's the window asks its own question.
    if (DeleteConfText.IsEmpty() && !CurrentRecipe.IsEmpty()) {
        // The window's own strings have to be registered before the question's text is looked up
        // by its id.
        RegisterRecipeWindowStrings();
        if (!Confirm(FormatResourceString(IDS_RECIPE_DELETE_QUESTION, CurrentRecipe))) return;
    } else if (!Confirm(DeleteConfText)) {
        return;
    }
    if (!NetworkServer.IsEmpty() && Net.channel) {
        SendRecipeRequest(RECIPE_DELETE);
        return;
    }
    if (!Database) return;
    const CString index = GetIndexColumnName();
    if (!CurrentRecipe.IsEmpty() && !index.IsEmpty()) {
        // The completion empties CurrentRecipe but still has to log which recipe went, so the name
        // is kept apart.
        const CString name = CurrentRecipe;
        CSQLDelete statement(Logger->QuotedTableName);
        statement.AddWhereValue(index, name, SQL_VALUE_TEXT);
        const CString text = statement.GetStatement();
        RunTableWork([text](CSQLDatabase& db) { ImdbRunWaiting(db, [&] { db.ExecuteSQL(text); }); },
                     [this, name](CSQLException* failure, bool failed) {
                         if (failed) {
                             if (failure) ReportSqlFailure(failure);
                             return;
                         }
                         // Emptied before the list and values are read, so that the reading no
                         // longer starts from the deleted recipe.
                         CurrentRecipe.Empty();
                         RefreshRecipeList();
                         LoadRecipeValues();
                         LogRecipeMessage(IDS_RECIPE_DELETED, name);
                         if (Logger->InMemory()) Logger->MarkTableChanged();
                     });
        return;
    }
    if (Logger->InMemory()) Logger->MarkTableChanged();
}

// ---- a command waiting for its table ----------------------------------------------------------

namespace {

// The failure of a command whose window went while it waited.
void ReportOrphanFailure(CSQLException* e) {
    // The job hands over the exception here, so it is logged and then deleted; there is no window
    // left to do either.
    GetGlobalData().LogDBMSText(logwnd::SqlErrorText(e), LOG_COLOUR_ALARM);
    CSQLException::Delete(e);
}

// How long a window that goes waits for its command's thread: the wait
// ends at its next turn once abandoned.
constexpr DWORD kCommandEndMs = 2000;

}  // namespace

// Runs a statement on the window's database and then passes the outcome to done. A free table is
// written at once on this thread; a held one is left to a job on its own thread, whose outcome
// CommandStep collects later. True means done or merely begun to wait. Without a database, or when
// another command waits, done is not called at all.
bool CDrawRecipeWnd::RunTableWork(const CRecipeWndJob::Work& work, TableWorkDone done) {
    if (!Database) return true;
    // One command waits at a time.
    if (CommandWaiting()) {
        if (!IsClientCopy()) MessageBeep(MB_ICONEXCLAMATION);
        return false;
    }
    // One try on the screen's thread, without a wait for another
    // connection's lock: a free table is written at once, in the order of
    // the commands, as ever.
    auto once = [&] {
        // Turns the exception into a return value, null on success. This also makes sure that the
        // lock settings changed around the call are put back after a failure.
        CSQLException* failure = nullptr;
        try {
            work(*Database);
        } catch (CSQLException* e) {
            failure = e;
        }
        return failure;
    };
    CSQLException* failure = nullptr;
    bool held = false;
    CString file, password;
    // Null when the window does not use the in-memory database or holds another kind of handle;
    // the branches below then decide by the database's own handle.
    auto* handle = LoadUsesImdb ? dynamic_cast<CImdbHandle*>(Imdb.get()) : nullptr;
    if (handle && Database->ImdbHandle == handle) {
        CImdbConnection* c = handle->Get();
        const int32_t bound = c->m_lockRetryCount;
        // With no retries a held table fails immediately instead of blocking the screen. The old
        // bound is put back straight after the try, for the next statement on this connection.
        c->m_lockRetryCount = 0;
        failure = once();
        c->m_lockRetryCount = bound;
        held = TableHeld(*Database, failure);
    } else if (!Database->ImdbHandle) {
        {
            // The callback answers every lock with "do not wait". It applies only inside these
            // braces, so the fallback further down can wait again.
            const plat::ScopedLockWait noWait([](void*, unsigned) { return false; }, nullptr);
            failure = once();
        }
        held = Logger && TableHeld(*Database, failure);
        if (held) {
            // The job opens the file with a connection of its own, so it needs the path and, for a
            // logger with a user, the password. For the in-memory table both stay empty.
            file = Logger->GetConnectionString();
            if (!Logger->User.IsEmpty() && Logger->GetProject())
                Logger->GetProject()->FindUserPassword(Logger->User, password);
        }
    } else {
        // An in-memory connection other than the window's own gets one plain try. The held flag
        // stays false, so a lock is passed to done like any other failure.
        failure = once();
    }
    if (held) {
        // This first lock failure is not reported, because the work is about to be run again.
        CSQLException::Delete(failure);
        failure = nullptr;
        if (auto job = CRecipeWndJob::Start(work, &ReportOrphanFailure, file, password)) {
            // The completion is kept until CommandStep picks up the outcome. Until then the job
            // counts as the waiting command and RunTableWork refuses further ones.
            Job = std::move(job);
            JobDone = std::move(done);
            ShowCommandWaiting(true);
            if (Screen) Screen->RegisterTimedObject(this, false);
            // Says only that the command is under way; a failure now shows up in done, not in this
            // result.
            return true;
        }
        // No thread: the wait is the screen's.
        try {
            // Here the retry bound is restored and the no-wait scope has ended, so this second try
            // may block until the table is free or the bound is reached.
            work(*Database);
        } catch (CSQLException* e) {
            failure = e;
        }
    }
    const bool failed = failure != nullptr;
    // From here on the exception belongs to done, which has to report or delete it.
    done(failure, failed);
    return !failed;
}

// Runs a read once the table can be read. The read may happen after this function has returned, so
// callers must not count on its results in the next line, and whatever it needs has to be captured
// by value. It is dropped without a run when another command is already waiting or the table stays
// held.
void CDrawRecipeWnd::RunReading(std::function<void()> read) {
    if (!Logger || !Database || !NetworkServer.IsEmpty()) {
        // Without a local table there is no lock to wait for, so the read runs directly.
        read();
        return;
    }
    // A look at the table that no writer's lock lets through: when another
    // connection holds it, the read follows once it is free.
    const CString table = Logger->QuotedTableName.IsEmpty() ? Logger->Name : Logger->QuotedTableName;
    // The condition is never true, so the probe returns no rows; opening it is enough to meet
    // another connection's lock.
    const CString probe = u"SELECT * FROM " + table + u" WHERE 1 = 0";
    RunTableWork(
        [probe](CSQLDatabase& db) {
            try {
                ImdbRunWaiting(db, [&] {
                    // The recordset lives only inside this lambda, so the probe's cursor is closed
                    // before the real read begins.
                    CSQLRecordset rs(&db);
                    rs.Open(probe);
                });
            } catch (CSQLException* e) {
                // Any other failure is the read's own to say.
                if (TableHeld(db, e)) throw;
                // An error such as a missing table is dropped here, and the work counts as done:
                // the read that follows meets the same error and reports it.
                CSQLException::Delete(e);
            }
        },
        [this, read](CSQLException* failure, bool failed) {
            // Whatever cursor the probe left is let go first, whether the read follows or not.
            ReleaseImdbCursor();
            if (!failed) {
                read();
                return;
            }
            // Held past the bound: the read would wait as long again.
            if (failure) ReportSqlFailure(failure);
        });
}

// First filling of a local window. The position status comes last because it is worked out from
// the names and the current recipe that the two steps before it settle.
void CDrawRecipeWnd::LoadRecipes() {
    if (!NetworkServer.IsEmpty()) return;
    RunReading([this] {
        RefreshRecipeList();
        LoadRecipeValues();
        UpdateRecipePositionStatus();
    });
}

// Binds the window to a file that is locked at the moment. The job's work is empty: opening the
// file is the whole task, and once that succeeds the completion loads the window.
void CDrawRecipeWnd::BindOnceFree(const CString& file, const CString& password) {
    if (Job) return;
    // The job's own open of the file waits for the lock.
    auto job = CRecipeWndJob::Start([](CSQLDatabase&) {}, &ReportOrphanFailure, file, password);
    if (!job) {
        GetGlobalData().LogDBMSText(FormatResourceString(IDS_DBMS_OPEN_ERROR, file), LOG_COLOUR_ALARM);
        return;
    }
    Job = std::move(job);
    JobDone = [this, file](CSQLException* failure, bool failed) {
        // The log line names only the file, so the exception is not needed further.
        CSQLException::Delete(failure);
        if (failed) {
            GetGlobalData().LogDBMSText(FormatResourceString(IDS_DBMS_OPEN_ERROR, file), LOG_COLOUR_ALARM);
            return;
        }
        if (!LoadData()) return;
        // This may start a job of its own from inside the completion. It can, because CommandStep
        // has cleared Job and JobDone before calling.
        LoadRecipes();
        ReportWritableCommands();
        LiveUpdates = 1;
    };
    ShowCommandWaiting(true);
    if (Screen) Screen->RegisterTimedObject(this, false);
}

// Disables all bar buttons while a command waits and afterwards gives each its earlier state back.
// Calls must come in pairs: a second call with true would remember the disabled state and the
// buttons would stay off.
void CDrawRecipeWnd::ShowCommandWaiting(bool waiting) {
    for (int b = 0; b < buttonCount; ++b) {
        DataWndButton& button = Bar.Buttons[static_cast<size_t>(b)];
        if (waiting) EnabledBeforeJob[b] = button.enabled;
        const bool enabled = waiting ? false : EnabledBeforeJob[b];
        // A button held down when the wait begins loses its press as well.
        button.pressed = button.armed = false;
        if (button.enabled == enabled) continue;
        button.enabled = enabled;
        InvalidateBarButton(b);
    }
}

// Collects the outcome of a finished job and runs its completion; true means that a command ended
// in this call. OnVariableValueChanged calls it before it looks at the command variables.
bool CDrawRecipeWnd::CommandStep() {
    if (!Job) return false;
    CSQLException* failure = nullptr;
    bool failed = false;
    // False while the thread is still at work: the window keeps waiting and asks again at the next
    // call.
    if (!Job->Take(failure, failed)) return false;
    Job.reset();
    // Job and JobDone are cleared before the completion runs, because it may start the next
    // command; clearing them afterwards would wipe out that new job.
    const auto done = std::exchange(JobDone, nullptr);
    // The buttons get their old state before the completion, so that what the completion itself
    // enables or disables is what remains.
    ShowCommandWaiting(false);
    if (done)
        done(failure, failed);
    else
        CSQLException::Delete(failure);
    return true;
}

// Gives up the waiting command without running its completion. A failure that still comes is
// logged through ReportOrphanFailure.
void CDrawRecipeWnd::AbandonCommand(bool repaint) {
    if (!Job) return;
    // Said once, by the job: the window takes no outcome any more.
    std::exchange(Job, nullptr)->Abandon(kCommandEndMs);
    JobDone = nullptr;
    // Without repaint the buttons are left disabled and nothing is drawn.
    if (repaint) ShowCommandWaiting(false);
}

// ---- moving ----------------------------------------------------------------------------------

bool CDrawRecipeWnd::CanMoveRecipe() {
    // The question has an effect: the box's drop-down list is created here if needed. The move
    // commands and SelectRecipeFromVariable rely on this check before they use RecipeNames or the
    // box.
    return Logger && !RecipeNames.empty() && SelectionBox && SelectionBox->CreateDropDownList();
}

// Makes the name current and shows it at once; the values follow when the table can be read. The
// linked variable and the position status are updated only after the values, in the same read.
void CDrawRecipeWnd::MoveTo(const CString& name) {
    if (name.IsEmpty()) return;
    CurrentRecipe = name;
    ShowSelectionText();
    RunReading([this] {
        LoadRecipeValues();
        WriteSelectRecipeVar();
        UpdateRecipePositionStatus();
    });
}

void CDrawRecipeWnd::MoveFirstRecipe() {
    if (CanMoveRecipe()) MoveTo(RecipeNames.front());
}

void CDrawRecipeWnd::MoveLastRecipe() {
    if (CanMoveRecipe()) MoveTo(RecipeNames.back());
}

// Steps from the name shown in the box, not from CurrentRecipe, and wraps around: with A, B and C,
// going back from A shows C. A text that is not in the list moves nothing.
void CDrawRecipeWnd::MovePrevRecipe() {
    if (!CanMoveRecipe()) return;
    const auto at = std::find(RecipeNames.begin(), RecipeNames.end(), SelectionBox->Text);
    if (at == RecipeNames.end()) return;
    if (at == RecipeNames.begin())
        MoveLastRecipe();
    else
        MoveTo(*(at - 1));
}

// The counterpart of MovePrevRecipe: from C, the last of A, B and C, it goes on to A.
void CDrawRecipeWnd::MoveNextRecipe() {
    if (!CanMoveRecipe()) return;
    const auto at = std::find(RecipeNames.begin(), RecipeNames.end(), SelectionBox->Text);
    if (at == RecipeNames.end()) return;
    if (at + 1 == RecipeNames.end())
        MoveFirstRecipe();
    else
        MoveTo(*(at + 1));
}

// ---- the query and the filter of the command variables -----------------------------------

bool CDrawRecipeWnd::ExecuteRecipeQuery(const CString& statement) {
    // Runs a project's own statement on the recipe table. True can also mean that it is still
    // waiting for the table, so the lasting outcome is the status bit: cleared at the start, set
    // when the text is refused or the statement fails.
    if (!Logger || !CanUseWritableCommands() || statement.IsEmpty() || !Database) return false;
    WriteStatusBits(8, 0);
    // The text reaches the recipe's own table as one statement, or not at all.
    CString why;
    if (!IsRecipeStatement(*Logger, statement, &why)) {
        GetGlobalData().LogDBMSMessage(IDS_RECIPE_TEXT_REFUSED, LOG_COLOUR_ALARM, Tags[tagQueryString], why, statement);
        WriteStatusBits(8, 1);
        return false;
    }
    return RunTableWork([statement](CSQLDatabase& db) { ImdbRunWaiting(db, [&] { db.ExecuteSQL(statement); }); },
                        [this, statement](CSQLException* failure, bool failed) {
                            if (failed) {
                                if (failure) ReportSqlFailure(failure);
                                WriteStatusBits(8, 1);
                                return;
                            }
                            // The statement may have added, renamed or removed recipes, so both
                            // the names and the values are read again.
                            RefreshRecipeList();
                            LoadRecipeValues();
                            LogRecipeMessage(IDS_RECIPE_QUERY_EXECUTED, statement);
                            if (Logger->InMemory()) Logger->MarkTableChanged();
                        });
}

// Reduces the recipe list to the names that meet the condition and selects one of them. It reads
// the table directly without a wait of its own, which is why OnVariableValueChanged calls it from
// RunReading.
bool CDrawRecipeWnd::ExecuteRecipeFilter(const CString& condition) {
    CDrawListBox* list = SelectionBox ? SelectionBox->CreateDropDownList() : nullptr;
    if (!Logger || !CanUseWritableCommands() || !list || !Database) return false;
    WriteStatusBits(8, 0);
    CString why;
    // An empty condition needs no check and lists every recipe again, since no WHERE is added.
    if (!condition.IsEmpty() && !IsRecipeCondition(*Logger, condition, &why)) {
        GetGlobalData().LogDBMSMessage(IDS_RECIPE_TEXT_REFUSED, LOG_COLOUR_ALARM, Tags[tagFilterString], why,
                                       condition);
        WriteStatusBits(8, 1);
        return false;
    }
    const CString table = Logger->QuotedTableName.IsEmpty() ? Logger->Name : Logger->QuotedTableName;
    CString sql = u"SELECT " + GetIndexColumnName() + u" FROM " + table;
    if (!condition.IsEmpty()) sql += u" WHERE " + condition;
    // The names are gathered here first: when the reading fails halfway, RecipeNames and the box
    // keep what they had.
    std::vector<CString> names;
    try {
        ImdbStatementGuard guard;
        CSQLRecordset rs(Database.get());
        rs.Open(sql);
        while (rs.MoveNext()) names.push_back(RecordsetValueText(rs, 1));
    } catch (CSQLException* e) {
        ReportSqlFailure(e);
        ReleaseImdbCursor();
        WriteStatusBits(8, 1);
        return false;
    }
    // The recordset and the guard have left their scope by now, so nothing is reading through the
    // cursor any more.
    ReleaseImdbCursor();
    RecipeNames = names;
    {
        // The logger's copy of the names is shared, so it is rebuilt under its lock; the window's
        // own list above needs none.
        std::lock_guard guard(Logger->DefinitionLock);
        Logger->RecipeNames.RemoveAll();
        for (const CString& n : RecipeNames) Logger->RecipeNames.AddTail(n);
        Logger->UpdateListRecipeVariable();
    }
    SelectionBox->Text.Empty();
    list->Rows.clear();
    list->Selected = -1;
    // No match is not a failure: the box and the values are emptied, the changing buttons go off,
    // and the status bit stays cleared.
    if (RecipeNames.empty()) {
        CurrentRecipe.Empty();
        ShowSelectionText();
        SetWritableButtons(false);
        FillValueList({});
        return true;
    }
    for (const CString& n : RecipeNames) list->AddString(n);
    // The current recipe stays selected if it passed the filter. With A current and only B and C
    // left, B becomes current.
    if (CurrentRecipe.IsEmpty() ||
        std::find(RecipeNames.begin(), RecipeNames.end(), CurrentRecipe) == RecipeNames.end())
        CurrentRecipe = RecipeNames.front();
    ShowSelectionText();
    SetWritableButtons(CanUseWritableCommands());
    std::vector<CString> values;
    QueryRecipeValues(CurrentRecipe, values);
    FillValueList(values);
    return true;
}

// ---- the status and selection variables ------------------------------------------------------

void CDrawRecipeWnd::WriteStatusBits(BYTE mask, UINT value) {
    // Sets or clears the chosen bits of the status variable; the other bits are not touched.
    // Nothing happens without a status variable or when the logger is not a recipe.
    CDBVariableObj* v = TagLinks[tagStatus].Variable;
    if (!Logger || !Logger->IsRecipe || !v) return;
    // Each pair is a mask and a bit number, and the two do not run in step: mask 8 stands for bit
    // 4, not bit 3. WriteStatusBits(8, 1) therefore sets bit 4.
    const std::pair<BYTE, BYTE> bits[] = {{1, 0}, {2, 1}, {4, 2}, {8, 4}};
    for (const auto& [m, bit] : bits)
        if (mask & m) v->SetValueOfBit(value ? 1.0 : 0.0, bit, this, 0);
}

void CDrawRecipeWnd::UpdateRecipePositionStatus() {
    const auto at = std::find(RecipeNames.begin(), RecipeNames.end(), CurrentRecipe);
    if (RecipeNames.empty()) {
        // An empty list counts as both the first and the last position. A single recipe does too,
        // through the comparisons below, while a current name that is not listed is neither.
        FirstRecipe = LastRecipe = true;
    } else {
        FirstRecipe = at == RecipeNames.begin();
        // The end is ruled out first because stepping past it would be undefined.
        LastRecipe = at != RecipeNames.end() && at + 1 == RecipeNames.end();
    }
    WriteStatusBits(2, FirstRecipe ? 1 : 0);
    WriteStatusBits(4, LastRecipe ? 1 : 0);
}

// Shows the current recipe in the selection variable, by name or by zero-based position. It is
// also what SelectRecipeFromVariable uses to overwrite a value that selects nothing.
void CDrawRecipeWnd::WriteSelectRecipeVar() {
    CDBVariableObj* v = SelectRecipeLink.Variable;
    if (!v) return;
    VARIANT value;
    VariantInit(&value);
    if (v->Type == VT_STRING_VAR) {
        V_VT(&value) = VT_BSTR;
        V_BSTR(&value) = SysAllocString(CurrentRecipe.GetString());
    } else {
        const auto at = std::find(RecipeNames.begin(), RecipeNames.end(), CurrentRecipe);
        if (at != RecipeNames.end()) {
            V_VT(&value) = VT_I4;
            V_I4(&value) = static_cast<LONG>(at - RecipeNames.begin());
        } else {
            V_VT(&value) = VT_UI4;
            // A name that is not listed is given the position just behind the last: with five
            // recipes, 5. SelectRecipeFromVariable takes no recipe from that number.
            V_UI4(&value) = static_cast<ULONG>(RecipeNames.size());
        }
    }
    v->SetValue(&value, this, FALSE);
    VariantClear(&value);
}

// Follows the selection variable: a listed name or a valid position becomes the current recipe,
// anything else is replaced by the current one.
void CDrawRecipeWnd::SelectRecipeFromVariable() {
    CDBVariableObj* v = SelectRecipeLink.Variable;
    if (!v || !CanMoveRecipe()) return;
    CString name;
    if (v->Type == VT_STRING_VAR) {
        name = SelectRecipeLink.Text();
    } else {
        // The fraction is cut off, so 2.9 selects position 2. A position outside the list leaves
        // the name empty.
        const double position = std::trunc(v->GetValueAsDouble());
        if (position >= 0 && position < static_cast<double>(RecipeNames.size()))
            name = RecipeNames[static_cast<size_t>(position)];
    }
    // Ends the loop with WriteSelectRecipeVar, whose own write brings the window back here with
    // the recipe that is already current.
    if (name == CurrentRecipe) return;
    if (std::find(RecipeNames.begin(), RecipeNames.end(), name) != RecipeNames.end()) {
        CurrentRecipe = name;
        SetWritableButtons(CanUseWritableCommands());
        RunReading([this] {
            std::vector<CString> values;
            QueryRecipeValues(CurrentRecipe, values);
            FillValueList(values);
        });
    }
    ShowSelectionText();
    // Reached for an unknown name too. CurrentRecipe has not changed in that case, so the variable
    // gets the old selection back.
    WriteSelectRecipeVar();
}

void CDrawRecipeWnd::FireRecipeIndexChanged(const CString& name) {
    IDrawScriptHost* host = GetDrawScriptHost();
    // Without a host or a handler the script object is not created just for this event.
    if (!host || !HasEventHandler(eventIndexChanged)) return;
    CreateScriptObject();
    if (!ScriptObject) return;
    VARIANT argument;
    VariantInit(&argument);
    V_VT(&argument) = VT_BSTR;
    V_BSTR(&argument) = SysAllocString(name.GetString());
    host->CallEventHandler(*this, eventIndexChanged, &argument, 1);
    // The argument string was allocated here and is freed after the handler has returned.
    VariantClear(&argument);
}

// ---- the command variables ---------------------------------------------------------------------

BOOL CDrawRecipeWnd::OnVariableValueChanged(CDBVariableObj* variable) {
    BOOL result = CDrawObj::OnVariableValueChanged(variable);
    if (!GetControl() || !Running) return result;
    // This comes before the check for a waiting command, so that a command that has just ended no
    // longer holds back the others.
    const bool ended = CommandStep();
    // The command variables stay set meanwhile and run, in their order,
    // once the waiting command ended.
    if (CommandWaiting()) return TRUE;
    if (ended) result = TRUE;
    // The selection comes before the commands: when a new recipe and a command arrive together,
    // the command meets the new selection.
    if (SelectRecipeLink.Variable) SelectRecipeFromVariable();
    struct Run {
        Command tag;
        void (CDrawRecipeWnd::*command)();
    };
    // The table's order is the order of execution when several variables are set at once:
    // activating comes before reading, and saving before deleting.
    const Run plain[] = {{tagActivate, &CDrawRecipeWnd::ActivateRecipe}, {tagRead, &CDrawRecipeWnd::ReadRecipe},
                         {tagRefresh, &CDrawRecipeWnd::RefreshRecipes},  {tagSave, &CDrawRecipeWnd::SaveRecipe},
                         {tagDelete, &CDrawRecipeWnd::DeleteRecipe},     {tagCopy, &CDrawRecipeWnd::CopyRecipe},
                         {tagPaste, &CDrawRecipeWnd::PasteRecipe}};
    // A command that began to wait holds back those after it (left set).
    for (const Run& r : plain)
        if (TagLinks[r.tag].IsSet() && !CommandWaiting()) {
            (this->*r.command)();
            TagLinks[r.tag].Reset(this);
        }
    if (TagLinks[tagImport].IsSet() && !CommandWaiting()) {
        ImportRecipeFromCSV(TagLinks[tagImportPath].Text());
        TagLinks[tagImport].Reset(this);
    }
    if (TagLinks[tagExport].IsSet() && !CommandWaiting()) {
        ExportRecipeToCSV(TagLinks[tagExportPath].Text());
        TagLinks[tagExport].Reset(this);
    }
    const Run moves[] = {{tagMoveFirst, &CDrawRecipeWnd::MoveFirstRecipe},
                         {tagMoveLast, &CDrawRecipeWnd::MoveLastRecipe},
                         {tagMovePrev, &CDrawRecipeWnd::MovePrevRecipe},
                         {tagMoveNext, &CDrawRecipeWnd::MoveNextRecipe}};
    for (const Run& r : moves)
        if (TagLinks[r.tag].IsSet() && !CommandWaiting()) {
            (this->*r.command)();
            TagLinks[r.tag].Reset(this);
        }
    if (TagLinks[tagExecuteQuery].IsSet() && !CommandWaiting()) {
        ExecuteRecipeQuery(TagLinks[tagQueryString].Text());
        TagLinks[tagExecuteQuery].Reset(this);
    }
    if (TagLinks[tagExecuteFilter].IsSet() && !CommandWaiting()) {
        // A filter variable that holds no text counts as an empty condition, which lists all
        // recipes.
        const CString condition = TagLinks[tagFilterString].IsText() ? TagLinks[tagFilterString].Text() : CString();
        // The condition is captured by value because the read may run after this function has
        // ended.
        RunReading([this, condition] {
            ExecuteRecipeFilter(condition);
            WriteSelectRecipeVar();
        });
        TagLinks[tagExecuteFilter].Reset(this);
    }
    if (AutoLayout != HeaderAutoFit) ApplyAutoLayout();
    // The step stands on the left of the || so that it runs even when the result is already true.
    if (!NetworkServer.IsEmpty()) return NetworkStep() || result;
    return AutoScrollStep() || result;
}

// ---- the buttons, keys and pointer ---------------------------------------------------------------

BOOL CDrawRecipeWnd::CheckAccess(BOOL ui, const CDrawUser* user) {
    // Looking through the recipes needs read access only; the commands that
    // change the stored recipes or the process ask for more (MayChange).
    if (Enabled && HasReadAccess(user)) return TRUE;
    return CDrawObj::CheckAccess(ui, user);
}

// Calls the base check directly. The window's own CheckAccess would already be satisfied with read
// access.
bool CDrawRecipeWnd::MayChange() {
    // The window's own access level and write mask, with the log-on prompt
    // when the level is not reached.
    return CDrawObj::CheckAccess(TRUE, nullptr) != FALSE;
}

// The common path of the bar's buttons and the shortcut keys: waiting command, access, script
// event, then the command itself.
void CDrawRecipeWnd::RunButtonCommand(int button) {
    // Indexed by the button's number, so the events must stand in the same order as the button
    // constants.
    static const int events[buttonCount] = {eventActivate, eventRead,  eventRefresh, eventSave,  eventDelete,
                                            eventCopy,     eventPaste, eventImport,  eventExport};
    if (button < 0 || button >= buttonCount) return;
    if (CommandWaiting()) {
        if (!IsClientCopy()) MessageBeep(MB_ICONEXCLAMATION);
        return;
    }
    const bool changes = button == buttonActivate || button == buttonSave || button == buttonDelete;
    // Access is checked before the event, so the project's handler does not run for a user who is
    // refused.
    if (changes && !MayChange()) return;
    // The handler can stop the command by answering false.
    if (!FireEventBool(events[button])) return;
    switch (button) {
    case buttonActivate: ActivateRecipe(); break;
    case buttonRead: ReadRecipe(); break;
    case buttonRefresh: RefreshRecipes(); break;
    case buttonSave: SaveRecipe(); break;
    case buttonDelete: DeleteRecipe(); break;
    case buttonCopy: CopyRecipe(); break;
    case buttonPaste: PasteRecipe(); break;
    // The buttons pass an empty path for import and export, whereas the command variables bring a
    // path of their own.
    case buttonImport: ImportRecipeFromCSV(CString()); break;
    case buttonExport: ExportRecipeToCSV(CString()); break;
    default: break;
    }
}

BOOL CDrawRecipeWnd::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    // Keys are handled here only while the window runs, can be clicked and has the focus;
    // otherwise the base class gets them.
    if (!Running || !Clickable || !HasFocus) return CDrawObj::OnKeyDown(key, repeat, flags);
    const bool ctrl = IsKeyDown(VK_CONTROL);
    if (SelectionBox && ShowComboSelection) {
        // The recipe box opens as a drop-down box does: F4 or Alt with an
        // arrow; while it is open it takes the keys, Escape closes it.
        const bool open = SelectionBox->DropDown && SelectionBox->DropDown->IsVisible();
        SelectionBox->HasFocus = 1;
        if (key == VK_F4 || (IsKeyDown(VK_MENU) && (key == VK_DOWN || key == VK_UP))) {
            // Toggles: the same key opens the closed list and closes the open one.
            SelectionBox->ShowDropDownList(!open);
            return TRUE;
        }
        if (open) {
            if (key == VK_ESCAPE) {
                SelectionBox->ShowDropDownList(FALSE);
                return TRUE;
            }
            SelectionBox->OnKeyDown(key, repeat, flags);
            // Enter took the row into the box: that recipe is shown.
            if (key == VK_RETURN && !(SelectionBox->DropDown && SelectionBox->DropDown->IsVisible()))
                OnComboSelChange(SelectionBox.get());
            return TRUE;
        }
    }
    int button = -1;
    if (key == VK_F5)
        button = buttonRefresh;
    else if (ctrl)
        switch (key) {
        // Each letter is accepted by both its codes, upper and lower case: 0x41 and 0x61 are A and
        // a.
        case 0x41:
        case 0x61: button = buttonActivate; break;
        case 0x52:
        case 0x72: button = buttonRead; break;
        case 0x53:
        case 0x73: button = buttonSave; break;
        case 0x44:
        case 0x64: button = buttonDelete; break;
        case 0x43:
        case 0x63: button = buttonCopy; break;
        case 0x56:
        case 0x76: button = buttonPaste; break;
        case 0x49:
        case 0x69: button = buttonImport; break;
        case 0x45:
        case 0x65: button = buttonExport; break;
        default: break;
        }
    if (button >= 0) {
        // The key counts as handled even when the command is refused or cancelled.
        RunButtonCommand(button);
        return TRUE;
    }
    CReportCtrl* control = GetControl();
    if (!control) return TRUE;
    const bool edits = key == VK_RETURN || key == VK_SPACE || key == VK_F2 || (key >= u'0' && key <= u'9') ||
                       (key >= u'A' && key <= u'Z');
    if (edits && !ctrl && Columns[RECIPE_FIELD_VALUE].position >= 0) {
        // Without a focused row the first one is edited.
        const int row = std::max(control->GetFocusRow(), 0);
        // The pad runs modal inside the key down, so the key's character,
        // posted behind it, would never reach it.
        const bool typing = (key >= u'0' && key <= u'9') || (key >= u'A' && key <= u'Z');
        EntryChar = typing ? plat::KeyCharacter(key) : u'\0';
        control->BeginEdit(row, Columns[RECIPE_FIELD_VALUE].position, key == VK_F2 ? 1 : key);
        // OpenEntryPad takes the character when it runs; clearing it here keeps it from reaching a
        // later entry when no pad was opened.
        EntryChar = u'\0';
        return TRUE;
    }
    // What is neither a shortcut nor the start of an entry, such as the arrow keys, goes to the
    // list control.
    control->PostMessage(WM_KEYDOWN, key, static_cast<LPARAM>(-1));
    return TRUE;
}

BOOL CDrawRecipeWnd::OnLButtonDown(UINT flags, POINT point) {
    // The base class goes first, because the click has to give the window its focus before the
    // parts use it.
    CDrawObj::OnLButtonDown(flags, point);
    if (!Clickable) return FALSE;
    if (SelectionBox && ShowComboSelection && SelectionBox->PtInControl(point)) {
        // The box is a part of this window: it has the focus that the
        // window got with this click.
        SelectionBox->HasFocus = 1;
        return SelectionBox->OnLButtonDown(flags, point);
    }
    // When another object lies on top at this point, the click is not this window's.
    if (Screen && PointInRect(point, DrawRect) && Screen->IsPointCoveredAbove(this, point)) return FALSE;
    // The bar reports which buttons changed their look, and only those are repainted.
    std::vector<int> changed;
    Bar.Press(point, changed);
    for (int b : changed) InvalidateBarButton(b);
    ForwardMouse(WM_LBUTTONDOWN, flags | MK_LBUTTON, point);
    return TRUE;
}

BOOL CDrawRecipeWnd::OnMouseMove(UINT flags, POINT point) {
    CDrawObj::OnMouseMove(flags, point);
    if (!Clickable) return FALSE;
    // An open list gets every move, also outside the box, so that its rows can follow the pointer.
    if (SelectionBox && SelectionBox->DropDown && SelectionBox->DropDown->IsVisible())
        SelectionBox->OnMouseMove(flags, point);
    std::vector<int> changed;
    Bar.Move(point, changed);
    for (int b : changed) InvalidateBarButton(b);
    ForwardMouse(WM_MOUSEMOVE, flags, point);
    return TRUE;
}

BOOL CDrawRecipeWnd::OnLButtonUp(UINT flags, POINT point) {
    CDrawObj::OnLButtonUp(flags, point);
    if (!Clickable) return FALSE;
    if (SelectionBox && ShowComboSelection && SelectionBox->PtInControl(point))
        return SelectionBox->OnLButtonUp(flags, point);
    std::vector<int> changed;
    const int run = Bar.Release(changed);
    // The released look is queued for repainting before the command runs, since the command may
    // open a question and stay there for a while.
    for (int b : changed) InvalidateBarButton(b);
    if (run >= 0) RunButtonCommand(run);
    ForwardMouse(WM_LBUTTONUP, flags, point);
    return TRUE;
}

void CDrawRecipeWnd::OnMouseWheel(int button, int shift, int delta, POINT point) {
    if (!HasFocus || !HitTest(point)) return;
    if (SelectionBox && ShowComboSelection && SelectionBox->PtInControl(point)) {
        SelectionBox->OnMouseWheel(button, shift, delta, point);
        return;
    }
    // The wheel's distance belongs in the high word: 120 becomes 0x00780000. The cast to unsigned
    // comes before the shift so that a negative distance such as -120 is packed without shifting a
    // negative number.
    if (CReportCtrl* control = GetControl(); control && PointInRect(point, ControlRect))
        control->SendMessage(WM_MOUSEWHEEL, static_cast<WPARAM>(KeyFlags() | (static_cast<UINT>(delta) << 16)), 0);
}

void CDrawRecipeWnd::OnCancelMode() {
    Bar.Cancel();
    CListWindowFrame::OnCancelMode();
    if (SelectionBox) SelectionBox->OnCancelMode();
}

// ---- the selection box ---------------------------------------------------------------------------

void CDrawRecipeWnd::OnComboDropDown(CDrawEditObj*) {
    if (!GetGlobalData().m_bRunning || CommandWaiting()) return;
    if (NetworkServer.IsEmpty()) {
        RunReading([this] { RefreshRecipeList(); });
        return;
    }
    LogOffServer();
    ConnectNetworkServer();
    if (Net.channel) SendLogOn();
}

// Takes over the name chosen or typed in the box. It need not be in the list: a new name becomes
// current too, and SaveRecipe can then store the values under it.
void CDrawRecipeWnd::OnComboSelChange(CDrawEditObj* box) {
    if (!Logger || !box) return;
    if (CommandWaiting()) {
        // Another recipe once the waiting command ended.
        if (!IsClientCopy()) MessageBeep(MB_ICONEXCLAMATION);
        // The box already shows the new choice, so it is set back to the recipe that is still
        // current.
        ShowSelectionText();
        return;
    }
    CString text = box->Text;
    // A numeric index column takes numbers only.
    const CString indexColumn = [&] {
        for (const CReportColumn* c : Logger->Columns)
            if (c->RecipeIndex) return c->Variable;
        return CString();
    }();
    CDBVariableObj* index = FindRecipeVariable(indexColumn);
    // The comparison covers the numeric types through their order in the enumeration, from the
    // signed byte to the double.
    if (index && index->Type >= VT_SIGNBYTE_VAR && index->Type <= VT_DOUBLE_VAR && !text.IsEmpty()) {
        double number = 0;
        if (!recipevalue::Number(*index, text, number)) {
            if (!IsClientCopy()) MessageBeep(MB_ICONHAND);
            ShowSelectionText();
            return;
        }
        // The text is built again from the number, so the name has the same form however it was
        // typed.
        text = recipevalue::NumberText(number, index->Type);
        box->Text = text;
        box->Invalidate();
    }
    CurrentRecipe = text;
    // The event fires when the name is already current but before its values are read.
    FireRecipeIndexChanged(CurrentRecipe);
    WriteSelectRecipeVar();
    UpdateRecipePositionStatus();
    if (CurrentRecipe.IsEmpty()) {
        SetWritableButtons(false);
        return;
    }
    SetWritableButtons(CanUseWritableCommands());
    if (NetworkServer.IsEmpty()) {
        RunReading([this] {
            // When no values can be loaded, the list is emptied, so that the previous recipe's
            // values do not stand under the new name.
            if (!LoadRecipeValues()) FillValueList({});
        });
    } else if (Net.channel) {
        SendRecipeRequest(RECIPE_VALUES);
    }
}

// ---- editing a value ------------------------------------------------------------------------------

bool CDrawRecipeWnd::IsValueCellFocused() {
    // A negative position means that the value column is not shown, so no cell of it can have the
    // focus.
    CReportCtrl* control = GetControl();
    return control && Columns[RECIPE_FIELD_VALUE].position >= 0 &&
           control->GetFocusColumn() == Columns[RECIPE_FIELD_VALUE].position;
}

// Opens the pad that fits the selected row's variable and passes a confirmed entry to
// AcceptEditedValue. PadOpen keeps a second pad from opening while the first runs modal.
BOOL CDrawRecipeWnd::OpenEntryPad() {
    // Taken out before the checks, so that an early return does not leave the character behind for
    // the next entry.
    const char16_t typed = std::exchange(EntryChar, u'\0');
    if (IsClientCopy() || !Pad || !Clickable || PadOpen) return FALSE;
    CReportCtrl* control = GetControl();
    const int item = control ? control->GetNextSelectedItem(-1) : -1;
    if (item < 0) return FALSE;
    CDBVariableObj* v = RowVariable(item);
    if (!v) return FALSE;
    PadOpen = true;
    const CString title = v->GetFullName();
    CString text = Cell(item, RECIPE_FIELD_VALUE);
    BOOL confirmed = FALSE;
    if (v->Type == VT_STRING_VAR) {
        if (typed) {
            // A typed character replaces the old text and becomes the start of the new one;
            // without it the pad opens with the cell's text.
            text = CString(std::u16string(1, typed));
            confirmed = AlphaNumericEntryTyped(text, FALSE, title.GetString(), 0);
        } else {
            confirmed = GetGlobalData().AlphaNumericEntry(text, FALSE, FALSE, title.GetString(), 0);
        }
    } else {
        double value = 0;
        recipevalue::Number(*v, text, value);
        // The pad gets pointers to these copies, so the variable's own limits are out of its
        // reach.
        double maximum = v->EUMax, minimum = v->EUMin;
        const CString mask = v->DefaultFormat;
        const BYTE type = static_cast<BYTE>(v->Type);
        // A letter is no start of a number: the pad proposes the value.
        confirmed = typed >= u'0' && typed <= u'9'
                        ? NumericEntryTyped(value, typed, title.GetString(), &maximum, &minimum, mask.GetString(), type)
                        : GetGlobalData().NumericEntry(value, FALSE, title.GetString(), &maximum, &minimum,
                                                       mask.GetString(), type);
        if (confirmed) text = recipevalue::Shown(*v, recipevalue::NumberText(value, v->Type));
    }
    // Cleared before the value is accepted, because that step may show a message of its own.
    PadOpen = false;
    if (confirmed) AcceptEditedValue(item, text);
    return confirmed;
}

void CDrawRecipeWnd::FireTextChanged(const CString& text) {
    CDrawObj::FireTextChanged(text);
    CReportCtrl* control = GetControl();
    const int item = control ? control->GetNextSelectedItem(-1) : -1;
    // An entry that arrives as text goes through the same checks as one from the pad.
    if (item >= 0) AcceptEditedValue(item, text);
}

// Checks an entry and writes the cell; true means that it was taken. The cell is written in either
// case: with the entry in the variable's format, or with the old text when refused.
bool CDrawRecipeWnd::AcceptEditedValue(int item, const CString& text) {
    if (item < 0 || item >= RowCount()) return false;
    const CString old = Cell(item, RECIPE_FIELD_VALUE);
    const CString columnVariable = GetColumnVariableName(Cell(item, RECIPE_FIELD_VARIABLE));
    CDBVariableObj* v = FindRecipeVariable(columnVariable);
    CString accepted = text;
    // A row whose variable is unknown takes nothing: no check can pass.
    bool ok = v != nullptr;
    if (v) {
        if (recipevalue::IsText(*v)) {
            // For a text variable the upper limit is a length: with 20, a text of 20 characters
            // passes and one of 21 does not.
            ok = text.GetLength() <= static_cast<int>(v->EUMax);
        } else if (v->Type == VT_BIT_VAR) {
            // A bit takes exactly these two texts; "1.0" or "01" is refused.
            ok = text == u"0" || text == u"1";
        } else {
            double raw = 0;
            // The limits are compared with the number behind the text, and both bounds themselves
            // are allowed.
            ok = recipevalue::Number(*v, text, raw) && raw <= v->EUMax && raw >= v->EUMin;
            if (ok) accepted = recipevalue::Shown(*v, recipevalue::NumberText(raw, v->Type));
        }
    }
    if (!ok) {
        accepted = old;
        // Without a text of the project's, or without a variable to take limits from, a sound is
        // all the operator gets.
        if (ErrorString.IsEmpty() || !v) {
            if (!IsClientCopy()) MessageBeep(MB_ICONHAND);
        } else {
            CString message = Screen ? GetTranslatedText(ErrorString) : ErrorString;
            double limits[2] = {v->EUMin, v->EUMax};
            // Both limits go through the variable's mask before they enter the message, the
            // minimum as the first value and the maximum as the second.
            ParseValueWithMask(v->EUMin, v->DefaultFormat, v->Type, limits[0]);
            ParseValueWithMask(v->EUMax, v->DefaultFormat, v->Type, limits[1]);
            message = FormatTextWithValues(message, limits, 2);
            // A client copy has no box to show here, so its message is queued with the screen.
            if (IsClientCopy() && Screen)
                Screen->QueueClientMessage(message);
            else
                g_box.load()(message, MB_OK | MB_ICONEXCLAMATION);
        }
    }
    SetCell(item, RECIPE_FIELD_VALUE, accepted);
    // The pad or the message box may have taken the focus, so the window is given it back.
    HasFocus = 1;
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    return ok;
}
