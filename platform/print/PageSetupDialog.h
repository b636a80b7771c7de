// The page-setup common dialog: the dialog record with its flags, the
// printer's device mode and names handed back in moveable memory blocks,
// the dialog itself (printer, paper and orientation, OK and Cancel) and the
// common dialogs' extended error.
#pragma once

#include "platform/print/PrintTypes.h"

typedef UINT_PTR(CALLBACK* LPPAGESETUPHOOK)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR(CALLBACK* LPPAGEPAINTHOOK)(HWND, UINT, WPARAM, LPARAM);

// hDevMode and hDevNames are moveable global memory blocks (DEVMODEW and
// DEVNAMES with its names); the caller frees what the dialog hands back.
struct PAGESETUPDLGW {
    DWORD lStructSize;
    HWND hwndOwner;
    HGLOBAL hDevMode;
    HGLOBAL hDevNames;
    DWORD Flags;
    POINT ptPaperSize;
    RECT rtMinMargin;
    RECT rtMargin;
    HINSTANCE hInstance;
    LPARAM lCustData;
    LPPAGESETUPHOOK lpfnPageSetupHook;
    LPPAGEPAINTHOOK lpfnPagePaintHook;
    LPCWSTR lpPageSetupTemplateName;
    HGLOBAL hPageSetupTemplate;
};
typedef PAGESETUPDLGW PAGESETUPDLG;
typedef PAGESETUPDLGW* LPPAGESETUPDLGW;
typedef PAGESETUPDLGW* LPPAGESETUPDLG;

#define PSD_DEFAULTMINMARGINS 0x00000000
#define PSD_INWININIINTLMEASURE 0x00000000
#define PSD_MINMARGINS 0x00000001
#define PSD_MARGINS 0x00000002
#define PSD_INTHOUSANDTHSOFINCHES 0x00000004
#define PSD_INHUNDREDTHSOFMILLIMETERS 0x00000008
#define PSD_DISABLEMARGINS 0x00000010
#define PSD_DISABLEPRINTER 0x00000020
#define PSD_NOWARNING 0x00000080
#define PSD_DISABLEORIENTATION 0x00000100
#define PSD_DISABLEPAPER 0x00000200
#define PSD_RETURNDEFAULT 0x00000400
#define PSD_SHOWHELP 0x00000800
#define PSD_ENABLEPAGESETUPHOOK 0x00002000
#define PSD_ENABLEPAGESETUPTEMPLATE 0x00008000
#define PSD_ENABLEPAGESETUPTEMPLATEHANDLE 0x00020000
#define PSD_ENABLEPAGEPAINTHOOK 0x00040000
#define PSD_DISABLEPAGEPAINTING 0x00080000
#define PSD_NONETWORKBUTTON 0x00200000

// Extended errors of the common dialogs.
#define CDERR_DIALOGFAILURE 0xFFFF
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define CDERR_NOTEMPLATE 0x0003
#define CDERR_MEMALLOCFAILURE 0x0009
#define PDERR_NODEFAULTPRN 0x1008
#define PDERR_RETDEFFAILURE 0x1009
#define PDERR_PRINTERNOTFOUND 0x100B

// The control numbers of the dialog, for hooks and tests.
#define IDC_PSD_PRINTER 1101
#define IDC_PSD_PAPER 1102
#define IDC_PSD_PORTRAIT 1103
#define IDC_PSD_LANDSCAPE 1104

// TRUE when the operator chose OK, or with PSD_RETURNDEFAULT (no dialog;
// both handles must then be null) when the default printer was returned.
// FALSE on Cancel (CommDlgExtendedError 0) or a failure (its code).
// Without PSD_MARGINS the margins are one inch, without PSD_MINMARGINS the
// least margins 0; sizes are in thousandths of an inch with
// PSD_INTHOUSANDTHSOFINCHES, else in hundredths of a millimetre (and that
// flag is set). The dialog's own template is always used.
BOOL PageSetupDlgW(LPPAGESETUPDLGW psd);
inline BOOL PageSetupDlg(LPPAGESETUPDLGW psd) { return PageSetupDlgW(psd); }
// The code of the last common dialog of this thread; 0 after success or a
// cancel.
DWORD CommDlgExtendedError();

namespace plat {
// Headless there is nobody at the dialog: the hook (for tests) is called
// once inside the dialog's loop after it shows, and drives it with input.
using PrintDialogHook = void (*)(HWND dialog);
void SetPrintDialogHook(PrintDialogHook hook);
}  // namespace plat
