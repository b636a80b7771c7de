// Message numbers of the variable record and its value paths.
#pragma once

#define IDS_RTDB_INTERNAL_ERROR 133
#define IDS_RTDB_OBJECT_TYPE 174
#define IDS_RTDB_OBJECT_TYPE_UNKNOWN 175
#define IDS_RTDB_TRACE_MESSAGE 176
#define IDS_RTDB_SAVE_VAR_FILE_FAILED 374
#define IDS_RTDB_STRING_TOO_LONG 848
#define IDS_RTDB_TRACE_MEMBER 988
#define IDS_RTDB_TRACE_ELEMENT 989
#define IDS_RTDB_ACCESS_DENIED_READ 1117
#define IDS_RTDB_ACCESS_DENIED_WRITE 1118
// A control's write of a variable that its device feeds.
#define IDS_RTDB_DEVICE_INPUT_WRITE 7298
#define IDS_RTDB_VARIABLE 10100
#define IDS_RTDB_STRUCT_MEMBER 10110

// Adds the record's messages to the string table (once).
void RegisterRecordStrings();

// Reports internal error 133 for the given source file and line in an error
// message box.
void ReportRecordInternalError(const char16_t* file, int line);
