// The facade of the Basic script engine over parser, compiler and
// interpreter.
#include "platform/platform.h"

#include "platform/basic/Engine.h"
#include "platform/basic/Interpreter.h"
#include "platform/basic/Lexer.h"
#include "platform/basic/Parser.h"

namespace plat::basic {

namespace {

// An error by its number, with the standard text.
void SetError(EngineError& error, LONG number) {
    error.number = number;
    error.description = ErrorText(number);
}

// A compile or run-time error where it stands in the module.
void SetError(EngineError& error, const BasicError& e) {
    error.number = e.number;
    error.description = e.description;
    error.line = e.line;
    error.col = e.col;
}

}  // namespace

Engine::Engine() = default;

Engine::~Engine() {
    m_interp.reset();
    m_program.reset();
    for (IDispatch* d : m_objects)
        if (d) d->Release();
}

void Engine::AddObject(std::u16string_view name, IDispatch* object) {
    if (object) object->AddRef();
    std::u16string up = UpperName(name);
    for (size_t i = 0; i < m_objectNames.size() && !up.empty(); ++i) {
        if (m_objectNames[i] == up) {
            if (m_objects[i]) m_objects[i]->Release();
            m_objects[i] = object;
            return;
        }
    }
    m_objectNames.push_back(std::move(up));
    m_objects.push_back(object);
}

bool Engine::Compile(std::u16string_view text) {
    if (m_running > 0) {
        // The running code belongs to the module; replacing it now would pull
        // it from under the run.
        m_error = EngineError();
        m_error.number = 10;
        m_error.description = "The module is running and cannot be replaced";
        return false;
    }
    m_interp.reset();
    m_program.reset();
    m_error = EngineError();
    try {
        m_program = plat::basic::Compile(Parse(text), m_objectNames, m_objects);
        m_interp = std::make_unique<Interpreter>(*m_program, m_objects, m_stopFlag, m_stackBudget, m_host);
        m_interp->SetInstructionBudget(m_instructionBudget);
        m_interp->InitModule();
        return true;
    } catch (const BasicError& e) {
        SetError(m_error, e);
    } catch (const std::bad_alloc&) {
        SetError(m_error, kErrOutOfMemory);
    }
    m_interp.reset();
    m_program.reset();
    return false;
}

bool Engine::HasProcedure(std::u16string_view name) const {
    return m_program && m_program->procIndex.count(UpperName(name)) != 0;
}

bool Engine::Run(std::u16string_view name, std::vector<Value>& args, Value* result) {
    m_error = EngineError();
    if (m_running == 0 && m_stopFlag == &m_stop) m_stop.store(false, std::memory_order_relaxed);
    if (!m_program) {
        m_error.number = kErrUndefinedProc;
        m_error.description = "No module compiled";
        return false;
    }
    auto it = m_program->procIndex.find(UpperName(name));
    if (it == m_program->procIndex.end()) {
        SetError(m_error, kErrUndefinedProc);
        return false;
    }
    return Finish([&] { return m_interp->Call(it->second, args); }, result);
}

bool Engine::Evaluate(std::u16string_view expression, Value& result) {
    m_error = EngineError();
    if (m_running == 0 && m_stopFlag == &m_stop) m_stop.store(false, std::memory_order_relaxed);
    if (!m_program) {
        // An expression needs no module of its own.
        if (!Compile(u"")) return false;
    }
    std::u16string text(expression);
    return Finish([&] { return m_interp->Evaluate(text); }, &result);
}

// Runs body as one run of the engine and turns what it throws into
// LastError.
bool Engine::Finish(const std::function<Value()>& body, Value* result) {
    struct Running {
        int& n;
        explicit Running(int& n) : n(n) { ++n; }
        ~Running() { --n; }
    } running(m_running);
    try {
        Value r = body();
        if (result) *result = std::move(r);
        return true;
    } catch (const BasicError& e) {
        SetError(m_error, e);
    } catch (const RunStopped& s) {
        // End is a normal way to finish a script; a stop request is not.
        m_error.stopped = true;
        if (s.byEnd) return true;
        SetError(m_error, kErrUserBreak);
    } catch (const std::bad_alloc&) {
        SetError(m_error, kErrOutOfMemory);
    } catch (const std::length_error&) {
        SetError(m_error, kErrOutOfMemory);
    }
    return false;
}

}  // namespace plat::basic
