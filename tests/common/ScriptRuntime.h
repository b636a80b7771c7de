// The application's state in which project scripts run: the runtime active
// and the script engine registered, as start-up leaves them; both are
// restored when the scope ends.
#pragma once

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"

namespace testutil {

class ScopedScriptRuntime {
public:
    explicit ScopedScriptRuntime(bool active = true, bool engine = true)
        : m_active(GetAppRunFlags().RuntimeActive.load()), m_engine(GetGlobalData().m_bScriptEnginePresent) {
        GetAppRunFlags().RuntimeActive = active;
        GetGlobalData().m_bScriptEnginePresent = engine;
    }
    ~ScopedScriptRuntime() {
        GetAppRunFlags().RuntimeActive = m_active;
        GetGlobalData().m_bScriptEnginePresent = m_engine;
    }
    ScopedScriptRuntime(const ScopedScriptRuntime&) = delete;
    ScopedScriptRuntime& operator=(const ScopedScriptRuntime&) = delete;

private:
    bool m_active, m_engine;
};

}  // namespace testutil
