// The project's script executers by script name: the first run of a script
// makes its executer, later runs and stops reuse it until the project stops.
// Script commands reach them through the command interpreter's action of
// the Script type (InstallScriptCommands).
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

class CWdeDoc;
class CScriptExecuter;

// Runs the script of the project: "name" or "name,parameters". waitMs 0
// returns at once, kScriptOwnTimeout waits the script's own time-out;
// newInstance runs a further instance. FALSE when the script is unknown
// (logged), refused or did not end within the wait.
inline constexpr DWORD kScriptOwnTimeout = 0xFFFFFFFF;
BOOL RunProjectScript(CWdeDoc* project, const CString& nameAndParameters, DWORD waitMs, BOOL newInstance,
                      IDispatch* user = nullptr);
// Stops the running instances of the script; FALSE when it is unknown.
BOOL StopProjectScript(CWdeDoc* project, const CString& name);
BOOL IsProjectScriptRunning(CWdeDoc* project, const CString& name);
// The executer of a script that has run, or null.
CScriptExecuter* FindProjectScript(CWdeDoc* project, const CString& name);
// Stops every executer of the project and deletes them; the wait for each
// is bounded by its script's time-out.
void StopProjectScripts(CWdeDoc* project);
// The file of a script resource: the project folder, the name and ".hmibas".
CString GetProjectScriptPath(CWdeDoc* project, const CString& name);

// Sets the command interpreter's action of Script commands.
void InstallScriptCommands();
