// The project's string tables: the files of each language, the active
// language remembered beside the project, the switch and what it refreshes,
// and the lookups in both directions with "@(id)" references.
#include "platform/platform.h"

#include "runtime/app/ProjectStrings.h"
#include "runtime/foundation/DamagedFile.h"

#include "runtime/app/User.h"
#include "runtime/app/UserManager.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "platform/ui/Paint.h"
#include "platform/ui/WinUser.h"
#include "runtime/shell/frames/ScreenFrames.h"

#include <algorithm>
#include <atomic>

namespace {

// Keeps a project's texts per language as id-to-text tables read from markup files beside the
// project, and answers lookups from memory. A switch loads the new table into a local map, swaps
// it in under the lock, records the choice in the active-string file, hands the language to the
// loaded children and repaints. A lookup tries the user's table first, then the project table,
// then "@(id)" references or the parent document. Files are read with the lock released, and since
// the lock is a plain std::mutex, code holding it must not call a method that takes it again.
constexpr UINT IDS_OPEN_FAILED = 343;
constexpr UINT WM_PRIVATE_LANGUAGE_CHANGED = 0x850C;

std::u16string Key(const CString& text) { return std::u16string(text.GetString()); }

// The project path lower-cased, without ".hmiprj".
CString ProjectStem(const CString& projectPath) {
    CString path = projectPath;
    // Replace is case-sensitive, so lowering first lets "C:\P\Plant.HMIPRJ" lose its ending and
    // become "c:\p\plant".
    path.MakeLower();
    path.Replace(u".hmiprj", u"");
    return path;
}

// A backslash followed by "n" in a table text is a line break.
CString ExpandLineBreaks(const CString& text) {
    CString out = text;
    out.Replace(u"\\n", u"\r\n");
    return out;
}

// The names of the "@(name)" references, left to right; an opening without
// its ")" ends the scan.
std::vector<CString> References(const CString& text) {
    std::vector<CString> names;
    int from = 0;
    for (;;) {
        const int open = text.Find(u"@(", from);
        if (open < 0) break;
        const int close = text.Find(u')', open + 2);
        if (close < 0) break;
        // For "Motor @(m1)" open is 6 and close is 10, so Mid(8, 2) yields "m1".
        names.push_back(text.Mid(open + 2, close - open - 2));
        from = close + 1;
    }
    return names;
}

// Forwards lookups to whichever document is installed and answers FALSE while there is none. The
// pointer is not owned; it is atomic so that installing and removing need no lock against lookups.
class CDocumentStrings : public IProjectStrings {
public:
    BOOL GetStringFromID(const CString& id, CString& text) override {
        CWdeDoc* document = current.load();
        return document && document->GetStringFromID(id, text);
    }
    std::atomic<CWdeDoc*> current{nullptr};
};

CDocumentStrings& DocumentStrings() {
    static CDocumentStrings strings;
    return strings;
}

}  // namespace

void InstallProjectStringServices(CWdeDoc* document) {
    // The document is stored before the interface is installed, so a lookup arriving through it
    // already finds a document.
    DocumentStrings().current.store(document);
    InstallProjectStrings(&DocumentStrings());
}

void RemoveProjectStringServices(CWdeDoc* document) {
    CWdeDoc* expected = document;
    // The exchange succeeds only while this document is still the current one. If document B was
    // installed after A, removing A changes nothing and B keeps answering. The second test leaves
    // a different installed implementation in place.
    if (DocumentStrings().current.compare_exchange_strong(expected, nullptr) &&
        GetProjectStrings() == &DocumentStrings())
        InstallProjectStrings(nullptr);
}

// ---- Files -------------------------------------------------------------------------------

CString CWdeDoc::GetStringTablePath(const CString& language) const {
    return ProjectStem(m_strPathName) + u"string." + language;
}

CString CWdeDoc::GetActiveStringPath() const {
    CString path = m_strPathName;
    path.MakeLower();
    path.Replace(u".hmiprj", u".ActStr");
    // Lowered again because the replacement has just put the capitals of ".ActStr" into the path.
    path.MakeLower();
    return path;
}

// The languages are found from file names alone: for "c:\p\plant.hmiprj" the prefix is
// "c:\p\plantstring.", so "plantstring.de" yields "de". No table is opened, and an unsaved project
// has no languages.
void CWdeDoc::EnumLanguages(std::vector<CString>& languages) {
    languages.clear();
    if (m_strPathName.IsEmpty()) return;
    const CString prefix = GetStringTablePath(CString());
    // The name a table file has without its language: the prefix's file part
    // without the final ".".
    CString stem = prefix.Left(prefix.GetLength() - 1);
    const int slash = stem.ReverseFind(u'\\');
    if (slash >= 0) stem = stem.Mid(slash + 1);
    WIN32_FIND_DATAW found{};
    const CString pattern = prefix + u"*";
    HANDLE search = FindFirstFileW(pattern.GetString(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const CString name(found.cFileName);
        const int dot = name.ReverseFind(u'.');
        if (dot < 0) continue;
        // The wildcard also matches "plantstring.old.de", whose part before the last dot is
        // "plantstring.old" and so is skipped. Case is ignored because the stem was lowered while
        // the name on disk may not be.
        if (name.Left(dot).CompareNoCase(stem) != 0) continue;
        const CString language = name.Mid(dot + 1);
        if (!language.IsEmpty()) languages.push_back(language);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // The order matters beyond display: ReadActiveLanguage falls back to the first entry, so
    // sorting makes that choice independent of the directory order.
    std::sort(languages.begin(), languages.end(), [](const CString& a, const CString& b) { return a.Compare(b) < 0; });
}

CString CWdeDoc::GetActiveLanguage() {
    const CString path = m_strPathName.IsEmpty() ? CString() : GetActiveStringPath();
    {
        std::lock_guard guard(m_strings->lock);
        // The remembered value counts only for the path it was read for, so a document whose path
        // changes reads again.
        if (m_strings->activeKnown && m_strings->activeFor == path) return m_strings->active;
    }
    const CString language = ReadActiveLanguage(path);
    std::lock_guard guard(m_strings->lock);
    m_strings->activeKnown = true;
    m_strings->activeFor = path;
    m_strings->active = language;
    return language;
}

CString CWdeDoc::ReadActiveLanguage(const CString& path) {
    // An empty path means the project has no file yet; it skips to the fallback, which then finds
    // no languages and gives an empty string.
    if (!path.IsEmpty()) {
        markup::CMarkupArchive ar(0);
        if (ar.Open(path.GetString(), false)) {
            CString language;
            bool valid = false;
            if (ar.FindElem(u"ActiveString")) {
                valid = true;
                ar.IntoElem();
                if (ar.FindElem(u"LastActive")) language = ar.GetData();
                ar.OutOfElem();
            }
            ar.Close();
            if (!valid) ReportDamagedFile(path, u"the first language is used");
            // A file that is well formed but names no language also falls through to the first
            // language, without a damage report.
            if (!language.IsEmpty()) return language;
        } else if (IsFilePresent(path)) {
            ReportDamagedFile(path, u"the first language is used");
        }
    }
    std::vector<CString> languages;
    EnumLanguages(languages);
    return languages.empty() ? CString() : languages.front();
}

// TRUE with an empty map means there was nothing to read: the file did not open or has no
// "strings" element. FALSE means the section's CLSID was refused or reading threw. Callers keep
// their old table on FALSE but replace it on TRUE, even with an empty one.
BOOL CWdeDoc::LoadStringTable(const CString& path, StringMap& map) {
    map.clear();
    CGlobalData& g = GetGlobalData();
    try {
        markup::CMarkupArchive ar(0);
        if (!ar.Open(path.GetString(), false)) {
            g.LogSystemMessage(IDS_OPEN_FAILED, LOG_COLOUR_MESSAGE, path);
            return TRUE;
        }
        if (!ar.FindElem(u"strings")) {
            ar.Close();
            return TRUE;
        }
        ar.IntoElem();
        // Items gather in a local map, so the caller's map stays empty until the CLSID check has
        // passed. A key that occurs twice keeps its last value.
        StringMap read;
        if (ar.FindElem(u"list")) {
            ar.IntoElem();
            while (ar.FindElem(u"item")) read[Key(ar.GetAttrib(u"key"))] = ar.GetAttrib(u"value");
            ar.OutOfElem();
        }
        GUID clsid{};
        if (ar.FindElem(u"CLSID")) {
            // Parsed separately so that a failed conversion leaves clsid zeroed, as if the element
            // were absent; CheckSectionCLSID decides about that value.
            GUID parsed{};
            if (SUCCEEDED(CLSIDFromString(ar.GetData().GetString(), &parsed))) clsid = parsed;
        }
        ar.OutOfElem();
        ar.Close();
        if (!CheckSectionCLSID(clsid)) return FALSE;
        map.swap(read);
        return TRUE;
    } catch (CException* e) {
        // MFC exceptions are thrown by pointer, and the handler that swallows one has to delete
        // it.
        e->Delete();
    } catch (const std::exception&) {}
    map.clear();
    g.LogSystemMessage(IDS_OPEN_FAILED, LOG_COLOUR_MESSAGE, path);
    return FALSE;
}

// ---- The switch --------------------------------------------------------------------------

CUser* CWdeDoc::StringUser(CUser* given) {
    // A null result tells the callers to use the project table alone. That is the case when the
    // runtime is not active, the document has no users or no user is active.
    if (given) return given;
    if (!GetAppRunFlags().RuntimeActive.load() || !m_pUsers) return nullptr;
    return m_pUsers->GetActiveUser();
}

// A null language reloads the current one without recording a choice, and a given one is also
// remembered for the user and in the file. With a user, only that user's table is replaced and the
// project table stays as it was.
BOOL CWdeDoc::SetActiveLanguage(const CString* language, BOOL force, CUser* givenUser) {
    CUser* user = StringUser(givenUser);
    // Asked before the lock is taken, because GetActiveLanguage locks the same mutex.
    CString current = GetActiveLanguage();
    bool targetEmpty;
    {
        std::lock_guard guard(m_strings->lock);
        if (user) {
            const CString userLanguage =
                user->m_strLanguageInUse.IsEmpty() ? user->GetLanguage() : user->m_strLanguageInUse;
            if (!userLanguage.IsEmpty()) current = userLanguage;
            auto it = m_strings->users.find(user);
            // An entry under the same address but with another full name belongs to an earlier
            // user and counts as empty.
            targetEmpty =
                it == m_strings->users.end() || it->second.owner != user->GetFullName() || it->second.table.empty();
        } else {
            targetEmpty = m_strings->project.empty();
        }
    }
    // The shortcut needs a filled table: asking for "de" while "de" is current but its table is
    // empty still loads the file.
    if (!force && language && *language == current && !targetEmpty) return TRUE;
    const CString load = language ? *language : current;
    if (load.IsEmpty()) return FALSE;
    StringMap table;
    if (!LoadStringTable(GetStringTablePath(load), table)) return FALSE;
    {
        std::lock_guard guard(m_strings->lock);
        if (user) {
            auto& entry = m_strings->users[user];
            entry.owner = user->GetFullName();
            // After the swap the local map holds the old table, which is freed when the function
            // returns, outside the lock.
            entry.table.swap(table);
            if (language) user->m_strLanguageInUse = *language;
        } else {
            m_strings->project.swap(table);
        }
    }
    if (language) {
        const CString path = GetActiveStringPath();
        markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
        if (ar.Open(path.GetString(), false)) {
            ar.AddElem(u"ActiveString");
            ar.IntoElem();
            ar.AddElem(u"LastActive", language->GetString());
            ar.OutOfElem();
            ar.Close();
        }
        // The switch holds whether or not the file could be written.
        std::lock_guard guard(m_strings->lock);
        m_strings->activeKnown = true;
        m_strings->activeFor = path;
        m_strings->active = *language;
    }
    // Every loaded child follows with its own table of that language.
    for (const auto& [entry, child] : GetLoadedChildren())
        if (child && child != this) child->SetActiveLanguage(language, FALSE, nullptr);
    RefreshAfterLanguageSwitch();
    return TRUE;
}

void CWdeDoc::RefreshAfterLanguageSwitch() {
    HWND mainWnd = static_cast<HWND>(GetGlobalData().m_pMainWnd);
    // Posted rather than sent, so the switching thread does not wait for the main window.
    if (mainWnd) PostMessageW(mainWnd, WM_PRIVATE_LANGUAGE_CHANGED, 0, 0);
    HWND redraw = GetDesktopWindow();
    if (!redraw && mainWnd) redraw = GetParent(mainWnd) ? GetParent(mainWnd) : mainWnd;
    if (redraw) RedrawWindow(redraw, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_INTERNALPAINT | RDW_UPDATENOW);
    // Screens repaint with the new texts through the colour-change notice
    // their frames pass down; only the main thread owns those windows.
    if (GetCurrentThreadId() != GetGlobalData().m_dwUIThreadId) return;
    auto notify = [](HWND parent) {
        // EnumChildWindows also descends into the children of children, but the parent itself gets
        // no message.
        EnumChildWindows(
            parent,
            [](HWND child, LPARAM) -> BOOL {
                SendMessageW(child, WM_SYSCOLORCHANGE, 0, 0);
                return TRUE;
            },
            0);
    };
    if (mainWnd) notify(mainWnd);
    // Screens in windows of their own are no children of the main window:
    // they are repainted and notified through the frame list.
    for (CChildNotMDIFrame* frame : GetOwnWindowFrames()) {
        HWND window = frame ? frame->GetSafeHwnd() : nullptr;
        if (!window) continue;
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
        notify(window);
    }
}

// Loads the language set for the user, unless a filled table of that user is already there in
// whatever language. An empty table does not count as loaded, so the file is tried again on the
// next call.
BOOL CWdeDoc::LoadUserLanguageTable(CUser* user) {
    if (!user) return FALSE;
    {
        std::lock_guard guard(m_strings->lock);
        auto it = m_strings->users.find(user);
        if (it != m_strings->users.end() && it->second.owner == user->GetFullName() && !it->second.table.empty())
            return TRUE;
    }
    const CString language = user->GetLanguage();
    if (language.IsEmpty()) return FALSE;
    StringMap table;
    if (!LoadStringTable(GetStringTablePath(language), table)) return FALSE;
    std::lock_guard guard(m_strings->lock);
    auto& entry = m_strings->users[user];
    entry.owner = user->GetFullName();
    entry.table.swap(table);
    return TRUE;
}

void CWdeDoc::ClearUserStringTable(CUser* user) {
    std::lock_guard guard(m_strings->lock);
    // The pointer serves only as a key and is not dereferenced; a user without a table is no
    // error.
    m_strings->users.erase(user);
}

void CWdeDoc::SetStyleSource(const CString& language, const CString& source) {
    std::lock_guard guard(m_strings->lock);
    m_strings->styleSources[Key(language)] = source;
}

// ---- Lookups -----------------------------------------------------------------------------

namespace {

// The user's table when it is filled and still the user's.
const CWdeDoc::StringMap* UserTable(ProjectStringTables& tables, const CUser* user) {
    // The result points into the shared tables, so the caller must hold the lock for as long as it
    // uses it.
    if (!user) return nullptr;
    auto it = tables.users.find(user);
    if (it == tables.users.end() || it->second.table.empty() || it->second.owner != user->GetFullName()) return nullptr;
    return &it->second.table;
}

}  // namespace

BOOL CWdeDoc::GetStringFromID(const CString& id, CString& text, CUser* givenUser) {
    CUser* user = StringUser(givenUser);
    {
        std::lock_guard guard(m_strings->lock);
        const CString* found = nullptr;
        if (const StringMap* own = UserTable(*m_strings, user)) {
            auto it = own->find(Key(id));
            if (it != own->end()) found = &it->second;
        }
        if (!found) {
            auto it = m_strings->project.find(Key(id));
            if (it != m_strings->project.end()) found = &it->second;
        }
        if (found) {
            // Line breaks are expanded on the way out and the table keeps the stored form.
            // References inside a found text are returned as they stand.
            text = ExpandLineBreaks(*found);
            // An entry with an empty text shows its id instead of nothing.
            if (text.IsEmpty()) text = id;
            return TRUE;
        }
    }
    // The lock has been released here, which the recursive calls below and the parent's lookup
    // rely on.
    const std::vector<CString> names = References(id);
    if (names.empty()) {
        // The parent gets no user and picks its own. Only an id without references goes up
        // directly; the names in a composite id reach the parent through the recursion.
        if (m_pParent) return m_pParent->GetStringFromID(id, text, nullptr);
        return FALSE;
    }
    // Each name is shorter than the id, so the expansion always ends.
    CString result = id;
    // With "n1" stored as "Pump", "@(n1) @(x)" becomes "Pump @(x)" if "x" is unknown: the
    // unresolved reference stays visible and the result is still TRUE. Replace handles all
    // occurrences at once, so a repeated name finds nothing left to do.
    for (const CString& name : names) {
        CString replacement;
        if (GetStringFromID(name, replacement, user) && !replacement.IsEmpty())
            result.Replace(CString(u"@(") + name + u")", replacement);
    }
    text = result;
    return TRUE;
}

BOOL CWdeDoc::GetIDFromString(const CString& text, CString& id, CUser* givenUser) {
    CUser* user = StringUser(givenUser);
    std::lock_guard guard(m_strings->lock);
    const StringMap* own = UserTable(*m_strings, user);
    // The user's table comes first, so its id wins when both tables contain the text.
    for (const StringMap* table : {own, static_cast<const StringMap*>(&m_strings->project)}) {
        if (!table) continue;
        for (const auto& [key, value] : *table) {
            // Compared exactly with the stored form, in which a line break is still a backslash
            // and "n".
            if (value == text) {
                id = CString(key.c_str());
                return TRUE;
            }
        }
    }
    return FALSE;
}

// Looks at this document's tables only; unlike GetStringFromID it neither resolves references nor
// asks the parent.
BOOL CWdeDoc::HasStringID(const CString& id, CUser* givenUser) {
    CUser* user = StringUser(givenUser);
    std::lock_guard guard(m_strings->lock);
    if (const StringMap* own = UserTable(*m_strings, user); own && own->count(Key(id))) return TRUE;
    return m_strings->project.count(Key(id)) ? TRUE : FALSE;
}

CString CWdeDoc::GetStyleSource() {
    CUser* user = StringUser(nullptr);
    // A style source of the user's own overrides the one kept for the language.
    if (user && !user->GetStyleSource().IsEmpty()) return user->GetStyleSource();
    CString language = user ? user->m_strLanguageInUse : CString();
    // This must stay ahead of the lock below, since GetActiveLanguage takes the same mutex.
    if (language.IsEmpty()) language = GetActiveLanguage();
    std::lock_guard guard(m_strings->lock);
    auto it = m_strings->styleSources.find(Key(language));
    return it != m_strings->styleSources.end() ? it->second : CString();
}
