// Menu and accelerator resources of a project: their content read from the
// resource files, the Windows menus built from a menu, the keys of an
// accelerator, and how both run their command lists under access levels.
#pragma once

#include "platform/platform.h"

#include "platform/ui/Menu.h"
#include "runtime/commands/CommandInterpreter.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"
#include "runtime/screens/ResourceBase.h"
#include "runtime/shell/frames/ScreenFrames.h"

#include <map>
#include <memory>
#include <vector>

class CWdeDoc;
class CCmdUI;
namespace markup {
class CMarkupArchive;
}

// Command ids of menu resources.
inline constexpr UINT MENU_COMMAND_FIRST = 15000;
inline constexpr UINT MENU_COMMAND_LAST = 16000;
inline bool IsMenuCommandId(UINT id) { return id >= MENU_COMMAND_FIRST && id <= MENU_COMMAND_LAST; }

// What items and keys share: a command list, an enable reference, an access
// level, and the command objects and references that exist while bound.
class CCommandResourceEntry : public CPropertyBaseUpdater {
public:
    ~CCommandResourceEntry() override;
    CWdeDoc* GetProjectDoc() override { return m_pDocument; }
    int GetStateImage() override { return 0; }
    void Remove(BOOL, BOOL) override {}

    void Bind(CWdeDoc* document);
    void Unbind();
    bool IsBound() const { return m_bound; }
    // True when the access level passes (or a user of that level logged on).
    bool CheckAccess();
    void RunCommands();

    SHORT AccessLevel = 0;
    CString EnableVariable;
    CStringList CommandList;

protected:
    // "n0", "n1" ... up to the first missing or empty one; "0", "1" ... when
    // there is no "n0".
    static void ReadCommandList(markup::CMarkupArchive& ar, CStringList& list);
    // The reference's value as a bool; true when there is no variable.
    static bool ReferenceIsTrue(CDBVariablePlusBit& reference);
    virtual void BindReferences(CWdeDoc* document);
    virtual void UnbindReferences();

    CWdeDoc* m_pDocument = nullptr;
    std::vector<std::unique_ptr<CCommandInterpreter>> m_commands;
    CDBVariablePlusBit m_enable;
    bool m_bound = false;
};

class CResourceMenu;

class CMenuItem : public CCommandResourceEntry {
public:
    CMenuItem(CResourceMenu* owner, CMenuItem* parent) : m_pOwner(owner), m_pParent(parent) {}
    ~CMenuItem() override;
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;

    void ReadXML(markup::CMarkupArchive& ar);
    // Adds the item (and a pop-up's children) with ids from the counter;
    // false when a pop-up cannot be built.
    bool AppendToMenu(HMENU menu, UINT& id);
    void BindTree(CWdeDoc* document);
    void UnbindTree();
    bool IsChecked();
    bool IsEnabled() { return ReferenceIsTrue(m_enable); }
    bool HasCheckReference() const { return m_check.Variable != nullptr; }

    BYTE type = 0;  // 0 command, 1 separator, 2 pop-up
    CString caption, prompt;
    CString CheckVariable;
    std::vector<std::unique_ptr<CMenuItem>> children;

private:
    void BindReferences(CWdeDoc* document) override;
    void UnbindReferences() override;
    CResourceMenu* m_pOwner;
    CMenuItem* m_pParent;
    CDBVariablePlusBit m_check;
};

// A menu resource is what the frames show as a project menu.
class CResourceMenu : public CResourceBase, public IProjectMenu {
public:
    explicit CResourceMenu(CWdeDoc* document) : m_pDocument(document) {}
    ~CResourceMenu() override;

    // Reads the file; false when it cannot be opened.
    BOOL LoadFile(const CString& path);
    // Reads the file of the last LoadFile again in place (texts or items
    // changed); the items of a resource in use are bound again. False, with
    // the old items kept, when it cannot be read.
    BOOL Reload();
    void ReadXML(markup::CMarkupArchive& ar);
    void DiscardContent();
    // The use count: the first acquire while the application runs binds the
    // items, the last release unbinds them.
    void Acquire();
    void Release();

    HMENU GetMenuHandle(BOOL popup);
    BOOL TrackPopup(LONG x, LONG y);
    BOOL UpdateItemState(CCmdUI* cmdUI);
    void ExecuteItem(UINT id) override;
    BOOL GetCommandPrompt(UINT id, CString& prompt);
    CMenuItem* FindItem(UINT id) const;

    // ---- IProjectMenu: the frames' side.
    bool GetItemState(UINT id, bool& enabled, int& checked) override;
    CString GetCommandPrompt(UINT id) override;
    // A menu bar of its own for the frame that shows it (the cached one
    // stays the resource's); null when the resource has no items.
    HMENU BuildMenu() override;
    void AcquireMenu() override { Acquire(); }
    void ReleaseMenu() override { Release(); }

    CWdeDoc* GetDocument() const { return m_pDocument; }
    LONG MenuPosX = -1, MenuPosY = -1;
    std::vector<std::unique_ptr<CMenuItem>> items;

private:
    friend class CMenuItem;
    HMENU MakeMenu(BOOL popup);
    CWdeDoc* m_pDocument;
    CString m_path;
    HMENU m_menuBar = nullptr, m_popup = nullptr;
    std::map<UINT, CMenuItem*> m_commands;
    int m_useCount = 0;
};

class CResourceAccelerator;

class CKey : public CCommandResourceEntry {
public:
    explicit CKey(CResourceAccelerator* owner) : m_pOwner(owner) {}
    ~CKey() override;
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    void ReadXML(markup::CMarkupArchive& ar);
    bool IsEnabled() { return ReferenceIsTrue(m_enable); }

    BYTE KeyCode = 27;
    BYTE VirtualKey = 0;  // bit 0 Ctrl, bit 1 Shift, bit 2 Alt
    bool CommandOnRelease = false;

private:
    CResourceAccelerator* m_pOwner;
};

class CResourceAccelerator : public CResourceBase {
public:
    explicit CResourceAccelerator(CWdeDoc* document) : m_pDocument(document) {}
    ~CResourceAccelerator() override;

    BOOL LoadFile(const CString& path);
    // As the menu's: the last file read again in place.
    BOOL Reload();
    void ReadXML(markup::CMarkupArchive& ar);
    void DiscardContent();
    void Acquire();
    void Release();

    // True when a key matched (whatever its commands did).
    BOOL HandleKey(UINT key, bool ctrl, bool shift, bool alt, bool down, bool modal = false);
    void ExecuteKey(CKey& key);

    CWdeDoc* GetDocument() const { return m_pDocument; }
    bool ActiveOnModal = false;
    std::vector<std::unique_ptr<CKey>> keys;

private:
    CWdeDoc* m_pDocument;
    CString m_path;
    int m_useCount = 0;
};
