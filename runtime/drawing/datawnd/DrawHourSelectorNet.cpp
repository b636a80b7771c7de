// The hour selector over a scheduler of another station: each operation
// logs on to that station's network server, sends its one request (the
// plan, a plan to store, the scheduler or variable names, a value check or
// a variable's kind) when the log-on is answered, and hears the answer on
// its screen's timer; a plan request logs off again. A time-out or a
// transport error of a load switches to the backup server and loads again
// there, or loads again after a pause while the server stays away.
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawHourSelector.h"

#include "platform/ui/WinUser.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/ValueFormat.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <cwchar>

namespace {

void LogText(const CString& text) { GetGlobalData().LogSystemText(text, LOG_COLOUR_ALARM); }
double Real(const CString& text) { return _wtof(text.GetString()); }
long Whole(const CString& text) { return static_cast<long>(_wtof(text.GetString())); }

}  // namespace

CString CDrawHourSelector::PlanAddress() const {
    CString address = Project.IsEmpty() ? WorkingScheduler : Project + u"|" + WorkingScheduler;
    if (Screen) Screen->ResolveAliasedName(address);
    return address;
}

void CDrawHourSelector::ConnectNetworkServer() { Net.Bind(*this, *this, NetworkServer, BackupServer); }

void CDrawHourSelector::DisconnectNetworkServer() {
    Net.LeaveRegistry(*this);
    CloseServerSession();
    Net.DropChannel();
}

void CDrawHourSelector::CloseServerSession() {
    // A session not logged on yet is dropped too.
    Net.LogOff();
    Net.session = 0;
    Net.awaitingReply = false;
}

// mark: 0 load the plan, 1 store it, 2 scheduler names, 3 variable names,
// 4 value check, 5 variable kind.
void CDrawHourSelector::NetworkStart(int mark) {
    CloseServerSession();
    ConnectNetworkServer();
    if (mark == 0) {
        Net.savePending = Net.schedulersPending = Net.variablesPending = false;
        Net.valueCheckPending = Net.variableInfoPending = false;
        Net.awaitingReply = false;
        Net.failoverRetry = true;
        Net.planBitsRead = false;
        Net.planLoading = Net.channel != nullptr;
        Net.retryAt = 0;
    }
    if (Net.channel) {
        switch (mark) {
        case 1: Net.savePending = true; break;
        case 2: Net.schedulersPending = true; break;
        case 3: Net.variablesPending = true; break;
        case 4: Net.valueCheckPending = true; break;
        case 5: Net.variableInfoPending = true; break;
        default: break;
        }
        SendLogOnRequest();
    } else if (mark == 1) {
        // Nothing reached the server: the plan is still to be stored.
        SetModified(true);
        LogText(CString(u"Hour Selector: the plan of the scheduler '") + WorkingScheduler + u"' was not saved");
    }
    if (Screen) Screen->RegisterTimedObject(this, false);
}

void CDrawHourSelector::SendLogOnRequest() {
    const ScreenRegion region = RegionOf(Screen);
    Net.SendLogOn(region.locale, region.utcOffsetMinutes);
}

// Every view needs both parts of a plan: the hour grid draws the ranges
// over the bits (and in editmode 2 shows the days of ranges with them), the
// list derives an empty day from its hour row, and a grid reached from the
// list stores its day into the bit map it shows. A load therefore asks for
// the bit map first, then for the ranges.
void CDrawHourSelector::SendPlanRequest(bool save, bool ranges) {
    if (!Net.channel) return;
    const bool items = save ? ListMode : ranges;
    const UINT selector = (HolidaysMode ? 1u : 0u) + (items ? 2u : 0u);
    CString text = PlanAddress();
    if (save) {
        IHourSchedulerLink* link = GetSchedulerLink();
        const CString plan = !link      ? CString()
                             : ListMode ? link->EncodePlanItems(MirrorLists, HolidaysMode)
                                        : link->EncodePlanText(MirrorPlan[HolidaysMode ? 1 : 0]);
        text += u"\t";
        text += plan;
    }
    if (Net.channel->Send(save ? HOURNET_SET_PLAN : HOURNET_GET_PLAN, 0, selector, Net.session, text, true)) {
        Net.awaitingReply = true;
        Net.saveInFlight = save;
    } else if (save) {
        SetModified(true);
    }
}

void CDrawHourSelector::RequestSchedulerList() {
    if (Net.channel && Net.channel->Send(HOURNET_SCHEDULERS, 0, 0, Net.session, Project, true))
        Net.awaitingReply = true;
}

void CDrawHourSelector::RequestVariableList() {
    if (Net.channel && Net.channel->Send(HOURNET_VARIABLES, 0, 0, Net.session, Project, true)) Net.awaitingReply = true;
}

void CDrawHourSelector::SendValueRequest() {
    if (!Net.channel) return;
    const UINT code = Net.valueCheckPending ? HOURNET_VALUE_CHECK : HOURNET_VARIABLE_INFO;
    Net.valueCheckPending = Net.variableInfoPending = false;
    if (Net.channel->Send(code, 0, 0, Net.session, Net.pendingText, true)) Net.awaitingReply = true;
}

void CDrawHourSelector::OnServerReply(UINT code, UINT param1, UINT result, const CString& text) {
    if (!Running) return;
    CGridCtrl* grid = GetListGrid();
    auto leaveTimer = [&] {
        if (!Screen) return;
        // Back to the slow tick alone, which the markers follow.
        Screen->UnregisterTimedObject(this);
        Screen->RegisterTimedObject(this, true);
    };
    auto unknown = [&] { LogText(viewernet::kUnknownAnswer); };
    switch (code) {
    case VIEWERNET_LOGON: {
        if (result == 1) {
            Net.awaitingReply = false;
            const int bar = text.Find(u'|');
            Net.session = viewernet::ReadUnsigned(bar < 0 ? text : text.Left(bar));
            Net.serverBuild = bar < 0 ? 0 : viewernet::ReadUnsigned(text.Mid(bar + 1));
            Net.loggedOn = true;
            Net.failoverRetry = true;
            Net.failing = false;
            if (Net.schedulersPending) {
                Net.schedulersPending = false;
                RequestSchedulerList();
            } else if (Net.variablesPending) {
                Net.variablesPending = false;
                RequestVariableList();
            } else if (Net.valueCheckPending || Net.variableInfoPending) {
                SendValueRequest();
            } else {
                const bool save = Net.savePending;
                Net.savePending = false;
                SendPlanRequest(save);
            }
            return;
        }
        if (!IsClientScreen()) {
            CString user = Net.user, password;
            if (RunViewerLogOnPrompt(Net.ServerName(NetworkServer), user, password) == IDOK) {
                Net.user = user;
                Net.password = password;
                Net.awaitingReply = false;
                SendLogOnRequest();
                return;
            }
        }
        if (grid) grid->EnableWindow(FALSE);
        Net.awaitingReply = false;
        Net.planLoading = false;
        leaveTimer();
        LogText(viewernet::kAuthFailed);
        SaveUnanswered();
        return;
    }
    case HOURNET_SET_PLAN:
        Net.saveInFlight = false;
        if (result == 1) {
            SetModified(false);
            CloseServerSession();
        } else {
            // The server did not take the plan: it is still to be stored.
            Net.awaitingReply = false;
            SetModified(true);
            unknown();
        }
        leaveTimer();
        return;
    case HOURNET_GET_PLAN: {
        if (!Attached) {
            Net.awaitingReply = false;
            Net.planLoading = false;
            leaveTimer();
            return;
        }
        IHourSchedulerLink* link = GetSchedulerLink();
        const int plan = HolidaysMode ? 1 : 0;
        if ((param1 & 2u) == 0) {
            BYTE packed[kHourPlanPackedBytes] = {};
            Net.planBitsRead = result == 1 && link && link->DecodePlanText(text, packed);
            if (Net.planBitsRead) {
                std::memcpy(MirrorPlan[plan], packed, sizeof packed);
                MirrorPlanScheduler[plan] = WorkingScheduler;
            } else {
                MirrorPlanScheduler[plan].Empty();
            }
            // The ranges of the same plan, in the same session.
            Net.awaitingReply = false;
            SendPlanRequest(false, true);
            if (Net.awaitingReply) return;
            ShowLoadedPlan(false);
        } else {
            HourWeekLists week;
            const bool read = result == 1 && link && link->DecodePlanItems(text, HolidaysMode, week);
            if (read) {
                MirrorLists = week;
                MirrorListsScheduler = WorkingScheduler;
                MirrorListsPlan = plan;
            } else if (MirrorListsPlan == plan) {
                MirrorListsPlan = -1;
            }
            ShowLoadedPlan(read);
        }
        leaveTimer();
        return;
    }
    case HOURNET_SCHEDULERS:
    case HOURNET_VARIABLES: {
        CDrawEditObj* box = code == HOURNET_SCHEDULERS ? SchedulerBox.get() : VariablePicker.get();
        if (result == 5) {
            if (code == HOURNET_SCHEDULERS)
                RequestSchedulerList();
            else
                RequestVariableList();
            return;
        }
        Net.awaitingReply = false;
        if (result != 1) {
            unknown();
            return;
        }
        if (box) {
            box->ListData = text;
            if (CDrawListBox* list = box->CreateDropDownList()) {
                list->ListData = text;
                list->RefillList();
            }
        }
        return;
    }
    case HOURNET_VALUE_CHECK: {
        Net.awaitingReply = false;
        if (result != 1) {
            unknown();
            return;
        }
        if (!grid || !LastCell.IsValid() || !grid->IsValid(LastCell.row, 4)) return;
        const int first = text.Find(u'|');
        const int second = first < 0 ? -1 : text.Find(u'|', first + 1);
        const CString flag = first < 0 ? text : text.Left(first);
        const CString minimum = first < 0    ? CString()
                                : second < 0 ? text.Mid(first + 1)
                                             : text.Mid(first + 1, second - first - 1);
        const CString maximum = second < 0 ? CString() : text.Mid(second + 1);
        const int bar = Net.pendingText.Find(u'|');
        const CString value = bar < 0 ? CString() : Net.pendingText.Mid(bar + 1);
        const int row = LastCell.row;
        grid->SetModified(TRUE, row, LastCell.col);
        grid->SetItemText(row, 4, value);
        grid->SetItemFormat(row, 4, TextFormat | DT_SINGLELINE);
        ListEdited = true;
        SetModified(true);
        const bool accepted = flag == u"TRUE";
        SetCellLook(row, 4, accepted ? 1 : 2);
        if (grid->IsWindowVisible()) grid->RedrawRow(row);
        if (!accepted)
            ReportValueError(nullptr, Real(minimum), Real(maximum), !minimum.IsEmpty() || !maximum.IsEmpty());
        Invalidate();
        return;
    }
    case HOURNET_VARIABLE_INFO:
        Net.awaitingReply = false;
        if (result == 1) ApplyVariableInfo(text);
        return;
    default: return;
    }
}

void CDrawHourSelector::ShowLoadedPlan(bool rangesRead) {
    CGridCtrl* grid = GetListGrid();
    // The part the view edits must have read: nothing may be saved over
    // the server's plan from a guess. The other part missing only shows
    // less (no bars, no day derived from its hour row).
    const bool taken = ListMode ? rangesRead : Net.planBitsRead;
    Net.planLoading = false;
    if (taken) {
        if (ListMode)
            FillList();
        else
            SetPlanFromPacked(MirrorPlan[HolidaysMode ? 1 : 0]);
    } else {
        Plan.Fill(kHourCellUnavailable);
        Attached = false;
    }
    if (!taken || !rangesRead || !Net.planBitsRead) LogText(viewernet::kUnknownAnswer);
    Invalidate();
    SetModified(false);
    CloseServerSession();
    if (grid) grid->EnableWindow(Attached);
}

void CDrawHourSelector::ApplyVariableInfo(const CString& reply) {
    std::vector<CString> f;
    int start = 0;
    for (int i = 0; i < 6; ++i) {
        const int bar = reply.Find(u'|', start);
        f.push_back(bar < 0 ? reply.Mid(start) : reply.Mid(start, bar - start));
        if (bar < 0) break;
        start = bar + 1;
    }
    f.resize(6);
    CGridCtrl* grid = GetListGrid();
    if (!grid || !LastCell.IsValid() || !grid->IsValid(LastCell.row, 4) || PadOpen) return;
    const int type = static_cast<int>(Whole(f[1]));
    CString text = f[3];
    BOOL confirmed = FALSE;
    PadOpen = true;
    if (type == 9) {
        const long limit = Whole(f[5]);
        confirmed = GetGlobalData().AlphaNumericEntry(text, FALSE, FALSE, f[0].GetString(),
                                                      static_cast<UINT>(std::max(0L, limit)));
    } else {
        double value = Real(f[3]);
        const bool limits = !f[4].IsEmpty() && !f[5].IsEmpty();
        double minimum = Real(f[4]), maximum = Real(f[5]);
        confirmed = GetGlobalData().NumericEntry(value, FALSE, f[0].GetString(), limits ? &maximum : nullptr,
                                                 limits ? &minimum : nullptr, limits ? f[2].GetString() : nullptr,
                                                 static_cast<BYTE>(type));
        if (confirmed) FormatFloatWithMask(value, limits ? f[2] : CString(), type, text, FALSE);
    }
    PadOpen = false;
    if (!confirmed) return;
    grid->SetModified(TRUE, LastCell.row, LastCell.col);
    grid->SetItemText(LastCell.row, 4, text);
    grid->SetItemFormat(LastCell.row, 4, TextFormat | DT_SINGLELINE);
    ListEdited = true;
    SetModified(true);
    Invalidate();
}

// A plan that did not reach the server is still to be stored.
void CDrawHourSelector::SaveUnanswered() {
    if (!Net.savePending && !Net.saveInFlight) return;
    Net.savePending = Net.saveInFlight = false;
    SetModified(true);
    LogText(CString(u"Hour Selector: the plan of the scheduler '") + WorkingScheduler + u"' was not saved");
}

void CDrawHourSelector::OnServerTimeout(UINT) {
    if (!Running) return;
    CString text;
    text.Format(u"Timeout connecting to the server '%s'", Net.ServerName(NetworkServer).GetString());
    OnServerFailure(text);
}

void CDrawHourSelector::OnServerError(UINT, long error) {
    if (!Running) return;
    CString text;
    text.Format(u"Delivery transport error code '%ld'", error);
    OnServerFailure(text);
}

void CDrawHourSelector::OnServerFailure(const CString& text) {
    Net.awaitingReply = false;
    // The server's session went with it: a log-off would only wait for an
    // answer that does not come.
    Net.loggedOn = false;
    Net.session = 0;
    // Said once while the server stays away: the load asks again and again.
    if (!std::exchange(Net.failing, true)) LogText(text);
    SaveUnanswered();
    // Only a load is made again: the operator's edits of a plan that was
    // not stored stay on the screen, to be saved again.
    const bool reload = Net.planLoading && !IsModified();
    Net.planLoading = false;
    if (!Net.channel) return;
    if (Net.channel->SwitchServer() && Net.failoverRetry) {
        // At once on the other server; while both fail the object
        // alternates, the two servers tried between pauses.
        if (reload) LoadSchedulerPlan();
        Net.failoverRetry = false;
        return;
    }
    if (!reload) return;
    Net.ScheduleRetry();
    if (Screen) Screen->RegisterTimedObject(this, false);
}

BOOL CDrawHourSelector::OnVariableValueChanged(CDBVariableObj* variable) {
    const BOOL result = CDrawObj::OnVariableValueChanged(variable);
    if (NetworkServer.IsEmpty() || !Net.channel) return result;
    // A load the server did not answer is made again once its pause is over.
    if (Net.TakeDueRetry()) {
        LoadSchedulerPlan();
        return TRUE;
    }
    Net.channel->Pump();
    return result;
}
