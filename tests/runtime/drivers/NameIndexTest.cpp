// The driver's name cache: every name asked for is found again through all
// the growths of its table, names that differ only in case or length stay
// apart, and a name keeps the first variable it was given.
#include "platform/platform.h"

#include "runtime/drivers/NameIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

CDBVariableObj* Fake(size_t i) { return reinterpret_cast<CDBVariableObj*>((i + 1) * 16); }

std::u16string Name(size_t i) {
    const std::string n = "Plant.Line" + std::to_string(i % 7) + ".Tag" + std::to_string(i);
    return std::u16string(n.begin(), n.end());
}

TEST(NameIndex, FindsEveryNameThroughGrowthAndMissesTheRest) {
    drivers::CNameIndex index;
    EXPECT_EQ(index.Find(u"Level"), nullptr) << "empty";
    constexpr size_t kCount = 20000;
    for (size_t i = 0; i < kCount; ++i) index.Insert(Name(i), Fake(i));
    ASSERT_EQ(index.Size(), kCount);
    for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(index.Find(Name(i)), Fake(i)) << i;
    for (const char16_t* miss : {u"", u"plant.line0.tag0", u"Plant.Line0.Tag0 ", u"Plant.Line0.Tag", u"Tag20000"})
        EXPECT_EQ(index.Find(miss), nullptr) << CString(miss).ToUtf8();

    index.Insert(Name(5), Fake(99));
    EXPECT_EQ(index.Find(Name(5)), Fake(5)) << "the first variable stays";
    EXPECT_EQ(index.Size(), kCount);

    index.Clear();
    EXPECT_EQ(index.Size(), 0u);
    EXPECT_EQ(index.Find(Name(1)), nullptr);
    index.Insert(u"Level", Fake(1));
    EXPECT_EQ(index.Find(u"Level"), Fake(1));
}

}  // namespace
