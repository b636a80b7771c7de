// Several threads on one variable at once: device writers, a user-side
// writer and a screen that marks and releases the variable while the others
// write. Run under the sanitizers, it shows races on the value, the quality
// and the requester list.
#include "platform/platform.h"

#include "tests/runtime/rtdb/RecordTestSupport.h"

#include "runtime/drivers/Driver.h"

#include <atomic>
#include <thread>

using namespace rtdbtest;

namespace {

class ConcurrentAccessTest : public RecordTest {};

class CCountingListener : public CListener {
public:
    void OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater*) override {
        VARIANT v;
        VariantInit(&v);
        variable->GetValue(&v, FALSE);  // listeners may read inside the call
        VariantClear(&v);
        calls.fetch_add(1);
    }
    std::atomic<int> calls{0};
};

TEST_F(ConcurrentAccessTest, WritersMarksAndListenersShareOneVariable) {
    CDBVariableObj* v = MakeVariable(enum_VAR_TYPE_DWORD, true, 8);
    v->StatisticData = true;
    ASSERT_TRUE(v->InitValue());
    CCountingListener steady, flicker;
    v->SetInUse(TRUE, &steady, 0, nullptr, TRUE);
    CDriver driver;
    constexpr int kWrites = 2000;
    std::atomic<bool> writing{true};
    std::thread markers([&] {
        while (writing.load()) {
            v->SetInUse(TRUE, &flicker, 0, nullptr, TRUE);
            v->SetInUse(FALSE, &flicker, 0, nullptr, TRUE);
        }
    });
    std::thread writers[3];
    for (int t = 0; t < 3; ++t) {
        writers[t] = std::thread([&, t] {
            for (int i = 0; i < kWrites; ++i) {
                VARIANT x = MakeI4(t * kWrites + i + 1);
                const WORD q = (i % 7) ? QUALITY_GOOD : QUALITY_BAD;
                if (t == 0)
                    v->SetValue(&x, nullptr, FALSE);
                else
                    v->SetValue(&x, &driver, TRUE, &q);
            }
        });
    }
    for (auto& w : writers) w.join();
    writing = false;
    markers.join();
    EXPECT_GT(steady.calls.load(), 0);
    EXPECT_EQ(1, v->InUseCount);
    EXPECT_EQ(1, v->Requesters.GetCount());
    EXPECT_DOUBLE_EQ(3.0 * kWrites, v->Statistics[STAT_TOTAL]->Updates);
    v->SetInUse(FALSE, &steady, 0, nullptr, TRUE);
}

}  // namespace
