// The key that the driver's automation clients present to InitDriver. It is
// not a secret: it only tells a client written for this driver from one that
// is not, so the driver and its clients share this one constant.
#pragma once

namespace tarkon {

// 36 characters in GUID form without braces; compared exactly, case
// significant.
inline constexpr char16_t kDriverAutomationKey[] = u"6B0F3C2E-94A1-4D57-8E2B-3F71C0A9D514";

}  // namespace tarkon
