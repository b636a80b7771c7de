// A running trend: samples of real variables through the sampling thread,
// the command variables, and the recording files read back.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/trend/TrendThread.h"
#include "platform/win32/Thread.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/RecordServices.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/common/VariantBuilders.h"
#include "tests/common/WaitUntil.h"
#include "tests/runtime/drawing/FakeScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Only the address is used: Variable() casts it to the document pointer each variable gets. No
// CDBVariableDoc is ever constructed here, so the database services installed for the tests must
// not read through that pointer; the two lambdas in SetUp ignore it.
alignas(8) char g_database[8];

// A screen whose variables are the test's.
class VariableScreen : public FakeScreen {
public:
    // Writes bit before the lookup, so it is set for an unknown name too. The value 255 is the
    // same one Get() passes to GetValueOfBit to read a variable. An unknown name gives nullptr,
    // and a found object stays owned by the fixture.
    CDBVariableObj* GetVariableReference(const CString& name, BYTE& bit) override {
        bit = 255;
        auto it = variables.find(name.ToUtf8());
        return it == variables.end() ? nullptr : it->second;
    }
    // Keyed by UTF-8 name. The pointers are owning although they are raw: TearDown deletes
    // whatever is still in the map, so code that deletes a variable earlier must also remove its
    // entry.
    std::map<std::string, CDBVariableObj*> variables;
};

// Sets only the first pen's value; the other pens are formatted with whatever they hold. The level
// stays in the pen after the call.
CString FormatLineOf(CDrawTrendObj& t, const SYSTEMTIME& st, double level) {
    t.Pens.front().SampledValue = level;
    return t.FormatRecordLine(st);
}

// Guards g_messages. The sink appends under this lock, so a message may come from any thread, and
// a test takes the lock before it looks at the list.
std::mutex g_messagesLock;
std::vector<std::string> g_messages;

class TrendRecording : public ::testing::Test {
protected:
    // Everything a trend and its variables rely on is in place before the test body runs: database
    // services, the running flag, the message sink and a data folder on disk.
    void SetUp() override {
        rtdb::DatabaseServices db;
        db.QueueInUseChange = [](CDBVariableDoc*, CDBVariableObj*, BOOL) {};
        db.IsTimeStampNotifying = [](CDBVariableDoc*) -> BOOL { return FALSE; };
        rtdb::SetDatabaseServices(db);
        GetGlobalData().m_bRunning = true;
        CDrawTrendObj::SetSystemMessageSink([](const CString& text) {
            std::lock_guard guard(g_messagesLock);
            g_messages.push_back(text.ToUtf8());
        });
        root = std::make_unique<testutil::ScopedDataRoot>("trend");
        std::filesystem::create_directories(root->Path() + "/data");
        // Relative to the scoped root, with the separators the recording paths use; the tests find
        // the same folder on disk as root->Path() + "/data".
        screen.dataPath = u"\\data\\";
    }
    // The trends are locals of the test bodies, so they are destroyed before their variables are
    // deleted here. The variables go while the database services are still installed, and the data
    // root goes last.
    void TearDown() override {
        for (auto& [name, v] : screen.variables) delete v;
        GetGlobalData().m_bRunning = false;
        CDrawTrendObj::SetSystemMessageSink(nullptr);
        rtdb::SetDatabaseServices({});
        root.reset();
    }
    // The map takes ownership of the new variable. The name must not be in the map yet, because
    // the assignment replaces an older pointer without deleting it.
    CDBVariableObj* Variable(const char* name) {
        auto* v = new CDBVariableObj(reinterpret_cast<CDBVariableDoc*>(g_database), enum_VAR_TYPE_DOUBLE,
                                     enum_VAR_AREA_FLAG, 0, 0, nullptr);
        v->Name = CString(name);
        v->Shared = false;
        v->Retentive = false;
        v->Defined = true;
        EXPECT_TRUE(v->InitValue());
        screen.variables[name] = v;
        return v;
    }
    // An ASSERT in a helper returns only from the helper, so after a failed SetValue the test is
    // marked as failed but its body runs on.
    void Set(CDBVariableObj* v, double x) {
        VARIANT value = testutil::VR8(x);
        ASSERT_TRUE(v->SetValue(&value, nullptr, FALSE));
    }
    // Converts to double whatever type the variable delivers, so callers can compare with plain
    // numbers. The source variant is cleared only after the conversion has read it.
    double Get(CDBVariableObj* v) {
        VARIANT value;
        VariantInit(&value);
        v->GetValueOfBit(&value, 255);
        VARIANT d;
        VariantInit(&d);
        VariantChangeType(&d, &value, 0, VT_R8);
        VariantClear(&value);
        return d.dblVal;
    }
    // Builds a trend with two pens, Level and Temp, and a 20 ms period, but does not start it. A
    // test that calls StartRuntime makes the variables of the same names first, as the pens find
    // them through the screen by name.
    std::unique_ptr<CDrawTrendObj> MakeTrend() {
        auto t = std::make_unique<CDrawTrendObj>(RECT{0, 0, 300, 200});
        t->SetScreen(&screen);
        t->recmsec = 20;
        t->spu = 1;
        t->RequestedPeriod = {0, 0, 0, 20, 1, 0, 0, 10};
        t->ShowTimeArea = t->ShowLegend = 0;
        CTrendObj level, temp;
        level.name = u"Level";
        level.var = u"Level";
        // The two formats differ so that the columns can be told apart in a file: 12.34 is written
        // as 12.3 by this one, and 0 as 0.000 by the other.
        level.fmt = u"x.x";
        temp.name = u"Temp";
        temp.var = u"Temp";
        temp.fmt = u"%.3f";
        t->Pens.push_back(level);
        t->Pens.push_back(temp);
        // Comes after the pens are added, so that the calculation sees both of them.
        t->RecalcPosition(nullptr, FALSE);
        return t;
    }
    // Moves what the sampling thread took into the buffers, as the screen
    // timer does.
    void Refresh(CDrawTrendObj& t) {
        // Dates the last refresh back by one period and a millisecond, so that the next call finds
        // a refresh due. With a tick of 10000 and a period of 500 the field becomes 9499, which is
        // 501 ms ago. Without this, a refresh in a polling loop would depend on how much real time
        // had passed.
        t.LastRefreshTick = GetTickCount() - t.RefreshPeriodMs - 1;
        t.ProcessPendingChanges();
    }
    // Reads the bytes unchanged and copies them as UTF-16 units, so the byte order mark stays as
    // the first character and callers cut it off with substr(1). A missing file gives an empty
    // text, on which substr(1) throws. An odd last byte is dropped.
    std::u16string ReadFile(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        return text;
    }
    // Returns every entry of the folder, whatever its extension, so an unexpected file shows up in
    // the comparison. The sort is needed because a directory iterator has no defined order.
    std::vector<std::string> CsvFiles(const std::string& folder) {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(root->Path() + folder)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Returns only lines that end in CR LF; a rest without one is left out. "a\r\nb\r\nc" gives a
    // and b, so a line that was cut short lowers the count.
    static std::vector<std::u16string> Lines(const std::u16string& text) {
        std::vector<std::u16string> lines;
        size_t start = 0;
        for (size_t at; (at = text.find(u"\r\n", start)) != std::u16string::npos; start = at + 2)
            lines.push_back(text.substr(start, at - start));
        return lines;
    }

    // Trends keep a pointer to this screen. As a member of the fixture it outlives every trend
    // made in a test body.
    VariableScreen screen;
    std::unique_ptr<testutil::ScopedDataRoot> root;
};

}  // namespace

TEST_F(TrendRecording, SamplesOfVariablesReachTheBuffersThroughTheThread) {
    CDBVariableObj* level = Variable("Level");
    CDBVariableObj* temp = Variable("Temp");
    auto t = MakeTrend();
    ASSERT_TRUE(t->StartRuntime(TRUE));
    ASSERT_TRUE(t->IsRecording());
    EXPECT_TRUE(t->TickMode);
    // Set after the start, so the values can reach the buffers only through the running sampling.
    // The loop below waits until the newest slot of both pens shows them.
    Set(level, 42.5);
    Set(temp, -7.25);
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            Refresh(*t);
            const CTrendObj& l = t->Pens.front();
            return t->ValidSamples >= 3 && l.Values[0] == 42.5 && t->Pens.back().Values[0] == -7.25;
        },
        5000));
    EXPECT_EQ(42.5, t->Pens.front().LiveStatistics.Max);
    // The newest sample is at index 0 and has the newest time stamp.
    EXPECT_GE(t->TimeStamps[0].wYear, 2000);
    t->StopRuntime();
    EXPECT_FALSE(t->IsRecording());
}

TEST_F(TrendRecording, AddValueVariableGivesOneSamplePerChange) {
    Variable("Level");
    Variable("Temp");
    CDBVariableObj* add = Variable("Add");
    auto t = MakeTrend();
    // Naming this command variable replaces periodic sampling by sampling on request, despite the
    // 20 ms period from MakeTrend.
    t->CommandVariables[CDrawTrendObj::VarAddValue] = u"Add";
    ASSERT_TRUE(t->StartRuntime(TRUE));
    for (int i = 1; i <= 3; ++i) {
        Set(add, 1);
        // The trend writes the variable back to 0 once it has seen the request. Waiting for that
        // matters: setting 1 over a 1 that is still there would be no change, and the next round
        // would lose its sample.
        EXPECT_TRUE(testutil::WaitUntil([&] { return Get(add) == 0.0; }, 5000)) << i;
        EXPECT_TRUE(testutil::WaitUntil(
            [&] {
                Refresh(*t);
                return t->ValidSamples == DWORD(i);
            },
            5000))
            << i;
    }
    // No periodic samples in between.
    Refresh(*t);
    EXPECT_EQ(3u, t->ValidSamples);
    t->StopRuntime();
}

TEST_F(TrendRecording, DisabledSamplingParksAndResumes) {
    Variable("Level");
    Variable("Temp");
    CDBVariableObj* enable = Variable("Enable");
    auto t = MakeTrend();
    t->CommandVariables[CDrawTrendObj::VarEnable] = u"Enable";
    ASSERT_TRUE(t->StartRuntime(TRUE));
    // Enable was never set and reads as zero, so the trend starts parked.
    EXPECT_FALSE(t->SamplingEnabled);
    Refresh(*t);
    const DWORD before = t->ValidSamples;
    Set(enable, 1);
    EXPECT_TRUE(t->SamplingEnabled);
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            Refresh(*t);
            // At least three new samples, which shows that sampling goes on after the first one.
            return t->ValidSamples > before + 2;
        },
        5000));
    t->StopRuntime();
}

TEST_F(TrendRecording, RecordingFileHoldsHeaderAndEverySample) {
    CDBVariableObj* level = Variable("Level");
    Variable("Temp");
    auto t = MakeTrend();
    t->RecordOnFile = 1;
    // With 0 the file keeps its plain name, Line1.CSV here, instead of one with a time stamp as in
    // the rotation test.
    t->startnew = 0;
    t->file = u"Plant.v2\\Line1.txt";  // the folder's "." stays, the extension goes
    // The character code of the semicolon, which is why the header and the lines below are split
    // by it.
    t->sep = 59;
    t->ShowMsec = 1;
    t->cache = 2;
    std::filesystem::create_directories(root->Path() + "/data/Plant.v2");
    // Set before the start, so that every line of the file, including the first, carries 12.3.
    Set(level, 12.34);
    ASSERT_TRUE(t->StartRuntime(TRUE));
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            Refresh(*t);
            return t->ValidSamples >= 6;
        },
        5000));
    // Stopping has to write out the lines still cached: the six samples and the header checked
    // below make at least seven lines.
    t->StopRuntime();
    const std::vector<std::string> files = CsvFiles("/data/Plant.v2");
    ASSERT_EQ(std::vector<std::string>{"Line1.CSV"}, files);
    const std::u16string text = ReadFile(root->Path() + "/data/Plant.v2/Line1.CSV");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(u'\xFEFF', text[0]);
    const std::vector<std::u16string> lines = Lines(text.substr(1));
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(u"Time;Date;Level;Temp", lines[0]);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::u16string& line = lines[i];
        EXPECT_NE(line.find(u";12.3;"), std::u16string::npos) << CString(line).ToUtf8();
        // Temp is never set, so each line must end in its 0.000, with no separator after it.
        EXPECT_EQ(line.size() - 5, line.rfind(u"0.000")) << CString(line).ToUtf8();
        // The time's milliseconds follow its seconds (the hour may have one digit).
        const size_t dot = line.find(u'.');
        ASSERT_NE(std::u16string::npos, dot) << CString(line).ToUtf8();
        EXPECT_EQ(u':', line[dot - 3]) << CString(line).ToUtf8();
        EXPECT_EQ(u';', line[dot + 4]) << CString(line).ToUtf8();
    }
}

TEST_F(TrendRecording, RotationKeepsOnlyThisTrendsNewestFiles) {
    Variable("Level");
    Variable("Temp");
    auto t = MakeTrend();
    t->RecordOnFile = 1;
    t->file = u"Line1";
    // Two old files are kept beside the one being opened. Of the five own files 000001 to 000003
    // go, and 000004 and 000005 stay.
    t->numfiles = 2;
    const std::string data = root->Path() + "/data/";
    for (const char* name :
         {"Line1_20200101_000001.CSV", "Line1_20200101_000002.CSV", "Line1_20200101_000003.CSV",
          "Line1_20200101_000004.CSV", "Line1_20200101_000005.CSV", "Line12_20200101_000000.CSV", "Line1_notes.CSV"})
        std::ofstream(data + name) << "x";
    t->OpenRecordFile();
    ASSERT_TRUE(t->RecordFileReady);
    const std::vector<std::string> files = CsvFiles("/data");
    // The three oldest own files went; the other trend's file and the foreign
    // name stayed; the new file is there.
    ASSERT_EQ(5u, files.size());
    // Line12 sorts before Line1_ because the digit 2 comes before the underscore. The new file is
    // at index 3: its current date sorts after 2020 and its digits before the n of notes.
    EXPECT_EQ("Line12_20200101_000000.CSV", files[0]);
    EXPECT_EQ("Line1_20200101_000004.CSV", files[1]);
    EXPECT_EQ("Line1_20200101_000005.CSV", files[2]);
    EXPECT_EQ("Line1_notes.CSV", files[4]);

    // A flush past the size limit goes on in a new file; both read back.
    t->filelength = 1;
    // Points the trend at an old name, so that the file it moves on to afterwards can be told
    // apart by its date. Removing the file on disk makes the flush create it again.
    t->RecordFilePath = u"\\data\\Line1_20200101_000005.CSV";
    std::filesystem::remove(data + "Line1_20200101_000005.CSV");
    // The third field of SYSTEMTIME is the day of the week, so this is Wednesday, 16 December
    // 2026, 10:20:30.400.
    SYSTEMTIME st{2026, 12, 3, 16, 10, 20, 30, 400};
    for (int i = 0; i < 30; ++i) {
        t->Pens.front().SampledValue = i;
        const CString line = t->FormatRecordLine(st);
        t->RecordCache += line.Str();
    }
    t->FlushRecordCache();
    // The deleted file was made again with its header, and took every line.
    const std::vector<std::u16string> old = Lines(ReadFile(data + "Line1_20200101_000005.CSV").substr(1));
    // The header and all 30 lines. The size limit does not split a flush: the whole cache goes
    // into the old file, and only then does the path change.
    ASSERT_EQ(31u, old.size());
    EXPECT_EQ(u"Time\tDate\tLevel\tTemp", old[0]);
    const CString current = t->RecordFilePath;
    EXPECT_EQ(-1, current.Find(u"20200101"));
    // This second flush shows that the new path is really used. The new file then holds its header
    // and this one line.
    t->RecordCache = FormatLineOf(*t, st, 99).Str();
    t->FlushRecordCache();
    const std::string currentName = current.Mid(current.ReverseFind(u'\\') + 1).ToUtf8();
    const std::vector<std::u16string> fresh = Lines(ReadFile(data + currentName).substr(1));
    ASSERT_EQ(2u, fresh.size());
    // The line starts with the time, and the tab follows the seconds directly: without ShowMsec
    // the 400 ms are not written.
    EXPECT_EQ(0u, fresh[1].find(u"10:20:30\t"));
}

TEST_F(TrendRecording, FailedFlushKeepsItsLinesForTheNextOne) {
    Variable("Level");
    Variable("Temp");
    auto t = MakeTrend();
    t->RecordOnFile = 1;
    t->startnew = 0;
    t->file = u"Keep";
    t->OpenRecordFile();
    ASSERT_TRUE(t->RecordFileReady);
    // Remembered so that the path can be put back after the flush that is made to fail.
    const CString good = t->RecordFilePath;
    SYSTEMTIME st{2026, 12, 3, 16, 23, 59, 59, 0};
    // The folder does not exist, so the file cannot be opened and the flush has to report a
    // message.
    t->RecordFilePath = u"\\missing\\folder\\Keep.CSV";
    t->RecordCache = FormatLineOf(*t, st, 1).Str();
    t->FlushRecordCache();
    {
        std::lock_guard guard(g_messagesLock);
        ASSERT_FALSE(g_messages.empty());
    }
    t->RecordFilePath = good;
    // Assigns rather than appends, so the first line is no longer in RecordCache. It can reach the
    // file only from where the failed flush put it aside.
    t->RecordCache = FormatLineOf(*t, st, 2).Str();
    t->FlushRecordCache();
    const std::vector<std::u16string> lines = Lines(ReadFile(root->Path() + "/data/Keep.CSV").substr(1));
    // The header and both lines, the kept one ahead of the new one, so the file stays in time
    // order.
    ASSERT_EQ(3u, lines.size());
    EXPECT_NE(std::u16string::npos, lines[1].find(u"\t1.0\t"));
    EXPECT_NE(std::u16string::npos, lines[2].find(u"\t2.0\t"));
}

TEST_F(TrendRecording, ClockModeScheduleCrossesMidnight) {
    auto t = MakeTrend();
    // Added to the 20 ms from MakeTrend. A period of this length follows the clock, while the
    // short ones of the other tests count ticks.
    t->recmin = 1;
    t->InitSamplingPeriod();
    ASSERT_FALSE(t->TickMode);
    // StartRuntime is not called and no sampling thread runs, so the test provides the event
    // itself and calls SampleStep directly.
    t->SampleNowEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Due: the last sample was yesterday at 23:59:50, one minute ago or more.
    SYSTEMTIME now{};
    GetLocalTime(&now);
    FILETIME ft{};
    SystemTimeToFileTime(&now, &ft);
    // FILETIME counts units of 100 ns, so a day is 24 * 3600 * 10000000 = 864000000000, which
    // needs 64 bits. Subtracting here rather than from wDay also gets the first day of a month or
    // year right.
    uint64_t ticks = (uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) - 24ULL * 3600 * 10000000;
    ft.dwLowDateTime = DWORD(ticks);
    ft.dwHighDateTime = DWORD(ticks >> 32);
    SYSTEMTIME yesterday{};
    FileTimeToSystemTime(&ft, &yesterday);
    yesterday.wHour = 23;
    yesterday.wMinute = 59;
    yesterday.wSecond = 50;
    t->LastSampleTime = yesterday;
    t->SampleStep();
    // One sample, however many minutes have passed since the last one. The step also moves
    // LastSampleTime on, which the second call relies on.
    EXPECT_EQ(1u, t->NewTimeStamps.size());
    // Not due: the last sample was just now.
    t->SampleStep();
    EXPECT_EQ(1u, t->NewTimeStamps.size());
    CloseHandle(t->SampleNowEvent);
    // Cleared so that the trend does not keep a handle that is already closed.
    t->SampleNowEvent = nullptr;
}

TEST_F(TrendRecording, WaitForWorkerEndsAfterItsTimeOut) {
    auto t = MakeTrend();
    t->LoadOnSeparateThread = 1;
    t->StartWorker();
    ASSERT_NE(nullptr, t->WorkerThread);
    EXPECT_EQ(THREAD_PRIORITY_NORMAL, t->WorkerThread->GetThreadPriority());
    CTrendObj& pen = t->Pens.front();
    {
        // The worker's point calculation waits for the pen while the test
        // holds it: the UI's wait gives up instead of hanging.
        std::lock_guard hold(pen.Lock);
        t->QueueWorkerCommand(1);
        EXPECT_FALSE(t->WaitForWorker(100));
    }
    // Has to be outside the block above: the worker can finish only after the pen's lock is
    // released.
    EXPECT_TRUE(t->WaitForWorker(5000));
    EXPECT_TRUE(t->HistoryLoaded);
    {
        std::lock_guard guard(g_messagesLock);
        EXPECT_FALSE(g_messages.empty());
    }
    t->StopWorker();
    EXPECT_EQ(nullptr, t->WorkerThread);
}

TEST_F(TrendRecording, ResetVariableClearsSamplesAndReadsZeroAgain) {
    CDBVariableObj* level = Variable("Level");
    Variable("Temp");
    CDBVariableObj* enable = Variable("Enable");
    CDBVariableObj* reset = Variable("Reset");
    // Enabled and given a value before the start, so that samples other than zero are there for
    // the reset to clear.
    Set(enable, 1);
    Set(level, 5);
    auto t = MakeTrend();
    t->CommandVariables[CDrawTrendObj::VarEnable] = u"Enable";
    t->CommandVariables[CDrawTrendObj::VarReset] = u"Reset";
    ASSERT_TRUE(t->StartRuntime(TRUE));
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            Refresh(*t);
            return t->ValidSamples >= 3;
        },
        5000));
    // Park the sampling (the change reaches the trend by its notification,
    // which a loaded machine may deliver after a refresh or two), then reset.
    Set(enable, 0);
    ASSERT_TRUE(testutil::WaitUntil(
        [&] {
            Refresh(*t);
            return !t->SamplingEnabled;
        },
        5000));
    Set(reset, 1);
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            Refresh(*t);
            // The trend sets the variable back to 0 when it has carried out the reset, so the
            // checks after the loop need no waiting of their own. With sampling parked, no new
            // sample can raise the count in between.
            return Get(reset) == 0.0;
        },
        5000));
    EXPECT_EQ(0u, t->ValidSamples);
    EXPECT_EQ(0.0, t->Pens.front().Values[0]);
    EXPECT_EQ(0u, t->Pens.front().LiveStatistics.Count);
    t->StopRuntime();
}

TEST_F(TrendRecording, BadQualityOfAPenStopsSamplingUntilItIsGoodAgain) {
    CDBVariableObj* level = Variable("Level");
    Variable("Temp");
    auto t = MakeTrend();
    t->afm = 0;
    ASSERT_TRUE(t->StartRuntime(TRUE));
    EXPECT_TRUE(t->SamplingEnabled);
    // Any quality other than QUALITY_GOOD would do for one pen; the other pen stays good, so a
    // single pen is enough to park the sampling.
    level->SetQuality(0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            Refresh(*t);
            return !t->SamplingEnabled;
        },
        5000));
    level->SetQuality(QUALITY_GOOD, nullptr, nullptr, nullptr);
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            Refresh(*t);
            // The explicit load gives the lambda a bool to return. Returning the atomic itself
            // would mean copying it, which does not compile.
            return t->SamplingEnabled.load();
        },
        5000));
    t->StopRuntime();
}

TEST_F(TrendRecording, StartOfRunTimeResetsTheButtonStates) {
    using T = CDrawTrendObj;
    // The first four fields are set on the trend, the last three are what the buttons must show
    // after the start.
    struct Case {
        BYTE sci;
        LONG frame, compare;
        BYTE timeScale;
        int selectedFrame, selectedCompare;
        bool compareAvailable;
    };
    // A kind outside 0 to 6 selects button 0: compare 9 in the third row and frame 7 in the
    // fourth. In these rows the compare buttons are enabled exactly where the selected compare
    // kind is not 0.
    const Case cases[] = {
        {0, 3, 2, 1, 3, 2, true},
        {1, 0, 0, 1, 0, 0, false},
        {1, 4, 9, 0, 4, 0, false},
        {1, 7, 5, 1, 0, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sci " << int(c.sci) << " frame " << c.frame << " compare " << c.compare);
        Variable("Level");
        Variable("Temp");
        auto t = MakeTrend();
        t->DataAnalysis = c.sci;
        t->DateFrameQueryType = c.frame;
        t->CompareFrameKind = c.compare;
        t->TimeScale = c.timeScale;
        t->ShowPagePrevBtn = 1;
        // Leaves the trend expanded, so that StartRuntime has to end that state and
        // ShowPagePrevBtn has to be 1 again afterwards.
        t->ToggleExpand();
        // Whatever a previous run left: held, pressed, selected, disabled.
        for (BYTE& state : t->ButtonStates) state = T::StateArmed | T::StatePressed | T::StateSelected;
        ASSERT_TRUE(t->StartRuntime(TRUE));
        EXPECT_EQ(0, t->Expanded);
        EXPECT_EQ(1, t->ShowPagePrevBtn);
        for (int i = 0; i < T::ButtonCount; ++i)
            EXPECT_EQ(0, t->ButtonStates[i] & (T::StateArmed | T::StatePressed)) << "button " << i;
        // The paging buttons follow the samples; a data-analysis trend pages
        // through its frames at once.
        for (int i : {T::BtnPagePrev, T::BtnPrev, T::BtnNext, T::BtnPageNext})
            EXPECT_EQ(c.sci != 0, (t->ButtonStates[i] & T::StateEnabled) != 0) << "button " << i;
        for (int i : {T::BtnPauseRun, T::BtnExpand, T::BtnZoom, T::BtnMeasure, T::BtnFirstPoint, T::BtnLastPoint,
                      T::BtnNextPoint, T::BtnPrevPoint})
            EXPECT_NE(0, t->ButtonStates[i] & T::StateEnabled) << "button " << i;
        // Each group has seven consecutive buttons, so BtnTimeFrame + k is the button of kind k.
        // Comparing all seven also proves that the selection left on the others is gone.
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ(k == c.selectedFrame, (t->ButtonStates[T::BtnTimeFrame + k] & T::StateSelected) != 0) << k;
            EXPECT_EQ(k == c.selectedCompare, (t->ButtonStates[T::BtnCompareFrame + k] & T::StateSelected) != 0) << k;
            EXPECT_EQ(c.compareAvailable, (t->ButtonStates[T::BtnCompareFrame + k] & T::StateEnabled) != 0) << k;
        }
        t->StopRuntime();
        // The next case makes variables of the same names. Deleting these without clearing the map
        // would leave pointers for TearDown to delete a second time.
        for (auto& [name, v] : screen.variables) delete v;
        screen.variables.clear();
    }
}

TEST_F(TrendRecording, HeldPagingButtonStepsTheFrameMultiplier) {
    using T = CDrawTrendObj;
    // No screen, pens or StartRuntime: the repeat of a held button needs only the button states
    // and the calls of ProcessPendingChanges.
    CDrawTrendObj t(RECT{0, 0, 300, 200});
    t.DataAnalysis = 1;
    t.ButtonStates[T::BtnNext] |= T::StateArmed;
    // The first tick only notes the time; a step follows after 501 ms.
    t.ProcessPendingChanges();
    EXPECT_EQ(1, t.CurrentMultiplier);
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            t.ProcessPendingChanges();
            return t.CurrentMultiplier == 2;
        },
        3000));
    // Next comes first in the order, also while PagePrev is held as well.
    t.ButtonStates[T::BtnPagePrev] |= T::StateArmed;
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            t.ProcessPendingChanges();
            return t.CurrentMultiplier == 3;
        },
        3000));
    // PagePrev alone steps down by 10, held at 1.
    t.ButtonStates[T::BtnNext] &= BYTE(~T::StateArmed);
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            t.ProcessPendingChanges();
            return t.CurrentMultiplier == 1;
        },
        3000));
    // A step of 10 up would give 105; the multiplier is held at 100.
    t.CurrentMultiplier = 95;
    t.ButtonStates[T::BtnPageNext] |= T::StateArmed;
    t.ButtonStates[T::BtnPagePrev] &= BYTE(~T::StateArmed);
    EXPECT_TRUE(testutil::WaitUntil(
        [&] {
            t.ProcessPendingChanges();
            return t.CurrentMultiplier == 100;
        },
        3000));
    t.ButtonStates[T::BtnPageNext] &= BYTE(~T::StateArmed);
    // A tick with no button held sets the repeat time back to 0, so the next hold starts again by
    // noting the time.
    t.ProcessPendingChanges();
    EXPECT_EQ(0u, t.AutoRepeatTick);
}

// Where the sampling stopped (a pen of bad quality parks it) the live trend
// fills the periods it missed as a history load fills a gap in its table:
// samples below the scales between the two sides, the newer side marked 1
// and the older 2, also across two transfers; without break lines, or
// without a gap, the samples go in as taken.
TEST_F(TrendRecording, TheLiveTrendFillsThePeriodsItMissed) {
    for (const bool breakLines : {true, false}) {
        SCOPED_TRACE(breakLines ? "break lines" : "no break lines");
        auto t = MakeTrend();
        t->recmsec = 0;
        t->recsec = 1;
        t->ShowBreakLines = breakLines;
        t->InitSamplingPeriod();
        ASSERT_TRUE(t->TickMode);
        ASSERT_EQ(t->TickPeriodMs, 1000u);
        // The checks below use up to ten slots, so the buffer must be large enough that none falls
        // off its end.
        ASSERT_GE(t->TimeStamps.size(), 20u);
        SYSTEMTIME base{};
        base.wYear = 2027, base.wMonth = 1, base.wDay = 2, base.wHour = 4, base.wMinute = 30;
        // Adds one stamp and one value per pen, as a sample does. The lists must stay equally
        // long, because a stamp and its values belong together by index.
        const auto take = [&](int second, double value) {
            SYSTEMTIME at = base;
            at.wSecond = WORD(second);
            t->NewTimeStamps.push_back(at);
            for (CTrendObj& p : t->Pens) p.NewValues.push_back(value);
        };
        take(0, 10), take(1, 11), take(5, 15), take(6, 16);
        t->TransferNewSamples();
        CTrendObj& level = t->Pens.front();
        CTrendObj& temp = t->Pens.back();
        // Lies under the scale when its maximum is positive: a scale from 0 to 100 gives -100. The
        // result is compared with both pens, which share the same default scales.
        const double below = level.ScaleMin - level.ScaleMax;
        if (!breakLines) {
            // The four samples go in newest first as 6, 5, 1, 0, so index 1 is second 5 and the
            // missed seconds take no slot.
            EXPECT_EQ(t->ValidSamples, 4u);
            EXPECT_EQ(t->TimeStamps[1].wSecond, 5);
            EXPECT_TRUE(t->LiveBreakFlags.empty());
            continue;
        }
        // Four samples taken and three filled in for the seconds 2, 3 and 4.
        ASSERT_EQ(t->ValidSamples, 7u);
        const int seconds[] = {6, 5, 4, 3, 2, 1, 0};
        const double values[] = {16, 15, below, below, below, 11, 10};
        const BYTE flags[] = {0, 1, 0, 0, 0, 2, 0};
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE("slot " + std::to_string(i));
            EXPECT_EQ(t->TimeStamps[size_t(i)].wSecond, seconds[i]);
            EXPECT_EQ(temp.Values[size_t(i)], values[i]);
            EXPECT_EQ(t->LiveBreakFlags[size_t(i)], flags[i]);
        }
        // The next transfer's first sample after two missed periods.
        take(9, 19);
        t->TransferNewSamples();
        ASSERT_EQ(t->ValidSamples, 10u);
        EXPECT_EQ(t->TimeStamps[0].wSecond, 9);
        EXPECT_EQ(t->LiveBreakFlags[0], 1);
        EXPECT_EQ(level.Values[1], below);
        EXPECT_EQ(level.Values[2], below);
        EXPECT_EQ(t->LiveBreakFlags[3], 2) << "the sample before the gap";
        EXPECT_EQ(t->LiveBreakFlags[4], 1) << "and the side of the older gap, as it was";
        EXPECT_EQ(t->LiveBreakFlags[8], 2);
    }
}

// While a refill holds the live buffer the samples wait; the page shows only
// the newest of them, so the waiting ones stay within their bound.
TEST_F(TrendRecording, SamplesThatWaitForThePageStayWithinTheirBound) {
    auto t = MakeTrend();
    SYSTEMTIME at{};
    at.wYear = 2027, at.wMonth = 1, at.wDay = 2, at.wHour = 5;
    const size_t bound = CDrawTrendObj::kMaxWaitingSamples;
    // TransferNewSamples is never called, so nothing empties the waiting lists. Ten samples more
    // than the bound push out the values 0 to 9, leaving 10 as the oldest and bound + 9 as the
    // newest.
    for (size_t i = 0; i < bound + 10; ++i) {
        at.wSecond = WORD(i % 60);
        for (CTrendObj& p : t->Pens) p.LatestValue = double(i);
        t->TakeSample(at);
    }
    // Stamps and values have to be trimmed together, or the remaining values would belong to the
    // wrong times.
    ASSERT_EQ(t->NewTimeStamps.size(), bound);
    for (CTrendObj& p : t->Pens) {
        ASSERT_EQ(p.NewValues.size(), bound);
        EXPECT_EQ(p.NewValues.front(), 10.0) << "the oldest went";
        EXPECT_EQ(p.NewValues.back(), double(bound + 9));
    }
}
