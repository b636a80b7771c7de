// The facade of the Basic script engine over parser, compiler and
// interpreter.
#include "platform/platform.h"

#include "platform/basic/Engine.h"
#include "platform/basic/Interpreter.h"
#include "platform/basic/Parser.h"

namespace plat::basic {

namespace {

std::u16string UpperAscii(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return r;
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
    std::u16string up = UpperAscii(name);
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
        m_error.number = e.number;
        m_error.description = e.description;
        m_error.line = e.line;
        m_error.col = e.col;
    } catch (const std::bad_alloc&) {
        m_error.number = kErrOutOfMemory;
        m_error.description = ErrorText(kErrOutOfMemory);
    }
    m_interp.reset();
    m_program.reset();
    return false;
}

bool Engine::HasProcedure(std::u16string_view name) const {
    return m_program && m_program->procIndex.count(UpperAscii(name)) != 0;
}

bool Engine::Run(std::u16string_view name, std::vector<Value>& args, Value* result) {
    m_error = EngineError();
    if (m_running == 0 && m_stopFlag == &m_stop) m_stop.store(false, std::memory_order_relaxed);
    if (!m_program) {
        m_error.number = kErrUndefinedProc;
        m_error.description = "No module compiled";
        return false;
    }
    auto it = m_program->procIndex.find(UpperAscii(name));
    if (it == m_program->procIndex.end()) {
        m_error.number = kErrUndefinedProc;
        m_error.description = ErrorText(kErrUndefinedProc);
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
        m_error.number = e.number;
        m_error.description = e.description;
        m_error.line = e.line;
        m_error.col = e.col;
    } catch (const RunStopped& s) {
        // End is a normal way to finish a script; a stop request is not.
        m_error.stopped = true;
        if (s.byEnd) return true;
        m_error.number = kErrUserBreak;
        m_error.description = ErrorText(kErrUserBreak);
    } catch (const std::bad_alloc&) {
        m_error.number = kErrOutOfMemory;
        m_error.description = ErrorText(kErrOutOfMemory);
    } catch (const std::length_error&) {
        m_error.number = kErrOutOfMemory;
        m_error.description = ErrorText(kErrOutOfMemory);
    }
    return false;
}

}  // namespace plat::basic
