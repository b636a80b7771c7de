// What the entry pads share: the pad font read from the settings and the
// template of a pad built with it.
#include "platform/platform.h"

#include "runtime/shell/dialogs/EntryPads.h"

#include "platform/ui/ui.h"
#include "runtime/foundation/SettingsProfile.h"

PadFont ReadPadFont(const char16_t* faceKey, const char16_t* sizeKey, int sizeClass) {
    CSettingsProfile& profile = GetSettingsProfile();
    PadFont font;
    font.face = profile.GetProfileString(u"General", faceKey, u"MS Sans Serif");
    const int byClass = sizeClass == 1 ? 8 : sizeClass == 2 ? 20 : 14;
    font.points = static_cast<WORD>(profile.GetProfileInt(u"General", sizeKey, byClass));
    return font;
}

LPCDLGTEMPLATE BuildPadTemplate(std::vector<WORD>& store, short x, short y, short cx, short cy, const char16_t* caption,
                                const PadFont& font, const std::vector<plat::DialogItemSpec>& items) {
    store = plat::BuildDialogTemplate(WS_POPUP | WS_CAPTION | DS_MODALFRAME, x, y, cx, cy, caption, font.points,
                                      font.face.GetString(), items);
    return reinterpret_cast<LPCDLGTEMPLATE>(store.data());
}

plat::DialogItemSpec PadKey(WORD id, short x, short y, short cx, const char16_t* caption, DWORD extraStyle) {
    return {static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON) | extraStyle,
            x,
            y,
            cx,
            13,
            id,
            u"Button",
            caption};
}

plat::DialogItemSpec PadStatic(WORD id, short x, short y, short cx, short cy, const char16_t* caption) {
    return {static_cast<DWORD>(WS_CHILD | WS_VISIBLE | SS_LEFT), x, y, cx, cy, id, u"Static", caption};
}

plat::DialogItemSpec PadField(WORD id, short x, short y, short cx, short cy) {
    return {static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL),
            x,
            y,
            cx,
            cy,
            id,
            u"Edit",
            u""};
}

void PlaceCaret(HWND field, int pos) {
    ::SendMessageW(field, EM_SETSEL, static_cast<WPARAM>(pos), static_cast<LPARAM>(pos));
    ::SendMessageW(field, EM_SCROLLCARET, 0, 0);
    ::SetFocus(field);
}

void FocusPadField(HWND pad, int field) {
    HWND f = ::GetDlgItem(pad, field);
    if (f && ::GetFocus() != f) ::SetFocus(f);
}
