// Text narrowing of the library-bound application.
#include "platform/platform.h"

#include "driver/app/SolvaneHmiDriverApp.h"

std::string NarrowLowBytes(const char16_t* text) {
    std::string s;
    if (!text) return s;
    for (const char16_t* p = text; *p; ++p) s.push_back(char(uint8_t(*p)));
    return s;
}
