// CEmbReportView: the embedded report's view.
#include "platform/platform.h"

#include "runtime/reports/EmbReportView.h"

IMPLEMENT_DYNCREATE(CEmbReportView, CSynopticView)

CEmbReportView::CEmbReportView() = default;
CEmbReportView::~CEmbReportView() = default;
