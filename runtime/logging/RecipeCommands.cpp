// The recipe commands: the recipe list, select, moves, activate, read, save,
// delete, requery and the free query. They run on the recipe pool's threads
// under the recipe's lock; database failures are thrown to the request.
#include "platform/platform.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLBase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/logging/DataLoggerThread.h"
#include "runtime/logging/HistoryFiles.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/LoggingSql.h"
#include "runtime/logging/LoggingStrings.h"
#include "runtime/logging/RecipeQueryCheck.h"
#include "runtime/logging/Report.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <cwchar>
#include <string>
#include <vector>

namespace {

CDBVariableObj* ValueVariable(CReportColumn* c) {
    return c->TempVariableRef.Variable ? c->TempVariableRef.Variable : c->VariableRef.Variable;
}

bool QuotedColumn(const CReport& r, CReportColumn* c) {
    if (c == r.RecipeIndexColumn) return true;
    return QuotedVariableType(ValueVariable(c));
}

using history::Cut;

CString QuoteText(CString value) {
    value.Replace(u"'", u"''");
    return u"'" + value + u"'";
}

void ResetCommand(CReport& r, int index) {
    const CDBVariablePlusBit& ref = r.VariableRefs[index];
    if (ref.Variable) ref.Variable->SetValueOfBit(0.0, ref.Bit, &r, 0);
}

bool IsNumber(const CString& text) {
    if (text.IsEmpty()) return false;
    const std::u16string s(text.GetString());
    std::wstring w(s.begin(), s.end());
    wchar_t* end = nullptr;
    std::wcstod(w.c_str(), &end);
    return end && *end == 0 && end != w.c_str();
}

double NumberOf(const CString& text) {
    const std::u16string s(text.GetString());
    std::wstring w(s.begin(), s.end());
    wchar_t* end = nullptr;
    const double d = std::wcstod(w.c_str(), &end);
    return (end && *end == 0 && end != w.c_str()) ? d : 0.0;
}

// Runs a query and hands each row's first fields to the callback; throws
// CSQLException* on a database failure.
template <class F>
void ForEachRow(CReport& r, const CString& select, F&& row) {
    // The rows are read in the turn that opened them: a turn that waits for
    // a held table fails at the open, before any row.
    ImdbRunWaiting(r.Database, [&] {
        CSQLRecordset rs(&r.Database);
        rs.Open(select);
        while (rs.MoveNext()) row(rs);
    });
}

}  // namespace

CString CReport::GetColumnValueText(CReportColumn* column) {
    CDBVariableObj* v = ValueVariable(column);
    if (!v) return CString();
    VARIANT value;
    VariantInit(&value);
    v->GetValue(&value, FALSE);
    const CString text = LoggerValueText(value);
    VariantClear(&value);
    return text;
}

CString CReport::GetIndexValueText() { return RecipeIndexColumn ? GetColumnValueText(RecipeIndexColumn) : CString(); }

void CReport::WriteColumnText(CReportColumn* column, const CString& text) {
    CDBVariableObj* v = ValueVariable(column);
    if (!v) return;
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_BSTR;
    V_BSTR(&value) = SysAllocString(text.GetString());
    v->SetValue(&value, this, FALSE);
    VariantClear(&value);
}

void CReport::MarkTableChanged() {
    if (!UseRoDuvariDI) return;
    if (DirtySinceTick == 0) DirtySinceTick = GetTickCount() | 1;
    CLockThreadPointer pin(Writer.load());
    if (auto* writer = static_cast<CDataLoggerThread*>(pin.Get())) writer->QueueTableSave(this);
}

BOOL CReport::BuildRecipeList() {
    RecipeNames.RemoveAll();
    CString select = u"SELECT " + RecipeIndexColName + u" FROM " + QuotedTableName;
    RefreshQueryTexts();
    // Texts from variables reach the database only as what they are for.
    CString why;
    if (!Filter.IsEmpty()) {
        if (IsRecipeCondition(*this, Filter, &why))
            select += u" WHERE " + Filter;
        else
            GetGlobalData().LogDBMSMessage(IDS_DL_QUERY_REFUSED, 2, Name, kReportVariableKeys[REPORT_VAR_FILTER], why);
    }
    if (!Sort.IsEmpty() && IsRecipeSortList(*this, Sort, &why)) {
        select += u" ORDER BY " + Sort;
    } else {
        if (!Sort.IsEmpty())
            GetGlobalData().LogDBMSMessage(IDS_DL_QUERY_REFUSED, 2, Name, kReportVariableKeys[REPORT_VAR_SORT], why);
        select += u" ORDER BY " + RecipeIndexColName + u" ASC";
    }
    ForEachRow(*this, select, [&](CSQLRecordset& rs) { RecipeNames.AddTail(RecordsetValueText(rs, 1)); });

    // A numeric index sorts by value, whatever the ORDER BY said.
    CDBVariableObj* index = nullptr;
    if (CDBVariableDoc* db = GetDatabaseDoc(); db && RecipeIndexColumn)
        index = db->GetVariableReference(RecipeIndexColumn->Variable).variable;
    if (index && index->Type != enum_VAR_TYPE_BIT && index->Type != enum_VAR_TYPE_STRING &&
        index->Type != enum_VAR_TYPE_ARRAY && index->Type != enum_VAR_TYPE_STRUCT && !RecipeNames.IsEmpty()) {
        std::vector<CString> names;
        for (POSITION p = RecipeNames.GetHeadPosition(); p;) names.push_back(RecipeNames.GetNext(p));
        const bool real = index->Type == enum_VAR_TYPE_FLOAT || index->Type == enum_VAR_TYPE_DOUBLE;
        auto key = [&](const CString& s) { return real ? NumberOf(s) : double(LONGLONG(NumberOf(s))); };
        for (size_t pass = 0; pass < names.size(); ++pass) {
            bool swapped = false;
            for (size_t i = 0; i + 1 < names.size(); ++i)
                if (key(names[i]) > key(names[i + 1])) {
                    std::swap(names[i], names[i + 1]);
                    swapped = true;
                }
            if (!swapped) break;
        }
        RecipeNames.RemoveAll();
        for (const CString& n : names) RecipeNames.AddTail(n);
    }
    UpdateListRecipeVariable();
    return TRUE;
}

void CReport::UpdateListRecipeVariable() {
    CDBVariableObj* list = VariableRefs[REPORT_VAR_LISTRECIPE].Variable;
    if (!list) return;
    VARIANT value;
    VariantInit(&value);
    if (list->Type == enum_VAR_TYPE_STRING) {
        CString joined;
        bool first = true;
        for (POSITION p = RecipeNames.GetHeadPosition(); p; first = false) {
            if (!first) joined += u"|";
            joined += RecipeNames.GetNext(p);
        }
        V_VT(&value) = VT_BSTR;
        V_BSTR(&value) = SysAllocString(joined.GetString());
    } else {
        V_VT(&value) = VT_UI4;
        V_UI4(&value) = ULONG(RecipeNames.GetCount());
    }
    list->SetValue(&value, this, FALSE);
    VariantClear(&value);
}

BOOL CReport::SelectRecipe(const CString& value) {
    const CString head = u"select " + ColumnNameList + u" from " + QuotedTableName + u" where " + RecipeIndexColName;
    std::vector<CString> fields;
    bool found = false;
    auto read = [&](CSQLRecordset& rs) {
        if (found) return;
        found = true;
        for (int i = 1; i <= int(Columns.size()); ++i) fields.push_back(RecordsetValueText(rs, i));
    };
    try {
        ForEachRow(*this, head + u" = " + QuoteText(value), read);
    } catch (CSQLException* e) {
        // A numeric index column may refuse a text; only a number is retried bare.
        if (!IsNumber(value)) throw;
        CSQLException::Delete(e);
        ForEachRow(*this, head + u" = " + value, read);
    }
    if (found) {
        size_t i = 0;
        for (CReportColumn* c : Columns) WriteColumnText(c, i < fields.size() ? fields[i++] : CString());
    }
    CurrentRecipe = value;
    UpdatePositionStatus();
    return TRUE;
}

void CReport::UpdatePositionStatus() {
    if (RecipeNames.IsEmpty()) {
        AtFirst = AtLast = true;
    } else {
        AtFirst = AtLast = false;
        int n = 0;
        const int count = int(RecipeNames.GetCount());
        for (POSITION p = RecipeNames.GetHeadPosition(); p; ++n)
            if (RecipeNames.GetNext(p) == CurrentRecipe) {
                AtFirst = n == 0;
                AtLast = n == count - 1;
                break;
            }
    }
    SetStatusBits(RECIPE_STATUS_FIRST, AtFirst ? 1 : 0);
    SetStatusBits(RECIPE_STATUS_LAST, AtLast ? 1 : 0);
}

BOOL CReport::SelectByPosition(int step) {
    static const int kVariable[] = {REPORT_VAR_MOVEFIRST, REPORT_VAR_MOVELAST, REPORT_VAR_MOVEPREV,
                                    REPORT_VAR_MOVENEXT};
    const int variable = kVariable[step];
    try {
        if (RecipeNames.IsEmpty()) BuildRecipeList();
        if (!RecipeNames.IsEmpty()) {
            std::vector<CString> names;
            for (POSITION p = RecipeNames.GetHeadPosition(); p;) names.push_back(RecipeNames.GetNext(p));
            size_t pick = 0;
            if (step == 0)
                pick = 0;
            else if (step == 1)
                pick = names.size() - 1;
            else {
                const CString current = GetIndexValueText();
                size_t at = names.size();
                for (size_t i = 0; i < names.size(); ++i)
                    if (names[i] == current) {
                        at = i;
                        break;
                    }
                if (step == 3)
                    pick = (at == names.size() || at + 1 == names.size()) ? 0 : at + 1;
                else
                    pick = (at == names.size() || at == 0) ? names.size() - 1 : at - 1;
            }
            SelectRecipe(names[pick]);
        }
    } catch (CSQLException*) {
        ResetCommand(*this, variable);
        throw;
    }
    ResetCommand(*this, variable);
    UpdatePositionStatus();
    return TRUE;
}

BOOL CReport::MoveFirst() { return SelectByPosition(0); }
BOOL CReport::MoveLast() { return SelectByPosition(1); }
BOOL CReport::MovePrev() { return SelectByPosition(2); }
BOOL CReport::MoveNext() { return SelectByPosition(3); }

BOOL CReport::ActivateRecipe(const CString& user) {
    for (CReportColumn* c : Columns) {
        CDBVariableObj* temp = c->TempVariableRef.Variable;
        CDBVariableObj* var = c->VariableRef.Variable;
        if (!temp || !var || temp == var) continue;
        VARIANT value;
        VariantInit(&value);
        temp->GetValue(&value, FALSE);
        var->SetValue(&value, this, FALSE);
        VariantClear(&value);
    }
    if (!AlwaysInUse) SetColumnsInUse(FALSE);
    ResetCommand(*this, REPORT_VAR_ACTIVATE);
    if (Project)
        Project->AddSysLogMessage(FormatResourceString(IDS_DL_RECIPE_ACTIVATED, user, GetIndexValueText(), TableName),
                                  LOGGER_LOG_ALL);
    return TRUE;
}

BOOL CReport::ReadRecipe() {
    for (CReportColumn* c : Columns) {
        CDBVariableObj* temp = c->TempVariableRef.Variable;
        CDBVariableObj* var = c->VariableRef.Variable;
        if (c == RecipeIndexColumn || !temp || !var || temp == var) continue;
        VARIANT value;
        VariantInit(&value);
        var->GetValue(&value, FALSE);
        temp->SetValue(&value, this, FALSE);
        VariantClear(&value);
    }
    if (!AlwaysInUse) SetColumnsInUse(TRUE);
    ResetCommand(*this, REPORT_VAR_READ);
    return TRUE;
}

BOOL CReport::SaveRecipe(const CString& user) {
    const CString name = GetIndexValueText();
    try {
        if (!name.IsEmpty()) {
            SYSTEMTIME now;
            GetNow(now);
            const bool mem = UseRoDuvariDI;
            CSQLInsert insert(QuotedTableName);
            AddDateValue(insert, QuotedTimeCol, now, mem);
            insert.AddIntValue(QuotedMSecCol, int(now.wMilliseconds));
            AddDateValue(insert, QuotedLocalTimeCol, now, mem);
            CSQLUpdate update(QuotedTableName);
            AddDateValue(update, QuotedTimeCol, now, mem);
            update.AddIntValue(QuotedMSecCol, int(now.wMilliseconds));
            AddDateValue(update, QuotedLocalTimeCol, now, mem);
            // Nobody logged on leaves no name, not the previous saver's.
            if (!user.IsEmpty()) {
                insert.AddValue(QuotedUserCol, Cut(user, VarCharsMax), SQL_VALUE_TEXT);
                update.AddValue(QuotedUserCol, Cut(user, VarCharsMax), SQL_VALUE_TEXT);
            } else {
                update.AddValue(QuotedUserCol, u"NULL", SQL_VALUE_LITERAL);
            }
            for (CReportColumn* c : Columns) {
                const CString text = Cut(GetColumnValueText(c), VarCharsMax);
                const int kind = QuotedColumn(*this, c) ? SQL_VALUE_TEXT : SQL_VALUE_LITERAL;
                if (!text.IsEmpty()) insert.AddValue(c->GetSQLName(), text, kind);
                update.AddValue(c->GetSQLName(), text.IsEmpty() ? CString(u"NULL") : text, kind);
            }
            update.AddWhereValue(RecipeIndexColName, name, SQL_VALUE_TEXT);
            try {
                ImdbRunWaiting(Database, [&] { Database.ExecuteSQL(insert.GetStatement()); });
            } catch (CSQLException* e) {
                // A table still held after the wait would hold the update
                // as long: the insert's failure is the save's.
                if (ImdbTableHeld(e)) throw;
                CSQLException::Delete(e);
                // An existing recipe of that name is updated instead.
                ImdbRunWaiting(Database, [&] { Database.ExecuteSQL(update.GetStatement()); });
            }
            CurrentRecipe = name;
            BuildRecipeList();
            UpdatePositionStatus();
            if (Project)
                Project->AddSysLogMessage(FormatResourceString(IDS_DL_RECIPE_SAVED, user, name, QuotedTableName),
                                          LOGGER_LOG_ALL);
        }
    } catch (CSQLException*) {
        ResetCommand(*this, REPORT_VAR_INSERT);
        throw;
    }
    ResetCommand(*this, REPORT_VAR_INSERT);
    MarkTableChanged();
    return TRUE;
}

BOOL CReport::DeleteRecipe(const CString& user) {
    const CString name = GetIndexValueText();
    try {
        if (!name.IsEmpty()) {
            CSQLDelete del(QuotedTableName);
            del.AddWhere(RecipeIndexColName + u" = " + QuoteText(name));
            ImdbRunWaiting(Database, [&] { Database.ExecuteSQL(del.GetStatement()); });
            Database.CommitTrans();
            CurrentRecipe.Empty();
            BuildRecipeList();
            UpdatePositionStatus();
            if (Project)
                Project->AddSysLogMessage(FormatResourceString(IDS_DL_RECIPE_DELETED, user, name, QuotedTableName),
                                          LOGGER_LOG_ALL);
        }
    } catch (CSQLException*) {
        ResetCommand(*this, REPORT_VAR_DELETE);
        throw;
    }
    ResetCommand(*this, REPORT_VAR_DELETE);
    MarkTableChanged();
    return TRUE;
}

BOOL CReport::Requery() {
    try {
        BuildRecipeList();
    } catch (CSQLException*) {
        ResetCommand(*this, REPORT_VAR_REQUERY);
        throw;
    }
    ResetCommand(*this, REPORT_VAR_REQUERY);
    return TRUE;
}

BOOL CReport::ExecuteQuery(const CString& statement) {
    RefreshQueryTexts();
    BOOL ok = TRUE;
    try {
        CString why;
        if (statement.IsEmpty()) {
            // Nothing to run.
        } else if (!IsRecipeStatement(*this, statement, &why)) {
            GetGlobalData().LogDBMSMessage(IDS_DL_QUERY_REFUSED, 2, Name, kReportVariableKeys[REPORT_VAR_QUERY], why);
            ok = FALSE;
        } else {
            CString head = statement;
            head.TrimLeft();
            const bool select = head.Left(6).CompareNoCase(u"SELECT") == 0;
            ImdbRunWaiting(Database, [&] {
                if (select) {
                    CSQLRecordset rs(&Database);
                    rs.Open(statement);
                } else {
                    Database.ExecuteSQL(statement);
                }
            });
        }
        BuildRecipeList();
        UpdatePositionStatus();
    } catch (CSQLException*) {
        ResetCommand(*this, REPORT_VAR_EXECUTE);
        throw;
    }
    ResetCommand(*this, REPORT_VAR_EXECUTE);
    if (ok) MarkTableChanged();
    return ok;
}
