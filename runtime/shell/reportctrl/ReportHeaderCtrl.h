// CReportHeaderCtrl: the column header of the report control. It tells the
// report's owner when its sort mark or drop target changes (the owner may
// paint the control into its own device context) and has the report tell
// of a right-button press on a column.
#pragma once

#include "platform/ui/FlatHeaderCtrl.h"

class CReportCtrl;
class IReportCtrlInterface;

class CReportHeaderCtrl : public CFlatHeaderCtrl {
public:
    void SetSortColumn(int column, BOOL ascending) override;
    void SetDropTarget(HWND target) override;
    IReportCtrlInterface* m_pOwner = nullptr;
    CReportCtrl* m_pReport = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
