// The notification area of the process.
#include "platform/platform.h"

#include "platform/ui/Shell.h"

#include <algorithm>
#include <mutex>

namespace {

// Keeps the notification icons in one list for the process, where window and id together name an
// icon. Shell_NotifyIconW changes the list, NotifyIcons hands out a copy, and the two functions at
// the end switch adding on or off, or empty the list and tell the windows. One lock guards both
// the list and the running flag.
struct Area {
    std::mutex lock;
    std::vector<plat::NotifyIcon> icons;
    bool running = true;
};
Area& A() {
    // Allocated once and never deleted, so code that runs during exit can still use the area.
    static Area* a = new Area;
    return *a;
}

std::vector<plat::NotifyIcon>::iterator Locate(Area& a, HWND h, UINT id) {
    return std::find_if(a.icons.begin(), a.icons.end(),
                        [&](const plat::NotifyIcon& i) { return i.hwnd == h && i.id == id; });
}

void Apply(plat::NotifyIcon& icon, const NOTIFYICONDATAW& d) {
    if (d.uFlags & NIF_MESSAGE) icon.callbackMessage = d.uCallbackMessage;
    if (d.uFlags & NIF_ICON) icon.icon = d.hIcon;
    if (d.uFlags & NIF_TIP) {
        // A tip that fills all 64 characters without a terminator is taken whole, as the search
        // stops at the array's end.
        const auto* end = std::find(d.szTip, d.szTip + 64, u'\0');
        icon.tip.assign(d.szTip, end);
    }
}

}  // namespace

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW d) {
    if (!d) return FALSE;
    Area& a = A();
    std::lock_guard<std::mutex> g(a.lock);
    auto it = Locate(a, d->hWnd, d->uID);
    switch (message) {
    case NIM_ADD:
        // Only adding looks at running; with the area off, icons already in the list can still be
        // modified and deleted.
        if (!a.running || it != a.icons.end() || !IsWindow(d->hWnd)) return FALSE;
        a.icons.emplace_back();
        a.icons.back().hwnd = d->hWnd;
        a.icons.back().id = d->uID;
        Apply(a.icons.back(), *d);
        return TRUE;
    case NIM_MODIFY:
        if (it == a.icons.end()) return FALSE;
        Apply(*it, *d);
        return TRUE;
    case NIM_DELETE:
        if (it == a.icons.end()) return FALSE;
        a.icons.erase(it);
        return TRUE;
    default: return FALSE;
    }
}

namespace plat {

std::vector<NotifyIcon> NotifyIcons() {
    std::lock_guard<std::mutex> g(A().lock);
    return A().icons;
}

void SetNotificationAreaRunning(bool running) {
    std::lock_guard<std::mutex> g(A().lock);
    A().running = running;
}

void RestartNotificationArea() {
    {
        std::lock_guard<std::mutex> g(A().lock);
        A().icons.clear();
        A().running = true;
    }
    const UINT created = RegisterWindowMessageW(u"TaskbarCreated");
    EnumWindows(
        [](HWND h, LPARAM m) -> BOOL {
            PostMessageW(h, static_cast<UINT>(m), 0, 0);
            return TRUE;
        },
        static_cast<LPARAM>(created));
}

}  // namespace plat
