// Engine: the facade of the Basic script engine. It compiles one module
// text, gives it host objects by name, runs its Subs and Functions with
// arguments and reports the last error with its number, text and position.
// An engine object belongs to the thread that uses it; only RequestStop may
// be called from another thread.
#pragma once

#include "platform/basic/Value.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::basic {

struct Program;
class Interpreter;

// What a running script asks of its host: Debug.Print output, DoEvents,
// MsgBox, and errors the host raised into the code while one of its
// objects was being called. Called on the engine's thread, during a run.
class EngineHost {
public:
    virtual void DebugPrint(std::u16string_view text) = 0;
    virtual void DoEvents() = 0;
    // The button the user chose (vbOK = 1 ...).
    virtual LONG MsgBox(std::u16string_view prompt, LONG buttons, std::u16string_view title) = 0;
    // An error to raise in the code now; false when there is none.
    virtual bool TakeRaisedError(LONG& number, std::u16string& description) = 0;

protected:
    ~EngineHost() = default;
};

// Named constants the host gives every module, as a type library's
// enumerations would: looked up by upper-case name after all of the
// module's own names, so a module's variable or constant of the same name
// shadows one. Process-wide; install it before the first compile.
using HostConstantLookup = bool (*)(const std::u16string& upperName, LONG& value);
void SetHostConstants(HostConstantLookup lookup);

// Called now and then (at most once per intervalMs of the thread) on the
// thread of a running script, between its statements, so that the host may
// notice what a long run holds up there (a close of the main window waiting
// behind a handler). It must neither run a script nor serve the thread's
// messages, and must not throw. Process-wide; null removes it.
using RunCheck = void (*)();
void SetRunCheck(RunCheck check, unsigned intervalMs);

struct EngineError {
    LONG number = 0;  // 0: no error; kErrSyntax for a compile error
    std::string description;
    int line = 0;  // 1-based position in the module text; 0 when unknown
    int col = 0;
    bool stopped = false;  // the run ended by RequestStop or an End statement
};

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // A host object the module reaches by name. Call before Compile; the
    // engine holds a reference until it is destroyed. An object added with
    // an empty name lends its members to the module: a name that the module
    // does not declare is looked up on such objects when compiling.
    void AddObject(std::u16string_view name, IDispatch* object);

    // Compiles the module and initialises its module variables and
    // constants. On failure the engine holds no module and LastError says why.
    // Refused (error 10) while a run of this engine is in progress.
    bool Compile(std::u16string_view text);

    bool HasProcedure(std::u16string_view name) const;

    // Runs a Sub or Function. args are passed by reference where the
    // procedure's parameters are ByRef, so they can come back changed.
    // result (may be null) receives a Function's value.
    bool Run(std::u16string_view name, std::vector<Value>& args, Value* result = nullptr);
    bool Run(std::u16string_view name, Value* result = nullptr) {
        std::vector<Value> none;
        return Run(name, none, result);
    }

    // Asks a running script to stop at its next loop turn or call; safe from
    // any thread. The flag is cleared when the next Run starts.
    void RequestStop() { m_stopFlag->store(true, std::memory_order_relaxed); }

    // Makes the engine stop on a flag its owner keeps: set means stop, and
    // no run clears it. Set before Compile.
    void SetStopFlag(std::atomic<bool>* flag) { m_stopFlag = flag ? flag : &m_stop; }

    // Bytes of machine stack a run may use before it fails with "Out of
    // stack space" (28).
    void SetStackBudget(size_t bytes) { m_stackBudget = bytes; }

    // Instructions one run may execute before it ends as if stopped; 0 (the
    // default) sets no limit. Set before Compile.
    void SetInstructionBudget(uint64_t n) { m_instructionBudget = n; }

    // The host of Debug.Print, DoEvents and MsgBox; without one, Debug.Print
    // and DoEvents do nothing and MsgBox answers vbOK. Set before Compile.
    void SetHost(EngineHost* host) { m_host = host; }

    // Evaluates an expression over the module's names and the host objects
    // (as Eval in the code does), outside any run of a procedure.
    bool Evaluate(std::u16string_view expression, Value& result);

    bool IsRunning() const { return m_running > 0; }

    const EngineError& LastError() const { return m_error; }

private:
    std::vector<std::u16string> m_objectNames;
    std::vector<IDispatch*> m_objects;
    std::unique_ptr<Program> m_program;
    std::unique_ptr<Interpreter> m_interp;
    std::atomic<bool> m_stop{false};
    std::atomic<bool>* m_stopFlag = &m_stop;
    size_t m_stackBudget = 512 * 1024;
    uint64_t m_instructionBudget = 0;
    int m_running = 0;  // nested Run calls (a host object calling back)
    EngineHost* m_host = nullptr;
    bool Finish(const std::function<Value()>& body, Value* result);
    EngineError m_error;
};

}  // namespace plat::basic
