// CDisplayEdit: the small edit control a screen view opens over an object's
// text to let the operator type. Enter (without Control) or leaving the
// control takes the text, Escape drops it; its end is told to the view with
// WM_PARENTNOTIFY (WM_DESTROY), where the text goes back into the object.
// With the General setting ShowSIP the soft input panel is up while the
// control lives.
#pragma once

#include "platform/ui/Wnd.h"

inline constexpr UINT kDisplayEditId = 10007;
// Posted to the view: the end of in-place editing (as WM_PARENTNOTIFY).
inline constexpr UINT WM_SYNOPTIC_END_EDIT = 0x8130;

class CDisplayEdit : public CEdit {
public:
    CDisplayEdit();
    ~CDisplayEdit() override;

    // Brush, font, the accept flag and the soft input panel, once the window
    // exists.
    void OnCreated();
    // The reflected control colour: text and background set, brush returned.
    HBRUSH CtlColor(HDC dc);
    // Single-line controls show a line break as backslash and "n".
    static CString ToControlText(const CString& text);
    static CString FromControlText(const CString& text);

    COLORREF m_crBack;
    COLORREF m_crText;
    LOGFONTW m_logFont{};
    BOOL m_bAccept = FALSE;
    CString m_strText;
    // The soft input panel was up when the control was created.
    BOOL m_bSipWasOn = FALSE;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void TakeText();
    HBRUSH m_brBack = nullptr;
    HFONT m_font = nullptr;
    bool m_sipOpened = false;  // this control brought the panel up
};
