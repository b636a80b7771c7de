#include "platform/platform.h"

#include "runtime/drawing/xaml/XAMLKinds.h"

#include "runtime/drawing/core/DrawKindHooks.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/xaml/XAMLDrawButton.h"
#include "runtime/drawing/xaml/XAMLDrawText.h"
#include "runtime/drawing/xaml/XAMLHost.h"
#include "runtime/foundation/GeneralHelpers.h"

#include <map>
#include <mutex>

XAMLCanvasSlot* XamlCanvasOf(const IDrawScreen* screen) {
    std::lock_guard g(CXAMLHost::Lock());
    static auto* slots = new std::map<const IDrawScreen*, XAMLCanvasSlot>;  // kept for the run
    return &(*slots)[screen];
}

unsigned long XamlOpaque(unsigned long colour) {
    return (TranslateColor(static_cast<COLORREF>(colour), 0) & 0x00FFFFFFu) | 0xFF000000u;
}

namespace {

// A classic push button as its XAML counterpart: every setting, the
// template kind of its style, the colours opaque.
CDrawObj* ClassicToXaml(CDrawObj& object, IDrawScreen* screen) {
    auto* classic = dynamic_cast<CDrawButton*>(&object);
    if (!classic || dynamic_cast<CXAMLDrawButton*>(&object)) return nullptr;
    const int kind = CXAMLDrawButton::MapStyleCodeEx(classic->PushStyleEx2);
    if (kind == 0 && classic->PushStyleEx2 > 1) return nullptr;
    auto* x = new CXAMLDrawButton(classic->LogicalRect);
    x->CopyFrom(*classic, screen);
    x->ArgbColors = 1;
    x->Pen.lopnColor = static_cast<COLORREF>(XamlOpaque(classic->Pen.lopnColor));
    x->Brush.lbColor = static_cast<COLORREF>(XamlOpaque(classic->Brush.lbColor));
    x->ExtFillGradColor = static_cast<COLORREF>(XamlOpaque(classic->ExtFillGradColor));
    x->PushStyleEx2 = static_cast<BYTE>(kind);
    return x;
}

} // namespace

void RegisterXamlKinds() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDrawObjectType(u"XAMLDrawButton", RUNTIME_CLASS(CXAMLDrawButton));
        RegisterDrawObjectType(u"XAMLDrawText", RUNTIME_CLASS(CXAMLDrawText));
        SetXamlConversion(&ClassicToXaml);
    });
}
