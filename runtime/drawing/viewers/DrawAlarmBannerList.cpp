// Alarm banner: the alarms it takes in (the project's through the alarm
// window's intake, or a server's records), which one it shows, the line
// text, blinking and rotation on the screen's timer, and the spin buttons.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawAlarmBanner.h"

#include "platform/mfc/OleDateTime.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/ValueFormat.h"

#include <atomic>

namespace {

// Keeps one list of active alarms, LocalList or ServerList as IsServerSource decides, and puts one
// entry of it on show as LineText with a pair of colours. Changes arrive through
// InsertOrUpdateAlarm, OnThresholdGone and ApplyServerRecord, which edit the list first and call
// ShowEntry afterwards, because ShowEntry refuses an id that the list does not hold. ShownHandle
// or ShownRecord remembers the entry on show. While Running, Tick compares tick counts from Now to
// blink that entry and to rotate to the next. The spin buttons follow from the entry's place in
// the list.
std::atomic<CDrawAlarmBanner::TickSource> g_tickSource{nullptr};

// 0xFFFFFFFF stands for a colour that was not set. A real COLORREF has a zero high byte, so the
// mark cannot collide with one.
COLORREF Or(COLORREF colour, COLORREF fallback) { return colour == 0xFFFFFFFF ? fallback : colour; }

// Turns a time into a single number so that two can be compared with >; an unset time gives 0.0.
// The const_cast is there because the Windows call takes a non-const pointer.
DATE DateOf(const SYSTEMTIME& t) {
    if (!IsTimeSet(t)) return 0.0;
    DATE d = 0;
    SystemTimeToVariantTime(const_cast<SYSTEMTIME*>(&t), &d);
    return d;
}

}  // namespace

// Null puts GetTickCount back in use.
void CDrawAlarmBanner::SetTickSource(TickSource source) { g_tickSource = source; }

DWORD CDrawAlarmBanner::Now() {
    // Loaded once, so that the test and the call use the same pointer even if another thread
    // changes the source in between.
    const TickSource source = g_tickSource.load();
    return source ? source() : GetTickCount();
}

// ---- server records --------------------------------------------------------------------------

BannerServerRecord BannerServerRecord::Parse(const CString& record) {
    // The fixed indexes below go up to 19 and rely on SplitFields returning at least the 20 fields
    // asked for. The order of the fields is the record's format.
    const std::vector<CString> f = viewernet::SplitFields(record, 20);
    // An empty colour field becomes the "not set" mark rather than a number, so that ShownColours
    // can put the banner's own colour in its place.
    auto colour = [](const CString& t) { return t.IsEmpty() ? 0xFFFFFFFFu : viewernet::ReadUnsigned(t); };
    BannerServerRecord r;
    r.id = viewernet::ReadUnsigned(f[0]);
    r.text = f[1];
    r.help = f[2];
    r.onTime = f[3];
    r.onMsec = f[4];
    r.ackTime = f[5];
    r.ackMsec = f[6];
    r.offTime = f[7];
    r.offMsec = f[8];
    r.duration = f[9];
    r.resetTime = f[10];
    r.resetMsec = f[11];
    r.severity = viewernet::ReadUnsigned(f[12]);
    r.status = static_cast<WORD>(viewernet::ReadUnsigned(f[13]));
    r.totalTimeOn = f[14];
    r.textColour = colour(f[15]);
    r.backColour = colour(f[16]);
    r.blinkText = colour(f[17]);
    r.blinkBack = colour(f[18]);
    r.blink = viewernet::ReadUnsigned(f[19]) != 0;
    return r;
}

// ---- the line ----------------------------------------------------------------------------------

CString CDrawAlarmBanner::BuildLineText(CAlarmThresholdObject* t) {
    CString text, help;
    t->GetDisplayTexts(text, help, nullptr);
    if (!ShowDateTime) return text;
    // One copy of the state serves the whole method, so the status and the times belong together,
    // and the pointer chosen in the switch points into this copy.
    const ThresholdState s = t->GetState();
    const SYSTEMTIME* time = nullptr;
    // The time in front of the text is when the alarm came, as the alarm
    // window's Time ON column says, whatever happened to it since; only an
    // alarm without one shows its last transition's.
    if (s.status != enum_NOALARM && IsTimeSet(s.timeOn)) return FormatAlarmTime(s.timeOn) + u" " + text;
    switch (s.status) {
    case enum_ALARMON: time = &s.timeOn; break;
    case enum_ALARMOFF: time = &s.timeOff; break;
    case enum_ALARMACK: time = &s.timeAck; break;
    case enum_ALARMOFFACKED:
        // The later of the two; the acknowledge when they are equal or one is unset.
        time = IsTimeSet(s.timeOff) && IsTimeSet(s.timeAck) && DateOf(s.timeOff) > DateOf(s.timeAck) ? &s.timeOff
                                                                                                     : &s.timeAck;
        break;
    default: break;
    }
    // A status outside the switch leaves the pointer null, and a chosen time can itself be unset.
    // Both give the text alone.
    if (!time || !IsTimeSet(*time)) return text;
    return FormatAlarmTime(*time) + u" " + text;
}

// Joins the record's own strings without reformatting them. With onTime "10:00:05", onMsec "120",
// text "Pump" and a status from 1 to 4, the line is "10:00:05:120 Pump" with milliseconds and
// "10:00:05 Pump" without.
CString CDrawAlarmBanner::BuildServerLineText(const BannerServerRecord& r) const {
    if (!ShowDateTime) return r.text;
    const CString* time = nullptr;
    const CString* msec = nullptr;
    // The ON time, as for the project's own alarms.
    if (r.status >= 1 && r.status <= 4 && !r.onTime.IsEmpty()) {
        CString line = r.onTime;
        if (IncludeMilliseconds) line += u":" + r.onMsec;
        return line + u" " + r.text;
    }
    switch (r.status) {
    case 3: time = &r.onTime, msec = &r.onMsec; break;
    case 1: time = &r.offTime, msec = &r.offMsec; break;
    case 4: time = &r.ackTime, msec = &r.ackMsec; break;
    case 2: {
        COleDateTime off, ack;
        // The off time wins only if both strings parse and it is strictly later: off 10:20 with
        // ack 10:15 gives the off time. Equal times or a failed parse give the acknowledge time.
        const bool later = off.ParseDateTime(r.offTime.GetString(), 0, 0x400) &&
                           ack.ParseDateTime(r.ackTime.GetString(), 0, 0x400) && off.m_dt > ack.m_dt;
        time = later ? &r.offTime : &r.ackTime;
        msec = later ? &r.offMsec : &r.ackMsec;
        break;
    }
    default: return r.text;
    }
    CString line = *time;
    if (IncludeMilliseconds) line += u":" + *msec;
    return line + u" " + r.text;
}

// ---- which entry is shown ----------------------------------------------------------------------

bool CDrawAlarmBanner::ShowEntry(DWORD id) {
    if (IsServerSource()) {
        // An id that is not in the list changes nothing and gives false, so Step can tell that the
        // old entry is still on show.
        const auto it = ServerList.Find(id);
        if (it == ServerList.End()) return false;
        // This is a copy, so later changes to the list entry do not reach it until ShowEntry runs
        // again for the same id.
        ShownRecord = it->second.second;
        LineText = BuildServerLineText(ShownRecord);
    } else {
        // The alarm must be known to the manager and be in LocalList. Only its handle is kept and
        // the object is looked up again at each use, so no pointer is held between calls.
        CAlarmThresholdObject* t = Manager ? Manager->FindThreshold(id) : nullptr;
        if (!t || !LocalList.Contains(id)) return false;
        ShownHandle = id;
        LineText = BuildLineText(t);
    }
    Invalidate();
    return true;
}

// Tick calls this on each pass while the list is empty. The return on an empty line stops it from
// repainting every time, and the ids are cleared before that return so that they are reset in
// either case.
void CDrawAlarmBanner::ShowNothing() {
    ShownHandle = 0;
    ShownRecord = BannerServerRecord{};
    if (LineText.IsEmpty()) return;
    OwnColours();
    LineText.Empty();
    Invalidate();
}

// Gives -1 when nothing is on show or the entry has left the list, 0 for the first entry, 2 for
// the last and 1 for one in between. A sole entry counts as the first, since that test comes
// first. Rotate and UpdateSpinButtons depend on these values.
int CDrawAlarmBanner::ShownPlace() const {
    const DWORD shown = ShownId();
    if (!shown) return -1;
    auto place = [shown](const auto& list) {
        const auto it = list.Find(shown);
        if (it == list.End()) return -1;
        if (it == list.Begin()) return 0;
        return std::next(it) == list.End() ? 2 : 1;
    };
    return IsServerSource() ? place(ServerList) : place(LocalList);
}

// An entry that can no longer be found counts as severity 0.
DWORD CDrawAlarmBanner::EntrySeverity(DWORD id) const {
    if (IsServerSource()) {
        const auto it = ServerList.Find(id);
        return it == ServerList.End() ? 0 : it->second.second.severity;
    }
    CAlarmThresholdObject* t = Manager ? Manager->FindThreshold(id) : nullptr;
    return t ? t->Severity.load() : 0;
}

// Unset colours fall back to the banner's pen and brush. The blink pair falls back the other way
// round, text to the brush and background to the pen, so an alarm without blink colours blinks by
// swapping the two. The result stays not valid when there is no entry to take colours from.
CDrawAlarmBanner::EntryColours CDrawAlarmBanner::ShownColours() {
    EntryColours c;
    const COLORREF stroke = Pen.lopnColor, fill = Brush.lbColor;
    if (IsServerSource()) {
        if (!ShownRecord.id) return c;
        const BannerServerRecord& r = ShownRecord;
        c = EntryColours{true,
                         r.status,
                         r.blink,
                         Or(r.textColour, stroke),
                         Or(r.backColour, fill),
                         Or(r.blinkText, fill),
                         Or(r.blinkBack, stroke)};
        return c;
    }
    CAlarmThresholdObject* t = ShownHandle && Manager ? Manager->FindThreshold(ShownHandle) : nullptr;
    if (!t) return c;
    c = EntryColours{true,
                     t->GetStatus(),
                     t->HasOption(ALARM_OPT_BLINK_ON_NEW),
                     Or(t->TextColor, stroke),
                     Or(t->BackColor, fill),
                     Or(t->BlinkTextColor, fill),
                     Or(t->BlinkBackColor, stroke)};
    return c;
}

void CDrawAlarmBanner::SetEntryColours(const EntryColours& c, bool blinkPhase) {
    const COLORREF text = blinkPhase ? c.blinkText : c.text, back = blinkPhase ? c.blinkBack : c.back;
    // Tick calls this repeatedly with the same colours, so only a real change causes a repaint.
    if (text == CurrentText && back == CurrentBack) return;
    CurrentText = text;
    CurrentBack = back;
    Invalidate();
}

// ---- local alarms ------------------------------------------------------------------------------

BOOL CDrawAlarmBanner::InsertOrUpdateAlarm(CAlarmThresholdObject* t) {
    if (!t) return FALSE;
    // A script handler can turn the alarm away before the list is touched.
    if (HasEventHandler(eventInsertOrUpdate) && !FireEventObjectBool(eventInsertOrUpdate, t->GetIDispatch(FALSE)))
        return FALSE;
    CString text;
    // The result serves both branches below: a new alarm that does not pass is not taken in, and
    // one already listed that no longer passes is removed.
    const bool passes = FilterAlarm(t, text) && t->CheckReadAccess(nullptr);
    const DWORD handle = t->GetHandle();
    if (!LocalList.Contains(handle)) {
        if (!passes) return FALSE;
        const DWORD severity = t->Severity.load();
        LocalList.Put(handle, severity, 0, ShowHigherSeverity);
        // Shown at once, but the rotation keeps its beat: an alarm that
        // comes back every second would otherwise hold every other back.
        if (UseScroll) {
            ShowEntry(handle);
        } else if (!ShowHigherSeverity || !ShownHandle || EntrySeverity(ShownHandle) <= severity) {
            // Without rotation and with ShowHigherSeverity, the newcomer needs at least the
            // severity on show: against 5, a 5 or a 7 takes the line and a 3 only joins the list.
            ShowEntry(handle);
            if (t->GetStatus() != enum_ALARMON) OwnColours();
        }
    } else if (!passes) {
        RemoveLocal(handle);
        return FALSE;
    }
    UpdateSpinButtons();
    // The banner takes every queued change in one tick.
    return FALSE;
}

// The handle on show is cleared before AfterRemoval, which then picks the entry to show. A handle
// that is not in the list ends here without a repaint.
void CDrawAlarmBanner::RemoveLocal(DWORD handle) {
    if (!LocalList.Remove(handle)) return;
    if (ShownHandle == handle) ShownHandle = 0;
    AfterRemoval();
    UpdateSpinButtons();
}

void CDrawAlarmBanner::OnThresholdGone(DWORD handle) { RemoveLocal(handle); }

// Goes to the first entry of the list after a removal, even if the removed entry was not the one
// on show. The empty case must return first, because Begin is dereferenced below.
void CDrawAlarmBanner::AfterRemoval() {
    if (ActiveCount() == 0) {
        ShowNothing();
        return;
    }
    const DWORD first = IsServerSource() ? ServerList.Begin()->second.first : LocalList.Begin()->second.first;
    ShowEntry(first);
    // The colours follow the alarm now shown (an ON alarm keeps the current
    // ones until the next tick sets its own).
    const EntryColours c = ShownColours();
    if (!c.valid || c.status != enum_ALARMON) OwnColours();
}

// ---- server alarms ---------------------------------------------------------------------------

void CDrawAlarmBanner::ApplyServerRecord(const CString& text) {
    const BannerServerRecord r = BannerServerRecord::Parse(text);
    // The raw fields are split again because the parsed status is a number and no longer tells an
    // empty field.
    const std::vector<CString> f = viewernet::SplitFields(text, 14);
    // A record with an empty text or an empty status takes the alarm off the list.
    if (f[1].IsEmpty() || f[13].IsEmpty()) {
        if (!ServerList.Remove(r.id)) return;
        if (ShownRecord.id == r.id) ShownRecord = BannerServerRecord{};
        AfterRemoval();
        UpdateSpinButtons();
        return;
    }
    // Put must come before ShowEntry, which looks the record up in the list. It reports whether
    // the id was new.
    const bool added = ServerList.Put(r.id, r.severity, r, ShowHigherSeverity);
    if (UseScroll) {
        if (added) {
            ShowEntry(r.id);
        } else if (ShownRecord.id == r.id) {
            // The shown copy follows the server's news.
            ShowEntry(r.id);
        }
    } else if (!ShowHigherSeverity || !ShownRecord.id || ShownRecord.severity <= r.severity) {
        ShowEntry(r.id);
        if (r.status != enum_ALARMON) {
            CurrentText = Or(r.textColour, Pen.lopnColor);
            CurrentBack = Or(r.backColour, Brush.lbColor);
        }
    } else if (ShownRecord.id == r.id) {
        ShowEntry(r.id);
    }
    UpdateSpinButtons();
}

void CDrawAlarmBanner::DisconnectNetworkServer() {
    CDrawAlarmWnd::DisconnectNetworkServer();
    ServerList.Clear();
    ShownRecord = BannerServerRecord{};
}

void CDrawAlarmBanner::ClearActiveList() {
    if (IsServerSource()) {
        ServerList.Clear();
    } else {
        LocalList.Clear();
        ShownHandle = 0;
    }
}

void CDrawAlarmBanner::Refresh() {
    // The list is emptied only if the base class can go on to load it again, so a stopped or
    // hidden banner keeps what it has.
    if (!Running || !IsVisibleInChain()) return;
    ClearActiveList();
    CDrawAlarmWnd::Refresh();
}

void CDrawAlarmBanner::SetStatusText(const CString& text) {
    StatusText = text;
    Invalidate();
}

void CDrawAlarmBanner::ClearStatusText() {
    if (StatusText.IsEmpty()) return;
    StatusText.Empty();
    Invalidate();
}

// ---- the run ----------------------------------------------------------------------------------

BOOL CDrawAlarmBanner::StartRuntime(BOOL firstStart) {
    // No report control: the banner paints everything itself.
    CDrawObj::StartRuntime(firstStart);
    // All state is reset before the source is registered or refreshed below, otherwise entries
    // taken in by those calls would be wiped again.
    ButtonState = 0;
    LocalList.Clear();
    ServerList.Clear();
    ShownHandle = 0;
    ShownRecord = BannerServerRecord{};
    LineText.Empty();
    OwnColours();
    {
        // The lock covers Pending alone and is released at the end of this block, before any other
        // method is called.
        std::lock_guard guard(PendingLock);
        Pending.clear();
    }
    Working.clear();
    // Both clocks start now, so the first blink change and the first timed rotation wait for their
    // full period.
    LastBlink = LastRotation = Now();
    BlinkOn = true;
    // Must be set before Refresh, which returns at once while the banner is not running.
    Running = 1;
    if (!IsNetworkSource())
        RegisterSource();
    else
        Refresh();
    UpdateSpinButtons();
    return TRUE;
}

BOOL CDrawAlarmBanner::OnVariableValueChanged(CDBVariableObj* variable) {
    // Tick runs before the base class handles the change, so it works on the list as it stood
    // before this call.
    if (Running) Tick();
    return CDrawAlarmWnd::OnVariableValueChanged(variable);
}

void CDrawAlarmBanner::Tick() {
    if (ActiveCount() == 0) {
        ShowNothing();
        return;
    }
    const DWORD now = Now();
    const EntryColours c = ShownColours();
    // Only ON and OFF alarms that are not acknowledged can blink, and a BlinkTime of 0 turns
    // blinking off.
    const bool blinks = BlinkTime != 0 && c.valid && (c.status == enum_ALARMON || c.status == enum_ALARMOFF);
    if (blinks) {
        // The unsigned difference stays right when the 32-bit tick count wraps: from 0xFFFFFF00 to
        // 0x00000100 it is 0x200, or 512 ms.
        if (now - LastBlink > BlinkTime) {
            BlinkOn = !BlinkOn;
            LastBlink = now;
            // The phase turns for an alarm without the blink option too, but that alarm gets its
            // normal colours in both phases.
            SetEntryColours(c, c.blinkOption && BlinkOn);
        }
    } else if (c.valid) {
        SetEntryColours(c, false);
    }
    const bool nothing = ShownId() == 0;
    // Rotation needs UseScroll and two entries. When nothing is on show, Rotate runs at once,
    // whatever the settings and the time.
    const bool applies = (UseScroll && ActiveCount() >= 2) || nothing;
    if (applies && (nothing || now - LastRotation > ScrollTime)) Rotate();
}

void CDrawAlarmBanner::Rotate() {
    const int place = ShownPlace();
    DWORD next = 0;
    auto pick = [&](const auto& list) {
        // Starts at the first entry when nothing is on show or the last one is, and otherwise
        // takes the one after it. The list must not be empty, since the iterator is dereferenced
        // below; Tick returns earlier in that case.
        auto it = place < 0 || place == 2 ? list.Begin() : std::next(list.Find(ShownId()));
        if (it == list.End()) it = list.Begin();
        next = it->second.first;
    };
    if (IsServerSource())
        pick(ServerList);
    else
        pick(LocalList);
    ShowEntry(next);
    UpdateSpinButtons();
    LastRotation = Now();
}

// ---- the spin buttons ----------------------------------------------------------------------------

void CDrawAlarmBanner::UpdateSpinButtons() {
    // Only the two enabled bits are cleared. The pushed bits must survive, because a click calls
    // this through Step while the button is still down.
    ButtonState &= static_cast<BYTE>(~(kFirstEnabled | kSecondEnabled));
    if (ActiveCount() >= 2) {
        switch (ShownPlace()) {
        case 0: ButtonState |= kSecondEnabled; break;
        case 2: ButtonState |= kFirstEnabled; break;
        default: ButtonState |= kFirstEnabled | kSecondEnabled; break;
        }
    }
    InvalidateSpinButtons();
}

// Moves one place and stops at either end instead of wrapping as Rotate does. LastRotation is left
// alone, so a timed rotation keeps its beat.
void CDrawAlarmBanner::Step(bool forward) {
    if (ActiveCount() < 2 || !ShownId()) return;
    if (!(ButtonState & (forward ? kSecondEnabled : kFirstEnabled))) return;
    DWORD target = 0;
    auto pick = [&](const auto& list) {
        auto it = list.Find(ShownId());
        if (it == list.End()) return;
        if (forward) {
            if (++it == list.End()) return;
        } else {
            if (it == list.Begin()) return;
            --it;
        }
        target = it->second.first;
    };
    if (IsServerSource())
        pick(ServerList);
    else
        pick(LocalList);
    if (!target || !ShowEntry(target)) return;
    UpdateSpinButtons();
    const EntryColours c = ShownColours();
    if (IsServerSource() || c.status != enum_ALARMON) OwnColours();
    Invalidate();
}

void CDrawAlarmBanner::ShowPreviousAlarm() { Step(false); }
void CDrawAlarmBanner::ShowNextAlarm() { Step(true); }

BOOL CDrawAlarmBanner::OnLButtonDown(UINT flags, POINT point) {
    const BOOL result = CDrawAlarmWnd::OnLButtonDown(flags, point);
    if (!Enabled || !HasFocus || !HasSpinButton) return result;
    // A click on a spot that another object covers must not reach the buttons.
    if (Screen && PointInRect(point, DrawRect) && Screen->IsPointCoveredAbove(this, point)) return result;
    if (PointInRect(point, FirstButtonRect) && (ButtonState & kFirstEnabled)) {
        // The pushed bits are set before the step, so they are already in place when Step asks for
        // its repaint.
        ButtonState |= kFirstPushed | 0x04;
        InvalidateRect(&FirstButtonRect);
        ShowPreviousAlarm();
        return TRUE;
    }
    if (PointInRect(point, SecondButtonRect) && (ButtonState & kSecondEnabled)) {
        ButtonState |= kSecondPushed | 0x08;
        InvalidateRect(&SecondButtonRect);
        ShowNextAlarm();
        return TRUE;
    }
    return result;
}

BOOL CDrawAlarmBanner::OnLButtonUp(UINT flags, POINT point) {
    const BOOL result = CDrawAlarmWnd::OnLButtonUp(flags, point);
    // Released wherever the pointer is, so a press that ends outside the button does not leave it
    // drawn as pushed.
    if (ButtonState & kFirstPushed) {
        ButtonState &= static_cast<BYTE>(~(kFirstPushed | 0x04));
        InvalidateRect(&FirstButtonRect);
    } else if (ButtonState & kSecondPushed) {
        ButtonState &= static_cast<BYTE>(~(kSecondPushed | 0x08));
        InvalidateRect(&SecondButtonRect);
    }
    return result;
}

void CDrawAlarmBanner::OnCancelMode() {
    CDrawAlarmWnd::OnCancelMode();
    // 0x0C is the pair 0x04 and 0x08 that OnLButtonDown sets along with the pushed flags.
    ButtonState &= static_cast<BYTE>(~(kFirstPushed | kSecondPushed | 0x0C));
}

void CDrawAlarmBanner::OnBannerSettingsChanged() {
    RecalcLayout(TRUE);
    if (Running) Refresh();
    Invalidate();
}
