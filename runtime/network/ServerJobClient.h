// The job client of a source: its project, user, client type and texts.
#pragma once

#include "runtime/network/NetSourceMonitor.h"
#include "runtime/network/ServerTableJobs.h"

// The job's client for the source; the job texts are the source's server
// texts in the client's language.
NetJobClient MakeJobClient(CNetSourceMonitor* source);
