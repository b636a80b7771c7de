// The bitmap numbers of the viewer windows' button icons. Each button has
// three sizes, largest first (32, 24 and 16 pixels); the alarm buttons that
// follow the selection have a greyed set for their disabled state. The
// pictures are drawn by code when the drawing kinds are registered.
#pragma once

#include "platform/win32/Types.h"

namespace viewericons {

// Alarm window button b (bar order), set 0 enabled or 1 disabled, size i.
inline constexpr UINT kAlarmIconBase = 1900;
constexpr UINT AlarmIcon(int button, int set, int size) {
    return kAlarmIconBase + UINT(button) * 6 + UINT(set) * 3 + UINT(size);
}
inline constexpr int kAlarmButtons = 8;

inline constexpr UINT kRefresh[3] = {1597, 1595, 1594};
inline constexpr UINT kFilter[3] = {1618, 1620, 1619};

}  // namespace viewericons
