// The screen navigation bar: the links between screens and the settings of
// the bar of buttons that a starting screen gets.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <map>
#include <mutex>
#include <vector>

class CWdeDoc;
class CResourceSynoptic;
namespace markup {
class CMarkupArchive;
}

class CScreenNavigationEditor {
public:
    explicit CScreenNavigationEditor(CWdeDoc* project) : m_project(project) {}
    CScreenNavigationEditor(const CScreenNavigationEditor&) = delete;
    CScreenNavigationEditor& operator=(const CScreenNavigationEditor&) = delete;

    // The "Style" element; a missing attribute keeps the member.
    void SerializeXml(markup::CMarkupArchive& ar, bool storing = false);
    void CopySettings(const CScreenNavigationEditor& other);
    // The lower-cased project path with ".hmiprj" replaced by ".scrnav".
    CString GetFileName() const;

    // Files the targets of one diagram object under its screen's key (the
    // lower-cased file path of the screen of that name, else the name itself).
    void AddLinkTargets(const CString& objectName, const std::vector<CString>& targets);
    void ClearLinkMap();
    std::vector<CString> GetLinkTargets(const CString& key) const;

    // Adds the bar to a starting screen; TRUE when the screen has links.
    BOOL AddNavigationButtons(CResourceSynoptic& screen);
    // The start-up screen as this project names it: a child without one of
    // its own sees the root's behind one "..\" per level.
    CString GetStartupScreenName() const;

    LONG ButtonPos = 3;  // 0 left, 1 top, 2 right, else bottom
    LONG ButtonSize = 1; // depth: 1/12 of the screen, 2: 1/8, else 1/15
    bool AddBackButton = false;
    bool AddBackToStartupButton = false;
    bool AssignShortcuts = true;
    CString BackButtonTitle, BackToStartupButtonTitle;
    UINT BackButtonMaxHistory = 10;

private:
    CString ScreenKey(const CString& name) const;
    CString Translate(const CString& text, UINT fallback) const;

    CWdeDoc* m_project;
    mutable std::mutex m_lock;
    std::map<CString, std::vector<CString>> m_links;
};
