// A box for the remote view's tests: it counts the presses it gets and asks
// the remote user for input when released; its text is read by the test
// thread while the view's thread sets it.
#pragma once

#include "platform/platform.h"

#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawScreen.h"

#include <atomic>
#include <mutex>

class CClickObj : public CDrawObj {
public:
    CClickObj(const RECT& r, COLORREF colour, const char16_t* text) : CDrawObj(r), colour(colour), text(text) {
        SetLogicalRect(r);
    }
    void Draw(HDC dc) override {
        HBRUSH b = CreateSolidBrush(colour);
        RECT r = GetDrawRect();
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    BOOL WantsMouseButtons() override { return TRUE; }
    BOOL OnLButtonDown(UINT, POINT) override {
        ++presses;
        return TRUE;
    }
    BOOL OnLButtonUp(UINT, POINT) override {
        if (Screen) Screen->RequestClientInput(this, true);
        return TRUE;
    }
    CString GetText() override {
        std::lock_guard<std::mutex> guard(textLock);
        return text;
    }
    void SetText(const CString& t) override {
        std::lock_guard<std::mutex> guard(textLock);
        text = t;
    }
    // The copy is the last one made (the served copy of a screen).
    CDrawObj* Clone(IDrawScreen* screen) override {
        auto* copy = new CClickObj(GetLogicalRect(), colour, u"");
        copy->text = GetText();
        last = copy;
        return FinishClone(copy, screen);
    }
    COLORREF colour;
    CString text;
    std::mutex textLock;
    std::atomic<int> presses{0};
    static inline std::atomic<CClickObj*> last{nullptr};
};
