// The drawing object's base behaviour that every kind shares: construction
// and copying, geometry in the screen's frame (zoom, scroll, flips, the
// inside rectangle), visibility through the group chain, shadows, borders,
// hit tests and invalidation, and the object's names, aliases and commands.
#include "platform/platform.h"

#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawKindHooks.h"

#include <atomic>
#include "runtime/drawing/core/DynamicDrawObj.h"

#include "platform/gdi/gdi.h"
#include "platform/mfc/Exception.h"
#include "runtime/drawing/core/Anchors.h"
#include "runtime/drawing/core/BmpObject.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/foundation/GeneralHelpers.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

// Turns the stored geometry and settings of one object into what is drawn, shown, hit and copied,
// and handles its lifetime. LogicalRect is the stored position; RecalcPosition derives DrawRect
// from it, and painting, hit tests and inside rectangles read DrawRect, so a change to LogicalRect
// has to be followed by a recalculation. Repaint requests climb the Container chain to the
// outermost object, which notifies the screen's views, while visibility follows the separate
// VisibilityParent chain. A clone is filled by CopyFrom and then handed to a screen. A refresh
// from a public symbol builds a merged clone aside with CopyStyleFrom and then copies it back into
// the living object.
IMPLEMENT_SERIAL(CDrawObj, CObject, 0)

CDrawObj::CDrawObj() { Construct(); }

CDrawObj::CDrawObj(const RECT& rect) {
    // Construct leaves LogicalRect alone, so setting it first is enough. DrawRect stays empty
    // until RecalcPosition runs.
    LogicalRect = rect;
    Construct();
}

// An object that is its own Container and VisibilityParent is the end of both chains; Invalidate
// and IsVisibleInChain stop there.
void CDrawObj::Construct() {
    m_nUpdaterFlags = 0;
    m_pUsedVariables = nullptr;
    Container = this;
    VisibilityParent = this;
    DrawPen = Pen;
    DrawBrush = Brush;
}

// The steps that need Screen come first, while the owned parts still exist. A copy whose Screen
// was set to null skips the name, the runtime list and the ties, which is what DiscardCopy relies
// on. Virtual calls made here reach this class's own versions, because the derived part is already
// gone.
CDrawObj::~CDrawObj() {
    // A variable a script read after the stop (a handler that ended late)
    // lets the object go with it: no change may reach a deleted object.
    if (m_pUsedVariables) {
        for (POSITION pos = m_pUsedVariables->GetHeadPosition(); pos;)
            m_pUsedVariables->GetNext(pos)->SetInUse(FALSE, this, 0, nullptr, TRUE);
        delete m_pUsedVariables;
        m_pUsedVariables = nullptr;
    }
    if (Screen) {
        Screen->UnregisterObjectName(this);
        Screen->RemoveRuntimeObject(this);
    }
    ReleaseImageList();
    // No tie outlives either of its objects; connectors freed here stay: an
    // object deleted outside DeleteFromScreen is part of a teardown or a
    // copy that deletes every object itself.
    if (Screen) ReleaseTies(false);
    DeleteAnchorsAndTies();
    ReleaseAutomationObject();
    ReleaseScriptItem();
    DeleteCommands();
    delete ListCommands;
    delete AliasesList;
    delete ListProperties;
    delete ScaledFont;
    delete Font;
    EnableLink.ReleaseInUse();
    StatusLink.ReleaseInUse();
    delete Dynamics;
    DeleteScript();
    DeleteILCode();
    delete PendingChanges;
}

// ---- the property-owner interface -----------------------------------------

int CDrawObj::GetObjectInfo(CString& name, CString&, BOOL) {
    name = Name;
    return -1;
}

int CDrawObj::GetStateImage() { return -1; }

void CDrawObj::CopyFrom(const CPropertyBaseUpdater&) { AfxThrowNotSupportedException(); }

// The list is recognised by its address, not its contents: a pointer that is not this object's
// ListCommands gives FALSE and changes nothing. Null matches an object without commands, which
// then gets a new list. A running object rebuilds its commands at once, so that they follow the
// new texts.
BOOL CDrawObj::ReplaceCommandList(const CStringList* current, const CStringList& newList) {
    if (current != ListCommands) return FALSE;
    CStringList& list = EnsureCommands();
    list.RemoveAll();
    for (POSITION pos = newList.GetHeadPosition(); pos;) list.AddTail(newList.GetNext(pos));
    if (Running) BuildCommands();
    return TRUE;
}

void CDrawObj::SetModified() { m_nUpdaterFlags |= UPDATER_MODIFIED; }
BOOL CDrawObj::IsModified() { return (m_nUpdaterFlags & UPDATER_MODIFIED) != 0; }

// With keepObject false the object deletes itself, so the caller must not use the pointer
// afterwards.
void CDrawObj::Remove(BOOL keepObject, BOOL) {
    if (!keepObject) delete this;
}

CWdeDoc* CDrawObj::GetProjectDoc() { return Screen ? Screen->GetProjectDocument() : nullptr; }

// ---- the drawing object's own operations ------------------------------------

BOOL CDrawObj::HasChildWindow() { return FALSE; }
CDrawObj* CDrawObj::ConvertFromXAML(IDrawScreen*) { return nullptr; }
namespace {
std::atomic<XamlConversion> g_xamlConversion{nullptr};
}
void SetXamlConversion(XamlConversion conversion) { g_xamlConversion = conversion; }
XamlConversion GetXamlConversion() { return g_xamlConversion.load(); }
CDrawObj* CDrawObj::ConvertToXAML(IDrawScreen* screen) {
    // The pointer is loaded once, so the test and the call use the same value even if another
    // thread installs a conversion in between.
    XamlConversion c = g_xamlConversion.load();
    return c ? c(*this, screen) : nullptr;
}

// The counter is raised before it is used: a counter of 4 gives this object number 5 and is left
// at 5.
void CDrawObj::AssignObjectNumber(int& counter) { ObjectNumber = ++counter; }

// Makes the position relative to a container's origin and counts the nesting. With origin (100,
// 50) a left edge of 120 becomes 20 and RelativeDepth goes from 0 to 1. CopyStyleFrom places
// objects differently depending on that depth.
void CDrawObj::ShiftToRelative(POINT origin) {
    OffsetRect(&LogicalRect, -origin.x, -origin.y);
    ++RelativeDepth;
}

// Undoes one ShiftToRelative and needs the same origin. The depth stops at 0, but the rectangle is
// moved even then, so calls have to be paired.
void CDrawObj::ShiftBack(POINT origin) {
    OffsetRect(&LogicalRect, origin.x, origin.y);
    if (RelativeDepth > 0) --RelativeDepth;
}

BOOL CDrawObj::HasAnimations() { return Dynamics && Dynamics->HasAnimationKinds(0xFFFFFFFF); }

void CDrawObj::SetLogFont(const LOGFONTW& font) {
    if (!Font) Font = new LOGFONTW;
    *Font = font;
    if (!Loading) Invalidate();
}

// A flip is stored as swapped edges: afterwards top may be greater than bottom, and a second flip
// restores the order. Code that needs a width, a height or the upper left corner must therefore
// use absolute differences and minima, as CopyStyleFrom does.
void CDrawObj::FlipVertical() {
    std::swap(LogicalRect.top, LogicalRect.bottom);
    RecalcPosition(nullptr, TRUE);
}

void CDrawObj::FlipHorizontal() {
    std::swap(LogicalRect.left, LogicalRect.right);
    RecalcPosition(nullptr, TRUE);
}

void CDrawObj::RefreshVisibilityAndStyle() {
    UpdateVisibility(FALSE);
    ApplyStyleSource();
}

void CDrawObj::SetText(const CString& text) {
    // An unchanged text returns early and causes no repaint, which matters when the same text is
    // set repeatedly.
    if (Text == text) return;
    Text = text;
    if (!Loading) Invalidate();
}

int CDrawObj::GetObjectKind() { return Screen ? Screen->GetScreenKind() : -1; }

void CDrawObj::InvalidateInside() {
    RECT inside = GetInsideRect();
    InvalidateRect(&inside);
}

// Shrinks DrawRect by the full pen width on each side: edges 0 and 100 with a pen of 3 give 3 and
// 97. A PS_NULL pen counts as width 0 and leaves the rectangle as it is.
RECT CDrawObj::GetInsideRect() {
    RECT r = DrawRect;
    int w = GetPenWidth();
    InflateRect(&r, -w, -w);
    return r;
}

void CDrawObj::RegisterGlobalName() {
    if (GlobalName && Screen) Screen->RegisterObjectName(this);
}

// An object without a font of its own first gets the system font's description, so that the
// remaining fields hold usable values. Nothing is repainted here.
void CDrawObj::SetTextRotation(int degrees) {
    if (!Font) {
        Font = new LOGFONTW{};
        GetObjectW(GetStockObject(SYSTEM_FONT), sizeof(LOGFONTW), Font);
    }
    // GDI counts both angles in tenths of a degree, so 90 becomes 900. They are set alike because
    // the compatible graphics mode expects equal values.
    Font->lfEscapement = degrees * 10;
    Font->lfOrientation = degrees * 10;
}

// Moves a rectangle from screen coordinates to the scrolled view: scrolled down by 200, a top of
// 250 becomes 50. Without a screen, for a client copy, or when no scroll position is available, it
// comes back unchanged.
RECT CDrawObj::GetScrolledRect(const RECT& rect) {
    RECT r = rect;
    POINT scroll{};
    if (Screen && !Screen->IsClientCopy() && Screen->GetScrollPosition(scroll)) OffsetRect(&r, -scroll.x, -scroll.y);
    return r;
}

void CDrawObj::DrawBorderEdge(HDC dc, int kind) {
    // Entry 0 only fills the place, so that kinds 1 to 4 index the table directly; other kinds are
    // turned away before the lookup.
    static const UINT edges[] = {0, EDGE_BUMP, EDGE_ETCHED, EDGE_RAISED, EDGE_SUNKEN};
    if (kind < 1 || kind > 4) return;
    RECT r = DrawRect;
    ::DrawEdge(dc, &r, edges[kind], BF_RECT);
}

// Styles above 8 are replaced by a solid brush. CloneAs calls this on the source before copying,
// so cloning can change the brushes of the original as well.
void CDrawObj::ValidateBrushStyles() {
    if (Brush.lbStyle > 8) Brush.lbStyle = BS_SOLID;
    if (ExtFillBrush.lbStyle > 8) ExtFillBrush.lbStyle = BS_SOLID;
}

void CDrawObj::Draw(HDC) {}
void CDrawObj::DrawShadow(HDC) {}

BOOL CDrawObj::HitTest(POINT point) { return PointInRect(point, GetHitRect()); }

// The left and top edges belong to the rectangle, the right and bottom edges do not, so two
// rectangles sharing an edge cannot both match a point on it. With edges 10 and 20, x = 10 hits
// and x = 20 misses. A rectangle with swapped edges contains no point.
BOOL CDrawObj::PointInRect(POINT point, const RECT& rect) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

// ---- visibility --------------------------------------------------------------

void CDrawObj::SetVisible(BOOL show) {
    // Visible is a one-bit field, so a BOOL such as 2 would be stored as 0 without this; the
    // comparison below needs 0 or 1 too.
    show = show ? 1 : 0;
    if (Visible == show) return;
    // Invalidate does nothing for a hidden object, so it is called on both sides of the change:
    // this call covers the area of an object being hidden, the second one that of an object being
    // shown.
    Invalidate();
    Visible = show;
    Invalidate();
    // These two tests can take the request back: VisibleWC off refuses a client copy, AvCE off
    // refuses every screen. The object then continues through the hiding branch below, so the rest
    // must read Visible and not show.
    if (!VisibleWC && Screen && Screen->IsClientCopy()) Visible = 0;
    if (!AvCE) Visible = 0;
    if (Screen) Screen->QueueVisibilityChange(this);
    CDrawObj* container = Container ? Container : this;
    if (Visible) {
        Shown = 1;
    } else {
        // A hidden object must not keep a press or a highlight that was under way, so both are
        // ended before the views hear of it.
        OnCancelMode();
        Highlighted = 0;
        if (Screen) Screen->UpdateAllViews(DRAW_HINT_HIDDEN, container);
    }
    if (Screen) Screen->UpdateAllViews(DRAW_HINT_OBJECT, container);
}

// While running, an object shows only if it and every visibility parent above it are visible: a
// visible object in a visible group inside a hidden group gives FALSE. When not running, its own
// flag alone decides.
BOOL CDrawObj::IsVisibleInChain() {
    if (!IsVisible()) return FALSE;
    if (!Running || VisibilityParent == this || !VisibilityParent) return TRUE;
    // The chain ends at the object that is its own visibility parent; a cycle
    // (a broken group) ends the walk as well.
    CDrawObj* node = VisibilityParent;
    // The limit of 256 steps is what ends a cycle; a chain that reaches it without meeting a
    // hidden parent counts as visible.
    for (int depth = 0; node && depth < 256; ++depth) {
        if (!node->IsVisible()) return FALSE;
        if (node->VisibilityParent == node || !node->VisibilityParent) return TRUE;
        node = node->VisibilityParent;
    }
    return TRUE;
}

// ---- invalidation -----------------------------------------------------------

void CDrawObj::Invalidate() {
    // The test is repeated at each level of the climb, so a container with InvalidateEnabled off
    // also silences the requests of its children.
    if (!InvalidateEnabled || !IsVisibleInChain()) return;
    if (!Container || Container == this) {
        if (Screen) Screen->UpdateAllViews(DRAW_HINT_OBJECT, this);
    } else {
        Container->Invalidate();
    }
}

void CDrawObj::InvalidateRect(const RECT* rect) {
    if (!IsVisibleInChain()) return;
    // A running object sends just the given rectangle to the views; without one, or when not
    // running, the whole object is invalidated instead.
    if (Running && rect) {
        if (!Screen) return;
        // The updater lives on the stack, so its pointer is valid for the views during this call
        // and no longer.
        CSynopticUpdater updater(*rect);
        Screen->UpdateAllViews(DRAW_HINT_RECT, &updater);
        return;
    }
    Invalidate();
}

// ---- copying -------------------------------------------------------------------

template <class T>
static void CopyOwned(T*& target, const T* source) {
    // A null source means the target has no map either, so an owned map is deleted rather than
    // left empty.
    if (!source) {
        delete target;
        target = nullptr;
        return;
    }
    if (!target) target = new T;
    target->RemoveAll();
    for (POSITION pos = source->GetStartPosition(); pos;) {
        CString key, value;
        source->GetNextAssoc(pos, key, value);
        target->SetAt(key, value);
    }
}

// Fills this object with the source's settings. Owned parts such as the font, animations, maps and
// command texts are duplicated, because each object deletes its own. Screen, Container, Running
// and the variable links are not touched here, so a living object can be overwritten in place. A
// null screen keeps the source's ID.
void CDrawObj::CopyFrom(const CDrawObj& s, IDrawScreen* screen) {
    ImageKey = s.ImageKey;
    ImageHandle = s.ImageHandle;
    ImageName = s.ImageName;
    ID = s.ID;
    // The anchors first: a new unique ID is given to objects that have them.
    CopyAnchorsFrom(s, screen);
    if (screen && s.AnchorAsst) screen->AssignNewID(this);
    Arrow = s.Arrow;
    ArrowHeight = s.ArrowHeight;
    Selectable = s.Selectable;
    GlobalName = s.GlobalName;
    InvCol = s.InvCol;
    FocusRect = s.FocusRect;
    HiliteRect = s.HiliteRect;
    Pen = s.Pen;
    Brush = s.Brush;
    ExtFillBrush = s.ExtFillBrush;
    ImageID = s.ImageID;
    ImageStyle = s.ImageStyle;
    XImage = s.XImage;
    YImage = s.YImage;
    TransparentColor = s.TransparentColor;
    Visible = s.Visible;
    Shadow = s.Shadow;
    Locked = s.Locked;
    PresSize = s.PresSize;
    PresDyn = s.PresDyn;
    PresCode = s.PresCode;
    PresText = s.PresText;
    PresCol = s.PresCol;
    PresCom = s.PresCom;
    PresVar = s.PresVar;
    StyleSourceBack = s.StyleSourceBack;
    StyleSourceFore = s.StyleSourceFore;
    StyleSourceFont = s.StyleSourceFont;
    HasTextStyle = s.HasTextStyle;
    ShadowOX = s.ShadowOX;
    ShadowOY = s.ShadowOY;
    ShadowColor = s.ShadowColor;
    PubName = s.PubName;
    AlphaLevel = s.AlphaLevel;
    ExtFile = s.ExtFile;
    AutoLoadExtFile = s.AutoLoadExtFile;
    AutoSaveExtFile = s.AutoSaveExtFile;
    AdaptFont = s.AdaptFont;
    VisibleWC = s.VisibleWC;
    TabSel = s.TabSel;
    AvCE = s.AvCE;
    SwapColor = s.SwapColor;
    StatusShowRedSign = s.StatusShowRedSign;
    StatusChangeEnableState = s.StatusChangeEnableState;
    DefStruct = s.DefStruct;
    SPC = s.SPC;
    SBC = s.SBC;
    ObjectNumber = s.ObjectNumber;
    CopyImageList(s);
    ExtFillGrad = s.ExtFillGrad;
    ExtFillGradColor = s.ExtFillGradColor;
    Name = s.Name;
    Layer = s.Layer;
    LogicalRect = s.LogicalRect;
    RefRect = s.RefRect;
    DrawRect = s.DrawRect;
    RelativeDepth = s.RelativeDepth;
    ZoomedRect = s.ZoomedRect;
    AccessLevel = s.AccessLevel;
    acr = s.acr;
    acw = s.acw;
    EnableVariable = s.EnableVariable;
    StatusVariable = s.StatusVariable;
    Text = s.Text;
    ExtFill = s.ExtFill;
    ExtFillValue = s.ExtFillValue;
    f3D = s.f3D;
    XOffset = s.XOffset;
    YOffset = s.YOffset;
    ArgbColors = s.ArgbColors;
    ZLV = s.ZLV;
    EZS = s.EZS;
    PSV = s.PSV;
    // An existing LOGFONTW is overwritten in place, so a pointer to it stays valid; it is freed
    // when the source has none.
    if (s.Font) {
        if (!Font) Font = new LOGFONTW;
        *Font = *s.Font;
    } else {
        delete Font;
        Font = nullptr;
    }
    TextFormat = s.TextFormat;
    if (s.Dynamics) {
        if (!Dynamics) Dynamics = new CDynamicDrawObj(this);
        *Dynamics = *s.Dynamics;
    } else {
        delete Dynamics;
        Dynamics = nullptr;
    }
    CopyScriptFrom(s);
    CopyILFrom(s);
    CopyOwned(ListProperties, s.ListProperties);
    CopyOwned(AliasesList, s.AliasesList);
    // Just the command texts are copied; the executable commands are made by BuildCommands and are
    // not rebuilt here.
    if (s.ListCommands) {
        CStringList& list = EnsureCommands();
        list.RemoveAll();
        for (POSITION pos = s.ListCommands->GetHeadPosition(); pos;) list.AddTail(s.ListCommands->GetNext(pos));
    } else {
        delete ListCommands;
        ListCommands = nullptr;
    }
}

// Folds the one-bit options into the mask CopyStyleFrom takes. The default options, size, text and
// variables, give 0x1 + 0x8 + 0x40 = 0x49.
DWORD CDrawObj::GetPresOptions() const {
    return (PresSize ? kPresSize : 0) | (PresDyn ? kPresDyn : 0) | (PresCode ? kPresCode : 0) |
           (PresText ? kPresText : 0) | (PresCol ? kPresCol : 0) | (PresCom ? kPresCom : 0) | (PresVar ? kPresVar : 0);
}

namespace {

// The on/off switch and the variable of every animation kind, in one order.
std::vector<std::pair<bool*, CString*>> AnimationKinds(CDynamicDrawObj& d) {
    return {{&d.Visible.enabled, &d.Visible.Var}, {&d.BG.enabled, &d.BG.Var}, {&d.EG.enabled, &d.EG.Var},
            {&d.MX.enabled, &d.MX.Var},           {&d.MY.enabled, &d.MY.Var}, {&d.SX.enabled, &d.SX.Var},
            {&d.SY.enabled, &d.SY.Var},           {&d.EX.enabled, &d.EX.Var}, {&d.EY.enabled, &d.EY.Var},
            {&d.Scale.enabled, &d.Scale.Var},     {&d.FC.enabled, &d.FC.Var}, {&d.BList.enabled, &d.BList.Var},
            {&d.LT.enabled, &d.LT.Var},           {&d.CM.enabled, &d.CM.Var}};
}

// Every kind of target takes the variable of the source's kind (and with
// enables, its on/off switch).
void TakeAnimationVariables(CDrawObj& target, CDynamicDrawObj& source, bool enables, bool names) {
    if (!target.Dynamics) target.Dynamics = new CDynamicDrawObj(&target);
    auto to = AnimationKinds(*target.Dynamics);
    auto from = AnimationKinds(source);
    for (size_t i = 0; i < to.size(); ++i) {
        if (enables) *to[i].first = *from[i].first;
        if (names) *to[i].second = *from[i].second;
    }
    // VarL is a second variable outside the table above, so it has to be copied by hand.
    if (names) target.Dynamics->FC.VarL = source.FC.VarL;
}

// The rectangle of the public-symbol copy: the design one once it was taken.
const RECT& StyleRect(const CDrawObj& o) { return o.DesignRectTaken ? o.ZoomedRect : o.LogicalRect; }

}  // namespace

// Runs on the fresh clone of the symbol, with keep being the object it will replace: whatever is
// not taken from keep stays as the symbol has it. With keep null or this object there is nothing
// to merge. This base version always returns TRUE and uses neither the counter nor the children
// flag.
BOOL CDrawObj::CopyStyleFrom(CDrawObj* symbol, CDrawObj* keep, const CString&, DWORD keepFlags, int&, BOOL) {
    if (!keep || keep == this) {
        Invalidate();
        return TRUE;
    }
    CDrawObj& o = *keep;
    // For most groups either side is enough to keep a setting: the caller's mask or the object's
    // own option. The size of an object at depth 0 is stricter and needs both.
    auto kept = [&](DWORD flag, BYTE own) { return (keepFlags & flag) != 0 || own; };
    // Position and size.
    if (RelativeDepth == 0) {
        RECT r;
        if ((keepFlags & kPresSize) && o.PresSize) {
            r = o.LogicalRect;
        } else {
            // The symbol gives the size and the kept object its upper left corner. An object at
            // (100, 50) to (140, 80) with a symbol of 60 by 20 becomes (100, 50) to (160, 70). The
            // minima and absolute values make this work for flipped rectangles, and the result is
            // unflipped.
            const RECT& from = StyleRect(symbol ? *symbol : o);
            const LONG w = std::abs(from.right - from.left), h = std::abs(from.bottom - from.top);
            const LONG left = std::min(o.LogicalRect.left, o.LogicalRect.right);
            const LONG top = std::min(o.LogicalRect.top, o.LogicalRect.bottom);
            r = RECT{left, top, left + w, top + h};
        }
        SetLogicalRect(r);
    } else if (kept(kPresSize, o.PresSize)) {
        // Inside a container the position stays and only the size is taken. The edge that is moved
        // depends on the orientation, so a flip survives: left 90 and right 50 with a width of 30
        // give left 80 and right 50.
        const RECT& from = StyleRect(o);
        const LONG w = std::abs(from.right - from.left), h = std::abs(from.bottom - from.top);
        if (LogicalRect.left < LogicalRect.right)
            LogicalRect.right = LogicalRect.left + w;
        else
            LogicalRect.left = LogicalRect.right + w;
        if (LogicalRect.top < LogicalRect.bottom)
            LogicalRect.bottom = LogicalRect.top + h;
        else
            LogicalRect.top = LogicalRect.bottom + h;
        RecalcPosition(Container, TRUE);
    }
    // Animations.
    const bool keepAnimations = kept(kPresDyn, o.PresDyn);
    if (keepAnimations) {
        // An empty property map is passed as null, so that it is dropped rather than copied.
        CopyOwned(ListProperties, o.ListProperties && o.ListProperties->GetCount() ? o.ListProperties : nullptr);
        if (o.Dynamics) {
            if (!Dynamics) Dynamics = new CDynamicDrawObj(this);
            *Dynamics = *o.Dynamics;
        } else {
            delete Dynamics;
            Dynamics = nullptr;
        }
    } else if (o.Dynamics) {
        // The symbol's animations stay, but each takes the on/off switch of the kept object, and
        // its variable as well if the mask keeps variables.
        TakeAnimationVariables(*this, *o.Dynamics, true, (keepFlags & kPresVar) != 0);
    }
    // Code, anchors and ties.
    if (kept(kPresCode, o.PresCode)) {
        CopyScriptFrom(o);
        CopyILFrom(o);
        // Needs this object's Screen, so SetScreen has to come before CopyStyleFrom, as in
        // UpdateFromPublicSymbol.
        CopyAnchorsFrom(o, Screen);
    }
    // Text and font.
    if (kept(kPresText, o.PresText)) {
        SetText(o.Text);
        if (o.Font) {
            if (!Font) Font = new LOGFONTW;
            *Font = *o.Font;
        } else {
            delete Font;
            Font = nullptr;
        }
    }
    // Colours.
    if (kept(kPresCol, o.PresCol)) {
        ShadowColor = o.ShadowColor;
        SPC = o.SPC;
        SBC = o.SBC;
        TransparentColor = o.TransparentColor;
        // The setters are virtual, so a kind that overrides them can pass the colours on; the
        // fields above are assigned directly.
        SetGradientColor(o.ExtFillGradColor);
        SetPenColor(o.Pen.lopnColor);
        SetBrushColor(o.Brush.lbColor);
        SetExtFillColor(o.ExtFillBrush.lbColor);
    }
    // Commands.
    if (kept(kPresCom, o.PresCom)) {
        if (o.ListCommands && !o.ListCommands->IsEmpty()) {
            CStringList& list = EnsureCommands();
            list.RemoveAll();
            for (POSITION pos = o.ListCommands->GetHeadPosition(); pos;) list.AddTail(o.ListCommands->GetNext(pos));
        } else {
            delete ListCommands;
            ListCommands = nullptr;
        }
    }
    // Variables.
    if (kept(kPresVar, o.PresVar)) {
        EnableVariable = o.EnableVariable;
        StatusVariable = o.StatusVariable;
        // The skipped case is the one where the mask alone kept the animations: they were copied
        // whole above and already hold these variables.
        if (!((keepFlags & kPresDyn) && !o.PresDyn) && o.Dynamics)
            TakeAnimationVariables(*this, *o.Dynamics, false, true);
    } else if (keepAnimations && symbol && symbol->Dynamics) {
        // Animations are kept but variables are not: the kept object's animations stay, with their
        // switches, and work on the symbol's variables.
        TakeAnimationVariables(*this, *symbol->Dynamics, false, true);
    }
    // Always: the keep flags, the names and the aliases of the kept object.
    PresSize = o.PresSize;
    PresDyn = o.PresDyn;
    PresCode = o.PresCode;
    PresText = o.PresText;
    PresCol = o.PresCol;
    PresCom = o.PresCom;
    PresVar = o.PresVar;
    PubName = o.PubName;
    Name = o.Name;
    Layer = o.Layer;
    DefStruct = o.DefStruct;
    CMapStringToString& aliases = EnsureAliases();
    // Cleared even when the kept object has no aliases, so that none of the symbol's remain.
    aliases.RemoveAll();
    if (o.AliasesList)
        for (POSITION pos = o.AliasesList->GetStartPosition(); pos;) {
            CString key, value;
            o.AliasesList->GetNextAssoc(pos, key, value);
            aliases.SetAt(key, value);
        }
    Invalidate();
    return TRUE;
}

namespace {
// The ties of an object on its screen across a copy from another screen:
// its own two ends and the counts of ends tied to its anchors stay as they
// are; ends that the copy cannot hold are untied first, so that no count
// is left raised.
class KeptTies {
public:
    KeptTies(CDrawObj& o, bool copyHasTies) {
        if (o.SnapTiesAsst && !copyHasTies) {
            o.SnapTiesAsst->Untie(0);
            o.SnapTiesAsst->Untie(1);
        }
        if (o.SnapTiesAsst) std::copy(std::begin(o.SnapTiesAsst->ties), std::end(o.SnapTiesAsst->ties), ties);
        if (o.AnchorAsst)
            for (CObject* item : o.AnchorAsst->GetAnchorFmt().Items) {
                const auto* a = static_cast<const CAnchorOb*>(item);
                counts.emplace_back(a->id, std::make_pair(a->C0, a->C1));
            }
    }
    // Anchors are matched by id because the copy may have replaced them. Counts of an anchor that
    // is gone are dropped, and an anchor that is new keeps the counts it came with.
    void Restore(CDrawObj& o) const {
        if (o.SnapTiesAsst) std::copy(std::begin(ties), std::end(ties), o.SnapTiesAsst->ties);
        if (!o.AnchorAsst) return;
        for (const auto& [anchorId, count] : counts)
            if (CAnchorOb* a = o.AnchorAsst->GetAnchorFmt().FindAnchor(anchorId)) {
                a->C0 = count.first;
                a->C1 = count.second;
            }
    }

private:
    CSnapTiesAsst::Tie ties[2];
    std::vector<std::pair<LONG, std::pair<BYTE, BYTE>>> counts;
};
}  // namespace

// Works in two stages: a merged copy is completed aside, then written over this object. Any
// refusal in the first stage returns FALSE with this object unchanged. The symbol must have
// exactly the same runtime class, since a kind's CopyFrom reads that kind's own fields.
BOOL CDrawObj::UpdateFromPublicSymbol(int& counter) {
    if (PubName.IsEmpty() || !Screen || !Screen->IsPublicSymbolName(PubName)) return FALSE;
    CDrawObj* symbol = Screen->FindPublicSymbol(PubName);
    if (!symbol || symbol == this || symbol->GetRuntimeClass() != GetRuntimeClass()) return FALSE;
    // The copy leaves the screen before it goes: it shares the object's
    // unique ID, and must not cut the ties that name it.
    auto drop = [](CDrawObj* o) {
        o->SetScreen(nullptr);
        delete o;
    };
    // The deleter runs on every way out, including the early returns and an exception, so the
    // fresh copy cannot leak.
    std::unique_ptr<CDrawObj, decltype(drop)> fresh(nullptr, drop);
    try {
        // Cloned without a screen, so the copy is not added to the screen's objects.
        fresh.reset(symbol->Clone(nullptr));
        fresh->PubName = PubName;
        fresh->ID = ID;  // ties on this screen name the instance, not the symbol
        fresh->SetScreen(Screen);
        if (!fresh->CopyStyleFrom(symbol, this, PubName, GetPresOptions(), counter, TRUE)) return FALSE;
    } catch (CMemoryException* e) {
        // No room in a pool for the fresh copy or its parts (the pool has
        // told the operator): the object stays as it was.
        e->Delete();
        return FALSE;
    }
    // Taken over in place: the object keeps its unique ID (ties name it), its
    // number and its place in its group or on its screen.
    const DWORD id = ID;
    // CopyFrom overwrites these with the symbol's values, so they are saved before it and put back
    // after it.
    const int number = ObjectNumber, depth = RelativeDepth;
    KeptTies kept(*this, fresh->SnapTies != 0);
    // Called before the copy, while DrawRect still describes the old area; the call at the end
    // covers the new one.
    Invalidate();
    CopyFrom(*fresh, nullptr);
    kept.Restore(*this);
    ID = id;
    ObjectNumber = number;
    RelativeDepth = depth;
    // The copied DrawRect was computed for another place, so it is derived again from LogicalRect
    // before the repaint.
    RecalcPosition(nullptr, TRUE);
    Invalidate();
    return TRUE;
}

// Takes over the copy: if CopyFrom throws, the copy is discarded and the exception goes on, so the
// caller must not delete it too.
CDrawObj* CDrawObj::FinishClone(CDrawObj* copy, IDrawScreen* screen) {
    try {
        copy->CopyFrom(*this, screen);
    } catch (...) {
        DiscardCopy(copy);
        throw;
    }
    return AddClone(copy, screen);
}

void CDrawObj::DiscardCopy(CDrawObj* copy) {
    if (!copy) return;
    copy->SetScreen(nullptr);
    delete copy;
}

// With a null screen the copy belongs to the caller, who has to delete it.
CDrawObj* CDrawObj::AddClone(CDrawObj* copy, IDrawScreen* screen) {
    if (screen) screen->AddDrawObject(copy);
    return copy;
}

CDrawObj* CDrawObj::Clone(IDrawScreen* screen) { return CloneAs<CDrawObj>(screen); }

// Connections are detached while the object is still whole; Remove then deletes it, so nothing may
// touch the object after this call.
void CDrawObj::DeleteFromScreen(BOOL detach) {
    if (detach) DetachConnections();
    Remove(FALSE, FALSE);
}

// ---- owned lists ------------------------------------------------------------

CMapStringToString& CDrawObj::EnsureAliases() {
    // The map is made at the first use, so a null pointer means the object has no aliases. The
    // object owns it and the reference ends with it.
    if (!AliasesList) AliasesList = new CMapStringToString;
    return *AliasesList;
}

CMapStringToString& CDrawObj::EnsureProperties() {
    if (!ListProperties) ListProperties = new CMapStringToString;
    return *ListProperties;
}

// Call this only when commands are to be stored: WantsKeyboard and WantsMouseButtons test just for
// the list's existence, so even an empty list makes the object ask for input.
CStringList& CDrawObj::EnsureCommands() {
    if (!ListCommands) ListCommands = new CStringList(10);
    return *ListCommands;
}

void CDrawObj::ReleaseImageList() {
    if (!ListImages) return;
    for (POSITION pos = ListImages->GetStartPosition(); pos;) {
        CString key;
        CBmpObject* image = nullptr;
        // GetNextAssoc moves the position on before the image is deleted. The map holds plain
        // pointers and frees no images itself.
        ListImages->GetNextAssoc(pos, key, image);
        delete image;
    }
    delete ListImages;
    ListImages = nullptr;
}

void CDrawObj::CopyImageList(const CDrawObj& other) {
    ReleaseImageList();
    if (!other.ListImages) return;
    ListImages = new CDrawImageMap;
    for (POSITION pos = other.ListImages->GetStartPosition(); pos;) {
        CString key;
        CBmpObject* image = nullptr;
        other.ListImages->GetNextAssoc(pos, key, image);
        // Each entry gets an image object of its own made from the URL, since both maps delete
        // their images. A null entry becomes one with an empty URL.
        ListImages->SetAt(key, new CBmpObject(image ? image->Url : CString()));
    }
}

COLORREF CDrawObj::ResolveColor(COLORREF colour) const {
    // The mask works on the translated colour: 0xFF102030 becomes 0x00102030, and stays whole when
    // ArgbColors is not zero.
    return TranslateColor(colour, 0) & (ArgbColors ? 0xFFFFFFFF : 0x00FFFFFF);
}
