// The command bar: a child bar at the top of a frame that shows a menu bar
// (its items open their pop-ups; commands go to the bar's parent) and,
// with adornments, a close button at its right end that closes the parent.
#pragma once

#include "platform/ui/WinUser.h"

#define CMDBAR_HELP 0x0001
#define CMDBAR_OK 0x0002

HWND CommandBar_Create(HINSTANCE hInst, HWND hwndParent, int idCmdBar);
// With a null instance pszMenu is an HMENU (the bar does not own it); a
// null menu empties the bar.
BOOL CommandBar_InsertMenubarEx(HWND hwndCB, HINSTANCE hInst, LPWSTR pszMenu, WORD iButton);
HMENU CommandBar_GetMenu(HWND hwndCB, WORD iButton);
BOOL CommandBar_DrawMenuBar(HWND hwndCB, WORD iButton);
BOOL CommandBar_AddAdornments(HWND hwndCB, DWORD dwFlags, DWORD dwReserved);
BOOL CommandBar_Show(HWND hwndCB, BOOL fShow);
BOOL CommandBar_IsVisible(HWND hwndCB);
int CommandBar_Height(HWND hwndCB);
void CommandBar_Destroy(HWND hwndCB);
// Whether the message is a press of a command bar's close button, still
// waiting in its thread's queue (the bar closes its parent when it takes it).
bool CommandBar_IsCloseClick(const MSG& msg);
