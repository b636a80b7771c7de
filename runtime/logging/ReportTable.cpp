// The table of a data logger or recipe: its database file, its names and
// column types, its creation and the check that extends it. A table is
// never dropped: missing columns are added, and a table that cannot be
// repaired is kept under another name beside the new one.
#include "platform/platform.h"

#include "runtime/foundation/Ado31Connection.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/logging/LoggingSql.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/LoggingStrings.h"
#include "runtime/logging/Report.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <set>

namespace {

CString DefaultName(const CString& own, UINT id) {
    CString name = own.IsEmpty() ? LoadStringResource(id) : own;
    QuoteSQLName(name);
    return name;
}

bool UsesSqlServerWord() {
    CString provider = GetGlobalData().m_strADOCEProvider;
    provider.MakeLower();
    return provider.Find(u"sqlserver") >= 0;
}

// Runs one statement on the in-memory database; its error goes to the DBMS
// page.
bool ExecImdb(const CString& statement) {
    CImdbHandle* handle = GetProcessIMDB();
    if (!handle) return false;
    ImdbStatementGuard guard;
    if (handle->ExecSql(statement.GetString())) return true;
    const LONG code = handle->GetLastError();
    handle->SetLastError(0);
    GetGlobalData().LogDBMSMessage(IDS_DL_IMDB_ERROR, -1, handle->GetErrorText(code));
    return false;
}

bool ExecSqlCe(CSQLDatabase& db, const CString& statement) { return ExecLogged(db, statement); }

// Renames the table to its name with the present time appended and makes a
// new one, so that the rows of a table that cannot be repaired stay.
BOOL SetAsideAndCreate(CReport& r) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    CString aside;
    aside.Format(u"%s_%04u%02u%02u%02u%02u%02u", r.GetTableName().GetString(), now.wYear, now.wMonth, now.wDay,
                 now.wHour, now.wMinute, now.wSecond);
    QuoteSQLName(aside);
    if (!ExecSqlCe(r.Database, u"ALTER TABLE " + r.QuotedTableName + u" RENAME TO " + aside)) return FALSE;
    GetGlobalData().LogDBMSMessage(IDS_DL_TABLE_RENAMED, 2, r.QuotedTableName, r.Name, aside);
    return r.CreateTable();
}

}  // namespace

CString CReport::TextType(bool forSQLCE) const {
    const LONG length = std::min<LONG>(VarCharsMax, LONG(GetGlobalData().m_nODBCMaxReadingChars));
    CString text;
    text.Format(u"%s(%ld)", (forSQLCE && UsesSqlServerWord()) ? u"nvarchar" : u"varchar", long(length));
    return text;
}

CString CReport::QualityTextType() const {
    const LONG length = std::min<LONG>(24, LONG(GetGlobalData().m_nODBCMaxReadingChars));
    CString text;
    text.Format(u"%s(%ld)", (!UseRoDuvariDI && UsesSqlServerWord()) ? u"nvarchar" : u"varchar", long(length));
    return text;
}

CString CReport::ValueColumnType(CReportColumn* column, bool forCreate) const {
    const bool sqlce = !UseRoDuvariDI || !forCreate;
    if (IsRecipe && column == RecipeIndexColumn) return TextType(sqlce);
    CDBVariableObj* variable = nullptr;
    if (CDBVariableDoc* db = GetDatabaseDoc()) variable = db->GetVariableReference(column->Variable).variable;
    if (!variable) return TextType(sqlce);
    const bool boolBits = GetGlobalData().m_bODBCUseBooleanForBitTag;
    switch (variable->Type) {
    case enum_VAR_TYPE_BIT: return boolBits ? CString(sqlce ? u"bit" : u"Bool") : TextType(sqlce);
    case enum_VAR_TYPE_SIGNBYTE:
    case enum_VAR_TYPE_BYTE: return u"Smallint";
    case enum_VAR_TYPE_SIGNWORD:
    case enum_VAR_TYPE_WORD: return u"Integer";
    case enum_VAR_TYPE_SIGNDWORD:
    case enum_VAR_TYPE_DWORD: return sqlce ? u"bigint" : u"Long";
    case enum_VAR_TYPE_FLOAT:
    case enum_VAR_TYPE_DOUBLE: return u"Float";
    default: return TextType(sqlce);
    }
}

CString CReport::GetConnectionString() {
    if (UseRoDuvariDI) return CString();
    CString file = Project ? Project->GetDataLoggerRecipePath() : CString();
    if (!DSN.IsEmpty())
        file += DSN;
    else if (Project)
        file += Project->GetProjectName() + u"_" + Name;
    file += GetGlobalData().m_strADOCEDataSourceExt;
    CString password;
    if (!User.IsEmpty() && Project) Project->FindUserPassword(User, password);
    CreateSQLCEDatabase(file, password);
    return file;
}

void CReport::ApplyDefaultColumnNames() {
    QuotedTimeCol = DefaultName(TimeCol, IDS_DL_DEFAULT_TIMECOL);
    QuotedMSecCol = DefaultName(MSecCol, IDS_DL_DEFAULT_MSECCOL);
    QuotedLocalTimeCol = DefaultName(LocalTimeCol, IDS_DL_DEFAULT_LOCALCOL);
    QuotedUserCol = DefaultName(UserColName, IDS_DL_DEFAULT_USERCOL);
    QuotedReasonCol = DefaultName(ReasonColName, IDS_DL_DEFAULT_REASONCOL);
    QuotedTableName = GetTableName();
    QuoteSQLName(QuotedTableName);
}

void CReport::PrepareColumnNames() {
    ApplyDefaultColumnNames();
    ConnectionString = GetConnectionString();
    DBUserName.Empty();
    DBPassword.Empty();
    // The database password is the one of the project user the definition
    // names; with no user named, the file has none.
    if (!User.IsEmpty() && Project && Project->FindUserPassword(User, DBPassword)) DBUserName = User;
    ColumnNameList.Empty();
    for (CReportColumn* column : Columns) {
        if (!ColumnNameList.IsEmpty()) ColumnNameList += u", ";
        ColumnNameList += column->GetSQLName();
    }
    RecipeIndexColumn = nullptr;
    RecipeIndexColName.Empty();
    for (CReportColumn* column : Columns)
        if (column->RecipeIndex) {
            RecipeIndexColumn = column;
            RecipeIndexColName = column->GetSQLName();
            break;
        }
}

bool CReport::EnsureDatabaseOpen() {
    if (Database.ImdbHandle || Database.IsOpen) return true;
    DBOpenFailed = !Database.OpenSQLCE(ConnectionString, DBPassword);
    return !DBOpenFailed;
}

BOOL CReport::CreateTable() {
    if (!Project) return FALSE;
    PrepareColumnNames();
    const bool sqlce = !UseRoDuvariDI;
    const CString text = TextType(sqlce);
    CString statement = u"CREATE TABLE " + QuotedTableName + u" (" + QuotedTimeCol + u" DateTime," + QuotedMSecCol +
                        u" Smallint," + QuotedLocalTimeCol + u" DateTime," + QuotedUserCol + u" " + text;
    if (!IsRecipe) statement += u"," + QuotedReasonCol + u" " + text;
    for (CReportColumn* column : Columns) {
        statement += u"," + column->GetSQLName() + u" " + ValueColumnType(column, true);
        if (column == RecipeIndexColumn) statement += u" NOT NULL";
        if (column->AddQualityCol) statement += u"," + column->GetQualityColName() + u" " + QualityTextType();
        if (column->AddTimeStampCol) statement += u"," + column->GetTimeStampColName() + u" DateTime";
        if (column->AddNumUpdatesCol) statement += u"," + column->GetNumUpdatesColName() + u" Integer";
    }
    statement += u")";

    auto run = [&](const CString& sql) { return sqlce ? ExecSqlCe(Database, sql) : ExecImdb(sql); };
    bool result;
    if (sqlce) {
        if (!EnsureDatabaseOpen()) return FALSE;
        result = ExecSqlCe(Database, statement);
    } else {
        if (IMDBSharedTable) {
            const int at = statement.Find(QuotedTableName);
            statement.Insert(at, u"SHARED ");
        }
        result = ExecImdb(statement);
    }
    if (!result) return FALSE;
    const CString on = u" ON " + QuotedTableName + u" (";
    if (sqlce) {
        result = run(u"CREATE INDEX " + QuotedTableName + on + QuotedTimeCol + u")");
        result = run(u"CREATE INDEX " + QuotedLocalTimeCol + on + QuotedLocalTimeCol + u")");
        if (IsRecipe && RecipeIndexColumn)
            result = run(u"CREATE UNIQUE INDEX " + RecipeIndexColName + on + RecipeIndexColName + u")");
    } else {
        result = run(u"CREATE INDEX " + on + QuotedTimeCol + u")");
        result = run(u"CREATE INDEX " + on + QuotedLocalTimeCol + u")");
        if (IsRecipe && RecipeIndexColumn) result = run(u"CREATE UNIQUE INDEX " + on + RecipeIndexColName + u")");
    }
    if (result) GetGlobalData().LogDBMSMessage(IDS_DL_TABLE_CREATED, -1, QuotedTableName);
    return result;
}

BOOL CReport::AlterTableAddColumns(const std::vector<CReportColumn*>& columns) {
    if (UseRoDuvariDI) return TRUE;
    CString items;
    auto add = [&](const CString& name, const CString& type) {
        if (!items.IsEmpty()) items += u",";
        items += name + u" " + type;
    };
    for (CReportColumn* column : columns) {
        if (column->MissingValue) add(column->GetSQLName(), ValueColumnType(column, false));
        if (column->MissingQuality) add(column->GetQualityColName(), QualityTextType());
        if (column->MissingTimeStamp) add(column->GetTimeStampColName(), u"DateTime");
        if (column->MissingNumUpdates) add(column->GetNumUpdatesColName(), u"Integer");
    }
    if (items.IsEmpty()) return TRUE;
    if (!ExecSqlCe(Database, u"ALTER TABLE " + QuotedTableName + u" ADD " + items)) return FALSE;
    GetGlobalData().LogDBMSMessage(IDS_DL_TABLE_ALTERED, -1, QuotedTableName);
    return TRUE;
}

BOOL CReport::VerifyTable() {
    if (UseRoDuvariDI) return TRUE;
    if (!Project) return FALSE;
    PrepareColumnNames();
    if (!EnsureDatabaseOpen()) return FALSE;

    std::set<std::u16string> fields;
    bool listed = false;
    try {
        CSQLRecordset rs(&Database);
        // No row is needed, only the field names.
        if (rs.Open(u"SELECT * FROM " + QuotedTableName + u" WHERE 1=0")) {
            listed = true;
            for (int i = 1, n = rs.GetFieldCount(); i <= n; ++i) {
                CString name = rs.GetFieldName(i);
                QuoteSQLName(name);
                // SQL names match whatever their case.
                name.MakeUpper();
                fields.insert(std::u16string(name.GetString()));
            }
        }
    } catch (CSQLException* e) {
        CSQLException::Delete(e);
    }
    auto has = [&](CString name) {
        name.MakeUpper();
        return fields.count(std::u16string(name.GetString())) > 0;
    };

    // A table that could not be listed is missing, or broken: a create that
    // fails tells the two apart, and a broken table is kept aside.
    if (!listed || fields.empty()) return CreateTable() || SetAsideAndCreate(*this);

    // Missing fixed columns are added (older rows get none), never a new table.
    CString fixed;
    auto fix = [&](const CString& name, const CString& type) {
        if (has(name)) return;
        GetGlobalData().LogDBMSMessage(IDS_DL_COLUMN_ADDED, 2, name, Name, QuotedTableName);
        if (!fixed.IsEmpty()) fixed += u",";
        fixed += name + u" " + type;
    };
    fix(QuotedTimeCol, u"DateTime");
    fix(QuotedMSecCol, u"Smallint");
    fix(QuotedLocalTimeCol, u"DateTime");
    fix(QuotedUserCol, TextType(true));
    if (!IsRecipe) fix(QuotedReasonCol, TextType(true));

    std::vector<CReportColumn*> missing;
    for (CReportColumn* column : Columns) {
        column->MissingValue = !has(column->GetSQLName());
        column->MissingQuality = column->AddQualityCol && !has(column->GetQualityColName());
        column->MissingTimeStamp = column->AddTimeStampCol && !has(column->GetTimeStampColName());
        column->MissingNumUpdates = column->AddNumUpdatesCol && !has(column->GetNumUpdatesColName());
        if (column->MissingValue || column->MissingQuality || column->MissingTimeStamp || column->MissingNumUpdates)
            missing.push_back(column);
    }
    bool ok = true;
    if (!fixed.IsEmpty()) {
        ok = ExecSqlCe(Database, u"ALTER TABLE " + QuotedTableName + u" ADD " + fixed);
        if (ok) GetGlobalData().LogDBMSMessage(IDS_DL_TABLE_ALTERED, -1, QuotedTableName);
    }
    if (ok && !missing.empty()) ok = AlterTableAddColumns(missing) != FALSE;
    if (ok) return TRUE;
    // The table refuses to be extended: keep it aside and start a new one.
    return SetAsideAndCreate(*this);
}
