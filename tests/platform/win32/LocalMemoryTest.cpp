// Local memory blocks: sizes, zero fill, growth keeping the contents, lock
// counts, and handles that name no block.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(LocalMemory, BlocksKeepSizeContentsAndLocks) {
    HLOCAL h = LocalAlloc(LHND, 6);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(6u, LocalSize(h));
    char* p = static_cast<char*>(LocalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(0, std::memcmp(p, "\0\0\0\0\0\0", 6));
    std::memcpy(p, "abcdef", 6);
    EXPECT_FALSE(LocalUnlock(h)) << "last lock released";
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    EXPECT_FALSE(LocalUnlock(h));
    EXPECT_EQ(ERROR_NOT_LOCKED, GetLastError());

    HLOCAL g = LocalReAlloc(h, 10, LMEM_MOVEABLE | LMEM_ZEROINIT);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(10u, LocalSize(g));
    EXPECT_EQ(0, std::memcmp(LocalLock(g), "abcdef\0\0\0\0", 10));
    EXPECT_EQ(nullptr, LocalFree(g));
}

TEST(LocalMemory, HandlesThatNameNoBlockAreRefused) {
    HLOCAL h = LocalAlloc(LMEM_FIXED, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(0u, LocalSize(h));
    EXPECT_EQ(nullptr, LocalFree(h));
    // Freed once: the second free and every other use fail cleanly.
    EXPECT_EQ(h, LocalFree(h));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_EQ(nullptr, LocalLock(h));
    EXPECT_EQ(0u, LocalSize(h));
    EXPECT_EQ(nullptr, LocalReAlloc(h, 4, 0));
    int local = 0;
    EXPECT_EQ(nullptr, LocalLock(&local));
    EXPECT_EQ(nullptr, LocalFree(nullptr));
    HGLOBAL g = GlobalAlloc(GPTR, 3);
    EXPECT_EQ(3u, GlobalSize(g));
    EXPECT_EQ(nullptr, GlobalFree(g));
}
