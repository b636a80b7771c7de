// What the command interpreter needs of the layers above it. The interpreter
// sits below the project document, the screens and the shell, so it reaches
// them through two interfaces: ICommandOwner, implemented by the objects
// that own command lists and have a scope of their own (the project
// document, screens, drawing objects), and CCommandHost, one object
// installed at start that answers for the project document and the user
// interface. The actions of the command types that other parts build are
// registered with SetCommandAction.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "runtime/rtdb/VariableReference.h"

class CWdeDoc;
class CDBVariableDoc;
class CDBVariableObj;
class CPropertyBaseUpdater;
class CCommandInterpreter;
struct ServedScreenState;

// An owner, caller or requester of commands with a scope of its own. The
// interpreter finds it with dynamic_cast, so an object that is none of these
// simply does not derive from it.
class ICommandOwner {
public:
    virtual ~ICommandOwner() = default;
    // The project document the object belongs to (the document itself for
    // the project).
    virtual CWdeDoc* GetCommandDocument() = 0;
    // A screen copy that the network server serves to a client, or a drawing
    // object on one: user-interface actions are refused or answered remotely.
    virtual bool IsServedToNetworkClient() { return false; }
    // A screen or a drawing object: translates a variable name as the screen
    // shows it (child-project prefixes). FALSE: not a screen scope.
    virtual BOOL TranslateVariableName(CString& name) { return FALSE; }
    // Resolves a variable text in the object's own scope (aliases, default
    // structure, local variables); FALSE when it finds nothing.
    virtual BOOL ResolveCommandVariable(const CString& text, rtdb::VariableReference& reference) { return FALSE; }
    // A drawing object's text (the append modes take it for an empty value).
    virtual BOOL GetCommandText(CString& text) { return FALSE; }
    // A served screen: registers a pad request of the command; FALSE when
    // one is pending already or the requester is no drawing object.
    virtual BOOL RequestRemotePad(CCommandInterpreter& command, CPropertyBaseUpdater* requester) { return FALSE; }
    // A screen or a drawing object's screen: sets the alias; FALSE without
    // a screen.
    virtual BOOL SetScreenAlias(const CString& alias, const CString& value) { return FALSE; }
    // A second project document the object names, or null.
    virtual CWdeDoc* GetAlternateProjectDoc() { return nullptr; }
    // A served screen: the network server's record of its client (see
    // CommandServices.h); null otherwise.
    virtual ServedScreenState* GetServedScreenState() { return nullptr; }
};

// Resource kinds of the renaming manager.
enum : int { RENAMED_SCRIPT = 0, RENAMED_SCREEN = 1, RENAMED_MENU = 3 };

// The project document and the user interface as commands see them. Every
// member has a default that stands for "no such service", so a program
// without a project (tests, tools) still runs commands.
class CCommandHost {
public:
    virtual ~CCommandHost() = default;
    // The variable database of the document.
    virtual CDBVariableDoc* GetDatabase(CWdeDoc* document);
    // Translates a resource name through the document's renaming manager.
    virtual void GetRenamedResourceName(CWdeDoc* document, CString& name, int kind) {}
    // A text of the document's string table (the caller's language); FALSE
    // when the id is none.
    virtual BOOL GetStringFromID(CWdeDoc* document, const CString& id, CString& text) { return FALSE; }
    // Appends the command to the root project's main-thread list and wakes
    // the main frame; the list owns it from then on. FALSE when there is no
    // main thread to hand it to (the command is deleted then).
    virtual BOOL QueueMainThreadCommand(CWdeDoc* document, CCommandInterpreter* command);
    // True while the document's project runs (a hand-over waits only then).
    virtual BOOL IsProjectRunning(CWdeDoc* document) { return TRUE; }
    // The project's build number.
    virtual LONG GetProjectBuild(CWdeDoc* document) { return 1100; }
    // Modal entry pads; TRUE when the operator confirmed.
    virtual BOOL AlphaNumericEntry(CString& text, BOOL password, const CString& title, UINT maxChars) { return FALSE; }
    virtual BOOL NumericEntry(double& value, const CString& title, const double* maximum, const double* minimum,
                              const CString& format, int variableType) {
        return FALSE;
    }
    // Asks the trace-database thread of the document's database to delete
    // the variable's trace rows (all rows for null).
    virtual void ClearTraceRows(CWdeDoc* document, CDBVariableObj* variable) {}
};

// Installs the host (not owned); null restores the default one.
void SetCommandHost(CCommandHost* host);
CCommandHost& GetCommandHost();

// The action of a command type other than Variable, built by its own part.
// It runs after the hand-over step of its type.
using CommandAction = BOOL (*)(CCommandInterpreter& command, CWdeDoc* document, CPropertyBaseUpdater* caller);
void SetCommandAction(int type, CommandAction action);
CommandAction GetCommandAction(int type);
