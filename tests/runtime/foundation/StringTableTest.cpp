// Tests of the string table: lookups, replacement by later registrations, and
// registrations from several threads while others read.
#include "platform/platform.h"

#include "runtime/foundation/StringTable.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(StringTable, LookupAndOverride) {
    static const StringResource first[] = {{900001, u"one"}, {900002, u"two"}};
    static const StringResource localised[] = {{900002, u"zwei"}, {900003, nullptr}};
    RegisterStringResources(first);
    RegisterStringResources(localised);
    EXPECT_EQ(CString(u"one"), LoadStringResource(900001));
    EXPECT_EQ(CString(u"zwei"), LoadStringResource(900002));
    EXPECT_FALSE(HasStringResource(900003));  // a null text adds nothing
    EXPECT_TRUE(LoadStringResource(900004).IsEmpty());
}

TEST(StringTable, ConcurrentRegistrationAndLookup) {
    static StringResource entries[4][50];
    static char16_t texts[4][50][8];
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 50; ++i) {
            texts[t][i][0] = static_cast<char16_t>(u'a' + t);
            texts[t][i][1] = 0;
            entries[t][i] = {static_cast<UINT>(910000 + t * 100 + i), texts[t][i]};
        }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                RegisterStringResources(&entries[t][i], 1);
                (void)LoadStringResource(910000 + ((t + 1) % 4) * 100 + i);
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(CString(texts[t][49]), LoadStringResource(910000 + t * 100 + 49));
}

}  // namespace
