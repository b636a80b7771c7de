// Tests of the acquire and release counting of project resources.
#include "platform/platform.h"

#include "runtime/screens/ResourceBasicScript.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

class CountingResource : public CResourceBasicScript {
public:
    bool failLoad = false;
    int loads = 0, unloads = 0;
    std::u16string lastPath;

protected:
    bool LoadResource(const char16_t* path, BOOL) override {
        if (failLoad) return false;
        ++loads;
        lastPath = path ? path : u"<own>";
        return true;
    }
    void UnloadResource() override { ++unloads; }
};

TEST(ResourceBasicScript, FirstUserLoadsLastUserUnloads) {
    CountingResource r;
    EXPECT_TRUE(r.AcquireResource(nullptr, FALSE));
    EXPECT_TRUE(r.AcquireResource(u"\\other.xml", FALSE));
    EXPECT_EQ(1, r.loads);
    EXPECT_EQ(u"<own>", r.lastPath);
    EXPECT_EQ(2, r.GetUserCount());
    EXPECT_EQ(1, r.ReleaseResource());
    EXPECT_EQ(0, r.unloads);
    EXPECT_EQ(1, r.ReleaseResource());
    EXPECT_EQ(1, r.unloads);
    EXPECT_FALSE(r.IsLoaded());
    EXPECT_EQ(0, r.ReleaseResource());  // below zero: refused, nothing changes
    EXPECT_EQ(0, r.GetUserCount());
    EXPECT_EQ(1, r.unloads);
}

TEST(ResourceBasicScript, StayLoadedAndFailedLoads) {
    CountingResource stay;
    stay.SetStayLoaded(true);
    ASSERT_TRUE(stay.AcquireResource(nullptr, FALSE));
    EXPECT_EQ(1, stay.ReleaseResource());
    EXPECT_TRUE(stay.IsLoaded());
    EXPECT_EQ(0, stay.unloads);

    CountingResource broken;
    broken.failLoad = true;
    EXPECT_FALSE(broken.AcquireResource(nullptr, FALSE));
    EXPECT_EQ(0, broken.GetUserCount());
    EXPECT_EQ(0, broken.ReleaseResource());
}

TEST(ResourceBasicScript, CountsFromSeveralThreads) {
    CountingResource r;
    ASSERT_TRUE(r.AcquireResource(nullptr, FALSE));  // keeps it loaded throughout
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&r] {
            for (int i = 0; i < 500; ++i) {
                r.AcquireResource(nullptr, FALSE);
                r.ReleaseResource();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(1, r.GetUserCount());
    EXPECT_EQ(1, r.loads);
    EXPECT_EQ(0, r.unloads);
}

}  // namespace
