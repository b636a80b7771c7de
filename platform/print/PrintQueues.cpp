// Printer queues through libcups.
#include "platform/platform.h"

#include "platform/print/PrintQueues.h"
#include "platform/win32/Unicode.h"

#include <cups/cups.h>

namespace plat {

// A null queueName makes this a plain existence check; on false, *queueName keeps its old value.
bool FindPrintQueue(std::u16string_view name, std::u16string* queueName) {
    if (name.empty()) return false;
    const std::string wanted = ToUtf8(name);
    // A named lookup asks the server for that one queue; the server
    // compares queue names without regard to case.
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, wanted.c_str(), nullptr);
    if (!dest) return false;
    // Must come before cupsFreeDests, which frees the name along with the record.
    if (queueName) *queueName = FromUtf8(dest->name);
    cupsFreeDests(1, dest);
    return true;
}

int SubmitPrintFile(std::u16string_view queue, const std::string& hostPath, std::u16string_view title,
                    std::u16string* error) {
    const std::string name = ToUtf8(queue);
    std::string jobTitle = ToUtf8(title);
    if (jobTitle.empty()) jobTitle = "SolvaneHMICE";
    cups_option_t* options = nullptr;
    // The 0 says the list is still empty, so libcups allocates it and returns the new count, which
    // both the print call and cupsFreeOptions need.
    int count = cupsAddOption("document-format", "application/pdf", 0, &options);
    const int job = cupsPrintFile(name.c_str(), hostPath.c_str(), jobTitle.c_str(), count, options);
    cupsFreeOptions(count, options);
    // libcups reports failure as job 0. On success *error is left untouched, so callers must judge
    // by the returned number, not by the text.
    if (job <= 0 && error) {
        const char* why = cupsLastErrorString();
        *error = FromUtf8(why && *why ? why : "the print server refused the job");
    }
    return job > 0 ? job : 0;
}

}  // namespace plat
