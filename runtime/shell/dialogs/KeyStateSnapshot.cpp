// The state of a key (down, toggled), read when the snapshot is made.
#include "platform/platform.h"

#include "runtime/shell/dialogs/KeyStateSnapshot.h"

#include "platform/ui/ui.h"

CKeyStateSnapshot::CKeyStateSnapshot(int virtualKey) : m_nVirtualKey(virtualKey) {
    const SHORT state = ::GetKeyState(virtualKey);
    m_bDown = state < 0;
    m_bToggled = (state & 1) != 0;
}
