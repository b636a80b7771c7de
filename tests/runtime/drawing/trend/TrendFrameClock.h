// The present of the trends' time frames, fixed for the life of a test's
// object.
#pragma once

#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"

namespace trendtest {

inline COleDateTime g_frameNow;

struct FixedClock {
    explicit FixedClock(const COleDateTime& now) {
        g_frameNow = now;
        CDrawTrendObj::SetFrameClock([] { return g_frameNow; });
    }
    ~FixedClock() { CDrawTrendObj::SetFrameClock(nullptr); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;
};

}  // namespace trendtest
