// CDrawCmdTarget: the automation object of a drawing object (interface
// IDrawCmdTarget, "SymbolInterface" in the object's own script). Made on the
// first request; it may outlive its object while scripts hold it, and then
// refuses every call.
#pragma once

#include "platform/com/CmdTarget.h"

class CDrawObj;
class CCommandsListCmdTarget;

// The helpers every automation object of drawing objects answers with.
namespace drawauto {
constexpr UINT IDS_INVALID_PARAMETER = 2501;
// Raises the dispatch error 87 "Invalid Parameter".
[[noreturn]] void InvalidParameter();
BSTR Text(const CString& s);
CString Str(LPCTSTR text);
// Automation's TRUE is -1.
BOOL Bool(bool v);
}  // namespace drawauto

class CDrawCmdTarget : public CCmdTarget {
    DECLARE_DYNAMIC(CDrawCmdTarget)
public:
    explicit CDrawCmdTarget(CDrawObj* owner);
    ~CDrawCmdTarget() override;

    CString GetDispatchInterfaceName() const override { return u"IDrawCmdTarget"; }
    BOOL IsInvokeAllowed(DISPID dispid) override;
    void OnFinalRelease() override;

    // The object goes while scripts may still hold this target.
    void Orphan();

    CDrawObj* Owner;
    BYTE Orphaned = 0;
    // The collection of the object's command list, made on first request.
    IDispatch* CommandsDispatch = nullptr;
    CCommandsListCmdTarget* CommandsObject = nullptr;

    // ---- colours, pen and brushes
    LONG GetEdgeColor();
    void SetEdgeColor(LONG v);
    LONG GetBackColor();
    void SetBackColor(LONG v);
    LONG GetFillColor();
    void SetFillColor(LONG v);
    SHORT GetPenWidth();
    void SetPenWidth(SHORT v);
    SHORT GetBackBrushPattern();
    void SetBackBrushPattern(SHORT v);
    SHORT GetFillBrushPattern();
    void SetFillBrushPattern(SHORT v);
    BOOL GetPenVisible();
    void SetPenVisible(BOOL v);
    BOOL GetBackBrushVisible();
    void SetBackBrushVisible(BOOL v);
    SHORT GetPenStyle();
    void SetPenStyle(SHORT v);
    LONG GetBitmapTransparentColor();
    void SetBitmapTransparentColor(LONG v);
    LONG GetShadowColor();
    void SetShadowColor(LONG v);
    LONG GetGradientColor();
    void SetGradientColor(LONG v);
    // ---- geometry, in design coordinates
    LONG GetLineStartingX();
    void SetLineStartingX(LONG v);
    LONG GetLineStartingY();
    void SetLineStartingY(LONG v);
    LONG GetLineEndingX();
    void SetLineEndingX(LONG v);
    LONG GetLineEndingY();
    void SetLineEndingY(LONG v);
    LONG GetXPos();
    void SetXPos(LONG v);
    LONG GetYPos();
    void SetYPos(LONG v);
    LONG GetWidth();
    void SetWidth(LONG v);
    LONG GetHeight();
    void SetHeight(LONG v);
    void MoveObject(SHORT left, SHORT top, SHORT right, SHORT bottom);
    void OffsetObject(SHORT x, SHORT y);
    void InflateObject(SHORT cx, SHORT cy);
    void ScaleObject(SHORT percent);
    void GetOnScreenPosition(LONG* left, LONG* top, LONG* right, LONG* bottom);
    // ---- text and other attributes
    BSTR GetTitle();
    void SetTitle(LPCTSTR v);
    BSTR GetObjectName();
    void SetObjectName(LPCTSTR v);
    BSTR GetObjectPublicName();
    void SetObjectPublicName(LPCTSTR v);
    BSTR GetDefStructName();
    void SetDefStructName(LPCTSTR v);
    SHORT GetFillingPercent();
    void SetFillingPercent(SHORT v);
    SHORT GetFillingMode();
    void SetFillingMode(SHORT v);
    SHORT GetGradientFill();
    void SetGradientFill(SHORT v);
    BOOL GetVisible();
    void SetVisible(BOOL v);
    BOOL GetShadow();
    void SetShadow(BOOL v);
    BOOL GetHilite();
    void SetHilite(BOOL v);
    BOOL GetShowFocusRectangle();
    void SetShowFocusRectangle(BOOL v);
    BOOL GetShowHiliteRectangle();
    void SetShowHiliteRectangle(BOOL v);
    SHORT GetLineArrowType();
    void SetLineArrowType(SHORT v);
    SHORT GetLineArrowHeight();
    void SetLineArrowHeight(SHORT v);
    BOOL GetEnableExecution();
    void SetEnableExecution(BOOL v);
    BSTR GetEnableVariable();
    void SetEnableVariable(LPCTSTR v);
    BSTR GetStatusVariable();
    void SetStatusVariable(LPCTSTR v);
    BSTR GetExtSettingsFile();
    void SetExtSettingsFile(LPCTSTR v);
    BOOL LoadExtSettings();
    BOOL SaveExtSettings();
    BOOL IsGlobalObjectName();
    LONG GetUniqueObjectID();
    LPDISPATCH GetContainerObject();
    // ---- hue, saturation and brightness (0 to 240)
    SHORT GetBackColorHue();
    void SetBackColorHue(SHORT v);
    SHORT GetBackColorSaturation();
    void SetBackColorSaturation(SHORT v);
    SHORT GetBackColorBrightness();
    void SetBackColorBrightness(SHORT v);
    SHORT GetPenColorHue();
    void SetPenColorHue(SHORT v);
    SHORT GetPenColorSaturation();
    void SetPenColorSaturation(SHORT v);
    SHORT GetPenColorBrightness();
    void SetPenColorBrightness(SHORT v);
    void ResetColors();
    // ---- font and text
    BSTR GetFontName();
    void SetFontName(LPCTSTR v);
    SHORT GetFontHeight();
    void SetFontHeight(SHORT v);
    BOOL GetFontItalic();
    void SetFontItalic(BOOL v);
    BOOL GetFontBold();
    void SetFontBold(BOOL v);
    SHORT GetFontCharSet();
    void SetFontCharSet(SHORT v);
    SHORT GetFontEscapement();
    void SetFontEscapement(SHORT v);
    BOOL GetAdaptFontSize();
    void SetAdaptFontSize(BOOL v);
    SHORT GetFont3D();
    void SetFont3D(SHORT v);
    SHORT GetAlignFont();
    void SetAlignFont(SHORT v);
    SHORT GetAlignFontOffsetX();
    void SetAlignFontOffsetX(SHORT v);
    SHORT GetAlignFontOffsetY();
    void SetAlignFontOffsetY(SHORT v);
    SHORT GetBorderType();
    void SetBorderType(SHORT v);
    BSTR GetXMLSettings();
    LPDISPATCH GetCommandsInterfaceOnRelease();
    // ---- synapses
    VARIANT GetSynapseValue(LPCTSTR name);
    void SetSynapseValue(LPCTSTR name, const VARIANT& value);
    VARIANT GetSynapseValueFromID(SHORT id);
    void SetSynapseValueFromID(SHORT id, const VARIANT& value);
    LONG GetSynapseBackColor(LPCTSTR name);
    void SetSynapseBackColor(LPCTSTR name, LONG colour);
    BOOL HasSynapsis();
    SHORT GetNumSynapsis();
    BSTR GetSynapseName(SHORT id);
    BOOL GetSynapsePoint(LPCTSTR name, SHORT* x, SHORT* y);
    BOOL IsSynapseConnected(LPCTSTR name);
    SHORT GetNumConnectionsOnSynapse(LPCTSTR name);
    LPDISPATCH GetObjectConnectedOnSynapse(LPCTSTR name, SHORT connection);
    LPDISPATCH GetConnectorObjectConnected(LPCTSTR name, SHORT connection);
    void SynapsePassExecution();
    BOOL GetSynapsisVisible();
    void SetSynapsisVisible(BOOL v);
    // ---- poly points
    SHORT GetNumPolyPoints();
    SHORT GetPolyPointX(SHORT position);
    void SetPolyPointX(SHORT position, SHORT v);
    SHORT GetPolyPointY(SHORT position);
    void SetPolyPointY(SHORT position, SHORT v);
    SHORT GetPolyPointOnScreenX(SHORT position);
    SHORT GetPolyPointOnScreenY(SHORT position);
    BOOL AddPolyPoint(SHORT position, SHORT x, SHORT y);
    BOOL DeletePolyPoint(SHORT position);
    // ---- the kinds' own interfaces
    LPDISPATCH GetTrendObject();
    LPDISPATCH GetGaugeObject();
    LPDISPATCH GetSubTrendObject(LPCTSTR name);
    LPDISPATCH GetSubGaugeObject(LPCTSTR name);
    // ---- further members
    BSTR GetEmbeddedSynoptic();
    void SetEmbeddedSynoptic(LPCTSTR v);
    SHORT GetAutoRepeatClick();
    void SetAutoRepeatClick(SHORT v);
    BOOL EnableVariableEvent(LPCTSTR name, BOOL enable);
    void ShowPropList();
    // ---- the property bag and aliases
    BSTR GetProp(LPCTSTR name);
    void SetProp(LPCTSTR name, LPCTSTR value);
    BSTR GetAliasListName();
    BSTR GetAliasListValue();
    BSTR GetAlias(LPCTSTR alias, BOOL recursive);
    BOOL SetAlias(LPCTSTR alias, LPCTSTR value);
    BOOL RemoveAlias(LPCTSTR alias);
    void RemoveAllAliases();
    // ---- the image
    BSTR GetBitmapID();
    void SetBitmapID(LPCTSTR v);
    BOOL GetBitmapTransparent();
    void SetBitmapTransparent(BOOL v);
    BOOL GetBitmapStretched();
    void SetBitmapStretched(BOOL v);
    BOOL GetBitmapKeepAspectRatio();
    void SetBitmapKeepAspectRatio(BOOL v);
    LONG GetBitmapOffsetX();
    void SetBitmapOffsetX(LONG v);
    LONG GetBitmapOffsetY();
    void SetBitmapOffsetY(LONG v);
    SHORT GetBitmapAlignment();
    void SetBitmapAlignment(SHORT v);
    // ---- the animation's variables
    BSTR GetAnimationVariable(int kind);
    void SetAnimationVariable(int kind, LPCTSTR v);
#define SHMI_ANIMATION_VARIABLE(Name, kind)                                                                            \
    BSTR Get##Name() { return GetAnimationVariable(kind); }                                                            \
    void Set##Name(LPCTSTR v) { SetAnimationVariable(kind, v); }
    SHMI_ANIMATION_VARIABLE(VariableVisible, 0)
    SHMI_ANIMATION_VARIABLE(VariableBackColor, 1)
    SHMI_ANIMATION_VARIABLE(VariableEdgeColor, 2)
    SHMI_ANIMATION_VARIABLE(VariableLinkedText, 3)
    SHMI_ANIMATION_VARIABLE(VariableFillColor, 4)
    SHMI_ANIMATION_VARIABLE(VariableFilling, 5)
    SHMI_ANIMATION_VARIABLE(VariableMoveX, 6)
    SHMI_ANIMATION_VARIABLE(VariableMoveY, 7)
    SHMI_ANIMATION_VARIABLE(VariableStartingX, 8)
    SHMI_ANIMATION_VARIABLE(VariableStartingY, 9)
    SHMI_ANIMATION_VARIABLE(VariableEndingX, 10)
    SHMI_ANIMATION_VARIABLE(VariableEndingY, 11)
    SHMI_ANIMATION_VARIABLE(VariableScaling, 12)
    SHMI_ANIMATION_VARIABLE(VariableBitmapList, 13)
    SHMI_ANIMATION_VARIABLE(VariableComposedMovement, 14)
#undef SHMI_ANIMATION_VARIABLE
    BSTR GetLinkedTextFormat();
    void SetLinkedTextFormat(LPCTSTR v);
    BSTR GetLinkedTextFormatVariable();
    void SetLinkedTextFormatVariable(LPCTSTR v);
    // ---- further attributes
    BSTR GetDefStructNameAbsolute();
    void SetDefStructNameAbsolute(LPCTSTR v);
    SHORT GetShadowXOffset();
    void SetShadowXOffset(SHORT v);
    SHORT GetShadowYOffset();
    void SetShadowYOffset(SHORT v);
    BOOL GetMouseCapture();
    void SetMouseCapture(BOOL v);
    // ---- navigation
    LPDISPATCH GetSynopticObject();
    LPDISPATCH GetObjectInterface();
    LPDISPATCH GetSubObject(LPCTSTR name);
    LPDISPATCH GetNull();
    LPDISPATCH GetNullOf(LPCTSTR name);
    // ---- the cursor, in the view's client coordinates
    BOOL IsCursorOnObject();
    void GetCursorPos(SHORT* x, SHORT* y);
    void GetCursorPosInObject(SHORT* x, SHORT* y);
    void CursorPosToObjectPos(SHORT* x, SHORT* y);
    // ---- the drawing order
    BOOL ZOrderMoveBack();
    BOOL ZOrderMoveForward();
    BOOL ZOrderMoveToBack();
    BOOL ZOrderMoveToFront();
    // ---- angles
    void ConvertAngleToPoint(SHORT xOffset, SHORT yOffset, double angle, double radius, SHORT* x, SHORT* y);
    double ConvertPointToAngle(SHORT xOffset, SHORT yOffset, SHORT x, SHORT y);
    // ---- the screen
    BOOL CloseThisSynoptic();
    void PrintThisSynoptic(SHORT mode, const VARIANT& keep);
    // ---- members that answer a constant
    BSTR GetEmptyText();
    void SetIgnoredText(LPCTSTR v);
    SHORT GetZero();
    void SetIgnoredShort(SHORT v);
    BOOL GetFalse();
    BOOL GetTrue();
    void SetIgnoredBool(BOOL v);
    SHORT GetMinusOne();

    DECLARE_DISPATCH_MAP()
};
