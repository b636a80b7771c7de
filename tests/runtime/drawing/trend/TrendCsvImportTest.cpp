// Recording files read back into a trend: lines newest first, the range,
// the time column, and numbers in the decimal separator the file was
// written with, whatever the station uses now.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/foundation/GlobalData.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string Stamp(const SYSTEMTIME& t) {
    char buf[64];
    snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond, t.wMilliseconds);
    return buf;
}

class TrendCsvImport : public ::testing::Test {
protected:
    void SetUp() override {
        GetGlobalData().m_chDecimalSep = u'.';
        root = std::make_unique<testutil::ScopedDataRoot>("trend-csv");
        std::filesystem::create_directories(root->Path() + "/data");
        screen.dataPath = u"\\data\\";
    }
    void TearDown() override {
        GetGlobalData().m_chDecimalSep = u'.';
        root.reset();
    }
    std::unique_ptr<CDrawTrendObj> MakeTrend(DWORD samples, char16_t sep) {
        auto t = std::make_unique<CDrawTrendObj>(RECT{0, 0, 300, 200});
        t->SetScreen(&screen);
        t->samples = samples;
        t->sep = sep;
        t->ShowTimeArea = t->ShowLegend = 0;
        CTrendObj level, temp;
        level.name = u"Level";
        level.fmt = u"x.xxxxxxxxxxxx";
        temp.name = u"Temp";
        temp.fmt = u"x.xxx";
        t->AddPen(level);
        t->AddPen(temp);
        t->RecalcPosition(nullptr, FALSE);
        t->TimeStamps.assign(samples, SYSTEMTIME{});
        return t;
    }
    // A recording as the trend writes it, with the station's separator of
    // that time.
    CString Record(CDrawTrendObj& t, char16_t decimal, int lines) {
        GetGlobalData().m_chDecimalSep = decimal;
        CString text = t.FormatRecordHeader();
        for (int i = 0; i < lines; ++i) {
            SYSTEMTIME st{};
            st.wYear = 2024;
            st.wMonth = 3;
            st.wDay = 1;
            st.wHour = 12;
            st.wMinute = 30;
            st.wSecond = WORD(i);
            st.wMilliseconds = WORD(10 * i);
            t.Pens.front().SampledValue = 1.5 + i + 0.000000000123;
            t.Pens.back().SampledValue = -20.25 - i;
            text += t.FormatRecordLine(st);
        }
        return text;
    }
    std::unique_ptr<testutil::ScopedDataRoot> root;
    FakeScreen screen;
};

// Files written with '.' and with ',' read back the same under either
// station setting.
TEST_F(TrendCsvImport, NumbersInTheFilesOwnSeparator) {
    struct Case {
        char16_t written, reading, sep;
    } cases[] = {{u'.', u'.', u'\t'}, {u',', u'.', u';'}, {u'.', u',', u';'}, {u',', u',', u'\t'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("written ") + char(c.written) + " read " + char(c.reading));
        auto t = MakeTrend(10, c.sep);
        t->ShowMsec = 1;
        const CString text = Record(*t, c.written, 3);
        GetGlobalData().m_chDecimalSep = c.reading;
        ASSERT_TRUE(t->ImportCSVText(text, 0, 10));
        ASSERT_EQ(t->ValidSamples, 3u);
        EXPECT_EQ(Stamp(t->TimeStamps[0]), "2024-03-01 12:30:02.020");
        EXPECT_EQ(Stamp(t->TimeStamps[2]), "2024-03-01 12:30:00.000");
        EXPECT_EQ(t->TimeStamps[3].wYear, 0);
        EXPECT_DOUBLE_EQ(t->Pens.front().Values[0], 3.500000000123);
        EXPECT_DOUBLE_EQ(t->Pens.front().Values[2], 1.500000000123);
        EXPECT_DOUBLE_EQ(t->Pens.back().Values[1], -21.25);
    }
}

TEST_F(TrendCsvImport, LinesRangeAndPartialLastLine) {
    auto t = MakeTrend(20, u';');
    t->ShowDate = 0;
    // Ten complete lines and one being written.
    CString text = u"Time;Level;Temp\r\n";
    for (int i = 0; i < 10; ++i) {
        CString line;
        line.Format(u"12:30:%02d;%d.5;1\r\n", i, i);
        text += line;
    }
    text += u"12:31:00;99";
    ASSERT_TRUE(t->ImportCSVText(text, 0, 5));
    EXPECT_EQ(t->ValidSamples, 4u);  // the last position of the range is cleared
    EXPECT_EQ(t->Pens.front().Values[0], 9.5);
    EXPECT_EQ(t->Pens.front().Values[3], 6.5);
    EXPECT_EQ(t->Pens.front().Values[4], 0.0);
    EXPECT_EQ(t->TimeStamps[0].wSecond, 9);
    EXPECT_EQ(t->TimeStamps[4].wYear, 0);

    // Only the header: nothing loaded, the store cleared from the range on.
    ASSERT_TRUE(t->ImportCSVText(u"Time;Level;Temp\r\n", 2, 10));
    EXPECT_EQ(t->ValidSamples, 2u);
    EXPECT_EQ(t->TimeStamps[2].wYear, 0);
    // Nothing to read, or an empty range: failure, no change.
    EXPECT_FALSE(t->ImportCSVText(CString(), 0, 10));
    EXPECT_FALSE(t->ImportCSVText(text, 5, 5));
    EXPECT_EQ(t->ValidSamples, 2u);
}

TEST_F(TrendCsvImport, DateColumnXyAndBadFields) {
    auto t = MakeTrend(10, u';');
    t->ShowDate = 1;
    ASSERT_TRUE(t->ImportCSVText(u"Time;Date;Level;Temp\r\n12:30:05;2024-03-01;1.5;abc\r\n", 0, 10));
    EXPECT_EQ(Stamp(t->TimeStamps[0]), "2024-03-01 12:30:05.000");
    EXPECT_EQ(t->Pens.front().Values[0], 1.5);
    EXPECT_EQ(t->Pens.back().Values[0], 0.0);

    auto xy = MakeTrend(10, u';');
    xy->XYMode = 1;
    ASSERT_TRUE(xy->ImportCSVText(u"X;Y\r\n1.0;2.0\r\n", 0, 10));
    EXPECT_EQ(xy->Pens.front().Values[0], 1.0);
    EXPECT_EQ(xy->Pens.back().Values[0], 2.0);
    EXPECT_EQ(xy->TimeStamps[0].wYear, 0);

    // An unparsable time leaves a gap; the values are kept.
    ASSERT_TRUE(t->ImportCSVText(u"Time;Date;Level;Temp\r\nnoon;someday;4;5\r\n", 0, 10));
    EXPECT_EQ(t->TimeStamps[0].wYear, 0);
    EXPECT_EQ(t->Pens.front().Values[0], 4.0);
}

TEST_F(TrendCsvImport, FilesNewestRecordingAndFailures) {
    auto t = MakeTrend(10, u'\t');
    t->file = u"Tank";
    t->RecordOnFile = 1;
    auto write = [&](const std::string& name, const std::u16string& text) {
        std::ofstream f(root->Path() + "/data/" + name, std::ios::binary);
        const char16_t bom = 0xFEFF;
        f.write(reinterpret_cast<const char*>(&bom), 2);
        f.write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size() * 2));
    };
    write("Tank_20240301_120000.CSV", u"Time\tLevel\tTemp\r\n12:00:00\t1\t1\r\n");
    write("Tank_20240301_130000.CSV", u"Time\tLevel\tTemp\r\n13:00:00\t2\t2\r\n13:00:01\t3\t3\r\n");
    t->ShowDate = 0;
    // The sibling written last is the newest recording.
    ASSERT_TRUE(t->ImportLastRecordingFile());
    EXPECT_EQ(t->ValidSamples, 2u);
    EXPECT_EQ(t->Pens.front().Values[0], 3.0);

    EXPECT_TRUE(t->ImportFromFile(u"Tank_20240301_120000.CSV", 0, 10));
    EXPECT_EQ(t->ValidSamples, 1u);
    EXPECT_FALSE(t->ImportFromFile(u"Missing.CSV", 0, 10));
    std::ofstream(root->Path() + "/data/Empty.CSV").close();
    EXPECT_FALSE(t->ImportFromFile(u"Empty.CSV", 0, 10));
    EXPECT_EQ(t->ValidSamples, 1u);
    t->RecordOnFile = 0;
    EXPECT_FALSE(t->ImportLastRecordingFile());
}

}  // namespace

namespace {

std::vector<std::string> g_said;

std::u16string ReadUtf16(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}

// A volume that takes no more than `bytes` of any file, for as long as it
// lives (the process's file-size limit; writes beyond it fail instead of
// raising the signal).
class FullVolume {
public:
    explicit FullVolume(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldSignal = signal(SIGXFSZ, SIG_IGN);
        rlimit r = m_old;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FullVolume() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldSignal);
    }

private:
    rlimit m_old{};
    sighandler_t m_oldSignal;
};

// A recording file that cannot take its lines (a full volume, the file gone
// with its folder) is said once while that lasts; its lines wait, bounded
// to whole lines, and go in once and whole when the file takes them again.
TEST_F(TrendCsvImport, RecordFlushThatFailsIsSaidOnceAndCatchesUp) {
    g_said.clear();
    CDrawTrendObj::SetSystemMessageSink([](const CString& text) { g_said.push_back(text.ToUtf8()); });
    auto t = MakeTrend(10, u'\t');
    t->startnew = 0;
    auto flush = [&](const std::u16string& lines) {
        t->RecordCache = lines;
        t->FlushRecordCache();
    };
    const std::string file = root->Path() + "/data/Tank.CSV";
    std::ofstream(file, std::ios::binary).close();
    t->RecordFilePath = u"\\data\\Tank.CSV";
    const std::u16string a = u"12:00:00\t1\r\n", b = u"12:00:01\t2\r\n", c = u"12:00:02\t3\r\n";
    size_t saidWhileFull = 0;
    {
        // Room for one line and a half: the first flush goes in, the
        // second only in part.
        FullVolume full(a.size() * 2 * 3 / 2 + a.size() * 2);
        flush(a);
        flush(b + c);
        flush(c);
        saidWhileFull = g_said.size();
    }
    EXPECT_EQ(saidWhileFull, 1u);
    ASSERT_FALSE(g_said.empty());
    EXPECT_NE(g_said[0].find("Cannot write the recording file"), std::string::npos) << g_said[0];
    EXPECT_EQ(ReadUtf16(file), a) << "no part of a failed block stays in the file";
    flush(u"12:00:03\t4\r\n");
    EXPECT_EQ(ReadUtf16(file), a + b + c + c + u"12:00:03\t4\r\n");
    EXPECT_TRUE(t->RecordPending.empty());

    // Failing again is said again; the waiting lines stay within their bound
    // and keep the newest whole lines.
    g_said.clear();
    std::u16string block;
    while (block.size() < CDrawTrendObj::RecordPendingLimit / 2) block += a;
    {
        FullVolume full(0);
        for (int i = 0; i < 3; ++i) flush(block + u"12:00:04\t" + char16_t(u'5' + i) + u"\r\n");
    }
    EXPECT_LE(t->RecordPending.size(), CDrawTrendObj::RecordPendingLimit);
    EXPECT_EQ(t->RecordPending.size() % a.size(), 0u);
    EXPECT_EQ(t->RecordPending.substr(t->RecordPending.size() - a.size()), u"12:00:04\t7\r\n");
    ASSERT_EQ(g_said.size(), 2u);
    EXPECT_NE(g_said[1].find("dropped"), std::string::npos) << g_said[1];

    // The file gone with its folder: the open fails (after its retries).
    flush(u"");
    EXPECT_TRUE(t->RecordPending.empty());
    t->RecordFilePath = u"\\gone\\Tank.CSV";
    g_said.clear();
    flush(a);
    flush(b);
    EXPECT_EQ(g_said.size(), 1u);
    EXPECT_NE(g_said[0].find("Cannot open the recording file"), std::string::npos) << g_said[0];
    EXPECT_EQ(t->RecordPending, a + b);
    CDrawTrendObj::SetSystemMessageSink(nullptr);
}

// A recording cut short by a power loss: zeros where its last lines were
// never written, a half line before them and the next run's lines after.
// The whole lines on both sides load, newest first, and the damage is said
// once.
TEST_F(TrendCsvImport, ZerosOfAnUnwrittenBlockSkipTheHalfLineOnly) {
    g_said.clear();
    CDrawTrendObj::SetSystemMessageSink([](const CString& text) { g_said.push_back(text.ToUtf8()); });
    auto t = MakeTrend(10, u'\t');
    t->ShowDate = 0;
    std::u16string text = u"\xFEFFTime\tLevel\tTemp\r\n12:00:00\t1\t1\r\n12:00:01\t2\t2\r\n12:00:0";
    text.append(300, u'\0');
    text += u"12:05:00\t5\t5\r\n12:05:01\t6\t6\r\n";
    {
        std::ofstream f(root->Path() + "/data/Cut.CSV", std::ios::binary);
        f.write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size() * 2));
    }
    ASSERT_TRUE(t->ImportFromFile(u"Cut.CSV", 0, 10));
    ASSERT_EQ(t->ValidSamples, 4u);
    const double want[] = {6, 5, 2, 1};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(t->Pens.front().Values[i], want[i]) << i;
    EXPECT_EQ(t->TimeStamps[0].wMinute, 5);
    EXPECT_EQ(t->TimeStamps[2].wSecond, 1);
    ASSERT_EQ(g_said.size(), 1u);
    EXPECT_NE(g_said[0].find("Damaged lines skipped"), std::string::npos) << g_said[0];
    CDrawTrendObj::SetSystemMessageSink(nullptr);
}

}  // namespace
