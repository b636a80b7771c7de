// A pin on a worker held by another thread, as a thread that is still using
// the worker holds it: the worker's stop is refused until the pin goes.
#pragma once

#include "platform/platform.h"

#include "runtime/foundation/SafeWinThreadPointer.h"
#include "tests/common/WaitUntil.h"

#include <atomic>
#include <thread>

namespace testutil {

class HeldPin {
public:
    explicit HeldPin(CSafeWinThreadPointer* worker)
        : m_holder([this, worker] {
              CLockThreadPointer pin(worker);
              m_pinned = pin.IsPinned() != FALSE;
              m_ready = true;
              while (!m_release) Sleep(1);
          }) {
        WaitUntil([&] { return m_ready.load(); }, 10000);
    }
    ~HeldPin() { Release(); }
    HeldPin(const HeldPin&) = delete;
    HeldPin& operator=(const HeldPin&) = delete;

    bool Pinned() const { return m_pinned; }
    void Release() {
        m_release = true;
        if (m_holder.joinable()) m_holder.join();
    }

private:
    std::atomic<bool> m_ready{false}, m_release{false}, m_pinned{false};
    std::thread m_holder;
};

}  // namespace testutil
