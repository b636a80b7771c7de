// The project's script executers by script name: the first run of a script
// makes its executer, later runs and stops reuse it until it is unloaded or
// the project stops. Every way in (script commands, the project's start-up
// and shutdown scripts, log-on scripts, network clients, automation) goes
// through RunProjectScript, StopProjectScript and UnloadProjectScript.
//
// A name is "name" or "name,rest": for a run the rest is the parameter text,
// for a stop or an unload the instance number ("" for the script itself).
#pragma once

#include <memory>

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

class CWdeDoc;
class CScriptExecuter;
class IStatusTextWindow;
class IProgressBar;
struct IDispatch;

// Where a script that runs at the server goes instead: the application hands
// it to the network server of a child project. Each returns true when it
// took the request, with the server's answer in result.
class IScriptServerHandOff {
public:
    virtual ~IScriptServerHandOff() = default;
    virtual bool RunAtServer(CWdeDoc* project, const CString& nameAndParameters, DWORD waitMs, BOOL& result) = 0;
    virtual bool StopAtServer(CWdeDoc* project, const CString& nameAndInstance, BOOL& result) = 0;
};
void SetScriptServerHandOff(IScriptServerHandOff* handOff);

// Runs the script: FALSE without a word while the application does not run
// or has no script engine; FALSE with a message when the script is unknown
// (366), memory is low for a new executer (1147) or the script is busy and
// no further instance may start (367). waitMs 0 returns at once,
// kScriptOwnTimeout waits the script's SyncroScriptTimeout; FALSE also when
// the run did not end within the wait. statusWnd and progressBar go to the
// executer's first start; caller is the user the script runs for; flag not 0
// makes the executer close the application after Main when it is 1.
inline constexpr DWORD kScriptOwnTimeout = 0xFFFFFFFF;
BOOL RunProjectScript(CWdeDoc* project, const CString& nameAndParameters, DWORD waitMs, BOOL newInstance,
                      IStatusTextWindow* statusWnd = nullptr, IProgressBar* progressBar = nullptr,
                      IDispatch* caller = nullptr, int flag = 0);
// Stops the script (or the instances of the number given); FALSE when it is
// unknown (366) or has not run.
BOOL StopProjectScript(CWdeDoc* project, const CString& nameAndInstance);
// Stops the script; a script on a thread of its own also ends that thread
// and its executer, waiting up to twice its SyncroScriptTimeout. FALSE when
// it is unknown (366), has not run, or its thread did not end in time: the
// executer then stays registered and runs again once the thread has ended.
BOOL UnloadProjectScript(CWdeDoc* project, const CString& nameAndInstance);
BOOL IsProjectScriptRunning(CWdeDoc* project, const CString& name);
// The executer of a script that has run, or null. Held by the caller, it
// outlives an unload or the project's stop that ends it meanwhile.
std::shared_ptr<CScriptExecuter> FindProjectScript(CWdeDoc* project, const CString& name);
// The scripts of the project that have an executer.
size_t CountProjectScripts(CWdeDoc* project);
// Stops every executer of the project and deletes them; the wait for each
// is bounded by its script's time-out.
void StopProjectScripts(CWdeDoc* project);
// The file of a script resource: the project folder, the name and ".hmibas".
CString GetProjectScriptPath(CWdeDoc* project, const CString& name);

// Sets the command interpreter's action of Script commands.
void InstallScriptCommands();
