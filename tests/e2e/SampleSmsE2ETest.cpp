// End-to-end test of the sample's SMS alarm: the runtime runs samples/Plant
// headless against the stand-in MPI service; the stand-in dispatcher it
// starts loads the SMS plug-in, maps the plug-in's port to the stand-in
// modem on a pseudo-terminal, and sends the pump alarm's text to the
// operator's mobile number. What the modem took is checked: the text itself
// in text mode, the PDU read back by an outside decoder (python3-gammu) in
// PDU mode.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include "tests/common/FreePorts.h"
#include "tests/common/ProjectPorts.h"
#include "tests/e2e/RuntimeProcess.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace e2e;

// "number|coding|text" of an SMS-SUBMIT PDU with its service-centre part.
std::string DecodeWithGammu(const std::string& pdu) {
    const std::string script = "import gammu,sys\n"
                               "d=gammu.DecodePDU(bytes.fromhex(sys.argv[1]),SMSC=True)\n"
                               "sys.stdout.write(d['Number']+'|'+d['Coding']+'|'+d['Text'])\n";
    FILE* p = popen(("/usr/bin/python3 -c \"" + script + "\" " + pdu + " 2>&1").c_str(), "r");
    if (!p) return "popen failed";
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
}

// The modem's lines "TEXT <destination> <charset> <body>" or "PDU <body>"
// as the text each message carries.
std::set<std::string> Messages(const std::string& output, bool pdu, std::map<std::string, std::string>& decoded) {
    std::set<std::string> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!pdu && line.rfind("TEXT ", 0) == 0) found.insert(line.substr(5));
        if (!pdu || line.rfind("PDU ", 0) != 0) continue;
        const std::string hex = line.substr(4);
        if (!decoded.count(hex)) decoded[hex] = DecodeWithGammu(hex);
        found.insert(decoded[hex]);
    }
    return found;
}

struct SmsMode {
    const char* name;
    bool pdu;
    // The pump alarm's first message as the modem took it.
    std::string expected;
};

class SampleSmsE2ETest : public ::testing::TestWithParam<SmsMode> {};

TEST_P(SampleSmsE2ETest, PumpAlarmReachesTheModemAsAnSms) {
    const SmsMode& mode = GetParam();
    // The program folder is the data root: the runtime finds its driver and
    // starts the dispatcher beside itself, and the dispatcher its plug-in.
    const fs::path bin = fs::path(SHMI_RUNTIME_EXE).parent_path();
    const std::string folder = "e2e_sms_" + std::to_string(getpid());
    const fs::path project = CopyPlant(bin, folder);

    const fs::path link = bin / folder / "modem";
    RuntimeProcess modem(bin, std::vector<std::string>{(bin / "ModemStandIn").string(), link.string()});
    for (int i = 0; i < 300 && !fs::is_symlink(link); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(fs::is_symlink(link)) << modem.Output();

    // The plug-in's settings as the dispatcher's configuration writes them.
    std::ofstream(bin / folder / "Sendrix.xml")
        << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<SMSSettings><GeneralSettings "
           "PortSettings=\"COM8:115200,n,8,1\" TimeOut=\"1000\" InitializationString=\"ATZ\" PDUMode=\""
        << (mode.pdu ? 1 : 0) << "\"/></SMSSettings>\n";
    setenv("SHMI_DISPATCHER_SMS_SETTINGS", ("\\" + folder + "\\Sendrix.xml").c_str(), 1);
    setenv("SHMI_DISPATCHER_SMS_PORT", ("COM8:=" + link.string()).c_str(), 1);

    const std::string port = std::to_string(testutil::FreeTcpPort());
    RuntimeProcess mpi(bin, std::vector<std::string>{(bin / "MpiService").string(), "--port", port, "--simulate"});
    ASSERT_TRUE(mpi.WaitFor("MpiService", 30s)) << mpi.Output();
    setenv("SHMI_MPI_PORT", port.c_str(), 1);
    {
        RuntimeProcess runtime(bin, "\\" + folder + "\\Plant\\Plant.hmiprj");
        ASSERT_TRUE(runtime.Started());
        ASSERT_TRUE(runtime.WaitFor("Project running: Plant.hmiprj", 120s)) << runtime.Explain();
        EXPECT_TRUE(runtime.WaitFor("ALARM ON : Feed pump running", 60s)) << runtime.Output();

        // The dispatcher takes its 10 s to start, then a message takes a few
        // seconds of modem dialogue.
        std::map<std::string, std::string> decoded;
        const auto end = std::chrono::steady_clock::now() + 120s;
        bool arrived = false;
        while (!arrived && std::chrono::steady_clock::now() < end) {
            arrived = Messages(modem.Output(), mode.pdu, decoded).count(mode.expected) > 0;
            if (!arrived) std::this_thread::sleep_for(500ms);
        }
        EXPECT_TRUE(arrived) << "modem:\n" << modem.Output() << "\nruntime:\n" << runtime.Output();
        runtime.Signal(SIGTERM);
        EXPECT_EQ(runtime.WaitExit(120s), 0) << runtime.Output();
        EXPECT_EQ(runtime.Output().find("ERROR: AddressSanitizer"), std::string::npos) << runtime.Output();
    }
    // The dispatcher gave the port its mapping back when it ended.
    EXPECT_EQ(Read(bin / "registry.xml").find(link.string()), std::string::npos);
    unsetenv("SHMI_MPI_PORT");
    unsetenv("SHMI_DISPATCHER_SMS_SETTINGS");
    unsetenv("SHMI_DISPATCHER_SMS_PORT");
    fs::remove_all(bin / folder);
    fs::remove(bin / "DispatcherRecords.txt");
}

const SmsMode kModes[] = {
    {"Text", false, "+39025550100 IRA Plant ALARM ON Feed pump running"},
    {"Pdu", true, "+39025550100|Default_No_Compression|Plant ALARM ON Feed pump running"},
};

INSTANTIATE_TEST_SUITE_P(Modes, SampleSmsE2ETest, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
