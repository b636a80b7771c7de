// CDrawButton: push buttons, check boxes, radio buttons, group boxes and hot
// regions; stored under the type name "Button".
#pragma once

#include "runtime/drawing/core/DrawObj.h"

class CDrawButton : public CDrawObj {
    DECLARE_SERIAL(CDrawButton)
public:
    enum Kind : int { push = 0, check = 1, radio = 2, groupbox = 3, hotregion = 4 };

    CDrawButton();
    explicit CDrawButton(const RECT& rect);

    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    int GetBorderType() override { return Border; }
    void SetBorderType(int border) override { Border = static_cast<BYTE>(border); }
    void Draw(HDC dc) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    using CDrawObj::CopyFrom;
    void CopyFrom(const CDrawObj& source, IDrawScreen* screen) override;

    int ButtonKind = push;
    BYTE Border = 0;
    BYTE Mechanic = 0;
    CString CheckVariable;
    BYTE PushStyle = 255;
    BYTE PushStyleEx = 255;
    BYTE PushStyleEx2 = 255;
    BYTE RoundLevel = 0;  // "3DRoundLevel"
    CString Images[4];    // released, pressed, disabled, checked
    BYTE BtnImageOverlap = 0;
    int State = 0;  // the current state value (checked, pressed)
};
