// The trend's script events that carry arguments. Every argument goes to the
// handler by reference, held here until the call returns, so a handler that
// assigns to a number changes nothing in the trend; a Boolean result is TRUE
// unless the handler left anything but True in bRet.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"

#include "runtime/drawing/core/DrawObjScript.h"

namespace {

class EventArgs {
public:
    ~EventArgs() {
        for (int i = 0; i < count; ++i) VariantClear(&args[i]);
    }
    EventArgs& I2(SHORT v) { return Add(VT_I2).iVal = v, *this; }
    EventArgs& I4(LONG v) { return Add(VT_I4).lVal = v, *this; }
    EventArgs& Str(const CString& text) { return Add(VT_BSTR).bstrVal = SysAllocString(text.GetString()), *this; }
    EventArgs& Flag() { return Add(VT_BOOL).boolVal = VARIANT_TRUE, *this; }
    // Only a VARIANT still holding True counts as True.
    bool FlagAt(int i) const { return args[i].vt == VT_BOOL && args[i].boolVal == VARIANT_TRUE; }
    VARIANT args[4];
    int count = 0;

private:
    VARIANT& Add(VARTYPE vt) {
        VARIANT& v = args[count++];
        VariantInit(&v);
        v.vt = vt;
        return v;
    }
};

// False when no handler ran (no handler, no engine object, engine busy or
// disabled); an error inside the handler is reported by the host and counts
// as a call that changed nothing.
bool Call(CDrawObj& object, int index, EventArgs& a) {
    if (!object.HasEventHandler(index)) return false;
    object.CreateScriptObject();
    IDrawScriptHost* host = GetDrawScriptHost();
    if (!object.ScriptObject || !host) return false;
    return host->CallEventHandler(object, index, a.args, a.count);
}

BOOL CallBool(CDrawObj& object, int index, EventArgs& a, int flag) {
    if (!Call(object, index, a)) return TRUE;
    return a.FlagAt(flag) ? TRUE : FALSE;
}

}  // namespace

void CDrawTrendObj::FireUpdateData(LONG count) {
    EventArgs a;
    a.I4(count);
    Call(*this, EvUpdateData, a);
}

// The load and import events run only where the script engine lives: on the
// screen's thread, never while a worker does the loading.
void CDrawTrendObj::FireErrorRecordset(const CString& text) {
    if (LoadOnSeparateThread || WorkerThread) return;
    EventArgs a;
    a.Str(text);
    Call(*this, EvErrorRecordset, a);
}

BOOL CDrawTrendObj::FireChangingState() {
    EventArgs a;
    a.Flag();
    return CallBool(*this, EvChangingState, a, 0);
}

BOOL CDrawTrendObj::FireRecordsetMoveNext(LONG record) {
    if (LoadOnSeparateThread || WorkerThread) return TRUE;
    EventArgs a;
    a.I4(record).Flag();
    return CallBool(*this, EvRecordsetMoveNext, a, 1);
}

void CDrawTrendObj::FireCursorPosChanged(LONG position) {
    EventArgs a;
    a.I4(position);
    Call(*this, EvCursorPosChanged, a);
}

BOOL CDrawTrendObj::FireExportNext(LONG record) {
    EventArgs a;
    a.I4(record).Flag();
    return CallBool(*this, EvExportNext, a, 1);
}

BOOL CDrawTrendObj::FireImportNext(LONG line) {
    if (LoadOnSeparateThread || WorkerThread) return TRUE;
    EventArgs a;
    a.I4(line).Flag();
    return CallBool(*this, EvImportNext, a, 1);
}

void CDrawTrendObj::FireZoomAreaChanged() {
    // Relative to the client rectangle: the drawing rectangle less the gap
    // and the frame pen.
    RECT d = DrawRect;
    if (d.left > d.right) std::swap(d.left, d.right);
    if (d.top > d.bottom) std::swap(d.top, d.bottom);
    const int inset = GeneralGap + (Pen.lopnStyle == PS_NULL ? 0 : Pen.lopnWidth.x);
    EventArgs a;
    a.I2(SHORT(ZoomRect.left - (d.left + inset)))
        .I2(SHORT(ZoomRect.top - (d.top + inset)))
        .I2(SHORT(ZoomRect.right - ZoomRect.left))
        .I2(SHORT(ZoomRect.bottom - ZoomRect.top));
    Call(*this, EvZoomAreaChanged, a);
}

BOOL CDrawTrendObj::FireStartZoom(LONG from, LONG to) {
    EventArgs a;
    a.I4(from).I4(to).Flag();
    return CallBool(*this, EvStartZoom, a, 2);
}

BOOL CDrawTrendObj::FireResetZoom() {
    EventArgs a;
    a.Flag();
    return CallBool(*this, EvResetZoom, a, 0);
}

BOOL CDrawTrendObj::FireResetPan() {
    EventArgs a;
    a.Flag();
    return CallBool(*this, EvResetPan, a, 0);
}
