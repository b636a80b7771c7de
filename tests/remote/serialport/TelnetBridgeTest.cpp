// The Telnet COM-port control layer from tables of byte sequences: what the
// peer sends, what goes back, what reaches the serial side.
#include "platform/platform.h"

#include "remote/serialport/SerialEndpoint.h"
#include "remote/serialport/TelnetBridge.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<BYTE>;
using namespace telnet;

// Frames one COM-port command as IAC SB 44 code value IAC SE. The value is copied as given, so a
// 0xFF inside it has to be doubled by the caller, as the BaudWithDoubledIac case does.
Bytes Sub(BYTE code, Bytes value) {
    Bytes b = {IAC, SB, OPT_COMPORT, code};
    b.insert(b.end(), value.begin(), value.end());
    b.push_back(IAC);
    b.push_back(SE);
    return b;
}

// Taking the left side by value lets a chain of Sub() calls grow into one buffer, so a test can
// deliver several commands in a single Parse call.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The serial side as the layer sees it.
class FakeEndpoint : public SerialEndpoint {
public:
    FakeEndpoint() : SerialEndpoint(nullptr) {}
    // Reports the full length as written, so these tests run without partial writes.
    int WriteSerial(const BYTE* data, int length) override {
        received.insert(received.end(), data, data + length);
        return length;
    }
    bool PutBaudrate(DWORD b) override {
        baud = b;
        return true;
    }
    // The order is stop, parity, bits, the same as in GetLineControl and OnLineControl. All three
    // are BYTEs, so a swapped pair would still compile.
    bool PutLineControl(BYTE s, BYTE p, BYTE d) override {
        stop = s, parity = p, bits = d;
        return true;
    }
    bool PutHandflow(const Handflow& h) override {
        flow = h;
        return true;
    }
    bool PutDtr(bool on) override {
        dtr = on;
        return true;
    }
    bool PutRts(bool on) override {
        rts = on;
        return true;
    }
    bool PutDcd(bool on) override {
        dcd = on;
        return true;
    }
    bool PutBreak(bool) override { return true; }
    DWORD GetModemSignals() override { return modem; }
    DWORD GetBaudRate() override { return baud; }
    void GetLineControl(BYTE* s, BYTE* p, BYTE* d) override { *s = stop, *p = parity, *d = bits; }
    Handflow GetHandflow() override { return flow; }
    // Calls back into the bridge with the stored values. The order here, flow control, baud rate,
    // then line control, decides the order of the first five commands that the negotiation test
    // expects. The telnet pointer must be set before this runs.
    bool SendSettings() override {
        telnet->OnHandflow(flow.control, flow.flow);
        telnet->OnBaudRate(baud);
        telnet->OnLineControl(stop, parity, bits);
        return true;
    }

    TelnetBridge* telnet = nullptr;
    Bytes received;
    // 9600 is 0x2580, which is why the baud rate shows up as the bytes 0, 0, 0x25, 0x80 in the
    // expected commands.
    DWORD baud = 9600, modem = MS_DSR_ON | MS_RLSD_ON;
    // The Windows constants differ from the wire values: ONESTOPBIT and NOPARITY are both 0 but
    // travel as 1, while the 8 data bits travel unchanged.
    BYTE stop = ONESTOPBIT, parity = NOPARITY, bits = 8;
    Handflow flow{0x01, 0x40, 0, 0};
    bool dtr = false, rts = false, dcd = false;
};

class TelnetBridgeTest : public ::testing::Test {
protected:
    // The bridge gets two callbacks that capture this: one collects its output in sent and reports
    // success, the other hands out the fake endpoint.
    explicit TelnetBridgeTest(bool server = false)
        : telnet(
              server,
              [this](const BYTE* d, int n) {
                  sent.insert(sent.end(), d, d + n);
                  return true;
              },
              [this] { return &endpoint; }) {
        endpoint.telnet = &telnet;
        // All three lines start out permitted, so a test of the line security withdraws just the
        // one it is about.
        telnet.allowDtr = telnet.allowRts = telnet.allowDcd = true;
    }
    void Feed(const Bytes& b) { telnet.Parse(b.data(), int(b.size())); }
    // Empties the buffer as it returns it, so the next Take() shows just what was sent since.
    // Tests also call it for that effect alone, to discard output they do not check.
    Bytes Take() {
        Bytes s;
        s.swap(sent);
        return s;
    }
    // Negotiated and running: option 44 enabled on the peer's side.
    void Enable() {
        telnet.StartNegotiation();
        Feed({IAC, DO, OPT_COMPORT, IAC, WILL, OPT_COMPORT});
        // The peer answers the settings and signals sent on enabling.
        for (int i = 0; i < 5; ++i) Feed(Sub(105, {1}));
        // Answers to the baud rate, stop size, parity and data size commands, with the server's
        // codes 101 to 104. Together with the five control answers above they match the nine
        // commands listed in the negotiation test.
        Feed(Sub(101, {0, 0, 0x25, 0x80}) + Sub(104, {1}) + Sub(103, {1}) + Sub(102, {8}));
        Take();
    }

    // The endpoint and the output buffer are declared before the bridge, so they are built before
    // it and destroyed after it. Its callbacks refer to both.
    FakeEndpoint endpoint;
    Bytes sent;
    TelnetBridge telnet;
};

TEST_F(TelnetBridgeTest, NegotiationThenSettingsAndSignalsInOrder) {
    telnet.StartNegotiation();
    EXPECT_EQ(Take(), (Bytes{IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 44, IAC, DO, 44}));
    Feed({IAC, DO, OPT_COMPORT, IAC, WILL, OPT_COMPORT});
    // The first five commands come from SendSettings of the fake endpoint; the four SET_CONTROL
    // commands after them carry the signals.
    const Bytes expected = Sub(SET_CONTROL, {1}) + Sub(SET_BAUDRATE, {0, 0, 0x25, 0x80}) + Sub(SET_STOPSIZE, {1}) +
                           Sub(SET_PARITY, {1}) + Sub(SET_DATASIZE, {8}) + Sub(SET_CONTROL, {12}) +
                           Sub(SET_CONTROL, {8}) + Sub(SET_CONTROL, {21}) + Sub(SET_CONTROL, {24});
    EXPECT_EQ(Take(), expected);
    EXPECT_TRUE(telnet.ComPortEnabled());
}

// Both answer and data are compared as a whole, so an empty one asserts that nothing went that
// way.
struct ParseCase {
    const char* name;
    Bytes in;
    Bytes answer;
    Bytes data;
};

// As server: requests come with the client's codes and are answered with
// the server's (+100).
class TelnetServerTest : public TelnetBridgeTest {
protected:
    TelnetServerTest() : TelnetBridgeTest(true) {}
};

class TelnetParse : public TelnetServerTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(TelnetParse, PeerBytes) {
    // Enable() discards its own output and feeds commands without plain data, so the answer and
    // the received bytes come from the case alone.
    Enable();
    Feed(GetParam().in);
    EXPECT_EQ(Take(), GetParam().answer);
    EXPECT_EQ(endpoint.received, GetParam().data);
}

// Baud rates travel as four bytes, high byte first: 0, 0, 0x4B, 0 is 19200, and zero asks for the
// current rate. In BaudWithDoubledIac five bytes on the wire carry the four of 0x00FF0000, and the
// answer doubles the 0xFF again. The cases with trailing data also check that the parser is back
// in the data state after the command.
const ParseCase kParseCases[] = {
    {"BaudZeroAnsweredWithCurrent", Sub(1, {0, 0, 0, 0}), Sub(101, {0, 0, 0x25, 0x80}), {}},
    {"BaudSet", Sub(1, {0, 0, 0x4B, 0}), Sub(101, {0, 0, 0x4B, 0}), {}},
    {"BaudWithDoubledIac", Sub(1, {0, 0xFF, 0xFF, 0, 0}), Sub(101, {0, 0xFF, 0xFF, 0, 0}), {}},
    {"BaudOfWrongLengthIgnored", Sub(1, {0, 0x4B, 0}), {}, {}},
    {"DataSize", Sub(2, {7}), Sub(102, {7}), {}},
    {"ParityEven", Sub(3, {3}), Sub(103, {3}), {}},
    {"StopTwo", Sub(4, {2}), Sub(104, {2}), {}},
    {"ControlHardwareFlow", Sub(5, {3}), Sub(105, {3}), {}},
    {"ControlRtsOn", Sub(5, {11}), Sub(105, {11}), {}},
    {"ControlUnsupported", Sub(5, {17}), {}, {}},
    {"ModemMaskAnswered", Sub(11, {0xF0}), Sub(111, {0xF0}), {}},
    {"LineMaskAnswered", Sub(10, {0x1E}), Sub(110, {0x1E}), {}},
    {"PurgeAnswered", Sub(12, {3}), Sub(112, {3}), {}},
    {"DoubledIacIsOneDataByte", {'a', IAC, IAC, 'b'}, {}, {'a', 0xFF, 'b'}},
    {"OtherSubnegotiationSkipped", Bytes{'x', IAC, SB, 24, 'V', 'T', IAC, SE, 'y'}, {}, {'x', 'y'}},
    {"RepeatedWillAnswersNothing", Bytes{IAC, WILL, OPT_COMPORT, 'z'}, {}, {'z'}},
    {"UnknownOptionRefused", Bytes{IAC, DO, 31}, Bytes{IAC, WONT, 31}, {}},
    {"OverlongSubnegotiationDropped", Bytes{IAC, SB, OPT_COMPORT} + Bytes(120, 'q') + Bytes{IAC, SE, 'k'}, {}, {'k'}},
    {"ServerCodesAreNotServed", Sub(101, {0, 0, 0x25, 0x80}), {}, {}},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, TelnetParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TelnetServerTest, RequestsChangeTheSerialSide) {
    Enable();
    BYTE purged = 0;
    telnet.purge = [&](BYTE what) { purged = what; };
    Feed(Sub(1, {0, 0, 0x4B, 0}) + Sub(2, {7}) + Sub(3, {3}) + Sub(4, {2}) + Sub(5, {3}) + Sub(12, {1}));
    EXPECT_EQ(endpoint.baud, 19200u);
    EXPECT_EQ(endpoint.bits, 7);
    // The wire value 3 becomes EVENPARITY, which is 2, and the wire value 2 becomes TWOSTOPBITS,
    // also 2. Parity is shifted by one, stop bits are not.
    EXPECT_EQ(endpoint.parity, EVENPARITY);
    EXPECT_EQ(endpoint.stop, TWOSTOPBITS);
    EXPECT_EQ(endpoint.flow.control, 0x1Au);
    EXPECT_EQ(endpoint.flow.flow, 0x80u);
    EXPECT_EQ(purged, 1);
}

TEST_F(TelnetServerTest, LineSecurityKeepsTheLinesButAnswers) {
    Enable();
    telnet.allowDtr = false;
    // Control 8 raises DTR and 11 raises RTS. With DTR withdrawn the first still gets its answer,
    // but the endpoint's flag stays false.
    Feed(Sub(5, {8}) + Sub(5, {11}));
    EXPECT_EQ(Take(), Sub(105, {8}) + Sub(105, {11}));
    EXPECT_FALSE(endpoint.dtr);
    EXPECT_TRUE(endpoint.rts);
}

TEST_F(TelnetBridgeTest, SerialDataHasItsIacDoubled) {
    Enable();
    const Bytes data = {1, 0xFF, 2};
    telnet.SendSerialData(data.data(), 3);
    EXPECT_EQ(Take(), (Bytes{1, 0xFF, 0xFF, 2}));
}

TEST_F(TelnetServerTest, AServerSendsNoSettingsUnasked) {
    telnet.StartNegotiation();
    Take();
    Feed({IAC, DO, OPT_COMPORT, IAC, WILL, OPT_COMPORT});
    EXPECT_EQ(Take(), Bytes{});
    telnet.OnBaudRate(19200);
    EXPECT_EQ(Take(), Bytes{});
}

TEST_F(TelnetBridgeTest, AClientCountsTheServersDoAsEnabled) {
    telnet.StartNegotiation();
    Take();
    // The peer agrees to one direction and refuses the other; its DO is enough for a client to
    // send commands.
    Feed({IAC, DO, OPT_COMPORT, IAC, WONT, OPT_COMPORT});
    EXPECT_TRUE(telnet.ComPortEnabled());
    Take();
    telnet.OnBaudRate(19200);
    EXPECT_EQ(Take(), Sub(1, {0, 0, 0x4B, 0}));
    // A server's unasked command is not answered.
    Feed(Sub(105, {1}) + Sub(105, {1}));
    EXPECT_EQ(Take(), Bytes{});
}

TEST_F(TelnetBridgeTest, CommandsOnlyWhileEnabledAndAnswersAreCounted) {
    telnet.OnBaudRate(19200);
    EXPECT_TRUE(Take().empty());
    Enable();
    telnet.OnBaudRate(19200);
    EXPECT_EQ(Take(), Sub(1, {0, 0, 0x4B, 0}));
    // Its answer is taken as an answer, not served as a request.
    Feed(Sub(101, {0, 0, 0x4B, 0}));
    EXPECT_TRUE(Take().empty());
    // With notifyHost off a changed baud rate stays local even though the option is enabled.
    telnet.notifyHost = false;
    telnet.OnBaudRate(9600);
    EXPECT_TRUE(Take().empty());
}

// A client's data waits for the peer's first answer: a write of the
// application is refused, bytes taken from a real port are kept and go
// first once the peer answers; the connection going drops what was kept,
// and a server, whose peer came to it, holds nothing.
TEST_F(TelnetBridgeTest, DataWaitsForThePeersFirstAnswer) {
    telnet.StartNegotiation();
    Take();
    EXPECT_TRUE(telnet.AwaitingAnswer());
    const Bytes refused = {'n', 'o'}, kept = {'k', 0xFF};
    EXPECT_FALSE(telnet.SendSerialData(refused.data(), 2));
    // The third argument marks bytes from a real port, which are kept instead of refused.
    EXPECT_TRUE(telnet.SendSerialData(kept.data(), 2, true));
    EXPECT_EQ(Take(), Bytes{});
    EXPECT_FALSE(telnet.WaitAnswer(0));

    // The answer runs its own commands behind what was kept.
    Feed({IAC, DO, OPT_COMPORT});
    const Bytes after = Take();
    // Guards the iterator range below. The two kept bytes leave as three because the 0xFF is
    // doubled.
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 3), (Bytes{'k', 0xFF, 0xFF}));
    EXPECT_TRUE(telnet.WaitAnswer(0));
    EXPECT_TRUE(telnet.SendSerialData(refused.data(), 2));
    EXPECT_EQ(Take(), refused);

    // A new connection waits again; what it kept does not outlive it.
    telnet.ConnectionGone();
    telnet.StartNegotiation();
    Take();
    EXPECT_TRUE(telnet.SendSerialData(kept.data(), 2, true));
    telnet.ConnectionGone();
    telnet.StartNegotiation();
    Take();
    // A WILL counts as the first answer just as the DO did above. Whatever follows may be empty or
    // hold commands, but it must not start with the byte kept for the old connection.
    Feed({IAC, WILL, OPT_COMPORT});
    const Bytes next = Take();
    EXPECT_TRUE(next.empty() || next[0] != 'k');
}

TEST_F(TelnetServerTest, AServerHoldsNoData) {
    telnet.StartNegotiation();
    Take();
    EXPECT_FALSE(telnet.AwaitingAnswer());
    const Bytes data = {'o', 'k'};
    EXPECT_TRUE(telnet.SendSerialData(data.data(), 2));
    EXPECT_EQ(Take(), data);
}

}  // namespace
