// Button run time: presses, moves, releases, keys, the switch mechanics, the
// pulse and repeat timer and the three command lists.
#include "platform/platform.h"

#include "runtime/drawing/controls/DrawButton.h"

#include "platform/com/Variant.h"
#include "platform/ui/WinUser.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/drawing/controls/ControlStrings.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

namespace {

// System timer id to button, shared by every screen thread.
std::mutex g_timerLock;
// Every access to this map is made with g_timerLock held. The timer callback receives only an id,
// so this is how it finds the button, and a missing entry means the timer has been cancelled.
std::map<UINT_PTR, CDrawButton*>& TimerMap() {
    static std::map<UINT_PTR, CDrawButton*> map;
    return map;
}

// Indexes into BuiltCommands, in the same order as the lists array in BuildButtonCommands.
// RunPressList and RunReleaseList decide which list runs at which moment.
enum { kRelease = 0, kRepeat = 1, kPress = 2 };

// Without a variable, or when the value has no numeric form, the result is 0 with ok false, so a
// caller can tell that from a real 0.
double ReadNumber(CDBVariablePlusBit& link, bool& ok) {
    ok = false;
    if (!link.Variable) return 0;
    VARIANT v;
    VariantInit(&v);
    link.Variable->GetValueOfBit(&v, link.Bit);
    double value = 0;
    // Booleans are handled apart because VariantChangeType turns VARIANT_TRUE into -1, while
    // callers expect 1.
    if (v.vt == VT_BOOL) {
        value = v.boolVal ? 1 : 0;
        ok = true;
    } else if (SUCCEEDED(VariantChangeType(&v, &v, 0, VT_R8))) {
        value = v.dblVal;
        ok = true;
    }
    VariantClear(&v);
    return value;
}

}  // namespace

// ---- command lists -------------------------------------------------------------------------

void CDrawButton::BuildButtonCommands() {
    // Clearing first keeps a repeated start from appending a second set of interpreters, which
    // would run each command twice.
    DeleteButtonCommands();
    CStringList* lists[] = {&Commands, &CommandsWhileDown, &CommandsOnDown};
    for (int i = 0; i < 3; ++i)
        for (POSITION pos = lists[i]->GetHeadPosition(); pos;) {
            auto* command = new CCommandInterpreter(lists[i]->GetNext(pos).GetString(),
                                                    Screen ? Screen->GetCommandOwner() : nullptr);
            command->BindVariables(GetProjectDoc(), this);
            BuiltCommands[i].push_back(command);
        }
}

// The button owns the interpreters through raw pointers, so the lists are emptied as soon as their
// contents are deleted.
void CDrawButton::DeleteButtonCommands() {
    for (auto& list : BuiltCommands) {
        for (CCommandInterpreter* command : list) delete command;
        list.clear();
    }
}

void CDrawButton::RunList(int which) {
    CWdeDoc* document = GetParentProjectDocument() ? GetParentProjectDocument() : GetProjectDoc();
    // A command may close the screen; the list is copied first.
    const std::vector<CCommandInterpreter*> list = BuiltCommands[which];
    for (CCommandInterpreter* command : list) command->Execute(document, this);
}

// CommandsOnMouseDown swaps the two lists: the release list then runs at the press and the press
// list at the release. The repeat timer needs both a repeat list and a non-zero ImpulsiveTime.
void CDrawButton::RunPressList() {
    RunList(CommandsOnMouseDown ? kRelease : kPress);
    if (!BuiltCommands[kRepeat].empty() && ImpulsiveTime && !TimerId) StartTimer();
}

void CDrawButton::RunReleaseList() {
    RunList(CommandsOnMouseDown ? kPress : kRelease);
    StopTimer();
}

void CDrawButton::RunRepeatList() { RunList(kRepeat); }

// ---- timer -----------------------------------------------------------------------------------

void CDrawButton::StartTimer() {
    if (TimerId || !ImpulsiveTime) return;
    // With no window the system picks the id, which is why it has to be stored. The callback is
    // dispatched by this thread's message loop, so it can't arrive before the map entry below is
    // made.
    const UINT_PTR id = ::SetTimer(nullptr, 0, ImpulsiveTime, &CDrawButton::ButtonTimerProc);
    if (!id) return;
    std::lock_guard<std::mutex> lock(g_timerLock);
    TimerMap()[id] = this;
    TimerId = id;
}

void CDrawButton::StopTimer() {
    if (!TimerId) return;
    ::KillTimer(nullptr, TimerId);
    std::lock_guard<std::mutex> lock(g_timerLock);
    // KillTimer doesn't withdraw a WM_TIMER message that is already queued. With the entry gone,
    // ButtonTimerProc finds nothing for such a late message and returns.
    TimerMap().erase(TimerId);
    TimerId = 0;
}

// Runs the callback synchronously, so a pending pulse is finished rather than dropped. On a
// command button this runs the repeat list and starts the timer anew, so a caller that wants
// silence must call StopTimer afterwards.
void CDrawButton::FireTimerNow() {
    if (TimerId) ButtonTimerProc(nullptr, WM_TIMER, TimerId, 0);
}

void CALLBACK CDrawButton::ButtonTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    CDrawButton* button = nullptr;
    {
        // The lock covers the lookup only. SetPulse may start a new timer, and StartTimer takes
        // the same non-recursive mutex, so holding it any longer would deadlock.
        std::lock_guard<std::mutex> lock(g_timerLock);
        auto it = TimerMap().find(id);
        if (it == TimerMap().end()) return;
        button = it->second;
        TimerMap().erase(it);
    }
    // Each timer fires once. TimerId must be zero before SetPulse, or a command button would not
    // start its next one. With ImpulsiveTime 500, the next repeat is due about 500 ms after the
    // repeat list has finished, not after it began.
    button->TimerId = 0;
    button->SetPulse(false);
}

// ---- mechanics ------------------------------------------------------------------------------

void CDrawButton::WriteCheckBit(double value) {
    if (CheckLink.Variable) CheckLink.Variable->SetValueOfBit(value, CheckLink.Bit, this, 0);
}

// Serves two uses. For a command button it is the repeat tick and ignores its argument; otherwise
// it writes 1 or 0 to the linked bit.
void CDrawButton::SetPulse(bool on) {
    if (MechanicStyle == mechCommand) {
        RunRepeatList();
        if (!TimerId) StartTimer();
        return;
    }
    if (!CheckLink.Variable) return;
    if (on) {
        // Armed lets one press raise the bit once: it is cleared here and set again by the mouse
        // release, a cancelled press or a new start. Switching off is never held back.
        if (!Armed) return;
        Armed = false;
    }
    Checked = on ? 1 : 0;
    WriteCheckBit(Checked);
    // Reading the bit back makes Checked show what the variable really holds, even if it did not
    // take the written value.
    UpdateFromCheckVariable();
}

// Mouse releases reach this only for non-tristate, non-impulsive buttons, since OnLButtonUp
// handles those two itself. Their cases here serve the keyboard. A command button falls to the
// default and changes nothing.
void CDrawButton::ApplyMechanic() {
    switch (MechanicStyle) {
    case mechOnOff:
        if (!CheckLink.Variable) return;
        Checked = Checked ? 0 : 1;
        WriteCheckBit(Checked);
        UpdateFromCheckVariable();
        break;
    case mechImpulsive:
        if (!CheckLink.Variable || !Armed) return;
        SetPulse(true);
        if (ImpulsiveTime && !TimerId) StartTimer();
        break;
    case mechTristateHor:
    case mechTristateVer: {
        if (!CheckLink.Variable) return;
        bool ok = false;
        CDBVariablePlusBit whole(CheckLink.Variable, 255);
        const double value = ReadNumber(whole, ok);
        whole.Variable = nullptr;
        // Steps round 0, 1, 2 and back to 0. A stored 1.9 truncates to 1 and gives 2; a stored 7
        // is capped to 2, becomes 3 and wraps to 0.
        int position = std::min(2, static_cast<int>(std::trunc(value))) + 1;
        if (position >= 3) position = 0;
        CheckLink.Variable->SetValueDouble(position, this);
        break;
    }
    default: break;
    }
}

void CDrawButton::UpdateFromCheckVariable() {
    bool ok = false;
    const double value = ReadNumber(CheckLink, ok);
    // An unreadable value leaves the last known state on display.
    if (!ok) return;
    // Capped because Checked is a byte: 256 would otherwise wrap to 0 and look unchecked.
    // Fractions are cut, so 0.5 counts as 0. In a radio group this number is the index of the
    // chosen option.
    Checked = value > 255 ? 255 : static_cast<BYTE>(static_cast<long long>(value));
    if (IsTristate()) Position = std::min<int>(Checked, 2);
    Repaint();
}

void CDrawButton::Repaint() {
    if (ButtonKind != hotregion) Invalidate();
}

// ---- zones and options ------------------------------------------------------------------------

int CDrawButton::ZoneAt(POINT p) const {
    const RECT& r = DrawRect;
    // Zones run from 1 to 3; 0 means outside, or a button without three positions.
    if (!IsTristate() || !PointInRect(p, r)) return 0;
    if (MechanicStyle == mechTristateHor) {
        // The division remainder goes to zone 3: a width of 100 gives zones of 33, 33 and 34
        // pixels.
        const int third = (r.right - r.left) / 3;
        if (p.x < r.left + third) return 1;
        if (p.x < r.left + 2 * third) return 2;
        return 3;
    }
    // Vertical zones count from the bottom up. With top 0 and height 90, y from 60 is zone 1, 30
    // to 59 is zone 2 and 0 to 29 is zone 3.
    const int third = (r.bottom - r.top) / 3;
    if (p.y >= r.top + 2 * third) return 1;
    if (p.y >= r.top + third) return 2;
    return 3;
}

int CDrawButton::ZonePosition(int zone) const {
    // With CentralZero the zones 1, 2, 3 stand for positions 1, 0, 2, so the middle is zero;
    // otherwise they stand for 0, 1, 2.
    if (zone == 1) return CentralZero ? 1 : 0;
    if (zone == 2) return CentralZero ? 0 : 1;
    return 2;
}

int CDrawButton::OptionAt(POINT p) const {
    // NumOptBtn, one past the last valid index, means no option. It is also the answer while the
    // layout has not yet given a row height.
    if (!PointInRect(p, DrawRect) || RowHeight <= 0) return NumOptBtn;
    for (int i = 0; i < NumOptBtn; ++i) {
        // With FaceRect.top 10 and RowHeight 20, y = 35 lies in the row from 30 to 49 and gives
        // option 1.
        const int top = FaceRect.top + i * RowHeight;
        if (p.y >= top && p.y < top + RowHeight) return i;
    }
    return NumOptBtn;
}

// ---- input ---------------------------------------------------------------------------------

BOOL CDrawButton::OnLButtonDown(UINT, POINT point) {
    if (!Clickable || !Running) return FALSE;
    if (ButtonKind == radio) {
        if (!PointInRect(point, DrawRect)) return FALSE;
        PressInProgress = true;
        const int option = OptionAt(point);
        if (option != PressedOption) {
            PressedOption = option;
            Repaint();
        }
        // Kept for the whole press, so OnMouseMove can restore the mark when the pointer returns
        // to this option.
        PressOption = PressedOption;
        return TRUE;
    }
    if (IsTristate()) {
        if (!PointInRect(point, DrawRect)) return FALSE;
        StartPosition = Position;
        PressInProgress = true;
        Moved = false;
        PressLocked = false;
        PressedZone = ZoneAt(point);
        // Dragging is allowed only when the press starts on the zone of the current position.
        // Elsewhere the press is locked: moves are ignored, and only a release in the same zone
        // has an effect, advancing one step.
        if (Position != ZonePosition(PressedZone)) PressLocked = true;
        return TRUE;
    }
    const bool inside = PointInRect(point, DrawRect);
    // Refuses a press outside an unpressed button and a second press inside one that is already
    // down.
    if (inside == bool(Pressed)) return FALSE;
    Pressed = inside;
    PointerInside = inside;
    PressInProgress = true;
    Repaint();
    if (MechanicStyle == mechImpulsive) {
        SetPulse(true);
        if (ImpulsiveTime && !TimerId) StartTimer();
    } else if (MechanicStyle == mechCommand) {
        if (!CommandsBlocked()) RunPressList();
    }
    return TRUE;
}

BOOL CDrawButton::OnMouseMove(UINT, POINT point) {
    // A hot region ignores moves, so dragging off it before the release does not undo the press.
    if (!PressInProgress || ButtonKind == hotregion) return FALSE;
    if (ButtonKind == radio) {
        const int option = OptionAt(point);
        // Only the option first pressed can be marked. Sliding onto another one shows none, and a
        // release there selects nothing.
        const int wanted = option == PressOption ? PressOption : NumOptBtn;
        if (wanted != PressedOption) {
            PressedOption = wanted;
            Repaint();
        }
        return TRUE;
    }
    if (IsTristate()) {
        if (PressLocked) return TRUE;
        if (!PointInRect(point, DrawRect)) {
            Position = StartPosition;
            Repaint();
            return TRUE;
        }
        const int zone = ZoneAt(point);
        const int position = ZonePosition(zone);
        if (position != Position) {
            Position = position;
            Repaint();
        }
        // Remembers that the pointer has visited another zone, so that coming back and releasing
        // counts as an abandoned drag and not as a click.
        if (zone != PressedZone) Moved = true;
        return TRUE;
    }
    const bool inside = PointInRect(point, DrawRect);
    // From here on only crossings of the border matter, not each move.
    if (inside == bool(PointerInside)) return TRUE;
    PointerInside = inside;
    if (MechanicStyle == mechImpulsive) {
        if (inside) {
            // The press has already cleared Armed, so coming back inside does not raise the bit a
            // second time.
            SetPulse(true);
            if (ImpulsiveTime && !TimerId) StartTimer();
        } else if (TimerId) {
            // Leaving the button ends the pulse at once instead of waiting for the rest of
            // ImpulsiveTime.
            FireTimerNow();
        } else {
            SetPulse(false);
        }
        return TRUE;
    }
    if (CommandsOnMouseMove && !CommandsBlocked()) {
        if (inside)
            RunPressList();
        else
            RunReleaseList();
    }
    // OnLButtonUp runs the release list and the mechanic only if Pressed is still set, so
    // releasing outside cancels the click.
    Pressed = inside;
    Repaint();
    return TRUE;
}

BOOL CDrawButton::OnLButtonUp(UINT, POINT point) {
    if (!PressInProgress) return FALSE;
    if (IsTristate()) {
        bool write = false;
        if (!PointInRect(point, DrawRect)) {
            Position = StartPosition;
            PressLocked = false;
            Repaint();
        } else {
            const int zone = ZoneAt(point);
            if (zone == PressedZone) {
                PressLocked = false;
                if (Moved) {
                    Moved = false;
                } else {
                    int current = Position;
                    bool ok = false;
                    if (CheckLink.Variable) {
                        CDBVariablePlusBit whole(CheckLink.Variable, 255);
                        const double value = ReadNumber(whole, ok);
                        whole.Variable = nullptr;
                        if (ok) current = std::min(2, static_cast<int>(std::trunc(value)));
                    }
                    // A click steps from the variable's current value, if readable, not from the
                    // drawn position. The step is numeric even with CentralZero, so from the
                    // centre (0) it goes to zone 1 (1), then to zone 3 (2), then back.
                    Position = current + 1 >= 3 ? 0 : current + 1;
                    Repaint();
                    write = true;
                }
            } else if (PressLocked) {
                PressLocked = false;
            } else {
                const int position = ZonePosition(zone);
                if (position != Position) {
                    Position = position;
                    Repaint();
                }
                write = true;
            }
        }
        if (write && CheckLink.Variable) CheckLink.Variable->SetValueDouble(Position, this);
    }
    // Both values are saved because DropPressedLook clears them, and the decisions below depend on
    // them.
    const bool wasPressed = ButtonKind == radio ? false : bool(Pressed);
    const int pressedOption = PressedOption;
    DropPressedLook();
    PressInProgress = false;
    PressOption = NumOptBtn;
    if (ButtonKind == radio) {
        if (pressedOption != NumOptBtn && CheckLink.Variable) {
            Checked = static_cast<BYTE>(pressedOption);
            WriteCheckBit(pressedOption);
            UpdateFromCheckVariable();
            Repaint();
        }
    } else if (MechanicStyle == mechImpulsive) {
        // A running timer is left to end the pulse, so a 100 ms click with ImpulsiveTime 500 still
        // holds the bit for the full 500 ms. Without a timer the pulse ends here.
        if (!TimerId) SetPulse(false);
        Armed = true;
    } else if (wasPressed && !IsTristate()) {
        // The list must run before the mechanic, because CommandsBlocked looks at Checked and
        // ApplyMechanic changes it. With DisableCommandsOnCheckedState, the click that switches on
        // runs its commands, while the click that switches off only toggles.
        if (!CommandsBlocked()) RunReleaseList();
        ApplyMechanic();
    }
    Repaint();
    // Ends command repeats even when the release came outside and RunReleaseList was skipped. A
    // timed pulse keeps its timer.
    if (!(MechanicStyle == mechImpulsive && ImpulsiveTime)) StopTimer();
    return TRUE;
}

void CDrawButton::DropPressedLook() {
    if (ButtonKind == radio) {
        if (PressedOption != NumOptBtn) {
            PressedOption = NumOptBtn;
            Repaint();
        }
    } else if (Pressed) {
        Pressed = 0;
        Repaint();
    }
}

void CDrawButton::OnCancelMode() {
    if (MechanicStyle == mechImpulsive) {
        if (!TimerId) SetPulse(false);
        Armed = true;
    }
    if (PressInProgress) {
        // Cleared before the commands run, so a cancel raised by one of them finds no press and
        // does not run the list again. The mechanic is not applied, so a cancelled press toggles
        // nothing.
        PressInProgress = false;
        Repaint();
        if (!CommandsBlocked()) RunReleaseList();
    }
    DropPressedLook();
    PressOption = NumOptBtn;
    if (!(MechanicStyle == mechImpulsive && ImpulsiveTime)) StopTimer();
}

BOOL CDrawButton::OnKeyDown(UINT key, UINT, UINT) {
    if (!Running) return FALSE;
    auto isShortcut = [&] {
        if (!EnableShortcut || key != KeyCode) return false;
        // Modifier bits are 1 for Ctrl, 2 for Shift and 4 for Alt, and the match is exact:
        // VirtualKey 3 needs Ctrl+Shift, and holding Alt as well gives 7, which fails.
        const BYTE held = ((GetKeyState(VK_CONTROL) & 0x8000) ? 1 : 0) | ((GetKeyState(VK_SHIFT) & 0x8000) ? 2 : 0) |
                          ((GetKeyState(VK_MENU) & 0x8000) ? 4 : 0);
        return held == (VirtualKey & 7);
    };
    if (!HasFocus || !Clickable) {
        if (ButtonKind == radio || !isShortcut()) return FALSE;
    } else if (ButtonKind == radio) {
        int index = Checked;
        if (key == VK_LEFT || key == VK_DOWN)
            index = std::min<int>(index + 1, NumOptBtn - 1);
        else if ((key == VK_RIGHT || key == VK_UP) && index > 0)
            index = index - 1;
        else
            return FALSE;
        // At the end of the group the index stays the same and the key is reported as unhandled:
        // with 5 options and Checked 4, Down is clamped back to 4.
        if (index == Checked) return FALSE;
        // A refused access check still consumes the key.
        if (!CheckAccess(TRUE)) return TRUE;
        if (CheckLink.Variable) {
            Checked = static_cast<BYTE>(index);
            WriteCheckBit(index);
            UpdateFromCheckVariable();
        }
        return TRUE;
    } else if (key != VK_SPACE && key != VK_RETURN && !isShortcut()) {
        return FALSE;
    }
    if (!CheckAccess(TRUE)) return TRUE;
    if (!CommandsBlocked()) RunReleaseList();
    ApplyMechanic();
    return TRUE;
}

// ---- run time -------------------------------------------------------------------------------

BOOL CDrawButton::StartRuntime(BOOL firstStart) {
    PressInProgress = false;
    Pressed = 0;
    PressedOption = PressOption = NumOptBtn;
    Checked = 0;
    Armed = true;
    StopTimer();
    Moved = PressLocked = false;
    Position = StartPosition = 0;
    // A style that was never set is derived from the two flags, with Mechanic taking precedence
    // over Impulsive.
    if (MechanicStyle < 0) MechanicStyle = Mechanic ? mechOnOff : Impulsive ? mechImpulsive : mechCommand;
    RegisterControlStrings();
    // A button's commands are its three lists: a list of the base that its
    // file may hold as well is kept, but not bound a second time.
    BOOL links = FALSE;
    {
        // The destructor puts the list back through the reference when the block ends, even if the
        // base call throws.
        struct Hidden {
            CStringList*& list;
            CStringList* kept;
            ~Hidden() { list = kept; }
        } hidden{ListCommands, std::exchange(ListCommands, nullptr)};
        links = CDrawObj::StartRuntime(firstStart);
    }
    BuildButtonCommands();
    if (!CheckVariable.IsEmpty()) {
        CheckLink.Variable = GetVariable(CheckVariable, CheckLink.Bit);
        if (CheckLink.Variable)
            UpdateFromCheckVariable();
        else
            ReportVariableNotFound(IDS_ACTION_CHECK_BUTTON, CheckVariable);
    }
    // A check variable on its own is enough for the button to report that it has links.
    if (!links && CheckLink.Variable) {
        EnsurePendingChanges();
        links = TRUE;
    }
    CheckLink.AcquireInUse(this);
    RecalcLayout(TRUE);
    return links;
}

void CDrawButton::StopRuntime() {
    // Must come while CheckLink is still set, so that a pulse in progress writes its closing 0
    // instead of leaving the bit on. StopTimer follows because a command button will have started
    // its timer again.
    FireTimerNow();
    StopTimer();
    CDrawObj::StopRuntime();
    CheckLink.ReleaseInUse();
    CheckLink.Variable = nullptr;
    DeleteButtonCommands();
}

// FALSE is the value that pauses: it completes the pending timer and is passed to the in-use
// counts of the check variable and of every command's links. TRUE counts them as in use again.
void CDrawButton::SetRuntimeActive(BOOL suspend) {
    CDrawObj::SetRuntimeActive(suspend);
    if (!Running) return;
    if (!suspend) {
        FireTimerNow();
        StopTimer();
    }
    CheckLink.SetInUseCounted(suspend);
    for (auto& list : BuiltCommands)
        for (CCommandInterpreter* command : list)
            for (int i = 0; i < 5; ++i) command->GetLink(i).SetInUseCounted(suspend);
}

BOOL CDrawButton::OnVariableValueChanged(CDBVariableObj* variable) {
    const BOOL result = CDrawObj::OnVariableValueChanged(variable);
    // The pointer value -1 stands for no particular variable and forces a refresh, whichever one
    // is linked.
    if (CheckLink.Variable && (variable == CheckLink.Variable || variable == reinterpret_cast<CDBVariableObj*>(-1)))
        UpdateFromCheckVariable();
    return result;
}
