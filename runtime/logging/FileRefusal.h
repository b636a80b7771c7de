// Why a file the writers need (an overflow file) cannot be made or written:
// the text that follows a failure line, so that the engineer sees what to
// mend instead of a bare failure.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

// "its folder '\...\DLOGGERS' is a file", "its folder ... does not exist",
// "it is a FIFO", else the system's error; `osError` is the error the open
// or write reported (0: none known).
CString WhyFileCannotBeWritten(const CString& path, DWORD osError);
