#include "platform/platform.h"

#include "runtime/drawing/DrawButton.h"
#include "runtime/drawing/DrawGroup.h"
#include "runtime/drawing/DrawPoly.h"
#include "runtime/drawing/DrawRect.h"
#include "runtime/drawing/trend/DrawTrend.h"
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
        RegisterDrawObjectType(u"trend", RUNTIME_CLASS(CDrawTrendObj));
    });
}
