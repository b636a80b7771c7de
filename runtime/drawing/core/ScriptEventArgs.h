// CScriptEventArgs: the arguments of one Basic event call of a drawing
// object or a screen. Each goes by reference, so each is held here until the
// call has returned; a handler's Boolean answer is read back from its slot.
// The key, mouse and gesture events of both take their arguments in the
// same order, built once here.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/mfc/String.h"

class CScriptEventArgs {
public:
    CScriptEventArgs() = default;
    CScriptEventArgs(const CScriptEventArgs&) = delete;
    CScriptEventArgs& operator=(const CScriptEventArgs&) = delete;
    ~CScriptEventArgs() {
        for (int i = 0; i < m_count; ++i) VariantClear(&m_args[i]);
    }

    CScriptEventArgs& I2(SHORT v) { return Add(VT_I2).iVal = v, *this; }
    CScriptEventArgs& I4(LONG v) { return Add(VT_I4).lVal = v, *this; }
    CScriptEventArgs& R4(float v) { return Add(VT_R4).fltVal = v, *this; }
    CScriptEventArgs& Str(const CString& text) {
        return Add(VT_BSTR).bstrVal = SysAllocString(text.GetString()), *this;
    }
    CScriptEventArgs& Disp(IDispatch* object) {
        Add(VT_DISPATCH).pdispVal = object;
        if (object) object->AddRef();
        return *this;
    }
    // A VARIANT holding a Boolean.
    CScriptEventArgs& Flag(bool v) {
        Add(VT_BOOL).boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
        return *this;
    }

    // KeyDown, KeyUp: KeyCode, Shift.
    CScriptEventArgs& Key(SHORT keyCode, SHORT shift) { return I2(keyCode).I2(shift); }
    // MouseDown, MouseMove, MouseUp: Button, Shift, X, Y.
    CScriptEventArgs& Mouse(SHORT button, SHORT shift, float x, float y) { return I2(button).I2(shift).R4(x).R4(y); }
    // MouseWheel: Button, Shift, Delta, X, Y.
    CScriptEventArgs& Wheel(SHORT button, SHORT shift, SHORT delta, float x, float y) {
        return I2(button).I2(shift).I2(delta).R4(x).R4(y);
    }
    // OnGesture: Button, Shift, X1, Y1, X2, Y2, ElapsedTime and the handler's
    // answer (slot 7), false until it says otherwise.
    CScriptEventArgs& Gesture(SHORT button, SHORT shift, SHORT x1, SHORT y1, SHORT x2, SHORT y2, float seconds) {
        return I2(button).I2(shift).I2(x1).I2(y1).I2(x2).I2(y2).R4(seconds).Flag(false);
    }

    // The Boolean in slot i; true when it does not read as one.
    bool FlagAt(int i) const {
        VARIANT b;
        VariantInit(&b);
        if (FAILED(VariantChangeType(&b, const_cast<VARIANT*>(&m_args[i]), 0, VT_BOOL))) return true;
        return b.boolVal != VARIANT_FALSE;
    }
    VARIANT* Data() { return m_args; }
    int Count() const { return m_count; }

private:
    VARIANT& Add(VARTYPE vt) {
        VARIANT& v = m_args[m_count++];
        VariantInit(&v);
        v.vt = vt;
        return v;
    }
    VARIANT m_args[8];
    int m_count = 0;
};
