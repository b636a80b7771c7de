// The handle table of kernel objects. A HANDLE names an entry of the table;
// the entry holds the object by shared ownership, so an object that a thread
// is waiting on stays alive while another thread closes its handle.
#pragma once

#include "platform/win32/Types.h"

#include <memory>

namespace plat {

// Base of every object a HANDLE can name (events, threads, files, mappings ...).
class KernelObject {
public:
    virtual ~KernelObject() = default;
    // A short name of the kind, for diagnostics ("Event", "File" ...).
    virtual const char* KindName() const = 0;
};

// Enters an object into the table and returns its new handle.
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);
// The object a handle names, or null (with ERROR_INVALID_HANDLE) for a closed
// or unknown handle.
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);
// The object a handle names when it is of kind T, otherwise null with
// ERROR_INVALID_HANDLE.
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE h) {
    auto obj = std::dynamic_pointer_cast<T>(LookupHandle(h));
    if (!obj) SetLastError(6 /* ERROR_INVALID_HANDLE */);
    return obj;
}
// Number of open handles, for leak checks in tests.
size_t OpenHandleCount();

}  // namespace plat

BOOL CloseHandle(HANDLE h);
// Same-process duplication only; the options are DUPLICATE_SAME_ACCESS and
// DUPLICATE_CLOSE_SOURCE.
#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002
BOOL DuplicateHandle(HANDLE hSourceProcess, HANDLE hSource, HANDLE hTargetProcess, LPHANDLE lpTarget,
                     DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions);
