// CEscapeKeyState: the Escape key as a long loop sees it, so that the user
// can cut the loop short.
#pragma once

#include "platform/win32/Types.h"

class CEscapeKeyState {
public:
    // Takes the key's state now: held (sign bit) and toggled (low bit); a
    // press before now no longer counts.
    CEscapeKeyState();

    // Polled on every round of the loop: true while the key is held or was
    // pressed since the last poll (or the construction).
    bool IsKeyDown() const;

    DWORD m_nVirtKey;
    bool m_bDown;
    bool m_bToggled;
};
