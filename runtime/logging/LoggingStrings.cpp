// The texts of the data loggers and recipes.
#include "platform/platform.h"

#include "runtime/logging/LoggingStrings.h"

#include "runtime/foundation/StringTable.h"

#include <mutex>

namespace {

// Pairs resource ids with the UTF-16 texts that loggers and recipes log, show or use as suffixes
// and default column names, and hands the table to the string resources once per process. Callers
// name a text by its id and supply the values for its placeholders, so the number, order and type
// of the placeholders are a contract with them. CRecipeCommandRequest::Run, for example, passes a
// recipe's name and then the error text for IDS_DL_DBMS_ERROR, whose two %s stand in that order;
// swapping them would put the error inside the quotes. Entries without placeholders are used as
// they stand.
const StringResource kStrings[] = {
    {IDS_DL_OLE_INIT_FAILED, u"OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
    {IDS_DL_OBJECT_TYPE_FORMAT, u"Object Type %s, %s, %u"},
    {IDS_DL_OBJECT_TYPE_UNKNOWN, u"Object Type : Unknown"},
    {IDS_DL_CANNOT_OPEN_DSN, u"Cannot open DBMS DSN=%s"},
    {IDS_DL_TABLE_CREATED, u"The Database table '%s' has been created"},
    {IDS_DL_VARIABLE_NOT_FOUND, u"Cannot find the variable '%s' for the DataLogger/Recipe '%s'"},
    {IDS_QUALITY_SUFFIX, u"_Quality"},
    {IDS_NUMUPDATES_SUFFIX, u"_Num"},
    {IDS_DL_MAX_ENTRIES, u"Data Logger entries max number limit for '%s' have been reached"},
    {IDS_DL_FLUSH_FAILED,
     u"An error occurred while attempting to flush Data Logger entries for '%s' to the file '%s' caused by an DBMS "
     u"error : something must be wrong today !"},
    {IDS_DL_STOP_LOST, u"The Data Loggers stopped with %u rows that neither the database nor an overflow file took"},
    {IDS_DL_FLUSHED, u"Data Logger entries for '%s' have been flushed to file '%s' due to an DBMS error"},
    {IDS_DL_NO_ELEMENTS, u"The Data Logger/Recipe '%s' does not contain any elements and cannot be initialized"},
    {IDS_DL_NO_RECORD_VARIABLE, u"The Data Logger '%s' does not contain the requested recording variable"},
    {IDS_DL_RESET_EXECUTED, u"User '%s' has executed the 'Reset DataLogger/Recipe' command for '%s'"},
    {IDS_DL_NO_RECIPE_INDEX, u"The Recipe '%s' does not contain the recipe index column"},
    {IDS_TIMESTAMP_SUFFIX, u"_Timestamp"},
    {IDS_DL_TABLE_ALTERED, u"The Database table '%s' has been altered"},
    {IDS_DL_STATISTIC_NOT_SUPPORTED, u"Statistic data is not supported for the variable '%s' of the Data logger '%s'"},
    {IDS_DL_RECIPE_ACTIVATED, u"User '%s' has activated the recipe '%s' : table name '%s'"},
    {IDS_DL_RECIPE_DELETED, u"User '%s' has deleted the recipe '%s' : table name '%s'"},
    {IDS_DL_RECIPE_SAVED, u"User '%s' has saved the recipe '%s' : table name '%s'"},
    {IDS_DL_COLUMN_NOT_FOUND, u"DBMS : Column '%s' not found for the Data Logger '%s'. Table '%s' has been recreated!"},
    {IDS_DL_DBMS_ERROR, u"DBMS has reported the following error for the Data Logger '%s' :\n\n%s"},
    {IDS_DL_WRITTEN_AGAIN, u"The Data Logger '%s' is written again, after failed writes: %u"},
    {IDS_DL_IMDB_ERROR, u"IMDB has reported the following error :\n\n%s"},
    {IDS_DL_IMDB_LOAD_FAILED, u"IMDB cannot load the table for the DLR '%s', filename '%s'"},
    {IDS_DL_TOO_COMPLEX,
     u"The Data Logger/Recipe '%s' is too complex for the IMDB and cannot be initialized. Try to reduce the number of "
     u"columns"},
    {IDS_DL_REASON_CHANGED, u"Variable Changed"},
    {IDS_DL_REASON_TIME, u"Time On"},
    {IDS_DL_REASON_VARIABLE, u"Recording Variable"},
    {IDS_DL_DEFAULT_TIMECOL, u"TimeCol"},
    {IDS_DL_DEFAULT_USERCOL, u"UserCol"},
    {IDS_DL_DEFAULT_MSECCOL, u"MSecCol"},
    {IDS_DL_DEFAULT_LOCALCOL, u"LocalCol"},
    {IDS_DL_DEFAULT_REASONCOL, u"ReasonCol"},
    {IDS_DL_TABLE_RENAMED,
     u"DBMS : The table '%s' of the Data Logger '%s' could not be repaired. It has been kept as '%s' and a new table "
     u"has been created"},
    {IDS_DL_COLUMN_ADDED,
     u"DBMS : Column '%s' not found for the Data Logger '%s'. It has been added to the table '%s'"},
    {IDS_DL_QUERY_REFUSED, u"The recipe '%s' refused the text of its '%s' variable: %s"},
    {IDS_DL_COLUMN_TYPE, u"Column"},
    {IDS_DL_RECIPE_TYPE, u"Recipe"},
    {IDS_DL_DATALOGGER_TYPE, u"Data Logger"},
    {IDS_DL_QUALITY_GOOD, u"Good"},
    {IDS_DL_QUALITY_UNCERTAIN, u"Uncertain"},
    {IDS_DL_QUALITY_BAD, u"Bad"},
};

}  // namespace

// The array lives in static storage for the whole run, so its rows and literals stay valid after
// registration. A new text needs a row in the array and nothing here, because the array is passed
// whole. Long texts are split into adjacent literals, which the language joins without a
// separator: the space that ends one piece, as in "DBMS " before "error", is what keeps the words
// apart.
void RegisterLoggingStrings() {
    // The flag is static so that it outlives the call and is shared by all callers; a plain local
    // would be new each time and register the table again.
    static std::once_flag once;
    // A second thread that arrives during the first registration waits here until it has finished,
    // so a return means the texts are registered. If the registration throws, the flag stays unset
    // and the next call tries again.
    std::call_once(once, [] { RegisterStringResources(kStrings); });
}
