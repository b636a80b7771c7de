// The in-memory table of a data logger or recipe: its creation and load at
// start, its files (".dat", ".xml", ".csv") and the remote log export.
#include "platform/platform.h"

#include "platform/win32/File.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/LogExport.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/LoggingSql.h"
#include "runtime/logging/LoggingStrings.h"
#include "runtime/logging/Report.h"

CString CReport::GetIMDBTableFilePath(const char16_t* extension) const {
    const CString folder = Project ? Project->GetDataLoggerRecipePath() : CString();
    return folder + QuotedTableName + extension;
}

namespace {

bool InCatalog(CSQLDatabase& db, const CString& table) {
    try {
        ImdbStatementGuard guard;
        CSQLRecordset rs(&db);
        return rs.Open(u"SELECT * FROM " + table + u" WHERE 1=0") && rs.GetFieldCount() > 0;
    } catch (CSQLException* e) {
        CSQLException::Delete(e);
    }
    return false;
}

}  // namespace

BOOL CReport::CreateAndLoadIMDBTable() {
    OpenIMDB();
    Database.ImdbHandle = GetProcessIMDB();
    DirtySinceTick = 0;
    // A table already in the catalog (a project started again in this
    // process) is loaded all the same, without a red line for each start.
    if (!InCatalog(Database, QuotedTableName)) CreateTable();
    if (LoadIMDBTableFile()) return TRUE;
    // The file that does not load becomes the backup, so that the next save
    // cannot overwrite the only copy; an older backup is kept under the first
    // free numbered name rather than deleted.
    const CString dat = GetIMDBTableFilePath(u".dat");
    const CString backup = GetIMDBTableFilePath(u".datbackup");
    if (GetFileAttributesW(dat.GetString()) != INVALID_FILE_ATTRIBUTES) {
        if (GetFileAttributesW(backup.GetString()) != INVALID_FILE_ATTRIBUTES) {
            for (int n = 1; n < 1000; ++n) {
                CString older;
                older.Format(u"%s%d", backup.GetString(), n);
                if (GetFileAttributesW(older.GetString()) == INVALID_FILE_ATTRIBUTES) {
                    MoveFileW(backup.GetString(), older.GetString());
                    break;
                }
            }
        }
        MoveFileW(dat.GetString(), backup.GetString());
    }
    CString text;
    if (CImdbHandle* handle = GetProcessIMDB()) {
        const LONG code = handle->GetLastError();
        handle->SetLastError(0);
        text = handle->GetErrorText(code);
    }
    GetGlobalData().LogSystemMessage(IDS_DL_IMDB_LOAD_FAILED, 2, Name, text);
    return TRUE;
}

BOOL CReport::LoadIMDBTableFile() {
    CImdbHandle* handle = GetProcessIMDB();
    if (!handle) return FALSE;
    ImdbStatementGuard guard;
    return LoadIMDBTableFromFile(handle, QuotedTableName, GetIMDBTableFilePath(u".dat"), cIMDBDelimiter,
                                 cIMDBEndOfLine);
}

BOOL CReport::SaveIMDBTableFiles() {
    CImdbHandle* handle = GetProcessIMDB();
    if (!handle) return FALSE;
    ImdbStatementGuard guard;
    BOOL result = SaveTableFileSaid(handle, QuotedTableName, GetIMDBTableFilePath(u".dat"), IMDBCryptFile,
                                    cIMDBDelimiter, cIMDBEndOfLine, FALSE);
    const CString xml = GetIMDBTableFilePath(u".xml");
    ForceRemoveFile(xml);
    if (result && IMDBExportXMLTable) result = SaveIMDBTableToXML(handle, QuotedTableName, xml) && result;
    if (result && IMDBExportCSVTable)
        result = SaveTableFileSaid(handle, QuotedTableName, GetIMDBTableFilePath(u".csv"), FALSE, cIMDBDelimiter,
                                   cIMDBEndOfLine, IMDBSaveColumnName) &&
                 result;
    return result;
}

BOOL CReport::ExportToLogsFolder() {
    using namespace TrelviUtils::IO;
    const CString csv = GetIMDBTableFilePath(u".csv");
    if (IMDBExportCSVTable && UseRoDuvariDI && GetFileSystem() && GetFileSystem()->FileExists(Path(csv.GetString())))
        return ExportFileToLogsFolder(Path(csv.GetString()));
    try {
        ImdbStatementGuard guard;
        return ExportQueryToCsv(Database, QuotedTableName, Path(GetTableName().GetString()));
    } catch (CSQLException* e) {
        GetGlobalData().LogDBMSMessage(IDS_DL_DBMS_ERROR, 1, Name, SqlErrorText(e));
        CSQLException::Delete(e);
        return FALSE;
    }
}
