// IScreenProject: what a screen asks of the project that owns it (folders,
// defaults, the database, the main window's screen history, opening other
// screens). The project document lives above the screens; the application
// installs one implementation at start. Screens keep their project as an
// opaque CWdeDoc pointer and pass it back.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

class CWdeDoc;
class CDBVariableDoc;
class CDocTemplate;
class CResourceSynoptic;

struct ScreenDefaults {
    LONG sizeX = 800, sizeY = 600;
    COLORREF bkColor = 0xFFFFFF;
    BYTE numColors = 0;
    bool statObjBack = false;
};

class IScreenProject {
public:
    virtual ~IScreenProject() = default;

    virtual ScreenDefaults GetScreenDefaults(CWdeDoc* project) = 0;
    // The project's resources folder (where screens and parameter files
    // live) and its project folder, both ending in "\".
    virtual CString GetResourcesPath(CWdeDoc* project) = 0;
    virtual CString GetProjectFolder(CWdeDoc* project) = 0;
    virtual CString GetDataLoggerPath(CWdeDoc* project) = 0;
    virtual CString GetDataPath(CWdeDoc* project) = 0;
    // Ciphered resources: no compiled screen files are used.
    virtual bool StoresResourcesCiphered(CWdeDoc* project) = 0;
    virtual CDBVariableDoc* GetDatabase(CWdeDoc* project) = 0;
    // The database's normal-run switch; off in safe mode, where closing a
    // main-window screen closes the main window.
    virtual bool IsNormalRun(CWdeDoc* project) = 0;

    // The screen document templates (in the main window, in a frame of its own).
    virtual CDocTemplate* GetScreenTemplate(bool ownWindow) = 0;

    // The main window's history, kept in the root project.
    virtual void GetCurrentScreen(CWdeDoc* project, CString& path, CString& parameters, CWdeDoc*& owner) = 0;
    virtual void SetCurrentScreen(CWdeDoc* project, const CString& path, const CString& parameters, CWdeDoc* owner) = 0;
    virtual void AddScreenToHistory(CWdeDoc* project, const CString& name, const CString& parameters,
                                    CWdeDoc* owner) = 0;
    // Takes the newest entry off the history; false when it is empty.
    virtual bool PopHistory(CWdeDoc* project, CWdeDoc*& owner, CString& name, CString& parameters) = 0;
    virtual CWdeDoc* GetPreviousScreenDocument(CWdeDoc* project) = 0;
    virtual CString GetPreviousScreenName(CWdeDoc* project) = 0;
    virtual CString GetStartupScreenName(CWdeDoc* project) = 0;
    // Sets the history-navigation flag; answers the previous value.
    virtual bool SetHistoryNavigation(CWdeDoc* project, bool on) = 0;
    virtual BOOL OpenScreen(CWdeDoc* project, const CString& name, int mode, const CString& parameters) = 0;
    virtual BOOL OpenStartupScreen(CWdeDoc* project) = 0;
    virtual CResourceSynoptic* FindScreen(CWdeDoc* project, const CString& name) = 0;
    virtual void AddLoadedResource(CWdeDoc* project, CResourceSynoptic* screen) = 0;
    virtual void RemoveLoadedResource(CWdeDoc* project, CResourceSynoptic* screen) = 0;

    // ---- What a running screen asks; the defaults serve a project that
    // has none of it.
    // The root project's MouseGestures switch and MouseGestureSpeed.
    virtual bool GetMouseGestures(CWdeDoc* project, BYTE& speed) {
        (void)project;
        speed = 50;
        return false;
    }
    // The project's style source for the active user and language.
    virtual CString GetCurrentStyleSource(CWdeDoc* project) {
        (void)project;
        return CString();
    }
    virtual CString GetActiveUserName(CWdeDoc* project) {
        (void)project;
        return CString();
    }
    // The automation object of the user logged on for the calling thread,
    // with a reference added; null when none.
    virtual IDispatch* GetActiveUserDispatch(CWdeDoc* project) {
        (void)project;
        return nullptr;
    }
    // The project is closing or stopping.
    virtual bool IsClosingOrStopping(CWdeDoc* project) {
        (void)project;
        return false;
    }
    // The screen navigation bar adds its objects to a screen.
    virtual void AddNavigationObjects(CWdeDoc* project, CResourceSynoptic* screen) { (void)project, (void)screen; }
    // A screen has been shown.
    virtual void MarkScreenShown(CWdeDoc* project) { (void)project; }
    // The expression evaluator has work queued; the second lowers an
    // above-normal priority of its thread to normal while a screen waits.
    virtual bool IsExpressionEvaluatorBusy(CWdeDoc* project) {
        (void)project;
        return false;
    }
    virtual void LowerExpressionEvaluatorPriority(CWdeDoc* project) { (void)project; }
    // The name of the project's screen whose ID is the one given; empty
    // when no screen has it (embedded screens switched by a number).
    virtual CString GetScreenNameById(CWdeDoc* project, int id) {
        (void)project, (void)id;
        return CString();
    }
    // Installs the menu and accelerators named like the screen.
    virtual void ApplyScreenMenu(CWdeDoc* project, CResourceSynoptic* screen, bool reload) {
        (void)project, (void)screen, (void)reload;
    }
};

// Null until the application installs one; screens then work without a
// project (tests build screens this way).
IScreenProject* GetScreenProject();
void SetScreenProject(IScreenProject* project);
