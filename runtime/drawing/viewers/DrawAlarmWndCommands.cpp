// Alarm window: the operator's commands on the project's alarms: acknowledge
// and reset (selected or all), the alarm sound, the help documents and the
// comments of the selected alarms. Each asks its script event first.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawAlarmWnd.h"

#include "platform/ui/WinUser.h"
#include "runtime/alarms/AlarmCommentDialogs.h"
#include "runtime/alarms/AlarmHost.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/alarms/AlarmObject.h"
#include "runtime/alarms/AlarmThread.h"
#include "runtime/alarms/AlarmThresholdObject.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/viewers/ViewerStrings.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"
#include "runtime/rtdb/DBVarObj.h"

#include <vector>

namespace {

// Runs the dialog when no EditComment hook is installed, and keeps the hook's contract: comment
// goes in as the old text and is overwritten only on IDOK, so after a cancel the caller still
// holds what it passed.
int RunLastCommentDialog(CDrawAlarmWnd& window, const CString& alarmText, CString& comment) {
    CLastComment dialog;
    CAlarmManager* manager = window.GetAlarmManager();
    dialog.m_pProject = manager ? manager->GetProject() : nullptr;
    dialog.m_strAlarmName = alarmText;
    dialog.m_strComment = comment;
    const INT_PTR answer = dialog.DoModal();
    if (answer == IDOK) comment = dialog.m_strComment;
    return static_cast<int>(answer);
}

}  // namespace

// The history event has to be asked here, as in OnHotKey, because the other commands fire their
// own events inside. The commands' results are dropped: a refused or empty command looks the same
// to the button as a completed one.
void CDrawAlarmWnd::RunButtonAction(int button) {
    switch (button) {
    case buttonAckSel: AckSelectedAlarms(); break;
    case buttonAckAll: AckAllAlarms(); break;
    case buttonResetSel: ResetSelectedAlarms(); break;
    case buttonResetAll: ResetAllAlarms(); break;
    case buttonSound: ToggleSound(); break;
    case buttonHelp: OpenSelectedHelp(); break;
    case buttonHistory:
        if (FireEventBool(eventGetHistory)) GetSelHistory();
        break;
    case buttonComment: CommentSelectedAlarms(); break;
    default: break;
    }
}

// Letters are matched by both their upper-case and lower-case codes, for example 0x41 and 0x61 for
// A. Ctrl widens A and R from the selected alarms to all of them and changes nothing for the other
// keys. True means the key belongs to this window, even when the script refused the command or
// nothing was selected.
bool CDrawAlarmWnd::OnHotKey(UINT key, bool ctrl) {
    switch (key) {
    case 0x41:
    case 0x61:
        if (ctrl)
            AckAllAlarms();
        else
            AckSelectedAlarms();
        return true;
    case 0x43:
    case 0x63:
    case 0x4D:
    case 0x6D: CommentSelectedAlarms(); return true;
    case 0x47:
    case 0x67:
        if (FireEventBool(eventGetHistory)) GetSelHistory();
        return true;
    case 0x48:
    case 0x68: OpenSelectedHelp(); return true;
    case 0x52:
    case 0x72:
        if (ctrl)
            ResetAllAlarms();
        else
            ResetSelectedAlarms();
        return true;
    case 0x53:
    case 0x73: ToggleSound(); return true;
    default: return false;
    }
}

// The result can be shorter than the selection, or empty although rows are selected, because child
// rows and rows of no threshold are skipped. Callers therefore test the list itself and not only
// the selected count.
std::vector<CAlarmThresholdObject*> CDrawAlarmWnd::SelectedThresholds() {
    std::vector<CAlarmThresholdObject*> out;
    if (!Control.GetSafeHwnd()) return out;
    // The call without a buffer only asks for the count; the second call fills a vector of exactly
    // that size.
    const int count = Control.GetSelectedItems(nullptr, 0);
    if (count <= 0) return out;
    std::vector<int> items(static_cast<size_t>(count));
    Control.GetSelectedItems(items.data(), count);
    for (int item : items)
        if (CAlarmThresholdObject* t = RowThreshold(item)) out.push_back(t);
    return out;
}

// The script event comes before the selection test, so it fires even with nothing selected. TRUE
// means the command was passed on, not that an alarm was acknowledged: a local selection without
// thresholds also returns TRUE.
BOOL CDrawAlarmWnd::AckSelectedAlarms() {
    if (!FireEventBool(eventAckSel)) return FALSE;
    if (!Control.GetSafeHwnd() || Control.GetSelectedItems(nullptr, 0) <= 0) return FALSE;
    if (IsNetworkSource()) {
        // Rows still shown between two sessions cannot be acknowledged:
        // nothing is sent, and the caller is not told it was.
        if (!Net.loggedOn) {
            if (!IsClientCopy()) MessageBeep(MB_ICONEXCLAMATION);
            return FALSE;
        }
        // One message per alarm, then -2 to close the series: with the ids 7 and 9 selected, 7, 9
        // and -2 are sent in that order.
        for (DWORD id : SelectedAlarmIds()) SendAckAlarm(static_cast<LONG>(id), nullptr);
        SendAckAlarm(-2, nullptr);
        return TRUE;
    }
    const std::vector<CAlarmThresholdObject*> selected = SelectedThresholds();
    if (CAlarmManager* manager = GetAlarmManager(); manager && !selected.empty())
        manager->AckAlarms(selected, true, nullptr, AreaFilter(), false, nullptr, AcksWithoutPrompt());
    return TRUE;
}

// "All" is not limited to the rows shown. A server gets the single id -1, and the local manager
// gets only the area filter, not the window's type, severity or condition filters.
void CDrawAlarmWnd::AckAllAlarms() {
    if (!FireEventBool(eventAckAll)) return;
    if (IsNetworkSource()) {
        SendAckAlarm(-1, nullptr);
        return;
    }
    if (CAlarmManager* manager = GetAlarmManager()) manager->AckAllAlarms(nullptr, AreaFilter(), AcksWithoutPrompt());
}

// A web client sees the served screen's picture only: nobody could answer a
// comment prompt for it, so its acknowledges count as commented.
bool CDrawAlarmWnd::AcksWithoutPrompt() { return Screen && IsWebClientType(Screen->GetClientType()); }

BOOL CDrawAlarmWnd::ResetSelectedAlarms() {
    if (!FireEventBool(eventResetSel)) return FALSE;
    if (!Control.GetSafeHwnd() || Control.GetSelectedItems(nullptr, 0) <= 0) return FALSE;
    if (IsNetworkSource()) {
        // Unlike the acknowledge series, resets are sent without a closing -2.
        for (DWORD id : SelectedAlarmIds()) SendResetAlarm(static_cast<LONG>(id));
        return TRUE;
    }
    const std::vector<CAlarmThresholdObject*> selected = SelectedThresholds();
    if (CAlarmManager* manager = GetAlarmManager(); manager && !selected.empty())
        manager->ResetAlarms(selected, true, nullptr, AreaFilter());
    return TRUE;
}

void CDrawAlarmWnd::ResetAllAlarms() {
    if (!FireEventBool(eventResetAll)) return;
    if (IsNetworkSource()) {
        SendResetAlarm(-1);
        return;
    }
    if (CAlarmManager* manager = GetAlarmManager()) manager->ResetAllAlarms(nullptr, AreaFilter());
}

void CDrawAlarmWnd::ToggleSound() {
    // The server's sound monitoring; no script event.
    if (IsNetworkSource()) {
        // Asks for the opposite of the state held in Net.serverSound: while that is false,
        // monitoring is requested on.
        SendSoundMonitoring(!Net.serverSound);
        return;
    }
    if (!FireEventBool(eventToggleSound)) return;
    if (CAlarmManager* manager = GetAlarmManager()) manager->ToggleAlarmSound(nullptr);
    UpdateSoundButton();
}

// The HTML file wins and the AVI file is used only when it is empty. An empty result means there
// is no help: no owner, no linked variable or neither file set. Without a manager and project the
// name is returned as stored, unresolved.
CString CDrawAlarmWnd::ResolveHelpFile(CAlarmThresholdObject* t) {
    CDBVariableObj* variable = t->GetOwner() ? t->GetOwner()->VariableLink.Variable : nullptr;
    if (!variable) return CString();
    CString file = variable->HtmlFile.IsEmpty() ? variable->AviFile : variable->HtmlFile;
    if (file.IsEmpty()) return file;
    CAlarmManager* manager = GetAlarmManager();
    if (manager && manager->GetProject()) ResolveProjectPath(manager->GetProject()->GetProjectPath(), file);
    return file;
}

// TRUE means the selection was gone through, even if no document opened. One alarm's failure never
// stops the ones after it.
BOOL CDrawAlarmWnd::OpenSelectedHelp() {
    if (IsNetworkSource()) return FALSE;
    if (!FireEventBool(eventHelp)) return FALSE;
    if (!Control.GetSafeHwnd() || Control.GetSelectedItems(nullptr, 0) <= 0) return FALSE;
    CAlarmManager* manager = GetAlarmManager();
    for (CAlarmThresholdObject* t : SelectedThresholds()) {
        // A threshold with its own help handler is asked first, on the alarm thread. A result of 0
        // suppresses the document for this alarm, as does an alarm thread that cannot be pinned.
        if (t->HasScriptEventHandler(ALARM_EVENT_HELP)) {
            CLockThreadPointer pin(manager ? manager->GetAlarmThread() : nullptr);
            if (!pin.IsPinned()) continue;
            if (static_cast<CAlarmThread*>(pin.Get())->RunThresholdScriptEvent(t, ALARM_EVENT_HELP, true) == 0)
                continue;
        }
        const CString file = ResolveHelpFile(t);
        if (file.IsEmpty()) continue;
        // Without an opener the value stays 0, which is below 32 and so is logged as a failure
        // like a refused open.
        const INT_PTR instance = GetHooks().OpenDocument ? GetHooks().OpenDocument(file) : 0;
        if (instance < 32) GetGlobalData().LogSystemMessage(IDS_VIEWER_OPEN_FAILED, LOG_COLOUR_NORMAL, file);
    }
    return TRUE;
}

void CDrawAlarmWnd::CommentSelectedAlarms() {
    if (IsNetworkSource() || !Control.GetSafeHwnd() || Control.GetSelectedItems(nullptr, 0) <= 0) return;
    if (!FireEventBool(eventCommentSel)) return;
    // Only the first selected row supplies the alarm text and the old comment for the dialog. If
    // that row has no threshold, the command ends even when later selected rows have one.
    const int first = Control.GetNextSelectedItem(-2);
    CAlarmThresholdObject* t = RowThreshold(first);
    if (!t) return;
    CString text, help;
    t->GetDisplayTexts(text, help, nullptr);
    CString comment = t->GetState().lastComment;
    const int answer = GetHooks().EditComment ? GetHooks().EditComment(*this, text, comment)
                                              : RunLastCommentDialog(*this, text, comment);
    if (answer != IDOK) return;
    CAlarmManager* manager = GetAlarmManager();
    // The one edited comment goes to every selected threshold, replacing their differing old ones.
    // The selection is read again after the dialog, and a script that refuses skips just its own
    // alarm.
    for (CAlarmThresholdObject* selected : SelectedThresholds()) {
        if (!selected->FireCommentScript()) continue;
        {
            // The whole state is copied, changed and written back, so the lock must span both
            // calls or a change made in between would be overwritten. The block releases it before
            // the alarm thread is notified.
            std::lock_guard guard(selected->StateLock);
            ThresholdState state = selected->GetState();
            state.lastComment = comment;
            selected->SetState(state);
        }
        // The deferred work stores the changed status.
        CLockThreadPointer pin(manager ? manager->GetAlarmThread() : nullptr);
        if (pin.IsPinned()) static_cast<CAlarmThread*>(pin.Get())->NotifyThresholdChanged(selected);
    }
}
