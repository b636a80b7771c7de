// History of a trend from another station's network server: the log-on,
// the data request and its text, the replies and the record decoder.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/trend/TrendHistory.h"
#include "runtime/drawing/trend/TrendThread.h"

#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/Report.h"

#include <algorithm>
#include <cmath>

using namespace trendhistory;

namespace {

constexpr UINT kLogOn = 1001, kDataRows = 1013, kLogOff = 1007;
constexpr UINT kClientType = 7780;
constexpr char16_t kFieldSep = u'\x0001', kRecordSep = u'\x0002';

TrendHistoryChannelFactory g_channelFactory = nullptr;

// The next field of a record (fields end at U+0001); FALSE at its end.
bool NextField(const CString& record, int& pos, CString& field) {
    if (pos > record.GetLength()) return false;
    const int end = record.Find(kFieldSep, pos);
    if (end < 0) {
        field = record.Mid(pos);
        pos = record.GetLength() + 1;
    } else {
        field = record.Mid(pos, end - pos);
        pos = end + 1;
    }
    return true;
}

// The columns a data-analysis request names and the decoder reads, in
// column order: the columns of visible pens, without those plotted by their
// own time stamps (they have requests of their own). The compare series
// asks for the same columns and fills the compare pens.
struct NetColumn {
    CReportColumn* column;
    CTrendObj* pen;
};

std::vector<NetColumn> RequestColumns(CDrawTrendObj& trend, BOOL compare) {
    std::vector<NetColumn> list;
    if (!trend.LinkedLogger) return list;
    for (CReportColumn* c : trend.LinkedLogger->Columns) {
        CTrendObj* p = trend.FindPen(c->Name, FALSE);
        if (!p || !p->visible) continue;
        if (trend.DataAnalysis && c->AddTimeStampCol && p->PlTS) continue;
        CTrendObj* target = compare ? trend.FindPen(c->Name, TRUE) : p;
        if (target) list.push_back({c, target});
    }
    return list;
}

CString FixedColumns(const CReport& r) {
    CString list = r.QuotedTimeCol + u", " + r.QuotedMSecCol + u", " + r.QuotedLocalTimeCol + u", " + r.QuotedUserCol;
    if (!r.IsRecipe) list += u", " + r.QuotedReasonCol;
    return list;
}

// A time range the server's condition reader takes: it reads only texts in
// quotes and numbers, so a file's dates are the day numbers it keeps (days
// since 1900-01-01) in place of the {ts '...'} escape; the in-memory
// database compares its quoted date texts.
CString NetDateRange(const CReport& r, const CString& column, const COleDateTime& from, const COleDateTime& to) {
    CString text;
    if (r.UseRoDuvariDI) {
        SYSTEMTIME a{}, b{};
        from.GetAsSystemTime(a);
        to.GetAsSystemTime(b);
        text.Format(u"%s >= '%04u/%02u/%02u %02u:%02u:%02u' AND %s < '%04u/%02u/%02u %02u:%02u:%02u'",
                    column.GetString(), a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute, a.wSecond, column.GetString(),
                    b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute, b.wSecond);
    } else {
        // Whole seconds, as the escape form had them.
        const double a = std::floor(from.m_dt * 86400.0 + 0.5) / 86400.0,
                     b = std::floor(to.m_dt * 86400.0 + 0.5) / 86400.0;
        text.Format(u"%s >= %.17g AND %s < %.17g", column.GetString(), a - 2.0, column.GetString(), b - 2.0);
    }
    return text;
}

// The server's answer when it has no rows; any other text without a field
// separator is a failure it reports.
constexpr const char16_t* kNoRows = u"No Messages";

}  // namespace

void SetTrendHistoryChannelFactory(TrendHistoryChannelFactory factory) { g_channelFactory = factory; }

CString CDrawTrendObj::BuildNetColumnList(BOOL compare) {
    if (!LinkedLogger) return CString();
    CReport& r = *LinkedLogger;
    const std::vector<NetColumn> columns = RequestColumns(*this, compare);
    if (columns.empty()) return CString();
    CString list = FixedColumns(r);
    for (const NetColumn& n : columns) {
        list += u", " + n.column->GetSQLName();
        if (n.column->AddQualityCol) list += u", " + n.column->GetQualityColName();
        if (n.column->AddTimeStampCol) list += u", " + n.column->GetTimeStampColName();
        if (n.column->AddNumUpdatesCol) list += u", " + n.column->GetNumUpdatesColName();
    }
    return list;
}

CString CDrawTrendObj::BuildLogonText(const CString& user, const CString& password) {
    const ScreenRegion region = RegionOf(Screen);
    CString text;
    text.Format(u"%s\t%s\t\t\t\t%s\t%d", user.GetString(), password.GetString(), region.locale.GetString(),
                int(region.utcOffsetMinutes));
    return text;
}

CString CDrawTrendObj::BuildDataRequestText(BOOL comparePeriod, const CString& columns,
                                            const CString& timeStampColumn) {
    const CString name = LinkedLogger ? LinkedLogger->GetName() : logger;
    if (!DataAnalysis) return name;
    CReport* r = LinkedLogger;
    COleDateTime from(0.0), to(0.0);
    if (History) {
        from = comparePeriod ? History->CompareFrom : History->FrameFrom;
        to = comparePeriod ? History->CompareTo : History->FrameTo;
    }
    const bool both = from.m_dt != 0.0 && to.m_dt != 0.0;
    // The frame is in the time the trend shows: universal time for the
    // bounds, the station's own for its time-stamp columns.
    COleDateTime localFrom = from, localTo = to;
    double utcFrom = from.m_dt, utcTo = to.m_dt;
    if (both) {
        to.m_dt += 1.0 / 86400.0;
        utcFrom = StoredTime(from, TRUE).m_dt;
        utcTo = StoredTime(to, TRUE).m_dt;
        localFrom = StoredTime(from, FALSE);
        localTo = StoredTime(to, FALSE);
    }
    CString frame;
    if (r && (DateFrameQueryType != 0 || both)) {
        for (CReportColumn* c : r->Columns) {
            CTrendObj* p = FindPen(c->Name, FALSE);
            if (!p || !p->PlTS || !c->AddTimeStampCol || !both) continue;
            const CString condition = u"(" + NetDateRange(*r, c->GetTimeStampColName(), localFrom, localTo) + u")";
            frame = frame.IsEmpty() ? condition : frame + u" OR " + condition + u" ";
        }
    }
    CString order = timeStampColumn.IsEmpty() ? (r ? r->QuotedTimeCol : CString()) : timeStampColumn;
    QuoteSQLName(order);
    if (ShowMsec && r) order += u" DESC, " + r->QuotedMSecCol;
    CString text;
    if (both)
        text.Format(u"%s|%s|%f|%f|%s|%s|%s|%s", name.GetString(), u"", utcFrom, utcTo, order.GetString(),
                    frame.GetString(), columns.GetString(), timeStampColumn.GetString());
    else
        text.Format(u"%s|%s|%f|%f|%s||%s|%s", name.GetString(), u"", utcFrom, utcTo, order.GetString(),
                    columns.GetString(), timeStampColumn.GetString());
    return text;
}

BOOL CDrawTrendObj::SendServerRequest(UINT code, UINT param1, const CString& text) {
    HistoryState& state = State(*this);
    if (!state.Channel) return FALSE;
    CString error;
    if (!state.Channel->Send(*this, code, param1, LogonId, text, error)) {
        CString message;
        message.Format(u"An error occurred with the server (%d, %s)", 0, error.Left(128).GetString());
        ReportSystem(message);
        FireErrorRecordset(error.Left(128));
        RequestPending = 0;
        return FALSE;
    }
    if (code != kLogOff) RequestPending = 1;
    return TRUE;
}

void CDrawTrendObj::LogoutFromServer() {
    if (LoggedOn && History && History->Channel) {
        CString error;
        History->Channel->Send(*this, kLogOff, 0, LogonId, CString(), error);
    }
    LogonId = 0;
    LoggedOn = 0;
    RequestPending = 0;
}

void CDrawTrendObj::OnServerReply(UINT code, UINT result, const CString& text) {
    if (code == kLogOn) {
        if (result == 1) {
            LogonId = DWORD(_wtol(text.GetString()));
            LoggedOn = 1;
            RetryAllowed = 1;
        } else {
            // No log-on dialog here: the load may run on the worker thread.
            ReportSystem(u"Failed to authenticate");
            FireErrorRecordset(u"Failed to authenticate");
        }
        RequestPending = 0;
        return;
    }
    if (code != kDataRows) {
        // No answer to anything asked: the peer is of another kind. The
        // request ends here, not at the load's limit.
        ReportSystem(u"Unknown server answer");
        FireErrorRecordset(u"Unknown server answer");
        LastRequestText.Empty();
        RequestPending = 0;
        return;
    }
    if (result == 1) {
        // Records have fields; a text without any is the server's word that
        // it has no rows, or the failure it met (sent as a result 1 too).
        if (text.Find(kFieldSep) >= 0) {
            ReplyText = text;
        } else {
            ReplyText.Empty();
            if (!text.IsEmpty() && text != kNoRows) {
                ReportSystem(text);
                FireErrorRecordset(text);
            }
        }
        ReplyPos = RecordEnd = 0;
        LastRequestText.Empty();
        RequestPending = 0;
    } else if (result == 5) {
        SendServerRequest(kDataRows, MaxCount, LastRequestText);
    } else {
        ReportSystem(u"Unknown server answer");
        FireErrorRecordset(u"Unknown server answer");
        LastRequestText.Empty();
        RequestPending = 0;
    }
}

namespace {
CString ServerNameOf(CDrawTrendObj& trend) {
    CString name = trend.History && trend.History->Channel ? trend.History->Channel->ServerName() : CString();
    return name.IsEmpty() ? trend.NetworkServer : name;
}
}  // namespace

void CDrawTrendObj::OnServerTimeout() {
    CString text;
    text.Format(u"Timeout connecting to the server '%s'", ServerNameOf(*this).GetString());
    LogProgramMessage(text);
    FireErrorRecordset(text);
    OnServerFailure();
}

void CDrawTrendObj::OnServerError(long errorCode) {
    CString text;
    text.Format(u"Delivery transport error code '%ld'", errorCode);
    LogProgramMessage(text);
    FireErrorRecordset(text);
    OnServerFailure();
}

// A served copy's messages belong to its client, not to this station's log.
void CDrawTrendObj::LogProgramMessage(const CString& text) {
    if (Screen && Screen->IsClientCopy())
        Screen->QueueClientErrorMessage(text);
    else
        ReportSystem(text);
}

void CDrawTrendObj::OnServerFailure() {
    RequestPending = 0;
    if (History && History->Channel) History->Channel->FailOver();
    // One reload after the first failure since the last log-on; the load
    // in progress makes it (a reload from inside the pump would nest).
    if (RetryAllowed) {
        RetryAllowed = 0;
        RetryRequested = 1;
    }
}

namespace {

void PumpWhilePending(CDrawTrendObj& trend) {
    ITrendHistoryChannel* channel = trend.History ? trend.History->Channel.get() : nullptr;
    const DWORD start = GetTickCount();
    // The channel ends every request with a reply, a time-out or an error;
    // the limit only keeps a broken channel from holding the load forever.
    while (trend.RequestPending && channel) {
        trendworker::CheckAbandoned();
        channel->Pump(trend);
        if (GetTickCount() - start > 120000) {
            trend.OnServerTimeout();
            break;
        }
    }
}

// The compare pens of a data analysis: copies of the pens, empty.
void PrepareNetComparePens(CDrawTrendObj& trend, BOOL frozen) {
    if (trend.ComparePens.size() == trend.Pens.size()) return;
    trend.ComparePens.assign(trend.Pens.begin(), trend.Pens.end());
    for (CTrendObj& c : trend.ComparePens) {
        c.HistoryPoints.clear();
        c.TimePositions.clear();
        c.StatStarted = 0;
        c.LoadCount = 0;
        (frozen ? c.PausedStatistics : c.LiveStatistics).Reset();
    }
}

}  // namespace

void CDrawTrendObj::LoadHistoryFromServer(BOOL frozen, UINT& index) {
    RetryRequested = 0;
    RequestHistoryFromServer(frozen, index);
    if (RetryRequested && index == 0) {
        RetryRequested = 0;
        RequestHistoryFromServer(frozen, index);
    }
    RetryRequested = 0;
}

BOOL CDrawTrendObj::RequestServerRows(BOOL comparePeriod, const CString& columns, const CString& timeStampColumn) {
    ReplyText.Empty();
    ReplyPos = RecordEnd = 0;
    CountRecordsToLoad(CString());
    LastRequestText = BuildDataRequestText(comparePeriod, columns, timeStampColumn);
    if (!SendServerRequest(kDataRows, MaxCount, LastRequestText)) return FALSE;
    PumpWhilePending(*this);
    CountRecordsToLoad(ReplyText);
    return !ReplyText.IsEmpty();
}

void CDrawTrendObj::ReadServerReply(UINT& index, BOOL frozen, BOOL compareSeries, const char16_t* column) {
    while (!ReplyText.IsEmpty() && NextReplyRecord(index, frozen, compareSeries, column)) {}
}

void CDrawTrendObj::RequestHistoryFromServer(BOOL frozen, UINT& index) {
    LogoutFromServer();
    HistoryState& state = State(*this);
    if (!state.Channel && g_channelFactory) state.Channel = g_channelFactory(*this);
    if (!state.Channel) return;
    ReportSystem(u"Connecting to the server...");
    if (!LoggedOn) {
        CString user = ServerUser, password = ServerPassword;
        if (user.IsEmpty()) {
            // The active user, else the rules' default client user, with
            // the password the project keeps for it (the logger's project
            // hands out none: its files are opened without one).
            CString name, pw;
            if (state.Channel->LogOnUser(name, pw)) {
                user = name;
                password = pw;
            }
        } else {
            // Typed credentials serve one log-on.
            ServerUser.Empty();
            ServerPassword.Empty();
        }
        if (SendServerRequest(kLogOn, kClientType, BuildLogonText(user, password))) PumpWhilePending(*this);
    }
    if (!LoggedOn || !LinkedLogger) return;
    ReportSystem(u"Fetching data from server...");
    const CString columns = BuildNetColumnList(FALSE);
    if (!columns.IsEmpty() && RequestServerRows(FALSE, columns, CString()))
        ReadServerReply(index, frozen, FALSE, nullptr);
    if (!DataAnalysis || !LoggedOn) return;
    const bool compare = History->CompareFrom.m_dt != 0.0 && History->CompareTo.m_dt != 0.0;
    if (compare && !columns.IsEmpty()) {
        PrepareNetComparePens(*this, frozen);
        UINT at = 0;
        if (RequestServerRows(TRUE, columns, CString())) ReadServerReply(at, frozen, TRUE, nullptr);
    }
    // The pens that plot their column's own time stamps: one request per
    // column, its time stamps sent back in universal time.
    CReport& r = *LinkedLogger;
    for (CReportColumn* c : r.Columns) {
        CTrendObj* p = FindPen(c->Name, FALSE);
        if (!p || !p->visible || !c->AddTimeStampCol || !p->PlTS) continue;
        CString list = FixedColumns(r) + u", " + c->GetSQLName();
        if (c->AddQualityCol) list += u", " + c->GetQualityColName();
        list += u", " + c->GetTimeStampColName();
        for (int pass = 0; pass < (compare ? 2 : 1) && LoggedOn; ++pass) {
            if (pass == 1) PrepareNetComparePens(*this, frozen);
            UINT at = 0;
            if (RequestServerRows(pass == 1, list, c->GetTimeStampColName()))
                ReadServerReply(at, frozen, pass == 1, c->Name.GetString());
        }
    }
}

BOOL CDrawTrendObj::NextReplyRecord(UINT& index, BOOL frozen, BOOL compareSeries, const char16_t* column) {
    if (ReplyText.IsEmpty()) return FALSE;
    const UINT limit = DataAnalysis ? samples * 10 : samples;
    const int end = ReplyText.Find(kRecordSep, ReplyPos);
    RecordEnd = end;
    CString record = end >= 0 ? ReplyText.Mid(ReplyPos, end - ReplyPos) : ReplyText.Mid(ReplyPos);
    const bool more = end >= 0 && end + 1 < ReplyText.GetLength();
    if (!record.IsEmpty() && index < limit && ParseReplyRecord(record, index, frozen, compareSeries, column)) ++index;
    if (end >= 0 && more && index < limit) {
        ReplyPos = end + 1;
        return TRUE;
    }
    ReplyText.Empty();
    ReplyPos = RecordEnd = 0;
    return FALSE;
}

// The server's records: the row's universal time (the log-on text carries
// view settings, so the server sends its time column), the milliseconds,
// the user and the reason (empty for a recipe), then the data fields.
// Without a column list (outside data analysis) every column of the logger
// follows with the quality, time-stamp and update-count fields it records;
// with one, the fields of that list.
BOOL CDrawTrendObj::ParseReplyRecord(CString& record, UINT& index, BOOL frozen, BOOL compareSeries,
                                     const char16_t* column) {
    CReport* r = LinkedLogger;
    if (!r) return FALSE;
    int pos = 0;
    CString time, ms, user, reason;
    if (!NextField(record, pos, time) || !NextField(record, pos, ms) || !NextField(record, pos, user) ||
        !NextField(record, pos, reason))
        return FALSE;
    const double period = HistoryPeriodDays();
    const char16_t sep = GetGlobalData().m_chDecimalSep.load();
    auto readQuality = [&](CReportColumn* c) -> bool {
        CurrentRow.quality = 192;
        if (!c->AddQualityCol) return true;
        CString q;
        if (!NextField(record, pos, q)) return false;
        CurrentRow.quality = q == u"Good" ? 192 : q == u"Bad" ? 0 : 64;
        return true;
    };
    auto readsAsDate = [](const CString& text) {
        COleDateTime t;
        return !text.IsEmpty() && t.ParseDateTime(text.GetString()) && t.GetStatus() == COleDateTime::valid;
    };
    if (column) {
        // A time-stamp column: value, quality, and the time stamp (already
        // in universal time) as the point's time.
        CReportColumn* c = r->FindColumn(column);
        CTrendObj* p = c ? FindPen(c->Name, compareSeries) : nullptr;
        if (!c || !p || !p->visible) return FALSE;
        CString value, stamp;
        if (!NextField(record, pos, value) || !readQuality(c) || !NextField(record, pos, stamp)) return FALSE;
        const int dot = stamp.ReverseFind(u'.');
        if (dot >= 0 && (stamp.GetLength() - dot - 1 == 3 || stamp.GetLength() - dot - 1 == 6)) stamp = stamp.Left(dot);
        if (!readsAsDate(stamp)) return FALSE;
        value.Replace(sep, u'.');
        SetSampleTime(stamp, ms, period * 2, period, index, frozen, TRUE);
        SetSampleValue(value, *p, index, frozen);
        return TRUE;
    }
    // A record whose time does not read is no sample (never one at time zero).
    if (!readsAsDate(time)) {
        if (DataAnalysis) ++InvalidRows;
        return FALSE;
    }
    if (!DataAnalysis && index >= samples) return FALSE;
    SetSampleTime(time, ms, period * 2, period, index, frozen, TRUE);
    if (DataAnalysis && !compareSeries) {
        if (EarliestRecord.m_dt == 0.0 || CurrentRow.time < EarliestRecord.m_dt) EarliestRecord.m_dt = CurrentRow.time;
        if (LatestRecord.m_dt == 0.0 || CurrentRow.time > LatestRecord.m_dt) LatestRecord.m_dt = CurrentRow.time;
    }
    CString value, skipped;
    if (!DataAnalysis) {
        for (CReportColumn* c : r->Columns) {
            if (!NextField(record, pos, value)) break;
            CTrendObj* p = FindPen(c->Name, FALSE);
            const bool more = readQuality(c) && (!c->AddTimeStampCol || NextField(record, pos, skipped)) &&
                              (!c->AddNumUpdatesCol || NextField(record, pos, skipped));
            if (p && p->visible) {
                value.Replace(sep, u'.');
                SetSampleValue(value, *p, index, frozen);
            }
            if (!more) break;
        }
        return TRUE;
    }
    for (const NetColumn& n : RequestColumns(*this, compareSeries)) {
        if (!NextField(record, pos, value)) break;
        value.Replace(sep, u'.');
        const bool more = readQuality(n.column) && (!n.column->AddTimeStampCol || NextField(record, pos, skipped)) &&
                          (!n.column->AddNumUpdatesCol || NextField(record, pos, skipped));
        SetSampleValue(value, *n.pen, index, frozen);
        if (!more) break;
    }
    return TRUE;
}
