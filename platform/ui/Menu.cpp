// Menus: the menu table, the item functions, TrackPopupMenu (shown by
// PopupMenu.cpp, or answered by the chooser), and CMenu.
#include "platform/platform.h"

#include "platform/ui/Menu.h"

#include "platform/ui/ControlsInternal.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

struct Item {
    UINT flags = 0;  // MF_GRAYED, MF_CHECKED, MF_SEPARATOR, MF_POPUP ...
    UINT_PTR id = 0;
    std::u16string text;
    HMENU sub = nullptr;
};
struct Menu {
    std::vector<Item> items;
    bool popup = false;
};

struct Menus {
    std::mutex lock;
    std::unordered_map<HMENU, Menu> table;
    uintptr_t next = 0x30000;
};
Menus& M() {
    static Menus* m = new Menus;
    return *m;
}

std::atomic<plat::PopupMenuChooser> g_chooser{nullptr};

HMENU Make(bool popup) {
    std::lock_guard<std::mutex> g(M().lock);
    M().next += 4;
    HMENU h = reinterpret_cast<HMENU>(M().next);
    M().table[h].popup = popup;
    return h;
}

Menu* Find(HMENU h) {  // under the lock
    auto it = M().table.find(h);
    return it == M().table.end() ? nullptr : &it->second;
}

// The item a position or command names; by command the pop-ups are
// searched too.
Item* Locate(HMENU h, UINT pos, UINT flags, HMENU* owner = nullptr, size_t* index = nullptr) {
    Menu* m = Find(h);
    if (!m) return nullptr;
    if (flags & MF_BYPOSITION) {
        if (pos >= m->items.size()) return nullptr;
        if (owner) *owner = h;
        if (index) *index = pos;
        return &m->items[pos];
    }
    for (size_t i = 0; i < m->items.size(); ++i) {
        Item& it = m->items[i];
        if (!(it.flags & MF_POPUP) && it.id == pos) {
            if (owner) *owner = h;
            if (index) *index = i;
            return &it;
        }
        if ((it.flags & MF_POPUP) && it.sub && it.sub != h)
            if (Item* found = Locate(it.sub, pos, flags, owner, index)) return found;
    }
    return nullptr;
}

Item MakeItem(UINT flags, UINT_PTR id, LPCWSTR text) {
    Item it;
    it.flags = flags & ~(MF_BYPOSITION | MF_APPEND | MF_CHANGE | MF_DELETE | MF_REMOVE);
    if (flags & MF_POPUP)
        it.sub = reinterpret_cast<HMENU>(id);
    else
        it.id = id;
    if (!(flags & (MF_SEPARATOR | MF_OWNERDRAW)) && text) it.text = text;
    return it;
}

void DestroyLocked(HMENU h) {
    auto it = M().table.find(h);
    if (it == M().table.end()) return;
    const std::vector<Item> items = it->second.items;
    M().table.erase(it);
    for (const Item& i : items)
        if ((i.flags & MF_POPUP) && i.sub) DestroyLocked(i.sub);
}

}  // namespace

namespace plat {
void SetPopupMenuChooser(PopupMenuChooser c) { g_chooser = c; }
namespace ui {
bool HasPopupMenuChooser() { return g_chooser.load() != nullptr; }
}  // namespace ui
}  // namespace plat

HMENU CreateMenu() { return Make(false); }
HMENU CreatePopupMenu() { return Make(true); }

BOOL DestroyMenu(HMENU h) {
    std::lock_guard<std::mutex> g(M().lock);
    if (!Find(h)) return FALSE;
    DestroyLocked(h);
    return TRUE;
}

BOOL IsMenu(HMENU h) {
    std::lock_guard<std::mutex> g(M().lock);
    return Find(h) ? TRUE : FALSE;
}

BOOL AppendMenuW(HMENU h, UINT flags, UINT_PTR id, LPCWSTR text) {
    std::lock_guard<std::mutex> g(M().lock);
    Menu* m = Find(h);
    if (!m || ((flags & MF_POPUP) && !Find(reinterpret_cast<HMENU>(id)))) return FALSE;
    m->items.push_back(MakeItem(flags, id, text));
    return TRUE;
}

BOOL InsertMenuW(HMENU h, UINT pos, UINT flags, UINT_PTR id, LPCWSTR text) {
    std::lock_guard<std::mutex> g(M().lock);
    Menu* m = Find(h);
    if (!m) return FALSE;
    HMENU owner = h;
    size_t index = m->items.size();
    if (!Locate(h, pos, flags, &owner, &index)) {
        owner = h;  // a position past the end, or no such command: appended
        index = Find(h)->items.size();
    }
    Menu* target = Find(owner);
    target->items.insert(target->items.begin() + static_cast<std::ptrdiff_t>(index), MakeItem(flags, id, text));
    return TRUE;
}

BOOL ModifyMenuW(HMENU h, UINT pos, UINT flags, UINT_PTR id, LPCWSTR text) {
    std::lock_guard<std::mutex> g(M().lock);
    Item* it = Locate(h, pos, flags);
    if (!it) return FALSE;
    *it = MakeItem(flags, id, text);
    return TRUE;
}

BOOL RemoveMenu(HMENU h, UINT pos, UINT flags) {
    std::lock_guard<std::mutex> g(M().lock);
    HMENU owner = nullptr;
    size_t index = 0;
    if (!Locate(h, pos, flags, &owner, &index)) return FALSE;
    auto& items = Find(owner)->items;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    return TRUE;
}

BOOL DeleteMenu(HMENU h, UINT pos, UINT flags) {
    HMENU sub = nullptr;
    {
        std::lock_guard<std::mutex> g(M().lock);
        Item* it = Locate(h, pos, flags);
        if (!it) return FALSE;
        if (it->flags & MF_POPUP) sub = it->sub;
    }
    if (!RemoveMenu(h, pos, flags)) return FALSE;
    if (sub) DestroyMenu(sub);
    return TRUE;
}

int GetMenuItemCount(HMENU h) {
    std::lock_guard<std::mutex> g(M().lock);
    Menu* m = Find(h);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU h, int pos) {
    std::lock_guard<std::mutex> g(M().lock);
    Item* it = pos < 0 ? nullptr : Locate(h, static_cast<UINT>(pos), MF_BYPOSITION);
    if (!it || (it->flags & MF_POPUP)) return static_cast<UINT>(-1);
    return static_cast<UINT>(it->id);
}

HMENU GetSubMenu(HMENU h, int pos) {
    std::lock_guard<std::mutex> g(M().lock);
    Item* it = pos < 0 ? nullptr : Locate(h, static_cast<UINT>(pos), MF_BYPOSITION);
    return it && (it->flags & MF_POPUP) ? it->sub : nullptr;
}

UINT GetMenuState(HMENU h, UINT id, UINT flags) {
    std::lock_guard<std::mutex> g(M().lock);
    Item* it = Locate(h, id, flags);
    if (!it) return static_cast<UINT>(-1);
    UINT state = it->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP | MF_DEFAULT);
    if (it->flags & MF_POPUP) {
        Menu* sub = Find(it->sub);
        state |= (sub ? static_cast<UINT>(sub->items.size()) : 0) << 8;
    }
    return state;
}

int GetMenuStringW(HMENU h, UINT id, LPWSTR buf, int max, UINT flags) {
    std::lock_guard<std::mutex> g(M().lock);
    Item* it = Locate(h, id, flags);
    if (!it) return 0;
    if (!buf || max <= 0) return static_cast<int>(it->text.size());
    const size_t n = std::min(it->text.size(), static_cast<size_t>(max - 1));
    std::copy_n(it->text.data(), n, buf);
    buf[n] = 0;
    return static_cast<int>(n);
}

BOOL EnableMenuItem(HMENU h, UINT id, UINT enable) {
    std::lock_guard<std::mutex> g(M().lock);
    Item* it = Locate(h, id, enable);
    if (!it) return -1;
    const UINT old = it->flags & (MF_GRAYED | MF_DISABLED);
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(old);
}

DWORD CheckMenuItem(HMENU h, UINT id, UINT check) {
    std::lock_guard<std::mutex> g(M().lock);
    Item* it = Locate(h, id, check);
    if (!it) return static_cast<DWORD>(-1);
    const DWORD old = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

BOOL TrackPopupMenu(HMENU h, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    if (!IsMenu(h) || (owner && !IsWindow(owner))) return FALSE;
    if (owner && !(flags & TPM_NONOTIFY)) SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(h), 0);
    auto chooser = g_chooser.load();
    UINT chosen = 0;
    if (chooser)
        chosen = chooser(h, x, y);
    else if (plat::PopupMenusShown())
        chosen = plat::ui::TrackPopupOnScreen(h, flags, POINT{x, y}, owner, nullptr).command;
    if (chosen) {
        // Only an enabled command of this menu (or its pop-ups) counts.
        std::lock_guard<std::mutex> g(M().lock);
        Item* it = Locate(h, chosen, MF_BYCOMMAND);
        if (!it || (it->flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR))) chosen = 0;
    }
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    if (chosen && owner) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return TRUE;
}

// ---- CMenu ----------------------------------------------------------------------

namespace {
// A temporary CMenu of FromHandle stands for a menu it does not own.
struct TempMenu : CMenu {
    ~TempMenu() override { m_hMenu = nullptr; }
};
thread_local std::unordered_map<HMENU, std::unique_ptr<TempMenu>> t_tempMenus;
}  // namespace

CMenu::~CMenu() {
    // A CMenu owns a menu it made or was given; temporary ones do not.
    if (m_hMenu) ::DestroyMenu(m_hMenu);
}

CMenu* PASCAL CMenu::FromHandle(HMENU h) {
    if (!h) return nullptr;
    auto& slot = t_tempMenus[h];
    if (!slot) slot = std::make_unique<TempMenu>();
    slot->m_hMenu = h;
    return slot.get();
}

BOOL CMenu::Attach(HMENU h) {
    if (m_hMenu || !::IsMenu(h)) return FALSE;
    m_hMenu = h;
    return TRUE;
}

HMENU CMenu::Detach() {
    HMENU h = m_hMenu;
    m_hMenu = nullptr;
    return h;
}

BOOL CMenu::CreateMenu() { return Attach(::CreateMenu()); }
BOOL CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }

BOOL CMenu::DestroyMenu() {
    if (!m_hMenu) return FALSE;
    return ::DestroyMenu(Detach());
}
