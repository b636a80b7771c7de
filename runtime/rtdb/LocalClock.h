// The local time that stamps values, statistics and in-use marks. Writers ask
// for it on every change, so it is read without the C library's time-zone
// lock on all but the first call of each second.
#pragma once

#include "platform/mfc/OleDateTime.h"

namespace rtdb {
COleDateTime LocalNow();
}
