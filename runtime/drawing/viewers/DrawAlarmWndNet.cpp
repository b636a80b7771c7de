// Alarm window bound to another station's network server: binding, log-on,
// monitoring and polling, the alarm records turned into rows one per
// service, blinking of server rows, acknowledge, reset and sound over the
// session, and the switch to the backup server.
#include "platform/platform.h"

#include "runtime/drawing/viewers/DrawAlarmWnd.h"

#include "platform/mfc/OleDateTime.h"
#include "platform/ui/WinUser.h"
#include "runtime/alarms/AlarmCommentDialogs.h"
#include "runtime/alarms/AlarmManager.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/viewers/ViewerStrings.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/ValueFormat.h"

#include <utility>

namespace {

const char16_t kNoSecondary[] = u"Secondary Server is not available anymore...";

// The code treats kResultNoAlarms as a refusal that leads to the backup server, not as an empty
// list. kResultNoChanges keeps the fetch going.
enum : UINT {
    kResultDone = 1,
    kResultTimeout = 2,
    kResultNoChanges = 5,
    kResultNoAlarms = 15,
    kResultLogOn = 1001,
    kResultComment = 1043
};

using viewernet::ReadUnsigned;

// A colour word as the server writes it: signed, -1 (or an empty field) for
// none, which leaves the window's own colour.
COLORREF ReadColour(const CString& text) {
    // The minus sign is taken off here and the unsigned negation wraps, so "-1" becomes
    // 0xFFFFFFFF, the same marker an empty field gives.
    const CString trimmed = CString(text).Trim();
    if (trimmed.IsEmpty()) return 0xFFFFFFFFu;
    if (trimmed[0] == u'-') return static_cast<COLORREF>(0u - ReadUnsigned(trimmed.Mid(1)));
    return ReadUnsigned(trimmed);
}

// Only 0xFFFFFFFF counts as no colour; black, which is 0, passes unchanged.
COLORREF OrDefault(COLORREF colour, COLORREF fallback) { return colour == 0xFFFFFFFF ? fallback : colour; }

// Unlisted values, 0 and 1 among them, read as OFF.
CString StatusName(int status) {
    switch (status) {
    case 2: return LoadStringResource(IDS_ALARMWND_STATUS_OFFACK);
    case 3: return LoadStringResource(IDS_ALARMWND_STATUS_ON);
    case 4: return LoadStringResource(IDS_ALARMWND_STATUS_ACK);
    default: return LoadStringResource(IDS_ALARMWND_STATUS_OFF);
    }
}

// The condition leaves out whether the alarm was acknowledged: 3 and 4 are both ON, while 2,
// acknowledged but gone, is OFF.
CString ConditionName(int status) {
    return LoadStringResource(status == 3 || status == 4 ? IDS_ALARMWND_STATUS_ON : IDS_ALARMWND_STATUS_OFF);
}

// Has the same signature as the AckComment hook, so OnAckReply can call either one; the window
// argument is not used here. On cancel, comment and useForAll keep the caller's values.
int RunCommentOnAck(CDrawAlarmWnd&, const CString& title, const CString& help, const CString& state,
                    const CString& timeOn, const CString& timeOff, CString& comment, bool& useForAll) {
    CCommentOnAck dialog(nullptr, 1);
    dialog.m_strAlarmName = title;
    dialog.m_strHelp = help;
    dialog.m_strState = state;
    dialog.m_strTimeOn = timeOn;
    dialog.m_strTimeOff = timeOff;
    if (dialog.DoModal() != IDOK) return IDCANCEL;
    comment = dialog.m_strComment;
    useForAll = dialog.m_bUseForAll != 0;
    return IDOK;
}

}  // namespace

// ---- binding and the session ---------------------------------------------------------------

void CDrawAlarmWnd::ConnectNetworkServer() { Net.Bind(*this, *this, NetworkServer, BackupServer); }

// The session is ended while the channel still exists, so DropChannel has to stay last.
void CDrawAlarmWnd::DisconnectNetworkServer() {
    Net.LeaveRegistry(*this);
    LogOffServer();
    Net.DropChannel();
}

void CDrawAlarmWnd::LogOffServer() {
    // Without a session to end, the flags and the sound stay as they are.
    if (!Net.LogOff()) return;
    Net.monitoring = Net.serverSound = false;
    // Makes the next fetch clear the list first, so rows of the ended session do not mix with
    // those of the next one.
    Net.clearOnNextData = true;
    // The local alarms get the sound back.
    if (CAlarmManager* manager = GetAlarmManager())
        manager->SetAlarmSoundState(manager->HasSoundingAlarms(nullptr) ? 1 : 0, nullptr);
}

void CDrawAlarmWnd::SendLogOn() {
    if (!Net.channel) return;
    const ViewerLogOnUser user = Net.channel->FindLogOnUser();
    // A user found by the channel fills in only when Net holds no name of its own.
    if (user.found && Net.user.IsEmpty()) {
        Net.user = user.name;
        Net.password = user.password;
    }
    const CString build(kViewerClientBuild);
    const ScreenRegion region = RegionOf(Screen);
    const CString text =
        viewernet::LogOnText(Net.user, Net.password, region.locale, region.utcOffsetMinutes, &build, user.soundOn);
    Net.serverSound = user.soundOn;
    // The flag is raised only when the request went out; after a failed send the next cycle simply
    // tries the log-on again.
    if (Net.channel->Send(VIEWERNET_LOGON, 0, kViewerClientType, Net.session, text, true)) Net.awaitingReply = true;
    // With a found user the name and password stay in Net only for this send, and the next log-on
    // looks them up afresh. Without one, Net keeps what it has.
    if (user.found) {
        Net.user.Empty();
        Net.password.Empty();
    }
}

namespace {

// Requests after the log-on go only over an open session.
bool SendOnSession(CDrawAlarmWnd::NetState& net, UINT code, UINT param1, const CString& text) {
    // Returns false and leaves awaitingReply alone when nothing was sent, so the cycle does not
    // wait for a reply that cannot come. The senders below ignore the result.
    if (!net.channel || !net.loggedOn) return false;
    if (!net.channel->Send(code, 0, param1, net.session, text, true)) return false;
    net.awaitingReply = true;
    return true;
}

}  // namespace

void CDrawAlarmWnd::SendStartMonitoring() {
    CString text;
    // The order of the tab-separated fields is fixed and an empty filter keeps its place: area
    // "Hall", no text, severity 2 and condition 1 give "Hall", an empty field, "2" and "1". The
    // type filter travels as param1 instead.
    text.Format(u"%s\t%s\t%u\t%u", FilterArea.GetString(), FilterAlarmText.GetString(), unsigned(FilterSeverity),
                unsigned(FilterCondition));
    SendOnSession(Net, VIEWERNET_ALARM_MONITOR, FilterType, text);
}

void CDrawAlarmWnd::SendFetchAlarms(UINT param1) { SendOnSession(Net, VIEWERNET_ALARM_FETCH, param1, CString()); }

void CDrawAlarmWnd::SendAckAlarm(LONG id, const CString* comment) {
    // The id may be negative: -2 closes a batch and goes out as 0xFFFFFFFE, which OnAckReply casts
    // back to -2. A null comment is sent as an empty text.
    SendOnSession(Net, VIEWERNET_ALARM_ACK, static_cast<UINT>(id), comment ? *comment : CString());
}

void CDrawAlarmWnd::SendResetAlarm(LONG id) {
    SendOnSession(Net, VIEWERNET_ALARM_RESET, static_cast<UINT>(id), CString());
}

void CDrawAlarmWnd::SendSoundMonitoring(bool on) {
    SendOnSession(Net, on ? VIEWERNET_SOUND_ON : VIEWERNET_SOUND_OFF, 0, CString());
}

// ---- the timer service ---------------------------------------------------------------------

void CDrawAlarmWnd::ServeNetwork() {
    // Net.served pairs one RequestTimer with one ReleaseTimer, however often the two methods are
    // called in a row.
    if (Net.served) return;
    Net.served = true;
    RequestTimer(FALSE);
}

void CDrawAlarmWnd::UnserveNetwork() {
    if (!Net.served) return;
    Net.served = false;
    ReleaseTimer();
}

void CDrawAlarmWnd::SetStatusText(const CString& text) {
    // The text is kept even without a window. With one, each call adds a further row to the list,
    // so callers that replace a status clear the rows first.
    StatusText = text;
    if (!Control.GetSafeHwnd()) return;
    // Across the row, not cut at the first column.
    if (const HREPORTNODE node = Control.AddTreeItem(text)) Control.SetNodeCaptionSubItem(node, 0);
}

// Forgets the text only; the row that shows it goes with ClearServerRows.
void CDrawAlarmWnd::ClearStatusText() { StatusText.Empty(); }

void CDrawAlarmWnd::LeaveNetworkServer() {
    if (!Net.bound) return;
    DisconnectNetworkServer();
    UnserveNetwork();
    Net.helpTexts.clear();
    Net.blink.clear();
    ClearServerRows();
    ClearStatusText();
}

void CDrawAlarmWnd::ClearServerRows() {
    if (Control.GetSafeHwnd()) Control.DeleteAllItems();
}

void CDrawAlarmWnd::RestartNetworkSource() {
    // Drops a retry still waiting from the earlier binding, so the first cycle does not sit it
    // out.
    Net.retryAt = 0;
    Net.helpTexts.clear();
    Net.blink.clear();
    ClearServerRows();
    ClearStatusText();
    LogOffServer();
    ConnectNetworkServer();
    if (Net.channel) {
        SetStatusText(viewernet::kConnecting);
        // A reply still owed by the old session must not hold back the first log-on of the new
        // one.
        Net.awaitingReply = false;
        Net.failoverRetry = true;
    }
    // Started even without a channel: the next cycle then finds none, stops the service again and
    // shows the connect failure.
    ServeNetwork();
}

void CDrawAlarmWnd::NetworkRefreshCycle() {
    if (!Net.served) return;
    if (!Net.channel) {
        UnserveNetwork();
        ClearServerRows();
        SetStatusText(viewernet::kConnectFailed);
        return;
    }
    if (!Net.channel->IsServerInUse()) return;
    // One record per cycle keeps a long list from blocking the window. Polling, acknowledges and
    // blinking wait until the block is used up.
    if (!Net.received.IsEmpty()) {
        ProcessNextServerRecord();
        return;
    }
    // Comes before the awaitingReply check, so a list of acknowledges goes out even while another
    // request is open.
    if (!Net.pendingAcks.IsEmpty()) SendPendingAcks();
    if (Control.GetSafeHwnd() && Control.GetItemCount() > 0) BlinkStep();
    Net.channel->Pump();
    // A handler may have ended the service or the binding.
    if (!Net.served || !Net.channel) return;
    // From here on at most one request is sent per cycle, and none while a reply is due.
    if (Net.awaitingReply) return;
    // While a retry is set and not yet due, the log-on below is held back.
    if (Net.retryAt && !Net.TakeDueRetry()) return;
    if (!Net.loggedOn) {
        SendLogOn();
        return;
    }
    if (!Net.monitoring) {
        SendStartMonitoring();
        return;
    }
    const DWORD now = GetTickCount();
    // The first fetch of a session does not wait for RefreshTime; the status row stands until its
    // data arrives.
    if (Net.clearOnNextData) {
        ClearServerRows();
        SetStatusText(viewernet::kFetching);
    } else if (now - Net.lastFetch < RefreshTime) {
        return;
    }
    // The age of the last fetch is an unsigned difference, so the wrap of GetTickCount does no
    // harm: from 0xFFFFFF00 to 0x00000100 gives 0x200, which is 512 ms.
    SendFetchAlarms(Net.fetchParam);
    Net.lastFetch = now;
}

// ---- the replies ---------------------------------------------------------------------------

void CDrawAlarmWnd::SwitchServers() {
    if (!Net.channel || !Net.channel->SwitchServer()) return;
    // failoverRetry allows one automatic restart. It is used up here and set again by a successful
    // log-on or by RestartNetworkSource, so two dead servers are not tried in turn without a
    // pause.
    if (!Net.failoverRetry) return;
    Net.failoverRetry = false;
    LogOffServer();
    ServeNetwork();
}

void CDrawAlarmWnd::OnServerRefused() {
    UnserveNetwork();
    ClearServerRows();
    ClearStatusText();
    // No retry is scheduled after a refusal: with no other server to go to, the message stays and
    // the timer service remains stopped.
    if (!Net.channel || !Net.channel->SwitchServer()) {
        SetStatusText(kNoSecondary);
        return;
    }
    if (Net.failoverRetry) {
        Net.failoverRetry = false;
        LogOffServer();
        ServeNetwork();
    }
}

// Stops polling and replaces the rows with one status line. The session flags are left alone, so a
// caller that wants a new log-on has to reset them itself, as OnServerFailure does.
void CDrawAlarmWnd::DropServer(const char16_t* status) {
    Net.awaitingReply = false;
    UnserveNetwork();
    ClearServerRows();
    SetStatusText(status);
}

void CDrawAlarmWnd::OnServerFailure(const CString& text) {
    DropServer(text.GetString());
    // Only the first failure of a series is logged; a successful log-on lowers the flag. Otherwise
    // each retry against a dead server would add a line.
    if (!std::exchange(Net.failing, true)) viewernet::LogNetClient(text);
    SwitchServers();
    // If SwitchServers restarted the service, the other server is being tried and no delay is
    // needed.
    if (Net.served || !Net.channel) return;
    // The server is asked again a little later: a station that runs again
    // shows its alarms without the operator's Refresh. Its session is gone
    // with it, so nothing is sent to end it.
    if (Net.loggedOn) {
        Net.loggedOn = false;
        Net.session = 0;
        Net.monitoring = false;
        Net.clearOnNextData = true;
    }
    Net.ScheduleRetry();
    ServeNetwork();
}

void CDrawAlarmWnd::OnServerTimeout(UINT code) {
    // Replies, errors and timeouts that arrive after the window stopped running are dropped.
    if (!Running) return;
    if (code == VIEWERNET_HISLOG_ROWS) {
        // An alarm's history that does not come leaves the alarms as they are.
        Net.historyWaiting = false;
        viewernet::LogNetClient(CString(u"Timeout connecting to the server '") + Net.ServerName(NetworkServer) + u"'");
        return;
    }
    CString text;
    text.Format(u"Timeout connecting to the server '%s'", Net.ServerName(NetworkServer).GetString());
    OnServerFailure(text);
}

void CDrawAlarmWnd::OnServerError(UINT code, long error) {
    if (!Running) return;
    const CString text = viewernet::TransportErrorText(Net.ServerName(NetworkServer), error);
    if (code == VIEWERNET_HISLOG_ROWS) {
        // Ends the wait for the history only; the alarm rows, the session and the polling go on.
        Net.historyWaiting = false;
        viewernet::LogNetClient(text);
        return;
    }
    OnServerFailure(text);
}

void CDrawAlarmWnd::OnServerReply(UINT code, UINT param1, UINT result, const CString& text) {
    if (!Running) return;
    switch (code) {
    case VIEWERNET_LOGON:
        if (result == kResultDone) {
            Net.awaitingReply = false;
            Net.session = ReadUnsigned(text);
            // A session number of 0 counts as not logged on, and the next cycle sends the log-on
            // again.
            Net.loggedOn = Net.session != 0;
            Net.failoverRetry = true;
            Net.failing = false;
            return;
        }
        // awaitingReply stays set until AskCredentials returns, so a cycle that runs meanwhile
        // sends no second log-on. A client copy does not ask and goes straight to the failure
        // text.
        if (!IsClientCopy() && Net.AskCredentials(NetworkServer)) {
            Net.awaitingReply = false;
            SendLogOn();
            return;
        }
        DropServer(viewernet::kAuthFailed);
        return;
    case VIEWERNET_ALARM_MONITOR:
        if (result == kResultDone) {
            Net.awaitingReply = false;
            Net.monitoring = true;
        } else if (result == kResultNoAlarms) {
            Net.awaitingReply = false;
            OnServerRefused();
        } else {
            DropServer(viewernet::kUnknownAnswer);
        }
        return;
    case VIEWERNET_ALARM_FETCH:
        if (result == kResultDone) {
            Net.awaitingReply = false;
            // The old rows and the status line go only now that new data is here. Later fetches
            // skip this and change single rows.
            if (Net.clearOnNextData) {
                Net.clearOnNextData = false;
                ClearServerRows();
                ClearStatusText();
            }
            // The text is only stored here; the following cycles take it apart.
            Net.received = text;
        } else if (result == kResultNoChanges) {
            // An empty text keeps the last known server state. The sound stays on while either the
            // server or a local alarm calls for it.
            if (Net.serverSound) {
                if (!text.IsEmpty()) Net.serverSoundState = ReadUnsigned(text);
                if (CAlarmManager* manager = GetAlarmManager())
                    manager->SetAlarmSoundState(
                        Net.serverSoundState != 0 || manager->HasSoundingAlarms(nullptr) ? 1 : 0, nullptr);
            }
            // Asks again at once, without waiting for RefreshTime; awaitingReply stays raised from
            // one request to the next.
            SendFetchAlarms(Net.fetchParam);
        } else if (result == kResultTimeout) {
            CString message;
            message.Format(u"Timeout connecting to the server '%s'", Net.ServerName(NetworkServer).GetString());
            OnServerFailure(message);
        } else if (result == kResultNoAlarms) {
            Net.awaitingReply = false;
            OnServerRefused();
        } else {
            DropServer(viewernet::kUnknownAnswer);
        }
        return;
    case VIEWERNET_ALARM_ACK:
    case VIEWERNET_ALARM_RESET: OnAckReply(code, param1, result, text); return;
    case VIEWERNET_HISLOG_ROWS: OnHistoryReply(result, text); return;
    case VIEWERNET_SOUND_ON:
    case VIEWERNET_SOUND_OFF:
        Net.awaitingReply = false;
        if (result != kResultDone) {
            viewernet::LogNetClient(viewernet::kUnknownAnswer);
            return;
        }
        Net.serverSound = code == VIEWERNET_SOUND_ON;
        Net.serverSoundState = 0;
        // Once the server's sound is off, only the local alarms decide. Switching it on changes
        // nothing audible until a later fetch reply reports the state.
        if (code == VIEWERNET_SOUND_OFF)
            if (CAlarmManager* manager = GetAlarmManager())
                manager->SetAlarmSoundState(manager->HasSoundingAlarms(nullptr) ? 1 : 0, nullptr);
        return;
    default: return;
    }
}

void CDrawAlarmWnd::OnAckReply(UINT code, UINT param1, UINT result, const CString& text) {
    const LONG sent = static_cast<LONG>(param1);
    if (result == kResultDone) {
        // The reply to the closing -2 ends the batch: the comment kept for all its alarms and the
        // cancel mark must not reach the next batch.
        if (sent == -2) {
            Net.storedComment.Empty();
            Net.pendingAcks.Empty();
            Net.commentCancelled = false;
        } else if (sent == -1 && code == VIEWERNET_ALARM_ACK) {
            // The reply to -1 carries ids such as "12|15|20"; the next cycle sends them one by one
            // through SendPendingAcks.
            Net.pendingAcks = text;
        }
        Net.awaitingReply = false;
        return;
    }
    if (result == kResultComment && code == VIEWERNET_ALARM_ACK) {
        if (sent == -2) {
            Net.storedComment.Empty();
            Net.commentCancelled = false;
            return;
        }
        // After a cancel, the other alarms of the batch that want a comment are passed over
        // without asking, until the reply to -2 lowers the mark.
        if (Net.commentCancelled) return;
        // A comment given for all answers the remaining alarms of the batch without asking again.
        if (!Net.storedComment.IsEmpty()) {
            const CString comment = Net.storedComment;
            SendAckAlarm(sent, &comment);
            return;
        }
        // title|help|state|time on|time off
        CString parts[5];
        int pos = 0;
        // The fourth bar also yields the fifth part, which takes the rest of the text whole. With
        // fewer bars the loop stops early: "Pump|Check" fills only the title, and the remaining
        // parts stay empty.
        for (int i = 0; i < 4; ++i) {
            const int bar = text.Find(u'|', pos);
            if (bar < 0) break;
            parts[i] = text.Mid(pos, bar - pos);
            pos = bar + 1;
            if (i == 3) parts[4] = text.Mid(pos);
        }
        // The project's comment screen first; confirmed without a comment,
        // it is asked again.
        CString comment;
        BOOL forAll = FALSE;
        int answer = 0;
        for (;;) {
            comment.Empty();
            // The screen takes the state before the help, so parts[2] stands ahead of parts[1]. An
            // answer of 1 means confirmed, -1 that there is no such screen.
            answer = GetGlobalData().AckCommentEntry(parts[0], parts[2], parts[1], parts[3], parts[4], forAll, comment);
            if (answer != 1 || !comment.IsEmpty()) break;
            MessageBeep(0x30);
        }
        bool useForAll = forAll != FALSE;
        if (answer == -1) {
            // No comment screen in the project: the built-in dialog.
            auto ask = GetHooks().AckComment ? GetHooks().AckComment : RunCommentOnAck;
            useForAll = false;
            answer = ask(*this, parts[0], parts[1], parts[2], parts[3], parts[4], comment, useForAll) == IDOK ? 1 : 0;
        }
        if (answer != 1) {
            Net.commentCancelled = true;
            return;
        }
        // Emptied when the comment is for one alarm only, so the next one asks again.
        Net.storedComment = useForAll ? comment : CString();
        SendAckAlarm(sent, &comment);
        return;
    }
    if (result == kResultLogOn) {
        if (IsClientCopy()) return;
        if (Net.AskCredentials(NetworkServer)) {
            SendLogOn();
        } else {
            Net.awaitingReply = false;
            viewernet::LogNetClient(viewernet::kAuthFailed);
        }
        return;
    }
    viewernet::LogNetClient(viewernet::kUnknownAnswer);
    Net.awaitingReply = false;
}

void CDrawAlarmWnd::SendPendingAcks() {
    std::vector<DWORD> ids;
    int pos = 0;
    // The list is taken over and emptied before anything is sent, so the same ids are not sent
    // again by the next cycle.
    const CString list = Net.pendingAcks;
    Net.pendingAcks.Empty();
    // Running up to and including the length picks up the last id, which has no bar after it: in
    // "12|15" the second pass starts at 3, takes "15" and moves to 6, past the length of 5.
    while (pos <= list.GetLength()) {
        int bar = list.Find(u'|', pos);
        if (bar < 0) bar = list.GetLength();
        const CString token = list.Mid(pos, bar - pos).Trim();
        // Pieces that do not start with a digit are skipped, so a negative number, which has a
        // special meaning as an id, cannot get in from the list.
        if (!token.IsEmpty() && token[0] >= u'0' && token[0] <= u'9') ids.push_back(ReadUnsigned(token));
        pos = bar + 1;
    }
    if (!IsNetworkSource() || ids.empty()) return;
    for (DWORD id : ids) SendAckAlarm(static_cast<LONG>(id), nullptr);
    // Must go last: its reply clears the comment shared by the ids sent before it.
    SendAckAlarm(-2, nullptr);
}

// ---- the records ---------------------------------------------------------------------------

void CDrawAlarmWnd::ProcessNextServerRecord() {
    const int end = Net.received.Find(u'\x0002');
    if (end >= 0) {
        const CString record = Net.received.Left(end);
        // Character 2 separates the records. The taken one is cut off before it is applied, and
        // the last one, without a separator, is handled below.
        Net.received = Net.received.Mid(end + 1);
        ApplyServerRecord(record);
        return;
    }
    const CString record = Net.received;
    Net.received.Empty();
    if (!record.IsEmpty()) ApplyServerRecord(record);
}

// The duration of a server's alarm as the window shows its own: OFF - ON,
// each time with its milliseconds (the times come in whole seconds), in its
// FormatDuration; the server's text when a time does not read.
CString CDrawAlarmWnd::ServerDuration(const CString& on, const CString& onMs, const CString& off, const CString& offMs,
                                      const CString& received) {
    COleDateTime a, b;
    if (on.IsEmpty() || off.IsEmpty() || !a.ParseDateTime(on.GetString(), 0, 0x400) ||
        !b.ParseDateTime(off.GetString(), 0, 0x400))
        return received;
    // The times count in days, so milliseconds are divided by 86400000. ON at 10:00:00 with 250
    // and OFF at 10:00:02 with 750 give 2.5 seconds.
    const auto ms = [](const CString& text) { return double(ReadUnsigned(text) % 1000) / 86400000.0; };
    return FormatAlarmDuration(COleDateTimeSpan(b.m_dt + ms(offMs) - (a.m_dt + ms(onMs))));
}

void CDrawAlarmWnd::ApplyServerRecord(const CString& record) {
    // The indexes below run up to f[22], so the count of 23 must grow with any field added.
    const std::vector<CString> f = viewernet::SplitFields(record, 23);
    const DWORD id = ReadUnsigned(f[0]);
    // The blink data is kept by alarm id, not by row, because a row is deleted and inserted anew
    // with each record.
    BlinkRecord& blink = Net.blink[id];
    blink.blink = !f[19].IsEmpty() && f[19] != u"0";
    blink.blinkText = ReadColour(f[17]);
    blink.blinkBack = ReadColour(f[18]);
    blink.text = ReadColour(f[15]);
    blink.back = ReadColour(f[16]);
    blink.status = static_cast<WORD>(ReadUnsigned(f[13]));
    if (!Control.GetSafeHwnd()) return;
    // The old row goes in any case. A record without text or status ends there, which is how an
    // alarm leaves the list; otherwise the selection is given back to the new row at the end.
    const RowSelection kept = DeleteAlarmRow(FindAlarmRow(id));
    if (f[1].IsEmpty() || f[13].IsEmpty()) return;
    const int status = static_cast<int>(ReadUnsigned(f[13]));
    // A time that does not parse is shown as the server sent it. Milliseconds are added as
    // received, so "750" turns 10:00:02 into 10:00:02.750.
    auto timeText = [&](const CString& time, const CString& msec) {
        CString shown = time;
        COleDateTime date;
        if (!time.IsEmpty() && date.ParseDateTime(time.GetString(), 0, 0x400))
            shown = VariantTimeToString(date.m_dt, FormatDateTime);
        if (IncludeMilliseconds && !msec.IsEmpty()) shown += u"." + msec;
        return shown;
    };
    const bool previous = RowInsertion;
    RowInsertion = true;
    // InsertTreeItem sorts the row in before its cells are set below, so the column values are
    // laid out here for the length of that call. They are the raw fields: the status is its
    // number, not its name.
    PendingTexts.clear();
    PendingTexts[fieldOn] = f[3];
    PendingTexts[fieldAck] = f[5];
    PendingTexts[fieldOff] = f[7];
    PendingTexts[fieldDuration] = f[9];
    PendingTexts[fieldReset] = f[10];
    PendingTexts[fieldSeverity] = f[12];
    PendingTexts[fieldStatus] = f[13];
    PendingTexts[fieldTotalTimeOn] = f[14];
    PendingTexts[fieldTotalNumOn] = f[20];
    PendingTexts[fieldTotalNumAck] = f[21];
    PendingTexts[fieldTotalNumReset] = f[22];
    PendingTexts[fieldCondition] = ConditionName(status);
    // With the preview open, an alarm without help shows its own text there; the height below is
    // measured on the same choice.
    const CString help = f[2].IsEmpty() && OpenPreview ? f[1] : f[2];
    ReportItemInfo info;
    info.mask = RCIF_TEXT | RCIF_DATA | RCIF_PREVIEW;
    info.text = const_cast<LPTSTR>(f[1].GetString());
    info.data = id;
    info.previewHeight = OpenPreview ? MeasurePreviewHeight(f[2].IsEmpty() ? f[1] : f[2]) : 0;
    InsertingItem = Control.GetItemCount();
    const HREPORTNODE node = Control.InsertTreeItem(&info, RCTI_ROOT, RCTI_SORT);
    InsertingItem = -2;
    PendingTexts.clear();
    Net.helpTexts[id] = help;
    const ReportTreeNode* n = node ? Control.GetTreeNode(node) : nullptr;
    // The sort decides where the row lands, so its index is read back from the node instead of
    // being taken as the last one.
    const int item = n ? n->item : -2;
    if (item < 0) {
        RowInsertion = previous;
        return;
    }
    ReportItemInfo first;
    first.mask = RCIF_TEXT | RCIF_TEXTCOLOR | RCIF_BACKCOLOR | RCIF_IMAGE | RCIF_STATE;
    first.item = item;
    first.subItem = fieldText;
    first.text = const_cast<LPTSTR>(f[1].GetString());
    first.textColour = static_cast<int>(OrDefault(ReadColour(f[15]), Pen.lopnColor));
    first.backColour = static_cast<int>(OrDefault(ReadColour(f[16]), Brush.lbColor));
    // The second image marks states 2, 3 and 4; bold is kept for 3, an alarm that is on and not
    // acknowledged.
    first.image = status > 1 ? 1 : 0;
    first.state = status == 3 ? RCIS_BOLD : 0;
    Control.SetItem(&first);
    auto setText = [&](int kind, const CString& value) { Control.SetItemText(item, kind, value); };
    setText(fieldOn, timeText(f[3], f[4]));
    setText(fieldAck, timeText(f[5], f[6]));
    setText(fieldOff, timeText(f[7], f[8]));
    setText(fieldDuration, ServerDuration(f[3], f[4], f[7], f[8], f[9]));
    setText(fieldReset, timeText(f[10], f[11]));
    setText(fieldSeverity, f[12]);
    setText(fieldTotalTimeOn, f[14]);
    setText(fieldTotalNumOn, f[20]);
    setText(fieldTotalNumAck, f[21]);
    setText(fieldTotalNumReset, f[22]);
    setText(fieldStatus, StatusName(status));
    setText(fieldCondition, ConditionName(status));
    RestoreSelection(item, kept);
    // RowInsertion goes back to its earlier value, not to false, and the early exit above has to
    // do the same.
    RowInsertion = previous;
}

std::vector<DWORD> CDrawAlarmWnd::SelectedAlarmIds() {
    std::vector<DWORD> out;
    if (!Control.GetSafeHwnd()) return out;
    // The first call, without a buffer, only asks for the count; the second fills the list.
    const int count = Control.GetSelectedItems(nullptr, 0);
    if (count <= 0) return out;
    std::vector<int> items(static_cast<size_t>(count));
    Control.GetSelectedItems(items.data(), count);
    for (int item : items) {
        if (item < 0 || IsChildRow(item)) continue;
        ReportItemInfo info;
        info.mask = RCIF_DATA;
        info.item = item;
        // A row whose data is 0 carries no alarm id and is left out.
        if (Control.GetItem(&info) && info.data) out.push_back(static_cast<DWORD>(info.data));
    }
    return out;
}

void CDrawAlarmWnd::SetServerRowColours(int item, const BlinkRecord& r, bool blinkPhase) {
    ReportItemInfo info;
    info.mask = RCIF_TEXTCOLOR | RCIF_BACKCOLOR;
    info.item = item;
    info.subItem = fieldText;
    // In the blink phase the fallbacks swap: text takes the window's background colour and the
    // background its text colour, so a row without blink colours of its own shows inverted.
    if (blinkPhase) {
        info.textColour = static_cast<int>(OrDefault(r.blinkText, Brush.lbColor));
        info.backColour = static_cast<int>(OrDefault(r.blinkBack, Pen.lopnColor));
    } else {
        info.textColour = static_cast<int>(OrDefault(r.text, Pen.lopnColor));
        info.backColour = static_cast<int>(OrDefault(r.back, Brush.lbColor));
    }
    Control.SetItem(&info);
}
