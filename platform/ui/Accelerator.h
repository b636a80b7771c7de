// Keyboard accelerators: tables of key -> command made in memory or taken
// from the program's resources, and TranslateAccelerator, which turns a
// matching key message into a WM_COMMAND for a window.
#pragma once
#include "platform/ui/WinUser.h"

#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

typedef struct tagACCEL {
    BYTE fVirt;  // FVIRTKEY: key is a virtual key; else a character code
    WORD key;
    WORD cmd;
} ACCEL, *LPACCEL;

// Null (ERROR_INVALID_PARAMETER) for no entries or a null array.
HACCEL CreateAcceleratorTableW(LPACCEL paccel, int cAccel);
BOOL DestroyAcceleratorTable(HACCEL hAccel);
// With a null destination, the number of entries; else the number copied.
int CopyAcceleratorTableW(HACCEL hAccelSrc, LPACCEL lpAccelDst, int cAccelEntries);
// A table of the program's resources (see plat::RegisterAcceleratorResource).
// Each name gives one shared table, freed when the process ends; destroying
// it is allowed and does nothing.
HACCEL LoadAcceleratorsW(HINSTANCE hInstance, LPCWSTR lpTableName);
// A key-down (virtual-key entries, with Shift, Ctrl and Alt as GetKeyState
// has them, all matching) or character message (character entries, Alt
// matching) of the table sends WM_COMMAND (wParam MAKEWPARAM(cmd, 1)) to
// hWnd and returns 1; otherwise 0 and the message is the caller's.
int TranslateAcceleratorW(HWND hWnd, HACCEL hAccTable, LPMSG lpMsg);

#define CreateAcceleratorTable CreateAcceleratorTableW
#define CopyAcceleratorTable CopyAcceleratorTableW
#define LoadAccelerators LoadAcceleratorsW
#define TranslateAccelerator TranslateAcceleratorW

namespace plat {
// The program's accelerator resources: a numeric id (MAKEINTRESOURCE) or a
// name, with its entries. Registering a name again replaces what later
// loads get.
void RegisterAcceleratorResource(LPCWSTR name, const ACCEL* entries, int count);
}  // namespace plat
