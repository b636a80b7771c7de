// A report control's drag step, given in the control's own client points,
// fired as its object's gesture in the view's points, where the control's
// rectangle lies.
#pragma once

#include "platform/win32/Types.h"

class CDrawObj;
struct ReportNotifyInfo;

BOOL FireControlGesture(CDrawObj& object, const RECT& control, const ReportNotifyInfo& step);
