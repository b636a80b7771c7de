// Connection points and reference counts used from several threads at once.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Has several threads connect a sink, fire events and disconnect on one shared connection point,
// then checks that no sink or reference is left behind. The source and the sinks are owned by the
// test and count references without deleting themselves, so their counts can be read after the
// threads have joined.
DEFINE_GUID(DIID_TickEvents, 0x5A1F0003, 0x1111, 0x2222, 0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66);

// Lives on the test's stack, so Release only lowers the count and the object must outlive the
// threads that use it.
class Source final : public IConnectionPointContainer {
public:
    Source() : events(this, DIID_TickEvents) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = riid == IID_IUnknown || riid == IID_IConnectionPointContainer ? this : nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ref.Add(); }
    STDMETHODIMP_(ULONG) Release() override { return ref.Release(); }
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** e) override {
        plat::ConnectionPoint* p[] = {&events};
        return plat::EnumConnectionPointsOf(p, 1, e);
    }
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** cp) override {
        plat::ConnectionPoint* p[] = {&events};
        return plat::FindConnectionPointIn(p, 1, riid, cp);
    }
    plat::RefCount ref;
    plat::ConnectionPoint events;
};

// Ignores the event's arguments, which lets the test fire with null parameters, and just counts
// the calls.
class TickSink final : public IDispatch {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID_TickEvents ? this : nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ref.Add(); }
    STDMETHODIMP_(ULONG) Release() override { return ref.Release(); }
    STDMETHODIMP GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        // Several threads may call the same sink at once, so the counter is atomic. Relaxed order
        // is enough, as the total is read after the threads have joined.
        calls.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }
    plat::RefCount ref;
    std::atomic<int> calls{0};
};

TEST(ConnectionPoint, AdviseFireUnadviseFromManyThreads) {
    Source source;
    constexpr int kThreads = 4, kFires = 200;
    // Created at full size up front, so the addresses given to Advise stay valid; the atomic
    // member also makes sinks impossible to copy or move.
    std::vector<TickSink> sinks(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            DWORD cookie = 0;
            // A failed ASSERT leaves just this lambda, so the other threads carry on.
            ASSERT_EQ(source.events.Advise(&sinks[t], &cookie), S_OK);
            for (int i = 0; i < kFires; ++i) source.events.Fire(1, nullptr);
            ASSERT_EQ(source.events.Unadvise(cookie), S_OK);
        });
    for (std::thread& th : threads) th.join();
    for (TickSink& s : sinks) {
        // Each sink hears at least its own thread's events.
        EXPECT_GE(s.calls.load(), kFires);
        EXPECT_EQ(s.ref.Value(), 1u);
    }
    EXPECT_EQ(source.events.SinkCount(), 0u);
    EXPECT_EQ(source.ref.Value(), 1u);
}

}  // namespace
