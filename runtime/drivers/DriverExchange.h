// What crosses the driver interface besides plain calls: the call guard
// around every entry point, the in-use notice that survives a throwing
// driver, the temporary files through which dynamic variables go to a
// driver and its cross-reference list comes back, and the 8-bit texts that
// tell a driver which variable someone else changed.
#pragma once

#include "platform/platform.h"
#include "runtime/drivers/DriverInterface.h"

#include <string>
#include <vector>

class IEventLog;

namespace drivers {

// Runs one call into a driver. An exception of the framework's family is
// deleted and the operation's fixed result comes back instead; other
// exceptions pass to the caller.
template <class R, class F>
R Guarded(R fallback, F&& call) {
    try {
        return call();
    } catch (CException* e) {
        e->Delete();
        return fallback;
    }
}

// The in-use notice (a null name is the in-use management notice). 1 when
// delivered, 0 when the driver threw: that is logged on the "System" page
// with the driver's name, and later notices still go to the driver, so one
// bad notice does not leave it polling a stale set.
BOOL CallVariableInUseGuarded(DriverVariableInUseProc proc, const CString& driverName, const char16_t* name,
                              BOOL inUse);

// A temporary file of the platform's temporary folder with the prefix
// "TFR", created empty; empty text when none can be made.
CString CreateExchangeFile();

// One variable handed to a driver: its full name and its whole dynamic
// reference ("[DRV]", the driver name, "." and the driver's settings).
struct DynamicVariableEntry {
    CString fullName;
    CString reference;
};

// Root "DV" with one "Variable" per entry, attributes "Name" and
// "Settings". A reference not beginning with "[DRV]" is skipped; one
// without "." is skipped and appended to withoutSettings (the database
// reports those). An empty list still writes the root.
bool WriteDynamicVariableFile(const CString& path, const std::vector<DynamicVariableEntry>& entries,
                              std::vector<CString>* withoutSettings = nullptr);

// The "Variable" elements the driver marked with a non-empty "Error".
struct DynamicVariableError {
    CString error, name, settings;
};
bool ReadDynamicVariableErrors(const CString& path, std::vector<DynamicVariableError>& errors);

// Root "CrossRefList": each "Variable" element's text, followed by "|" and
// its "Used" attribute when that is not empty. False (list unchanged) when
// the file cannot be read or has another root.
bool ReadCrossRefFile(const CString& path, CStringList& list);
// Each entry up to its first "|", in order, duplicates kept.
void AppendUsedVariables(const CStringList& crossRefs, CStringList& used);

// What a change notice is built from.
struct ChangedVariable {
    CString name;  // the variable's name, or a member's "<parent>:<member>"
    CString formerName;  // from the renaming map; empty when not renamed
    CString prefix;  // child-project path ("Line1\") for a driver of a parent project
    int bit = -1;  // the single bit the last write changed, -1 for a whole value
    int bitValue = 0;
    // A store of several bits (bit -1): the bits it changed and the values
    // they were given; 0 for any other write.
    uint64_t bits = 0;
    uint64_t bitValues = 0;
};
// The texts for VariableChanged in call order: the (prefixed) name, as
// "%s.%d=%d" for a single-bit write when the driver supports direct bit
// writes (one such text per bit that a store of several bits changed), then
// the former name when there is one.
std::vector<std::string> BuildVariableChangedTexts(const ChangedVariable& variable, bool directBitWrite);

// The log callback's work once the driver's project is known: nothing (0)
// while the project does not run, message 442 on the "System" page (0) for
// a null text, otherwise a "Com. Driver" event (1) to the output window,
// plus the historical log and the printer as the driver asks.
INT LogDriverMessage(IEventLog* eventLog, bool runtimeActive, LPCWSTR text, INT toHistoricalLog, INT toPrinter);

// 8-bit text in the host's ANSI code page (Windows-1252); a character the
// page lacks becomes "?".
std::string ToAnsi(const CString& text);

}  // namespace drivers
