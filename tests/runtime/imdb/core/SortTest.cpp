// Tests of the sorts of result rows: key kinds, directions, short and long
// ranges, and equal keys.
#include "platform/platform.h"

#include "runtime/imdb/core/Sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace Imdb;

// Each entry's last field, read back as `run`, is the key's starting position, so a test can tell
// equal keys apart after a sort.
std::vector<ImdbSortEntry> Entries(const std::vector<int64_t>& keys) {
    std::vector<ImdbSortEntry> e;
    for (size_t i = 0; i < keys.size(); ++i) e.push_back({keys[i], nullptr, 0, int32_t(i)});
    return e;
}

std::vector<int64_t> Keys(const std::vector<ImdbSortEntry>& e) {
    std::vector<int64_t> k;
    for (const auto& x : e) k.push_back(x.key);
    return k;
}

TEST(ImdbSort, IntegerKindsAndDirections) {
    std::mt19937_64 rng(7);
    for (int n : {0, 1, 2, 13, 14, 100, 1000}) {
        std::vector<int64_t> keys;
        // Keys lie in -25..24, so runs of 100 and 1000 must contain duplicates.
        for (int i = 0; i < n; ++i) keys.push_back(int64_t(rng() % 50) - 25);
        // The smallest key gives n = 0 one entry to sort and guarantees the unsigned check below a
        // key with its top bit set.
        keys.push_back(INT64_MIN);
        auto e = Entries(keys);
        // Both bounds are inclusive, hence size - 1.
        SortInt64Asc(e.data(), 0, int32_t(e.size()) - 1);
        auto sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(Keys(e), sorted) << n;
        // The input is now in ascending order, so this sort has to reverse it.
        SortInt64Desc(e.data(), 0, int32_t(e.size()) - 1);
        std::reverse(sorted.begin(), sorted.end());
        EXPECT_EQ(Keys(e), sorted) << n;
        // Unsigned: the top bit set sorts last ascending.
        SortUInt64Asc(e.data(), 0, int32_t(e.size()) - 1);
        EXPECT_EQ(e.back().key < 0, true) << n;
    }
}

TEST(ImdbSort, ShortRangesAreStableAndEmptyRangesUntouched) {
    std::vector<int64_t> keys(13, 5);
    auto e = Entries(keys);
    SortInt64Asc(e.data(), 0, 12);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(e[size_t(i)].run, i);  // insertion keeps equal keys in order
    auto one = Entries({3, 1});
    // A last index below the first means an empty range; sorting anyway would give {1, 3}.
    SortInt64Asc(one.data(), 1, 0);
    EXPECT_EQ(Keys(one), (std::vector<int64_t>{3, 1}));
    auto many = Entries(std::vector<int64_t>(100000, 1));
    SortInt64Asc(many.data(), 0, 99999);  // equal keys: no deep recursion
    EXPECT_EQ(many.size(), 100000u);
}

TEST(ImdbSort, DoublesAndTexts) {
    std::vector<double> d = {2.5, -1, 0, 1e9, -3.25};
    std::vector<ImdbSortEntry> e;
    for (double x : d) {
        int64_t k;
        // The key carries the double's bits. Compared as integers, -1 would come before -3.25, so
        // the sort must compare them as doubles.
        std::memcpy(&k, &x, 8);
        e.push_back({k, nullptr, 0, 0});
    }
    SortDoubleAsc(e.data(), 0, 4);
    std::vector<double> out;
    for (auto& x : e) {
        double v;
        std::memcpy(&v, &x.key, 8);
        out.push_back(v);
    }
    EXPECT_EQ(out, (std::vector<double>{-3.25, -1, 0, 2.5, 1e9}));

    const char16_t* texts[] = {u"abcd", u"a", u"B", u"abc"};
    std::vector<ImdbSortEntry> t;
    // The key is the text's address; the literals outlive the entries.
    for (const char16_t* s : texts) t.push_back({reinterpret_cast<intptr_t>(s), nullptr, 0, 0});
    SortTextAsc(t.data(), 0, 3);
    std::vector<std::u16string> asc;
    for (auto& x : t) asc.emplace_back(reinterpret_cast<const char16_t*>(static_cast<intptr_t>(x.key)));
    // Code units decide: B (0x42) precedes a (0x61), and a prefix precedes the longer text.
    EXPECT_EQ(asc, (std::vector<std::u16string>{u"B", u"a", u"abc", u"abcd"}));
    SortTextDesc(t.data(), 0, 3);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(static_cast<intptr_t>(t[0].key))), u"abcd");
}

}  // namespace
