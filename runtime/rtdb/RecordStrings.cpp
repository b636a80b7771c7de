// The variable record's messages in the program's string table, and the one
// place that reports its internal errors.
#include "platform/platform.h"

#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/RecordStrings.h"

#include <mutex>

namespace {
// Each entry pairs a message number with its UTF-16 text. The order and kind of the placeholders
// are a contract with the callers: the internal error text takes %s and then %d, and
// ReportRecordInternalError passes the file and then the line. A change to one side needs the same
// change to the other.
const StringResource kRecordStrings[] = {
    {IDS_RTDB_INTERNAL_ERROR, u"Internal Error in file '%s' at the line %d. Please contact the Technical Support"},
    {IDS_RTDB_OBJECT_TYPE, u"Object Type %s, %s, %u"},
    {IDS_RTDB_OBJECT_TYPE_UNKNOWN, u"Object Type : Unknown"},
    {IDS_RTDB_TRACE_MESSAGE, u"The Variable '%s' (User '%s') has changed by '%s'. Previous value '%s'. Actual "
                             u"Value '%s'. Changing value '%s'"},
    {IDS_RTDB_SAVE_VAR_FILE_FAILED, u"Failed to save the value for Variable '%s'  to the file '%s'"},
    {IDS_RTDB_STRING_TOO_LONG,
     u"The Variable length string entered exceeds the available memory space ! String not entered"},
    {IDS_RTDB_TRACE_MEMBER, u"Member %s : "},
    {IDS_RTDB_TRACE_ELEMENT, u"Array Element %lu : "},
    {IDS_RTDB_ACCESS_DENIED_READ, u"Access Denied reading variable '%s'"},
    {IDS_RTDB_ACCESS_DENIED_WRITE, u"Access Denied writing variable '%s'"},
    {IDS_RTDB_DEVICE_INPUT_WRITE, u"Variable '%s' is read-only: its value comes from the device"},
    {IDS_RTDB_VARIABLE, u"Variable (Tag)"},
    {IDS_RTDB_STRUCT_MEMBER, u"Struct Member"},
    {65134, u"Off"},
    {65135, u"On"},
};

constexpr UINT kIconError = 0x10;
}  // namespace

// The once flag makes repeated and simultaneous calls harmless: one caller registers the table
// while others wait for it. Should the registration throw, the flag stays unset and the next call
// tries again.
void RegisterRecordStrings() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kRecordStrings); });
}

// Registers the messages first, so the report finds its text even when it is the first use of the
// record's strings.
void ReportRecordInternalError(const char16_t* file, int line) {
    RegisterRecordStrings();
    MessageBoxFormat(IDS_RTDB_INTERNAL_ERROR, 0, kIconError, CString(file), line);
}
