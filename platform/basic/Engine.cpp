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
    interp_.reset();
    program_.reset();
    for (IDispatch* d : objects_)
        if (d) d->Release();
}

void Engine::AddObject(std::u16string_view name, IDispatch* object) {
    if (object) object->AddRef();
    std::u16string up = UpperAscii(name);
    for (size_t i = 0; i < objectNames_.size() && !up.empty(); ++i) {
        if (objectNames_[i] == up) {
            if (objects_[i]) objects_[i]->Release();
            objects_[i] = object;
            return;
        }
    }
    objectNames_.push_back(std::move(up));
    objects_.push_back(object);
}

bool Engine::Compile(std::u16string_view text) {
    if (running_ > 0) {
        // The running code belongs to the module; replacing it now would pull
        // it from under the run.
        error_ = EngineError();
        error_.number = 10;
        error_.description = "The module is running and cannot be replaced";
        return false;
    }
    interp_.reset();
    program_.reset();
    error_ = EngineError();
    try {
        program_ = plat::basic::Compile(Parse(text), objectNames_, objects_);
        interp_ = std::make_unique<Interpreter>(*program_, objects_, stopFlag_, stackBudget_, host_);
        interp_->SetInstructionBudget(instructionBudget_);
        interp_->InitModule();
        return true;
    } catch (const BasicError& e) {
        error_.number = e.number;
        error_.description = e.description;
        error_.line = e.line;
        error_.col = e.col;
    } catch (const std::bad_alloc&) {
        error_.number = kErrOutOfMemory;
        error_.description = ErrorText(kErrOutOfMemory);
    }
    interp_.reset();
    program_.reset();
    return false;
}

bool Engine::HasProcedure(std::u16string_view name) const {
    return program_ && program_->procIndex.count(UpperAscii(name)) != 0;
}

bool Engine::Run(std::u16string_view name, std::vector<Value>& args, Value* result) {
    error_ = EngineError();
    if (running_ == 0 && stopFlag_ == &stop_) stop_.store(false, std::memory_order_relaxed);
    if (!program_) {
        error_.number = kErrUndefinedProc;
        error_.description = "No module compiled";
        return false;
    }
    auto it = program_->procIndex.find(UpperAscii(name));
    if (it == program_->procIndex.end()) {
        error_.number = kErrUndefinedProc;
        error_.description = ErrorText(kErrUndefinedProc);
        return false;
    }
    return Finish([&] { return interp_->Call(it->second, args); }, result);
}

bool Engine::Evaluate(std::u16string_view expression, Value& result) {
    error_ = EngineError();
    if (running_ == 0 && stopFlag_ == &stop_) stop_.store(false, std::memory_order_relaxed);
    if (!program_) {
        // An expression needs no module of its own.
        if (!Compile(u"")) return false;
    }
    std::u16string text(expression);
    return Finish([&] { return interp_->Evaluate(text); }, &result);
}

// Runs body as one run of the engine and turns what it throws into
// LastError.
bool Engine::Finish(const std::function<Value()>& body, Value* result) {
    struct Running {
        int& n;
        explicit Running(int& n) : n(n) { ++n; }
        ~Running() { --n; }
    } running(running_);
    try {
        Value r = body();
        if (result) *result = std::move(r);
        return true;
    } catch (const BasicError& e) {
        error_.number = e.number;
        error_.description = e.description;
        error_.line = e.line;
        error_.col = e.col;
    } catch (const RunStopped& s) {
        // End is a normal way to finish a script; a stop request is not.
        error_.stopped = true;
        if (s.byEnd) return true;
        error_.number = kErrUserBreak;
        error_.description = ErrorText(kErrUserBreak);
    } catch (const std::bad_alloc&) {
        error_.number = kErrOutOfMemory;
        error_.description = ErrorText(kErrOutOfMemory);
    } catch (const std::length_error&) {
        error_.number = kErrOutOfMemory;
        error_.description = ErrorText(kErrOutOfMemory);
    }
    return false;
}

}  // namespace plat::basic
