// Menu and accelerator resources: reading, binding, the Windows menus of a
// menu resource, and the keys of an accelerator resource.
#include "platform/platform.h"

#include "runtime/app/ProjectMenus.h"

#include "runtime/app/KivXCEApp.h"
#include "runtime/app/UserManager.h"
#include "runtime/app/WdeDoc.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/ProjectLink.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/SystemVariableThread.h"
#include "runtime/foundation/SafeWinThreadPointer.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/WinUser.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr UINT IDS_MENU_NOT_CREATED = 584;

// Takes the leading decimal digits and gives 0 for empty or non-numeric text. A text of -1 wraps
// to 0xFFFFFFFF, which the cast to SHORT turns back into -1, so a negative access level survives.
UINT ReadUnsigned(const CString& text) { return UINT(std::strtoul(text.ToUtf8().c_str(), nullptr, 10)); }
LONG ReadSigned(const CString& text) { return LONG(std::strtol(text.ToUtf8().c_str(), nullptr, 10)); }
// The match is exact, so True with a capital counts as false.
bool ReadBoolText(const CString& text) { return text == u"true" || text == u"1"; }

bool RuntimeActive() { return GetAppRunFlags().RuntimeActive.load(); }

// Replaces the entry with that command id (among the first 256) in place.
bool ReplaceById(HMENU menu, UINT id, UINT flags, UINT_PTR newId, const CString& text) {
    const int count = std::min(GetMenuItemCount(menu), 256);
    for (int pos = 0; pos < count; ++pos) {
        // GetMenuItemID gives -1 for an entry that opens a pop-up, so such entries do not match a
        // command id.
        if (GetMenuItemID(menu, pos) != id) continue;
        // The delete moves the following entries up by one, so inserting at the same position puts
        // the new entry where the old one was.
        DeleteMenu(menu, UINT(pos), MF_BYPOSITION);
        return InsertMenuW(menu, UINT(pos), MF_BYPOSITION | flags, newId, text.GetString()) != FALSE;
    }
    return false;
}

// A menu or accelerator file: the resource's own elements under the root.
template <class Resource>
BOOL LoadResourceFile(Resource& resource, const CString& path) {
    // TRUE means the file could be opened, not that it held anything: without a root element the
    // resource stays as it was.
    markup::CMarkupArchive ar(0);
    if (!ar.Open(path.GetString(), false)) return FALSE;
    if (ar.FindElem()) {
        ar.IntoElem();
        resource.ReadXML(ar);
        ar.OutOfElem();
    }
    ar.Close();
    return TRUE;
}
}  // namespace

// ---- Shared entry ------------------------------------------------------------------------

CCommandResourceEntry::~CCommandResourceEntry() { Unbind(); }

// The commands are numbered attributes, either n0, n1 and so on or 0, 1 and so on; the presence of
// n0 decides which. Reading ends at the first missing or empty number, so n0, n1 and n3 give two
// commands.
void CCommandResourceEntry::ReadCommandList(markup::CMarkupArchive& ar, CStringList& list) {
    list.RemoveAll();
    if (!ar.FindElem(u"CommandList")) return;
    const bool prefixed = !ar.GetAttrib(u"n0").IsEmpty();
    for (int i = 0;; ++i) {
        CString name;
        name.Format(prefixed ? u"n%d" : u"%d", i);
        const CString text = ar.GetAttrib(name.GetString());
        if (text.IsEmpty()) break;
        list.AddTail(text);
    }
}

// A reference without a variable counts as true, so an enable variable that is not set or not
// found does not block its entry. Bit 255 stands for the whole value, where only zero is false;
// any other number tests that single bit.
bool CCommandResourceEntry::ReferenceIsTrue(CDBVariablePlusBit& reference) {
    if (!reference.Variable) return true;
    if (reference.Bit != 255) return reference.Variable->GetBitAsDouble(reference.Bit) != 0.0;
    return reference.Variable->GetValueAsDouble() != 0.0;
}

void CCommandResourceEntry::BindReferences(CWdeDoc* document) {
    CDBVariableDoc* database = document ? document->GetDatabase() : nullptr;
    if (!database || EnableVariable.IsEmpty()) return;
    const rtdb::VariableReference r = database->GetVariableReference(EnableVariable);
    if (!r.variable) return;
    m_enable.Variable = r.variable;
    m_enable.Bit = r.bit;
    m_enable.AcquireInUse(this);
}

void CCommandResourceEntry::UnbindReferences() {
    // Released while the variable is still set, then put back to the empty state.
    if (m_enable.Variable) m_enable.ReleaseInUse();
    m_enable.Variable = nullptr;
    m_enable.Bit = 255;
}

// Unbinds first, so binding twice neither doubles the commands nor leaves an older use of a
// variable standing. The document is kept because CheckAccess and RunCommands need it later.
void CCommandResourceEntry::Bind(CWdeDoc* document) {
    Unbind();
    m_pDocument = document;
    for (POSITION pos = CommandList.GetHeadPosition(); pos;) {
        auto command = std::make_unique<CCommandInterpreter>(CommandList.GetNext(pos).GetString(), document);
        command->BindVariables(document, this);
        m_commands.push_back(std::move(command));
    }
    BindReferences(document);
    m_bound = true;
}

void CCommandResourceEntry::Unbind() {
    if (!m_bound) return;
    UnbindReferences();
    // The variables are released while the command objects still exist, since clearing the list
    // destroys those objects.
    for (auto& command : m_commands) command->ReleaseVariables();
    m_commands.clear();
    m_bound = false;
}

bool CCommandResourceEntry::CheckAccess() {
    // Zero or a negative level asks for nothing. Above that the current user's level is tried
    // first, and the password is asked for only when it does not suffice.
    if (AccessLevel <= 0) return true;
    CUserManager* users = m_pDocument ? m_pDocument->GetUserManager() : nullptr;
    if (!users || users->CheckAccessLevel(AccessLevel)) return true;
    return GetKivXCEApp().AskPassword(AccessLevel);
}

void CCommandResourceEntry::RunCommands() {
    // The list is filled only between Bind and Unbind, so on an unbound entry this does nothing;
    // callers take a use of the resource first.
    for (auto& command : m_commands) command->Execute(m_pDocument, this);
}

// ---- Menu items --------------------------------------------------------------------------

// Unbound first: the references go before the variables they name.
CMenuItem::~CMenuItem() { Unbind(); }

int CMenuItem::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    // Type 1 is a separator and type 2 a pop-up, the same values AppendToMenu acts on.
    name = type == 1 ? CString(u"---") : caption;
    typeText = u"Menu Item";
    return type == 1 ? 1 : type == 2 ? 2 : 0;
}

void CMenuItem::ReadXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) return;  // the runtime never writes resources
    if (ar.FindElem(u"type")) {
        type = BYTE(ReadUnsigned(ar.GetData()));
        caption = ar.GetAttrib(u"caption");
        prompt = ar.GetAttrib(u"prompt");
        AccessLevel = SHORT(ReadUnsigned(ar.GetAttrib(u"AccessLevel")));
        EnableVariable = ar.GetAttrib(u"EnableVariable");
        CheckVariable = ar.GetAttrib(u"CheckVariable");
    }
    ReadCommandList(ar, CommandList);
    if (ar.FindElem(u"popuplist")) {
        children.clear();
        ar.IntoElem();
        while (ar.FindElem(u"popup")) {
            // Each popup element holds a complete item, so this method calls itself and reads
            // submenus to any depth.
            auto child = std::make_unique<CMenuItem>(m_pOwner, this);
            ar.IntoElem();
            child->ReadXML(ar);
            ar.OutOfElem();
            children.push_back(std::move(child));
        }
        ar.OutOfElem();
    }
}

// Takes the id passed in, and the caller adds one after each item. A pop-up hands the same counter
// to its children: starting at 100, a pop-up with two children takes 100, the children take 100
// and 101, the counter ends at 102 and the caller makes it 103 for the next item, so 102 stays
// unused.
bool CMenuItem::AppendToMenu(HMENU menu, UINT& id) {
    CString text;
    CWdeDoc* document = m_pOwner->GetDocument();
    if (!document || !document->GetStringFromID(caption, text)) text = caption;
    const UINT own = id;
    // The entry goes in as plain text first to hold its place and id; a separator or pop-up then
    // replaces it by that id.
    BOOL ok = AppendMenuW(menu, MF_STRING, own, text.GetString());
    // The first child of a pop-up overwrites this entry, so the shared id leads to the child.
    m_pOwner->m_commands[own] = this;
    if (type == 1) return ok && ReplaceById(menu, own, MF_SEPARATOR, 0, CString());
    if (type != 2) return ok != FALSE;
    HMENU popup = CreatePopupMenu();
    if (!popup || children.empty()) {
        if (popup) DestroyMenu(popup);
        return false;
    }
    for (auto& child : children) {
        if (!child->AppendToMenu(popup, id)) {
            // The pop-up is not attached to its parent yet, so it has to be destroyed here;
            // DestroyMenu also takes the submenus already attached to it.
            DestroyMenu(popup);
            return false;
        }
        ++id;
    }
    // The pop-up shares its id with its first child; the id never reaches
    // the pop-up itself, which opens rather than runs.
    return ReplaceById(menu, own, MF_POPUP, UINT_PTR(popup), text);
}

// The check variable has a reference of its own beside the base's enable variable, and each is
// released separately.
void CMenuItem::BindReferences(CWdeDoc* document) {
    CCommandResourceEntry::BindReferences(document);
    CDBVariableDoc* database = document ? document->GetDatabase() : nullptr;
    if (!database || CheckVariable.IsEmpty()) return;
    const rtdb::VariableReference r = database->GetVariableReference(CheckVariable);
    if (!r.variable) return;
    m_check.Variable = r.variable;
    m_check.Bit = r.bit;
    m_check.AcquireInUse(this);
}

void CMenuItem::UnbindReferences() {
    CCommandResourceEntry::UnbindReferences();
    if (m_check.Variable) m_check.ReleaseInUse();
    m_check.Variable = nullptr;
    m_check.Bit = 255;
}

void CMenuItem::BindTree(CWdeDoc* document) {
    Bind(document);
    for (auto& child : children) child->BindTree(document);
}

void CMenuItem::UnbindTree() {
    Unbind();
    for (auto& child : children) child->UnbindTree();
}

// The variable is tested first because ReferenceIsTrue answers true without one, which would check
// every item that has no check variable.
bool CMenuItem::IsChecked() { return m_check.Variable && ReferenceIsTrue(m_check); }

// ---- Menu resource -----------------------------------------------------------------------

CResourceMenu::~CResourceMenu() {
    // The current-menu pointer must not outlive the object it names.
    if (GetCurrentMenuResource() == this) SetCurrentMenuResource(nullptr);
    DiscardContent();
}

BOOL CResourceMenu::LoadFile(const CString& path) {
    m_path = path;
    return LoadResourceFile(*this, path);
}

BOOL CResourceMenu::Reload() {
    if (m_path.IsEmpty()) return FALSE;
    // A file that cannot be read leaves the menu as it was.
    if (CResourceMenu probe(m_pDocument); !LoadResourceFile(probe, m_path)) return FALSE;
    // Noted before the content goes, since the new items have to be bound exactly when the old
    // ones were. The use count itself stays, so each later Release still matches its Acquire.
    const bool bound = m_useCount > 0 && RuntimeActive();
    if (bound)
        for (auto& item : items) item->UnbindTree();
    // This also destroys the cached menus, which GetMenuHandle builds again from the new items on
    // its next call.
    DiscardContent();
    // Back to unset, because ReadXML changes the position only when the file has a MenuPos
    // element.
    MenuPosX = MenuPosY = -1;
    const BOOL read = LoadResourceFile(*this, m_path);
    if (bound)
        for (auto& item : items) item->BindTree(m_pDocument);
    return read;
}

void CResourceMenu::ReadXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) return;
    if (ar.FindElem(u"MenuPos")) {
        MenuPosX = ReadSigned(ar.GetAttrib(u"X"));
        MenuPosY = ReadSigned(ar.GetAttrib(u"Y"));
    }
    if (ar.FindElem(u"MenuItemList")) {
        items.clear();
        ar.IntoElem();
        while (ar.FindElem(u"MenuItem")) {
            auto item = std::make_unique<CMenuItem>(this, nullptr);
            ar.IntoElem();
            item->ReadXML(ar);
            ar.OutOfElem();
            items.push_back(std::move(item));
        }
        ar.OutOfElem();
    }
}

// m_commands points at objects owned by items, so the two have to be emptied together.
void CResourceMenu::DiscardContent() {
    items.clear();
    if (m_menuBar) DestroyMenu(m_menuBar);
    if (m_popup) DestroyMenu(m_popup);
    m_menuBar = m_popup = nullptr;
    m_commands.clear();
}

// The first use binds the items and the last Release unbinds them, so their variables count as in
// use only while the menu is. With the runtime inactive just the count moves.
void CResourceMenu::Acquire() {
    if (++m_useCount == 1 && RuntimeActive())
        for (auto& item : items) item->BindTree(m_pDocument);
}

void CResourceMenu::Release() {
    // An extra Release is ignored, so the count cannot go negative and make the next Acquire miss
    // its binding.
    if (m_useCount <= 0) return;
    if (--m_useCount == 0 && RuntimeActive())
        for (auto& item : items) item->UnbindTree();
}

HMENU CResourceMenu::MakeMenu(BOOL popup) {
    m_commands.clear();
    HMENU menu = popup ? CreatePopupMenu() : CreateMenu();
    if (menu && !items.empty()) {
        UINT id = MENU_COMMAND_FIRST;
        for (auto& item : items) {
            // An item that fails ends the menu early, yet the entries before it are kept and the
            // menu is returned.
            if (!item->AppendToMenu(menu, id)) break;
            ++id;
        }
        return menu;
    }
    if (menu) DestroyMenu(menu);
    GetGlobalData().LogSystemMessage(IDS_MENU_NOT_CREATED, LOG_COLOUR_ALARM, GetName());
    return nullptr;
}

HMENU CResourceMenu::GetMenuHandle(BOOL popup) {
    HMENU& cached = popup ? m_popup : m_menuBar;
    // A failed build leaves the slot null, so the next call tries again. The cached handles stay
    // owned by the resource, which destroys them in DiscardContent.
    if (!cached) cached = MakeMenu(popup);
    return cached;
}

// Ids are given in item order, so every menu made of the resource maps
// them to the same items.
HMENU CResourceMenu::BuildMenu() { return MakeMenu(FALSE); }

// checked is written only for an item with a check reference, so the caller has to give it a start
// value.
bool CResourceMenu::GetItemState(UINT id, bool& enabled, int& checked) {
    CMenuItem* item = FindItem(id);
    if (!item) return false;
    enabled = item->IsEnabled();
    if (item->HasCheckReference()) checked = item->IsChecked() ? 1 : 0;
    return true;
}

CString CResourceMenu::GetCommandPrompt(UINT id) {
    CString text;
    GetCommandPrompt(id, text);
    return text;
}

CMenuItem* CResourceMenu::FindItem(UINT id) const {
    auto it = m_commands.find(id);
    return it != m_commands.end() ? it->second : nullptr;
}

BOOL CResourceMenu::TrackPopup(LONG x, LONG y) {
    // Taken before the menu opens, so the items' variables are bound while it is up; both ways out
    // release it again.
    Acquire();
    HMENU menu = GetMenuHandle(TRUE);
    if (!menu) {
        Release();
        return FALSE;
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    // Here -1 means not given: the argument comes first, then the resource's position, then the
    // cursor, each axis on its own. With x 100, y -1, no MenuPos and the cursor at 40, 250 the
    // menu opens at 100, 250.
    const LONG atX = x != -1 ? x : MenuPosX != -1 ? MenuPosX : cursor.x;
    const LONG atY = y != -1 ? y : MenuPosY != -1 ? MenuPosY : cursor.y;
    HWND mainWnd = static_cast<HWND>(GetGlobalData().m_pMainWnd);
    // The chosen id reaches this menu through the frames, whatever menu
    // the frame shows.
    IProjectMenu* previous = GetCurrentMenuResource();
    SetCurrentMenuResource(this);
    // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed.
    const UINT chosen =
        UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, atX, atY, 0, mainWnd, nullptr));
    if (chosen) {
        // Sent rather than posted, so the command is handled while this is still the current menu;
        // the previous one is restored right after.
        if (mainWnd)
            SendMessageW(mainWnd, WM_COMMAND, chosen, 0);
        else
            ExecuteItem(chosen);
    }
    SetCurrentMenuResource(previous);
    Release();
    return TRUE;
}

BOOL CResourceMenu::UpdateItemState(CCmdUI* cmdUI) {
    CMenuItem* item = cmdUI ? FindItem(cmdUI->m_nID) : nullptr;
    if (!item) return FALSE;
    cmdUI->Enable(item->IsEnabled());
    if (item->HasCheckReference()) cmdUI->SetCheck(item->IsChecked() ? 1 : 0);
    return TRUE;
}

void CResourceMenu::ExecuteItem(UINT id) {
    CMenuItem* item = FindItem(id);
    if (!item) return;
    // Binds the items if no other user has, since an unbound item has no commands to run. The
    // added use also keeps them bound should a command release the menu elsewhere.
    Acquire();
    if (item->CheckAccess()) item->RunCommands();
    Release();
}

BOOL CResourceMenu::GetCommandPrompt(UINT id, CString& text) {
    CMenuItem* item = FindItem(id);
    if (!item) return FALSE;
    if (!m_pDocument || !m_pDocument->GetStringFromID(item->prompt, text)) text = item->prompt;
    return TRUE;
}

// ---- Keys --------------------------------------------------------------------------------

CKey::~CKey() { Unbind(); }

int CKey::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name.Format(u"%u", UINT(KeyCode));
    typeText = u"Accelerator";
    return 0;
}

void CKey::ReadXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) return;
    if (ar.FindElem(u"KeyCode")) {
        KeyCode = BYTE(ReadUnsigned(ar.GetData()));
        VirtualKey = BYTE(ReadUnsigned(ar.GetAttrib(u"VirtualKey")));
        CommandOnRelease = ReadBoolText(ar.GetAttrib(u"CommandOnRelease"));
        AccessLevel = SHORT(ReadUnsigned(ar.GetAttrib(u"AccessLevel")));
        EnableVariable = ar.GetAttrib(u"EnableVariable");
    }
    ReadCommandList(ar, CommandList);
}

CResourceAccelerator::~CResourceAccelerator() { DiscardContent(); }

BOOL CResourceAccelerator::LoadFile(const CString& path) {
    m_path = path;
    return LoadResourceFile(*this, path);
}

BOOL CResourceAccelerator::Reload() {
    if (m_path.IsEmpty()) return FALSE;
    if (CResourceAccelerator probe(m_pDocument); !LoadResourceFile(probe, m_path)) return FALSE;
    const bool bound = m_useCount > 0 && RuntimeActive();
    if (bound)
        for (auto& key : keys) key->Unbind();
    DiscardContent();
    // ReadXML sets this only when its element is there, so the default has to come back first.
    ActiveOnModal = false;
    const BOOL read = LoadResourceFile(*this, m_path);
    if (bound)
        for (auto& key : keys) key->Bind(m_pDocument);
    return read;
}

void CResourceAccelerator::ReadXML(markup::CMarkupArchive& ar) {
    if (ar.IsStoring()) return;
    if (ar.FindElem(u"ActiveOnModal")) ActiveOnModal = ReadBoolText(ar.GetData());
    if (ar.FindElem(u"AcceleratorList")) {
        keys.clear();
        ar.IntoElem();
        while (ar.FindElem(u"Accelerator")) {
            auto key = std::make_unique<CKey>(this);
            ar.IntoElem();
            key->ReadXML(ar);
            ar.OutOfElem();
            keys.push_back(std::move(key));
        }
        ar.OutOfElem();
    }
}

void CResourceAccelerator::DiscardContent() { keys.clear(); }

void CResourceAccelerator::Acquire() {
    if (++m_useCount == 1 && RuntimeActive())
        for (auto& key : keys) key->Bind(m_pDocument);
}

void CResourceAccelerator::Release() {
    if (m_useCount <= 0) return;
    if (--m_useCount == 0 && RuntimeActive())
        for (auto& key : keys) key->Unbind();
}

// The first key that fits takes the event, and TRUE is returned even when that key is disabled or
// access is refused. Later keys with the same combination are not reached.
BOOL CResourceAccelerator::HandleKey(UINT code, bool ctrl, bool shift, bool alt, bool down, bool modal) {
    if (modal && !ActiveOnModal) return FALSE;
    // Ctrl is 1, Shift 2 and Alt 4, so Ctrl+Alt is 5. The match is exact: a key set for Ctrl alone
    // does not fire with Ctrl+Shift, which is 3.
    const BYTE modifiers = BYTE((ctrl ? 1 : 0) | (shift ? 2 : 0) | (alt ? 4 : 0));
    for (auto& key : keys) {
        // CommandOnRelease equal to down means the wrong half of the stroke: a release key on the
        // press, or a press key on the release.
        if (key->KeyCode != code || key->CommandOnRelease == down || (key->VirtualKey & 7) != modifiers) continue;
        ExecuteKey(*key);
        return TRUE;
    }
    return FALSE;
}

void CResourceAccelerator::ExecuteKey(CKey& key) {
    // The use comes before the enable test, so that the enable variable is bound when it is read.
    Acquire();
    if (key.IsEnabled() && key.CheckAccess()) key.RunCommands();
    Release();
}

// ---- The project's key entry -------------------------------------------------------------

void CWdeDoc::SetActiveAccelerator(CResourceAccelerator* accelerator) {
    // The document holds one use of its active accelerator; setting the same one again must not
    // release and bind its keys anew.
    if (m_pActiveAccelerator == accelerator) return;
    if (m_pActiveAccelerator) m_pActiveAccelerator->Release();
    m_pActiveAccelerator = accelerator;
    if (accelerator) accelerator->Acquire();
}

BOOL CWdeDoc::OnKeyEvent(UINT key, bool ctrl, bool shift, bool alt, bool down) {
    // The keyboard system variables follow every key, when the project has any.
    if (CDBVariableDoc* database = GetDatabase()) {
        CLockThreadPointer pin(database->SystemVariableThread);
        if (auto* variables = static_cast<CSystemVariableThread*>(pin.Get())) {
            bool used = false;
            for (const char16_t* name : {u"_SysVar_:LastKeyPressed", u"_SysVar_:ControlKeyDown", u"_SysVar_:AltKeyDown",
                                         u"_SysVar_:ShiftKeyDown"})
                if (!used && database->FindVariable(CString(name))) used = true;
            if (used) {
                // The fields are filled before the message is posted, so the thread finds the new
                // state when the message arrives.
                variables->KeyCode = static_cast<int>(key);
                variables->KeyControl = ctrl ? 1 : 0;
                variables->KeyShift = shift ? 1 : 0;
                variables->KeyAlt = alt ? 1 : 0;
                variables->KeyDown = down ? 1 : 0;
                PostThreadMessageW(variables->m_nThreadID, WM_SYSVAR_KEYSTATE, 0, 0);
            }
        }
    }
    // The return value speaks for the accelerator alone; the system variables are updated either
    // way.
    if (!m_pActiveAccelerator) return FALSE;
    const bool modal = IsMainFrameModal && IsMainFrameModal();
    return m_pActiveAccelerator->HandleKey(key, ctrl, shift, alt, down, modal);
}

// ---- Menus and accelerators by name ------------------------------------------------------

struct ProjectMenuState {
    // Guards both maps. It is held while a file loads, so two threads asking for the same file get
    // one object.
    std::mutex lock;
    // By lower-cased file path.
    std::map<CString, std::unique_ptr<CResourceMenu>> menus;
    std::map<CString, std::unique_ptr<CResourceAccelerator>> accelerators;
    // The argument is never read; its type picks the map at compile time.
    auto& Map(CResourceMenu*) { return menus; }
    auto& Map(CResourceAccelerator*) { return accelerators; }
};

namespace {
// Guards the making of a document's menu state.
std::mutex g_menuStateLock;

// The name without its extension (the folders stay).
CString WithoutExtension(const CString& name) {
    // A dot counts only after the last backslash: area.1\main stays whole, while area.1\main.scr
    // loses its .scr.
    const int dot = name.ReverseFind(u'.');
    return dot > name.ReverseFind(u'\\') ? name.Left(dot) : name;
}
}  // namespace

// Turns a name, which may be a path inside the project or carry a project prefix, into a file and
// returns the resource loaded from it. Loading happens on first use; after that the same object is
// returned. The document's menu state owns it, so callers must not delete the pointer.
template <class Resource>
Resource* CWdeDoc::GetMenuOrKeys(const CString& requested, const char16_t* extension, int renamedTable) {
    CString name = requested;
    const CString project = GetProjectPath();
    CString lower = name;
    lower.MakeLower();
    CString lowerProject = project;
    lowerProject.MakeLower();
    if (!project.IsEmpty() && lower.Find(lowerProject) == 0) {
        name = name.Mid(project.GetLength());
    } else {
        CWdeDoc* owner = ResolveProjectPrefix(name);
        if (!owner) return nullptr;
        // The owning project looks up the rest with its own renaming table and its own loaded
        // resources.
        if (owner != this) return owner->GetMenuOrKeys<Resource>(name, extension, renamedTable);
    }
    if (name.IsEmpty()) return nullptr;
    lower = name;
    lower.MakeLower();
    CString path = FindResourceFile(name, extension);
    CString renamed;
    // The renaming table is asked only when no file has the requested name, so an existing file
    // wins over a rename.
    if (path.IsEmpty() && EnableRenamingMng && RenamedResources[renamedTable].Lookup(lower, renamed))
        path = FindResourceFile(renamed, extension);
    if (path.IsEmpty()) return nullptr;
    std::shared_ptr<ProjectMenuState> state;
    {
        std::lock_guard guard(g_menuStateLock);
        if (!m_menus) m_menus = std::make_shared<ProjectMenuState>();
        // The pointer is copied and the global lock let go, so a slow load holds up only this
        // document's menus and keys.
        state = m_menus;
    }
    std::lock_guard guard(state->lock);
    CString key = path;
    key.MakeLower();
    auto& map = state->Map(static_cast<Resource*>(nullptr));
    // This creates an empty slot when the key is new, so a failed load has to erase it, or
    // GetLoadedMenuCount would count it. The reference is dead after the erase.
    std::unique_ptr<Resource>& resource = map[key];
    if (!resource) {
        auto made = std::make_unique<Resource>(this);
        CString title = path.Mid(path.ReverseFind(u'\\') + 1);
        made->SetName(title.Left(title.ReverseFind(u'.')));
        if (!made->LoadFile(path)) {
            map.erase(key);
            return nullptr;
        }
        resource = std::move(made);
    }
    return resource.get();
}

CResourceMenu* CWdeDoc::GetMenuResource(const CString& name) {
    return GetMenuOrKeys<CResourceMenu>(name, u".hmimenu", 3);
}

CResourceAccelerator* CWdeDoc::GetAcceleratorResource(const CString& name) {
    return GetMenuOrKeys<CResourceAccelerator>(name, u".hmiacc", 2);
}

size_t CWdeDoc::GetLoadedMenuCount() {
    std::shared_ptr<ProjectMenuState> state;
    {
        std::lock_guard guard(g_menuStateLock);
        state = m_menus;
    }
    // Asking for the count does not create the state.
    if (!state) return 0;
    std::lock_guard guard(state->lock);
    return state->menus.size();
}

// Tries a menu named like the screen, then, if allowed, one named like the startup screen. After
// that the parent project repeats the search with its own startup screen.
CResourceMenu* CWdeDoc::GetScreenMenu(const CString& screen, bool startupFallback) {
    if (CResourceMenu* own = GetMenuResource(WithoutExtension(screen))) return own;
    if (startupFallback) {
        CString startup = EffectiveStartupScreen;
        CString renamed;
        // A copy is lower-cased for the lookup, because startup keeps its spelling when no rename
        // is found.
        if (EnableRenamingMng && RenamedResources[0].Lookup(CString(startup).MakeLower(), renamed)) startup = renamed;
        if (!startup.IsEmpty())
            if (CResourceMenu* fallback = GetMenuResource(WithoutExtension(startup))) return fallback;
    }
    return m_pParent ? m_pParent->GetScreenMenu(screen, startupFallback) : nullptr;
}

// Unlike GetScreenMenu, this tries the startup screen in every case. Keys found in a parent become
// the parent's active accelerator, and this project's own stays as it was.
BOOL CWdeDoc::ActivateScreenAccelerator(const CString& screen) {
    CResourceAccelerator* keys = GetAcceleratorResource(WithoutExtension(screen));
    if (!keys) {
        CString startup = EffectiveStartupScreen;
        CString renamed;
        if (EnableRenamingMng && RenamedResources[0].Lookup(CString(startup).MakeLower(), renamed)) startup = renamed;
        if (!startup.IsEmpty()) keys = GetAcceleratorResource(WithoutExtension(startup));
    }
    if (!keys) return m_pParent ? m_pParent->ActivateScreenAccelerator(screen) : FALSE;
    SetActiveAccelerator(keys);
    return TRUE;
}
