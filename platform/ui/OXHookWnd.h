// COXHookWnd: a window-procedure hook of the toolkit. A derived class sees
// every message of the hooked window first (WindowProc) and passes it on
// with Default(). One hook per window; the hook goes when the window is
// destroyed or when the object is.
#pragma once

#include "platform/ui/WinUser.h"

class CWnd;

class COXHookWnd {
public:
    COXHookWnd();
    virtual ~COXHookWnd();
    COXHookWnd(const COXHookWnd&) = delete;
    COXHookWnd& operator=(const COXHookWnd&) = delete;

    // FALSE when the window is not valid, already hooked by another hook, or
    // this object hooks a window already.
    BOOL HookWindow(HWND hWnd);
    BOOL HookWindow(CWnd* pWnd);
    void UnhookWindow();
    BOOL IsHooked() const { return m_hWndHooked != nullptr; }
    HWND GetHookedHwnd() const { return m_hWndHooked; }

protected:
    // The hook's procedure; the base passes the message on.
    virtual LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp);
    // The message being handled, to the hooked window's own procedure.
    LRESULT Default();

private:
    static LRESULT CALLBACK HookProc(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp);

    HWND m_hWndHooked = nullptr;
    WNDPROC m_pOldWndProc = nullptr;
    MSG m_current{};  // the message Default() forwards
};
