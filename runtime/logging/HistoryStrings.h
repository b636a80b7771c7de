// The texts of the historical-log and trace writers in the string table.
#pragma once

#include "platform/win32/Types.h"

enum : UINT {
    IDS_HL_DBMS_ERROR = 7330,
    IDS_HL_MAX_ENTRIES = 7331,
    IDS_HL_FLUSHED = 7332,
    IDS_HL_FLUSH_FAILED = 7333,
    IDS_HL_COLUMN_ADDED = 7334,
    IDS_HL_TABLE_DELETED = 7335,
    IDS_HL_RESET_FAILED = 7336,
    IDS_HL_REPLAYED = 7337,
    IDS_HL_STOP_LOST = 7338,
    IDS_HL_REPLAY_FAILED = 7339,
    IDS_HL_REPLAY_BAD_LINE = 7340,
    IDS_TR_DBMS_ERROR = 7341,
    IDS_TR_MAX_ENTRIES = 7342,
    IDS_TR_FLUSHED = 7343,
    IDS_TR_FLUSH_FAILED = 7344,
    IDS_TR_COLUMN_ADDED = 7345,
    IDS_TR_ALL_DELETED = 7346,
    IDS_TR_IMDB_LOAD_FAILED = 7347,
    IDS_TR_REPLAYED = 7348,
    IDS_TR_STOP_LOST = 7349,
    IDS_TR_ALTER_FAILED = 7350,
    IDS_TR_UPGRADE_MARKER = 7351,
    IDS_HL_WRITTEN_AGAIN = 7352,
    IDS_TR_WRITTEN_AGAIN = 7353,
};

// Enters the texts (once; any thread).
void RegisterHistoryStrings();
