// The Escape key's state for loops that let the user abort them.
#include "platform/platform.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/EscapeKeyState.h"

CEscapeKeyState::CEscapeKeyState() : m_nVirtKey(VK_ESCAPE) {
    const SHORT state = GetKeyState(static_cast<int>(m_nVirtKey));
    m_bDown = state < 0;
    m_bToggled = (state & 1) != 0;
    // The asynchronous state remembers a press until someone asks; a tap
    // from long before (the Escape that closed a dialog) must not abort the
    // loop that starts now.
    GetAsyncKeyState(static_cast<int>(m_nVirtKey));
}

bool CEscapeKeyState::IsKeyDown() const { return GetAsyncKeyState(static_cast<int>(m_nVirtKey)) != 0; }
