// Historical-log and trace windows bound to another station's network
// server: binding, log-on and log-off, the rows request, the replies, the
// switch to the backup server and the received records, one per service of
// the screen's timer.
#include "platform/platform.h"

#include "runtime/drawing/viewers/LogWindowBase.h"

#include "platform/ui/WinUser.h"
#include "runtime/drawing/core/DrawScreen.h"

#include <utility>

namespace {

const char16_t kNoMessages[] = u"No Messages";

}  // namespace

void CLogWindowBase::DeleteAllRows() {
    RowTimes.clear();
    if (CReportCtrl* control = GetControl()) control->DeleteAllItems();
}

void CLogWindowBase::AddStatusRow(const CString& text) {
    CReportCtrl* control = GetControl();
    if (!control) return;
    // Shown across the row, not cut at its column; a flat list (trace, data
    // logger) takes it as a plain row.
    if (const HREPORTNODE node = control->AddTreeItem(text))
        control->SetNodeCaptionSubItem(node, 0);
    else if (const int item = control->AddItem(text); item >= 0)
        control->SetItemCaptionSubItem(item, 0);
}

void CLogWindowBase::ConnectNetworkServer() { Net.Bind(*this, *this, NetworkServer, BackupServer); }

void CLogWindowBase::DisconnectNetworkServer() {
    Net.LeaveRegistry(*this);
    LogOffServer();
    Net.DropChannel();
}

void CLogWindowBase::LogOffServer() { Net.LogOff(); }

void CLogWindowBase::SendLogOn() {
    const ScreenRegion region = RegionOf(Screen);
    Net.SendLogOn(region.locale, region.utcOffsetMinutes);
}

void CLogWindowBase::SendRowsRequest() {
    if (!Net.channel) return;
    Net.sentRequest = BuildRowsRequestText();
    Net.sentMaxCount = MaxCount;
    // Also a request sent again (the server was busy): one that could not
    // go out awaits nothing, and the next step sends it again.
    Net.awaitingReply = Net.channel->Send(GetRowsRequestCode(), 0, MaxCount, Net.session, Net.sentRequest, true);
    if (Net.awaitingReply) Net.awaitedSince = GetTickCount();
}

bool CLogWindowBase::RefusedWhileLoading() {
    if (!LoadRunning) return false;
    // Until the request goes out it is built from the settings of the
    // moment.
    if (!NetworkServer.IsEmpty() && !Net.sentRequest.IsEmpty() &&
        (Net.sentRequest != BuildRowsRequestText() || Net.sentMaxCount != MaxCount))
        Net.reloadWanted = true;
    return true;
}

bool CLogWindowBase::StartNetworkLoad() {
    // The session of the last load serves this one: a window read again
    // every few seconds would log on and off at every load, five lines in
    // the server's log each time. A session the server no longer knows is
    // replaced once when the rows request is refused.
    ConnectNetworkServer();
    // A load started by hand ends the wait of a window that reads again by
    // itself.
    Net.retryAt = 0;
    if (!Net.channel) return true;
    AddStatusRow(viewernet::kConnecting);
    if (Screen) Screen->RegisterTimedObject(this, false);
    LoadRunning = 1;
    Net.awaitingReply = false;
    Net.failoverRetry = true;
    Net.sessionReused = Net.loggedOn;
    Net.replyText.Empty();
    Net.readPos = 0;
    Net.sentRequest.Empty();
    Net.reloadWanted = false;
    Net.awaitedSince = GetTickCount();
    return true;
}

void CLogWindowBase::ForgetSession() {
    Net.loggedOn = false;
    Net.session = 0;
    Net.awaitingReply = false;
    Net.sessionReused = false;
}

void CLogWindowBase::EndNetworkLoad() {
    LoadRunning = 0;
    if (Screen) Screen->UnregisterTimedObject(this);
}

bool CLogWindowBase::NetworkLoadStep() {
    if (!Net.channel) {
        EndNetworkLoad();
        DeleteAllRows();
        AddStatusRow(viewernet::kConnectFailed);
        return false;
    }
    // Rows received are shown whatever became of their server since.
    if (!Net.replyText.IsEmpty()) {
        ProcessNextRecord();
        return true;
    }
    if (!Net.channel->IsServerInUse()) {
        if (Net.AnswerOverdue()) GiveUpRequest();
        return false;
    }
    // A screen captured or printed serves its objects without its timers,
    // a few passes only: the log-on is waited for here, bounded in case the
    // channel never reports its outcome.
    if (Screen && Screen->IsDrawnOffScreen() && !Net.loggedOn) {
        if (!Net.awaitingReply) SendLogOn();
        const DWORD start = GetTickCount();
        while (Net.awaitingReply && LoadRunning && Net.channel && GetTickCount() - start < kOffScreenLogOnWaitMs) {
            Net.channel->Pump();
            if (Net.awaitingReply) Sleep(10);
        }
        if (!Net.loggedOn || !LoadRunning || !Net.channel) return false;
    }
    Net.channel->Pump();
    // The pump may have ended the load (a time-out or a refusal), or brought
    // its rows, shown from the next step on.
    if (!LoadRunning || !Net.channel) return false;
    if (!Net.replyText.IsEmpty()) return true;
    if (Net.awaitingReply) {
        if (Net.AnswerOverdue()) GiveUpRequest();
        return LoadRunning != 0;
    }
    if (!Net.loggedOn) {
        SendLogOn();
        return true;
    }
    DeleteAllRows();
    AddStatusRow(viewernet::kFetching);
    SendRowsRequest();
    return true;
}

void CLogWindowBase::GiveUpRequest() {
    // The channel's own time-out never came: the request is lost with a
    // server that went away while it was out. Without this end the load
    // would stay running, and every later refresh be refused for good.
    OnServerTimeout(0);
    if (LoadRunning) return;  // the load goes on at the backup server
    // The channel goes with its lost request, so an answer that still
    // comes cannot pass for one of the next load; the next load binds anew.
    Net.LeaveRegistry(*this);
    Net.DropChannel();
}

void CLogWindowBase::OnServerReply(UINT code, UINT, UINT result, const CString& text) {
    if (!Running) return;
    if (code == VIEWERNET_LOGON) {
        if (result == 1) {
            Net.awaitingReply = false;
            // "session|build"; at most ten digits: the server's number is
            // 1 .. 2^32-1.
            const int bar = text.Find(u'|');
            const CString session = bar < 0 ? text : text.Left(bar);
            Net.session = viewernet::ReadUnsigned(session);
            Net.serverBuild = bar < 0 ? 0 : viewernet::ReadUnsigned(text.Mid(bar + 1));
            Net.loggedOn = Net.session != 0;
            Net.failoverRetry = true;
            Net.failing = false;
            return;
        }
        if (!IsClientCopy() && Net.AskCredentials(NetworkServer)) {
            Net.awaitingReply = false;
            SendLogOn();
            return;
        }
        Net.awaitingReply = false;
        EndNetworkLoad();
        DeleteAllRows();
        AddStatusRow(viewernet::kAuthFailed);
        return;
    }
    // Rows that come after their load ended (given up) belong to no load:
    // taken, they would clear the list and wait for a step that never comes.
    if (code != GetRowsRequestCode() || !LoadRunning) return;
    if (result == 1) {
        // Nothing more is awaited, however late the screen's timer took the
        // answer: the rows are shown, not given up as lost. The state row
        // stays until the first of them takes its place, so that a slow
        // timer shows no list with neither rows nor a state.
        Net.awaitingReply = false;
        Net.sessionReused = false;
        Net.replyText = text.IsEmpty() ? CString(kNoMessages) : text;
        Net.readPos = 0;
    } else if (result == 5) {
        SendRowsRequest();
    } else if (Net.sessionReused) {
        // The kept session is gone at the server (it started again): the
        // following steps log on anew and ask once more.
        ForgetSession();
    } else {
        Net.awaitingReply = false;
        EndNetworkLoad();
        DeleteAllRows();
        AddStatusRow(viewernet::kUnknownAnswer);
    }
}

void CLogWindowBase::OnServerTimeout(UINT) {
    // Also of a request that is no load (a recipe's save): a given-up
    // load's channel is dropped, so no late time-out of it comes here.
    if (!Running) return;
    CString text;
    text.Format(u"Timeout connecting to the server '%s'", Net.ServerName(NetworkServer).GetString());
    OnServerFailure(text);
}

void CLogWindowBase::OnServerError(UINT, long error) {
    if (!Running) return;
    OnServerFailure(viewernet::TransportErrorText(Net.ServerName(NetworkServer), error));
}

void CLogWindowBase::OnServerFailure(const CString& text) {
    Net.awaitingReply = false;
    EndNetworkLoad();
    DeleteAllRows();
    AddStatusRow(text);
    // Logged once while the server stays away: a window read again and again
    // would repeat it at every load.
    if (!std::exchange(Net.failing, true)) viewernet::LogNetClient(text);
    if (!Net.channel || !Net.channel->SwitchServer() || !Net.failoverRetry) {
        // A server that does not answer keeps no session for the next
        // load; nothing is sent to end it.
        ForgetSession();
        return;
    }
    // One restart on the other server: the following steps log on there.
    Net.failoverRetry = false;
    LogOffServer();
    ForgetSession();
    if (Screen) Screen->RegisterTimedObject(this, false);
    LoadRunning = 1;
    Net.awaitedSince = GetTickCount();
}

bool CLogWindowBase::ProcessNextRecord() {
    if (Net.readPos == 0) DeleteAllRows();
    const int end = Net.replyText.Find(u'\x0002', Net.readPos);
    if (end >= 0) {
        AddRecordRow(Net.replyText.Mid(Net.readPos, end - Net.readPos));
        Net.readPos = end + 1;
        if (Net.readPos < Net.replyText.GetLength()) return true;
    } else if (Net.readPos < Net.replyText.GetLength()) {
        AddRecordRow(Net.replyText.Mid(Net.readPos));
    }
    Net.replyText.Empty();
    Net.readPos = 0;
    EndNetworkLoad();
    TraceShownRows();
    if (std::exchange(Net.reloadWanted, false)) LoadData();
    return false;
}
