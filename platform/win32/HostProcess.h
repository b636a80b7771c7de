// Starting a program named by its host path: a program beside this one
// when the data root lies elsewhere, so that its folder has no Windows path
// below the root.
#pragma once

#include "platform/win32/Process.h"

#include <string>

namespace plat {
// CreateProcessW for a program named by its host path; the arguments as
// CreateProcessW splits them, the creation flags as it takes them. False
// with the last error set when the file is not a program file or cannot be
// started.
BOOL CreateHostProcess(const std::string& hostPath, LPWSTR commandLine, LPPROCESS_INFORMATION information,
                       DWORD creationFlags = 0);
}  // namespace plat
