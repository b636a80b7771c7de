/*
 * Checks run-time class information on a two-level hierarchy: the macros give CAnimal and CDog
 * class records, which the tests use to follow base links, downcast and create objects by name.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

namespace {

class CAnimal : public CObject {
    DECLARE_DYNCREATE(CAnimal)
};
class CDog : public CAnimal {
    DECLARE_DYNCREATE(CDog)
public:
    int legs = 4;
};
IMPLEMENT_DYNCREATE(CAnimal, CObject)
IMPLEMENT_DYNCREATE(CDog, CAnimal)

}  // namespace

TEST(CObject, KindOfFollowsTheBaseChain) {
    CDog dog;
    EXPECT_TRUE(dog.IsKindOf(RUNTIME_CLASS(CAnimal)));
    EXPECT_TRUE(dog.IsKindOf(RUNTIME_CLASS(CObject)));
    CAnimal animal;
    EXPECT_FALSE(animal.IsKindOf(RUNTIME_CLASS(CDog)));
    CObject* p = &animal;
    EXPECT_EQ(DYNAMIC_DOWNCAST(CDog, p), nullptr);
}

TEST(CObject, CreateByName) {
    std::unique_ptr<CObject> obj(CRuntimeClass::CreateObject(u"CDog"));
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->GetRuntimeClass(), RUNTIME_CLASS(CDog));
    EXPECT_EQ(static_cast<CDog*>(obj.get())->legs, 4);
    EXPECT_EQ(CRuntimeClass::CreateObject("NoSuchClass"), nullptr);
    // CObject has no dynamic creation, so asking its class record for an instance gives null.
    EXPECT_EQ(RUNTIME_CLASS(CObject)->CreateObject(), nullptr);
}
