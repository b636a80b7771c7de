// Runs the process in the time zone given (a POSIX TZ text) and puts the
// previous one back. The variable database's system variable thread
// refreshes the station's UTC offset from the zone every second, so a test
// that sets an offset must run in a zone that has it.
#pragma once

#include "platform/win32/Calendar.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace testutil {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_saved = old;
        setenv("TZ", zone, 1);
        tzset();
        plat::NoteTimeZoneChange();
    }
    ~ScopedTimeZone() {
        if (m_saved)
            setenv("TZ", m_saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        plat::NoteTimeZoneChange();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    // One hour east of UTC, no daylight saving: an offset of 60 minutes.
    static constexpr const char* kOneHourEast = "<+01>-1";

private:
    std::optional<std::string> m_saved;
};

}  // namespace testutil
