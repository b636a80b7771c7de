// The drawing object's automation object: attributes, geometry in design
// coordinates, the property bag and the aliases, as scripts see them.
#include "platform/platform.h"

#include "runtime/drawing/core/DrawCmdTarget.h"

#include "platform/com/DispatchMap.h"
#include "platform/com/OleException.h"
#include "platform/gdi/Region.h"
#include "platform/ui/WinUser.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"
#include "runtime/commands/CommandListAutomation.h"
#include "runtime/drawing/core/Anchors.h"
#include "runtime/drawing/core/DrawKindHooks.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjScript.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/DynamicDrawObj.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/RecordServices.h"
#include "runtime/shell/GlobalDrawing.h"
#include "runtime/shell/dialogs/ChoiceWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

IMPLEMENT_DYNAMIC(CDrawCmdTarget, CCmdTarget)

namespace drawauto {

// Registers the default English text on the first call, unless the string table already holds one,
// and then throws. Callers count on it not returning: several dereference a pointer right after
// the null test that leads here.
void InvalidParameter() {
    static std::once_flag once;
    static const StringResource strings[] = {{IDS_INVALID_PARAMETER, u"Invalid Parameter"}};
    // Two threads may refuse a parameter at the same moment; call_once lets one of them register
    // while the other waits.
    std::call_once(once, [] {
        if (!HasStringResource(IDS_INVALID_PARAMETER)) RegisterStringResources(strings);
    });
    AfxThrowOleDispatchException(87, LoadStringResource(IDS_INVALID_PARAMETER));
}

// Allocates a new string for every call; it passes to whoever called the automation member, who
// has to free it.
BSTR Text(const CString& s) { return SysAllocString(s.GetString()); }
// A null text from a script turns into an empty string here, so the setters need no null test of
// their own.
CString Str(LPCTSTR text) { return text ? CString(text) : CString(); }
// Automation's True is -1, all bits set. A plain 1 would count as true in a test but fail when a
// Basic script compares it with True.
BOOL Bool(bool v) { return v ? -1 : 0; }

}  // namespace drawauto

namespace {

using namespace drawauto;

// A zoom of 0 counts as 1, which avoids a division by zero. With zoom 1.5 a stored 150 becomes
// 100, and 50 becomes 33 (33.33 rounded).
LONG ToDesign(LONG v, double zoom) { return static_cast<LONG>(RoundHalfAway(v / (zoom ? zoom : 1.0))); }
// The way back from design units: 33 at zoom 1.5 is 49.5 and is stored as 50, since halves round
// away from zero.
LONG FromDesign(double v, double zoom) { return static_cast<LONG>(RoundHalfAway(v * zoom)); }

}  // namespace

// Owner is a plain back pointer and holds no reference. Automation has to be enabled here, before
// CDrawObj::GetIDispatch asks the new target for its dispatch.
CDrawCmdTarget::CDrawCmdTarget(CDrawObj* owner) : Owner(owner) { EnableAutomation(); }
CDrawCmdTarget::~CDrawCmdTarget() = default;

// The gate in front of script calls. The members below use Owner without testing it, so a call on
// a target whose drawing object has gone must be turned away here.
BOOL CDrawCmdTarget::IsInvokeAllowed(DISPID) { return Owner && !Orphaned; }

// Sets the mark and leaves Owner as it is; from then on IsInvokeAllowed refuses calls and
// OnFinalRelease keeps its hands off the owner.
void CDrawCmdTarget::Orphan() { Orphaned = 1; }

// Runs when the last reference goes. The commands collection is let go first. Then an orphaned
// target just forgets its owner, which may be deleted by now, while a target still attached clears
// the owner's two pointers so that the next GetIDispatch makes a new one.
void CDrawCmdTarget::OnFinalRelease() {
    // The dispatch is moved out of the member before it is released, so that anything running
    // inside Release finds the member already empty.
    IDispatch* commands = CommandsDispatch;
    CommandsDispatch = nullptr;
    // A collection a script still holds no longer reaches the object.
    if (CommandsObject) CommandsObject->DetachOwner();
    // The object pointer is dropped before the release below, which may delete the collection it
    // points to.
    CommandsObject = nullptr;
    if (commands) commands->Release();
    if (Orphaned) {
        Owner = nullptr;
    } else if (Owner) {
        Owner->AutomationObject = nullptr;
        Owner->AutomationDispatch = nullptr;
    }
    // Must stay last: the base class deletes the target here, and no member may be touched
    // afterwards.
    CCmdTarget::OnFinalRelease();
}

// ---- the owner's side --------------------------------------------------------------------

IDispatch* CDrawObj::GetIDispatch(BOOL addRef) {
    // Made on the first request and kept for the object's life or until the last reference goes.
    // Callers that hand the pointer to a script pass TRUE, as the script will release it; callers
    // that only look at it pass FALSE.
    if (!AutomationObject) {
        AutomationObject = new CDrawCmdTarget(this);
        // No reference is added: the one the target is born with belongs to the drawing object,
        // and ReleaseAutomationObject gives it up.
        AutomationDispatch = AutomationObject->GetIDispatch(FALSE);
    }
    if (addRef && AutomationDispatch) AutomationDispatch->AddRef();
    return AutomationDispatch;
}

// Fills three arrays that run in parallel, one entry per interface: the project's and the screen's
// objects first, then the script item, and the drawing object itself at the end.
// GetObjectInterface relies on that last place, so new entries belong before it.
void CDrawObj::GetAutomationInfo(CPtrArray& dispatches, CStringArray& interfaceNames,
                                 CStringArray& eventInterfaceNames) {
    auto add = [&](void* dispatch, const CString& name) {
        dispatches.Add(dispatch);
        interfaceNames.Add(name);
        // No event interface is named, but an empty text is added all the same to keep the three
        // arrays equally long.
        eventInterfaceNames.Add(CString());
    };
    auto addAll = [&](const CPtrArray& more, const CStringArray& names) {
        // Stops at the shorter of the two lists, so an object without a name is never read past
        // the end of the names; null objects are left out.
        for (INT_PTR i = 0; i < more.GetSize() && i < names.GetSize(); ++i)
            if (more[i]) add(more[i], names[i]);
    };
    CPtrArray more;
    CStringArray names;
    // Both the project and its service function are optional; when either is missing the list
    // simply starts with the screen's objects.
    if (CWdeDoc* project = GetProjectDoc())
        if (const auto projectItems = rtdb::GetProjectServices().GetAutomationInfo) projectItems(project, more, names);
    if (Screen) Screen->GetScriptObjects(more, names);
    addAll(more, names);
    // Created once and then kept. Without a script host the entry is left out, and the next call
    // tries again.
    if (!ScriptItemDispatch)
        if (IDrawScriptHost* host = GetDrawScriptHost())
            ScriptItemDispatch = host->CreateUIInterface(this, ScriptItemObject);
    if (ScriptItemDispatch) add(ScriptItemDispatch, CString(u"UIInterface"));
    add(GetIDispatch(FALSE), CString(u"SymbolInterface"));
}

// Cuts the tie from the drawing object's side. AutomationObject has to be read after the release,
// not before: if that was the last reference, OnFinalRelease has already cleared it and the target
// is deleted, so an earlier copy would point to freed memory.
void CDrawObj::ReleaseAutomationObject() {
    IDispatch* dispatch = AutomationDispatch;
    AutomationDispatch = nullptr;
    // The last release clears AutomationObject; a script that still holds
    // the target finds it orphaned.
    if (dispatch) dispatch->Release();
    // Reached with a pointer only when a script still holds the target.
    if (AutomationObject) AutomationObject->Orphan();
    AutomationObject = nullptr;
}

// ---- colours, pen and brushes ----------------------------------------------------------------

namespace {
// Colours of XAML objects carry an alpha byte, which scripts do not supply: the top byte is
// replaced by FF, so 0x00123456 is stored as 0xFF123456. Other objects take the number unchanged.
COLORREF Xaml(CDrawObj* o, LONG v) {
    return o->IsXAMLObject() ? 0xFF000000 | (static_cast<DWORD>(v) & 0x00FFFFFF) : static_cast<COLORREF>(v);
}
}  // namespace

LONG CDrawCmdTarget::GetEdgeColor() { return static_cast<LONG>(Owner->Pen.lopnColor); }
// The pattern of the pen and brush setters: change the record, propagate it, then invalidate.
// Propagating or redrawing before the change would work with the old value.
void CDrawCmdTarget::SetEdgeColor(LONG v) {
    Owner->SetPenColor(Xaml(Owner, v));
    Owner->PropagatePen(TRUE);
    Owner->Invalidate();
}
LONG CDrawCmdTarget::GetBackColor() { return static_cast<LONG>(Owner->Brush.lbColor); }
void CDrawCmdTarget::SetBackColor(LONG v) {
    Owner->SetBrushColor(Xaml(Owner, v));
    Owner->PropagateBrush(TRUE);
    Owner->Invalidate();
}
LONG CDrawCmdTarget::GetFillColor() { return static_cast<LONG>(Owner->ExtFillBrush.lbColor); }
// Unlike the edge and back colours, the fill colour of a XAML object cannot be set; the call
// returns without an error, as do the other setters that start with this test.
void CDrawCmdTarget::SetFillColor(LONG v) {
    if (Owner->IsXAMLObject()) return;
    Owner->SetExtFillColor(static_cast<COLORREF>(v));
    Owner->PropagateExtFillBrush(TRUE);
    Owner->Invalidate();
}
// A LOGPEN keeps its width in x alone; y carries no meaning.
SHORT CDrawCmdTarget::GetPenWidth() { return static_cast<SHORT>(Owner->Pen.lopnWidth.x); }
// Writes x only, and there is no lower limit here; the value goes straight into the pen record.
void CDrawCmdTarget::SetPenWidth(SHORT v) {
    if (Owner->IsXAMLObject()) return;
    Owner->Pen.lopnWidth.x = v;
    Owner->PropagatePen(TRUE);
    Owner->Invalidate();
}
// Patterns are not kept, so the answer is a fixed -1, which is also the one value the setter
// accepts. A script can thus write back what it read.
SHORT CDrawCmdTarget::GetBackBrushPattern() { return -1; }
// Setting -1 makes the brush solid, which brings a hidden (hollow) background back. The XAML test
// comes first, so such an object ignores even a value that others refuse.
void CDrawCmdTarget::SetBackBrushPattern(SHORT v) {
    if (Owner->IsXAMLObject()) return;
    if (v != -1) InvalidParameter();
    Owner->Brush.lbStyle = BS_SOLID;
    Owner->PropagateBrush(TRUE);
    Owner->Invalidate();
}
SHORT CDrawCmdTarget::GetFillBrushPattern() { return -1; }
// Works like SetBackBrushPattern, on the extra fill brush.
void CDrawCmdTarget::SetFillBrushPattern(SHORT v) {
    if (Owner->IsXAMLObject()) return;
    if (v != -1) InvalidParameter();
    Owner->ExtFillBrush.lbStyle = BS_SOLID;
    Owner->PropagateExtFillBrush(TRUE);
    Owner->Invalidate();
}
// There is no separate visible flag: the pen's style PS_NULL stands for hidden.
BOOL CDrawCmdTarget::GetPenVisible() { return Bool(Owner->Pen.lopnStyle != PS_NULL); }
// Showing the pen writes PS_SOLID over whatever style was there. A dashed pen therefore becomes
// solid, also when it was visible already.
void CDrawCmdTarget::SetPenVisible(BOOL v) {
    if (Owner->IsXAMLObject()) return;
    Owner->Pen.lopnStyle = v ? PS_SOLID : PS_NULL;
    Owner->PropagatePen(TRUE);
    Owner->Invalidate();
}
// As with the pen, the style itself tells: BS_HOLLOW is hidden, any other style counts as visible.
BOOL CDrawCmdTarget::GetBackBrushVisible() { return Bool(Owner->Brush.lbStyle != BS_HOLLOW); }
// Only the style changes, so the brush's colour survives being hidden and shows again afterwards.
void CDrawCmdTarget::SetBackBrushVisible(BOOL v) {
    if (Owner->IsXAMLObject()) return;
    Owner->Brush.lbStyle = v ? BS_SOLID : BS_HOLLOW;
    Owner->PropagateBrush(TRUE);
    Owner->Invalidate();
}
// Looks at the lowest style bit alone: PS_SOLID (0) reads as 0 and PS_DASH (1) as 1, the two
// styles SetPenStyle can store. A hidden pen, PS_NULL (5), reads as 1.
SHORT CDrawCmdTarget::GetPenStyle() { return (Owner->Pen.lopnStyle & 1) ? 1 : 0; }
// Values from 0 to 4 pass the check, but only 0 and 1 change anything; 2, 3 and 4 leave the style
// as it was and still propagate and redraw.
void CDrawCmdTarget::SetPenStyle(SHORT v) {
    if (Owner->IsXAMLObject()) return;
    if (v < 0 || v > 4) InvalidParameter();
    if (v == 0) Owner->Pen.lopnStyle = PS_SOLID;
    if (v == 1) Owner->Pen.lopnStyle = PS_DASH;
    Owner->PropagatePen(TRUE);
    Owner->Invalidate();
}
// The stored colour goes through TranslateColor on the way out, while the setter stores the number
// as given, so the two need not be equal.
LONG CDrawCmdTarget::GetBitmapTransparentColor() { return static_cast<LONG>(TranslateColor(Owner->TransparentColor)); }
void CDrawCmdTarget::SetBitmapTransparentColor(LONG v) {
    Owner->TransparentColor = static_cast<COLORREF>(v);
    Owner->Invalidate();
}
LONG CDrawCmdTarget::GetShadowColor() { return static_cast<LONG>(Owner->ShadowColor); }
// Asks for no redraw, unlike its neighbours; a new colour shows when the object is next drawn.
void CDrawCmdTarget::SetShadowColor(LONG v) {
    if (Owner->IsXAMLObject()) return;
    Owner->ShadowColor = static_cast<COLORREF>(v);
}
LONG CDrawCmdTarget::GetGradientColor() { return static_cast<LONG>(Owner->ExtFillGradColor); }
// XAML objects are served too, with the alpha byte added by Xaml; nothing is propagated from here.
void CDrawCmdTarget::SetGradientColor(LONG v) {
    Owner->SetGradientColor(Xaml(Owner, v));
    Owner->Invalidate();
}

// ---- geometry --------------------------------------------------------------------------------

namespace {

// The object's rectangle in design coordinates.
RECT Design(const CDrawObj& o) {
    // Reads the stored rectangle, not the drawn one. Each edge is divided and rounded for itself:
    // left 50 and right 125 at zoom 1.5 give 33 and 83. The order of the edges is kept, so a
    // reversed line comes out reversed.
    const RECT& r = o.LogicalRect;
    return RECT{ToDesign(r.left, o.ZoomX), ToDesign(r.top, o.ZoomY), ToDesign(r.right, o.ZoomX),
                ToDesign(r.bottom, o.ZoomY)};
}

// Back to stored coordinates: the extent is scaled on its own so that the
// size is kept exactly; a reversed rectangle stays reversed.
void Apply(CDrawObj& o, const RECT& d) {
    // Example at zoom 1.5 with left 33 and right 84: left is 49.5, stored as 50, the extent of 51
    // becomes 76.5, stored as 77, and right is 127. Scaling the right edge directly would give
    // 126, and the stored size would then vary with the position.
    RECT r;
    r.left = FromDesign(d.left, o.ZoomX);
    r.top = FromDesign(d.top, o.ZoomY);
    r.right = r.left + FromDesign(d.right - d.left, o.ZoomX);
    r.bottom = r.top + FromDesign(d.bottom - d.top, o.ZoomY);
    // The container size remembered in ZoomedRect no longer fits the new rectangle.
    // CursorPosToObjectPos uses ZoomedRect only while this flag is set.
    o.DesignRectTaken = 0;
    o.SetPosition(r);
}

// Puts the edges in ascending order. Used by the setters of position and size; the line setters
// leave it out, because for a line the order of the edges is its direction.
void Normalise(RECT& r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
}

}  // namespace

// For lines, left and top are the starting point and right and bottom the ending point, whichever
// is larger.
LONG CDrawCmdTarget::GetLineStartingX() { return Design(*Owner).left; }
// Moves one end and leaves the other. The rectangle may become reversed: a line from 10 to 50
// whose start is set to 80 runs from 80 back to 50. The other line setters work the same way on
// their own edge.
void CDrawCmdTarget::SetLineStartingX(LONG v) {
    RECT d = Design(*Owner);
    d.left = v;
    Apply(*Owner, d);
}
LONG CDrawCmdTarget::GetLineStartingY() { return Design(*Owner).top; }
void CDrawCmdTarget::SetLineStartingY(LONG v) {
    RECT d = Design(*Owner);
    d.top = v;
    Apply(*Owner, d);
}
LONG CDrawCmdTarget::GetLineEndingX() { return Design(*Owner).right; }
// Only the end moves; like all geometry setters it reads the whole rectangle in design units,
// changes it and hands it to Apply, the single place where it is stored.
void CDrawCmdTarget::SetLineEndingX(LONG v) {
    RECT d = Design(*Owner);
    d.right = v;
    Apply(*Owner, d);
}
LONG CDrawCmdTarget::GetLineEndingY() { return Design(*Owner).bottom; }
void CDrawCmdTarget::SetLineEndingY(LONG v) {
    RECT d = Design(*Owner);
    d.bottom = v;
    Apply(*Owner, d);
}
// The left edge as stored. On a reversed rectangle this is the larger x, as the getter does not
// put the edges in order.
LONG CDrawCmdTarget::GetXPos() { return Design(*Owner).left; }
// Moves the object and keeps its width: 10 to 50 with a new x of 100 becomes 100 to 140.
void CDrawCmdTarget::SetXPos(LONG v) {
    RECT d = Design(*Owner);
    // Puts both axes in order, so a line drawn from right to left or upwards loses its direction
    // here, in y as well as in x.
    Normalise(d);
    // Right is worked out first because it needs the old left edge.
    d.right = v + (d.right - d.left);
    d.left = v;
    Apply(*Owner, d);
}
LONG CDrawCmdTarget::GetYPos() { return Design(*Owner).top; }
// The vertical twin of SetXPos: bottom is worked out from the old top before top is overwritten,
// and both axes are put in order.
void CDrawCmdTarget::SetYPos(LONG v) {
    RECT d = Design(*Owner);
    Normalise(d);
    d.bottom = v + (d.bottom - d.top);
    d.top = v;
    Apply(*Owner, d);
}
// The absolute value is needed because a line may be stored with its right edge before its left.
LONG CDrawCmdTarget::GetWidth() {
    const RECT d = Design(*Owner);
    return std::abs(d.right - d.left);
}
// The smaller x stays in place and the object grows or shrinks on its right side: 10 to 50 with a
// width of 100 becomes 10 to 110.
void CDrawCmdTarget::SetWidth(LONG v) {
    RECT d = Design(*Owner);
    Normalise(d);
    d.right = d.left + v;
    Apply(*Owner, d);
}
LONG CDrawCmdTarget::GetHeight() {
    const RECT d = Design(*Owner);
    return std::abs(d.bottom - d.top);
}
// The upper edge stays and the lower one moves, after both axes have been put in order.
void CDrawCmdTarget::SetHeight(LONG v) {
    RECT d = Design(*Owner);
    Normalise(d);
    d.bottom = d.top + v;
    Apply(*Owner, d);
}
// Takes all four edges at once in design coordinates. They are not put in order, so a script can
// give a line its direction by passing a reversed rectangle.
void CDrawCmdTarget::MoveObject(SHORT left, SHORT top, SHORT right, SHORT bottom) {
    Apply(*Owner, RECT{left, top, right, bottom});
}
// The distance is in design units too: 10 at zoom 2 moves the stored rectangle by 20. Size and
// direction stay.
void CDrawCmdTarget::OffsetObject(SHORT x, SHORT y) {
    RECT d = Design(*Owner);
    OffsetRect(&d, x, y);
    Apply(*Owner, d);
}
// Both opposite edges move, so the size changes by twice the number: 10 to 50 with cx 5 becomes 5
// to 55, a width of 50 instead of 40. Negative numbers shrink.
void CDrawCmdTarget::InflateObject(SHORT cx, SHORT cy) {
    RECT d = Design(*Owner);
    d.left -= cx;
    d.right += cx;
    d.top -= cy;
    d.bottom += cy;
    Apply(*Owner, d);
}
// Scales about the centre: 10 to 50 at 50 percent has its centre at 30 and a new width of 20,
// giving 20 to 40. At 100 percent the rectangle comes back as it was.
void CDrawCmdTarget::ScaleObject(SHORT percent) {
    RECT d = Design(*Owner);
    // Divided by 2.0, not 2, so a centre between two units is not cut off: 10 to 15 has its centre
    // at 12.5.
    const double cx = (d.left + d.right) / 2.0, cy = (d.top + d.bottom) / 2.0;
    const double w = (d.right - d.left) * percent / 100.0, h = (d.bottom - d.top) * percent / 100.0;
    d.left = static_cast<LONG>(RoundHalfAway(cx - w / 2));
    d.top = static_cast<LONG>(RoundHalfAway(cy - h / 2));
    // The far edge is the near one plus the rounded size, so the size does not depend on how the
    // centre was rounded.
    d.right = d.left + static_cast<LONG>(RoundHalfAway(w));
    d.bottom = d.top + static_cast<LONG>(RoundHalfAway(h));
    Apply(*Owner, d);
}
// Gives the rectangle as drawn, with zoom and scrolling as they stand in DrawRect, not the design
// coordinates of the other geometry members. Outputs that come in as null are skipped.
void CDrawCmdTarget::GetOnScreenPosition(LONG* left, LONG* top, LONG* right, LONG* bottom) {
    const RECT& r = Owner->DrawRect;
    if (left) *left = r.left;
    if (top) *top = r.top;
    if (right) *right = r.right;
    if (bottom) *bottom = r.bottom;
}

// ---- text and other attributes ----------------------------------------------------------------

BSTR CDrawCmdTarget::GetTitle() { return Text(Owner->Text); }
// A null text clears the title.
void CDrawCmdTarget::SetTitle(LPCTSTR v) {
    Owner->AssignText(Str(v));
    Owner->Invalidate();
}
BSTR CDrawCmdTarget::GetObjectName() { return Text(Owner->Name); }
void CDrawCmdTarget::SetObjectName(LPCTSTR v) { Owner->SetName(Str(v)); }
BSTR CDrawCmdTarget::GetObjectPublicName() { return Text(Owner->PubName); }
void CDrawCmdTarget::SetObjectPublicName(LPCTSTR v) { Owner->PubName = Str(v); }
BSTR CDrawCmdTarget::GetDefStructName() { return Text(Owner->DefStruct); }
void CDrawCmdTarget::SetDefStructName(LPCTSTR v) { Owner->DefStruct = Str(v); }
SHORT CDrawCmdTarget::GetFillingPercent() { return Owner->ExtFillValue; }
void CDrawCmdTarget::SetFillingPercent(SHORT v) {
    Owner->ExtFillValue = v;
    Owner->Invalidate();
}
SHORT CDrawCmdTarget::GetFillingMode() { return Owner->ExtFill; }
// The range is checked before anything is stored, so a refused value leaves the object unchanged;
// the cast to BYTE depends on this check as well. The other setters with a range follow the same
// order.
void CDrawCmdTarget::SetFillingMode(SHORT v) {
    if (v < 0 || v > 4) InvalidParameter();
    Owner->ExtFill = static_cast<BYTE>(v);
    Owner->Invalidate();
}
SHORT CDrawCmdTarget::GetGradientFill() { return Owner->ExtFillGrad; }
void CDrawCmdTarget::SetGradientFill(SHORT v) {
    if (v < 0 || v > 11) InvalidParameter();
    Owner->SetGradient(static_cast<BYTE>(v));
    Owner->Invalidate();
}
BOOL CDrawCmdTarget::GetVisible() { return Bool(Owner->IsVisible()); }
// Sets the style flag first and then has UpdateVisibility act on it; in the other order it would
// still see the old flag.
void CDrawCmdTarget::SetVisible(BOOL v) {
    Owner->SetStyleFlag(v);
    Owner->UpdateVisibility(FALSE);
}
BOOL CDrawCmdTarget::GetShadow() { return Bool(Owner->Shadow); }
// Redraws twice because a shadow changes the area the object covers: the first call marks the area
// as it was, the second the area as it is now. With only the second, a shadow switched off could
// leave its picture behind.
void CDrawCmdTarget::SetShadow(BOOL v) {
    Owner->Invalidate();
    Owner->Shadow = v ? 1 : 0;
    Owner->Invalidate();
}
BOOL CDrawCmdTarget::GetHilite() { return Bool(Owner->InvCol); }
void CDrawCmdTarget::SetHilite(BOOL v) {
    Owner->InvCol = v ? 1 : 0;
    Owner->Invalidate();
}
BOOL CDrawCmdTarget::GetShowFocusRectangle() { return Bool(Owner->FocusRect); }
void CDrawCmdTarget::SetShowFocusRectangle(BOOL v) {
    Owner->FocusRect = v ? 1 : 0;
    Owner->Invalidate();
}
BOOL CDrawCmdTarget::GetShowHiliteRectangle() { return Bool(Owner->HiliteRect); }
void CDrawCmdTarget::SetShowHiliteRectangle(BOOL v) {
    Owner->HiliteRect = v ? 1 : 0;
    Owner->Invalidate();
}
SHORT CDrawCmdTarget::GetLineArrowType() { return Owner->Arrow; }
void CDrawCmdTarget::SetLineArrowType(SHORT v) {
    if (v < 0 || v > 3) InvalidParameter();
    Owner->Arrow = static_cast<BYTE>(v);
    Owner->Invalidate();
}
SHORT CDrawCmdTarget::GetLineArrowHeight() { return Owner->ArrowHeight; }
void CDrawCmdTarget::SetLineArrowHeight(SHORT v) {
    // Heights of 1 to 32 are accepted; 0 is refused, so the arrow type, and not the height, is the
    // way to remove an arrow.
    if (v < 1 || v > 32) InvalidParameter();
    Owner->ArrowHeight = static_cast<BYTE>(v);
    Owner->Invalidate();
}
BOOL CDrawCmdTarget::GetEnableExecution() { return Bool(Owner->LiveUpdates); }
// The flag is set before the links are checked, so that the check already runs with updates
// enabled. Switching off checks nothing.
void CDrawCmdTarget::SetEnableExecution(BOOL v) {
    Owner->LiveUpdates = v ? 1 : 0;
    if (v) Owner->CheckAnimationLinks();
}

namespace {
// A new enable or status variable of a running object takes effect at once.
void Relink(CDrawObj& o, CString& name, CDBVariablePlusBit& link, LPCTSTR value, bool enable) {
    // The name is stored in any case. On an object that is not running that is all; a running one
    // swaps the link: old variable released, new one looked up, marked in use, and its effect
    // applied.
    name = Str(value);
    if (!o.Running) return;
    // Has to come before link.Variable is overwritten: the link must still point to the old
    // variable to give back its in-use mark.
    link.ReleaseInUse();
    link.Variable = name.IsEmpty() ? nullptr : o.GetVariable(name, link.Bit);
    // An empty name or one that resolves to nothing leaves the object without a link, and neither
    // apply function is called.
    if (!link.Variable) return;
    // Done before the variable is marked in use and its value applied.
    o.EnsurePendingChanges();
    link.AcquireInUse(&o);
    if (enable)
        o.ApplyEnableVariable();
    else
        o.ApplyStatusVariable();
}
}  // namespace

BSTR CDrawCmdTarget::GetEnableVariable() { return Text(Owner->EnableVariable); }
// Passes the owner's own name and link fields by reference, so Relink changes them in place; the
// last argument chooses which of the two apply functions runs.
void CDrawCmdTarget::SetEnableVariable(LPCTSTR v) { Relink(*Owner, Owner->EnableVariable, Owner->EnableLink, v, true); }
BSTR CDrawCmdTarget::GetStatusVariable() { return Text(Owner->StatusVariable); }
void CDrawCmdTarget::SetStatusVariable(LPCTSTR v) {
    Relink(*Owner, Owner->StatusVariable, Owner->StatusLink, v, false);
}
BSTR CDrawCmdTarget::GetExtSettingsFile() { return Text(Owner->ExtFile); }
void CDrawCmdTarget::SetExtSettingsFile(LPCTSTR v) { Owner->ExtFile = Str(v); }
// A failure ends as False in the script instead of an error that stops it.
BOOL CDrawCmdTarget::LoadExtSettings() {
    try {
        return Bool(Owner->LoadExtSettings() != FALSE);
    } catch (CException* e) {
        // MFC exceptions are caught by pointer and freed by whoever handles them; without this the
        // object would leak.
        e->Delete();
        return 0;
    }
}
BOOL CDrawCmdTarget::SaveExtSettings() { return Bool(Owner->SaveExtSettings() != FALSE); }
BOOL CDrawCmdTarget::IsGlobalObjectName() { return Bool(Owner->GlobalName); }
// Objects without anchors answer 0. The ID is what a connector's ties store to name the object at
// each end, see ConnectionOnSynapse.
LONG CDrawCmdTarget::GetUniqueObjectID() { return Owner->Anchors ? static_cast<LONG>(Owner->ID) : 0; }
// Null for an object at the top level. TRUE adds the reference that the script will release.
LPDISPATCH CDrawCmdTarget::GetContainerObject() {
    CDrawObj* parent = Owner->GetParent();
    return parent ? parent->GetIDispatch(TRUE) : nullptr;
}

// ---- synapses ---------------------------------------------------------------------------------

namespace {

// The named connection point of the object; Invalid Parameter when the
// object has no anchor set or no such point.
CAnchorOb& NamedSynapse(CDrawObj& o, LPCTSTR name) {
    // Both the anchor set and the point may be missing, and both cases end in the same error. As
    // InvalidParameter throws, the reference returned is always to a real point.
    CAnchorAsst* anchors = o.GetAnchorAsst();
    CAnchorOb* anchor = anchors ? anchors->FindAnchorByName(Str(name)) : nullptr;
    if (!anchor) InvalidParameter();
    return *anchor;
}

// Looks a point up by its own number, which is not its place in a list of points; an unknown
// number is an error.
CAnchorOb& SynapseById(CDrawObj& o, SHORT id) {
    CAnchorAsst* anchors = o.GetAnchorAsst();
    CAnchorOb* anchor = anchors ? anchors->GetAnchorFmt().FindAnchor(id) : nullptr;
    if (!anchor) InvalidParameter();
    return *anchor;
}

// The screen's synapse logic holds the values while it knows the point;
// the point itself keeps a value written while it does not.
VARIANT ReadSynapse(CDrawObj& o, const CString& name, CAnchorOb* anchor) {
    // The variant must be initialised before anyone writes to it, because VariantCopy first clears
    // its target and would otherwise free random contents.
    VARIANT value;
    VariantInit(&value);
    IDrawScreen* screen = o.GetScreen();
    // The screen is asked first and its answer wins. Only when it does not know the point is the
    // value kept at the point returned; a name known to neither is an error.
    if (screen && screen->GetSynapseValue(&o, name, value)) return value;
    if (!anchor) InvalidParameter();
    // A deep copy: the script gets its own value and may free it without touching the one at the
    // point.
    VariantCopy(&value, &anchor->value);
    return value;
}

// The result -2 is an error in every case; -1, which also stands for no screen, is one only when
// the object has no such point either. Example: no screen but a known point of type 1 gives -1,
// the value is kept at the point, and ReadSynapse finds it there later.
void WriteSynapse(CDrawObj& o, const CString& name, CAnchorOb* anchor, const VARIANT& value) {
    IDrawScreen* screen = o.GetScreen();
    const int result = screen ? screen->SetSynapseValue(&o, name, value) : -1;
    if (result == -2 || (anchor && anchor->type != 1)) InvalidParameter();  // an input takes no value
    if (result == -1 && !anchor) InvalidParameter();
    // Kept at the point also when the screen took the value, so that it can still be read once the
    // screen no longer knows the point.
    if (anchor) VariantCopy(&anchor->value, &value);
}

// The downstream objects of the point in the screen's synapse logic, built
// first when the screen has none yet; a point without any drops its tie
// marks. (Built before the marks go: a connected point of a logic not yet
// built must keep its counts.)
int SynapseConnections(CDrawObj& o, CAnchorOb& anchor) {
    // Counts how many objects follow on the point. Without a screen it answers 0 and leaves the
    // point's marks alone, as nothing is known about its ties then.
    IDrawScreen* screen = o.GetScreen();
    if (!screen) return 0;
    int count = screen->GetSynapseConnectionCount(&o, anchor.id);
    // The rebuild is tried only for a count of 0 while the logic or its order is missing. A 0 from
    // a complete logic is taken as the true answer, so polling an unconnected point does not
    // rebuild each time.
    if (count == 0 && (!screen->HasSynapseLogic() || !screen->HasSynapseOrder())) {
        screen->RebuildSynapses();
        count = screen->GetSynapseConnectionCount(&o, anchor.id);
    }
    if (count == 0) anchor.C0 = anchor.C1 = 0;
    return count;
}

// The connection-th connector tied to the object at the point (a connector
// starting there counts through its start only), and the object at its
// other end.
CDrawObj* ConnectionOnSynapse(CDrawObj& o, LPCTSTR name, SHORT connection, CDrawObj** other) {
    // Walks the screen's tied objects and counts those whose start or end lies on the point. The
    // connection number starts at 0: for connection 1 the first match raises the counter to 1 and
    // the second match is returned. A number past the last match gives null.
    CAnchorAsst* anchors = o.GetAnchorAsst();
    CAnchorOb* anchor = anchors ? anchors->FindAnchorByName(Str(name)) : nullptr;
    IDrawScreen* screen = o.GetScreen();
    if (!anchor || !screen) return nullptr;
    CPtrList tied;
    screen->CollectTiedObjects(tied);
    const DWORD self = o.GetID();
    SHORT counter = 0;
    for (POSITION p = tied.GetHeadPosition(); p;) {
        auto* connector = static_cast<CDrawObj*>(tied.GetNext(p));
        CConnectSnapTiesAsst* ties = connector ? connector->GetSnapTies() : nullptr;
        // Tied objects that are not connectors, or connectors with both ends loose, do not count.
        if (!ties || !ties->HasTie()) continue;
        // Entry 0 of the ties is the connector's start, entry 1 its end.
        const CSnapTiesAsst::Tie& start = ties->ties[0];
        const CSnapTiesAsst::Tie& end = ties->ties[1];
        DWORD farId = 0;
        // The start decides alone when it lies on this object. A connector from point 1 to point 2
        // of the same object is thus found at point 1 and not at point 2, and never twice.
        if (start.object == self) {
            if (start.anchor != anchor->id) continue;
            farId = end.object;
        } else if (end.object == self && end.anchor == anchor->id) {
            farId = start.object;
        } else {
            continue;
        }
        // The counter moves only for connectors that match, so connectors of other objects do not
        // shift the numbering.
        if (counter != connection) {
            ++counter;
            continue;
        }
        // An ID of 0 means the far end is loose. The connector is still returned, with a null
        // object at the other end, which is why callers have to test both.
        if (other) *other = farId ? screen->FindAnchoredObject(farId) : nullptr;
        return connector;
    }
    return nullptr;
}

}  // namespace

// A name without a point at the object is passed on as null and not refused here, since the screen
// may still know it; ReadSynapse refuses it if not.
VARIANT CDrawCmdTarget::GetSynapseValue(LPCTSTR name) {
    CAnchorAsst* anchors = Owner->GetAnchorAsst();
    return ReadSynapse(*Owner, Str(name), anchors ? anchors->FindAnchorByName(Str(name)) : nullptr);
}

// Like the getter, leaves the decision about an unknown name to WriteSynapse.
void CDrawCmdTarget::SetSynapseValue(LPCTSTR name, const VARIANT& value) {
    CAnchorAsst* anchors = Owner->GetAnchorAsst();
    WriteSynapse(*Owner, Str(name), anchors ? anchors->FindAnchorByName(Str(name)) : nullptr, value);
}

// Here the point must exist at the object, as its name is taken from it to ask the screen.
VARIANT CDrawCmdTarget::GetSynapseValueFromID(SHORT id) {
    CAnchorOb& anchor = SynapseById(*Owner, id);
    return ReadSynapse(*Owner, anchor.name, &anchor);
}

// Same value as under the point's name: the number is turned into the name and both setters meet
// in WriteSynapse.
void CDrawCmdTarget::SetSynapseValueFromID(SHORT id, const VARIANT& value) {
    CAnchorOb& anchor = SynapseById(*Owner, id);
    WriteSynapse(*Owner, anchor.name, &anchor, value);
}

LONG CDrawCmdTarget::GetSynapseBackColor(LPCTSTR name) { return static_cast<LONG>(NamedSynapse(*Owner, name).Clr); }
// NamedSynapse returns a reference to the point itself, so the assignment changes the object and
// not a copy.
void CDrawCmdTarget::SetSynapseBackColor(LPCTSTR name, LONG colour) {
    NamedSynapse(*Owner, name).Clr = static_cast<DWORD>(colour);
    Owner->Invalidate();
}
BOOL CDrawCmdTarget::HasSynapsis() { return Bool(Owner->GetAnchorAsst() != nullptr); }
SHORT CDrawCmdTarget::GetNumSynapsis() {
    CAnchorAsst* anchors = Owner->GetAnchorAsst();
    return static_cast<SHORT>(anchors ? anchors->GetAnchorCount() : 0);
}
BSTR CDrawCmdTarget::GetSynapseName(SHORT id) { return Text(SynapseById(*Owner, id).name); }
// An unknown name gives False here and not an error, and x and y keep what they held. The point is
// worked out from the drawn rectangle, so it follows zoom and is not in design coordinates.
BOOL CDrawCmdTarget::GetSynapsePoint(LPCTSTR name, SHORT* x, SHORT* y) {
    CAnchorAsst* anchors = Owner->GetAnchorAsst();
    CAnchorOb* anchor = anchors ? anchors->FindAnchorByName(Str(name)) : nullptr;
    POINT p{};
    if (!anchor || !anchors->GetAnchorPoint(Owner->GetDrawRect(), anchor->id, p, nullptr)) return 0;
    if (x) *x = static_cast<SHORT>(p.x);
    if (y) *y = static_cast<SHORT>(p.y);
    return -1;
}
// Asking can make the screen build its synapse logic, see SynapseConnections; an unknown name is
// an error, not False.
BOOL CDrawCmdTarget::IsSynapseConnected(LPCTSTR name) {
    return Bool(SynapseConnections(*Owner, NamedSynapse(*Owner, name)) > 0);
}
SHORT CDrawCmdTarget::GetNumConnectionsOnSynapse(LPCTSTR name) {
    return static_cast<SHORT>(SynapseConnections(*Owner, NamedSynapse(*Owner, name)));
}
// Null both when there is no such connection and when the connector found has its other end loose.
LPDISPATCH CDrawCmdTarget::GetObjectConnectedOnSynapse(LPCTSTR name, SHORT connection) {
    CDrawObj* other = nullptr;
    if (!ConnectionOnSynapse(*Owner, name, connection, &other) || !other) return nullptr;
    return other->GetIDispatch(TRUE);
}
// Passes null for the far object, as only the connector is wanted; it is returned even when its
// other end is loose.
LPDISPATCH CDrawCmdTarget::GetConnectorObjectConnected(LPCTSTR name, SHORT connection) {
    CDrawObj* connector = ConnectionOnSynapse(*Owner, name, connection, nullptr);
    return connector ? connector->GetIDispatch(TRUE) : nullptr;
}
// What passing the execution would do to the logic is not settled: the
// call only checks that there is a logic to pass it in.
void CDrawCmdTarget::SynapsePassExecution() {
    IDrawScreen* screen = Owner->GetScreen();
    if (!Owner->GetAnchorAsst() || !screen || !screen->HasSynapseLogic()) InvalidParameter();
}
BOOL CDrawCmdTarget::GetSynapsisVisible() { return Bool(Owner->SynapsesVisible != 0); }
void CDrawCmdTarget::SetSynapsisVisible(BOOL v) {
    Owner->SynapsesVisible = v ? 1 : 0;
    Owner->Invalidate();
}

// ---- poly points -------------------------------------------------------------------------------

namespace {
// A kind without points, or a position out of range, is refused the way a
// property the object does not have is.
IPolyPoints& Poly(CDrawObj& o) {
    // The kinds with points implement IPolyPoints beside CDrawObj, so a cast at run time tells
    // whether this object is one of them.
    auto* poly = dynamic_cast<IPolyPoints*>(&o);
    if (!poly) AfxThrowOleException(DISP_E_MEMBERNOTFOUND);
    return *poly;
}
// For reading: valid positions run from 0 to the count less one. With 3 points, position 3 is
// refused.
IPolyPoints& PolyAt(CDrawObj& o, SHORT position) {
    IPolyPoints& poly = Poly(o);
    if (position < 0 || position >= poly.GetPolyPointCount()) AfxThrowOleException(DISP_E_MEMBERNOTFOUND);
    return poly;
}
// Writes one coordinate. Unlike a read, a position out of range raises no error and changes no
// point, though the object is still recalculated and redrawn. A kind without points is refused by
// Poly.
void WritePolyPoint(CDrawObj& o, SHORT position, SHORT v, bool x) {
    IPolyPoints& poly = Poly(o);
    if (position >= 0 && position < poly.GetPolyPointCount()) {
        // The whole point is read first, so that the coordinate not being set goes back unchanged.
        POINT p = poly.GetPolyPoint(position);
        (x ? p.x : p.y) = v;
        poly.SetPolyPoint(position, p);
    }
    // The points changed under the object, so its position is worked out again before the redraw
    // is asked for.
    o.RecalcPosition(nullptr, TRUE);
    o.Invalidate();
}
}  // namespace

// An object without points raises the member-not-found error rather than answering 0.
SHORT CDrawCmdTarget::GetNumPolyPoints() { return static_cast<SHORT>(Poly(*Owner).GetPolyPointCount()); }
SHORT CDrawCmdTarget::GetPolyPointX(SHORT position) {
    return static_cast<SHORT>(PolyAt(*Owner, position).GetPolyPoint(position).x);
}
void CDrawCmdTarget::SetPolyPointX(SHORT position, SHORT v) { WritePolyPoint(*Owner, position, v, true); }
SHORT CDrawCmdTarget::GetPolyPointY(SHORT position) {
    return static_cast<SHORT>(PolyAt(*Owner, position).GetPolyPoint(position).y);
}
void CDrawCmdTarget::SetPolyPointY(SHORT position, SHORT v) { WritePolyPoint(*Owner, position, v, false); }
SHORT CDrawCmdTarget::GetPolyPointOnScreenX(SHORT position) {
    return static_cast<SHORT>(PolyAt(*Owner, position).GetPolyPointOnScreen(position).x);
}
SHORT CDrawCmdTarget::GetPolyPointOnScreenY(SHORT position) {
    return static_cast<SHORT>(PolyAt(*Owner, position).GetPolyPointOnScreen(position).y);
}
// The position is not checked here, as inserting behind the last point needs one that a read would
// refuse; InsertPolyPoint decides and its answer goes to the script.
BOOL CDrawCmdTarget::AddPolyPoint(SHORT position, SHORT x, SHORT y) {
    return Bool(Poly(*Owner).InsertPolyPoint(position, POINT{x, y}) != FALSE);
}
// Two kinds of refusal: an object without points raises an error, a position out of range only
// answers False.
BOOL CDrawCmdTarget::DeletePolyPoint(SHORT position) {
    IPolyPoints& poly = Poly(*Owner);
    if (position < 0 || position >= poly.GetPolyPointCount()) return 0;
    return Bool(poly.RemovePolyPoint(position) != FALSE);
}

// ---- the kinds' own interfaces ----------------------------------------------------------------------

LPDISPATCH CDrawCmdTarget::GetTrendObject() { return Owner->GetTrendInterface(); }
LPDISPATCH CDrawCmdTarget::GetGaugeObject() { return Owner->GetGaugeInterface(); }
namespace {
// Only a group's members are looked through (an embedded screen's are not).
CDrawObj* GroupMember(CDrawObj& o, LPCTSTR name) {
    // GetSubObject makes no such test, so the two ways of naming an inner object can differ for an
    // embedded screen.
    if (dynamic_cast<IEmbeddedScreenObject*>(&o)) return nullptr;
    return o.FindSubObject(Str(name));
}
}  // namespace
// Null when there is no member of that name; a member that is no trend answers through its own
// GetTrendInterface.
LPDISPATCH CDrawCmdTarget::GetSubTrendObject(LPCTSTR name) {
    CDrawObj* member = GroupMember(*Owner, name);
    return member ? member->GetTrendInterface() : nullptr;
}
LPDISPATCH CDrawCmdTarget::GetSubGaugeObject(LPCTSTR name) {
    CDrawObj* member = GroupMember(*Owner, name);
    return member ? member->GetGaugeInterface() : nullptr;
}

// ---- further members ----------------------------------------------------------------------------------

BSTR CDrawCmdTarget::GetEmbeddedSynoptic() {
    // Objects that embed no screen give an empty text, and the setter below ignores them without
    // an error.
    auto* embedded = dynamic_cast<IEmbeddedScreenObject*>(Owner);
    return Text(embedded ? embedded->GetEmbeddedScreenName() : CString());
}
void CDrawCmdTarget::SetEmbeddedSynoptic(LPCTSTR v) {
    if (auto* embedded = dynamic_cast<IEmbeddedScreenObject*>(Owner)) embedded->LoadEmbeddedScreen(Str(v));
}
SHORT CDrawCmdTarget::GetAutoRepeatClick() { return Owner->AutoRepeat; }
// The limit is the BYTE the value is stored in. The counter goes back to 0, so a repeat already
// being counted starts afresh with the new setting.
void CDrawCmdTarget::SetAutoRepeatClick(SHORT v) {
    if (v < 0 || v > 255) InvalidParameter();
    Owner->AutoRepeat = static_cast<BYTE>(v);
    Owner->RepeatCounter = 0;
}
// Needs both a script at the object and an installed script host; without either the answer is
// False, the same as when the host refuses.
BOOL CDrawCmdTarget::EnableVariableEvent(LPCTSTR name, BOOL enable) {
    IDrawScriptHost* host = GetDrawScriptHost();
    if (!Owner->Script || !host) return 0;
    return Bool(host->EnableVariableEvent(*Owner->Script, Str(name), enable != 0));
}

namespace {
constexpr UINT IDS_INTERNAL_ERROR = 133;
constexpr UINT kPropListId = 777;
}  // namespace

// The entries that are switches ("0" or "1") as a check list below the
// object; a confirmed choice writes every listed entry back.
void CDrawCmdTarget::ShowPropList() {
    // Nothing to show without a bag, without entries, or without a view to carry the window: the
    // call then ends silently.
    CMapStringToString* bag = Owner->ListProperties;
    IDrawScreen* screen = Owner->GetScreen();
    CWnd* view = screen ? screen->GetViewWindow() : nullptr;
    if (!bag || bag->IsEmpty() || !view) return;
    // The keys in the order the choices are added. Entry i of the list belongs to names[i], which
    // is how the ticks find their way back into the bag after the dialog.
    std::vector<CString> names;
    CChoiceWindowBtn carrier;
    for (POSITION p = bag->GetStartPosition(); p;) {
        CString key, value;
        bag->GetNextAssoc(p, key, value);
        // Exactly these two texts count as a switch; an entry such as 10 or true is not listed,
        // and so is not rewritten either.
        if (value != u"0" && value != u"1") continue;
        names.push_back(key);
        carrier.AddChoice(key, value == u"1");
    }
    // Created as a child of the view at the object's drawn rectangle, since child windows are
    // placed in their parent's client coordinates.
    if (!carrier.Create(u"", WS_CHILD, Owner->GetDrawRect(), view, kPropListId)) {
        static std::once_flag once;
        static const StringResource strings[] = {
            {IDS_INTERNAL_ERROR, u"Internal Error in file '%s' at the line %d. Please contact the Technical Support"}};
        // The default text is registered on the first failure, unless the string table already has
        // one for this number.
        std::call_once(once, [] {
            if (!HasStringResource(IDS_INTERNAL_ERROR)) RegisterStringResources(strings);
        });
        CString text;
        // The text takes a string and then a number. A translation in the string table has to keep
        // %s before %d, or the arguments are read as the wrong type.
        text.Format(LoadStringResource(IDS_INTERNAL_ERROR).GetString(), u"..\\DrawCmdTarget", __LINE__);
        AfxMessageBox(text, MB_ICONERROR);
        return;
    }
    carrier.ShowChoices();
    // Returns once the list is closed; m_bAccepted then tells a confirmed choice from a dismissed
    // one, and a dismissed one leaves the bag as it was.
    carrier.RunModalLoop();
    if (carrier.m_bAccepted)
        for (int i = 0; i < carrier.GetChoiceCount() && i < static_cast<int>(names.size()); ++i)
            bag->SetAt(names[static_cast<size_t>(i)], carrier.GetChoice(i).isTicked ? u"1" : u"0");
    // Only after the choices have been read, and on both outcomes: the window outlives its modal
    // loop and has to be gone before carrier leaves scope.
    carrier.DestroyWindow();
}

// ---- the property bag and aliases ----------------------------------------------------------------

BSTR CDrawCmdTarget::GetProp(LPCTSTR name) {
    // A missing bag and a missing entry both give an empty text. Reading does not create the bag;
    // SetProp does so on the first write.
    CString value;
    if (Owner->ListProperties) Owner->ListProperties->Lookup(Str(name), value);
    return Text(value);
}
// Adds the entry or replaces its value; ShowPropList offers it as a switch if the value is 0 or 1.
void CDrawCmdTarget::SetProp(LPCTSTR name, LPCTSTR value) { Owner->EnsureProperties().SetAt(Str(name), Str(value)); }

// Lists the object's own aliases first and then those it inherits, separated by a bar. Own A and B
// with inherited B and C give A, B and C, the order within each part being that of the map.
BSTR CDrawCmdTarget::GetAliasListName() {
    CString names;
    auto add = [&](const CString& name) { names = names.IsEmpty() ? name : names + u"|" + name; };
    CMapStringToString own;
    if (Owner->AliasesList)
        for (POSITION p = Owner->AliasesList->GetStartPosition(); p;) {
            CString key, value;
            Owner->AliasesList->GetNextAssoc(p, key, value);
            add(key);
        }
    CMapStringToString inherited;
    Owner->GetUsedAliases(inherited);
    for (POSITION p = inherited.GetStartPosition(); p;) {
        CString key, value, dummy;
        inherited.GetNextAssoc(p, key, value);
        // An own alias hides an inherited one of the same name, so the name is not listed a second
        // time; dummy merely receives the value that Lookup wants to return.
        if (!Owner->AliasesList || !Owner->AliasesList->Lookup(key, dummy)) add(key);
    }
    return Text(names);
}
// Covers the object's own aliases alone. The inherited names that GetAliasListName adds have no
// value in this list.
BSTR CDrawCmdTarget::GetAliasListValue() {
    CString values;
    if (Owner->AliasesList)
        for (POSITION p = Owner->AliasesList->GetStartPosition(); p;) {
            CString key, value;
            Owner->AliasesList->GetNextAssoc(p, key, value);
            values = values.IsEmpty() ? value : values + u"|" + value;
        }
    return Text(values);
}
// Without recursion only the object's own list is searched. With it, the alias is resolved the way
// a text that uses it would be, which also reaches inherited ones.
BSTR CDrawCmdTarget::GetAlias(LPCTSTR alias, BOOL recursive) {
    CString value;
    if (!recursive) {
        if (Owner->AliasesList) Owner->AliasesList->Lookup(Str(alias), value);
        return Text(value);
    }
    // Builds the placeholder form for a single alias: Pump becomes <<Pump>>. Only the value found
    // is of interest; the text with the replacement is thrown away.
    CString text = u"<<" + Str(alias) + u">>", name;
    int position = 0;
    // A result of 0 or less means the placeholder was not resolved; the value is emptied then, so
    // that nothing left over in it reaches the script.
    if (Owner->ReplaceNextAlias(text, name, position, &value, FALSE, FALSE) <= 0) value.Empty();
    return Text(value);
}
// The answer is True in every case. The list is created on the first alias.
BOOL CDrawCmdTarget::SetAlias(LPCTSTR alias, LPCTSTR value) {
    Owner->EnsureAliases().SetAt(Str(alias), Str(value));
    // While the project runs, the object is also queued with its screen; otherwise the new value
    // is only stored.
    if (GetGlobalData().m_bRunning && Owner->GetScreen()) Owner->GetScreen()->QueueAliasedObject(Owner);
    return -1;
}
// True only when the object had an alias of this name itself; an inherited one cannot be removed
// here.
BOOL CDrawCmdTarget::RemoveAlias(LPCTSTR alias) {
    return Bool(Owner->AliasesList && Owner->AliasesList->RemoveKey(Str(alias)));
}
// Empties the list but keeps it; inherited aliases come into view again, as nothing hides them any
// more.
void CDrawCmdTarget::RemoveAllAliases() {
    if (Owner->AliasesList) Owner->AliasesList->RemoveAll();
}

// ---- hue, saturation and brightness ----------------------------------------------------------

namespace {

enum HlsPart { hue, lightness, saturation };

// Takes a colour apart and returns the part asked for. The helper's outputs come as hue,
// lightness, saturation; all three are WORD, so a mix-up of the last two would compile without a
// word.
SHORT ReadHls(COLORREF c, HlsPart part) {
    WORD h = 0, l = 0, s = 0;
    RGBToHLS(GetRValue(c), GetGValue(c), GetBValue(c), h, l, s);
    return static_cast<SHORT>(part == hue ? h : part == lightness ? l : s);
}

// Splits the colour, replaces one part and joins it again, so the other two parts stay.
COLORREF WriteHls(COLORREF c, HlsPart part, SHORT v) {
    WORD h = 0, l = 0, s = 0;
    RGBToHLS(GetRValue(c), GetGValue(c), GetBValue(c), h, l, s);
    // Negative values become 0 and larger ones keep their low byte: a hue of 300 is taken as 44.
    // Saturation uses the same number but stops at 240, so 250 becomes 240.
    const WORD low = v < 0 ? 0 : static_cast<WORD>(v & 0xFF);
    if (part == hue) h = low;
    if (part == saturation) s = std::min<WORD>(low, 240);
    // Lightness is limited from the full value, not the low byte: 300 gives 240, where the hue
    // would have given 44.
    if (part == lightness) l = static_cast<WORD>(std::clamp<int>(v, 0, 240));
    return HLSToRGB(h, l, s);
}

// The colours as they were before the first such change are kept, so that
// ResetColors can bring them back.
void SetHls(CDrawObj& o, bool pen, HlsPart part, SHORT v) {
    // XAML colours carry an alpha byte in the place these conversions do not handle, and such
    // objects are left alone.
    if (o.IsXAMLObject()) return;
    o.SaveRestoreColors(TRUE);
    if (pen)
        o.Pen.lopnColor = WriteHls(o.Pen.lopnColor, part, v);
    else
        o.Brush.lbColor = WriteHls(o.Brush.lbColor, part, v);
    // Only this object's record changes; unlike SetEdgeColor and SetBackColor, nothing is
    // propagated.
    o.Invalidate();
}

}  // namespace

SHORT CDrawCmdTarget::GetBackColorHue() { return ReadHls(Owner->Brush.lbColor, hue); }
void CDrawCmdTarget::SetBackColorHue(SHORT v) { SetHls(*Owner, false, hue, v); }
SHORT CDrawCmdTarget::GetBackColorSaturation() { return ReadHls(Owner->Brush.lbColor, saturation); }
void CDrawCmdTarget::SetBackColorSaturation(SHORT v) { SetHls(*Owner, false, saturation, v); }
// Brightness in the automation's terms is the lightness of the HLS model.
SHORT CDrawCmdTarget::GetBackColorBrightness() { return ReadHls(Owner->Brush.lbColor, lightness); }
void CDrawCmdTarget::SetBackColorBrightness(SHORT v) { SetHls(*Owner, false, lightness, v); }
SHORT CDrawCmdTarget::GetPenColorHue() { return ReadHls(Owner->Pen.lopnColor, hue); }
void CDrawCmdTarget::SetPenColorHue(SHORT v) { SetHls(*Owner, true, hue, v); }
SHORT CDrawCmdTarget::GetPenColorSaturation() { return ReadHls(Owner->Pen.lopnColor, saturation); }
void CDrawCmdTarget::SetPenColorSaturation(SHORT v) { SetHls(*Owner, true, saturation, v); }
SHORT CDrawCmdTarget::GetPenColorBrightness() { return ReadHls(Owner->Pen.lopnColor, lightness); }
void CDrawCmdTarget::SetPenColorBrightness(SHORT v) { SetHls(*Owner, true, lightness, v); }
// The counterpart of the save in SetHls: FALSE restores what TRUE has kept.
void CDrawCmdTarget::ResetColors() {
    Owner->SaveRestoreColors(FALSE);
    Owner->Invalidate();
}

// ---- font and text ---------------------------------------------------------------------------

namespace {

LOGFONTW ReadFont(const CDrawObj& o) {
    // Works on a copy, so the setters below can change one field and hand the whole record to
    // SetFont. An object without a font yields the default description and still has none
    // afterwards.
    LOGFONTW f{};
    if (o.Font)
        f = *o.Font;
    else
        InitDefaultLogFont(f);
    return f;
}

// The object's own record, made from the default description when it has none.
LOGFONTW& OwnFont(CDrawObj& o) {
    // Differs from ReadFont in that the record is created and stays with the object, for the
    // setters that write into it directly.
    if (!o.Font) {
        o.Font = new LOGFONTW{};
        InitDefaultLogFont(*o.Font);
    }
    return *o.Font;
}

// Callers ask for a new layout where the text's size changes with the font: height, italic and
// bold do, the face name does not.
void SetFont(CDrawObj& o, const LOGFONTW& f, bool relayout) {
    o.SetLogFont(f);
    if (relayout) o.RecalcLayout(TRUE);
    o.Invalidate();
}

LONG PixelsPerInch() {
    // Falls back to the usual 96 when no resolution is known, which also keeps the division in
    // GetFontHeight from dividing by zero.
    const int ppi = GetGlobalData().m_nLogPixelsY;
    return ppi > 0 ? ppi : 96;
}

}  // namespace

BSTR CDrawCmdTarget::GetFontName() { return SysAllocString(ReadFont(*Owner).lfFaceName); }
// The name is cut to LF_FACESIZE less one characters to leave room for the closing zero.
void CDrawCmdTarget::SetFontName(LPCTSTR v) {
    LOGFONTW f = ReadFont(*Owner);
    const CString name = Str(v);
    const int n = std::min(name.GetLength(), static_cast<int>(LF_FACESIZE) - 1);
    for (int i = 0; i < n; ++i) f.lfFaceName[i] = name[i];
    // The array still holds the old name, so the end must be marked: a shorter name would
    // otherwise run on into the rest of the longer one.
    f.lfFaceName[n] = 0;
    SetFont(*Owner, f, false);
}
// Turns the logical height into points. A stored -16 at 96 pixels per inch gives -1152 / -96 = 12;
// the minus sign before the resolution undoes the negative height.
SHORT CDrawCmdTarget::GetFontHeight() {
    return static_cast<SHORT>(static_cast<long long>(ReadFont(*Owner).lfHeight) * 72 / -PixelsPerInch());
}
void CDrawCmdTarget::SetFontHeight(SHORT v) {
    LOGFONTW f = ReadFont(*Owner);
    // A negative lfHeight asks for the height of the characters, not of the whole line cell. 12
    // points at 96 pixels per inch give -16. Fractions are dropped in both directions: 10 points
    // are stored as -13, which reads back as 9. The product is built in 64 bits so that it cannot
    // overflow.
    f.lfHeight = static_cast<LONG>(-static_cast<long long>(PixelsPerInch()) * v / 72);
    SetFont(*Owner, f, true);
}
BOOL CDrawCmdTarget::GetFontItalic() { return Bool(ReadFont(*Owner).lfItalic != 0); }
void CDrawCmdTarget::SetFontItalic(BOOL v) {
    LOGFONTW f = ReadFont(*Owner);
    // A script's True is -1 and is stored as 255, so the getter tests for anything but 0.
    f.lfItalic = static_cast<BYTE>(v);
    SetFont(*Owner, f, true);
}
// The setter writes 700 or 400, and the test tells these apart: 400 & 700 is 144.
BOOL CDrawCmdTarget::GetFontBold() { return Bool((ReadFont(*Owner).lfWeight & 700) == 700); }
void CDrawCmdTarget::SetFontBold(BOOL v) {
    LOGFONTW f = ReadFont(*Owner);
    f.lfWeight = v ? 700 : 400;
    SetFont(*Owner, f, true);
}
SHORT CDrawCmdTarget::GetFontCharSet() { return ReadFont(*Owner).lfCharSet; }
// Writes into the object's own record and bypasses SetFont, so no new layout is made; OwnFont
// makes sure there is a record to write to.
void CDrawCmdTarget::SetFontCharSet(SHORT v) {
    OwnFont(*Owner).lfCharSet = static_cast<BYTE>(v);
    Owner->Invalidate();
}
// LOGFONT counts in tenths of a degree: 450 is reported as 45.
SHORT CDrawCmdTarget::GetFontEscapement() { return static_cast<SHORT>(ReadFont(*Owner).lfEscapement / 10); }
void CDrawCmdTarget::SetFontEscapement(SHORT v) {
    // Whole degrees from 0 to 359; 360 is refused and not turned into 0.
    if (v < 0 || v >= 360) InvalidParameter();
    OwnFont(*Owner);  // the rotated font keeps the default face, not the system one
    Owner->SetTextRotation(v);
    Owner->Invalidate();
}
BOOL CDrawCmdTarget::GetAdaptFontSize() { return Bool(Owner->AdaptFont != 0); }
void CDrawCmdTarget::SetAdaptFontSize(BOOL v) {
    if (Owner->IsXAMLObject()) return;
    Owner->AdaptFont = v ? 1 : 0;
    Owner->RecalcLayout(TRUE);
    Owner->Invalidate();
}
SHORT CDrawCmdTarget::GetFont3D() { return Owner->f3D; }
void CDrawCmdTarget::SetFont3D(SHORT v) {
    if (Owner->IsXAMLObject()) return;
    if (v < 0 || v > 2) InvalidParameter();
    Owner->f3D = static_cast<BYTE>(v);
}
SHORT CDrawCmdTarget::GetAlignFont() { return static_cast<SHORT>(Owner->GetTextAlign()); }
void CDrawCmdTarget::SetAlignFont(SHORT v) {
    // The seven accepted values are passed on as they are; SetTextAlign gives them their meaning.
    if (v < 0 || v > 6) InvalidParameter();
    Owner->SetTextAlign(v & 0xFF);
}
SHORT CDrawCmdTarget::GetAlignFontOffsetX() { return static_cast<SHORT>(Owner->XOffset); }
// The offset is kept as a WORD, so -5 is stored as 65531; the getter's cast to SHORT brings -5
// back.
void CDrawCmdTarget::SetAlignFontOffsetX(SHORT v) { Owner->SetXOffset(static_cast<WORD>(v)); }
SHORT CDrawCmdTarget::GetAlignFontOffsetY() { return static_cast<SHORT>(Owner->YOffset); }
void CDrawCmdTarget::SetAlignFontOffsetY(SHORT v) { Owner->SetYOffset(static_cast<WORD>(v)); }
SHORT CDrawCmdTarget::GetBorderType() { return static_cast<SHORT>(Owner->GetBorderType()); }
void CDrawCmdTarget::SetBorderType(SHORT v) {
    if (v < 0 || v > 4) InvalidParameter();
    Owner->SetBorderType(v & 0xFF);
}

BSTR CDrawCmdTarget::GetXMLSettings() {
    // An archive in write mode that collects its document in memory; nothing goes to disk.
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    ar.AddElem(u"XMLSettings");
    // Steps into the new root element, so that what the object writes becomes its children and not
    // its siblings.
    ar.IntoElem();
    Owner->SerializeXML(ar);
    ar.OutOfElem();
    return Text(ar.GetDoc());
}

// The collection is made on the first call and shared by later ones. This target keeps one
// reference until OnFinalRelease, and each caller gets another to release. The collection points
// into the owner's command list, which is why it is detached before the target goes.
LPDISPATCH CDrawCmdTarget::GetCommandsInterfaceOnRelease() {
    if (!CommandsDispatch) {
        CommandsObject = new CCommandsListCmdTarget(&Owner->EnsureCommands(), Owner);
        CommandsDispatch = CommandsObject->GetIDispatch(FALSE);
    }
    // The script's reference; without it, the script's release would take away the one kept here.
    CommandsDispatch->AddRef();
    return CommandsDispatch;
}

// ---- the image ----------------------------------------------------------------------------------

namespace {
// The bits of ImageStyle. IMG_PLACEMENT joins those that say where the picture sits, 0xF9 in all;
// transparency and aspect ratio stay outside it, so that a change of alignment can clear the old
// place and leave these two.
enum : WORD {
    IMG_CENTRED = 0x01,
    IMG_TRANSPARENT = 0x02,
    IMG_ASPECT = 0x04,
    IMG_CENTRE = 0x08,
    IMG_TOP = 0x10,
    IMG_BOTTOM = 0x20,
    IMG_LEFT = 0x40,
    IMG_RIGHT = 0x80,
    IMG_PLACEMENT = IMG_CENTRED | IMG_CENTRE | IMG_TOP | IMG_BOTTOM | IMG_LEFT | IMG_RIGHT
};

// The cast is needed since ~ works on int and sets bits above the WORD.
void SetImageBit(CDrawObj& o, WORD bit, bool on) {
    if (on)
        o.ImageStyle |= bit;
    else
        o.ImageStyle &= static_cast<WORD>(~bit);
}
}  // namespace

BSTR CDrawCmdTarget::GetBitmapID() { return Text(Owner->ImageID); }
// Redrawn before and after, as the old and the new picture may cover different areas.
void CDrawCmdTarget::SetBitmapID(LPCTSTR v) {
    Owner->Invalidate();
    Owner->ImageID = Str(v);
    Owner->Invalidate();
}
BOOL CDrawCmdTarget::GetBitmapTransparent() { return Bool(Owner->ImageStyle & IMG_TRANSPARENT); }
void CDrawCmdTarget::SetBitmapTransparent(BOOL v) {
    SetImageBit(*Owner, IMG_TRANSPARENT, v != 0);
    Owner->Invalidate();
}
// Stretched is not a bit of its own but the absence of IMG_CENTRED.
BOOL CDrawCmdTarget::GetBitmapStretched() { return Bool(!(Owner->ImageStyle & IMG_CENTRED)); }
void CDrawCmdTarget::SetBitmapStretched(BOOL v) {
    Owner->Invalidate();
    // Hence the reversed test: False sets IMG_CENTRED, which GetBitmapAlignment then reports as 5.
    // True clears that one bit and leaves the other placement bits.
    SetImageBit(*Owner, IMG_CENTRED, v == 0);
    Owner->Invalidate();
}
BOOL CDrawCmdTarget::GetBitmapKeepAspectRatio() { return Bool(Owner->ImageStyle & IMG_ASPECT); }
void CDrawCmdTarget::SetBitmapKeepAspectRatio(BOOL v) {
    Owner->Invalidate();
    SetImageBit(*Owner, IMG_ASPECT, v != 0);
    Owner->Invalidate();
}
LONG CDrawCmdTarget::GetBitmapOffsetX() { return Owner->XImage; }
void CDrawCmdTarget::SetBitmapOffsetX(LONG v) {
    Owner->Invalidate();
    Owner->XImage = v;
    Owner->Invalidate();
}
LONG CDrawCmdTarget::GetBitmapOffsetY() { return Owner->YImage; }
void CDrawCmdTarget::SetBitmapOffsetY(LONG v) {
    Owner->Invalidate();
    Owner->YImage = v;
    Owner->Invalidate();
}
// Numbers the places row by row: 1 to 3 at the top, 4 to 6 in the middle, 7 to 9 at the bottom,
// each from left to right; 0 when no place is set. IMG_TOP with IMG_LEFT gives 1.
SHORT CDrawCmdTarget::GetBitmapAlignment() {
    const WORD s = Owner->ImageStyle;
    // Tested before the others, so IMG_CENTRED wins over any edge bits left beside it.
    if (s & IMG_CENTRED) return 5;
    const bool centre = s & IMG_CENTRE, left = s & IMG_LEFT, right = s & IMG_RIGHT;
    if (s & IMG_TOP) return left ? 1 : right ? 3 : centre ? 2 : 0;
    if (s & IMG_BOTTOM) return left ? 7 : right ? 9 : centre ? 8 : 0;
    // With neither top nor bottom set, IMG_CENTRE means the middle row, and left or right picks
    // the side.
    if (centre && left) return 4;
    if (centre && right) return 6;
    return 0;
}
void CDrawCmdTarget::SetBitmapAlignment(SHORT v) {
    // Entry v holds the bits that GetBitmapAlignment reads back as v; 0x50, for example, is
    // IMG_TOP with IMG_LEFT, place 1. The table and the getter have to be changed together.
    static const WORD bits[10] = {0, 0x50, 0x18, 0x90, 0x48, 0x01, 0x88, 0x60, 0x28, 0xA0};
    if (v < 0 || v > 9) InvalidParameter();
    Owner->Invalidate();
    // The old placement bits go first; otherwise a move from top left to bottom right would leave
    // all four edges set.
    Owner->ImageStyle = static_cast<WORD>((Owner->ImageStyle & ~IMG_PLACEMENT) | bits[v]);
    if (!Owner->Loading) Owner->Invalidate();
}

// ---- the animation's variables --------------------------------------------------------------------

namespace {

// The name and the on/off switch of one animation kind, in the order of the
// automation's members.
struct AnimationSlot {
    // Both pointers lead into the object's CDynamicDrawObj and are valid only as long as that
    // exists; a slot is meant to be used at once and not kept.
    CString* name;
    bool* enabled;
    bool moves;  // the kind moves or resizes the object
};

// Maps the automation's kind numbers to fields. Kinds 4 and 5 are two names in FC that share one
// switch, so the later write to either decides it. Numbers outside 0 to 13 fall through to CM, so
// a new kind needs its own case before the default.
AnimationSlot Slot(CDynamicDrawObj& d, int kind) {
    switch (kind) {
    case 0: return {&d.Visible.Var, &d.Visible.enabled, false};
    case 1: return {&d.BG.Var, &d.BG.enabled, false};
    case 2: return {&d.EG.Var, &d.EG.enabled, false};
    case 3: return {&d.LT.Var, &d.LT.enabled, false};
    case 4: return {&d.FC.Var, &d.FC.enabled, false};
    case 5: return {&d.FC.VarL, &d.FC.enabled, false};
    case 6: return {&d.MX.Var, &d.MX.enabled, true};
    case 7: return {&d.MY.Var, &d.MY.enabled, true};
    case 8: return {&d.SX.Var, &d.SX.enabled, true};
    case 9: return {&d.SY.Var, &d.SY.enabled, true};
    case 10: return {&d.EX.Var, &d.EX.enabled, true};
    case 11: return {&d.EY.Var, &d.EY.enabled, true};
    case 12: return {&d.Scale.Var, &d.Scale.enabled, true};
    case 13: return {&d.BList.Var, &d.BList.enabled, false};
    default: return {&d.CM.Var, &d.CM.enabled, true};
    }
}

CDynamicDrawObj& EnsureDynamics(CDrawObj& o) {
    // Created on the first write; the getters only test for it, so that reading a property does
    // not give an object animations.
    if (!o.Dynamics) o.Dynamics = new CDynamicDrawObj(&o);
    return *o.Dynamics;
}

// A running object links the animation's variables again, so that the new
// name takes the place of the old one (its in-use mark goes with it).
CDBVariableObj* Relink(CDrawObj& o, const CString& name) {
    // Null also tells the callers that there is no running link whose value they would have to
    // apply.
    if (!o.Running || !o.Dynamics) return nullptr;
    // Stop and Start link all of the object's animations again, not just the changed one.
    o.Dynamics->Stop();
    o.Dynamics->Start(&o, FALSE);
    BYTE bit = 255;
    // The links themselves were made by Start; this lookup only finds the variable for the caller,
    // and its bit is not used any further.
    CDBVariableObj* variable = name.IsEmpty() ? nullptr : o.GetVariable(name, bit);
    if (variable) o.EnsurePendingChanges();
    return variable;
}

}  // namespace

// Empty while the object has no animations at all.
BSTR CDrawCmdTarget::GetAnimationVariable(int kind) {
    return Text(Owner->Dynamics ? *Slot(*Owner->Dynamics, kind).name : CString());
}
// Name and switch are filled in before Relink, because Start has to find the new values. An empty
// name switches the animation off.
void CDrawCmdTarget::SetAnimationVariable(int kind, LPCTSTR v) {
    AnimationSlot slot = Slot(EnsureDynamics(*Owner), kind);
    *slot.name = Str(v);
    *slot.enabled = !slot.name->IsEmpty();
    CDBVariableObj* variable = Relink(*Owner, *slot.name);
    // Kinds that move or resize the object get the variable's present value applied at once,
    // rather than at its next change.
    if (variable && slot.moves) Owner->OnVariableValueChanged(variable);
}
BSTR CDrawCmdTarget::GetLinkedTextFormat() { return Text(Owner->Dynamics ? Owner->Dynamics->LT.Format : CString()); }
void CDrawCmdTarget::SetLinkedTextFormat(LPCTSTR v) {
    EnsureDynamics(*Owner).LT.Format = Str(v);
    // The format alone changes no value, so the variable is reported as changed to have the text
    // made again. Dynamics exists for certain here, as EnsureDynamics ran just before.
    if (CDBVariableObj* variable = Relink(*Owner, Owner->Dynamics->LT.Var)) Owner->OnVariableValueChanged(variable);
}
BSTR CDrawCmdTarget::GetLinkedTextFormatVariable() {
    return Text(Owner->Dynamics ? Owner->Dynamics->LT.fmtvar : CString());
}
void CDrawCmdTarget::SetLinkedTextFormatVariable(LPCTSTR v) {
    EnsureDynamics(*Owner).LT.fmtvar = Str(v);
    // Relink is given LT.Var and not the new format variable: the value that must be shown again
    // is that of the text.
    if (CDBVariableObj* variable = Relink(*Owner, Owner->Dynamics->LT.Var)) Owner->OnVariableValueChanged(variable);
}

// ---- further attributes ------------------------------------------------------------------------------

BSTR CDrawCmdTarget::GetDefStructNameAbsolute() {
    // Reads and writes the container's name when there is one, otherwise the object's own. This
    // goes up one level only, while CursorPosToObjectPos climbs to the outermost container.
    CDrawObj* container = Owner->Container ? Owner->Container : Owner;
    return Text(container->DefStruct);
}
void CDrawCmdTarget::SetDefStructNameAbsolute(LPCTSTR v) {
    CDrawObj* container = Owner->Container ? Owner->Container : Owner;
    container->DefStruct = Str(v);
}
SHORT CDrawCmdTarget::GetShadowXOffset() { return static_cast<SHORT>(Owner->ShadowOX); }
// Two redraws, since the shadow leaves one area and enters another.
void CDrawCmdTarget::SetShadowXOffset(SHORT v) {
    Owner->Invalidate();
    Owner->SetShadowOffsetX(v);
    Owner->Invalidate();
}
SHORT CDrawCmdTarget::GetShadowYOffset() { return static_cast<SHORT>(Owner->ShadowOY); }
void CDrawCmdTarget::SetShadowYOffset(SHORT v) {
    Owner->Invalidate();
    Owner->SetShadowOffsetY(v);
    Owner->Invalidate();
}

namespace {
// Null when the object has no screen or its screen has no view at the moment; callers test for
// both at once.
CWnd* ViewOf(CDrawObj& o) { return o.GetScreen() ? o.GetScreen()->GetViewWindow() : nullptr; }
}  // namespace

// The capture belongs to the view's window and not to one object, so every object of the same
// screen gets the same answer.
BOOL CDrawCmdTarget::GetMouseCapture() {
    CWnd* view = ViewOf(*Owner);
    return Bool(view && view->GetSafeHwnd() && ::GetCapture() == view->GetSafeHwnd());
}
// Releasing does not ask who took the capture; taking it needs a view and is otherwise skipped
// without an error.
void CDrawCmdTarget::SetMouseCapture(BOOL v) {
    if (!v) {
        ::ReleaseCapture();
        return;
    }
    if (CWnd* view = ViewOf(*Owner)) view->SetCapture();
}

// ---- navigation ---------------------------------------------------------------------------------------

LPDISPATCH CDrawCmdTarget::GetSynopticObject() {
    return Owner->GetScreen() ? Owner->GetScreen()->GetAutomationDispatch() : nullptr;
}
// Takes the last entry, where GetAutomationInfo puts the object itself. The entries carry no
// reference for the script, so one is added here.
LPDISPATCH CDrawCmdTarget::GetObjectInterface() {
    CPtrArray dispatches;
    CStringArray names, events;
    Owner->GetAutomationInfo(dispatches, names, events);
    auto* last = dispatches.GetSize() ? static_cast<IDispatch*>(dispatches[dispatches.GetSize() - 1]) : nullptr;
    if (last) last->AddRef();
    return last;
}
// Null when nothing of that name lies inside; otherwise the inner object's dispatch with a
// reference for the script.
LPDISPATCH CDrawCmdTarget::GetSubObject(LPCTSTR name) {
    CDrawObj* inner = Owner->FindSubObject(Str(name));
    return inner ? inner->GetIDispatch(TRUE) : nullptr;
}
// Stands behind GetActiveXObject in the dispatch map: the member can still be called and answers
// with nothing.
LPDISPATCH CDrawCmdTarget::GetNull() { return nullptr; }
LPDISPATCH CDrawCmdTarget::GetNullOf(LPCTSTR) { return nullptr; }

// ---- the cursor ------------------------------------------------------------------------------------------

namespace {
// The cursor in the client coordinates of the screen's first view; false
// without a view.
bool CursorInView(CDrawObj& o, POINT& p) {
    CWnd* view = ViewOf(o);
    if (!view) return false;
    if (!::GetCursorPos(&p)) {
        // When the system cannot give the position, the one that came with the last message is
        // used.
        const DWORD at = GetMessagePos();
        // The cast to SHORT keeps the sign: on a monitor left of the main one, x may be -10, which
        // LOWORD delivers as 65526.
        p = POINT{static_cast<SHORT>(LOWORD(at)), static_cast<SHORT>(HIWORD(at))};
    }
    view->ScreenToClient(&p);
    return true;
}
// Scripts may leave an output out; a null target is skipped.
void Put(SHORT* target, LONG value) {
    if (target) *target = static_cast<SHORT>(value);
}
}  // namespace

BOOL CDrawCmdTarget::IsCursorOnObject() {
    POINT p{};
    if (!CursorInView(*Owner, p)) return 0;
    // Visible together with its containers, hit by the point, and not covered by an object above.
    // The screen can be used without a test, as CursorInView succeeds only with a view that came
    // from it.
    return Bool(Owner->IsVisibleInChain() && Owner->HitTest(p) && !Owner->GetScreen()->IsPointCoveredAbove(Owner, p));
}
void CDrawCmdTarget::GetCursorPos(SHORT* x, SHORT* y) {
    POINT p{};
    // Without a view the script's variables keep their old contents.
    if (!CursorInView(*Owner, p)) return;
    Put(x, p.x);
    Put(y, p.y);
}
// Measured from the drawn top left corner in pixels of the view. A container's scaling is still in
// these numbers; CursorPosToObjectPos takes it out.
void CDrawCmdTarget::GetCursorPosInObject(SHORT* x, SHORT* y) {
    POINT p{};
    if (!CursorInView(*Owner, p)) return;
    Put(x, p.x - Owner->DrawRect.left);
    Put(y, p.y - Owner->DrawRect.top);
}
void CDrawCmdTarget::CursorPosToObjectPos(SHORT* x, SHORT* y) {
    // Inside a scaled container: the drawn size of the outermost container
    // over its design size.
    double fx = 1.0, fy = 1.0;
    // An object may be entered as its own container, which counts as having none. The loop below
    // has the same test, as it would otherwise never end.
    CDrawObj* outer = Owner->Container && Owner->Container != Owner ? Owner->Container : nullptr;
    while (outer && outer->Container && outer->Container != outer) outer = outer->Container;
    // ZoomedRect is valid only when it has been taken; without it both factors stay 1 and the
    // coordinates are merely passed through.
    if (outer && outer->DesignRectTaken) {
        const RECT& d = outer->ZoomedRect;
        const RECT& r = outer->DrawRect;
        // An empty design rectangle would mean a division by zero. The absolute value keeps a
        // mirrored container from turning the sign.
        if (d.right != d.left) fx = std::abs(double(r.right - r.left) / (d.right - d.left));
        if (d.bottom != d.top) fy = std::abs(double(r.bottom - r.top) / (d.bottom - d.top));
    }
    // Works in place on the caller's numbers. A container designed 200 wide and drawn 400 wide
    // gives a factor of 2, so 50 becomes 25. A factor of 0, from a container drawn without extent,
    // leaves the number as it is.
    if (x && fx) *x = static_cast<SHORT>(RoundHalfAway(*x / fx));
    if (y && fy) *y = static_cast<SHORT>(RoundHalfAway(*y / fy));
}

// ---- the drawing order ---------------------------------------------------------------------------------

namespace {
// The codes are those passed by the four members below: 0 and 1 for one step back or forward, 2
// and 3 for all the way. The redraw is asked for only when the screen did move the object.
BOOL Move(CDrawObj& o, int move) {
    IDrawScreen* screen = o.GetScreen();
    if (!screen || !screen->MoveInDrawingOrder(&o, move)) return 0;
    o.Invalidate();
    return -1;
}
}  // namespace

BOOL CDrawCmdTarget::ZOrderMoveBack() { return Move(*Owner, 0); }
BOOL CDrawCmdTarget::ZOrderMoveForward() { return Move(*Owner, 1); }
BOOL CDrawCmdTarget::ZOrderMoveToBack() { return Move(*Owner, 2); }
BOOL CDrawCmdTarget::ZOrderMoveToFront() { return Move(*Owner, 3); }

// ---- angles ----------------------------------------------------------------------------------------------

void CDrawCmdTarget::ConvertAngleToPoint(SHORT xOffset, SHORT yOffset, double angle, double radius, SHORT* x,
                                         SHORT* y) {
    // Degrees to radians: the factor is pi / 180.
    const double a = angle * 0.017453292519943295;
    // Angles grow counter-clockwise on the screen, whose y grows downwards.
    Put(x, xOffset + static_cast<LONG>(std::trunc(std::cos(a) * radius)));
    // Subtracted for that reason: offset 100, 100 with an angle of 90 and a radius of 50 gives x
    // 100 and y 50, above the centre. Fractions are cut towards zero, not rounded.
    Put(y, yOffset - static_cast<LONG>(std::trunc(std::sin(a) * radius)));
}
double CDrawCmdTarget::ConvertPointToAngle(SHORT xOffset, SHORT yOffset, SHORT x, SHORT y) {
    return AngleOfVector(double(x - xOffset), double(y - yOffset));
}

// ---- the screen ------------------------------------------------------------------------------------------

BOOL CDrawCmdTarget::CloseThisSynoptic() {
    // The answer is False in every case, so it does not tell whether there was a screen to close.
    if (IDrawScreen* screen = Owner->GetScreen()) screen->CloseFromObject();
    return 0;
}
// Accepts its arguments and does nothing, so a script that calls it runs on.
void CDrawCmdTarget::PrintThisSynoptic(SHORT, const VARIANT&) {}

// ---- constants --------------------------------------------------------------------------------------

BSTR CDrawCmdTarget::GetEmptyText() { return Text(CString()); }
// The writing half of properties with a fixed value, such as MetaFile and ToolTip: the value is
// taken without effect or error, and reading gives an empty text again.
void CDrawCmdTarget::SetIgnoredText(LPCTSTR) {}
SHORT CDrawCmdTarget::GetZero() { return 0; }
// Used the same way for numbers, beside GetZero for Rotation and beside GetMinusOne for
// DrawingState.
void CDrawCmdTarget::SetIgnoredShort(SHORT) {}
BOOL CDrawCmdTarget::GetFalse() { return 0; }
// The fixed answer of CenterRotation, in automation's form of True.
BOOL CDrawCmdTarget::GetTrue() { return -1; }
void CDrawCmdTarget::SetIgnoredBool(BOOL) {}
SHORT CDrawCmdTarget::GetMinusOne() { return -1; }

// Every member keeps the identifier scripts compiled against.
BEGIN_DISPATCH_MAP(CDrawCmdTarget, CCmdTarget)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "EdgeColor", 1, GetEdgeColor, SetEdgeColor, VT_I4)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "BackColor", 2, GetBackColor, SetBackColor, VT_I4)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "FillColor", 3, GetFillColor, SetFillColor, VT_I4)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "PenWidth", 4, GetPenWidth, SetPenWidth, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "FontName", 14, GetFontName, SetFontName, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "FontHeight", 15, GetFontHeight, SetFontHeight, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "AdaptFontSize", 27, GetAdaptFontSize, SetAdaptFontSize, VT_BOOL)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "Font3D", 28, GetFont3D, SetFont3D, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "AlignFont", 29, GetAlignFont, SetAlignFont, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "BorderType", 56, GetBorderType, SetBorderType, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "FontItalic", 60, GetFontItalic, SetFontItalic, VT_BOOL)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "FontBold", 61, GetFontBold, SetFontBold, VT_BOOL)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "FontEscapement", 64, GetFontEscapement, SetFontEscapement, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "BackColorHue", 72, GetBackColorHue, SetBackColorHue, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "BackColorSaturation", 73, GetBackColorSaturation, SetBackColorSaturation, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "BackColorBrightness", 74, GetBackColorBrightness, SetBackColorBrightness, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "PenColorHue", 75, GetPenColorHue, SetPenColorHue, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "PenColorSaturation", 76, GetPenColorSaturation, SetPenColorSaturation, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "PenColorBrightness", 77, GetPenColorBrightness, SetPenColorBrightness, VT_I2)
DISP_FUNCTION_ID(CDrawCmdTarget, "ResetColors", 116, ResetColors, VT_EMPTY, VTS_NONE)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "FontCharSet", 88, GetFontCharSet, SetFontCharSet, VT_I2)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetXMLSettings", 133, GetXMLSettings, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetCommandsInterfaceOnRelease", 155, GetCommandsInterfaceOnRelease, VT_DISPATCH,
                 VTS_NONE)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "AlignFontOffsetX", 159, GetAlignFontOffsetX, SetAlignFontOffsetX, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "AlignFontOffsetY", 160, GetAlignFontOffsetY, SetAlignFontOffsetY, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "MetaFile", 6, GetEmptyText, SetIgnoredText, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "Rotation", 7, GetZero, SetIgnoredShort, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "LineStartingX", 8, GetLineStartingX, SetLineStartingX, VT_I4)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "LineStartingY", 9, GetLineStartingY, SetLineStartingY, VT_I4)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "LineEndingX", 10, GetLineEndingX, SetLineEndingX, VT_I4)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "LineEndingY", 11, GetLineEndingY, SetLineEndingY, VT_I4)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "Xpos", 12, GetXPos, SetXPos, VT_I4)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "Ypos", 13, GetYPos, SetYPos, VT_I4)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "BackBrushPattern", 16, GetBackBrushPattern, SetBackBrushPattern, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "FillBrushPattern", 17, GetFillBrushPattern, SetFillBrushPattern, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "PenVisible", 18, GetPenVisible, SetPenVisible, VT_BOOL)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "BackBrushVisible", 19, GetBackBrushVisible, SetBackBrushVisible, VT_BOOL)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "PenStyle", 20, GetPenStyle, SetPenStyle, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "BitmapTransparentColor", 23, GetBitmapTransparentColor, SetBitmapTransparentColor,
                    VT_I4)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "Title", 24, GetTitle, SetTitle, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "Width", 25, GetWidth, SetWidth, VT_I4)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "Height", 26, GetHeight, SetHeight, VT_I4)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "ObjectName", 30, GetObjectName, SetObjectName, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "FillingPercent", 31, GetFillingPercent, SetFillingPercent, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "FillingMode", 32, GetFillingMode, SetFillingMode, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "Visible", 33, GetVisible, SetVisible, VT_BOOL)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "ToolTip", 34, GetEmptyText, SetIgnoredText, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "XRotationCenter", 35, GetZero, SetIgnoredShort, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "YRotationCenter", 36, GetZero, SetIgnoredShort, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "CenterRotation", 37, GetTrue, SetIgnoredBool, VT_BOOL)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "VariableRotation", 46, GetEmptyText, SetIgnoredText, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "VariableXRotationCenter", 47, GetEmptyText, SetIgnoredText, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "VariableYRotationCenter", 48, GetEmptyText, SetIgnoredText, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "GradientFill", 55, GetGradientFill, SetGradientFill, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "Shadow", 57, GetShadow, SetShadow, VT_BOOL)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "ShadowColor", 58, GetShadowColor, SetShadowColor, VT_I4)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "GradientColor", 59, GetGradientColor, SetGradientColor, VT_I4)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "EnableExecution", 63, GetEnableExecution, SetEnableExecution, VT_BOOL)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "Hilite", 65, GetHilite, SetHilite, VT_BOOL)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "ShowFocusRectangle", 66, GetShowFocusRectangle, SetShowFocusRectangle, VT_BOOL)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "ShowHiliteRectangle", 67, GetShowHiliteRectangle, SetShowHiliteRectangle, VT_BOOL)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "DefStructName", 68, GetDefStructName, SetDefStructName, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "DrawingState", 80, GetMinusOne, SetIgnoredShort, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "DrawingStateShadow", 81, GetMinusOne, SetIgnoredShort, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "LineArrowType", 83, GetLineArrowType, SetLineArrowType, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "LineArrowHeight", 84, GetLineArrowHeight, SetLineArrowHeight, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "Look3D", 85, GetFalse, SetIgnoredBool, VT_BOOL)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "Look3DPressed", 86, GetFalse, SetIgnoredBool, VT_BOOL)
DISP_FUNCTION_ID(CDrawCmdTarget, "ScaleObject", 90, ScaleObject, VT_EMPTY, VTS_I2)
DISP_FUNCTION_ID(CDrawCmdTarget, "MoveObject", 91, MoveObject, VT_EMPTY, VTS_I2 VTS_I2 VTS_I2 VTS_I2)
DISP_FUNCTION_ID(CDrawCmdTarget, "OffsetObject", 92, OffsetObject, VT_EMPTY, VTS_I2 VTS_I2)
DISP_FUNCTION_ID(CDrawCmdTarget, "InflateObject", 93, InflateObject, VT_EMPTY, VTS_I2 VTS_I2)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetContainerObject", 94, GetContainerObject, VT_DISPATCH, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetOnScreenPosition", 110, GetOnScreenPosition, VT_EMPTY,
                 VTS_PI4 VTS_PI4 VTS_PI4 VTS_PI4)
DISP_FUNCTION_ID(CDrawCmdTarget, "IsGlobalObjectName", 119, IsGlobalObjectName, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetUniqueObjectID", 120, GetUniqueObjectID, VT_I4, VTS_NONE)
DISP_PROPERTY_PARAM_ID(CDrawCmdTarget, "Prop", 135, GetProp, SetProp, VT_BSTR, VTS_BSTR)
DISP_PROPERTY_PARAM_ID(CDrawCmdTarget, "SynapseValue", 138, GetSynapseValue, SetSynapseValue, VT_VARIANT, VTS_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "Transparency", 142, GetZero, SetIgnoredShort, VT_I2)
DISP_FUNCTION_ID(CDrawCmdTarget, "LoadExtSettings", 143, LoadExtSettings, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "SaveExtSettings", 144, SaveExtSettings, VT_BOOL, VTS_NONE)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "ExtSettingsFile", 145, GetExtSettingsFile, SetExtSettingsFile, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "EnableVariable", 156, GetEnableVariable, SetEnableVariable, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "StatusVariable", 157, GetStatusVariable, SetStatusVariable, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "ObjectPublicName", 158, GetObjectPublicName, SetObjectPublicName, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "AntialiasingFont", 161, GetFalse, SetIgnoredBool, VT_BOOL)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetAliasListName", 162, GetAliasListName, VT_BSTR, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetAlias", 163, GetAlias, VT_BSTR, VTS_BSTR VTS_BOOL)
DISP_FUNCTION_ID(CDrawCmdTarget, "SetAlias", 164, SetAlias, VT_BOOL, VTS_BSTR VTS_BSTR)
DISP_FUNCTION_ID(CDrawCmdTarget, "RemoveAlias", 165, RemoveAlias, VT_BOOL, VTS_BSTR)
DISP_FUNCTION_ID(CDrawCmdTarget, "RemoveAllAliases", 166, RemoveAllAliases, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetAliasListValue", 167, GetAliasListValue, VT_BSTR, VTS_NONE)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "BitmapID", 5, GetBitmapID, SetBitmapID, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "BitmapTransparent", 21, GetBitmapTransparent, SetBitmapTransparent, VT_BOOL)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "BitmapStretched", 22, GetBitmapStretched, SetBitmapStretched, VT_BOOL)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "VariableVisible", 38, GetVariableVisible, SetVariableVisible, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "VariableBackColor", 39, GetVariableBackColor, SetVariableBackColor, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "VariableEdgeColor", 40, GetVariableEdgeColor, SetVariableEdgeColor, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "VariableLinkedText", 41, GetVariableLinkedText, SetVariableLinkedText, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "VariableFillColor", 42, GetVariableFillColor, SetVariableFillColor, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "VariableFilling", 43, GetVariableFilling, SetVariableFilling, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "VariableMoveX", 44, GetVariableMoveX, SetVariableMoveX, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "VariableMoveY", 45, GetVariableMoveY, SetVariableMoveY, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "VariableStartingX", 49, GetVariableStartingX, SetVariableStartingX, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "VariableStartingY", 50, GetVariableStartingY, SetVariableStartingY, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "VariableEndingX", 51, GetVariableEndingX, SetVariableEndingX, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "VariableEndingY", 52, GetVariableEndingY, SetVariableEndingY, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "VariableScaling", 53, GetVariableScaling, SetVariableScaling, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "VariableBitmapList", 54, GetVariableBitmapList, SetVariableBitmapList, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "MouseCapture", 62, GetMouseCapture, SetMouseCapture, VT_BOOL)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "DefStructNameAbsolute", 69, GetDefStructNameAbsolute, SetDefStructNameAbsolute,
                    VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "LinkedTextFormat", 70, GetLinkedTextFormat, SetLinkedTextFormat, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "ShadowXOffset", 78, GetShadowXOffset, SetShadowXOffset, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "ShadowYOffset", 79, GetShadowYOffset, SetShadowYOffset, VT_I2)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetSubObject", 89, GetSubObject, VT_DISPATCH, VTS_BSTR)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetSynopticObject", 95, GetSynopticObject, VT_DISPATCH, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "IsCursorOnObject", 96, IsCursorOnObject, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetCursorPos", 97, GetCursorPos, VT_EMPTY, VTS_PI2 VTS_PI2)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetCursorPosInObject", 98, GetCursorPosInObject, VT_EMPTY, VTS_PI2 VTS_PI2)
DISP_FUNCTION_ID(CDrawCmdTarget, "CursorPosToObjectPos", 99, CursorPosToObjectPos, VT_EMPTY, VTS_PI2 VTS_PI2)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetActiveXObject", 100, GetNull, VT_DISPATCH, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "ZOrderMoveBack", 101, ZOrderMoveBack, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "ZOrderMoveForward", 102, ZOrderMoveForward, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "ZOrderMoveToBack", 103, ZOrderMoveToBack, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "ZOrderMoveToFront", 104, ZOrderMoveToFront, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "CloseThisSynoptic", 107, CloseThisSynoptic, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "PrintThisSynoptic", 108, PrintThisSynoptic, VT_EMPTY, VTS_I2 VTS_VARIANT)
DISP_FUNCTION_ID(CDrawCmdTarget, "ConvertAngleToPoint", 117, ConvertAngleToPoint, VT_EMPTY,
                 VTS_I2 VTS_I2 VTS_R8 VTS_R8 VTS_PI2 VTS_PI2)
DISP_FUNCTION_ID(CDrawCmdTarget, "ConvertPointToAngle", 118, ConvertPointToAngle, VT_R8, VTS_I2 VTS_I2 VTS_I2 VTS_I2)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetObjectInterface", 134, GetObjectInterface, VT_DISPATCH, VTS_NONE)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "VariableComposedMovement", 141, GetVariableComposedMovement,
                    SetVariableComposedMovement, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "LinkedTextFormatVariable", 150, GetLinkedTextFormatVariable,
                    SetLinkedTextFormatVariable, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "BitmapAlignment", 151, GetBitmapAlignment, SetBitmapAlignment, VT_I2)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "BitmapOffsetX", 152, GetBitmapOffsetX, SetBitmapOffsetX, VT_I4)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "BitmapOffsetY", 153, GetBitmapOffsetY, SetBitmapOffsetY, VT_I4)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "BitmapKeepAspectRatio", 154, GetBitmapKeepAspectRatio, SetBitmapKeepAspectRatio,
                    VT_BOOL)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "EmbeddedSynoptic", 71, GetEmbeddedSynoptic, SetEmbeddedSynoptic, VT_BSTR)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "SynapsisVisible", 82, GetSynapsisVisible, SetSynapsisVisible, VT_BOOL)
DISP_PROPERTY_EX_ID(CDrawCmdTarget, "AutoRepeatClick", 87, GetAutoRepeatClick, SetAutoRepeatClick, VT_I2)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetSubTrendObject", 105, GetSubTrendObject, VT_DISPATCH, VTS_BSTR)
DISP_FUNCTION_ID(CDrawCmdTarget, "EnableVariableEvent", 106, EnableVariableEvent, VT_BOOL, VTS_BSTR VTS_BOOL)
DISP_FUNCTION_ID(CDrawCmdTarget, "ShowPropList", 109, ShowPropList, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "AddPolyPoint", 111, AddPolyPoint, VT_BOOL, VTS_I2 VTS_I2 VTS_I2)
DISP_FUNCTION_ID(CDrawCmdTarget, "DeletePolyPoint", 112, DeletePolyPoint, VT_BOOL, VTS_I2)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetNumPolyPoints", 113, GetNumPolyPoints, VT_I2, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetPolyPointOnScreenX", 114, GetPolyPointOnScreenX, VT_I2, VTS_I2)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetPolyPointOnScreenY", 115, GetPolyPointOnScreenY, VT_I2, VTS_I2)
DISP_FUNCTION_ID(CDrawCmdTarget, "HasSynapsis", 121, HasSynapsis, VT_BOOL, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetSynapsePoint", 122, GetSynapsePoint, VT_BOOL, VTS_BSTR VTS_PI2 VTS_PI2)
DISP_FUNCTION_ID(CDrawCmdTarget, "IsSynapseConnected", 123, IsSynapseConnected, VT_BOOL, VTS_BSTR)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetNumConnectionsOnSynapse", 124, GetNumConnectionsOnSynapse, VT_I2, VTS_BSTR)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetObjectConnectedOnSynapse", 125, GetObjectConnectedOnSynapse, VT_DISPATCH,
                 VTS_BSTR VTS_I2)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetNumSynapsis", 126, GetNumSynapsis, VT_I2, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetSynapseName", 127, GetSynapseName, VT_BSTR, VTS_I2)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetTrendObject", 128, GetTrendObject, VT_DISPATCH, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "SynapsePassExecution", 129, SynapsePassExecution, VT_EMPTY, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetConnectorObjectConnected", 130, GetConnectorObjectConnected, VT_DISPATCH,
                 VTS_BSTR VTS_I2)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetGaugeObject", 131, GetGaugeObject, VT_DISPATCH, VTS_NONE)
DISP_FUNCTION_ID(CDrawCmdTarget, "GetSubGaugeObject", 132, GetSubGaugeObject, VT_DISPATCH, VTS_BSTR)
DISP_PROPERTY_PARAM_ID(CDrawCmdTarget, "PolyPointX", 136, GetPolyPointX, SetPolyPointX, VT_I2, VTS_I2)
DISP_PROPERTY_PARAM_ID(CDrawCmdTarget, "PolyPointY", 137, GetPolyPointY, SetPolyPointY, VT_I2, VTS_I2)
DISP_PROPERTY_PARAM_ID(CDrawCmdTarget, "SynapseBackColor", 139, GetSynapseBackColor, SetSynapseBackColor, VT_I4,
                       VTS_BSTR)
DISP_PROPERTY_PARAM_ID(CDrawCmdTarget, "SynapseValueFromID", 140, GetSynapseValueFromID, SetSynapseValueFromID,
                       VT_VARIANT, VTS_I2)
END_DISPATCH_MAP()
