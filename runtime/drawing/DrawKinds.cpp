// The built-in kinds' type names, registered once in the registry's order,
// followed by the viewer, log and data windows and the controls' pictures.
#include "platform/platform.h"

#include "runtime/drawing/controls/ControlPictures.h"
#include "runtime/drawing/datawnd/DrawDLRwnd.h"
#include "runtime/drawing/controls/DrawButton.h"
#include "runtime/drawing/controls/DrawDisplay.h"
#include "runtime/drawing/controls/DrawGauge.h"
#include "runtime/drawing/controls/DrawIPCameraObj.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/controls/DrawOcxObj.h"
#include "runtime/drawing/controls/DrawTabObj.h"
#include "runtime/drawing/shapes/DrawGroup.h"
#include "runtime/drawing/shapes/DrawPoly.h"
#include "runtime/drawing/shapes/DrawRect.h"
#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/viewers/DrawAlarmWnd.h"
#include "runtime/drawing/viewers/DrawHisLogWnd.h"
#include "runtime/drawing/DrawKinds.h"
#include "runtime/drawing/core/DrawObjRegistry.h"

#include <mutex>

void RegisterDrawObjectKinds() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDrawObjectType(u"group", RUNTIME_CLASS(CDrawGroup));
        RegisterDrawObjectType(u"base", RUNTIME_CLASS(CDrawRect));
        RegisterDrawObjectType(u"poly", RUNTIME_CLASS(CDrawPoly));
        RegisterDrawObjectType(u"Button", RUNTIME_CLASS(CDrawButton));
        RegisterDrawObjectType(u"Gauge", RUNTIME_CLASS(CDrawGaugeObj));
        RegisterDrawObjectType(u"Edit", RUNTIME_CLASS(CDrawEditObj));
        RegisterDrawObjectType(u"ListBox", RUNTIME_CLASS(CDrawListBox));
        RegisterDrawObjectType(u"IPCamera", RUNTIME_CLASS(CDrawIPCameraObj));
        RegisterDrawObjectType(u"ActiveX", RUNTIME_CLASS(CDrawOcxObj));
        RegisterDrawObjectType(u"TabObj", RUNTIME_CLASS(CDrawTabObj));
        RegisterDrawObjectType(u"Trend", RUNTIME_CLASS(CDrawTrendObj));
        RegisterViewerKinds();
        RegisterLogWindowKinds();
        RegisterDataWindowKinds();
        RegisterControlPictures();
    });
}
