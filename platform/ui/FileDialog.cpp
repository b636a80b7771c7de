// The common file dialogs: a modal dialog of the window layer that lists a
// folder's entries through the file layer, filtered by the chosen pattern,
// and the framework's CFileDialog over it.
#include "platform/platform.h"

#include "platform/ui/FileDialog.h"
#include "platform/ui/DialogBox.h"
#include "platform/ui/Display.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

std::atomic<plat::FileDialogHook> g_hook{nullptr};
thread_local DWORD t_error = 0;

constexpr UINT kRunHook = WM_APP + 0x3F1;

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool LessNoCase(const std::u16string& a, const std::u16string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return Lower(x) < Lower(y); });
}

bool Match(const char16_t* n, const char16_t* ne, const char16_t* p, const char16_t* pe) {
    // Iterative wildcard match with one back-tracking point per "*".
    const char16_t *star = nullptr, *resume = nullptr;
    while (n != ne) {
        if (p != pe && (*p == u'?' || Lower(*p) == Lower(*n))) {
            ++n;
            ++p;
        } else if (p != pe && *p == u'*') {
            star = p++;
            resume = n;
        } else if (star) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p != pe && *p == u'*') ++p;
    return p == pe;
}

// "\a\b" and "x" -> "\a\b\x"; the root is "\".
std::u16string Join(const std::u16string& folder, const std::u16string& name) {
    if (folder.empty() || folder.back() == u'\\') return folder + name;
    return folder + u"\\" + name;
}

// Separators made "\", "." and ".." resolved; ".." stops at the root.
std::u16string Normalise(std::u16string path) {
    std::replace(path.begin(), path.end(), u'/', u'\\');
    std::u16string prefix;
    if (path.size() >= 2 && path[1] == u':') {
        prefix = path.substr(0, 2);
        path = path.substr(2);
    }
    std::vector<std::u16string> parts;
    size_t from = 0;
    while (from <= path.size()) {
        size_t to = path.find(u'\\', from);
        if (to == std::u16string::npos) to = path.size();
        const std::u16string part = path.substr(from, to - from);
        if (part == u"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        from = to + 1;
    }
    std::u16string out = prefix;
    for (const auto& p : parts) out += u"\\" + p;
    return out.empty() || out == prefix ? prefix + u"\\" : out;
}

// The folder's components as the disk spells them (a typed "sub" is "Sub").
std::u16string AsOnDisk(const std::u16string& folder) {
    std::u16string out;
    size_t from = 1;
    while (from < folder.size()) {
        size_t to = folder.find(u'\\', from);
        if (to == std::u16string::npos) to = folder.size();
        std::u16string part = folder.substr(from, to - from);
        WIN32_FIND_DATAW found{};
        HANDLE find = FindFirstFileW((out + u"\\" + part).c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            part = found.cFileName;
            FindClose(find);
        }
        out += u"\\" + part;
        from = to + 1;
    }
    return out.empty() ? u"\\" : out;
}

std::u16string Parent(const std::u16string& folder) {
    const size_t slash = folder.find_last_of(u'\\');
    if (slash == std::u16string::npos || slash == 0) return u"\\";
    return folder.substr(0, slash);
}

bool IsFolder(const std::u16string& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::u16string& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

struct Filter {
    std::u16string name, patterns;
};

struct Entry {
    std::u16string name;
    bool folder;
};

struct State {
    OPENFILENAMEW* ofn;
    bool save;
    std::vector<Filter> filters;
    size_t filter = 0;
    std::u16string custom;  // a pattern typed into the name field
    std::u16string folder = u"\\";
    std::vector<Entry> entries;
    std::u16string initialName;
    std::u16string result;
};

std::u16string CurrentPatterns(const State& s) {
    if (!s.custom.empty()) return s.custom;
    return s.filter < s.filters.size() ? s.filters[s.filter].patterns : u"*.*";
}

void FillList(HWND dlg, State& s) {
    SetDlgItemTextW(dlg, IDC_OFN_FOLDER, s.folder.c_str());
    HWND list = GetDlgItem(dlg, IDC_OFN_LIST);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    std::vector<Entry> folders, files;
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(Join(s.folder, u"*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        const std::u16string patterns = CurrentPatterns(s);
        do {
            const std::u16string name = found.cFileName;
            if (name == u"." || name == u"..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                folders.push_back({name, true});
            else if (plat::MatchFilePattern(name, patterns))
                files.push_back({name, false});
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    auto byName = [](const Entry& a, const Entry& b) { return LessNoCase(a.name, b.name); };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    s.entries.clear();
    if (s.folder != u"\\" && !(s.folder.size() == 3 && s.folder[1] == u':')) s.entries.push_back({u"..", true});
    s.entries.insert(s.entries.end(), folders.begin(), folders.end());
    s.entries.insert(s.entries.end(), files.begin(), files.end());
    for (const Entry& e : s.entries) {
        const std::u16string shown = e.folder ? u"[" + e.name + u"]" : e.name;
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    }
}

void Navigate(HWND dlg, State& s, const std::u16string& folder) {
    s.folder = folder.size() >= 2 && folder[1] == u':' ? folder : AsOnDisk(folder);
    FillList(dlg, s);
}

const Entry* Selected(HWND dlg, const State& s) {
    const LRESULT i = SendDlgItemMessageW(dlg, IDC_OFN_LIST, LB_GETCURSEL, 0, 0);
    if (i < 0 || static_cast<size_t>(i) >= s.entries.size()) return nullptr;
    return &s.entries[static_cast<size_t>(i)];
}

std::u16string NameField(HWND dlg) {
    char16_t text[MAX_PATH + 1] = {};
    GetDlgItemTextW(dlg, IDC_OFN_NAME, text, MAX_PATH);
    return std::u16string(plat::Trim(text));
}

void Tell(HWND dlg, const std::u16string& text, UINT type) {
    char16_t title[128] = {};
    GetWindowTextW(dlg, title, 127);
    MessageBoxW(dlg, text.c_str(), title, type);
}

// An entry of the list: a folder opens, a file is the choice.
bool TakeEntry(HWND dlg, State& s, const Entry& e);

// What OK does with the name field. True when the dialog ends.
bool Accept(HWND dlg, State& s) {
    const Entry* sel = Selected(dlg, s);
    if (sel && sel->folder && GetFocus() == GetDlgItem(dlg, IDC_OFN_LIST)) return TakeEntry(dlg, s, *sel);
    std::u16string typed = NameField(dlg);
    if (typed.empty()) return sel ? TakeEntry(dlg, s, *sel) : false;
    if (typed.find_first_of(u"*?") != std::u16string::npos) {
        s.custom = typed;
        FillList(dlg, s);
        return false;
    }
    const bool rooted = typed[0] == u'\\' || typed[0] == u'/' || (typed.size() >= 2 && typed[1] == u':');
    std::u16string full = Normalise(rooted ? typed : Join(s.folder, typed));
    if (IsFolder(full)) {
        SetDlgItemTextW(dlg, IDC_OFN_NAME, u"");
        Navigate(dlg, s, full);
        return false;
    }
    const size_t slash = full.find_last_of(u'\\');
    const std::u16string name = full.substr(slash + 1);
    const std::u16string defExt = s.ofn->lpstrDefExt ? s.ofn->lpstrDefExt : u"";
    if (!defExt.empty() && name.find(u'.') == std::u16string::npos && !IsFile(full)) full += u"." + defExt;
    const DWORD flags = s.ofn->Flags;
    const std::u16string folder = slash == 0 ? u"\\" : full.substr(0, slash);
    if ((flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !IsFolder(folder)) {
        Tell(dlg, full + u"\nPath does not exist.\nCheck the path and try again.", MB_OK | MB_ICONWARNING);
        return false;
    }
    const bool exists = IsFile(full);
    if ((flags & OFN_FILEMUSTEXIST) && !exists) {
        Tell(dlg, full + u"\nFile not found.\nCheck the file name and try again.", MB_OK | MB_ICONWARNING);
        return false;
    }
    if (s.save && (flags & OFN_OVERWRITEPROMPT) && exists) {
        char16_t title[128] = {};
        GetWindowTextW(dlg, title, 127);
        if (MessageBoxW(dlg, (full + u" already exists.\nDo you want to replace it?").c_str(), title,
                        MB_YESNO | MB_ICONWARNING) != IDYES)
            return false;
    }
    s.result = full;
    return true;
}

bool TakeEntry(HWND dlg, State& s, const Entry& e) {
    if (e.folder) {
        SetDlgItemTextW(dlg, IDC_OFN_NAME, u"");
        Navigate(dlg, s, e.name == u".." ? Parent(s.folder) : Normalise(Join(s.folder, e.name)));
        return false;
    }
    SetDlgItemTextW(dlg, IDC_OFN_NAME, e.name.c_str());
    return Accept(dlg, s);
}

INT_PTR CALLBACK DialogProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    auto* s = reinterpret_cast<State*>(GetWindowLongPtrW(dlg, DWLP_USER));
    if (msg == WM_INITDIALOG) {
        s = reinterpret_cast<State*>(l);
        SetWindowLongPtrW(dlg, DWLP_USER, l);
        HWND types = GetDlgItem(dlg, IDC_OFN_TYPES);
        for (const Filter& f : s->filters)
            SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.name.c_str()));
        SendMessageW(types, CB_SETCURSEL, s->filter, 0);
        FillList(dlg, *s);
        SetDlgItemTextW(dlg, IDC_OFN_NAME, s->initialName.c_str());
        if (g_hook.load()) PostMessageW(dlg, kRunHook, 0, 0);
        return TRUE;
    }
    if (!s) return FALSE;
    switch (msg) {
    case kRunHook:
        if (plat::FileDialogHook hook = g_hook.load()) hook(dlg);
        return TRUE;
    case WM_COMMAND: {
        const WORD id = LOWORD(w), code = HIWORD(w);
        if (id == IDOK) {
            if (Accept(dlg, *s)) EndDialog(dlg, IDOK);
        } else if (id == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
        } else if (id == IDC_OFN_LIST && code == LBN_SELCHANGE) {
            if (const Entry* e = Selected(dlg, *s); e && !e->folder)
                SetDlgItemTextW(dlg, IDC_OFN_NAME, e->name.c_str());
        } else if (id == IDC_OFN_LIST && code == LBN_DBLCLK) {
            if (const Entry* e = Selected(dlg, *s)) {
                const Entry copy = *e;  // the list is refilled by a folder
                if (TakeEntry(dlg, *s, copy)) EndDialog(dlg, IDOK);
            }
        } else if (id == IDC_OFN_TYPES && code == CBN_SELCHANGE) {
            const LRESULT i = SendDlgItemMessageW(dlg, IDC_OFN_TYPES, CB_GETCURSEL, 0, 0);
            if (i >= 0 && static_cast<size_t>(i) < s->filters.size()) {
                s->filter = static_cast<size_t>(i);
                s->custom.clear();
                FillList(dlg, *s);
            }
        }
        return TRUE;
    }
    default: return FALSE;
    }
}

std::vector<WORD> Template(const std::u16string& title, bool save) {
    const DWORD child = WS_CHILD | WS_VISIBLE;
    return plat::BuildDialogTemplate(
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | WS_VISIBLE, 0, 0, 260, 160, title, 8,
        u"Tahoma",
        {
            {child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 55, 122, 140, 12, IDC_OFN_NAME, u"Edit", u""},
            {child | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 5, 18, 250, 100, IDC_OFN_LIST, u"ListBox", u""},
            // The closed box's height: the list drops below it when opened.
            {child | WS_TABSTOP | CBS_DROPDOWNLIST, 55, 140, 140, 12, IDC_OFN_TYPES, u"ComboBox", u""},
            {child | WS_TABSTOP | BS_DEFPUSHBUTTON, 205, 121, 50, 14, IDOK, u"Button", save ? u"&Save" : u"&Open"},
            {child | WS_TABSTOP, 205, 139, 50, 14, IDCANCEL, u"Button", u"Cancel"},
            {child, 5, 5, 40, 10, 0xFFFF, u"Static", u"Look in:"},
            {child | SS_LEFT, 45, 5, 210, 10, IDC_OFN_FOLDER, u"Static", u""},
            {child, 5, 124, 48, 10, 0xFFFF, u"Static", u"File name:"},
            {child, 5, 142, 48, 10, 0xFFFF, u"Static", u"Files of type:"},
        });
}

BOOL RunFileDialog(LPOPENFILENAMEW ofn, bool save) {
    t_error = 0;
    if (!ofn || ofn->lStructSize < sizeof(OPENFILENAMEW) || !ofn->lpstrFile || ofn->nMaxFile == 0) {
        t_error = FNERR_INVALIDFILENAME;
        return FALSE;
    }
    const std::u16string title = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? u"Save As" : u"Open");
    if (!g_hook.load() && !plat::DisplayRunning()) {
        std::fprintf(stderr, "FileDialog [%s] no display to ask: Cancel\n", plat::ToUtf8(title).c_str());
        return FALSE;
    }
    State s;
    s.ofn = ofn;
    s.save = save;
    // Pairs of texts up to an empty name; a name without its pattern ends
    // the list.
    for (const char16_t* p = ofn->lpstrFilter; p && *p;) {
        Filter f;
        f.name = p;
        p += f.name.size() + 1;
        if (!*p) break;
        f.patterns = p;
        p += f.patterns.size() + 1;
        s.filters.push_back(f);
    }
    if (s.filters.empty()) s.filters.push_back({u"All Files (*.*)", u"*.*"});
    s.filter = ofn->nFilterIndex ? std::min<size_t>(ofn->nFilterIndex - 1, s.filters.size() - 1) : 0;

    // The initial folder: the given one, else the initial name's folder.
    // The initial name ends at its NUL or at the buffer's end.
    std::u16string initialName(ofn->lpstrFile, ofn->nMaxFile);
    initialName.resize(std::min(initialName.find(u'\0'), size_t(ofn->nMaxFile - 1)));
    std::u16string namePart = initialName;
    const size_t slash = initialName.find_last_of(u"\\/");
    if (slash != std::u16string::npos) {
        const std::u16string folder = Normalise(slash == 0 ? u"\\" : initialName.substr(0, slash));
        if (IsFolder(folder)) s.folder = folder;
        namePart = initialName.substr(slash + 1);
    }
    if (ofn->lpstrInitialDir && ofn->lpstrInitialDir[0] && IsFolder(Normalise(ofn->lpstrInitialDir)))
        s.folder = Normalise(ofn->lpstrInitialDir);
    if (namePart.find_first_of(u"*?") != std::u16string::npos) {
        s.custom = namePart;
        namePart.clear();
    }

    const std::vector<WORD> t = Template(title, save);
    HWND owner = ofn->hwndOwner;
    if (!owner)
        if (CWnd* main = AfxGetMainWnd()) owner = main->GetSafeHwnd();
    s.initialName = namePart;
    const INT_PTR r = DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(t.data()), owner, &DialogProc,
                                              reinterpret_cast<LPARAM>(&s));
    if (r == -1) {
        t_error = 0xFFFF;  // the dialog could not be made
        return FALSE;
    }
    if (r != IDOK) return FALSE;
    if (s.result.size() + 1 > ofn->nMaxFile) {
        t_error = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    std::copy(s.result.begin(), s.result.end(), ofn->lpstrFile);
    ofn->lpstrFile[s.result.size()] = 0;
    const size_t nameAt = s.result.find_last_of(u'\\') + 1;
    const size_t dot = s.result.find_last_of(u'.');
    ofn->nFileOffset = static_cast<WORD>(nameAt);
    ofn->nFileExtension = static_cast<WORD>(dot != std::u16string::npos && dot >= nameAt ? dot + 1 : s.result.size());
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
        const std::u16string name = s.result.substr(nameAt);
        const size_t n = std::min<size_t>(name.size(), ofn->nMaxFileTitle - 1);
        std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n), ofn->lpstrFileTitle);
        ofn->lpstrFileTitle[n] = 0;
    }
    ofn->nFilterIndex = static_cast<DWORD>(s.filter + 1);
    return TRUE;
}

}  // namespace

namespace plat {
void SetFileDialogHook(FileDialogHook hook) { g_hook.store(hook); }
DWORD FileDialogError() { return t_error; }

bool MatchFilePattern(const std::u16string& name, const std::u16string& patterns) {
    size_t from = 0;
    while (from <= patterns.size()) {
        size_t to = patterns.find(u';', from);
        if (to == std::u16string::npos) to = patterns.size();
        const std::u16string p = std::u16string(plat::Trim(patterns.substr(from, to - from)));
        if (p == u"*.*" || (!p.empty() && Match(name.data(), name.data() + name.size(), p.data(), p.data() + p.size())))
            return true;
        from = to + 1;
    }
    return false;
}
}  // namespace plat

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) { return RunFileDialog(ofn, false); }
BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) { return RunFileDialog(ofn, true); }

// ---- CFileDialog ------------------------------------------------------------

CFileDialog::CFileDialog(BOOL open, LPCWSTR defExt, LPCWSTR fileName, DWORD flags, LPCWSTR filter, CWnd* parent, DWORD)
    : m_bOpenFileDialog(open), m_pParentWnd(parent) {
    // "name|pattern|...||" becomes the record's "name\0pattern\0...\0\0".
    if (filter) {
        m_filter = filter;
        std::replace(m_filter.begin(), m_filter.end(), u'|', u'\0');
    }
    m_filter.push_back(u'\0');
    m_filter.push_back(u'\0');
    m_defExt = defExt ? defExt : u"";
    m_file.assign(MAX_PATH + 1, u'\0');
    if (fileName) {
        const std::u16string f(fileName);
        std::copy(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(f.size(), MAX_PATH)),
                  m_file.begin());
    }
    m_title.assign(MAX_PATH + 1, u'\0');
    m_ofn.lStructSize = sizeof(OPENFILENAMEW);
    m_ofn.lpstrFilter = filter ? m_filter.c_str() : nullptr;
    m_ofn.nFilterIndex = 1;
    m_ofn.lpstrFile = m_file.data();
    m_ofn.nMaxFile = MAX_PATH + 1;
    m_ofn.lpstrFileTitle = m_title.data();
    m_ofn.nMaxFileTitle = MAX_PATH + 1;
    m_ofn.lpstrDefExt = defExt ? m_defExt.c_str() : nullptr;
    m_ofn.Flags = flags | OFN_EXPLORER;
}

CFileDialog::~CFileDialog() = default;

INT_PTR CFileDialog::DoModal() {
    if (!m_ofn.hwndOwner) {
        CWnd* owner = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
        m_ofn.hwndOwner = owner ? owner->GetSafeHwnd() : nullptr;
    }
    const BOOL ok = m_bOpenFileDialog ? GetOpenFileNameW(&m_ofn) : GetSaveFileNameW(&m_ofn);
    return ok ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const { return CString(m_ofn.lpstrFile); }

CString CFileDialog::GetFileName() const {
    const CString path = GetPathName();
    return path.Mid(m_ofn.nFileOffset);
}

CString CFileDialog::GetFileExt() const {
    const CString path = GetPathName();
    if (m_ofn.nFileExtension == 0 || m_ofn.nFileExtension >= path.GetLength()) return CString();
    return path.Mid(m_ofn.nFileExtension);
}

CString CFileDialog::GetFileTitle() const {
    const CString name = GetFileName();
    const int dot = name.ReverseFind(u'.');
    return dot < 0 ? name : name.Left(dot);
}

CString CFileDialog::GetFolderPath() const {
    const CString path = GetPathName();
    if (m_ofn.nFileOffset <= 1) return CString(u"\\");
    return path.Left(m_ofn.nFileOffset - 1);
}
