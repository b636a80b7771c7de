// CDrawObj: the base of every object that stands on a screen or in an
// embedded report. Screens, groups, views, loaders and the script glue handle
// objects only through the virtual operations below, in this order; the kinds
// append their own after the last one. docs/drawing.md lists them.
#pragma once

#include "platform/win32/Types.h"
#include "platform/gdi/GdiTypes.h"
// DrawText is a macro of the text services: the member below is renamed with
// it in every file, so the header includes them.
#include "platform/gdi/Text.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"
#include "runtime/rtdb/ScriptVariableScope.h"
#include "runtime/drawing/rcimage/RCImage.h"

class CArchive;
class CBmpObject;
class CCommandInterpreter;
class CDrawCmdTarget;
class CDynamicDrawObj;
class CScriptCode;
class IDrawScreen;
struct CDrawUser;
class CAnchorAsst;
class CAnchorFmt;
class CConnectSnapTiesAsst;
namespace markup {
class CMarkupArchive;
}

// A rectangle passed with update hint 2: only it is repainted.
class CSynopticUpdater : public CObject {
public:
    explicit CSynopticUpdater(const RECT& rect) : Rect(rect) {}
    RECT Rect;
};

using CDrawVariableList = CTypedPtrList<CPtrList, CDBVariableObj*>;
using CDrawImageMap = CTypedPtrMap<CMapStringToPtr, CString, CBmpObject*>;

// An object is the requester, caller and (for its scripts' commands) owner
// of its commands, and the host of its scripts' variables: both find the
// object's screen through it.
class CDrawObj : public CPropertyBaseUpdater, public CObject, public ICommandOwner, public IScriptVariableScope {
    DECLARE_SERIAL(CDrawObj)
public:
    CDrawObj();
    explicit CDrawObj(const RECT& rect);
    ~CDrawObj() override;

    // ---- the property-owner interface (first 28 slots) -------------------
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;  // GetListText
    int GetStateImage() override;  // GetImageIndex
    void CopyFrom(const CPropertyBaseUpdater& source) override;  // CopyProperties
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) override;
    IDispatch* GetIDispatch(BOOL addRef) override;
    void GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                           CStringArray& eventInterfaceNames) override;
    BOOL ReplaceCommandList(const CStringList* current, const CStringList& newList) override;  // UpdateCommandList
    void SetModified() override;
    BOOL IsModified() override;
    void Remove(BOOL keepObject, BOOL keepInOwner) override;
    CWdeDoc* GetProjectDoc() override;  // GetProjectDocument
    const CString* GetScriptCode(int* first, int* second) override;
    BOOL GetEventPrototypes(CStringList& list, int* count, BOOL withVariables) override;
    BOOL GetUsedVariables(CStringList& list) override;
    BOOL GetCodeVariables(CStringList& list) override;  // CollectCodeVariables
    const CString* GetILCode(int* first, int* second) override;
    BOOL SetILCode(const CString& code, int first, int second) override;
    CILCode* GetILCodeObject() override;

    // ---- its commands' scope (ICommandOwner) --------------------------------
    CWdeDoc* GetCommandDocument() override { return GetProjectDoc(); }
    bool IsServedToNetworkClient() override;
    // The screen translates names; the object resolves them itself (its
    // aliases, default structure, the embedded and the showing screen).
    BOOL TranslateVariableName(CString& name) override;
    BOOL ResolveCommandVariable(const CString& text, rtdb::VariableReference& reference) override;
    BOOL GetCommandText(CString& text) override;
    BOOL RequestRemotePad(CCommandInterpreter& command, CPropertyBaseUpdater* requester) override;
    BOOL SetScreenAlias(const CString& alias, const CString& value) override;
    // The document of the embedded screen the object stands in.
    CWdeDoc* GetAlternateProjectDoc() override { return GetParentProjectDocument(); }
    ServedScreenState* GetServedScreenState() override;
    // Its scripts' variables (IScriptVariableScope): the embedded screen's
    // scope, then the showing screen's.
    CDBVariableObj* FindScriptVariable(const CString& name) override;

    // ---- the drawing object's own operations ------------------------------
    virtual CWdeDoc* GetParentProjectDocument();
    virtual BOOL HasChildWindow();
    // Loads or saves the base attributes inside the current element; every
    // kind calls it after its own part.
    virtual void SerializeXML(markup::CMarkupArchive& ar);
    virtual CDrawObj* ConvertFromXAML(IDrawScreen* screen);
    virtual CDrawObj* ConvertToXAML(IDrawScreen* screen);
    virtual BOOL RemoveIfUntied();
    virtual void SetMinTiedEnds(int count) { MinTiedEnds = count; }
    virtual BOOL AcceptsRouting() { return TRUE; }
    virtual CAnchorAsst* GetAnchorAsst() { return AnchorAsst; }
    virtual CAnchorFmt* GetAnchorFormats();
    virtual CConnectSnapTiesAsst* GetSnapTies() { return SnapTiesAsst; }
    virtual void SetSelectable(BOOL on) { Selectable = on ? 1 : 0; }
    virtual DWORD GetID() { return ID; }
    virtual void SetID(DWORD id) { ID = id; }
    virtual BOOL RerouteTouchingConnectors();
    virtual BOOL RouteConnector() { return FALSE; }
    virtual void ResetAnchorLinks();
    virtual BOOL DetachConnections();
    // Unties the object's own ends and every connector tied to its anchors;
    // with removeFreedConnectors a connector left with too many free ends
    // removes itself from its screen.
    void ReleaseTies(bool removeFreedConnectors);
    virtual void DeleteAnchorsAndTies();
    virtual void AssignObjectNumber(int& counter);
    virtual POINT GetHandlePoint(int handle);
    virtual RECT GetHitRect() { return DrawRect; }
    virtual int GetHandleCursor(int handle);
    virtual COLORREF GetPenColor() { return Pen.lopnColor; }
    virtual COLORREF GetBrushColor() { return Brush.lbColor; }
    virtual int GetPenWidth() { return Pen.lopnStyle == PS_NULL ? 0 : Pen.lopnWidth.x; }
    virtual BOOL IsFilled() { return Brush.lbStyle != BS_HOLLOW; }
    virtual void ShiftToRelative(POINT origin);
    virtual void ShiftBack(POINT origin);
    virtual void GetName(CString& name) { name = Name; }
    virtual void SetName(const CString& name) { Name = name; }
    virtual void SetShadowOffsets(int x, int y) {
        ShadowOX = x;
        ShadowOY = y;
    }
    virtual void SetShadowOffsetX(int x) { ShadowOX = x; }
    virtual void SetShadowOffsetY(int y) { ShadowOY = y; }
    virtual BOOL HasAnimations();
    virtual void ShrinkFont();
    virtual void SetPenStyle(UINT style) { Pen.lopnStyle = style; }
    virtual void SetShadow(BOOL on) { Shadow = on ? 1 : 0; }
    virtual BOOL LoadExtSettings();
    virtual BOOL SaveExtSettings();
    virtual void SetTextAlign(int code);
    virtual void SetLogFont(const LOGFONTW& font);
    virtual BOOL IsSingleLine() { return (TextFormat & DT_SINGLELINE) != 0; }
    virtual CString GetDisplayText(const CString& text) { return text; }
    // Recomputes DrawRect (and ClipRect) from LogicalRect through the
    // container's scaling; container none means the object's own.
    virtual void RecalcPosition(CDrawObj* container, BOOL notify);
    virtual void FlipVertical();
    virtual void FlipHorizontal();
    virtual BOOL WantsCharacters() { return FALSE; }
    virtual BOOL UsesOwnEntry() { return FALSE; }
    virtual BOOL BeginEdit(BOOL value) { return value; }
    virtual BOOL WantsKeyboard() { return ListCommands != nullptr; }
    virtual BOOL WantsMouseButtons() { return ListCommands != nullptr; }
    virtual BOOL WantsWheel() { return FALSE; }
    virtual BOOL WantsGestures() { return FALSE; }
    virtual BOOL OnLButtonDown(UINT flags, POINT point);
    virtual BOOL OnMouseMove(UINT flags, POINT point);
    virtual BOOL OnLButtonUp(UINT flags, POINT point);
    // A wheel turn over the object (button and shift codes of the script
    // events, the point in client coordinates); only objects that want it get it.
    virtual void OnMouseWheel(int button, int shift, int delta, POINT point) {}
    virtual BOOL OnLButtonDblClk(UINT flags, POINT point);
    virtual BOOL OnKeyDown(UINT key, UINT repeat, UINT flags);
    virtual void OnCancelMode();
    // The screen went out of sight and stays loaded: windows of the object's
    // own outside the screen's (a chooser, a pad) go with it.
    virtual void OnScreenHidden() {}
    // ui: report a refusal (message, beep) and prompt for a log-on; user
    // null: the project's active user.
    virtual BOOL CheckAccess(BOOL ui, const CDrawUser* user = nullptr);
    virtual BOOL HasReadAccess(const CDrawUser* user);
    virtual BOOL HasWriteAccess(BOOL ui, const CDrawUser* user);
    virtual void RefreshVisibilityAndStyle();
    virtual RECT GetBoundingRect();
    virtual void SetAlphaLevel(BYTE level) { AlphaLevel = level; }
    virtual void SetBrushColor(COLORREF colour) { Brush.lbColor = colour; }
    virtual void AssignText(const CString& text) { Text = text; }
    virtual void SetText(const CString& text);
    virtual void SetPenColor(COLORREF colour) { Pen.lopnColor = colour; }
    virtual void SetGradientColor(COLORREF colour) { ExtFillGradColor = colour; }
    virtual void SetGradient(BYTE kind) { ExtFillGrad = kind; }
    virtual void SetExtFillColor(COLORREF colour) { ExtFillBrush.lbColor = colour; }
    virtual BOOL OnExtFillChanged(BOOL value) { return value; }
    virtual void SetXOffset(WORD offset) { XOffset = offset; }
    virtual void SetYOffset(WORD offset) { YOffset = offset; }
    virtual BOOL IsXAMLObject() { return FALSE; }
    virtual BOOL OnSizeChanged(BOOL value) { return value; }
    virtual RECT GetExtFillRect();
    virtual void SetScreen(IDrawScreen* screen) { Screen = screen; }
    virtual void SetParent(CDrawObj* parent) { Parent = parent; }
    // -1 without a screen, else the screen's kind (0 screen, 1 report).
    virtual int GetObjectKind();
    virtual int CountObjects() { return 1; }
    virtual void InvalidateInside();
    virtual RECT GetInsideRect();
    virtual void GetRect(RECT& rect) { rect = DrawRect; }
    virtual CString GetText() { return Text; }
    virtual BOOL IsPasswordText() { return FALSE; }
    virtual void SetGrayColors();
    virtual void LightenColors(int percent);
    virtual void DarkenColors(int percent);
    virtual void SaveRestoreColors(BOOL save);
    virtual void GetTextStrings(CMapStringToString& map);
    virtual void ReplaceTextStrings(const CMapStringToString& map);
    virtual void GetVariableNames(CMapStringToString& map);
    virtual void ReplaceVariableNames(const CMapStringToString& map);
    virtual void DrawFrameText(HDC dc, const RECT& rect, BOOL pressed);
    virtual void DrawText(HDC dc);
    virtual void DrawTextString(HDC dc, const CString& text, RECT rect, UINT format);
    virtual void DrawExtFillImage(HDC dc);
    virtual RECT AdjustBoundingMargins(const RECT& margins) { return margins; }
    virtual BOOL UpdateDesignWidth(BOOL value) { return value; }
    virtual void DrawStatusMark(HDC dc);
    // The variable whose value the object shows: while its quality is not
    // good the value is drawn greyed (ShownQualityBad); repaints on a change.
    void NoteShownQuality(CDBVariableObj* variable);
    static bool IsQualityGood(WORD quality) { return (quality & 0xC0) == 0xC0; }
    virtual BOOL IsLocked() { return Locked; }
    virtual CString GetQualifiedName(const CString& name) { return name; }
    virtual void RegisterGlobalName();
    virtual void SetTextRotation(int degrees);
    virtual RECT GetScrolledRect(const RECT& rect);
    virtual void DrawBorderEdge(HDC dc, int kind);
    virtual int GetBorderType() { return 0; }
    virtual void SetBorderType(int) {}
    virtual BOOL SyncChildWindow(BOOL value) { return value; }
    virtual void SetStyleFlag(BOOL on) { StyleFlag = on ? 1 : 0; }
    virtual void SetVisible(BOOL show);
    virtual BOOL IsVisible() { return Visible; }
    virtual BOOL IsVisibleInChain();
    virtual void CalcZoomedRect();
    virtual void CheckAnimationLinks();
    virtual BOOL UsesLinks(DWORD mask);
    virtual BOOL UsesAnyLinks(DWORD mask) { return UsesLinks(mask); }
    // Takes the public symbol's settings, keeping those of keep that its own
    // Pres* flags or keepFlags (kPres* bits) preserve; counter numbers
    // replaced objects, children lets a group refresh its members too.
    // False: the refresh failed.
    virtual BOOL CopyStyleFrom(CDrawObj* symbol, CDrawObj* keep, const CString& pubName, DWORD keepFlags, int& counter,
                               BOOL children);
    virtual void ApplyStyleSource();
    virtual BOOL IsPublicSymbolInstance();
    virtual void ValidateBrushStyles();
    virtual void SetPosition(const RECT& rect);
    virtual void UpdateVisibility(BOOL hideOnly);
    virtual BOOL StartRuntime(BOOL firstStart);
    virtual void StopRuntime();
    virtual void SetRuntimeActive(BOOL suspend);
    virtual void ApplyAliases();
    virtual BOOL OnVariableValueChanged(CDBVariableObj* variable);
    virtual BOOL ProcessPendingChanges();
    virtual BOOL PropagatePen(BOOL value) { return value; }
    virtual BOOL PropagateBrush(BOOL value) { return value; }
    virtual BOOL PropagateExtFillBrush(BOOL value) { return value; }
    virtual BOOL RecalcLayout(BOOL value) { return value; }
    // The object's font scaled to its container and zoom.
    virtual void GetScaledLogFont(LOGFONTW& font);
    virtual HFONT CreateScaledFont();
    virtual HFONT CacheFont(const LOGFONTW& font);
    // Every kind paints itself here.
    virtual void Draw(HDC dc);
    virtual void AlphaBlendTo(HDC dest, const RECT& rect, HDC source, BYTE alpha);
    virtual void DrawTrackerInvert(HDC dc);
    virtual void DrawFocusRect(HDC dc);
    virtual void DrawShadow(HDC dc);
    virtual void DrawMarkPattern(HDC dc);
    virtual void OnPreLoad();
    virtual void ReleaseScriptSite();
    // The object goes: its "UIInterface" item acts for nobody any more.
    void ReleaseScriptItem();
    virtual void SetLogicalRect(const RECT& rect);
    virtual BOOL HitTest(POINT point);
    virtual BOOL HitTestAt(POINT point) { return HitTest(point); }
    virtual BOOL IntersectsRect(const RECT& rect);
    virtual BOOL IsChildWindowShown(BOOL value) { return value; }
    virtual CDrawObj* Clone(IDrawScreen* screen);
    virtual void CopyFrom(const CDrawObj& source, IDrawScreen* screen);
    virtual void DeleteFromScreen(BOOL detach);
    virtual void Invalidate();
    virtual void InvalidateRect(const RECT* rect);
    virtual BOOL HasEventHandler(int event);
    virtual void FireTimerEvent();
    virtual BOOL FireGestureEvent(int button, int shift, int x1, int y1, int x2, int y2, float seconds);
    virtual BOOL FireTextChanging();
    virtual void FireTextChanged(const CString& text);
    virtual void FireSetFocus();
    virtual void FireKillFocus();
    // The object's own window (a list's control) lost the keys: the object
    // loses the focus only to a window outside its screen's view (a box on
    // top); the view's own moves take it otherwise.
    void OwnWindowKillFocus();
    virtual BOOL OnRemovedFromView(BOOL value) { return value; }

    // ---- the binary archive ----------------------------------------------
    void Serialize(CArchive& ar) override;

    // ---- non-virtual services of the base --------------------------------
    int GetTextAlign() const;
    void DeflateTextMargins(RECT& rect) const;
    int GetImageAlign() const;
    RECT CalcImageRect(int width, int height, const RECT& rect) const;
    void DrawImage(HDC dc, const RECT& rect, const RCImage::ImageHandle& image, const CString& imageName);
    CString GetTranslatedText(const CString& text);
    static BOOL PointInRect(POINT point, const RECT& rect);
    void ReleaseImageList();
    void CopyImageList(const CDrawObj& other);

    // The Pres* options as one mask (kPres* bits).
    static constexpr DWORD kPresSize = 0x1, kPresDyn = 0x2, kPresCode = 0x4, kPresText = 0x8, kPresCol = 0x10,
                           kPresCom = 0x20, kPresVar = 0x40;
    DWORD GetPresOptions() const;
    // Takes the settings of the public symbol named PubName in place, keeping
    // what the Pres* options keep, its identity and its place; false when the
    // object names no public symbol of its kind.
    BOOL UpdateFromPublicSymbol(int& counter);

    // Persistence helpers of the kinds.
    void SerializeXMLFill(markup::CMarkupArchive& ar);
    void SerializeXMLStroke(markup::CMarkupArchive& ar);
    void SerializeXMLText(markup::CMarkupArchive& ar);
    void SerializeXMLExtFill(markup::CMarkupArchive& ar);
    void SerializeXMLArrow(markup::CMarkupArchive& ar);
    void SerializeExtFill(CArchive& ar);
    void SerializeArrow(CArchive& ar);
    // Anchors and ties: made or dropped by the "Anchors" and "SnapTies" flags.
    void SerializeXMLAnchors(markup::CMarkupArchive& ar);
    void SerializeAnchors(CArchive& ar);
    void CopyAnchorsFrom(const CDrawObj& source, IDrawScreen* screen);

    // Run time (variables, aliases, changes).
    CDBVariableObj* GetVariable(const CString& name, BYTE& bit);
    void ReplaceAliases(CString& text, BOOL collect);
    int ReplaceNextAlias(CString& text, CString& name, int& position, CString* value, BOOL ownTablesOnly, BOOL collect);
    void GetUsedAliases(CMapStringToString& map);
    void ReportVariableNotFound(UINT actionId, const CString& name);
    void EnsurePendingChanges();
    void ApplyEnableVariable();
    void ApplyStatusVariable();
    void BuildCommands();
    void DeleteCommands();
    void ExecuteCommands();
    void RequestTimer(BOOL slow);
    void ReleaseTimer();
    IDrawScreen* GetScreen() const { return Screen; }
    CDrawObj* GetParent() const { return Parent; }
    const RECT& GetLogicalRect() const { return LogicalRect; }
    const RECT& GetDrawRect() const { return DrawRect; }
    CMapStringToString& EnsureAliases();
    CMapStringToString& EnsureProperties();
    CStringList& EnsureCommands();
    // The colour resolved for drawing: system colours mapped, alpha dropped
    // unless the object draws with alpha.
    COLORREF ResolveColor(COLORREF colour) const;

    // ---- fields ----------------------------------------------------------
    CDrawVariableList* PendingChanges = nullptr;
    CAnchorAsst* AnchorAsst = nullptr;
    CConnectSnapTiesAsst* SnapTiesAsst = nullptr;
    int MinTiedEnds = 0;
    DWORD ID = 0;
    RECT LogicalRect{};
    RECT StartRect{};
    RECT DesignStartRect{};
    RECT RefRect{};
    RECT ZoomedRect{};
    RECT DrawRect{};
    IDrawScreen* Screen = nullptr;
    CDrawObj* Parent = nullptr;
    CDrawCmdTarget* AutomationObject = nullptr;
    IDispatch* AutomationDispatch = nullptr;
    IDispatch* ScriptItemDispatch = nullptr;
    void* ScriptItemObject = nullptr;

    // Flags.
    BYTE Selectable : 1 = 1;
    BYTE Marked : 1 = 0;
    BYTE DesignRectTaken : 1 = 0;
    BYTE GlobalName : 1 = 0;
    BYTE Anchors : 1 = 0;
    BYTE SnapTies : 1 = 0;
    BYTE InvCol : 1 = 0;
    BYTE FocusRect : 1 = 1;
    BYTE HiliteRect : 1 = 1;
    BYTE Shadow : 1 = 0;
    BYTE Locked : 1 = 0;
    BYTE Running : 1 = 0;
    BYTE Highlighted : 1 = 0;
    BYTE InputObject : 1 = 0;
    BYTE ClickCandidate : 1 = 0;
    BYTE InvalidateEnabled : 1 = 1;
    BYTE HasFocus : 1 = 0;
    BYTE Loading : 1 = 0;
    BYTE PresSize : 1 = 1;
    BYTE PresDyn : 1 = 0;
    BYTE PresCode : 1 = 0;
    BYTE PresText : 1 = 1;
    BYTE PresCol : 1 = 0;
    BYTE PresCom : 1 = 0;
    BYTE PresVar : 1 = 1;
    BYTE StyleSourceBack : 1 = 0;
    BYTE StyleSourceFore : 1 = 0;
    BYTE StyleSourceFont : 1 = 1;
    BYTE HasTextStyle : 1 = 0;
    BYTE StyleFlag : 1 = 1;
    BYTE ClipActive : 1 = 0;
    BYTE AdaptFont = 0;
    BYTE NoTranslate : 1 = 0;
    BYTE VisibleWC : 1 = 1;
    BYTE ZLV : 1 = 0;
    BYTE EZS : 1 = 1;
    BYTE Visible : 1 = 1;
    BYTE VisibilitySuspended : 1 = 0;
    BYTE LiveUpdates : 1 = 0;
    BYTE Enabled : 1 = 1;
    BYTE TabSel : 1 = 1;
    BYTE AvCE : 1 = 1;
    BYTE SwapColor : 1 = 0;
    BYTE StatusShowRedSign : 1 = 0;
    BYTE StatusChangeEnableState : 1 = 0;
    BYTE StatusMark : 1 = 0;
    BYTE ShownQualityBad : 1 = 0;
    BYTE Shown : 1 = 0;
    BYTE Pressed : 1 = 0;
    BYTE PointerInside : 1 = 0;
    BYTE Editing : 1 = 0;
    BYTE AutoLoadExtFile : 1 = 1;
    BYTE AutoSaveExtFile : 1 = 0;

    BYTE EditGuard = 0;
    BYTE InTimerEvent = 0;
    BYTE SaveAll = 0;
    BYTE KeepCode = 0;
    WORD PSV = 0;
    BYTE AlphaLevel = 255;
    SHORT AccessLevel = 0;
    DWORD acr = 0xFFFF0000;
    DWORD acw = 0xFFFF0000;
    CString EnableVariable;
    CString StatusVariable;
    CDBVariablePlusBit EnableLink;
    CDBVariablePlusBit StatusLink;
    LOGFONTW* Font = nullptr;
    LOGFONTW* ScaledFont = nullptr;
    UINT TextFormat = 0x275;
    BYTE f3D = 0;
    WORD XOffset = 0;
    WORD YOffset = 0;
    LOGPEN Pen{PS_SOLID, {1, 1}, 0xC0000008};
    LOGBRUSH Brush{BS_SOLID, 0xC0000005, 0};
    LOGPEN DrawPen{PS_SOLID, {1, 1}, 0xC0000008};
    LOGBRUSH DrawBrush{BS_SOLID, 0xC0000005, 0};
    LOGBRUSH ExtFillBrush{BS_SOLID, 0xC0000005, 0};
    BYTE ArrowHeight = 8;
    BYTE Arrow = 0;
    DWORD ArgbColors = 0;
    SHORT ExtFillValue = 0;
    BYTE ExtFill = 0;
    BYTE ExtFillGrad = 0;
    BYTE Layer = 0;
    CString Name;
    CString Text;
    int RelativeDepth = 0;
    int ShadowOX = 5;
    int ShadowOY = 5;
    COLORREF ShadowColor = 0x808080;
    COLORREF ExtFillGradColor = 0xFFFFFFFF;
    CString PubName;
    COLORREF SPC = 0xFFFFFFFF;
    COLORREF SBC = 0xFFFFFFFF;
    RECT ClipRect{};
    CMapStringToString* ListProperties = nullptr;
    CMapStringToString* AliasesList = nullptr;
    CStringList* ListCommands = nullptr;
    CTypedPtrList<CPtrList, CCommandInterpreter*>* CommandObjects = nullptr;
    CString DefStruct;
    CString ExtFile;
    CDrawObj* Container = this;
    CDrawObj* VisibilityParent = this;
    double ZoomX = 1.0;
    double ZoomY = 1.0;
    int ObjectNumber = 0;
    CString ImageID;
    WORD ImageStyle = 1;
    int XImage = 0;
    int YImage = 0;
    COLORREF TransparentColor = 0xFFFFFFFF;
    RCImage::ImageHandle ImageHandle;
    CString ImageKey;
    CDynamicDrawObj* Dynamics = nullptr;
    CScriptCode* Script = nullptr;
    void* ScriptObject = nullptr;
    CILCode* ILCode = nullptr;
    CDrawImageMap* ListImages = nullptr;
    CString ImageName;
    int TimerRequests = 0;

    // Scripts and events (DrawObjScript.cpp): the engine object is made at
    // the first event with a handler; the Fire operations return their
    // default when no handler ran.
    void CreateScriptObject();
    void FireEvent(int index);
    BOOL FireEventBool(int index);
    // An object and a Boolean in and out (TRUE on entry), as the Boolean answers.
    BOOL FireEventObjectBool(int index, IDispatch* object);
    void FireKeyDown(SHORT keyCode, SHORT shift);
    void FireKeyPress(SHORT keyAscii);
    void FireKeyUp(SHORT keyCode, SHORT shift);
    void FireMouseDown(SHORT button, SHORT shift, float x, float y);
    void FireMouseMove(SHORT button, SHORT shift, float x, float y);
    void FireMouseUp(SHORT button, SHORT shift, float x, float y);
    void FireMouseWheel(SHORT button, SHORT shift, SHORT delta, float x, float y);
    void FireChange(SHORT changeType);
    void FireSynapse(const CString& name);
    BOOL FireChangeExecutionToPromoter();
    void FireSize(SHORT width, SHORT height);
    BOOL FirePrePaint(HDC dc);
    void FirePostPaint(HDC dc);
    // The variable-changed handler of a variable of the code.
    void FireVariableChanged(CDBVariableObj* variable);
    // The code's part of the object's life: start (links of the handled
    // variables; true when one was linked), stop, suspension, copies, the
    // XML element and deletion.
    bool StartScript(BOOL firstStart);
    void StopScript();
    void SuspendScript(BOOL suspend);
    void CopyScriptFrom(const CDrawObj& source);
    void SerializeScriptXML(markup::CMarkupArchive& ar, bool loading);
    void DeleteScript();
    // Replaces the object's code with new code holding text.
    void SetScriptText(const CString& text);
    // The IL program's part of the same (DrawObjIL.cpp); the program runs
    // on the project's logic thread while the object runs.
    void StartILCode();
    void StopILCode();
    void SuspendILCode(BOOL suspend);
    void CopyILFrom(const CDrawObj& source);
    void SerializeILXML(markup::CMarkupArchive& ar, bool loading);
    void DeleteILCode();
    // The automation object (DrawCmdTarget.cpp): the object's reference is
    // dropped; a target that scripts still hold is orphaned.
    void ReleaseAutomationObject();

    // A container's mapping of its children's positions to view
    // coordinates: view = origin + position x scale. False: not a container.
    virtual bool GetChildScale(double& sx, double& sy, POINT& origin);
    // The first inner object of that name (exact) of a kind that holds
    // objects of its own (groups, embedded screens); null for the others.
    virtual CDrawObj* FindSubObject(const CString& name) {
        (void)name;
        return nullptr;
    }
    // The trend's and the gauge's own automation interface, with a
    // reference added; null for every other kind.
    virtual IDispatch* GetTrendInterface() { return nullptr; }
    virtual IDispatch* GetGaugeInterface() { return nullptr; }

    // Scripts' auto-repeat: while the left button holds the object as the
    // focus object, every AutoRepeat-th timer event is a click (0: none).
    BYTE AutoRepeat = 0;
    BYTE RepeatCounter = 0;
    // Scripts' SynapsisVisible.
    BYTE SynapsesVisible = 0;

protected:
    friend class CDynamicDrawObj;
    void Construct();
    // The rest of a Clone once the kind has made its copy: the settings
    // copied over, the copy handed to the screen (when there is one).
    CDrawObj* FinishClone(CDrawObj* copy, IDrawScreen* screen);
    // A kind's whole Clone: the brush styles checked, a copy of the kind
    // made from LogicalRect and filled from this object once, laid out when
    // the kind keeps a layout of its own, and handed to the screen.
    enum class CloneLayout { None, Recalc };
    // A part of the copy refused by its pool (its animations, a group's
    // child) takes the whole copy back; the failure goes on to the caller.
    template <class Kind>
    CDrawObj* CloneAs(IDrawScreen* screen, CloneLayout layout = CloneLayout::None) {
        ValidateBrushStyles();
        CDrawObj* copy = new Kind(LogicalRect);
        try {
            copy->CopyFrom(*this, screen);
            if (layout == CloneLayout::Recalc) copy->RecalcLayout(TRUE);
        } catch (...) {
            DiscardCopy(copy);
            throw;
        }
        return AddClone(copy, screen);
    }
    // A copy that never reached a screen: it leaves without touching the
    // ties and names of the object it was made from.
    static void DiscardCopy(CDrawObj* copy);

private:
    CDrawObj* AddClone(CDrawObj* copy, IDrawScreen* screen);
};

// `text` replaced by its entry in a rename map (old text -> new text), as the
// kinds' ReplaceTextStrings and ReplaceVariableNames apply one: an empty text
// is never looked up and an empty new text keeps the old one. True when
// `text` was replaced.
bool ReplaceFromMap(const CMapStringToString& map, CString& text);
