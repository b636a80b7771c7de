// The XAML kinds' registration, the conversions from the classic kinds, and
// the per-screen canvas slots.
#include "platform/platform.h"

#include "runtime/drawing/xaml/XAMLKinds.h"

#include "runtime/drawing/core/DrawKindHooks.h"
#include "runtime/drawing/core/DrawObjRegistry.h"
#include "runtime/drawing/core/DynamicDrawObj.h"
#include "runtime/drawing/xaml/XAMLDrawButton.h"
#include "runtime/drawing/xaml/XAMLDrawGauge.h"
#include "runtime/drawing/xaml/XAMLDrawNumeric.h"
#include "runtime/drawing/xaml/XAMLDrawText.h"
#include "runtime/drawing/xaml/XAMLHost.h"
#include "runtime/foundation/GeneralHelpers.h"

#include <map>
#include <mutex>

XAMLCanvasSlot* XamlCanvasOf(const IDrawScreen* screen) {
    std::lock_guard g(CXAMLHost::Lock());
    // The screen's address serves only as a key and is not dereferenced, so null works too. Map
    // nodes do not move, so a returned slot pointer stays good when more screens are added.
    static auto* slots = new std::map<const IDrawScreen*, XAMLCanvasSlot>;  // kept for the run
    return &(*slots)[screen];
}

unsigned long XamlOpaque(unsigned long colour) {
    // Whatever top byte TranslateColor returns is replaced: 0x00123456 becomes 0xFF123456.
    return (TranslateColor(static_cast<COLORREF>(colour), 0) & 0x00FFFFFFu) | 0xFF000000u;
}

void XamlAnimationColours(CDrawObj& object, bool toXaml) {
    if (!object.Dynamics) return;
    for (CDynColorList* list : {&object.Dynamics->BG.list, &object.Dynamics->EG.list, &object.Dynamics->FC.list})
        for (CDynColorObj& item : *list) {
            if (toXaml) {
                item.MakeOpaqueArgbColors();
                continue;
            }
            // On the way back the alpha is lost: 0x80123456 becomes 0x00123456.
            item.Color &= 0x00FFFFFF;
            item.BlinkColor &= 0x00FFFFFF;
            item.UseAlpha = false;
        }
}

namespace {

// A classic push button as its XAML counterpart: every setting, the
// template kind of its style, the colours opaque.
CDrawObj* GaugeToXaml(CDrawGaugeObj& classic, IDrawScreen* screen) {
    // The style indexes the kinds table below, so a style past horizontalThin is refused; null
    // means that no conversion took place.
    if (classic.GaugeStyle > CDrawGaugeObj::horizontalThin) return nullptr;
    auto* x = new CXAMLDrawGauge(classic.LogicalRect);
    // The assignments further down come after these two calls, so the converted colours stand
    // whatever the calls set.
    x->CopyFrom(classic, screen);
    CXAMLDrawGauge::InitXamlDefaults(*x);
    static const BYTE kinds[] = {31, 30, 15, 31, 30};
    x->KnobStyle = kinds[classic.GaugeStyle];
    for (int i = 0; i < CDrawGaugeObj::kZones; ++i) {
        // The whole zone is copied first, then its colour alone is replaced by the opaque form.
        x->Zones[i] = classic.Zones[i];
        x->Zones[i].Color = static_cast<COLORREF>(XamlOpaque(classic.Zones[i].Color));
    }
    for (int i = 0; i < 8; ++i) x->Colors[i] = static_cast<COLORREF>(XamlOpaque(classic.Colors[i]));
    // A hollow brush keeps its colour but gets alpha 0, so 0xFF123456 becomes 0x00123456; other
    // styles stay opaque.
    x->Brush.lbColor = static_cast<COLORREF>(XamlOpaque(classic.Brush.lbColor)) &
                       (classic.Brush.lbStyle == BS_HOLLOW ? 0x00FFFFFFu : 0xFFFFFFFFu);
    x->ExtFillGradColor = static_cast<COLORREF>(XamlOpaque(classic.ExtFillGradColor));
    XamlAnimationColours(*x, true);
    if (classic.GaugeStyle == CDrawGaugeObj::dial) x->ShowNeedle = x->NeedleShadow = true;
    return x;
}

// Tries the gauges first, then the push buttons. Null means that the object is of another type, is
// a XAML object already, or has a style without a counterpart; otherwise the caller receives a
// newly allocated object.
CDrawObj* ClassicToXaml(CDrawObj& object, IDrawScreen* screen) {
    if (auto* gauge = dynamic_cast<CDrawGaugeObj*>(&object)) {
        if (dynamic_cast<CXAMLDrawGauge*>(&object)) return nullptr;
        return GaugeToXaml(*gauge, screen);
    }
    auto* classic = dynamic_cast<CDrawButton*>(&object);
    if (!classic || dynamic_cast<CXAMLDrawButton*>(&object)) return nullptr;
    const int kind = CXAMLDrawButton::MapStyleCodeEx(classic->PushStyleEx2);
    // A mapped kind of 0 is accepted for the codes 0 and 1 only; a higher code that maps to 0 has
    // no XAML form.
    if (kind == 0 && classic->PushStyleEx2 > 1) return nullptr;
    auto* x = new CXAMLDrawButton(classic->LogicalRect);
    x->CopyFrom(*classic, screen);
    // Marks the colour words as carrying alpha, which fits the opaque colours set next.
    x->ArgbColors = 1;
    x->Pen.lopnColor = static_cast<COLORREF>(XamlOpaque(classic->Pen.lopnColor));
    x->Brush.lbColor = static_cast<COLORREF>(XamlOpaque(classic->Brush.lbColor));
    x->ExtFillGradColor = static_cast<COLORREF>(XamlOpaque(classic->ExtFillGradColor));
    x->PushStyleEx2 = static_cast<BYTE>(kind);
    XamlAnimationColours(*x, true);
    return x;
}

}  // namespace

void RegisterXamlKinds() {
    static std::once_flag once;
    // However often this is called, the types are registered and the conversion hook is set once.
    std::call_once(once, [] {
        RegisterDrawObjectType(u"XAMLDrawButton", RUNTIME_CLASS(CXAMLDrawButton));
        RegisterDrawObjectType(u"XAMLDrawText", RUNTIME_CLASS(CXAMLDrawText));
        RegisterDrawObjectType(u"XAMLDrawGauge", RUNTIME_CLASS(CXAMLDrawGauge));
        RegisterDrawObjectType(u"XAMLDrawNumeric", RUNTIME_CLASS(CXAMLDrawNumeric));
        SetXamlConversion(&ClassicToXaml);
    });
}
