// Window words, text and properties.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/ui/WindowTable.h"

#include <algorithm>

using namespace plat::ui;

// ---- Window words -----------------------------------------------------------

LONG_PTR GetWindowLongPtrW(HWND h, int index) {
    std::lock_guard<std::mutex> g(Lock());
    Window* w = FindOrFail(h);
    if (!w) return 0;
    switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWL_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWL_USERDATA: return w->userData;
    case GWL_ID: return w->id;
    default: break;
    }
    if (index >= 0 && index % static_cast<int>(sizeof(LONG_PTR)) == 0 &&
        static_cast<size_t>(index) / sizeof(LONG_PTR) < w->extra.size())
        return w->extra[static_cast<size_t>(index) / sizeof(LONG_PTR)];
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG_PTR SetWindowLongPtrW(HWND h, int index, LONG_PTR value) {
    LONG_PTR old = 0;
    bool styleChange = false;
    DWORD oldStyle = 0;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = FindOrFail(h);
        if (!w) return 0;
        switch (index) {
        case GWL_WNDPROC:
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            return old;
        case GWL_HINSTANCE:
            old = reinterpret_cast<LONG_PTR>(w->instance);
            w->instance = reinterpret_cast<HINSTANCE>(value);
            return old;
        case GWL_HWNDPARENT:
            old = reinterpret_cast<LONG_PTR>(w->owner);
            if (!w->parent) w->owner = reinterpret_cast<HWND>(value);
            return old;
        case GWL_STYLE:
            oldStyle = w->style;
            old = static_cast<LONG>(w->style);
            // Visibility changes through ShowWindow only.
            w->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
            styleChange = true;
            break;
        case GWL_EXSTYLE:
            old = static_cast<LONG>(w->exStyle);
            w->exStyle = static_cast<DWORD>(value);
            return old;
        case GWL_USERDATA:
            old = w->userData;
            w->userData = value;
            return old;
        case GWL_ID:
            old = w->id;
            w->id = value;
            return old;
        default:
            if (index >= 0 && index % static_cast<int>(sizeof(LONG_PTR)) == 0 &&
                static_cast<size_t>(index) / sizeof(LONG_PTR) < w->extra.size()) {
                LONG_PTR& slot = w->extra[static_cast<size_t>(index) / sizeof(LONG_PTR)];
                old = slot;
                slot = value;
                return old;
            }
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
    }
    if (styleChange) {
        struct STYLESTRUCT {
            DWORD oldStyle, newStyle;
        } ss{oldStyle, static_cast<DWORD>(value)};
        Send(h, WM_STYLECHANGED, static_cast<WPARAM>(GWL_STYLE), reinterpret_cast<LPARAM>(&ss));
    }
    return old;
}

LONG GetWindowLongW(HWND h, int index) { return static_cast<LONG>(GetWindowLongPtrW(h, index)); }
LONG SetWindowLongW(HWND h, int index, LONG v) { return static_cast<LONG>(SetWindowLongPtrW(h, index, v)); }

// ---- Text and properties ----------------------------------------------------

BOOL SetWindowTextW(HWND h, LPCWSTR s) {
    if (!IsWindow(h)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return Send(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND h, LPWSTR buf, int max) {
    if (!buf || max <= 0) return 0;
    buf[0] = 0;
    DWORD tid = 0;
    std::u16string text;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = FindOrFail(h);
        if (!w) return 0;
        tid = w->tid;
        text = w->text;
    }
    // Another thread's window is not asked: its text is read as it is, so a
    // hung owner cannot hang the caller.
    if (tid == GetCurrentThreadId())
        return static_cast<int>(Send(h, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buf)));
    const size_t n = std::min(text.size(), static_cast<size_t>(max - 1));
    std::copy_n(text.data(), n, buf);
    buf[n] = 0;
    return static_cast<int>(n);
}

int GetWindowTextLengthW(HWND h) {
    DWORD tid = 0;
    size_t len = 0;
    {
        std::lock_guard<std::mutex> g(Lock());
        Window* w = Find(h);
        if (!w) return 0;
        tid = w->tid;
        len = w->text.size();
    }
    if (tid == GetCurrentThreadId()) return static_cast<int>(Send(h, WM_GETTEXTLENGTH));
    return static_cast<int>(len);
}

BOOL SetDlgItemTextW(HWND dlg, int id, LPCWSTR s) {
    HWND c = GetDlgItem(dlg, id);
    return c ? SetWindowTextW(c, s) : FALSE;
}

UINT GetDlgItemTextW(HWND dlg, int id, LPWSTR s, int max) {
    HWND c = GetDlgItem(dlg, id);
    if (!c) {
        if (s && max > 0) s[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(c, s, max));
}

BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL bSigned) {
    std::u16string text;
    if (bSigned && static_cast<int>(value) < 0) {
        text = u"-";
        value = 0u - value;
    }
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value);
    text += digits;
    return SetDlgItemTextW(dlg, id, text.c_str());
}

UINT GetDlgItemInt(HWND dlg, int id, BOOL* ok, BOOL bSigned) {
    if (ok) *ok = FALSE;
    char16_t buf[64];
    if (!GetDlgItemTextW(dlg, id, buf, 64) && !GetDlgItem(dlg, id)) return 0;
    const char16_t* p = buf;
    while (*p == u' ') ++p;
    bool neg = false;
    if (bSigned && *p == u'-') {
        neg = true;
        ++p;
    }
    if (*p < u'0' || *p > u'9') return 0;
    uint64_t v = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - u'0');
        if (v > (bSigned ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
    }
    while (*p == u' ') ++p;
    if (*p) return 0;
    if (bSigned && !neg && v > 0x7FFFFFFFull) return 0;
    if (ok) *ok = TRUE;
    return neg ? static_cast<UINT>(0u - static_cast<UINT>(v)) : static_cast<UINT>(v);
}

namespace {
std::u16string PropKey(LPCWSTR s) {
    if (IS_INTRESOURCE(s)) return u"#" + std::u16string(1, static_cast<char16_t>(reinterpret_cast<ULONG_PTR>(s)));
    std::u16string k = s;
    plat::MakeUpper(k);
    return k;
}
}  // namespace

BOOL SetPropW(HWND h, LPCWSTR s, HANDLE data) {
    if (!s) return FALSE;
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    if (!w) return FALSE;
    w->props[PropKey(s)] = data;
    return TRUE;
}

HANDLE GetPropW(HWND h, LPCWSTR s) {
    if (!s) return nullptr;
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    if (!w) return nullptr;
    auto it = w->props.find(PropKey(s));
    return it == w->props.end() ? nullptr : it->second;
}

HANDLE RemovePropW(HWND h, LPCWSTR s) {
    if (!s) return nullptr;
    std::lock_guard<std::mutex> g(Lock());
    Window* w = Find(h);
    if (!w) return nullptr;
    auto it = w->props.find(PropKey(s));
    if (it == w->props.end()) return nullptr;
    HANDLE d = it->second;
    w->props.erase(it);
    return d;
}
