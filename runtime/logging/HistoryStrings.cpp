// The texts of the historical-log and trace writers.
#include "platform/platform.h"

#include "runtime/logging/HistoryStrings.h"

#include "runtime/foundation/EventTypeStrings.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/rtdb/DatabaseStrings.h"

#include <mutex>

namespace {

// Enters the message formats and the short names of the historical-log and trace writers into the
// program's string table under numeric ids. The writers then pass an id with its arguments to
// LogDBMSMessage or FormatResourceString, so the placeholders of a row are a contract with its
// callers: their number, order and width must stay as the call passes them. ReplayFile, for
// instance, gives UINT(stored), table and path to the id it was handed, which fits both
// IDS_HL_REPLAYED and IDS_TR_REPLAYED (%u, %s, %s): 12 lines done with 2 of them refused are
// reported as 10 entries. Counts cast to unsigned long long need %llu.
const StringResource kStrings[] = {
    {7220, u"TimeCol"},
    {7221, u"UserCol"},
    {7222, u"MSecCol"},
    {7223, u"LocalCol"},
    {7224, u"EventCol"},
    {7225, u"EvNumCol"},
    {7226, u"DescCol"},
    {7227, u"CommCol"},
    {7228, u"EvDescCol"},
    {7229, u"DurCol"},
    {7230, u"UniID"},
    {7232, u"TraID"},
    {7240, u"Alarms"},
    {7242, u"Drivers"},
    {7243, u"SysMsgs"},
    {IDS_HL_DBMS_ERROR, u"DBMS has reported the following error for the Historical Log table '%s' :\n\n%s"},
    {IDS_HL_MAX_ENTRIES, u"Historical Log entries max number limit for '%s' have been reached"},
    {IDS_HL_FLUSHED,
     u"Historical Log entries for '%s' have been written to the file '%s' because the database did not take them"},
    {IDS_HL_FLUSH_FAILED, u"Historical Log entries for '%s' could not be written to the file '%s': they stay queued"},
    {IDS_HL_COLUMN_ADDED, u"DBMS : Column '%s' not found for the Historical Log table '%s'. The column has been added"},
    {IDS_HL_TABLE_DELETED, u"User '%s' has deleted Historyc table name '%s'"},
    {IDS_HL_RESET_FAILED, u"Reset '%s' table Failed!"},
    {IDS_HL_WRITTEN_AGAIN, u"The Historical Log table '%s' is written again, after failed writes: %u"},
    {IDS_HL_REPLAYED, u"%u entries have been written from the overflow file into the table '%s' (file '%s')"},
    {IDS_HL_STOP_LOST,
     u"The Historical Log stopped with %u entries that neither the database nor an overflow file in '%s' took"},
    {IDS_HL_REPLAY_FAILED, u"Cannot read the overflow file '%s'"},
    {IDS_HL_REPLAY_BAD_LINE, u"The overflow file '%s' holds a line that is not an entry; it is left out: %s"},
    {IDS_TR_DBMS_ERROR, u"DBMS has reported the following error for the TraceDB variable '%s' :\n\n%s"},
    {IDS_TR_MAX_ENTRIES, u"Trace entries max number limit for '%s' have been reached"},
    {IDS_TR_FLUSHED,
     u"Trace entries for '%s' have been written to the file '%s' because the database did not take them"},
    {IDS_TR_FLUSH_FAILED, u"Trace entries for '%s' could not be written to the file '%s': they stay queued"},
    {IDS_TR_COLUMN_ADDED, u"DBMS : Column '%s' not found for the TraceDB variable '%s'. The column has been added"},
    {IDS_TR_ALL_DELETED, u"User '%s' has deleted all traces"},
    {IDS_TR_IMDB_LOAD_FAILED, u"IMDB cannot load the trace table '%s', filename '%s'"},
    {IDS_TR_WRITTEN_AGAIN, u"The TraceDB variable '%s' is written again, after failed writes: %u"},
    {IDS_TR_REPLAYED, u"%u trace entries have been written from the overflow file into the table '%s' (file '%s')"},
    {IDS_TR_STOP_LOST, u"The trace stopped with %u entries that neither the database nor an overflow file took"},
    {IDS_TR_ALTER_FAILED, u"DBMS : The trace table '%s' could not be changed; it is used as it is: %s"},
    {IDS_TR_UPGRADE_MARKER,
     u"The trace tables have been upgraded, but the marker file '%s' cannot be created: they are checked again at "
     u"the next start"},
    {IDS_HF_UNFINISHED_REMOVED,
     u"The overflow file '%s' was being rewritten when the program stopped: the unfinished file '%s' has been "
     u"removed and the overflow file is written back as it was"},
    {IDS_HF_UNFINISHED_KEPT,
     u"The overflow file '%s' was being rewritten when the program stopped: it has been taken back from '%s'"},
    {IDS_HF_UNFINISHED_NOT_REMOVED,
     u"The overflow file '%s' was being rewritten when the program stopped, but the unfinished file '%s' cannot be "
     u"removed (%s): the overflow file is written back as it was, and the next start tries again"},
    {IDS_HF_UNFINISHED_NOT_KEPT,
     u"The overflow file '%s' was being rewritten when the program stopped, but it cannot be taken back from '%s' "
     u"(%s): its entries stay there, and the next start tries again"},
    {IDS_HF_FILE_FULL,
     u"The overflow file '%s' has reached its bound of %llu bytes: it keeps its entries, and newer ones are dropped "
     u"until the table takes the file back"},
    {IDS_HF_FILE_FULL_END, u"The overflow file '%s' takes entries again; %llu entries were dropped while it was full"},
    {IDS_HF_QUEUE_FULL,
     u"The queue of the %s has reached its bound of %llu entries or %llu bytes: it keeps its entries, and newer "
     u"ones are dropped until it drains"},
    {IDS_HF_QUEUE_FULL_END, u"The queue of the %s has drained; %llu entries were dropped while it was full"},
    {IDS_HF_QUEUE_FULL_STOP,
     u"The queue of the %s was still full at the stop; %llu entries were dropped while it was full"},
    {IDS_HF_STOP_KEPT,
     u"The %s stopped with %llu entries kept in the overflow file '%s': they are written back once the table takes "
     u"them"},
    {IDS_HF_REPLAY_HELD,
     u"The overflow file '%s' is not written back while the unfinished file '%s' beside it cannot be removed and the "
     u"file cannot be written (%s): its entries wait in it, whole"},
    {IDS_HF_REWRITE_FAILED,
     u"The overflow file '%s' could neither be rewritten nor written after a failed write back: its first %u "
     u"entries, already in the table '%s', may be written again"},
    {IDS_HF_SET_ASIDE,
     u"The table '%s' refuses %u entries of the overflow file '%s' for good (%s): they are set aside in '%s', and "
     u"the entries after them are written back"},
    {IDS_HF_SET_ASIDE_FAILED,
     u"the table refuses an entry of the overflow file '%s' for good (%s), and it cannot be set aside in '%s' (%s): "
     u"the write back waits at it"},
    {IDS_HF_REFUSED_FULL,
     u"The file '%s' of the entries refused for good has reached its bound of %llu bytes: it keeps its entries, and "
     u"newer refused ones are dropped"},
    {IDS_HF_REFUSED_FULL_END,
     u"The file '%s' of the entries refused for good takes entries again; %llu entries were dropped while it was "
     u"full"},
    {IDS_HF_REPLAY_NO_REWRITE,
     u"The overflow file '%s' is not written back while it cannot be rewritten (%s): its entries wait in it, whole"},
};

}  // namespace

// Callable from more than one place and thread: the first call enters kStrings, later ones pass
// over that step. A text of kStrings can be found by its id only after that first call has come
// through, so the call belongs before the first message that uses one. The rows carry their own
// ids, which have gaps (7230 is followed by 7232) and do not follow the order of the table (7352
// stands between 7336 and 7337), so a row may be moved but its id must stay the one its callers
// use.
void RegisterHistoryStrings() {
    // One flag for the whole process, since it is static; a local without static would be new at
    // each call and would let the table be entered again every time.
    static std::once_flag once;
    // A second thread that arrives during the first registration waits here until it has ended, so
    // no caller goes on with half the texts entered. Should the registration throw, the flag stays
    // unset and the next call tries again. The lambda needs no capture because kStrings has static
    // storage, and the array goes in whole, so a new row needs no count changed here.
    std::call_once(once, [] { RegisterStringResources(kStrings); });
    // This call and the next stand outside the flag and run at every call of this function, also
    // from several threads at once: what they do has to bear being repeated.
    RegisterTraceColumnStrings();
    RegisterEventTypeStrings();
}
