// CDynamicDrawObj: the animation settings of one drawing object (fourteen
// kinds, each named by its XML element) and, while the screen runs, their
// links to variables and what each kind does to the object.
#pragma once

#include "platform/com/Variant.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"
#include "runtime/drawing/core/DynItems.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/drawing/rcimage/RCImage.h"

#include <functional>
#include <map>
#include <vector>

class CArchive;
class CDrawObj;
class CDBVariableObj;
using CDrawVariableList = CTypedPtrList<CPtrList, CDBVariableObj*>;
namespace markup {
class CMarkupArchive;
}

inline constexpr UINT IDS_ANIMATION_EMPTY_RANGE = 62150;
// The drawing core's texts (messages 1500 and 1519, the action names);
// registered once before the first report.
void RegisterAnimationStrings();

class CDynamicDrawObj {
public:
    explicit CDynamicDrawObj(CDrawObj* owner = nullptr);
    ~CDynamicDrawObj();
    CDynamicDrawObj(const CDynamicDrawObj&) = delete;
    CDynamicDrawObj& operator=(const CDynamicDrawObj& source);

    void SetOwner(CDrawObj* owner) { m_pOwner = owner; }

    // From the "DrawDynamics" pool when DrawDynamicHeap sets a limit.
    static void* operator new(size_t size);
    static void operator delete(void* p);
    static UINT GetLiveCount();

    // ---- settings ---------------------------------------------------------
    struct VisibleKind {
        bool enabled = false;
        CString Var;
        BYTE Con = 2;  // 0 below Value, 1 above, 2 within Value +- Tol
        double Value = 1.0, Tol = 0.0;
        BYTE Blink = 0;  // 0 steady, 1 slow, 2 medium, 3 fast
    } Visible;
    struct ColorKind {
        bool enabled = false;
        CString Var;
        bool FG = false;  // interpolate between thresholds
        bool VisA = false;  // follow an alarm area's state
        CDynColorList list;
    } BG, EG;
    struct MoveKind {
        bool enabled = false;
        CString Var;
        int Low = 0, High = 100, LowO = 0, HighO = 1;
        bool inverse = false;  // MX and MY only
    } MX, MY, SX, SY, EX, EY;
    struct ScaleKind {
        bool enabled = false;
        CString Var;
        double Low = 0.0, High = 100.0;
        WORD LowO = 0, HighO = 100, Type = 0;
    } Scale;
    struct FillKind {
        bool enabled = false;
        CString Var;  // selects the filling colour; empty: the level does
        bool FG = false;
        CString VarL, VarLL, VarLH;
        BYTE Type = 3;  // the object's ExtFill direction while linked
        int Low = 0, High = 100, LowO = 0, HighO = 0;
        CDynColorList list;
    } FC;
    struct BitmapKind {
        bool enabled = false;
        CString Var;
        CDynBitmapList list;
    } BList;
    struct TextKind {
        bool enabled = false;
        bool ValST = false;  // the formatted value is a string-table id
        CString Var;
        CString Format = u"x";
        CString fmtvar;
    } LT;
    struct PathKind {
        bool enabled = false;
        CString Var;
        double Low = 0.0, High = 100.0;
        std::vector<POINT> points;  // offsets from the start position
        std::vector<double> lengths;  // one per point, filled at run time
    } CM;

    // ---- stored forms ------------------------------------------------------
    // Looked up from "Visible" on, each element after the one before it.
    void SerializeXML(markup::CMarkupArchive& ar, bool saveAll);
    // Nothing while the runtime does not run.
    void Serialize(CArchive& ar);

    BOOL IsEmpty() const;
    BOOL HasAnimationKinds(DWORD mask) const;
    void GetVariableNames(CMapStringToString& map) const;
    void ReplaceVariableNames(const CMapStringToString& map);
    void GetTextStrings(CMapStringToString& map) const;
    void ReplaceTextStrings(const CMapStringToString& map);
    void GetUsedVariables(CStringList& list) const;
    static void CopyColorList(CDynColorList& target, const CDynColorList* source);
    // Seven thresholds 0..100 from red to yellow, for a colour kind without a list.
    static void CreateDefaultColorList(CDynColorList& list, bool argb);

    // ---- run time, on the screen's thread ----------------------------------
    BOOL Start(CDrawObj* owner, BOOL reset);
    // A variable, or -1 for a tick of the object's timer.
    void Update(CDBVariableObj* variable);
    void SetRuntimeActive(BOOL inactive);
    void Stop();
    void CheckVariableLinks(CDrawVariableList& list) const;
    bool IsRunning() const { return m_pOwner && m_running; }
    // False while the Visible kind holds the object hidden.
    bool IsShownByAnimation() const { return m_shown; }

    // The script layer's OnChange event; the codes of the kinds' changes.
    static std::function<void(CDrawObj*, int)>& OnChangeSink();
    // The millisecond clock of the blinking and cycling (the tick count).
    static std::function<DWORD()>& TickSource();
    // The state of an alarm area for the alarm-area colour mode: 2 on, 1 active, 0 neither.
    static std::function<int(CDrawObj*, const CString&)>& AlarmAreaState();

private:
    struct Blinker {
        bool on = false;
        bool timer = false;
        DWORD period = 0, next = 0;
    };
    struct ColorRun {
        bool linked = false;
        int last = -1;
        DWORD colorA = 0, colorB = 0;
        DWORD savedColor = 0;
        UINT savedStyle = 0;
        CString savedText;
        bool areaTimer = false;
        CDBVariableObj* areaVariable = nullptr;
        Blinker blink;
    };
    enum class Target { Edge, Back, Fill };

    bool Link(CDBVariablePlusBit& link, const CString& name, UINT action);
    bool ReadValue(CDBVariablePlusBit& link);
    double ValueAsDouble() const;
    double LinkAsDouble(CDBVariableObj* variable, BYTE bit, double fallback);
    void FireChange(int code);
    DWORD Now() const;
    void StartBlink(Blinker& blink, DWORD period);
    void StopBlink(Blinker& blink);
    bool BlinkDue(Blinker& blink);

    bool AttachGeometry(CDBVariablePlusBit& link, const CString& var, bool enabled, UINT action);
    void ApplyGeometry();
    void ApplyMove(const MoveKind& kind, bool horizontal, int code);
    void ApplyEnd(const MoveKind& kind, int which);
    void ComputePathLengths();
    bool ZeroRange(double low, double high, unsigned bit, UINT action, const CString& var);
    void ApplyPath();
    void ApplyScale();
    void MapIntoContainer(RECT& rect) const;

    void ApplyVisible();
    bool AttachColor(Target target);
    void AttachColorItems(CDynColorList& list, std::vector<CDBVariableObj*>& found);
    const CDynColorObj* SelectColorItem(CDynColorList& list, double v, bool interpolate, int& index, DWORD& colour);
    void ApplyColor(Target target);
    double AlarmAreaValue(ColorKind& kind, ColorRun& run);
    void AttachFilling();
    void ApplyFilling();
    void AttachLinkedText();
    void SetFormatFromValue();
    void ApplyLinkedText();
    void AttachBitmapList();
    void ApplyBitmapList(bool tick);

    CDrawObj* m_pOwner;
    bool m_running = false;
    bool m_shown = true;
    CDBVariablePlusBit m_visible, m_mx, m_my, m_cm, m_sx, m_sy, m_ex, m_ey, m_lt, m_ltFormatLink, m_scale, m_level,
        m_levelMin, m_levelMax, m_fillColor, m_eg, m_bg, m_blist;
    bool m_levelLinked = false, m_ltLinked = false, m_blistLinked = false;
    VARIANT m_value;
    RECT m_work{};
    double m_pathTotal = 0;
    double m_ratioLow = 0, m_ratioHigh = 1;
    std::vector<CDBVariableObj*> m_fillItemVars, m_egItemVars, m_bgItemVars, m_bmpItemVars;
    Blinker m_visibleBlink;
    ColorRun m_egRun, m_bgRun, m_fillRun;
    CString m_ltFormat;  // the effective format, from the format variable
    CString m_ltPlainFormat;  // Format, or the variable's own when empty
    unsigned m_rangeLogged = 0;
    CString m_ltText;
    // The bitmap list's run.
    int m_bmpLast = -1;
    size_t m_bmpFrame = 0;
    Blinker m_bmpCycle;
    CString m_savedImage, m_lastTextImage;
    WORD m_savedImageStyle = 1;
    DWORD m_savedTransparent = 0xFFFFFFFF;
    std::map<std::u16string, RCImage::ImageHandle> m_imageCache;
};
