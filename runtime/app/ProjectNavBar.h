// The screen navigation bar: the navigation diagram (a screen of its own
// whose objects stand for screens and whose tied connectors are the links),
// the links read from it and the settings of the bar of buttons that a
// starting screen gets.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <map>
#include <mutex>
#include <vector>

class CWdeDoc;
class CResourceSynoptic;

// The bar's depth (a fifteenth, a twelfth, an eighth of the screen) and the
// edge it lies along; the values are the stored ones.
enum eNavBtnSize : LONG { enum_navz_small = 0, enum_navz_medium = 1, enum_navz_large = 2 };
enum eNavBtnAlign : LONG { enum_nava_left = 0, enum_nava_top = 1, enum_nava_right = 2, enum_nava_bottom = 3 };
namespace markup {
class CMarkupArchive;
}

class CScreenNavigationEditor {
public:
    explicit CScreenNavigationEditor(CWdeDoc* project) : m_project(project) {}
    ~CScreenNavigationEditor();
    CScreenNavigationEditor(const CScreenNavigationEditor&) = delete;
    CScreenNavigationEditor& operator=(const CScreenNavigationEditor&) = delete;

    // The "Style" element (a missing attribute keeps the member), then the
    // diagram screen at the same position.
    void SerializeXml(markup::CMarkupArchive& ar, bool storing = false);
    void CopySettings(const CScreenNavigationEditor& other);
    // The lower-cased project path with ".hmiprj" replaced by ".scrnav".
    CString GetFileName() const;

    // The diagram screen, made on first need (built in memory, never in the
    // loaded-resource maps, twice the project's default screen size).
    CResourceSynoptic* GetDiagramScreen();
    // Opens the diagram in the main frame.
    BOOL OpenNavigationScreen();
    // The screen the diagram's first object stands for; empty without one.
    // Empties the link map.
    CString GetFirstDiagramScreen();
    // The link map from the diagram: an object's targets are the objects
    // at the far end of the connectors tied to its connector anchors.
    void BuildLinkMap();
    // Files the targets of one diagram object under its screen's key (the
    // lower-cased file path of the screen of that name, else the name
    // itself); a map filed this way counts as built.
    void AddLinkTargets(const CString& objectName, const std::vector<CString>& targets);
    void ClearLinkMap();
    std::vector<CString> GetLinkTargets(const CString& key) const;

    // Adds the bar to a starting screen; TRUE when the screen has links.
    BOOL AddNavigationButtons(CResourceSynoptic& screen);
    // The start-up screen as this project names it: a child without one of
    // its own sees the root's behind one "..\" per level.
    CString GetStartupScreenName() const;

    LONG ButtonPos = enum_nava_bottom;  // an eNavBtnAlign, else bottom
    LONG ButtonSize = enum_navz_medium;  // an eNavBtnSize, else small
    bool AddBackButton = false;
    bool AddBackToStartupButton = false;
    bool AssignShortcuts = true;
    CString BackButtonTitle, BackToStartupButtonTitle;
    UINT BackButtonMaxHistory = 10;

private:
    CString ScreenKey(const CString& name) const;
    CString Translate(const CString& text, UINT fallback) const;
    void FileTargets(const CString& objectName, const std::vector<CString>& targets);

    CWdeDoc* m_project;
    // The diagram and the one build of the link map.
    std::recursive_mutex m_diagramLock;
    CResourceSynoptic* m_diagram = nullptr;  // owned
    bool m_linksBuilt = false;
    mutable std::mutex m_lock;
    std::map<CString, std::vector<CString>> m_links;
};
