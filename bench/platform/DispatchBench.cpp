// Cost of a property get through IDispatch::Invoke, by DISPID and by name,
// against a direct virtual call.
#include "platform/platform.h"

#include <benchmark/benchmark.h>

namespace {

// Times the read of one LONG in three ways: a virtual call, Invoke with a known DISPID, and
// GetIDsOfNames followed by Invoke. Every benchmark creates its own object before the timed loop
// and gives up its one reference after it. The dispatch map and kValue must agree, because the run
// by DISPID never looks the name up.
class CBenchTarget : public CCmdTarget {
public:
    CBenchTarget() { EnableAutomation(); }
    virtual LONG GetValue() { return m_value; }
    void SetValue(LONG v) { m_value = v; }
    LONG Other(LONG a) { return a; }
    LONG m_value = 42;
    DECLARE_DISPATCH_MAP()
};

// Entries without an explicit DISPID are numbered from 1 by position, so Value, the fourth,
// matches kValue; reordering them would make the run by DISPID use another member.
BEGIN_DISPATCH_MAP(CBenchTarget, CCmdTarget)
    DISP_FUNCTION(CBenchTarget, "Other", Other, VT_I4, VTS_I4)
    DISP_PROPERTY(CBenchTarget, "Count", m_value, VT_I4)
    DISP_FUNCTION(CBenchTarget, "Again", Other, VT_I4, VTS_I4)
    DISP_PROPERTY_EX(CBenchTarget, "Value", GetValue, SetValue, VT_I4)
END_DISPATCH_MAP()

constexpr DISPID kValue = 4;

void BM_DirectVirtualCall(benchmark::State& state)
{
    auto* obj = new CBenchTarget;
    // The volatile pointer is reloaded each turn, so the compiler cannot resolve the virtual call
    // in advance.
    CBenchTarget* volatile target = obj;
    for (auto _ : state)
        benchmark::DoNotOptimize(target->GetValue());
    obj->InternalRelease();
}
BENCHMARK(BM_DirectVirtualCall);

void BM_InvokePropertyGetById(benchmark::State& state)
{
    auto* obj = new CBenchTarget;
    IDispatch* disp = obj->GetIDispatch(FALSE);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    for (auto _ : state) {
        disp->Invoke(kValue, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
        benchmark::DoNotOptimize(result.lVal);
    }
    disp->Release();
}
BENCHMARK(BM_InvokePropertyGetById);

void BM_InvokePropertyGetByName(benchmark::State& state)
{
    auto* obj = new CBenchTarget;
    IDispatch* disp = obj->GetIDispatch(FALSE);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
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

}  // namespace
