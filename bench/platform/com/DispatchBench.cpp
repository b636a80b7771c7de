// Cost of a property get through IDispatch::Invoke, by DISPID against a
// direct virtual call, and by name against a case-blind lookup of the name
// in a hash map followed by the same call (the peers); prints the ratios.
#include "platform/platform.h"

#include <benchmark/benchmark.h>

#include "bench/common/TimesReporter.h"

#include <cstdio>
#include <string>
#include <unordered_map>

namespace {

// Measures what late binding costs against two plain C++ peers: a virtual call for Invoke by
// DISPID, and a hash-map search plus that call for the read by name. All four benchmarks read the
// same member, each on an object of its own. The reporter collects their times under the benchmark
// names, and main divides each Invoke time by that of its peer.
class CBenchTarget : public CCmdTarget {
public:
    CBenchTarget() { EnableAutomation(); }
    virtual LONG GetValue() { return m_value; }
    void SetValue(LONG v) { m_value = v; }
    LONG Other(LONG a) { return a; }
    LONG m_value = 42;
    DECLARE_DISPATCH_MAP()
};

// The position in the map, counted from 1, is the DISPID, so Value as the fourth entry has to
// match kValue. The ids table in BM_MapLookupAndCall repeats these numbers by hand.
BEGIN_DISPATCH_MAP(CBenchTarget, CCmdTarget)
DISP_FUNCTION(CBenchTarget, "Other", Other, VT_I4, VTS_I4)
DISP_PROPERTY(CBenchTarget, "Count", m_value, VT_I4)
DISP_FUNCTION(CBenchTarget, "Again", Other, VT_I4, VTS_I4)
DISP_PROPERTY_EX(CBenchTarget, "Value", GetValue, SetValue, VT_I4)
END_DISPATCH_MAP()

constexpr DISPID kValue = 4;

void BM_DirectVirtualCall(benchmark::State& state) {
    auto* obj = new CBenchTarget;
    CBenchTarget* volatile target = obj;
    for (auto _ : state) benchmark::DoNotOptimize(target->GetValue());
    obj->InternalRelease();
}
BENCHMARK(BM_DirectVirtualCall);

void BM_InvokePropertyGetById(benchmark::State& state) {
    auto* obj = new CBenchTarget;
    IDispatch* disp = obj->GetIDispatch(FALSE);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    for (auto _ : state) {
        disp->Invoke(kValue, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.lVal);
    }
    // GetIDispatch(FALSE) added no reference, so this one Release gives back the reference from
    // new.
    disp->Release();
}
BENCHMARK(BM_InvokePropertyGetById);

void BM_InvokePropertyGetByName(benchmark::State& state) {
    auto* obj = new CBenchTarget;
    IDispatch* disp = obj->GetIDispatch(FALSE);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    // The lower-case name differs from the map's Value, so the lookup has to ignore case to find
    // it.
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"value")};
    for (auto _ : state) {
        DISPID id = 0;
        disp->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        disp->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.lVal);
    }
    disp->Release();
}
BENCHMARK(BM_InvokePropertyGetByName);

void BM_MapLookupAndCall(benchmark::State& state) {
    auto* obj = new CBenchTarget;
    CBenchTarget* volatile target = obj;
    const std::unordered_map<std::u16string, DISPID> ids{
        {u"other", 1}, {u"count", 2}, {u"again", 3}, {u"value", kValue}};
    const std::u16string asked = u"value";
    std::u16string key;
    for (auto _ : state) {
        // Each turn starts again from the asked name, because the loop below folds key in place.
        // It folds A to Z only, which is enough for these names.
        key = asked;
        for (char16_t& c : key)
            if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        const auto it = ids.find(key);
        benchmark::DoNotOptimize(it->second == kValue ? target->GetValue() : 0);
    }
    obj->InternalRelease();
}
BENCHMARK(BM_MapLookupAndCall);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchutil::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    // A benchmark that did not run reads as 0, so these tests keep zero out of the divisors. With
    // 60 ns for Invoke and 2 ns for the direct call, 30.0 is printed.
    if (t["BM_DirectVirtualCall"] > 0 && t["BM_MapLookupAndCall"] > 0)
        std::printf("ratio: Invoke by DISPID takes %.1f times a direct virtual call (peer); by name %.1f times a "
                    "hash-map lookup of the name and the call (peer)\n",
                    t["BM_InvokePropertyGetById"] / t["BM_DirectVirtualCall"],
                    t["BM_InvokePropertyGetByName"] / t["BM_MapLookupAndCall"]);
    benchmark::Shutdown();
    return 0;
}
