// CXAMLDrawNumeric: shows a variable's value with the XAML digits of its
// template kind and lets the operator enter a new one through the screen's
// numeric pad. Stored under "XAMLDrawNumeric".
#pragma once

#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/xaml/XAMLObject.h"
#include "runtime/rtdb/DBVariablePlusBit.h"

#include <memory>

class CXAMLDrawNumeric : public CDrawObj {
    DECLARE_SERIAL(CXAMLDrawNumeric)
public:
    CXAMLDrawNumeric();
    explicit CXAMLDrawNumeric(const RECT& rect);
    ~CXAMLDrawNumeric() override;
    static void* operator new(size_t size) { return ::operator new(size); }
    static void operator delete(void* p, size_t) { ::operator delete(p); }

    void SerializeXML(markup::CMarkupArchive& ar) override;
    void Serialize(CArchive& ar) override;
    BOOL RecalcLayout(BOOL value) override;
    void Draw(HDC dc) override;
    CDrawObj* Clone(IDrawScreen* screen) override;
    void CopyFrom(const CDrawObj& other, IDrawScreen* screen) override;
    BOOL IsXAMLObject() override { return TRUE; }
    int GetStateImage() override { return 156; }
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override {
        CDrawObj::GetObjectInfo(name, typeText, noMarker);
        return GetStateImage();
    }
    BOOL StartRuntime(BOOL firstStart) override;
    void StopRuntime() override;
    BOOL OnVariableValueChanged(CDBVariableObj* variable) override;
    void GetVariableNames(CMapStringToString& map) override;
    void ReplaceVariableNames(const CMapStringToString& map) override;
    BOOL UsesLinks(DWORD mask) override;
    BOOL OnLButtonDown(UINT flags, POINT point) override;
    BOOL OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    BOOL OpenEntryPad();
    BOOL UsesOwnEntry() override;
    BOOL BeginEdit(BOOL value) override;
    void SetAlphaLevel(BYTE level) override;
    void SetBrushColor(COLORREF colour) override;
    void SetGradientColor(COLORREF colour) override;
    void SetGradient(BYTE kind) override;
    void SetPenColor(COLORREF colour) override;

    void RefreshValue();
    // Opens the pad (with the key typed, when not 0) and writes the
    // confirmed value; false when nothing was entered.
    bool EditValue(char16_t typed = 0);
    CString FormatValue(double value) const;

    int TypeCode = 0;  // the value of the "type" element
    BOOL PromptPad = FALSE;
    BYTE FormatKind = 0;
    int Style = 34;
    CString VariableName;
    CDBVariablePlusBit Link;
    CString FormatText = u"x";
    double MaxValue = 100;
    double MinValue = 0;
    CString DisplayText = u"x";
    double CurrentValue = 0;

    CXAMLNumericObject* Visual(int variant) const { return m_visuals[variant].get(); }

private:
    void BuildVisuals();
    void DrawDigits(HDC dc);

    std::unique_ptr<CXAMLNumericObject> m_visuals[3];
    bool m_visualsBuilt = false;
    double m_marginLeft = 0, m_marginRight = 0;
    double m_aspect = 0;
};
