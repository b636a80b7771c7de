// The threshold items of the animation's colour lists (CDynColorObj) and of
// its bitmap list (CDynBitmapObj). A list is ordered by threshold as the
// user entered it: the first item whose threshold is not below the value
// is the one shown.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"

#include <vector>

class CArchive;
class CDBVariableObj;
namespace markup {
class CMarkupArchive;
}

class CDynColorObj {
public:
    explicit CDynColorObj(bool useAlpha = false)
        : Color(useAlpha ? 0xFF000000 : 0), BlinkColor(useAlpha ? 0xFFFFFFFF : 0x00FFFFFF), UseAlpha(useAlpha) {}
    // Copies carry the settings only; the link is made again at run start.
    CDynColorObj(const CDynColorObj& other) { *this = other; }
    CDynColorObj& operator=(const CDynColorObj& other);

    void SerializeXML(markup::CMarkupArchive& ar);
    void Serialize(CArchive& ar);
    // Alpha set, both colours resolved (system colours looked up) and opaque.
    void MakeOpaqueArgbColors();

    DWORD Color;
    DWORD BlinkColor;
    double Value = 0.0;
    bool UseAlpha;
    CString Var;
    BYTE Type = 0;  // 0 steady, 1 hidden, 2..4 blink slow/medium/fast, 5 BlinkTime
    DWORD BlinkTime = 500;
    CString Text;

    // Run time only.
    CDBVariableObj* VarLink = nullptr;
    BYTE VarBit = 255;
};

class CDynBitmapObj {
public:
    CDynBitmapObj() = default;
    CDynBitmapObj(const CDynBitmapObj& other) { *this = other; }
    CDynBitmapObj& operator=(const CDynBitmapObj& other);

    void SerializeXML(markup::CMarkupArchive& ar);
    void Serialize(CArchive& ar);

    std::vector<CString> BmpList;
    WORD Style = 1;
    DWORD TranClr = 0x00FFFFFF;
    double Value = 0.0;
    bool Cyclic = true;
    CString Var;
    CString VarSlice;
    DWORD Slice = 100;

    CDBVariableObj* VarLink = nullptr;
    BYTE VarBit = 255;
    CDBVariableObj* SliceLink = nullptr;
    BYTE SliceBit = 255;
};

using CDynColorList = std::vector<CDynColorObj>;
using CDynBitmapList = std::vector<CDynBitmapObj>;
