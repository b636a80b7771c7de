// The host callbacks a driver module calls: device-side writes with scaling
// and quality, reads back in raw units, in-use marks of requester kind 1, and
// the changes of others that reach the module while its own do not.
#include "platform/platform.h"

#include "runtime/drivers/Driver.h"
#include "runtime/drivers/DriverHost.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/RecordServices.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::map<std::u16string, CDBVariableObj*> g_variables;
std::vector<std::string> g_changed;

class DriverHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        drivers::SetVariableLookup([](CDBVariableDoc*, const CString& name) -> CDBVariableObj* {
            auto it = g_variables.find(name.GetString());
            return it == g_variables.end() ? nullptr : it->second;
        });
        level = Add(u"Level", enum_VAR_TYPE_DOUBLE);
        level->EngineeringData = true;
        words = Add(u"Words", enum_VAR_TYPE_ARRAY);
        words->ElementType = enum_VAR_TYPE_WORD;
        words->Bit = 2;
        ASSERT_TRUE(words->InitValue());
        driver.m_pfnVariableChanged = [](LPCSTR name) -> INT {
            g_changed.emplace_back(name);
            return 1;
        };
    }
    void TearDown() override {
        for (auto& [name, v] : g_variables) delete v;
        g_variables.clear();
        g_changed.clear();
        drivers::SetVariableLookup(nullptr);
    }
    CDBVariableObj* Add(const char16_t* name, BYTE type) {
        auto* v = new CDBVariableObj(nullptr, type, enum_VAR_AREA_FLAG, 0, 0, nullptr);
        v->Name = name;
        v->Shared = false;
        v->Defined = true;
        EXPECT_TRUE(v->InitValue());
        g_variables[name] = v;
        return v;
    }

    CDriver driver;
    CDBVariableObj *level = nullptr, *words = nullptr;
};

TEST_F(DriverHostTest, WritesAreRawAndReadsComeBackRaw) {
    const DWORD cookie = driver.GetCookie();
    VARIANT raw;
    VariantInit(&raw);
    raw.vt = VT_I4;
    raw.lVal = 500;
    const WORD bad = DRIVER_QUALITY_BAD;
    const DATE stamp = 46000.5;
    ASSERT_EQ(1, drivers::HostSetValue(cookie, u"Level", &raw, &bad, &stamp));
    EXPECT_DOUBLE_EQ(50.0, level->GetValueAsDouble());
    EXPECT_EQ(DRIVER_QUALITY_BAD, level->Quality);
    EXPECT_DOUBLE_EQ(stamp, level->TimeStamp.m_dt);
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(1, drivers::HostGetValue(cookie, u"Level", &out));
    EXPECT_DOUBLE_EQ(500.0, out.dblVal);
    // A null value carries only the quality.
    const WORD good = DRIVER_QUALITY_GOOD;
    ASSERT_EQ(1, drivers::HostSetValue(cookie, u"Level", nullptr, &good, nullptr));
    EXPECT_EQ(DRIVER_QUALITY_GOOD, level->Quality);
    EXPECT_DOUBLE_EQ(50.0, level->GetValueAsDouble());
}

TEST_F(DriverHostTest, UnknownNamesAndCookiesAreRefused) {
    VARIANT raw;
    VariantInit(&raw);
    raw.vt = VT_I4;
    EXPECT_EQ(0, drivers::HostSetValue(driver.GetCookie(), u"Nope", &raw, nullptr, nullptr));
    EXPECT_EQ(0, drivers::HostSetValue(driver.GetCookie() + 1000, u"Level", &raw, nullptr, nullptr));
    EXPECT_EQ(0, drivers::HostSetInUse(driver.GetCookie(), u"Nope", 1));
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(0, drivers::HostGetValue(driver.GetCookie(), nullptr, &out));
}

// Each thread keeps its last cookie's driver: a driver that is gone, and a
// new one, must be seen at once by a thread that wrote through the old one.
TEST_F(DriverHostTest, CookieOfAGoneDriverAnswersNothing) {
    VARIANT raw;
    VariantInit(&raw);
    raw.vt = VT_R8;
    raw.dblVal = 1;
    auto* gone = new CDriver;
    const DWORD cookie = gone->GetCookie();
    ASSERT_EQ(1, drivers::HostSetValue(cookie, u"Level", &raw, nullptr, nullptr));
    EXPECT_EQ(gone, drivers::DriverOfCookie(cookie));
    delete gone;
    EXPECT_EQ(nullptr, drivers::DriverOfCookie(cookie));
    EXPECT_EQ(0, drivers::HostSetValue(cookie, u"Level", &raw, nullptr, nullptr));
    CDriver next;
    EXPECT_NE(cookie, next.GetCookie());
    EXPECT_EQ(&next, drivers::DriverOfCookie(next.GetCookie()));
    EXPECT_EQ(nullptr, drivers::DriverOfCookie(cookie));
    EXPECT_EQ(&driver, drivers::DriverOfCookie(driver.GetCookie()));
}

// Each thread keeps the names it wrote: a cleared cache must send every
// thread, and every driver a thread serves, back to the database.
TEST_F(DriverHostTest, ClearedNameCacheFindsTheNewVariableOnEveryThread) {
    constexpr int kDrivers = 6;  // more than one thread keeps apart
    std::vector<std::unique_ptr<CDriver>> drivers;
    for (int k = 0; k < kDrivers; ++k) drivers.push_back(std::make_unique<CDriver>());
    auto writeAll = [&](double x) {
        VARIANT raw;
        VariantInit(&raw);
        raw.vt = VT_R8;
        raw.dblVal = x;
        for (int round = 0; round < 2; ++round)
            for (auto& d : drivers)
                ASSERT_EQ(1, drivers::HostSetValue(d->GetCookie(), u"Level", &raw, nullptr, nullptr));
    };
    writeAll(10);
    std::thread([&] { writeAll(10); }).join();
    EXPECT_DOUBLE_EQ(1.0, level->GetValueAsDouble());

    // The database's variable of the name is replaced: the caches still
    // answer the old one until they are cleared.
    CDBVariableObj* old = level;
    level = Add(u"Level", enum_VAR_TYPE_DOUBLE);
    writeAll(20);
    EXPECT_DOUBLE_EQ(2.0, old->GetValueAsDouble());
    EXPECT_DOUBLE_EQ(0.0, level->GetValueAsDouble());
    for (auto& d : drivers) d->ClearNameCache();
    std::thread([&] { writeAll(30); }).join();
    EXPECT_DOUBLE_EQ(30.0, level->GetValueAsDouble());
    level->SetValueDouble(0, nullptr);
    writeAll(40);
    EXPECT_DOUBLE_EQ(40.0, level->GetValueAsDouble());
    EXPECT_DOUBLE_EQ(2.0, old->GetValueAsDouble());
    for (auto& d : drivers) EXPECT_EQ(level, d->FindVariable(u"Level"));
    delete old;
}

// A station asks for its names in the order of its cycle, which the cache
// tries first: names asked in any other order, or that share a beginning
// with the one it expects, must still reach their own variables.
TEST_F(DriverHostTest, NamesInAnyOrderReachTheirOwnVariables) {
    const std::u16string names[] = {u"Lev", u"Level2", u"Level22", u"L", u"Levels"};
    for (const auto& name : names) Add(name.c_str(), enum_VAR_TYPE_DOUBLE);
    std::vector<std::u16string> all(std::begin(names), std::end(names));
    all.push_back(u"Level");
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0},
        {1, 1, 2, 2, 0, 5}, {2, 0, 5, 3, 1, 4}, {5, 0, 1, 2},
    };
    const DWORD cookie = driver.GetCookie();
    double x = 0;
    auto writeOrders = [&] {
        for (const auto& order : orders)
            for (int k : order) {
                VARIANT raw;
                VariantInit(&raw);
                raw.vt = VT_R8;
                raw.dblVal = ++x;
                ASSERT_EQ(1, drivers::HostSetValue(cookie, all[k].c_str(), &raw, nullptr, nullptr));
                const CDBVariableObj* v = g_variables[all[k]];
                // Level scales its raw value by a tenth.
                EXPECT_DOUBLE_EQ(all[k] == u"Level" ? x / 10 : x, const_cast<CDBVariableObj*>(v)->GetValueAsDouble())
                    << plat::ToUtf8(all[k]);
            }
    };
    writeOrders();
    std::thread(writeOrders).join();
    // A name that only begins like a known one is not one of them.
    VARIANT raw;
    VariantInit(&raw);
    raw.vt = VT_R8;
    EXPECT_EQ(0, drivers::HostSetValue(cookie, u"Lev2", &raw, nullptr, nullptr));
    EXPECT_EQ(0, drivers::HostSetValue(cookie, u"Level222", &raw, nullptr, nullptr));
}

// A dynamic tag that is discarded stays behind undefined and another may
// take its name: the driver's cached name must not keep writing into the
// old one, on any thread.
TEST_F(DriverHostTest, DiscardedVariableIsNotWrittenThroughTheCache) {
    const DWORD cookie = driver.GetCookie();
    CDBVariableObj* old = Add(u"Dyn", enum_VAR_TYPE_DOUBLE);
    auto write = [&](double x) {
        VARIANT raw;
        VariantInit(&raw);
        raw.vt = VT_R8;
        raw.dblVal = x;
        return drivers::HostSetValue(cookie, u"Dyn", &raw, nullptr, nullptr);
    };
    ASSERT_EQ(1, write(1));
    std::thread([&] { EXPECT_EQ(1, write(2)); }).join();
    EXPECT_DOUBLE_EQ(2.0, old->GetValueAsDouble());

    // Discarded, nothing of the name yet: refused.
    old->Defined = false;
    g_variables.erase(u"Dyn");
    EXPECT_EQ(0, write(3));
    // A new tag of the name: this thread and the other one write into it.
    CDBVariableObj* now = Add(u"Dyn", enum_VAR_TYPE_DOUBLE);
    ASSERT_EQ(1, write(4));
    EXPECT_DOUBLE_EQ(4.0, now->GetValueAsDouble());
    std::thread([&] { EXPECT_EQ(1, write(5)); }).join();
    EXPECT_DOUBLE_EQ(5.0, now->GetValueAsDouble());
    EXPECT_EQ(now, driver.FindVariable(u"Dyn"));
    old->Defined = true;
    EXPECT_DOUBLE_EQ(2.0, old->GetValueAsDouble());
    delete old;
}

// Who changed the value, as the change's comment records it: the driver's
// description as its object information gives it, following a rename and
// every other driver the same thread writes for.
TEST_F(DriverHostTest, DeviceWritesNameTheirDriverAsItsObjectInfoSays) {
    CDriver other;
    driver.m_strName = u"Plc1";
    other.m_strName = u"Plc2";
    auto describe = [](CDriver& d) {
        CString name, typeText;
        const int number = d.GetObjectInfo(name, typeText, TRUE);
        CString text;
        text.Format(u"Object Type %s, %s, %u", name.GetString(), typeText.GetString(), UINT(number));
        return text;
    };
    EXPECT_EQ(CString(u"Object Type Plc1, Driver, 33"), describe(driver));
    VARIANT raw;
    VariantInit(&raw);
    raw.vt = VT_R8;
    for (int round = 0; round < 2; ++round) {
        for (CDriver* d : {&driver, &other, &other, &driver}) {
            raw.dblVal = round;
            ASSERT_EQ(1, drivers::HostSetValue(d->GetCookie(), u"Level", &raw, nullptr, nullptr));
            EXPECT_EQ(describe(*d), level->LastChangeComment);
            // The same write by way of the variable's own entry.
            ASSERT_TRUE(level->SetValue(&raw, d, TRUE));
            EXPECT_EQ(describe(*d), level->LastChangeComment);
        }
        driver.m_strName = u"Plc1 renamed";
    }
    EXPECT_EQ(CString(u"Object Type Plc1 renamed, Driver, 33"), level->LastChangeComment);
}

TEST_F(DriverHostTest, ArraysTravelAsBytes) {
    ASSERT_TRUE(words->SetBitValue(0x0102, 1, nullptr, 0));
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(1, drivers::HostGetValue(driver.GetCookie(), u"Words", &out));
    ASSERT_EQ(VT_ARRAY | VT_UI1, out.vt);
    LONG index = 2;
    BYTE b = 0;
    SafeArrayGetElement(out.parray, &index, &b);
    EXPECT_EQ(0x02, b);
    VariantClear(&out);
}

TEST_F(DriverHostTest, DriverHearsOthersChangesButNotItsOwn) {
    const DWORD cookie = driver.GetCookie();
    ASSERT_EQ(1, drivers::HostSetInUse(cookie, u"Level", 1));
    EXPECT_EQ(0, level->InUseCount);
    EXPECT_EQ(1, level->IOInUseCount);
    VARIANT raw;
    VariantInit(&raw);
    raw.vt = VT_R8;
    raw.dblVal = 100;
    ASSERT_EQ(1, drivers::HostSetValue(cookie, u"Level", &raw, nullptr, nullptr));
    EXPECT_TRUE(g_changed.empty());
    ASSERT_TRUE(level->SetValueDouble(20.0, nullptr));
    ASSERT_EQ(1u, g_changed.size());
    EXPECT_EQ("Level", g_changed[0]);
    ASSERT_EQ(1, drivers::HostSetInUse(cookie, u"Level", 0));
    EXPECT_EQ(0, level->IOInUseCount);
    EXPECT_TRUE(level->Requesters.IsEmpty());
}

}  // namespace
