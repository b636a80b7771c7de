// Jobs and tags of the framework: the dynamic-settings text both ways, the
// XML form of a dynamic job, the layout from the host's variables, the
// initialisation's refusals, in use and polling times, write requests,
// merging, and the value conversions of every type.
#include "tests/driver/framework/FrameworkFixture.h"

#include "platform/com/Bstr.h"
#include "platform/com/SafeArray.h"

#include <vector>

using testdrv::FakeHost;
using testdrv::FrameworkTest;
using testdrv::WordJob;

namespace {

TEST_F(FrameworkTest, DynamicSettingsTextIsParsed) {
    struct Case {
        const char16_t* text;
        bool ok;
        const char16_t* station;
        LONG declared;
        BYTE type;
        SHORT elements;
        DWORD task;
        BYTE startOut;
        const char16_t* cv;
    };
    const Case cases[] = {
        {u"Sta=PLC1|Typ=3|Elem=10", true, u"PLC1", 3, 3, 10, 1, 0, u""},
        {u"Sta=PLC1|", true, u"PLC1", -1, 4, 0, 1, 0, u""},  // the native type
        {u"|Addr=DB1:0|Sta=S7|TaskType=2|StartOut=1|CV= Enable |", true, u"S7", -1, 4, 0, 2, 1, u"Enable"},
        {u"Sta=PLC1|CV=", true, u"PLC1", -1, 4, 0, 1, 0, u""},
        {u"Sta=PLC1|Typ= -7", true, u"PLC1", -7, BYTE(-7), 0, 1, 0, u""},
        {u"Sta=PLC1", false, u"", 0, 0, 0, 0, 0, u""},
        {u"Sta=|Typ=3", false, u"", 0, 0, 0, 0, 0, u""},
        {u"Typ=3|", false, u"", 0, 0, 0, 0, 0, u""},
        {u"", false, u"", 0, 0, 0, 0, 0, u""},
        {u"Sta=PLC1|Typ=x", false, u"", 0, 0, 0, 0, 0, u""},
        {u"Sta=PLC1|TaskType=|", false, u"", 0, 0, 0, 0, 0, u""},
        {u"Sta=PLC1|StartOut=on", false, u"", 0, 0, 0, 0, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToLatin1LowByte(c.text));
        WordJob job;
        BYTE type = 0xEE;
        ASSERT_EQ(job.ParseDynamicSettings(c.text, -1, &type), c.ok);
        if (!c.ok) {
            EXPECT_EQ(type, 0xEE);
            continue;
        }
        EXPECT_EQ(job.stationName, c.station);
        EXPECT_EQ(job.declaredDataType, c.declared);
        EXPECT_EQ(job.dataType, c.type);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(job.elementCount, c.elements);
        EXPECT_EQ(job.taskType, c.task);
        EXPECT_EQ(job.outputAtStartup, c.startOut);
        EXPECT_EQ(job.conditionalVariable, c.cv);
    }
    WordJob sized;
    ASSERT_TRUE(sized.ParseDynamicSettings(u"Sta=A|Size=0", -1, nullptr));
    EXPECT_EQ(sized.elementSize, 1u);
    ASSERT_TRUE(sized.ParseDynamicSettings(u"Sta=A|Size=6", -1, nullptr));
    EXPECT_EQ(sized.elementSize, 6u);
}

TEST_F(FrameworkTest, DynamicSettingsTextIsWrittenAndReadBack) {
    WordJob job;
    job.stationName = u"PLC1";
    job.declaredDataType = 5;
    EXPECT_EQ(job.FormatDynamicSettings(), u"Sta=PLC1|Typ=5");
    job.elementCount = 4;
    job.taskType = CJob::Output;
    job.outputAtStartup = 1;
    job.elementSize = 2;
    job.conditionalVariable = u"Go";
    std::u16string text = job.FormatDynamicSettings();
    EXPECT_EQ(text, u"Sta=PLC1|Typ=5|Elem=4|TaskType=2|StartOut=1|Size=2|CV=Go");
    WordJob back;
    ASSERT_TRUE(back.ParseDynamicSettings(text, -1, nullptr));
    EXPECT_EQ(back.FormatDynamicSettings(), text);
}

TEST_F(FrameworkTest, DynamicJobXmlKeepsItsTagList) {
    WordJob job;
    job.name = u"Dyn";
    job.stationName = u"PLC1";
    job.state |= CJob::Dynamic;
    job.variableList = {u"A", u"B"};
    job.totalSize = 6;
    auto* a = new CTag(u"A", 4, 0);
    a->size = 2;
    auto* b = new CTag(u"B", 6, 2);
    b->size = 4;
    job.tags[u"A"] = a;
    job.tags[u"B"] = b;
    {
        markup::CMarkupArchive out(markup::CMarkupArchive::ArchiveWrite);
        ASSERT_TRUE(out.Open(u"\\job.xml", false));
        out.AddElem(u"Job");
        out.IntoElem();
        job.SerializeXML(out);
        ASSERT_TRUE(out.Close());
    }
    std::string text = folder.ReadFile("job.xml");
    EXPECT_NE(text.find("<TotalJobSize>6</TotalJobSize>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Tag variable=\"B\" type=\"6\" offset=\"2\" size=\"4\">B</Tag>"), std::string::npos) << text;
    EXPECT_NE(text.find("IsDynamic=\"true\""), std::string::npos);

    markup::CMarkupArchive in(0x04);
    ASSERT_TRUE(in.Open(u"\\job.xml", false));
    ASSERT_TRUE(in.FindElem(u"Job"));
    in.IntoElem();
    WordJob back;
    back.SerializeXML(in);
    EXPECT_TRUE(back.IsDynamic());
    EXPECT_EQ(back.totalSize, 6u);
    EXPECT_EQ(back.variableList, job.variableList);
    ASSERT_NE(back.FindTag(u"B"), nullptr);
    EXPECT_EQ(back.FindTag(u"B")->offset, 2u);
    EXPECT_EQ(back.FindTag(u"B")->size, 4u);
    EXPECT_EQ(back.FindTag(u"B")->type, 6);
}

TEST_F(FrameworkTest, LayoutAndInitialisationFromTheHostsVariables) {
    host().Add("W", DRIVER_VAR_WORD, 2);
    host().Add("D", DRIVER_VAR_DWORD, 4);
    host().Add("B", DRIVER_VAR_BYTE, 1);
    host().Add("F", DRIVER_VAR_FLOAT, 4);
    CStation* plc = AddStation(u"PLC1");
    auto make = [](std::vector<std::u16string> variables) {
        auto job = std::make_unique<WordJob>();
        job->stationName = u"PLC1";
        job->variableList = variables;
        for (auto& v : variables) job->tags[v] = new CTag(v, -1, 0);
        return job;
    };
    // A byte is smaller than the address's word: it takes the native type.
    auto job = make({u"W", u"B", u"D"});
    ASSERT_TRUE(job->Initialize(true));
    EXPECT_EQ(job->totalSize, 8u);
    EXPECT_EQ(job->FindTag(u"B")->type, 4);
    EXPECT_EQ(job->FindTag(u"B")->offset, 2u);
    EXPECT_EQ(job->FindTag(u"D")->offset, 4u);
    EXPECT_EQ(job->workBuffer.size(), 8u);
    EXPECT_EQ(host().InUse("W"), 1);
    EXPECT_EQ(job->station, nullptr);  // attaching is the application's step

    auto odd = make({u"W", u"B", u"B2"});
    host().Add("B2", DRIVER_VAR_BYTE, 1);
    odd->elementCount = 1;
    odd->dataType = 2;
    ASSERT_TRUE(odd->Initialize(true));
    EXPECT_EQ(odd->totalSize, 3u);
    EXPECT_EQ(odd->previousImage.size(), 4u);  // rounded up to even

    auto unknown = make({u"W", u"Nobody"});
    EXPECT_FALSE(unknown->Initialize(true));
    auto floatOffset = make({u"W"});
    floatOffset->addressOffsetVariable = u"F";
    EXPECT_FALSE(floatOffset->Initialize(true));
    auto intOffset = make({u"W"});
    intOffset->addressOffsetVariable = u"D";
    EXPECT_TRUE(intOffset->Initialize(true));
    auto noStation = make({u"W"});
    noStation->stationName = u"Elsewhere";
    EXPECT_FALSE(noStation->Initialize(true));

    // The only station takes a job without a station name; two do not.
    auto unnamed = make({u"W"});
    unnamed->stationName.clear();
    EXPECT_TRUE(unnamed->Initialize(true));
    AddStation(u"PLC2");
    EXPECT_FALSE(unnamed->Initialize(true));
    EXPECT_NE(plc, nullptr);
}

TEST_F(FrameworkTest, InUseSwitchesThePollingTime) {
    CStation* plc = AddStation(u"PLC1");
    WordJob job;
    job.pollingTime = 100;
    job.pollingTimeNotInUse = 5000;
    job.tags[u"A"] = new CTag(u"A", 4, 0);
    job.tags[u"B"] = new CTag(u"B", 4, 2);
    job.SetTagInUse(u"A", true);  // no station: nothing
    EXPECT_FALSE(job.IsInUse());
    job.AttachToStation(plc);
    EXPECT_EQ(plc->Jobs().size(), 1u);
    job.SetTagInUse(u"A", true);
    job.SetTagInUse(u"B", true);
    EXPECT_TRUE(job.IsInUse());
    EXPECT_EQ(job.currentInterval, 100u);
    job.SetTagInUse(u"A", false);
    EXPECT_EQ(job.currentInterval, 100u);
    job.SetTagInUse(u"B", false);
    EXPECT_FALSE(job.IsInUse());
    EXPECT_EQ(job.currentInterval, 5000u);
    job.SetTagInUse(nullptr, true);
    EXPECT_TRUE(job.FindTag(u"B")->IsInUse());
    EXPECT_EQ(job.currentInterval, 100u);

    job.lastExecution = 1000;
    EXPECT_FALSE(job.IsPollingDue(1099));
    EXPECT_TRUE(job.IsPollingDue(1100));
    job.taskType = CJob::Output;
    EXPECT_FALSE(job.IsPollingDue(99999));

    // Write requests: once per tag, never for an input job.
    job.RequestWrite(u"A");
    job.RequestWrite(u"A");
    job.RequestWrite(u"Nobody");
    EXPECT_EQ(job.PendingWrites().size(), 1u);
    EXPECT_EQ(plc->wakeRequests, 1u);
    EXPECT_TRUE(job.IsOutputDue());
    EXPECT_FALSE(job.RemoveTag(0, u"A"));
    EXPECT_TRUE(job.PendingWrites().empty());
    job.taskType = CJob::Input;
    job.RequestWrite(u"B");
    EXPECT_TRUE(job.PendingWrites().empty());
    job.DetachFromStation();
    EXPECT_TRUE(plc->Jobs().empty());
}

TEST_F(FrameworkTest, MergingNeedsTheSameStationStartOutputAndCondition) {
    AddStation(u"PLC1");
    auto job = [](const char16_t* station, BYTE startOut, const char16_t* cv, BYTE state) {
        auto j = std::make_unique<WordJob>();
        j->stationName = station;
        j->outputAtStartup = startOut;
        j->conditionalVariable = cv;
        j->state = state;
        return j;
    };
    auto base = job(u"PLC1", 0, u"", 0);
    CTag tmpl;
    DWORD gap = 77;
    struct Case {
        const char* what;
        std::unique_ptr<WordJob> other;
        int kind;
    };
    Case cases[] = {
        {"alike", job(u"PLC1", 0, u"", 0), CJob::MergeYes},
        {"auto delete", job(u"PLC1", 0, u"", CJob::AutoDelete), CJob::MergeNo},
        {"start output", job(u"PLC1", 1, u"", 0), CJob::MergeNo},
        {"other station", job(u"PLC2", 0, u"", 0), CJob::MergeNo},
        {"condition", job(u"PLC1", 0, u"Go", 0), CJob::MergeNo},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(base->CanMergeWith(*c.other, tmpl, gap), c.kind);
    }
    EXPECT_EQ(gap, 77u);
    auto unknownStation = job(u"Nowhere", 0, u"", 0);
    auto twin = job(u"Nowhere", 0, u"", 0);
    EXPECT_EQ(unknownStation->CanMergeWith(*twin, tmpl, gap), CJob::MergeNo);
}

TEST_F(FrameworkTest, ValuesConvertByTagType) {
    WordJob job;
    struct Case {
        SHORT type;
        DWORD size;
        std::vector<BYTE> bytes;
        VARTYPE vt;
        double number;
    };
    const Case cases[] = {
        {0, 1, {0x05}, VT_BOOL, -1},
        {1, 1, {0xFE}, VT_I1, -2},
        {2, 1, {0xFE}, VT_UI1, 254},
        {3, 2, {0x18, 0xFC}, VT_I2, -1000},
        {4, 2, {0x34, 0x12}, VT_UI2, 0x1234},
        {5, 4, {0xFF, 0xFF, 0xFF, 0xFF}, VT_I4, -1},
        {6, 4, {0x78, 0x56, 0x34, 0x12}, VT_UI4, 0x12345678},
        {7, 4, {0x00, 0x00, 0xC0, 0x3F}, VT_R4, 1.5},
        {8, 8, {0, 0, 0, 0, 0, 0, 0x04, 0x40}, VT_R8, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CTag tag(u"T", c.type, 0);
        tag.size = c.size;
        VARIANT v;
        VariantInit(&v);
        ASSERT_TRUE(job.BytesToVariant(tag, c.bytes.data(), v));
        EXPECT_EQ(v.vt, c.vt);
        VARIANT d;
        VariantInit(&d);
        ASSERT_TRUE(SUCCEEDED(VariantChangeType(&d, &v, 0, VT_R8)));
        EXPECT_DOUBLE_EQ(d.dblVal, c.number);
        std::vector<BYTE> back(c.size, 0xAA);
        job.VariantToBytes(tag, v, back.data());
        EXPECT_EQ(back, c.type == 0 ? std::vector<BYTE>{1} : c.bytes);
        VariantClear(&v);
    }

    // Strings stop at the first zero byte; writing zero-fills the rest.
    CTag text(u"S", 9, 0);
    text.size = 6;
    const BYTE abc[] = {'a', 'b', 'c', 0, 'x', 'y'};
    VARIANT v;
    VariantInit(&v);
    ASSERT_TRUE(job.BytesToVariant(text, abc, v));
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(v.bstrVal), u"abc");
    VariantClear(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"toolongtext");
    BYTE out[6] = {9, 9, 9, 9, 9, 9};
    job.VariantToBytes(text, v, out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "toolon");
    VariantClear(&v);

    // Arrays: as many bytes as the array holds, at most the tag's size.
    CTag block(u"A", 10, 0);
    block.size = 5;
    SAFEARRAY* words = SafeArrayCreateVector(VT_UI2, 0, 2);
    void* data = nullptr;
    SafeArrayAccessData(words, &data);
    static_cast<WORD*>(data)[0] = 0x0201;
    static_cast<WORD*>(data)[1] = 0x0403;
    SafeArrayUnaccessData(words);
    v.vt = VT_ARRAY | VT_UI2;
    v.parray = words;
    BYTE arr[5] = {9, 9, 9, 9, 9};
    job.VariantToBytes(block, v, arr);
    EXPECT_EQ(std::vector<BYTE>(arr, arr + 5), (std::vector<BYTE>{1, 2, 3, 4, 9}));
    VariantClear(&v);
    VARIANT bytes;
    VariantInit(&bytes);
    ASSERT_TRUE(job.BytesToVariant(block, arr, bytes));
    EXPECT_EQ(bytes.vt, VT_ARRAY | VT_UI1);
    VariantClear(&bytes);
    CTag empty(u"E", 10, 0);
    EXPECT_FALSE(job.BytesToVariant(empty, arr, bytes));
    CTag beyond(u"X", 12, 0);
    EXPECT_FALSE(job.BytesToVariant(beyond, arr, bytes));
}

TEST_F(FrameworkTest, ListTypeMaskAndElementSizes) {
    host().Add("Bit", DRIVER_VAR_BIT, 1);
    host().Add("Byte", DRIVER_VAR_SIGNBYTE, 1);
    host().Add("Word", DRIVER_VAR_SIGNWORD, 2);
    host().Add("Real", DRIVER_VAR_DOUBLE, 8);
    WordJob job;
    EXPECT_EQ(job.GetListTypeMask(u""), -1);
    EXPECT_EQ(job.GetListTypeMask(u"Bit;Word"), 5);
    EXPECT_EQ(job.GetListTypeMask(u"Byte;Real"), 2);
    EXPECT_EQ(job.GetListTypeMask(u"Bit;Nobody;Word"), -2);
    const std::pair<BYTE, DWORD> sizes[] = {{0, 1}, {2, 1}, {4, 2},  {6, 4},  {7, 4},
                                            {8, 8}, {9, 1}, {10, 1}, {11, 0}, {12, 0}};
    for (auto [type, size] : sizes) EXPECT_EQ(job.GetElementSize(type), size) << int(type);
    job.elementSize = 6;
    EXPECT_EQ(job.GetElementSize(10), 6u);
}

}  // namespace

namespace {

// Attaching the loaded jobs: a job of an unknown station is reported and
// stays uninitialised; the only station takes a job without station name.
TEST_F(FrameworkTest, AttachingJobsToTheirStations) {
    host().Add("A", DRIVER_VAR_WORD, 2);
    folder.WriteFile("Proj/Kaldra.drvsettings", R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<DriverSettings><GeneralSettings/><JobList>
  <Job><Name Station="PLC1">Good</Name><VariableList V0="A"/></Job>
  <Job><Name>Unnamed</Name><VariableList V0="A"/></Job>
  <Job><Name Station="Elsewhere">Lost</Name><VariableList V0="A"/></Job>
</JobList><StationList><Station><Name>PLC1</Name></Station></StationList></DriverSettings>)");
    ASSERT_TRUE(app.LoadSettings(u"\\Proj\\Kaldra.drvsettings"));
    app.AttachJobsToStations();
    ASSERT_EQ(app.Jobs().size(), 3u);
    CStation* plc = nullptr;
    ASSERT_TRUE(app.FindStation(u"PLC1", plc));
    EXPECT_EQ(plc->Jobs().size(), 2u);
    EXPECT_TRUE(app.Jobs()[0]->IsInitialised());
    EXPECT_EQ(app.Jobs()[1]->station, plc);
    EXPECT_FALSE(app.Jobs()[2]->IsInitialised());
    EXPECT_EQ(app.Jobs()[2]->station, nullptr);

    // The jobs go before the stations they point to.
    app.RemoveAllStations();
    EXPECT_EQ(app.Jobs()[0]->station, nullptr);
    EXPECT_FALSE(app.IsStationName(u"PLC1"));
}

}  // namespace
