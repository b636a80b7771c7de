// CRoPopup: the "Info Box", a read-only pop-up that shows a help text at the
// touch position and goes away at the next touch or key. It deletes itself
// when its window is destroyed.
#pragma once

#include "platform/ui/GdiObjects.h"
#include "platform/ui/Wnd.h"

class CRoPopup : public CWnd {
public:
    // Creates and shows the box (or reports that it could not).
    explicit CRoPopup(const CString& text);
    ~CRoPopup() override;

    // Whether an info box is open.
    static bool IsOpen();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    void Close();
    void Paint();

    CBitmap m_patternBitmap;
    CBrush m_shadowBrush;
    CString m_strText;
    int m_nCharWidth = 0;
    int m_nLineHeight = 0;
};
