// The stations' settings: each class's elements after its base's, the
// dial-up credentials never written, the backup server list, and the job
// lists.
#include "tests/driver/framework/FrameworkFixture.h"

#include "driver/app/TCPIPStation.h"

using testdrv::FrameworkTest;

namespace {

std::string Write(CStation& station) {
    markup::CMarkupArchive ar(0x11);
    ar.Open(nullptr, false);
    ar.AddElem(u"Station");
    ar.IntoElem();
    station.SerializeXML(ar);
    return plat::ToLatin1LowByte(ar.GetDoc().Str());
}

void Read(CStation& station, const std::string& xml) {
    markup::CMarkupArchive ar(0x04);
    ASSERT_TRUE(ar.SetDoc(plat::FromLatin1(xml).c_str()));
    ASSERT_TRUE(ar.FindElem(u"Station"));
    ar.IntoElem();
    station.SerializeXML(ar);
}

TEST_F(FrameworkTest, DialUpStationSettingsRoundTripWithoutCredentials) {
    CTCPIPRASStation s(u"PLC1");
    s.StateVariable = u"St";
    s.ServerAddress = u"10.0.0.5";
    s.ServerPort = 102;
    s.BackupServerAddress = u" a ; ;b;";
    s.UsePing = 1;
    s.MaxReceive = 300;
    s.RxTimeout = 700;
    s.PhoneNumber = u"555";
    s.Retries = 9;
    s.DialOnlyOnCommand = 1;
    s.UserName = u"operator";
    s.Password = u"secret";
    std::string xml = Write(s);
    EXPECT_EQ(xml.find("secret"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("operator"), std::string::npos) << xml;
    size_t name = xml.find("<Name"), server = xml.find("<Server"), queue = xml.find("<Queue"),
           timeouts = xml.find("<Timeouts"), ras = xml.find("<RASSettings");
    EXPECT_TRUE(name < server && server < queue && queue < timeouts && timeouts < ras) << xml;

    CTCPIPRASStation back(u"Default Station");
    Read(back, xml);
    EXPECT_EQ(back.name, u"PLC1");
    EXPECT_EQ(back.StateVariable, u"St");
    EXPECT_EQ(back.ServerPort, 102);
    EXPECT_EQ(back.UsePing, 1);
    EXPECT_EQ(back.MaxReceive, 300);
    EXPECT_EQ(back.RxTimeout, 700);
    EXPECT_EQ(back.PhoneNumber, u"555");
    EXPECT_EQ(back.Retries, 9);
    EXPECT_EQ(back.DialOnlyOnCommand, 1);
    EXPECT_EQ(back.GetStationType(), 4);
    EXPECT_EQ(back.backupServers, (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(back.NextBackupServer(), u"a");
    EXPECT_EQ(back.NextBackupServer(), u"b");
    EXPECT_EQ(back.NextBackupServer(), u"");
    EXPECT_EQ(back.backupIndex, -1);
}

TEST_F(FrameworkTest, StationReadingKeepsDefaultsForWhatIsMissing) {
    struct Case {
        const char* xml;
        const char16_t* name;
        DWORD maxRetries;
        LONG maxReceive;
        LONG txTimeout;
    };
    const Case cases[] = {
        // Without "Name" the factory's name stays; later elements still count.
        {"<Station><Queue MaxReceive=\"0\" MaxSend=\"-4\"/></Station>", u"Default Station", 1, 1, 5000},
        {"<Station><Name MaxRetries=\"x\">P</Name><Timeouts TxTimeout=\"9\"/></Station>", u"P", 1, 1024, 9},
        {"<Station><Name MaxRetries=\"4\">Q</Name></Station>", u"Q", 4, 1024, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        CTCPIPRASStation s(u"Default Station");
        Read(s, c.xml);
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.MaxRetries, c.maxRetries);
        EXPECT_EQ(s.MaxReceive, c.maxReceive);
        EXPECT_EQ(s.TxTimeout, c.txTimeout);
        EXPECT_GE(s.MaxSend, 1);
        EXPECT_EQ(s.EnableRASCallOnThisStation, 1);
    }
}

TEST_F(FrameworkTest, CopiedStationSharesItsJobsAndKeepsItsType) {
    CStation* plc = AddStation(u"PLC1");
    testdrv::WordJob fixed, dynamic;
    dynamic.state |= CJob::Dynamic;
    fixed.AttachToStation(plc);
    dynamic.AttachToStation(plc);
    fixed.AttachToStation(plc);
    EXPECT_EQ(plc->Jobs().size(), 2u);
    EXPECT_EQ(plc->DynamicJobs(), std::vector<CJob*>{&dynamic});
    auto* ras = dynamic_cast<CTCPIPRASStation*>(plc);
    ASSERT_NE(ras, nullptr);  // the MPI application's stations dial up
    ras->PhoneNumber = u"42";
    ras->MaxRetries = 6;
    CTCPIPRASStation copy(u"X");
    copy.CopyFrom(*plc);
    EXPECT_EQ(copy.name, u"PLC1");
    EXPECT_EQ(copy.PhoneNumber, u"42");
    EXPECT_EQ(copy.Jobs().size(), 2u);
    fixed.DetachFromStation();
    dynamic.DetachFromStation();
    EXPECT_TRUE(plc->Jobs().empty());
    EXPECT_TRUE(plc->DynamicJobs().empty());
}

}  // namespace

namespace {

// Failures are counted up to MaxRetries, then the station is in error:
// logged once, bit 0 of its state variable set, its tags bad; a success
// brings it back.
TEST_F(FrameworkTest, CommunicationStateFollowsTheReportedResults) {
    host().Add("St", DRIVER_VAR_WORD, 2);
    host().Add("A", DRIVER_VAR_WORD, 2);
    host().SetNumber("St", 0x0100);
    CStation* plc = AddStation(u"PLC1");
    plc->StateVariable = u"St";
    testdrv::WordJob job;
    job.tags[u"A"] = new CTag(u"A", 4, 0);
    job.AttachToStation(plc);

    plc->ReportResult(true, 7, u"timeout", true, 0xFFFF);
    EXPECT_FALSE(plc->IsInError());
    EXPECT_EQ(plc->retryCount, 1u);
    plc->ReportResult(true, 7, u"timeout", true, 0xFFFF);
    ASSERT_TRUE(plc->IsInError());
    EXPECT_EQ(host().Number("St"), 0x0101);
    EXPECT_EQ(host().Quality("A"), 0);
    EXPECT_TRUE(job.state & CJob::NotifyAll);
    plc->ReportResult(true, 9, u"again", true, 0xFFFF);
    EXPECT_EQ(host().CountLogs("Communication error : station PLC1, error timeout"), 1);
    EXPECT_EQ(plc->errorStatistics[7], 2u);
    EXPECT_EQ(plc->errorStatistics[9], 1u);
    EXPECT_EQ(plc->lastErrorText, u"again");

    // A job of the station still in error holds the report back, unless
    // jobs in error are suspended.
    app.SuspendTasksInError = 0;
    job.inError = 1;
    plc->ReportResult(false, 0, u"", false, 0xFFFF);
    EXPECT_TRUE(plc->IsInError());
    job.inError = 0;
    plc->ReportResult(false, 0, u"", false, 0xFFFF);
    EXPECT_FALSE(plc->IsInError());
    EXPECT_EQ(plc->GetQuality(), 192);
    EXPECT_EQ(host().Number("St"), 0x0100);
    EXPECT_EQ(host().CountLogs("Communication established : station PLC1"), 1);
    plc->ReportResult(false, 0, u"", false, 0xFFFF);
    EXPECT_EQ(host().CountLogs("Communication established : station PLC1"), 1);
    job.DetachFromStation();
}

TEST_F(FrameworkTest, StateVariableBitsByTheHostsType) {
    struct Case {
        int32_t type;
        uint32_t size;
        double start;
        WORD bit;
        bool ok;
        double after;  // after setting the bit
    };
    const Case cases[] = {
        {DRIVER_VAR_BIT, 1, 0, 0, true, -1},  // VARIANT_TRUE
        {DRIVER_VAR_BIT, 1, 0, 1, false, 0},
        {DRIVER_VAR_BYTE, 1, 1, 7, true, 129},
        {DRIVER_VAR_SIGNBYTE, 1, 0, 7, true, -128},
        {DRIVER_VAR_SIGNBYTE, 1, 0, 8, false, 0},
        {DRIVER_VAR_WORD, 2, 2, 15, true, 0x8002},
        {DRIVER_VAR_SIGNWORD, 2, 0, 15, true, -32768},
        {DRIVER_VAR_DWORD, 4, 0, 31, true, 2147483648.0},
        {DRIVER_VAR_FLOAT, 4, 0, 0, false, 0},
    };
    CStation* plc = AddStation(u"PLC1");
    bool value = true;
    EXPECT_FALSE(plc->GetStateVariableBit(0, value));  // no state variable
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " bit " + std::to_string(c.bit));
        host().Reset();
        host().Add("St", c.type, c.size);
        host().SetNumber("St", c.start);
        plc->StateVariable = u"St";
        EXPECT_EQ(plc->SetStateVariableBit(true, c.bit), c.ok);
        EXPECT_EQ(host().Number("St"), c.ok ? c.after : c.start);
        if (!c.ok) continue;
        ASSERT_TRUE(plc->GetStateVariableBit(c.bit, value));
        EXPECT_TRUE(value);
        ASSERT_TRUE(plc->SetStateVariableBit(false, c.bit));
        EXPECT_EQ(host().Number("St"), c.start);
    }
    plc->StateVariable = u"Nobody";
    EXPECT_FALSE(plc->SetStateVariableBit(true, 0));
}

}  // namespace
