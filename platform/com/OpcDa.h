// The OPC DA interfaces the OPC client calls and the callbacks it
// implements: server, group state, item management, synchronous and
// asynchronous I/O, the data and shutdown callbacks, and the records that
// travel through them. Only the members the client uses are declared; the
// identifiers are this system's own, so only our in-process servers (the
// stand-in of tools/opcserver) answer them.
#pragma once

#include "platform/com/DataObject.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"
#include "platform/win32/Time.h"

// Declares the contract between an OPC client and server, in which every item and group has two
// handles, one chosen by each side. AddGroup yields a group, whose IOPCItemMgt takes OPCITEMDEF
// records carrying the client's handles and answers with OPCITEMRESULT records carrying the
// server's. Later reads, writes and removals name items by server handle, while values come back
// tagged with the client handle. Synchronous calls return their results directly; asynchronous
// ones deliver them later through IOPCDataCallback, matched by transaction ID.
typedef DWORD OPCHANDLE;

// Chooses between the value the server already holds and a fresh read from the device, which can
// take much longer.
enum OPCDATASOURCE { OPC_DS_CACHE = 1, OPC_DS_DEVICE = 2 };

enum OPCSERVERSTATE {
    OPC_STATUS_RUNNING = 1,
    OPC_STATUS_FAILED = 2,
    OPC_STATUS_NOCONFIG = 3,
    OPC_STATUS_SUSPENDED = 4,
    OPC_STATUS_TEST = 5
};

// Quality words.
#define OPC_QUALITY_BAD 0x00
// The two top bits (mask 0xC0) give the class and lower bits refine it: 0x04 & 0xC0 is 0, so this
// is still a bad quality. Test the class with the mask, not by equality.
#define OPC_QUALITY_CONFIG_ERROR 0x04
#define OPC_QUALITY_UNCERTAIN 0x40
#define OPC_QUALITY_GOOD 0xC0

// Errors of the item space.
#define OPC_E_INVALIDHANDLE ((HRESULT)0xC0040001L)
#define OPC_E_BADTYPE ((HRESULT)0xC0040004L)
#define OPC_E_UNKNOWNITEMID ((HRESULT)0xC0040007L)
#define OPC_E_INVALIDITEMID ((HRESULT)0xC0040008L)
#define OPC_E_BADRIGHTS ((HRESULT)0xC0040006L)
// The severity bit is clear, unlike in the codes above, so SUCCEEDED holds: the call worked, but
// with another update rate than the one requested.
#define OPC_S_UNSUPPORTEDRATE ((HRESULT)0x0004000DL)

// One item to add. The client picks hClient freely and gets it back with each value, so it can
// serve as an index into the client's own tables.
struct OPCITEMDEF {
    LPWSTR szAccessPath;
    LPWSTR szItemID;
    BOOL bActive;
    OPCHANDLE hClient;
    // Length in bytes of pBlob.
    DWORD dwBlobSize;
    BYTE* pBlob;
    // VT_EMPTY asks for the item's canonical type, which comes back in OPCITEMRESULT.
    VARTYPE vtRequestedDataType;
    WORD wReserved;
};

// The server's answer for one OPCITEMDEF, at the same array position. hServer means something only
// if the matching entry of the error array is a success.
struct OPCITEMRESULT {
    OPCHANDLE hServer;
    VARTYPE vtCanonicalDataType;
    WORD wReserved;
    DWORD dwAccessRights;
    DWORD dwBlobSize;
    // Points outside the record, so freeing the result array does not free the blob.
    BYTE* pBlob;
};

// One value read, identified by hClient and not by the server handle used to ask for it.
struct OPCITEMSTATE {
    OPCHANDLE hClient;
    FILETIME ftTimeStamp;
    WORD wQuality;
    WORD wReserved;
    // May own a BSTR, an array or an interface, so it needs VariantClear before the array of
    // records is freed.
    VARIANT vDataValue;
};

struct OPCSERVERSTATUS {
    FILETIME ftStartTime;
    FILETIME ftCurrentTime;
    FILETIME ftLastUpdateTime;
    OPCSERVERSTATE dwServerState;
    DWORD dwGroupCount;
    DWORD dwBandWidth;
    WORD wMajorVersion;
    WORD wMinorVersion;
    WORD wBuildNumber;
    WORD wReserved;
    // A separate allocation: free it before the record, since the pointer is lost with the record.
    LPWSTR szVendorInfo;
};

// Client and server must be built with the same values: QueryInterface compares them, and a
// changed one makes the interface look unsupported.
DEFINE_GUID(IID_IOPCServer, 0xE6593A48, 0xD860, 0x4DD8, 0xA1, 0x95, 0x7F, 0xE9, 0xFE, 0xC3, 0xE8, 0xD4);
DEFINE_GUID(IID_IOPCGroupStateMgt, 0xDE2D3DA3, 0x29D5, 0x418E, 0xA8, 0xCF, 0xF4, 0x8A, 0x8B, 0xA8, 0x2A, 0x55);
DEFINE_GUID(IID_IOPCItemMgt, 0xC1A3F1B0, 0x08DB, 0x4376, 0xA3, 0xCA, 0x9F, 0xE7, 0x0B, 0x02, 0xFF, 0xAE);
DEFINE_GUID(IID_IOPCSyncIO, 0x956F4563, 0x5527, 0x4DD9, 0x99, 0x3A, 0x64, 0x6E, 0xB2, 0x9C, 0x99, 0x5E);
DEFINE_GUID(IID_IOPCAsyncIO2, 0x8F3DDF2C, 0x3950, 0x47CE, 0x82, 0x0E, 0x53, 0x8F, 0x8B, 0x91, 0x59, 0xEE);
DEFINE_GUID(IID_IOPCAsyncIO, 0x8081D35E, 0x22C1, 0x4BBC, 0xAB, 0x16, 0x68, 0x70, 0x36, 0xF7, 0x62, 0x73);
DEFINE_GUID(IID_IOPCDataCallback, 0x6AF1F47C, 0xBC1A, 0x4C70, 0x91, 0xFB, 0x6E, 0x30, 0x91, 0x6A, 0x1F, 0x26);
DEFINE_GUID(IID_IOPCShutdown, 0x25245A0C, 0xDF86, 0x4D56, 0xA3, 0xE8, 0x5C, 0xDF, 0xFA, 0x44, 0x5D, 0x0B);

// Calls go by position in the vtable, so reordering or inserting methods here breaks any server
// not rebuilt with the same declaration. This holds for every interface below.
struct IOPCServer : IUnknown {
    STDMETHOD(AddGroup)
    (LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate, OPCHANDLE hClientGroup, LONG* pTimeBias,
     FLOAT* pPercentDeadband, DWORD dwLCID, OPCHANDLE* phServerGroup, DWORD* pRevisedUpdateRate, REFIID riid,
     LPUNKNOWN* ppUnk) PURE;
    // The text from CoTaskMemAlloc.
    STDMETHOD(GetErrorString)(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) PURE;
    // The record and its vendor text from CoTaskMemAlloc.
    STDMETHOD(GetStatus)(OPCSERVERSTATUS** ppServerStatus) PURE;
    // Takes the handle AddGroup stored in phServerGroup, not the client's hClientGroup.
    STDMETHOD(RemoveGroup)(OPCHANDLE hServerGroup, BOOL bForce) PURE;

protected:
    // Protected and non-virtual: delete through an interface pointer does not compile, so Release
    // remains the way to let go, and no destructor slot enters the vtable.
    ~IOPCServer() = default;
};

// Reads and changes the settings first given to AddGroup. The requested update rate is a wish;
// pRevisedUpdateRate reports the rate the server settled on.
struct IOPCGroupStateMgt : IUnknown {
    // Every output may be null; the name from CoTaskMemAlloc.
    STDMETHOD(GetState)
    (DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName, LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD* pLCID,
     OPCHANDLE* phClientGroup, OPCHANDLE* phServerGroup) PURE;
    // A null input keeps that setting.
    STDMETHOD(SetState)
    (DWORD* pRequestedUpdateRate, DWORD* pRevisedUpdateRate, BOOL* pActive, LONG* pTimeBias, FLOAT* pPercentDeadband,
     DWORD* pLCID, OPCHANDLE* phClientGroup) PURE;
    STDMETHOD(SetName)(LPCWSTR szName) PURE;

protected:
    ~IOPCGroupStateMgt() = default;
};

struct IOPCItemMgt : IUnknown {
    // S_FALSE when some items failed; the arrays from CoTaskMemAlloc.
    STDMETHOD(AddItems)(DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults, HRESULT** ppErrors) PURE;
    // The error array has one entry per handle, in the order of phServer.
    STDMETHOD(RemoveItems)(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) PURE;
    STDMETHOD(SetActiveState)(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive, HRESULT** ppErrors) PURE;

protected:
    ~IOPCItemMgt() = default;
};

struct IOPCSyncIO : IUnknown {
    // Both output arrays run parallel to phServer; check an item's error before using its state.
    STDMETHOD(Read)
    (OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer, OPCITEMSTATE** ppItemValues, HRESULT** ppErrors) PURE;
    // pItemValues[i] is written to the item phServer[i].
    STDMETHOD(Write)(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, HRESULT** ppErrors) PURE;

protected:
    ~IOPCSyncIO() = default;
};

// The caller chooses dwTransactionID and finds it again as dwTransid in the callback. The server
// returns a separate cancel ID for the pending call.
struct IOPCAsyncIO2 : IUnknown {
    STDMETHOD(Read)
    (DWORD dwCount, OPCHANDLE* phServer, DWORD dwTransactionID, DWORD* pdwCancelID, HRESULT** ppErrors) PURE;
    STDMETHOD(Write)
    (DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, DWORD dwTransactionID, DWORD* pdwCancelID,
     HRESULT** ppErrors) PURE;
    // Takes no item list: it covers the group's active items, and the values arrive through
    // OnDataChange.
    STDMETHOD(Refresh2)(OPCDATASOURCE dwSource, DWORD dwTransactionID, DWORD* pdwCancelID) PURE;

protected:
    ~IOPCAsyncIO2() = default;
};

// The 1.0 asynchronous calls: results come back as streams through the
// IDataObject advise connection named by dwConnection.
struct IOPCAsyncIO : IUnknown {
    // Here the transaction ID is an output: the server assigns it, where IOPCAsyncIO2 takes the
    // caller's.
    STDMETHOD(Read)
    (DWORD dwConnection, OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer, DWORD* pTransactionID,
     HRESULT** ppErrors) PURE;
    STDMETHOD(Write)
    (DWORD dwConnection, DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, DWORD* pTransactionID,
     HRESULT** ppErrors) PURE;
    STDMETHOD(Refresh)(DWORD dwConnection, OPCDATASOURCE dwSource, DWORD* pTransactionID) PURE;
    STDMETHOD(Cancel)(DWORD dwTransactionID) PURE;

protected:
    ~IOPCAsyncIO() = default;
};

// Implemented by the client and called by the server. Entry i of each array describes the same
// item, and dwCount is the length of them all. The arrays belong to the caller, so copy whatever
// must outlive the call.
struct IOPCDataCallback : IUnknown {
    STDMETHOD(OnDataChange)
    (DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality, HRESULT hrMastererror, DWORD dwCount,
     OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities, FILETIME* pftTimeStamps, HRESULT* pErrors) PURE;
    STDMETHOD(OnReadComplete)
    (DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality, HRESULT hrMastererror, DWORD dwCount,
     OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities, FILETIME* pftTimeStamps, HRESULT* pErrors) PURE;
    // Carries no values or qualities, just one result per client handle.
    STDMETHOD(OnWriteComplete)
    (DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMastererr, DWORD dwCount, OPCHANDLE* pClienthandles,
     HRESULT* pErrors) PURE;
    STDMETHOD(OnCancelComplete)(DWORD dwTransid, OPCHANDLE hGroup) PURE;

protected:
    ~IOPCDataCallback() = default;
};

struct IOPCShutdown : IUnknown {
    STDMETHOD(ShutdownRequest)(LPCWSTR szReason) PURE;

protected:
    ~IOPCShutdown() = default;
};
