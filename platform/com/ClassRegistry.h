// COM start-up per thread, task memory, and the class registry behind
// CoCreateInstance: our components register a factory under a CLSID and a
// ProgID ("Vendor.Class.1") instead of registry keys.
#pragma once

#include "platform/com/Unknown.h"

#include <functional>

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// S_OK the first time on a thread, S_FALSE after; RPC_E_CHANGED_MODE when the
// thread was started in the other model.
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
HRESULT CoInitialize(LPVOID pvReserved);
void CoUninitialize();

LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

// CO_E_NOTINITIALIZED on a thread without CoInitialize, REGDB_E_CLASSNOTREG
// for an unknown CLSID, CLASS_E_NOAGGREGATION when pUnkOuter is given.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// The ProgID in memory from CoTaskMemAlloc.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);

namespace plat {

// Creates an object of the class and queries it for riid.
using ComFactory = std::function<HRESULT(REFIID riid, void** ppv)>;

// Registers or replaces a class. progId may be empty; ProgIDs compare
// without case, as registry keys do.
void RegisterComClass(REFCLSID clsid, std::u16string_view progId, ComFactory factory);
void UnregisterComClass(REFCLSID clsid);
// COM initialisation count of the calling thread.
int ComInitCount();

}  // namespace plat
