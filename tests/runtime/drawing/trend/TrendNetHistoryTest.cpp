// History from a server station: the request texts, the log-on and data
// exchange through a channel that answers in process, and the decoder of
// the reply records (fields U+0001, records U+0002).
#include "platform/platform.h"

#include "tests/runtime/drawing/trend/TrendHistorySupport.h"

#include <algorithm>

namespace trendtest {
namespace {

struct Sent {
    UINT code, param1, param2;
    std::string text;
};

// A server as the channel sees it: answers every request on the next pump.
class FakeServer : public ITrendHistoryChannel {
public:
    BOOL Send(CDrawTrendObj&, UINT code, UINT p1, UINT p2, const CString& text, CString& error) override {
        if (failSends) {
            error = u"socket closed";
            return FALSE;
        }
        sent.push_back({code, p1, p2, text.ToUtf8()});
        if (code != 1007) pending.push_back(code);
        return TRUE;
    }
    bool LogOnUser(CString& name, CString& password) override {
        name = u"Op";
        password = u"secret";
        return true;
    }
    void Pump(CDrawTrendObj& trend) override {
        if (pending.empty()) return;
        const UINT code = pending.front();
        pending.erase(pending.begin());
        if (strayCode)
            trend.OnServerReply(strayCode, 1, u"42");
        else if (code == 1001)
            trend.OnServerReply(1001, logonResult, u"42");
        else if (busyReplies > 0) {
            --busyReplies;
            trend.OnServerReply(1013, 5, CString());
        } else if (!replies.empty()) {
            const CString next = replies.front();
            replies.erase(replies.begin());
            trend.OnServerReply(1013, 1, next);
        } else {
            trend.OnServerReply(1013, 1, reply);
        }
    }
    std::vector<Sent> sent;
    std::vector<UINT> pending;
    UINT logonResult = 1;
    int busyReplies = 0;
    CString reply;
    std::vector<CString> replies;  // taken one per data request before reply
    bool failSends = false;
    UINT strayCode = 0;  // every answer under this code, of no request
};

FakeServer* g_server = nullptr;

class TrendNetHistory : public HistoryFixture {
protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        logger = MakeLogger(false, ExtraColumns());
        g_server = nullptr;
        SetTrendHistoryChannelFactory([](CDrawTrendObj&) -> std::unique_ptr<ITrendHistoryChannel> {
            auto s = std::make_unique<FakeServer>();
            g_server = s.get();
            return s;
        });
    }
    virtual const char16_t* ExtraColumns() const { return u""; }
    // A record as the server sends it: the row's universal time (the log-on
    // text tells the server the client's view settings), the milliseconds,
    // the user, the reason, then every column of the logger.
    static CString Record(const char16_t* local, const char16_t* ms, const char16_t* level, const char16_t* quality,
                          const char16_t* amount) {
        const CString f(u'\x0001');
        return CString(local) + f + ms + f + u"Op" + f + u"Time" + f + level + f + quality + f + amount;
    }
    CReport* logger = nullptr;
};

TEST_F(TrendNetHistory, RequestTexts) {
    auto t = MakeTrend(10);
    t->NetworkServer = u"Plant2";
    const CString columns = t->BuildNetColumnList(FALSE);
    EXPECT_EQ(columns, CString(u"TimeCol, MSecCol, LocalCol, UserCol, ReasonCol, Lvl, Lvl_Quality, Amount"));
    // Outside data analysis only the logger's name.
    EXPECT_EQ(t->BuildDataRequestText(FALSE, columns, CString()), CString(u"Line"));
    t->DataAnalysis = 1;
    t->ShowMsec = 1;
    t->DateFrameQueryType = 0;
    EXPECT_EQ(t->BuildDataRequestText(FALSE, columns, CString()),
              CString(u"Line||0.000000|0.000000|TimeCol DESC, MSecCol||") + columns + u"|");
    trendhistory::State(*t).FrameFrom = COleDateTime(2026, 3, 10, 12, 0, 0);
    trendhistory::State(*t).FrameTo = COleDateTime(2026, 3, 10, 13, 0, 0);
    // UTC: one hour behind the station; the end one second later.
    CString expected;
    expected.Format(u"Line||%f|%f|TimeCol DESC, MSecCol||%s|", COleDateTime(2026, 3, 10, 11, 0, 0).m_dt,
                    COleDateTime(2026, 3, 10, 12, 0, 1).m_dt, columns.GetString());
    EXPECT_EQ(t->BuildDataRequestText(FALSE, columns, CString()), expected);
    EXPECT_EQ(t->BuildLogonText(u"Op", u"pw"), CString(u"Op\tpw\t\t\t\t") + GetGlobalData().LocaleName() + u"\t60");
}

TEST_F(TrendNetHistory, LoadThroughTheServer) {
    auto t = MakeTrend(10);
    t->NetworkServer = u"Plant2";
    ASSERT_TRUE(t->LoadHistory(FALSE));  // the channel comes with the first load
    ASSERT_TRUE(g_server);
    g_server->sent.clear();
    g_server->busyReplies = 3;
    g_server->reply = Record(u"2026-03-10 11:00:05", u"0", u"2,5", u"Good", u"7") + u'\x0002' +
                      Record(u"2026-03-10 11:00:00", u"0", u"1.25", u"Bad", u"6");
    GetGlobalData().m_chDecimalSep = u',';
    ASSERT_TRUE(t->LoadHistory(FALSE));
    ASSERT_EQ(g_server->sent.size(), 6u);  // log-off, log-on, the request four times
    EXPECT_EQ(g_server->sent[0].code, 1007u);
    EXPECT_EQ(g_server->sent[1].code, 1001u);
    EXPECT_EQ(g_server->sent[1].param1, 7780u);
    EXPECT_EQ(g_server->sent[1].text.substr(0, 10), "Op\tsecret\t");
    for (size_t i = 2; i < 6; ++i) {
        EXPECT_EQ(g_server->sent[i].code, 1013u);
        EXPECT_EQ(g_server->sent[i].param1, 1000u);  // MaxCount
        EXPECT_EQ(g_server->sent[i].param2, 42u);  // the log-on number
        EXPECT_EQ(g_server->sent[i].text, "Line");
    }
    ASSERT_EQ(t->ValidSamples, 2u);
    // The server's universal time, shown in station time (UTC+60).
    EXPECT_EQ(Stamp(t->TimeStamps[0]), "2026-03-10 12:00:05.000");
    EXPECT_EQ(Stamp(t->TimeStamps[1]), "2026-03-10 12:00:00.000");
    EXPECT_EQ(t->FindPen(CString(u"Lvl"))->Values[0], 2.5);
    EXPECT_EQ(t->FindPen(CString(u"Lvl"))->Values[1], 1.25);
    EXPECT_EQ(t->FindPen(CString(u"Flow"))->Values[0], 7.0);
    EXPECT_EQ(t->FindPen(CString(u"Flow"))->Values[1], 6.0);
}

TEST_F(TrendNetHistory, EmptyReplyRefusalsAndSendFailures) {
    auto t = MakeTrend(10);
    t->NetworkServer = u"Plant2";
    ASSERT_TRUE(t->LoadHistory(FALSE));
    // An empty reply is no record (not one at time zero).
    EXPECT_EQ(t->ValidSamples, 0u);
    EXPECT_EQ(t->TimeStamps[0].wYear, 0);

    g_server->logonResult = 3;
    system.clear();
    t->LoggedOn = 0;
    ASSERT_TRUE(t->LoadHistory(FALSE));
    EXPECT_NE(std::find(system.begin(), system.end(), "Failed to authenticate"), system.end());
    EXPECT_EQ(g_server->sent.back().code, 1001u);  // no data request without a log-on
    EXPECT_FALSE(t->RequestPending);

    // An answer under a code the trend never asked for (a peer of another
    // kind) ends the request at once, reported, instead of leaving it
    // pending until the load's limit.
    g_server->logonResult = 1;
    g_server->strayCode = 1099;
    system.clear();
    t->LoggedOn = 0;
    ASSERT_TRUE(t->LoadHistory(FALSE));
    EXPECT_NE(std::find(system.begin(), system.end(), "Unknown server answer"), system.end());
    EXPECT_EQ(std::count_if(system.begin(), system.end(), [](const std::string& s) { return s.find("Timeout") == 0; }),
              0);
    EXPECT_FALSE(t->RequestPending);
    EXPECT_FALSE(t->LoggedOn);
    g_server->strayCode = 0;

    g_server->failSends = true;
    system.clear();
    ASSERT_TRUE(t->LoadHistory(FALSE));
    EXPECT_NE(std::find(system.begin(), system.end(), "An error occurred with the server (0, socket closed)"),
              system.end());
    EXPECT_FALSE(t->RequestPending);
}

TEST_F(TrendNetHistory, DecoderReadsTheRequestedFields) {
    auto t = MakeTrend(10);
    t->NetworkServer = u"Plant2";
    // A record with a trailing separator, then one without: two records.
    t->ReplyText = Record(u"2026-03-10 11:00:01", u"0", u"5", u"Good", u"1") + u'\x0002' +
                   Record(u"2026-03-10 11:00:00", u"0", u"4", u"Good", u"2") + u'\x0002';
    UINT index = 0;
    EXPECT_TRUE(t->NextReplyRecord(index, FALSE, FALSE, nullptr));
    EXPECT_FALSE(t->NextReplyRecord(index, FALSE, FALSE, nullptr));
    EXPECT_EQ(index, 2u);
    EXPECT_TRUE(t->ReplyText.IsEmpty());
    EXPECT_EQ(t->FindPen(CString(u"Flow"))->Values[1], 2.0);
    // A record cut short leaves the pens after the cut untouched.
    t->FindPen(CString(u"Flow"))->Values[2] = -7.0;
    const CString f(u'\x0001');
    t->ReplyText = CString(u"2026-03-10 11:00:00") + f + u"0" + f + u"Op" + f + u"Time" + f + u"9";
    EXPECT_FALSE(t->NextReplyRecord(index, FALSE, FALSE, nullptr));
    EXPECT_EQ(t->FindPen(CString(u"Lvl"))->Values[2], 9.0);
    EXPECT_EQ(t->FindPen(CString(u"Flow"))->Values[2], -7.0);
}

// What the server sends in place of rows: its text for none, a failure it
// met, or a record whose time does not read; none is a sample.
TEST_F(TrendNetHistory, ServerTextsAreNoRecords) {
    const CString f(u'\x0001');
    struct Case {
        CString reply;
        const char* reported;
    } cases[] = {
        {u"No Messages", nullptr},
        {u"Data Logger/Recipe doesn't exist on server", "Data Logger/Recipe doesn't exist on server"},
        {u"The Database Server has generated the following error : unknown column 'X'",
         "The Database Server has generated the following error : unknown column 'X'"},
        {CString(u"garbage") + f + u"0" + f + u"Op" + f + u"Time" + f + u"1" + f + u"Good" + f + u"2", nullptr},
    };
    auto t = MakeTrend(10);
    t->NetworkServer = u"Plant2";
    ASSERT_TRUE(t->LoadHistory(FALSE));
    for (const Case& c : cases) {
        g_server->reply = c.reply;
        system.clear();
        t->TimeStamps[0] = Time(2026, 1, 1, 0, 0, 0);
        ASSERT_TRUE(t->LoadHistory(FALSE));
        EXPECT_EQ(t->ValidSamples, 0u) << c.reply.ToUtf8();
        EXPECT_EQ(t->TimeStamps[0].wYear, 0) << c.reply.ToUtf8();
        const bool reported = c.reported && std::find(system.begin(), system.end(), c.reported) != system.end();
        EXPECT_EQ(reported, c.reported != nullptr) << c.reply.ToUtf8();
        EXPECT_EQ(std::find(system.begin(), system.end(), "No Messages"), system.end());
    }
}

// Outside data analysis the server sends every column of the logger: the
// fields of a column without a visible pen are stepped over.
TEST_F(TrendNetHistory, EveryColumnOutsideDataAnalysis) {
    auto t = MakeTrend(10);
    t->NetworkServer = u"Plant2";
    t->FindPen(CString(u"Lvl"))->visible = 0;
    ASSERT_TRUE(t->LoadHistory(FALSE));
    t->FindPen(CString(u"Lvl"))->Values[0] = -1.0;
    g_server->reply = Record(u"2026-03-10 11:00:05", u"250", u"9", u"Good", u"4");
    ASSERT_TRUE(t->LoadHistory(FALSE));
    ASSERT_EQ(t->ValidSamples, 1u);
    EXPECT_EQ(Stamp(t->TimeStamps[0]), "2026-03-10 12:00:05.250");
    EXPECT_EQ(t->FindPen(CString(u"Flow"))->Values[0], 4.0);
    EXPECT_EQ(t->FindPen(CString(u"Lvl"))->Values[0], -1.0);
}

// A data analysis asks for its frame, then its compare frame into the
// compare pens, then per pen on its own time stamps for both frames; the
// time stamps come back in universal time.
class TrendNetStampHistory : public TrendNetHistory {
protected:
    const char16_t* ExtraColumns() const override {
        return u"<Column><Name Variable=\"Level\" AddTimeStampCol=\"1\">Stamped</Name></Column>";
    }
};

TEST_F(TrendNetStampHistory, DataAnalysisFramesCompareAndTimeStamps) {
    auto t = MakeStampTrend(10);
    t->NetworkServer = u"Plant2";
    t->DateFrameQueryType = 0;
    t->SetDateFrame(COleDateTime(2026, 3, 10, 12, 0, 0), COleDateTime(2026, 3, 10, 13, 0, 0));
    t->dateFromCompare = COleDateTime(2026, 3, 9, 12, 0, 0);
    t->dateToCompare = COleDateTime(2026, 3, 9, 13, 0, 0);
    ASSERT_TRUE(t->LoadHistory(FALSE));
    const CString f(u'\x0001'), r(u'\x0002');
    auto formB = [&](const char16_t* local, const char16_t* level, const char16_t* amount) {
        return CString(local) + f + u"0" + f + u"Op" + f + u"Time" + f + level + f + u"Good" + f + amount + r;
    };
    auto stampRecord = [&](const char16_t* value, const char16_t* utc) {
        return CString(u"2026-03-10 12:30:00") + f + f + u"Op" + f + u"Time" + f + value + f + utc + r;
    };
    g_server->sent.clear();
    g_server->replies = {formB(u"2026-03-10 11:10:00", u"5", u"6"), formB(u"2026-03-09 11:10:00", u"7", u"8"),
                         stampRecord(u"11", u"2026-03-10 11:20:00"), stampRecord(u"12", u"2026-03-09 11:20:00")};
    ASSERT_TRUE(t->LoadHistory(FALSE));
    ASSERT_EQ(g_server->sent.size(), 6u);  // log-off, log-on, four data requests
    const std::string fixed = "TimeCol, MSecCol, LocalCol, UserCol, ReasonCol";
    auto field = [](const std::string& text, int n) {
        size_t at = 0;
        for (int i = 1; i < n; ++i) at = text.find('|', at) + 1;
        return text.substr(at, text.find('|', at) - at);
    };
    const std::string main = g_server->sent[2].text, compare = g_server->sent[3].text;
    EXPECT_EQ(field(main, 7), fixed + ", Lvl, Lvl_Quality, Amount");
    EXPECT_EQ(field(main, 8), "");
    // The frame on the time-stamp column in the file's day numbers, which the
    // server's condition reader takes.
    CString frame;
    frame.Format(u"(Stamped_Timestamp >= %.17g AND Stamped_Timestamp < %.17g)",
                 COleDateTime(2026, 3, 10, 12, 0, 0).m_dt - 2.0, COleDateTime(2026, 3, 10, 13, 0, 1).m_dt - 2.0);
    EXPECT_EQ(field(main, 6), frame.ToUtf8()) << main;
    CString utc;
    utc.Format(u"%f", COleDateTime(2026, 3, 9, 11, 0, 0).m_dt);
    EXPECT_EQ(field(compare, 3), utc.ToUtf8());
    EXPECT_EQ(field(compare, 7), field(main, 7));
    for (size_t i : {4u, 5u}) {
        const std::string stamp = g_server->sent[i].text;
        EXPECT_EQ(field(stamp, 7), fixed + ", Stamped, Stamped_Timestamp") << stamp;
        EXPECT_EQ(field(stamp, 8), "Stamped_Timestamp");
        EXPECT_EQ(field(stamp, 5), "Stamped_Timestamp");
    }
    auto only = [](CTrendObj* p) {
        EXPECT_TRUE(p);
        return p && p->HistoryPoints.size() == 1 ? p->HistoryPoints.front() : CTrendHistoryPoint();
    };
    EXPECT_EQ(only(t->FindPen(CString(u"Lvl"), FALSE)).value, 5.0);
    EXPECT_EQ(only(t->FindPen(CString(u"Amount"), TRUE)).value, 8.0);
    EXPECT_EQ(COleDateTime(only(t->FindPen(CString(u"Lvl"), TRUE)).time).Format(u"%d %H:%M"), CString(u"09 12:10"));
    // Universal time from the server, shown in station time.
    const CTrendHistoryPoint own = only(t->FindPen(CString(u"Stamped"), FALSE));
    EXPECT_EQ(own.value, 11.0);
    EXPECT_EQ(COleDateTime(own.time).Format(u"%d %H:%M"), CString(u"10 12:20"));
    EXPECT_EQ(COleDateTime(only(t->FindPen(CString(u"Stamped"), TRUE)).time).Format(u"%d %H:%M"), CString(u"09 12:20"));
}

}  // namespace
}  // namespace trendtest

namespace trendtest {
namespace {

// A server whose first answers never come.
class SilentServer : public FakeServer {
public:
    void Pump(CDrawTrendObj& trend) override {
        if (silent > 0 && !pending.empty()) {
            --silent;
            pending.clear();
            trend.OnServerTimeout();
            return;
        }
        FakeServer::Pump(trend);
    }
    void FailOver() override { ++failOvers; }
    int silent = 0;
    int failOvers = 0;
};

SilentServer* g_silent = nullptr;

TEST_F(TrendNetHistory, OneReloadAfterATimeOut) {
    SetTrendHistoryChannelFactory([](CDrawTrendObj&) -> std::unique_ptr<ITrendHistoryChannel> {
        auto s = std::make_unique<SilentServer>();
        s->silent = 1;
        s->reply = Record(u"2026-03-10 11:00:00", u"0", u"3", u"Good", u"4");
        g_silent = s.get();
        return s;
    });
    auto t = MakeTrend(10);
    t->NetworkServer = u"Plant2";
    ASSERT_TRUE(t->LoadHistory(FALSE));
    EXPECT_EQ(g_silent->failOvers, 1);
    EXPECT_NE(std::find(system.begin(), system.end(), "Timeout connecting to the server 'Plant2'"), system.end());
    EXPECT_EQ(t->ValidSamples, 1u);  // the reload reached the other server
    // Only the first time-out since a log-on reloads; the log-on allows it again.
    EXPECT_TRUE(t->RetryAllowed);
    g_silent->silent = 2;
    t->LoggedOn = 0;
    t->RetryAllowed = 0;
    ASSERT_TRUE(t->LoadHistory(FALSE));
    EXPECT_EQ(g_silent->failOvers, 2);
    EXPECT_EQ(t->ValidSamples, 0u);
}

}  // namespace
}  // namespace trendtest

namespace trendtest {
namespace {

// The log-on tells the server the client's locale and offset, and the frame
// goes out in UTC by the client's offset; what the client has not told, and
// any screen that is not a served copy, takes the station's.
TEST_F(TrendNetHistory, ClientCopyTellsTheClientsRegion) {
    // The station's own locale, as its once-a-second refresh keeps it (the
    // system-variable thread runs beside the test); its offset is UTC+60.
    GetGlobalData().RefreshLocaleSettings();
    const CString station = GetGlobalData().LocaleName();
    struct Case {
        bool clientCopy, hasOffset;
        LONG offset;
        const char16_t* locale;
        const char16_t* expectLocale;  // null: the station's
        int expectOffset;
    } cases[] = {
        {true, true, -300, u"en-US", u"en-US", -300}, {true, true, 0, u"", nullptr, 0},
        {true, false, 0, u"fr-FR", u"fr-FR", 60},     {true, false, 0, u"", nullptr, 60},
        {false, true, -300, u"en-US", nullptr, 60},
    };
    for (const Case& c : cases) {
        ClientScreen client;
        client.clientCopy = c.clientCopy;
        client.region.hasUtcOffset = c.hasOffset;
        client.region.utcOffsetMinutes = c.offset;
        client.region.locale = c.locale;
        auto t = MakeTrend(10);
        t->SetScreen(&client);
        t->NetworkServer = u"Plant2";
        t->DataAnalysis = 1;
        t->DateFrameQueryType = 0;
        trendhistory::State(*t).FrameFrom = COleDateTime(2026, 3, 10, 12, 0, 0);
        trendhistory::State(*t).FrameTo = COleDateTime(2026, 3, 10, 13, 0, 0);
        CString logon;
        logon.Format(u"Op\tpw\t\t\t\t%s\t%d", c.expectLocale ? c.expectLocale : station.GetString(), c.expectOffset);
        EXPECT_EQ(t->BuildLogonText(u"Op", u"pw"), logon) << int(&c - cases);
        const double shift = c.expectOffset / 1440.0;
        CString frame;
        frame.Format(u"Line||%f|%f|", COleDateTime(2026, 3, 10, 12, 0, 0).m_dt - shift,
                     COleDateTime(2026, 3, 10, 13, 0, 1).m_dt - shift);
        EXPECT_EQ(t->BuildDataRequestText(FALSE, CString(u"TimeCol"), CString()).Left(frame.GetLength()), frame)
            << int(&c - cases);
        t->SetScreen(&screen);
    }
}

// A served copy shows the server's rows in its client's time; a client that
// told no offset sees the station's.
TEST_F(TrendNetHistory, ServedCopyShowsServerRowsInTheClientsTime) {
    const struct {
        bool told;
        LONG offset;
        const char* shown;
    } cases[] = {{true, -300, "2026-03-10 06:00:05.000"},
                 {true, 780, "2026-03-11 00:00:05.000"},
                 {false, 0, "2026-03-10 12:00:05.000"}};
    for (const auto& c : cases) {
        ClientScreen client;
        client.region.hasUtcOffset = c.told;
        client.region.utcOffsetMinutes = c.offset;
        auto t = MakeTrend(10);
        t->SetScreen(&client);
        t->NetworkServer = u"Plant2";
        ASSERT_TRUE(t->LoadHistory(FALSE));
        g_server->reply = Record(u"2026-03-10 11:00:05", u"0", u"9", u"Good", u"4");
        ASSERT_TRUE(t->LoadHistory(FALSE));
        t->SetScreen(&screen);
        ASSERT_EQ(t->ValidSamples, 1u);
        EXPECT_EQ(Stamp(t->TimeStamps[0]), c.shown) << c.offset;
    }
}

// The time-out and transport-error texts go to the program log, or to the
// client of a served copy in its place.
TEST_F(TrendNetHistory, FailuresGoToTheProgramLog) {
    SetTrendHistoryChannelFactory([](CDrawTrendObj&) -> std::unique_ptr<ITrendHistoryChannel> {
        auto s = std::make_unique<SilentServer>();
        s->silent = 1;
        g_silent = s.get();
        return s;
    });
    auto t = MakeTrend(10);
    t->NetworkServer = u"Plant2";
    t->OnServerError(10054);
    EXPECT_NE(std::find(system.begin(), system.end(), "Delivery transport error code '10054'"), system.end());

    ClientScreen client;
    client.clientCopy = true;
    t->SetScreen(&client);
    system.clear();
    ASSERT_TRUE(t->LoadHistory(FALSE));
    t->OnServerError(10060);
    t->SetScreen(&screen);
    EXPECT_EQ(client.errors, (std::vector<std::string>{"Timeout connecting to the server 'Plant2'",
                                                       "Delivery transport error code '10060'"}));
    EXPECT_EQ(std::find(system.begin(), system.end(), "Timeout connecting to the server 'Plant2'"), system.end());
}

}  // namespace
}  // namespace trendtest
