// CEmbReportView: the view of an embedded report, a screen view that lays
// out report pages. For now what the document templates need: its run-time
// class.
#pragma once

#include "runtime/screens/synopticview.h"

class CEmbReportView : public CSynopticView {
    DECLARE_DYNCREATE(CEmbReportView)
public:
    CEmbReportView();
    ~CEmbReportView() override;
};
