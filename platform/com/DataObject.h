// Data transfer between COM objects: FORMATETC/STGMEDIUM, IDataObject with
// its advise connections and the IAdviseSink that receives them, and
// clipboard format numbers registered by name. Media are global-memory
// blocks (HGLOBAL, platform/win32/LocalMemory.h) only.
#pragma once

#include "platform/com/Unknown.h"

typedef WORD CLIPFORMAT;
struct DVTARGETDEVICE;

#define DVASPECT_CONTENT 1
#define TYMED_NULL 0
#define TYMED_HGLOBAL 1
#define ADVF_NODATA 1
#define ADVF_PRIMEFIRST 2
#define ADVF_ONLYONCE 4
#define OLE_E_ADVISENOTSUPPORTED HRESULT(0x80040003L)
#define OLE_E_NOCONNECTION HRESULT(0x80040004L)
#define DV_E_FORMATETC HRESULT(0x80040064L)
#define DV_E_TYMED HRESULT(0x80040069L)

struct FORMATETC {
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};

struct STGMEDIUM {
    DWORD tymed;
    HGLOBAL hGlobal;
    IUnknown* pUnkForRelease;
};

DEFINE_GUID(IID_IDataObject, 0x0000010E, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IAdviseSink, 0x0000010F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IAdviseSink : IUnknown {
    STDMETHOD_(void, OnDataChange)(FORMATETC* pFormatetc, STGMEDIUM* pStgmed) PURE;
    STDMETHOD_(void, OnViewChange)(DWORD dwAspect, LONG lindex) PURE;
    STDMETHOD_(void, OnSave)() PURE;
    STDMETHOD_(void, OnClose)() PURE;

protected:
    ~IAdviseSink() = default;
};

struct IDataObject : IUnknown {
    STDMETHOD(GetData)(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) PURE;
    STDMETHOD(DAdvise)(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink, DWORD* pdwConnection) PURE;
    STDMETHOD(DUnadvise)(DWORD dwConnection) PURE;

protected:
    ~IDataObject() = default;
};

// The same name always answers the same number (0xC000 and up); 0 for an
// empty name. Names compare without regard to case.
UINT RegisterClipboardFormatW(LPCWSTR lpszFormat);
#define RegisterClipboardFormat RegisterClipboardFormatW
// Frees the medium's memory (or lets its releaser do it) and empties it.
void ReleaseStgMedium(STGMEDIUM* pmedium);
