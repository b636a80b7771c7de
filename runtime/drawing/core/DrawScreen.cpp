// The region (locale and UTC offset) a drawing object formats for: a client
// copy's own where it has one, the program's otherwise.
#include "platform/platform.h"

#include "runtime/drawing/core/DrawScreen.h"

#include "runtime/foundation/GlobalData.h"

ScreenRegion RegionOf(IDrawScreen* screen) {
    ScreenRegion region{GetGlobalData().LocaleName(), LONG(GetGlobalData().m_nUTCOffsetMinutes)};
    if (!screen || !screen->IsClientCopy()) return region;
    const IDrawScreen::ClientRegion client = screen->GetClientRegion();
    if (!client.locale.IsEmpty()) region.locale = client.locale;
    if (client.hasUtcOffset) region.utcOffsetMinutes = client.utcOffsetMinutes;
    return region;
}
