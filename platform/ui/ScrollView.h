// CScrollView: a view larger than its window, scrolled with the window's
// scroll bars; OnPrepareDC moves the drawing by the scroll position.
#pragma once

#include "platform/ui/View.h"

#define MM_TEXT 1

class CScrollView : public CView {
    DECLARE_DYNAMIC(CScrollView)
public:
    CScrollView();
    // The size of the whole drawing, and how far a page and a line scroll
    // (zero: a tenth of it, and a tenth of that).
    void SetScrollSizes(int nMapMode, SIZE sizeTotal, const SIZE& sizePage = CSize(0, 0),
                        const SIZE& sizeLine = CSize(0, 0));
    CSize GetTotalSize() const { return m_totalLog; }
    CPoint GetScrollPosition() const { return m_pos; }
    void ScrollToPosition(POINT pt);
    void OnPrepareDC(CDC* pDC, void* pInfo = nullptr) override;

protected:
    void UpdateBars();
    void OnSize(UINT type, int cx, int cy);
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint p);
    DECLARE_MESSAGE_MAP()

    int m_nMapMode = MM_TEXT;
    CSize m_totalLog, m_pageDev, m_lineDev;
    CPoint m_pos;

private:
    void Scroll(int bar, UINT code, UINT thumb);
};
