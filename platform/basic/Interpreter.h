// The interpreter of the Basic engine: runs the instructions of a compiled
// module over Value, with call frames, ByRef arguments, the Err object,
// On Error handling, late-bound calls on IDispatch objects, a stack budget
// and a stop request checked at every backward jump.
#pragma once

#include "platform/basic/Compiler.h"

#include <atomic>

namespace plat::basic {

// The state of the Err object.
struct ErrState {
    LONG number = 0;
    std::u16string description;
    std::u16string source;
    int line = 0;
};

// Thrown (not a BasicError: no handler of the script can trap it) when the
// run was stopped by a stop request or the End statement.
struct RunStopped {
    bool byEnd = false;
};

class EngineHost;

class Interpreter {
public:
    // objects: the host objects by the program's object slots (not owned;
    // the engine holds their references). stop and host may be null.
    Interpreter(const Program& prog, const std::vector<IDispatch*>& objects,
                const std::atomic<bool>* stop, size_t stackBudget, EngineHost* host = nullptr);

    // Sets up the module variables and constants; raises their errors.
    void InitModule();

    // Calls a procedure. args are bound ByRef where the procedure says so:
    // a change of such a parameter is written back into args.
    Value Call(int procIndex, std::vector<Value>& args);

    // Eval of a text outside any procedure.
    Value Evaluate(const std::u16string& text);

    const ErrState& Err() const { return err_; }

    // Instructions a run may execute before it is stopped as by a stop
    // request; 0: no limit. Counted from the start of each outermost call.
    void SetInstructionBudget(uint64_t n) { budget_ = n; }

private:
    struct Frame;
    struct Ref {
        Value* v = nullptr;
        VARTYPE type = VT_EMPTY;
    };

    Value Run(const CompiledProc& cp, std::vector<Value*>& byRef);
    void Exec(Frame& f, const Instr& in, int& pc);

    Value Eval(Frame& f, const Expr& e);
    Value EvalName(Frame& f, const Expr& e);
    Value EvalCall(Frame& f, const Expr& e);
    Value EvalMember(Frame& f, const Expr& e, std::vector<Value>* putValue, bool isSet);
    Value InvokeMember(IDispatch* d, const Value& name, std::vector<Value>& args, std::vector<Value>* putValue,
                       bool isSet, const std::vector<std::u16string>* argNames = nullptr);
    void EvalArgs(Frame& f, const Expr& e, std::vector<Value>& args, std::vector<std::u16string>& names);
    Value CallProc(Frame& f, int index, const Expr& call, size_t firstArg);
    Value CallBuiltin(Frame& f, int index, const Expr& call, size_t firstArg);
    Value ErrMember(Frame& f, const Expr& e);
    Value Index(const Value& arr, std::vector<Value>& idx);
    Value Compare(const std::u16string& op, const Value& a, const Value& b);
    Value ValueOf(Value v);
    Value EvalText(Frame& f, const Value& text);
    void DebugPrint(Frame& f, const Stmt& s);
    void CheckRaised();

    Ref LValue(Frame& f, const Expr& e);  // v null: not a variable
    Value* SlotOf(Frame& f, const Expr& nameExpr, VARTYPE* type);
    void Assign(Frame& f, const Expr& target, Value v, bool isSet);
    void Store(Ref r, Value v, bool isSet);
    Value MakeArray(Frame& f, const VarDecl& d, VARTYPE elemType);
    // The initial value of a variable of a declared type: a new record for
    // a user type.
    Value Fresh(Frame& f, const std::u16string& typeName, VARTYPE t);
    void ReDim(Frame& f, const VarDecl& d, bool preserve);
    bool CaseMatches(Frame& f, const std::vector<CaseItem>& items, const Value& v);
    void CheckStack();

    const Program& prog_;
    const std::vector<IDispatch*>& objects_;
    const std::atomic<bool>* stop_;
    EngineHost* host_;
    size_t stackBudget_;
    const char* stackBase_ = nullptr;
    int depth_ = 0;
    int recordDepth_ = 0;
    uint64_t budget_ = 0, steps_ = 0;
    std::vector<Value> globals_;
    ErrState err_;
};

// Element pointer of an array for index values; raises 9 when out of range.
VARIANT* ArrayElement(SAFEARRAY* sa, const std::vector<LONG>& idx);

}  // namespace plat::basic
