// CKeyStateSnapshot and CControlKeyState: whether Shift or Ctrl was held
// (and toggled) when the object was made.
#pragma once

#include "platform/win32/Types.h"

class CKeyStateSnapshot {
public:
    explicit CKeyStateSnapshot(int virtualKey = 16);
    int m_nVirtualKey;
    bool m_bDown;
    bool m_bToggled;
};

class CControlKeyState : public CKeyStateSnapshot {
public:
    CControlKeyState() : CKeyStateSnapshot(17) {}
};
