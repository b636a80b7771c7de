// Service activation of the device platform: a service registered under
// "Services\<key>" in HKEY_LOCAL_MACHINE is activated by its key name and
// deactivated by the handle that activation returned. Here a service is a
// program: activation starts it as a child process and lists it under
// "Drivers\Active\<nn>" ("Key" = "Services\<key>", "Hnd" = the handle), as
// the platform lists its running services; deactivation ends the process
// and removes the entry.
#pragma once

#include "platform/win32/Types.h"

// The program: the (Windows) path in the environment variable SHMI_SERVICE_<KEY>
// (key upper-cased) when set, otherwise the service's "Dll" path without
// its extension. 0 on failure (last error set): no registration, no
// program, or the service is already active in this process.
HANDLE ActivateService(LPCWSTR lpszDevKey, DWORD dwClientInfo);
// FALSE with ERROR_INVALID_HANDLE for a handle that this process did not
// activate.
BOOL DeactivateService(HANDLE hService);
