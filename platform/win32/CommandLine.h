// Splitting a command line into arguments with the quoting rules of the
// platform's shell: quoted program name, backslashes before quotes, doubled
// quotes inside a quoted part.
#pragma once

#include "platform/win32/Types.h"

// The arguments in one zero-initialised block (the pointer array, ended by
// a null entry, then the strings); free it with FreeSplitCommandLine. An
// empty line stands for the program's own path. Null with
// ERROR_INVALID_PARAMETER when count is null, ERROR_NOT_ENOUGH_MEMORY when
// the block cannot be had.
LPWSTR* SplitCommandLine(LPCWSTR commandLine, int* count);
void FreeSplitCommandLine(LPWSTR* args);
