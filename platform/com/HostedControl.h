// IHostedControl: what a control registered in-process (plat::RegisterComClass)
// offers the screens' ActiveX host on this platform, in place of the OLE
// control interfaces: its saved state from the storage file the host hands
// over, and painting into the host's window. A class without it is created
// all the same and keeps its dispatch interface; it only paints nothing.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/win32/Types.h"

DEFINE_GUID(IID_IHostedControl, 0x4050b2ba, 0x5086, 0x4066, 0xbf, 0x72, 0x34, 0x9b, 0x77, 0x83, 0xbc, 0x62);

struct IHostedControl : IUnknown {
    // path: a file holding the saved state exactly as stored with the screen;
    // it is deleted once the call returns.
    STDMETHOD(LoadFromStorageFile)(LPCOLESTR path) PURE;
    // Paints the control into bounds (client coordinates of its window).
    STDMETHOD(Draw)(HDC dc, const RECT* bounds) PURE;

protected:
    ~IHostedControl() = default;
};
