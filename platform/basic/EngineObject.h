// The script engine as an automation object: the control that the runtime
// creates by class identifier and drives late-bound by numbered dispatch
// identifiers (code text, extensions and named objects, handler objects,
// Evaluate, enable and stop, errors), firing its events (Begin, End,
// ErrorAlert, DebugPrint, DoEvents, ModalDialog) through a connection point.
//
// An engine object belongs to the thread that created it: every call must
// come from that thread, except the enable switch (property 20), the run
// state (43) and the stop check (119), which any thread may use, so that a
// looping script can be stopped from outside.
#pragma once

#include "platform/com/Unknown.h"

#include <functional>
#include <string_view>

namespace plat::basic {

// {B20ABC7B-3858-11D6-8F7F-0000861EF01D}: the engine class.
extern const CLSID CLSID_BasicEngine;
// {B20ABC7A-3858-11D6-8F7F-0000861EF01D}: the event interface of the
// engine's connection point.
extern const IID DIID_BasicEngineEvents;
// {B20ABC77-3858-11D6-8F7F-0000861EF01D}: the second event interface that
// event sinks answer.
extern const IID DIID_BasicEngineEvents2;

// The engine's members by dispatch identifier.
namespace engine_id {
enum : DISPID {
    kCode = 8,  // put: the module text; compiles it
    kErrorLine = 11,  // get: line of the last error (32-bit)
    kErrorOffset = 12,  // get: 0-based column of the last error (16-bit), -1 without position
    kErrorText = 13,  // get: text of the last error
    kWorkDisabled = 19,  // put: bool, the host's work switch (kept)
    kEnabled = 20,  // put/get: bool; FALSE stops a running script and refuses new runs
    kCodeCompiled = 23,  // get: bool, the code text compiled without error
    kAddExtension = 24,  // method (prefix, dispatch) -> bool
    kEvaluate = 29,  // get with argument (expression text) -> value as text
    kHostOption = 32,  // put: bool (kept)
    kCreateModuleInstance = 38,  // method (handler prototype) -> handler object
    kCloseEngine = 39,  // method -> bool, FALSE while code runs
    kRaiseScriptError = 41,  // method (error object) -> bool
    kRunState = 43,  // get: 16-bit, -1 while code runs, 0 when idle
    kClearCode = 48,  // method (text) -> bool; the extensions and named objects go too
    kDisabledCommands = 57,  // put: space-separated names of commands the code may not call
    kAddNamedObject = 65,  // method (name, dispatch) -> bool
    kInitOptions = 68,  // put: 16-bit (kept)
    kCanStop = 119,  // get: bool, FALSE while code runs
    kNoUserInterface = 121,  // put: bool (kept)
    kSyncSwitch = 122,  // put: bool; on: Debug.Print lines are also fired as Synchronizing
    kSyncInput = 123,  // method (text, 32-bit): handed to no code (kept for the host)
    kCaption = -518,  // put/get: the script's name
};
}  // namespace engine_id

// The events the engine fires, by dispatch identifier of the event interface.
namespace engine_event {
enum : DISPID {
    kDebugPrint = 2,  // (text)
    kDoEvents = 3,
    kErrorAlert = 5,  // the code failed; the error is in properties 11, 12, 13
    kBegin = 6,  // a run of the code starts
    kEnd = 7,  // the run ended
    kModalDialog = 31,  // (bool entering): around MsgBox
    kSynchronizing = 46,  // (text, 32-bit 0): a Debug.Print line while the synchronisation switch is on
};
}  // namespace engine_event

// Members of a handler object from kCreateModuleInstance.
namespace handler_id {
enum : DISPID {
    kDefined = 0,  // get: bool, the code defines the procedure of the prototype
    kCall = 1,  // method (arguments ...): calls it
    kCallResult = 2  // method (arguments ...) -> its result
};
}  // namespace handler_id

// The exception information of a run that was stopped (SetEnabled FALSE,
// an engine disabled while its code loops): hosts treat it as silent.
constexpr SCODE kStoppedScode = static_cast<SCODE>(0x800A272F);

// Creates an engine object bound to the calling thread.
HRESULT CreateBasicEngine(REFIID riid, void** ppv);

// Registers the engine class, so that CoCreateInstance of CLSID_BasicEngine
// (or the ProgID "SolvaneHMI.BasicEngine") creates engines.
void RegisterBasicEngineClass();

// Where MsgBox goes: a user-interface layer sets it; without one the
// engine is headless and MsgBox answers vbOK (1). Process-wide; set it
// before engines run.
using MsgBoxHandler = std::function<LONG(std::u16string_view prompt, LONG buttons, std::u16string_view title)>;
void SetMsgBoxHandler(MsgBoxHandler handler);

}  // namespace plat::basic
