#include "platform/platform.h"

#include <gtest/gtest.h>

namespace {
struct Dummy : plat::KernelObject {
    const char* KindName() const override { return "Dummy"; }
};
}  // namespace

TEST(Handle, CloseTwiceFailsWithInvalidHandle) {
    size_t before = plat::OpenHandleCount();
    HANDLE h = plat::RegisterHandle(std::make_shared<Dummy>());
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(plat::LookupHandleAs<Dummy>(h));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(plat::OpenHandleCount(), before);
}

TEST(Handle, DuplicateKeepsObjectAlive) {
    auto obj = std::make_shared<Dummy>();
    std::weak_ptr<Dummy> watch = obj;
    HANDLE h = plat::RegisterHandle(std::move(obj));
    HANDLE dup = nullptr;
    ASSERT_TRUE(DuplicateHandle(nullptr, h, nullptr, &dup, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(watch.expired());
    EXPECT_TRUE(CloseHandle(dup));
    EXPECT_TRUE(watch.expired());
}
