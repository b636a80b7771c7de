// The echo a station sends before it connects: answered by the loopback
// host, unanswered by an address that reaches nobody, and refused cleanly
// where the system lets the program send none.
#include "platform/platform.h"

#include "platform/net/IcmpEcho.h"

#include <gtest/gtest.h>

TEST(IcmpEcho, LoopbackAnswersANonexistentHostDoesNot) {
    DWORD code = 0;
    const plat::EchoResult loopback = plat::IcmpEcho("127.0.0.1", 2000, code);
    if (loopback == plat::EchoResult::NotPermitted) GTEST_SKIP() << "this system forbids the program an echo";
    EXPECT_EQ(loopback, plat::EchoResult::Reply);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(plat::IcmpEcho("localhost", 2000, code), plat::EchoResult::Reply);

    // An address of a documentation range that nobody answers (192.0.2.x can
    // be a test machine's own gateway).
    EXPECT_EQ(plat::IcmpEcho("198.51.100.1", 300, code), plat::EchoResult::NoReply);
    EXPECT_EQ(code, 11010u);
    EXPECT_EQ(plat::IcmpEcho("no-such-host.invalid", 300, code), plat::EchoResult::NoReply);
    EXPECT_EQ(code, 11003u);
}
