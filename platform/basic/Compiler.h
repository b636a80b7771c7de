// The compiler of the Basic engine: resolves every name of a parsed module
// (local, module variable, constant, procedure, built-in, host object) and
// flattens each procedure's statements into a list of instructions with
// jumps, so that GoTo, Resume and Resume Next are plain jumps.
#pragma once

#include "platform/basic/Ast.h"
#include "platform/basic/Record.h"

#include <unordered_map>

namespace plat::basic {

enum class Op {
    Dim,          // slot, decl: a fresh value of the declared type
    Const,        // slot = e0
    ReDim,        // slot, decl, flag = Preserve
    Assign,       // e0 = e1, flag = Set
    Eval,         // e0 for its effect (a call)
    JumpFalse,    // unless e0: jump to target
    Jump,         // to target; a backward jump checks the stop request
    ForInit,      // e0 = e1; limit in slot, step (e2 to, e3 step) in slot2; done: target
    ForNext,      // step e0, back to target while within the limit
    ForEachInit,  // e0 over e1: the array copy in slot, position in slot2; empty: target
    ForEachNext,
    SelectEval,   // slot = e0
    CaseTest,     // items against slot; no match: target
    Return,
    End,          // the End statement: stops the whole run
    OnError,      // flag: Resume Next; target -1: GoTo 0
    Resume,       // flag: Resume Next; target >= 0: Resume label
    Erase,        // e0
    GoSub,        // push the next instruction, jump to target
    GosubReturn,  // back to the last GoSub's next instruction
    DebugPrint,   // stmt: the items and their separators
};

struct Instr {
    Op op;
    int line = 0, col = 0;
    const Expr* e[4] = {nullptr, nullptr, nullptr, nullptr};
    const VarDecl* decl = nullptr;
    const std::vector<CaseItem>* items = nullptr;
    const Stmt* stmt = nullptr;
    int target = -1;
    int slot = -1, slot2 = -1;
    bool flag = false;
};

struct CompiledProc {
    const Procedure* proc = nullptr;
    std::vector<Instr> code;
    int frameSize = 0;
    std::vector<VARTYPE> slotTypes;   // VT_EMPTY: Variant, no coercion on store
    std::vector<bool> slotConst;
};

// Declared types by name: VT_EMPTY for Variant, VT_DISPATCH for Object and
// every class name.
VARTYPE TypeFromName(const std::u16string& upperName);

struct Program {
    std::unique_ptr<Module> ast;
    std::vector<CompiledProc> procs;
    std::unordered_map<std::u16string, int> procIndex;   // upper-case name
    // Module variables, then module constants, share one slot space.
    std::vector<std::u16string> globalNames;
    std::vector<VARTYPE> globalTypes;
    std::vector<const VarDecl*> globalDecls;   // null for constants
    std::vector<const Expr*> globalConsts;     // null for variables
    std::vector<std::u16string> objectNames;   // host objects by slot
    // User-defined types by upper-case name; recordTypes[i] belongs to ast->types[i].
    std::unordered_map<std::u16string, int> typeIndex;
    std::vector<std::shared_ptr<RecordType>> recordTypes;
};

// Compiles a parsed module; objectNames are the names of the host objects
// the engine will provide. Throws BasicError (kErrSyntax, or 35 for a call
// of an undefined procedure) with the position of the fault.
// objects (same order, may hold nulls) are asked for the names that nothing
// else declares, where objectNames has an empty name.
std::unique_ptr<Program> Compile(std::unique_ptr<Module> module, const std::vector<std::u16string>& objectNames,
                                 const std::vector<IDispatch*>& objects);

// Parses and resolves one expression against a compiled module: its module
// variables, constants, procedures, the built-ins and the host objects (a
// name nothing else knows is asked of the unnamed host objects). No locals.
ExprP CompileExpression(const Program& prog, std::u16string_view text, const std::vector<IDispatch*>& objects);

}  // namespace plat::basic
