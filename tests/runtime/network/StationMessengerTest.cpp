// Messenger sets from the network services settings, and the server's start
// when the network is off.
#include "platform/platform.h"

#include "runtime/network/NetworkServer.h"
#include "runtime/network/StationMessenger.h"

#include "runtime/msgconnect/MCHttpTransport.h"
#include "runtime/msgconnect/MCMMFTransport.h"
#include "runtime/msgconnect/MCUDPTransport.h"

#include "tests/runtime/network/ServerTestHelpers.h"

#include <gtest/gtest.h>

using nettest::PageLines;

// Builds messenger sets from settings with CreateNetworkMessenger, checks which transports,
// compressors, ciphers and sealers come out, and releases them with DestroyNetworkMessenger. The
// fixture gives every test a fresh headless output window, whose pages PageLines searches for
// warnings and errors. Sets are local to a test, but UDP client ports, local mapping names and the
// key warning are shared by the whole process. Checks on those compare values with each other or
// with a bound, so they hold in whatever order the tests run.
class StationMessengerSet : public ::testing::Test {
protected:
    void SetUp() override { CreateHeadlessOutputWindow(); }
    void TearDown() override { DestroyOutputWindow(); }
};

TEST_F(StationMessengerSet, WithoutTransportsOnlyMessengerAndSealers) {
    CNetworkServicesSettings s;
    // TCP has to be switched off by hand: the other tests get a TCP transport without ever
    // enabling it.
    s.TCP.Enabled = false;
    CNetworkMessengerSet set;
    CreateNetworkMessenger(s, set);
    EXPECT_NE(set.Messenger, nullptr);
    EXPECT_EQ(set.TCP, nullptr);
    // The cipher and the compressor exist only when a transport asks for them, while the three
    // sealers below are made even for a set with no transport.
    EXPECT_EQ(set.AES, nullptr);
    EXPECT_EQ(set.ZLib, nullptr);
    EXPECT_NE(set.MD5, nullptr);
    EXPECT_NE(set.CRC32, nullptr);
    EXPECT_NE(set.Adler, nullptr);
    DestroyNetworkMessenger(set);
    EXPECT_EQ(set.Messenger, nullptr);
    EXPECT_EQ(set.MD5, nullptr);
    DestroyNetworkMessenger(set);  // an empty set only stays empty
}

TEST_F(StationMessengerSet, TransformersFollowEachTransportsSettings) {
    struct Case {
        bool compress, encrypt;
        uint8_t sealing;
        bool zlib, aes;
        int seal;  // 0 none, 1 MD5, 2 CRC-32, 3 Adler-32
    } cases[] = {
        {false, false, 0, false, false, 0}, {true, false, 2, true, false, 2},   {false, true, 3, false, true, 3},
        {true, true, 1, true, true, 1},     {false, false, 9, false, false, 0},
    };
    // In the second row, compress is on and sealing is 2, so the transport must have a compressor,
    // no cipher, and expected[2], which is the set's CRC32. The last row has sealing 9, outside 1
    // to 3, and must end up with no sealer instead of failing.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.sealing));
        CNetworkServicesSettings s;
        s.TCP.Port = 0;
        s.TCP.Compress = c.compress;
        s.TCP.Encrypt = c.encrypt;
        s.TCP.Sealing = c.sealing;
        CNetworkMessengerSet set;
        CreateNetworkMessenger(s, set);
        ASSERT_NE(set.TCP, nullptr);
        EXPECT_EQ(set.TCP->Compression() != nullptr, c.zlib);
        EXPECT_EQ(set.TCP->Encryption() != nullptr, c.aes);
        // Filled after the set is created, because it holds that set's own pointers. Entry 0 is
        // null, so "no sealing" goes through the same comparison as the real sealers.
        MsgConnect::MCBaseSealing* expected[] = {nullptr, set.MD5, set.CRC32, set.Adler};
        EXPECT_EQ(set.TCP->Sealing(), expected[c.seal]);
        EXPECT_EQ(set.TCP->TransportMode(), 2u);
        DestroyNetworkMessenger(set);
    }
}

TEST_F(StationMessengerSet, FactoryKeyIsWarnedAboutAndUdpIsEncrypted) {
    ASSERT_TRUE(StationKeyIsFactoryValue());
    const auto key = GetStationKey();
    EXPECT_EQ(std::string(key.begin(), key.end()), "A1B2C3D4-E5F6-4a");
    // The warning is once per process: an earlier test of the run may have
    // had it already.
    const int warned = PageLines(u"Network Client", u"factory value");
    EXPECT_LE(warned, 1);
    // A further call must add no line. The count is compared with the earlier one and not with 1,
    // because it is 0 when a previous test used up the warning and its window is gone.
    GetStationKey();
    EXPECT_EQ(PageLines(u"Network Client", u"factory value"), warned);
    CNetworkServicesSettings s;
    s.TCP.Enabled = false;
    s.UDP.Enabled = true;
    s.UDP.Encrypt = true;
    CNetworkMessengerSet set;
    CreateNetworkMessenger(s, set);
    ASSERT_NE(set.UDP, nullptr);
    EXPECT_NE(set.AES, nullptr);
    // The transport must point at the very cipher object the set holds, not at one of its own.
    EXPECT_EQ(set.UDP->Encryption(), set.AES);
    EXPECT_EQ(PageLines(u"Network Client", u"Cannot initialize"), 0);
    DestroyNetworkMessenger(set);
}

TEST_F(StationMessengerSet, EveryKindOfTransportIsMadeFromItsSettings) {
    CNetworkServicesSettings s;
    s.TCP.Port = 0;
    s.HTTP.Enabled = s.UDP.Enabled = s.Local.Enabled = true;
    s.HTTP.Port = 0;
    s.Local.MaxTimeout = 4321;
    s.TCP.Sealing = 2;
    s.UDP.Sealing = 3;
    s.UDP.Compress = true;
    CNetworkMessengerSet a, b;
    CreateNetworkMessenger(s, a);
    // Made straight after a, with both alive together. The port check below needs this order: if a
    // drew 1459, b must have 1460, and another port drawn in between would break the step of one.
    CreateNetworkMessenger(s, b);
    for (CNetworkMessengerSet* set : {&a, &b}) {
        // These asserts stop the test before the pointers are used; the static_casts further down
        // do no check of their own.
        ASSERT_NE(set->TCP, nullptr);
        ASSERT_NE(set->HTTP, nullptr);
        ASSERT_NE(set->UDP, nullptr);
        ASSERT_NE(set->Local, nullptr);
        EXPECT_EQ(set->TCP->Sealing(), set->CRC32);
        EXPECT_EQ(set->UDP->Sealing(), set->Adler);
        EXPECT_EQ(set->UDP->Compression(), set->ZLib);
        EXPECT_EQ(set->TCP->Compression(), nullptr);
        EXPECT_EQ(static_cast<MsgConnect::MCHttpTransport*>(set->HTTP)->TransportMode(), 2u);
        EXPECT_EQ(static_cast<MsgConnect::MCMMFTransport*>(set->Local)->m_transferTimeout, 4321u);
    }
    // Each set has a port and a mapping of its own.
    EXPECT_EQ(static_cast<MsgConnect::MCUDPTransport*>(b.UDP)->m_port,
              static_cast<MsgConnect::MCUDPTransport*>(a.UDP)->m_port + 1);
    const std::string nameA = static_cast<MsgConnect::MCMMFTransport*>(a.Local)->MappingName();
    const std::string nameB = static_cast<MsgConnect::MCMMFTransport*>(b.Local)->MappingName();
    // A result of 0 means the name starts with this prefix; what follows it must differ between
    // the two sets.
    EXPECT_EQ(nameA.find("SolvaneHMICEMMFClient"), 0u);
    EXPECT_NE(nameA, nameB);
    DestroyNetworkMessenger(a);
    DestroyNetworkMessenger(b);
    EXPECT_EQ(a.UDP, nullptr);
    EXPECT_EQ(b.Local, nullptr);
}

TEST_F(StationMessengerSet, ClientNamesCountUpPerProcess) {
    const uint16_t first = NextUdpClientPort();
    // Only a lower bound, since sets with UDP made by earlier tests in the same process have
    // already moved the counter on.
    EXPECT_GE(first, 1459);
    EXPECT_EQ(NextUdpClientPort(), first + 1);
    const CString a = NextLocalClientMappingName(), b = NextLocalClientMappingName();
    CString pid;
    // The cast makes the argument match %lu, as nothing converts it in a variable argument list.
    pid.Format(u"(%lu)", static_cast<unsigned long>(GetCurrentProcessId()));
    EXPECT_EQ(a.Find(u"SolvaneHMICEMMFClient"), 0);
    // The process number in brackets must come after the prefix, so two processes do not produce
    // the same name.
    EXPECT_GT(a.Find(pid), 0);
    EXPECT_NE(a, b);
}

TEST_F(StationMessengerSet, DisabledServerStartsNothing) {
    CNetworkServer server(nullptr);
    server.Settings.EnableNetwork = false;
    // Being disabled counts as a successful start: the result is true, no messenger is made, and
    // one line on the System page tells why.
    EXPECT_TRUE(server.StartThreads(nullptr, nullptr));
    EXPECT_EQ(server.Messenger(), nullptr);
    EXPECT_EQ(PageLines(u"System", u"Network Server is disabled !"), 1);
    // Stopping must also work when the start launched nothing, and the wait must report success.
    server.RequestStop();
    EXPECT_TRUE(server.WaitStopped());
}
