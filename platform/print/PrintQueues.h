// The system's printer queues (the CUPS server that libcups finds: the
// CUPS_SERVER environment variable, the client settings, else the local
// server). A printer that is neither ours nor a queue does not exist.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// The queue of this name, ignoring case; its name as the server spells it.
// False when the server has no such queue or cannot be reached.
bool FindPrintQueue(std::u16string_view name, std::u16string* queueName);

// Sends a finished PDF file (a host path) to a queue as one job. The job's
// number, or 0 with the server's reason in *error.
int SubmitPrintFile(std::u16string_view queue, const std::string& hostPath, std::u16string_view title,
                    std::u16string* error);

}  // namespace plat
