// CFlatHeaderCtrl: the header kit's column header over the header control:
// a sort mark (one column, up or down), the window columns may be dropped
// on (the drop target), a record of its own per column (flags, smallest
// and largest width, display text) and where the last column drag ended.
#pragma once

#include "platform/ui/Wnd.h"

#include <vector>

// Where the last column drag was dropped.
enum : int {
    FH_DROP_OUTSIDE = -1,  // outside the header
    FH_DROP_INSIDE = 0,  // back into the header (a move)
    FH_DROP_TARGET = 1,  // onto the drop target
    FH_DROP_CANNOTLEAVE = 2,  // outside, for a column that may not leave
};
// The extended flag of a column that may not be dragged out of the header.
#define FHF_NOREMOVE 0x10  // bit 20 of a column's format, shifted down by 16

struct HDITEMEX {
    UINT flags = 0;  // bits 16..23 of the column's format
    int minWidth = 0;  // 0: none
    int maxWidth = 0;  // 0: none
    CString text;  // shown instead of the caption when not empty
};

class CFlatHeaderCtrl : public CWnd {
public:
    CFlatHeaderCtrl() = default;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // column -1 clears the mark.
    virtual void SetSortColumn(int column, BOOL ascending);
    int GetSortColumn(BOOL* ascending = nullptr) const;
    virtual void SetDropTarget(HWND target);
    HWND GetDropTarget() const { return m_hDropTarget; }
    BOOL SetItemEx(int column, const HDITEMEX& ex);
    BOOL GetItemEx(int column, HDITEMEX& ex) const;
    int GetDropResult() const { return m_nDropResult; }
    // Several columns resized in one step (never, by this kit).
    BOOL IsBatchResizing() const { return FALSE; }
    // True while the sort mark is being drawn into the columns' formats
    // (their change notifications are not the operator's).
    bool IsSettingSortMark() const { return m_settingSortMark; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Clamp();
    int ResultAt(POINT screen, int column) const;

    std::vector<HDITEMEX> m_ex;
    int m_nSortColumn = -1;
    BOOL m_bSortAscending = TRUE;
    HWND m_hDropTarget = nullptr;
    int m_nDropResult = FH_DROP_INSIDE;
    bool m_down = false;
    bool m_dragging = false;
    int m_downX = 0;
    int m_pressed = -1;
    bool m_settingSortMark = false;
};
