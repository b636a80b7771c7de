// The base object in run mode: aliases, variable links, start and stop, the
// change path, visibility, commands and timers, and the lists of texts and
// variable names that translation and renaming work through.
#include "platform/platform.h"

#include "runtime/drawing/core/DrawObj.h"

#include "runtime/drawing/core/Anchors.h"

#include "runtime/drawing/core/CodeBlocks.h"
#include "runtime/drawing/core/DynamicDrawObj.h"

#include "platform/com/Variant.h"
#include "platform/gdi/gdi.h"
#include "platform/mfc/SyncObjects.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/drawing/core/DrawKindHooks.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

// The screen an object inside an embedded screen stands in: the copy that its
// embedding object holds (the embedder, not the copy, is the child's
// Parent). None for an object placed directly on its screen.
static IDrawScreen* InnerScreenOf(const CDrawObj& object) {
    if (!object.Parent) return nullptr;
    // An embedder is asked for the screen it holds. For another parent its screen counts only if
    // it differs from the object's own, so that callers do not search the same screen twice.
    if (auto* embedded = dynamic_cast<IEmbeddedScreenObject*>(object.Parent)) return embedded->GetInnerScreen();
    return object.Parent->Screen != object.Screen ? object.Parent->Screen : nullptr;
}

// ---- aliases ---------------------------------------------------------------------

static void NormaliseAliasMarks(CString& text) {
    text.Replace(u"&lt;&lt;", u"<<");
    text.Replace(u"&gt;&gt;", u">>");
}

// The result is -1 when no mark is left or there is no screen to ask, 0 when a name was read but
// not resolved, 1 when an object's alias table supplied the value, and 2 when a screen knows the
// alias. The position is where the search starts on entry; on return it lies where the caller can
// look for the next mark.
int CDrawObj::ReplaceNextAlias(CString& text, CString& name, int& position, CString* value, BOOL ownTablesOnly,
                               BOOL collect) {
    NormaliseAliasMarks(text);
    name.Empty();
    const int start = position;
    const int open = text.Find(u"<<", position);
    if (open < 0) return -1;
    const int first = open + 2;
    if (first >= text.GetLength()) {
        // The text ends right after the opening mark: the name is empty and the position is kept
        // inside the text.
        position = text.GetLength() > 0 ? text.GetLength() - 1 : 0;
        name = text.Mid(first);
        return 0;
    }
    // The first character after "<<" always belongs to the name.
    const int close = text.Find(u">>", first + 1);
    // Without a closing mark the rest of the text is taken as the name, and nothing is replaced.
    if (close < 0) {
        position = text.GetLength() - 1;
        name = text.Mid(first);
        return 0;
    }
    // In "A<<Pump>>B" the mark opens at 1, the name starts at 3 and the closing mark is at 7, so
    // Mid(3, 4) gives "Pump" and the mark to replace is "<<Pump>>".
    position = close;
    name = text.Mid(first, close - first);
    const CString mark = u"<<" + name + u">>";

    auto substitute = [&](CString replacement) {
        // Empty values are passed over by the lookups below, so this literal is how an alias can
        // stand for empty text.
        if (replacement == u"(null)") replacement.Empty();
        // Replaces each occurrence of the mark in the whole text, so a name used several times is
        // resolved in one step.
        text.Replace(mark, replacement);
        position = start + replacement.GetLength();
        if (value) *value = replacement;
    };

    CString found;
    // An empty entry counts as not found, and the search goes on with the parents and the screens.
    if (AliasesList && AliasesList->Lookup(name, found) && !found.IsEmpty()) {
        substitute(found);
        return 1;
    }
    if (ownTablesOnly) return 0;
    if (VisibilityParent && VisibilityParent != this) {
        // The position already stands on the closing mark; it is set back so that the parent finds
        // the same mark again.
        position = start;
        // An embedded screen lends the aliases set on it, and the search goes
        // on with the screen inside it, not with the embedder's own chain.
        if (!dynamic_cast<IEmbeddedScreenObject*>(VisibilityParent))
            return VisibilityParent->ReplaceNextAlias(text, name, position, value, FALSE, collect);
        const int result = VisibilityParent->ReplaceNextAlias(text, name, position, value, TRUE, collect);
        // A parent result of 0 means that the embedder's own table has no value, and the inner
        // screen is asked next.
        if (result != 0) return result;
    }
    IDrawScreen* inner = InnerScreenOf(*this);
    if (!inner && !Screen) return -1;
    // The inner screen comes first, so its alias hides one of the same name on the showing screen.
    for (IDrawScreen* screen : {inner, Screen}) {
        if (!screen) continue;
        CString screenValue;
        const bool has = screen->GetAlias(name, screenValue);
        // While collecting, a screen alias is recognised but its mark stays in the text, even if
        // its value is empty. Values from object tables have been written in above regardless of
        // this flag.
        if (collect) {
            if (has) return 2;
            continue;
        }
        if (has && !screenValue.IsEmpty()) {
            substitute(screenValue);
            return 2;
        }
    }
    return 0;
}

void CDrawObj::ReplaceAliases(CString& text, BOOL collect) {
    // No alias mark, plain or escaped: nothing to replace (and no name to
    // make for a message).
    if (text.Find(u"<<") < 0 && text.Find(u'&') < 0) return;
    CString own;
    GetName(own);
    CString containerName = own;
    if (Container && Container != this) Container->GetName(containerName);
    int position = 0;
    // An alias whose value names itself would loop for ever: the number of
    // steps is bounded.
    for (int step = 0; step < 1000; ++step) {
        CString alias, value;
        const int result = ReplaceNextAlias(text, alias, position, &value, FALSE, collect);
        if (result == -1) break;
        // In collect mode an unresolved name is no error, so it is not logged.
        if (result == 0 && !collect) {
            RegisterAnimationStrings();
            GetGlobalData().LogSystemMessage(1500, 1, alias.GetString(), own.GetString(), containerName.GetString());
        }
        // The screen records the container rather than the part inside it as the user of the
        // alias.
        if (result == 2 && Screen) Screen->AddAliasUser(alias, Container ? Container : this);
        // An unresolved mark is skipped here, because the position was left on its closing ">>"
        // and the search runs forward from there.
        position = text.Find(u"<<", std::max(position, 0));
        if (position < 0) break;
    }
}

void CDrawObj::GetUsedAliases(CMapStringToString& map) {
    CMapStringToString keys;
    GetTextStrings(keys);
    GetVariableNames(keys);
    for (POSITION pos = keys.GetStartPosition(); pos;) {
        CString key, unused;
        keys.GetNextAssoc(pos, key, unused);
        // The marks are resolved in a copy, so the object's own texts stay as they are.
        CString copy = key;
        int position = 0;
        for (int step = 0; step < 1000; ++step) {
            CString name, value;
            const int result = ReplaceNextAlias(copy, name, position, &value, TRUE, FALSE);
            if (result == -1) break;
            // An alias set on this object is listed with its value, any other with an empty
            // string. A name met again overwrites its earlier entry.
            if (!name.IsEmpty()) map.SetAt(name, result == 1 ? value : CString());
            position = copy.Find(u"<<", std::max(position, 0));
            if (position < 0) break;
        }
    }
}

// Writes the values of object alias tables into the object's texts and variable names for good.
// The strings are gathered first, the changed ones are mapped from old to new, and both replace
// methods then work through that one map.
void CDrawObj::ApplyAliases() {
    CMapStringToString map;
    GetTextStrings(map);
    GetVariableNames(map);
    CMapStringToString changed;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        CString key, unused;
        map.GetNextAssoc(pos, key, unused);
        CString copy = key;
        // Collect mode leaves the marks of screen aliases in place, so these can still be resolved
        // later with the values valid then.
        ReplaceAliases(copy, TRUE);
        if (copy != key) changed.SetAt(key, copy);
    }
    ReplaceTextStrings(changed);
    ReplaceVariableNames(changed);
}

// ---- variables -----------------------------------------------------------------------

void CDrawObj::ReportVariableNotFound(UINT actionId, const CString& name) {
    if (!Screen) return;
    CString own;
    GetName(own);
    RegisterAnimationStrings();
    // Formatted only: the message is logged once, below.
    const CString action = FormatResourceString(actionId);
    const CString text = FormatResourceString(1519, name.GetString(), action.GetString(), own.GetString(),
                                              Screen->GetTypeText().GetString());
    // A client copy hands the text to its screen's queue for the client; otherwise it goes to the
    // system log.
    if (Screen->IsClientCopy())
        Screen->QueueClientErrorMessage(text);
    else
        GetGlobalData().LogSystemText(text, -1);
}

// Resolves the aliases in the name, then asks the inner screen and after it the showing screen.
// The result is null if neither knows the variable; reporting that is left to the caller, except
// for a missing structure.
CDBVariableObj* CDrawObj::GetVariable(const CString& name, BYTE& bit) {
    bit = 255;
    CString copy = name;
    ReplaceAliases(copy, FALSE);
    // The reference is taken by value, so that the second lookup starts from the same text and not
    // from what the first screen made of it.
    auto lookUp = [&](IDrawScreen* screen, CString reference, bool& stop) -> CDBVariableObj* {
        screen->ResolveAliasedName(reference);
        // ":Member" takes the structure of the object or its containers.
        if (reference.Find(u':') == 0) {
            CString structure;
            // The object's own structure wins, then the visibility parent's, then the container's.
            if (!DefStruct.IsEmpty())
                structure = DefStruct;
            else if (VisibilityParent && !VisibilityParent->DefStruct.IsEmpty())
                structure = VisibilityParent->DefStruct;
            else if (Container && !Container->DefStruct.IsEmpty())
                structure = Container->DefStruct;
            if (structure.IsEmpty()) {
                ReportVariableNotFound(1528, name);
                // Stops the second lookup, which would fail in the same way and report the missing
                // structure again.
                stop = true;
                return nullptr;
            }
            ReplaceAliases(structure, FALSE);
            screen->ResolveAliasedName(structure);
            // With the structure "Tank1" the reference ":Level" loses its colon through Mid(1) and
            // becomes "Tank1:Level".
            reference = structure + u":" + reference.Mid(1);
        }
        return screen->GetVariableReference(reference, bit);
    };
    bool stop = false;
    IDrawScreen* inner = InnerScreenOf(*this);
    if (inner) {
        if (CDBVariableObj* variable = lookUp(inner, copy, stop)) return variable;
        if (stop) return nullptr;
    }
    if (!Screen) return nullptr;
    return lookUp(Screen, copy, stop);
}

// ---- run mode ------------------------------------------------------------------------------

void CDrawObj::EnsurePendingChanges() {
    // The list is made once and reused on a restart; entries left from an earlier run are dropped.
    // OnVariableChanged ignores changes as long as there is no list.
    if (!PendingChanges) PendingChanges = new CDrawVariableList;
    PendingChanges->RemoveAll();
    LiveUpdates = 1;
}

static bool BoolOfVariant(VARIANT& value) {
    VARIANT converted;
    VariantInit(&converted);
    bool result = false;
    // A value that cannot be converted to a boolean counts as false, so an enable variable holding
    // such a value disables the object.
    if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_BOOL))) result = converted.boolVal != 0;
    VariantClear(&converted);
    return result;
}

void CDrawObj::ApplyEnableVariable() {
    if (!EnableLink.Variable) return;
    VARIANT value;
    VariantInit(&value);
    EnableLink.Variable->GetValueOfBit(&value, EnableLink.Bit);
    const bool enabled = BoolOfVariant(value);
    VariantClear(&value);
    const bool was = Enabled;
    Enabled = enabled;
    // Called just on the step from enabled to disabled, so that an operation in progress ends;
    // repeated false values do not trigger it again.
    if (was && !enabled) OnCancelMode();
    Invalidate();
}

void CDrawObj::ApplyStatusVariable() {
    if (!StatusLink.Variable) return;
    const WORD quality = StatusLink.Variable->GetQuality();
    const bool good = IsQualityGood(quality);
    // The quality drives the enabled state only if no enable variable is bound; otherwise the two
    // would overwrite each other.
    if (!EnableLink.Variable && StatusChangeEnableState && bool(Enabled) != good) {
        const bool was = Enabled;
        Enabled = good;
        if (was && !good) OnCancelMode();
    }
    // The mark is set by a quality that is not good, and also by bit 0x08 within a good one. A
    // redraw follows only if the mark changes.
    const unsigned mark = (!good || (quality & 0x08)) ? 1 : 0;
    if (StatusMark != mark) {
        StatusMark = mark;
        Invalidate();
    }
}

void CDrawObj::NoteShownQuality(CDBVariableObj* variable) {
    // No variable counts as not bad, so a call with null clears an earlier mark.
    const unsigned bad = variable && !IsQualityGood(variable->GetQuality()) ? 1 : 0;
    if (ShownQualityBad == bad) return;
    ShownQualityBad = bad;
    Invalidate();
}

// Brings the object into run mode and tells whether anything in it is linked to variables. A link
// that cannot be resolved is reported and the start goes on, so one wrong name does not stop the
// rest of the object.
BOOL CDrawObj::StartRuntime(BOOL firstStart) {
    // Done before the variable names are read below, so that the links are resolved from the
    // loaded settings.
    if (AutoLoadExtFile && !KeepCode) LoadExtSettings();
    PointerInside = 0;
    Running = 0;
    StatusMark = 0;
    ShownQualityBad = 0;
    Pressed = 0;
    InTimerEvent = 0;
    EditGuard = 0;
    TimerRequests = 0;
    // A top-level object is its own container and visibility parent. The alias search and the name
    // lookup compare both with this to keep from recursing into themselves.
    if (firstStart && RelativeDepth == 0) {
        Container = this;
        VisibilityParent = this;
    }
    bool links = false;
    Enabled = 1;
    // Must be set before the animation and script start: OnVariableValueChanged ignores calls
    // while it is clear, and SetPosition would take its path for a stopped object.
    Running = 1;
    if (!EnableVariable.IsEmpty()) {
        EnableLink.Variable = GetVariable(EnableVariable, EnableLink.Bit);
        if (!EnableLink.Variable) {
            ReportVariableNotFound(4756, EnableVariable);
        } else {
            ApplyEnableVariable();
            links = true;
        }
    }
    if (!StatusVariable.IsEmpty()) {
        StatusLink.Variable = GetVariable(StatusVariable, StatusLink.Bit);
        if (!StatusLink.Variable) {
            ReportVariableNotFound(4756, StatusVariable);
        } else {
            ApplyStatusVariable();
            links = true;
        }
    }
    // The animation moves the object from its start position: taken first.
    if (firstStart) StartRect = LogicalRect;
    if (Dynamics && Dynamics->Start(this, FALSE)) links = true;
    if (StartScript(firstStart)) links = true;
    StartILCode();
    GetQualifiedName(CString());
    RegisterGlobalName();
    // The list has to exist before the links are marked in use, since a change arriving without it
    // is dropped.
    if (links) EnsurePendingChanges();
    EnableLink.AcquireInUse(this);
    StatusLink.AcquireInUse(this);
    LiveUpdates = links ? 1 : 0;
    // The start may hide the object but does not show it; the call returns before the step that
    // would.
    UpdateVisibility(TRUE);
    ApplyStyleSource();
    BuildCommands();
    return links;
}

void CDrawObj::StopRuntime() {
    if (Screen) Screen->UnregisterTimedObject(this);
    if (AutoSaveExtFile && !KeepCode) SaveExtSettings();
    ShownQualityBad = 0;
    if (Running) {
        // Cleared before the links are released, so that a change processed during the stop is
        // ignored by OnVariableValueChanged.
        Running = 0;
        EnableLink.ReleaseInUse();
        StatusLink.ReleaseInUse();
        if (Dynamics) Dynamics->Stop();
        StopScript();
        StopILCode();
    }
    // Stands outside the test for Running, so the list is also freed if the object was not running
    // or had already been stopped.
    if (m_pUsedVariables) {
        for (POSITION pos = m_pUsedVariables->GetHeadPosition(); pos;)
            m_pUsedVariables->GetNext(pos)->SetInUse(FALSE, this, 0, nullptr, TRUE);
        delete m_pUsedVariables;
        m_pUsedVariables = nullptr;
    }
    DeleteCommands();
}

// The argument is TRUE to suspend, in spite of the method's name: it disables the script and drops
// the list of used variables. A later call with FALSE enables the script again but does not
// rebuild that list.
void CDrawObj::SetRuntimeActive(BOOL suspend) {
    if (!Running) return;
    EnableLink.SetInUseCounted(suspend);
    StatusLink.SetInUseCounted(suspend);
    if (Dynamics) Dynamics->SetRuntimeActive(suspend);
    SuspendScript(suspend);
    SuspendILCode(suspend);
    if (suspend && m_pUsedVariables) {
        for (POSITION pos = m_pUsedVariables->GetHeadPosition(); pos;)
            m_pUsedVariables->GetNext(pos)->SetInUse(FALSE, this, 0, nullptr, TRUE);
        delete m_pUsedVariables;
        m_pUsedVariables = nullptr;
    }
}

// ---- the change path ----------------------------------------------------------------------

void CDrawObj::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater*) {
    if (!PendingChanges || !Screen) return;
    CCriticalSection& lock = Screen->GetPendingChangeLock();
    // The object is queued with the screen only when its list goes from empty to one entry. If A,
    // B and A change before processing, the list holds A and B and the object was queued once.
    bool queue = false;
    lock.Lock();
    if (!PendingChanges->Find(variable)) {
        PendingChanges->AddTail(variable);
        queue = PendingChanges->GetCount() == 1;
    }
    lock.Unlock();
    // Queued after the unlock, so that the screen's own work does not run while this lock is held.
    if (queue) Screen->QueueChangedObject(this);
}

void CDrawObj::CheckAnimationLinks() {
    if (!Dynamics || !PendingChanges || !Screen) return;
    CCriticalSection& lock = Screen->GetPendingChangeLock();
    lock.Lock();
    // Read before the links are checked: a list that already has entries means that the object is
    // queued. With an empty list it is queued even if the check adds nothing, and processing then
    // takes its path for no variable.
    const bool queue = PendingChanges->IsEmpty();
    Dynamics->CheckVariableLinks(*PendingChanges);
    lock.Unlock();
    if (queue) Screen->QueueChangedObject(this);
}

BOOL CDrawObj::ProcessPendingChanges() {
    if (!LiveUpdates) return FALSE;
    // The value -1 is a marker and not a variable. It passes the null test, matches neither link
    // and goes on to the animation and the script, so an override must compare the pointer before
    // using it.
    if (!PendingChanges || !Screen) return OnVariableValueChanged(reinterpret_cast<CDBVariableObj*>(-1));
    // The list is copied and emptied under the lock but worked through after it. Handlers may
    // therefore change variables again: the list is empty by then, so such a change queues the
    // object anew.
    std::vector<CDBVariableObj*> changed;
    CCriticalSection& lock = Screen->GetPendingChangeLock();
    lock.Lock();
    for (POSITION pos = PendingChanges->GetHeadPosition(); pos;) changed.push_back(PendingChanges->GetNext(pos));
    PendingChanges->RemoveAll();
    lock.Unlock();
    if (changed.empty()) return OnVariableValueChanged(reinterpret_cast<CDBVariableObj*>(-1));
    for (CDBVariableObj* variable : changed) OnVariableValueChanged(variable);
    return FALSE;
}

BOOL CDrawObj::OnVariableValueChanged(CDBVariableObj* variable) {
    if (!Running || !variable) return FALSE;
    // The tests are not exclusive: one variable may enable the object, give its status and drive
    // an animation at once.
    if (variable == EnableLink.Variable) ApplyEnableVariable();
    if (variable == StatusLink.Variable) ApplyStatusVariable();
    if (Dynamics) Dynamics->Update(variable);
    if (Script) FireVariableChanged(variable);
    return FALSE;
}

// ---- visibility and position --------------------------------------------------------------

void CDrawObj::UpdateVisibility(BOOL hideOnly) {
    auto hide = [&] { SetVisible(FALSE); };
    if (!HasReadAccess(nullptr)) return hide();
    if (Dynamics && !Dynamics->IsShownByAnimation()) return hide();
    // Layer 0 is on no layer and passes. Layer 1 tests bit 0 of the mask and layer 32 bit 31;
    // layer 33 wraps round to bit 0 again.
    if (Layer && Screen && !(Screen->GetLayerMask() & (1u << ((Layer - 1) % 32)))) return hide();
    if (EZS && LiveUpdates && PSV) {
        const double w0 = std::abs(StartRect.right - StartRect.left), h0 = std::abs(StartRect.bottom - StartRect.top);
        // A start size of zero in either direction skips the test, which would otherwise divide by
        // zero.
        if (w0 && h0) {
            // With a start width of 200, a present width of 30 and PSV at 20, the object is at 15
            // percent and is hidden. The height is tested in the same way, and one of the two is
            // enough.
            if (100.0 * std::abs(LogicalRect.right - LogicalRect.left) / w0 < PSV) return hide();
            if (100.0 * std::abs(LogicalRect.bottom - LogicalRect.top) / h0 < PSV) return hide();
        }
    }
    if (ZLV && PSV) {
        // Without a design rectangle and without live updates both references are the same
        // rectangle, so the ratio is 100 percent and only a PSV above 100 hides the object.
        const RECT& r = DesignRectTaken ? ZoomedRect : LogicalRect;
        const RECT& c = LiveUpdates ? StartRect : LogicalRect;
        const double rw = std::abs(r.right - r.left), rh = std::abs(r.bottom - r.top);
        if (rw && rh) {
            if (100.0 * std::abs(c.right - c.left) / rw < PSV) return hide();
            if (100.0 * std::abs(c.bottom - c.top) / rh < PSV) return hide();
        }
    }
    if (!VisibleWC && Screen && Screen->IsClientCopy()) return hide();
    if (!AvCE) return hide();
    if (hideOnly) return;
    if (StyleFlag && Visible) return;
    SetVisible(StyleFlag);
}

void CDrawObj::SetPosition(const RECT& rect) {
    // An unchanged rectangle ends the call only if no clipping is set; a clipped object is
    // recalculated even at the same place.
    if (EqualRect(&rect, &LogicalRect) && !ClipRect.left && !ClipRect.top && !ClipRect.right && !ClipRect.bottom)
        return;
    // A stopped object just redraws its old and new area and moves its tied objects; visibility is
    // not tested and no size event fires.
    if (!Running) {
        Invalidate();
        LogicalRect = rect;
        RecalcPosition(nullptr, TRUE);
        Invalidate();
        if (AnchorAsst && !Loading) AnchorAsst->UpdateTiedObjects();
        return;
    }
    CDrawObj* container = Container ? Container : this;
    // The views are updated before and after the move, so that both the place left and the place
    // taken are redrawn.
    if (Screen) Screen->UpdateAllViews(DRAW_HINT_OBJECT, container);
    LogicalRect = rect;
    RecalcPosition(nullptr, TRUE);
    if (Screen) Screen->UpdateAllViews(DRAW_HINT_OBJECT, container);
    // The visibility tests compare sizes with the start rectangle, so a new size can hide or show
    // the object.
    UpdateVisibility(FALSE);
    // Moved by a script or an animation: the connectors tied to it follow.
    if (AnchorAsst && !Loading) AnchorAsst->UpdateTiedObjects();
    // Fired last, so the handler finds the object already moved. The sizes are absolute: left 50
    // and right 10 give a width of 40.
    FireSize(static_cast<SHORT>(std::abs(rect.right - rect.left)),
             static_cast<SHORT>(std::abs(rect.bottom - rect.top)));
}

// ---- commands and timers --------------------------------------------------------------------

void CDrawObj::BuildCommands() {
    // Removes the interpreters of an earlier build first, so a repeated start does not double the
    // commands.
    DeleteCommands();
    if (!ListCommands || !Screen) return;
    CommandObjects = new CTypedPtrList<CPtrList, CCommandInterpreter*>;
    for (POSITION pos = ListCommands->GetHeadPosition(); pos;) {
        auto* command = new CCommandInterpreter(ListCommands->GetNext(pos).GetString(), Screen->GetCommandOwner());
        // From here on the list owns the interpreter, and DeleteCommands frees it.
        CommandObjects->AddTail(command);
        command->BindVariables(GetProjectDoc(), this);
    }
}

// The screen's owner answers for the object what belongs to the screen: a
// served copy's pads and client record, the screen's aliases and names.
static ICommandOwner* ScreenOwnerOf(IDrawScreen* screen, ICommandOwner* self) {
    ICommandOwner* owner = screen ? screen->GetCommandOwner() : nullptr;
    // An owner that is this object itself counts as none; the methods below would otherwise
    // forward to themselves without end.
    return owner != self ? owner : nullptr;
}

bool CDrawObj::IsServedToNetworkClient() { return Screen && Screen->IsClientCopy(); }

BOOL CDrawObj::TranslateVariableName(CString& name) {
    ICommandOwner* owner = ScreenOwnerOf(Screen, this);
    return owner ? owner->TranslateVariableName(name) : FALSE;
}

BOOL CDrawObj::ResolveCommandVariable(const CString& text, rtdb::VariableReference& reference) {
    // Goes through the object's own lookup, so aliases, the inner screen and ":Member" names work
    // in commands too.
    reference.variable = GetVariable(text, reference.bit);
    return reference.variable ? TRUE : FALSE;
}

BOOL CDrawObj::GetCommandText(CString& text) {
    text = GetText();
    return TRUE;
}

BOOL CDrawObj::RequestRemotePad(CCommandInterpreter& command, CPropertyBaseUpdater* requester) {
    ICommandOwner* owner = ScreenOwnerOf(Screen, this);
    return owner ? owner->RequestRemotePad(command, requester) : FALSE;
}

BOOL CDrawObj::SetScreenAlias(const CString& alias, const CString& value) {
    ICommandOwner* owner = ScreenOwnerOf(Screen, this);
    return owner ? owner->SetScreenAlias(alias, value) : FALSE;
}

ServedScreenState* CDrawObj::GetServedScreenState() {
    ICommandOwner* owner = ScreenOwnerOf(Screen, this);
    return owner ? owner->GetServedScreenState() : nullptr;
}

// Commands of an object inside an embedded screen run in the project of that
// screen, which may be a child project of the showing screen's.
CWdeDoc* CDrawObj::GetParentProjectDocument() {
    if (IDrawScreen* inner = InnerScreenOf(*this)) return inner->GetProjectDocument();
    return Parent && Parent->Screen ? Parent->Screen->GetProjectDocument() : nullptr;
}

// Unlike GetVariable, this takes the name as written: no object aliases are replaced, no structure
// is added, and the bit found is discarded.
CDBVariableObj* CDrawObj::FindScriptVariable(const CString& name) {
    BYTE bit = 255;
    if (IDrawScreen* inner = InnerScreenOf(*this))
        if (CDBVariableObj* variable = inner->GetVariableReference(name, bit)) return variable;
    return Screen ? Screen->GetVariableReference(name, bit) : nullptr;
}

void CDrawObj::DeleteCommands() {
    // Both the build and the stop come here; the pointer is cleared at the end, so a second call
    // finds nothing to free.
    if (!CommandObjects) return;
    while (!CommandObjects->IsEmpty()) delete CommandObjects->RemoveHead();
    delete CommandObjects;
    CommandObjects = nullptr;
}

void CDrawObj::ExecuteCommands() {
    if (!CommandObjects) return;
    // An object without a parent has no parent project, and its commands run in its own project
    // document.
    CWdeDoc* document = GetParentProjectDocument() ? GetParentProjectDocument() : GetProjectDoc();
    for (POSITION pos = CommandObjects->GetHeadPosition(); pos;) CommandObjects->GetNext(pos)->Execute(document, this);
}

void CDrawObj::RequestTimer(BOOL slow) {
    if (!Screen) return;
    // Requests are counted, so several users in one object can share the timer. After two requests
    // and one release the count is 1 and the object stays registered.
    ++TimerRequests;
    Screen->RegisterTimedObject(this, slow != FALSE);
    // ProcessPendingChanges does nothing while this flag is clear, so a fast timer sets it even
    // for an object without variable links.
    if (!slow) LiveUpdates = 1;
}

void CDrawObj::ReleaseTimer() {
    if (!Screen) return;
    // Does not go below zero, so a surplus release cannot cancel out a later request.
    if (TimerRequests > 0) --TimerRequests;
    if (TimerRequests == 0) Screen->UnregisterTimedObject(this);
}

// ---- name lists -------------------------------------------------------------------------------

void CDrawObj::GetTextStrings(CMapStringToString& map) {
    for (const CString* text : {&Name, &Text, &PubName, &ExtFile, &ImageID})
        if (!text->IsEmpty()) map.SetAt(*text, CString());
    if (ListCommands)
        for (POSITION pos = ListCommands->GetHeadPosition(); pos;) map.SetAt(ListCommands->GetNext(pos), CString());
    if (Dynamics) Dynamics->GetTextStrings(map);
}

bool ReplaceFromMap(const CMapStringToString& map, CString& text) {
    CString value;
    if (text.IsEmpty() || !map.Lookup(text, value) || value.IsEmpty()) return false;
    text = value;
    return true;
}

void CDrawObj::ReplaceTextStrings(const CMapStringToString& map) {
    // These must be the same fields that GetTextStrings lists; a field missing here would be
    // offered for translation but not changed.
    for (CString* text : {&Name, &Text, &PubName, &ExtFile, &ImageID}) ReplaceFromMap(map, *text);
    // GetNext yields a reference to the list's own string, so the commands are changed in place.
    // Built interpreters are not touched; they take up the new text at the next BuildCommands.
    if (ListCommands)
        for (POSITION pos = ListCommands->GetHeadPosition(); pos;) ReplaceFromMap(map, ListCommands->GetNext(pos));
    if (Dynamics) Dynamics->ReplaceTextStrings(map);
}

void CDrawObj::GetVariableNames(CMapStringToString& map) {
    for (const CString* name : {&EnableVariable, &StatusVariable, &DefStruct})
        if (!name->IsEmpty()) map.SetAt(*name, CString());
    if (Dynamics) Dynamics->GetVariableNames(map);
}

void CDrawObj::ReplaceVariableNames(const CMapStringToString& map) {
    // Keep in step with the fields in GetVariableNames, for the same reason as with the texts.
    for (CString* name : {&EnableVariable, &StatusVariable, &DefStruct}) ReplaceFromMap(map, *name);
    if (Dynamics) Dynamics->ReplaceVariableNames(map);
}

BOOL CDrawObj::GetUsedVariables(CStringList& list) {
    for (const CString* name : {&EnableVariable, &StatusVariable, &DefStruct})
        if (!name->IsEmpty() && !list.Find(*name)) list.AddTail(*name);
    if (Dynamics) Dynamics->GetUsedVariables(list);
    if (ICodeBlockHost* host = GetCodeBlockHost(); ILCode && host) host->GetILVariables(*this, *ILCode, list);
    // The names are gathered as stored, aliases included, and resolved together at the end.
    ReplaceAliasesInList(list);
    return 1;
}

BOOL CDrawObj::UsesLinks(DWORD mask) {
    if (Dynamics && Dynamics->HasAnimationKinds(mask)) return TRUE;
    // This bit of the mask asks for the object's own enable and status links; they count by name,
    // whether or not a variable has been found.
    return (mask & 0x1000000) && (!EnableVariable.IsEmpty() || !StatusVariable.IsEmpty());
}
