// The in-use manager of one station: the names the host declared in use and
// the changes not yet applied, which a station applies in batches once no
// new name has come for the offset time; and the host's system-variable
// names that are declared in use in dynamic mode.
#pragma once

#include "driver/lib/Platform.h"
#include "driver/lib/SettingsModel.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace shmi_driver_lib {

class InUseManager {
public:
    InUseManager(ISystem& clock, IEvent& wakeEvent, const SettingsMap& settings);

    void SetInUse(const std::string& name, bool inUse);
    void RefreshAll();
    void TakePending(std::map<std::string, uint8_t>& out);
    bool IsDue();
    bool HasPending();
    void ApplyNow();
    // Milliseconds until the deadline (0 when passed); false without
    // pending changes.
    bool TimeToDeadline(uint64_t now, uint64_t& ms);
    bool IsInUse(const std::string& name);

private:
    ISystem& m_clock;
    IEvent& m_wakeEvent;
    std::set<std::string> m_inUseNames;
    std::map<std::string, uint8_t> m_pending;
    std::unique_ptr<ICriticalSection> m_lock;
    uint64_t m_deadline = 0;
    uint64_t m_offsetTime;
    bool m_applyNow = false;
};

// True when the text from the name's first ":" is a system-variable name.
bool IsSystemVariableTag(const std::string& name);

}  // namespace shmi_driver_lib
