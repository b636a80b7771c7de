// The compiler of the Basic engine: resolves every name of a parsed module
// (local, module variable, constant, procedure, built-in, host object) and
// compiles each procedure, expressions included, into one flat list of
// instructions over an operand stack. GoTo, Resume and Resume Next are
// plain jumps; operators are instruction codes.
#pragma once

#include "platform/basic/Ast.h"
#include "platform/basic/Record.h"
#include "platform/basic/Runtime.h"

#include <unordered_map>

namespace plat::basic {

// The number operators that have cases of their own.
#define BASIC_NUMBER_OPS(X) X(Add) X(Sub) X(Mul) X(Div) X(Eq) X(Ne) X(Lt) X(Gt) X(Le) X(Ge)

// The interpreter's table of its cases (Dispatch) lists these in this order.
enum class Op : uint8_t {
    // operand stack
    PushConst,  // a: constant
    PushLocal,  // a: slot
    PushGlobal,  // a: module slot
    PushObject,  // a: host object
    Pop,
    StoreLocal,  // a: slot; Let with the slot's type, c: Set
    StoreGlobal,
    StoreRaw,  // a: hidden slot (Select, With): the value as it is
    RefLocal,  // a reference to a variable (a ByRef argument, the Mid target)
    RefGlobal,
    // array elements, or the default member of an object in a variable
    IndexVar,  // a: variable (>= 0 local, < 0 module: -1 - slot), b: indices; d: the one index's own local, or -1
    Index,  // b: indices over the value below them
    StoreIndexVar,  // a: variable, b: indices, c: Set, d as IndexVar; the value on top
    RefIndexVar,  // a: variable, b: indices: a reference to the element
    // members (p: the MemberSite)
    MemberGet,  // b: arguments over the object
    MemberPut,  // b: arguments over the object, the value on top; c: Set
    RefMember,  // a record member of the object on top
    GlobalGet,  // a: host object lending the member, b: arguments
    GlobalPut,  // a: host object, b: arguments, c: Set; the value on top
    ObjectPut,  // a: host object: its default member = the value on top
    // operators
    // binary operators, one per place of their operands (left, right: on
    // the stack, a local b or c, a constant b or c); a: BinOp | the result
    // type of typed whole-number arithmetic << 8 | compare as text << 16
    BinSS,
    BinSL,
    BinSK,
    BinLS,
    BinLL,
    BinLK,
    BinKS,
    BinKL,
    BinKK,
    Neg,
    TypedNeg,  // b: the result type
    Not,
    // control
    Jump,  // a: target; a backward jump checks the stop request
    JumpFalse,  // a: target; pops the condition
    JumpTrue,
    CallProc,  // a: procedure, b: arguments, c: 1 to keep the result, p: its CompiledProc
    CallBuiltin,  // a: built-in, b: arguments
    Return,
    End,
    ForInit,  // a: counter variable, b: limit slot (the step in b + 1); c: exit target; pops start, limit, step
    ForNext,  // a: counter variable, b: limit slot, c: the loop's first instruction
    ForEachInit,  // a: hidden slot of the collection (position in a + 1), b: the loop variable, c: exit target
    ForEachNext,  // as ForEachInit, c: the loop's first instruction
    Dim,  // a: variable, b: dimensions (bounds on the stack), p: VarDecl
    ReDim,  // a: variable, b: dimensions, c: Preserve, p: VarDecl
    Erase,  // a: variable
    OptDefault,  // a: parameter slot; jumps to b unless the argument was omitted
    OnError,  // a: handler (-1: GoTo 0), c: Resume Next
    Resume,  // a: target (-1: the failing statement), c: Resume Next
    GoSub,  // a: target
    GosubReturn,
    DebugPrint,  // b: items, p: the Stmt (its separators)
    ErrGet,  // a: ErrMember
    ErrPut,  // a: ErrMember; the value on top
    ErrCall,  // a: ErrMember (Clear, Raise), b: arguments
    MidAssign,  // the reference, start, length, text on the stack
    AppendVar,  // a: variable: x = x & <top>, in place
    // ForNext1, AddLongLL and MulAdd* read their locals where they are in the
    // frame's values (Interpreter::Running::own), not through the slot table:
    // the compiler takes them only for the result and the locals after the
    // parameters, which are never bound to another variable.
    ForNext1,  // ForNext of an own local counter without Step (the step slot holds 1); d: c less the next instruction
    AddLongLL,  // AddLL of Long arithmetic of own locals into one declared Long (d): three Longs, or AddLL
    // MulSS ... MulKK whose product the AddLS or AddSL after it adds to a
    // local (acc = acc + x * y, acc = x * y + acc): one step when the values
    // are plain numbers, the two steps apart otherwise
    MulAddSS,
    MulAddSL,
    MulAddSK,
    MulAddLS,
    MulAddLL,
    MulAddLK,
    MulAddKS,
    MulAddKL,
    MulAddKK,
// A number operator's own cases, as BinSS ... BinKK (AddSS: both
// operands on the stack): the operator needs no test when both operands
// are numbers. Comparisons under Option Compare Text use BinSS ... BinKK.
#define BASIC_NUMBER_OPCODES(name)                                                                                     \
    name##SS, name##SL, name##SK, name##LS, name##LL, name##LK, name##KS, name##KL, name##KK,
    BASIC_NUMBER_OPS(BASIC_NUMBER_OPCODES)
#undef BASIC_NUMBER_OPCODES
};

enum ErrMember : int { kErrNumber, kErrDescription, kErrSource, kErrClear, kErrRaise };

// Where a binary operator takes an operand from: the operand stack, a
// local (b: left, c: right) or a constant.
enum OperandKind : int { kOnStack = 0, kFromLocal = 1, kFromConst = 2 };
// The case of a binary operator for the places of its operands.
inline Op BinaryOpcode(BinOp op, bool text, int left, int right) {
    const int mode = left * 3 + right;
    if (op <= BinOp::Div) return static_cast<Op>(static_cast<int>(Op::AddSS) + static_cast<int>(op) * 9 + mode);
    if (IsComparison(op) && op != BinOp::Like && !text)
        return static_cast<Op>(static_cast<int>(Op::EqSS) + (static_cast<int>(op) - static_cast<int>(BinOp::Eq)) * 9 +
                               mode);
    return static_cast<Op>(static_cast<int>(Op::BinSS) + mode);
}
inline bool IsBinaryOpcode(Op op) { return (op >= Op::BinSS && op <= Op::BinKK) || op >= Op::AddSS; }
// The places of a binary operator's operands: left * 3 + right.
inline int OperandMode(Op op) {
    if (op == Op::AddLongLL) return 4;
    if (op >= Op::MulAddSS && op <= Op::MulAddKK) return static_cast<int>(op) - static_cast<int>(Op::MulAddSS);
    return op <= Op::BinKK ? static_cast<int>(op) - static_cast<int>(Op::BinSS)
                           : (static_cast<int>(op) - static_cast<int>(Op::AddSS)) % 9;
}
constexpr int kTypedShift = 8;
constexpr int kCompareText = 1 << 16;
// Add, Sub and Mul whose result two Longs may give as a Long (untyped, or
// of Long arithmetic): their cases take two Longs by one test.
constexpr int kLongCase = 1 << 17;
// d of a comparison whose result only decides the JumpFalse or JumpTrue
// after it: the comparison takes the jump itself.
constexpr int kJumpFalseFollows = -2;
constexpr int kJumpTrueFollows = -3;

struct Instr {
    Op op;
    int a = 0, b = 0, c = 0;
    int d = -1;  // binary operators: the local the result is stored into (Let), -1: pushed, or a jump follows
    // AddLongLL: its own locals as byte offsets from the frame's values
    // (left, right in places, the target in place), one add each; the slot
    // numbers stay in b ... d for AddLL. (ForNext1 read this way left the
    // dispatch loop's registers worse placed.)
    int place = 0;
    union {
        const void* p = nullptr;
        int32_t places[2];
    };
};
static_assert(sizeof(Instr) == 32, "the dispatch loop steps over instructions by a shift");

// A late-bound member reached from one place of the code: its name and the
// names of its named arguments.
struct MemberSite {
    Value name;  // the spelling, as a BSTR
    std::u16string upper;
    std::vector<std::u16string> argNames;  // per argument, empty when positional
    size_t named = 0;
};

// Where an instruction's statement starts and where the next one starts
// (Resume and Resume Next), and its position for error reports.
struct StmtRange {
    int start = 0, end = 0;
    int line = 0, col = 0;
};

struct CompiledProc {
    const Procedure* proc = nullptr;
    std::vector<Instr> code;
    std::vector<int> stmtOf;  // per instruction: index into stmts
    std::vector<StmtRange> stmts;
    std::vector<Value> consts;
    std::vector<std::unique_ptr<MemberSite>> sites;
    int frameSize = 0;
    int maxStack = 0;
    int values = 0;  // frameSize + maxStack: the values a call takes
    // The result slot's type owns nothing (or there is none): a call sets it
    // to its type's zero with one store.
    bool plainResult = true;
    int params = 0;
    bool paramArray = false;
    bool plainParams = false;  // none Optional, none a ParamArray
    // A procedure of plain parameters and a plain result: the argument count
    // whose call may bind every argument in place (-1: none).
    int fastArgs = -1;
    std::vector<VARTYPE> slotTypes;  // VT_EMPTY: Variant, no coercion on store
    std::vector<bool> slotConst;
    std::vector<bool> slotArray;
};

// Declared types by name: VT_EMPTY for Variant, VT_DISPATCH for Object and
// every class name.
VARTYPE TypeFromName(const std::u16string& upperName);

// A user type's members as variables are made of them.
struct RecordLayout {
    struct Member {
        VARTYPE type = VT_EMPTY;
        int record = -1;  // a member of a user type: its index
        bool isArray = false, dynamic = false;
        std::vector<std::pair<LONG, LONG>> bounds;  // set when the module starts
    };
    std::vector<Member> members;
};

struct Program {
    std::unique_ptr<Module> ast;
    std::vector<CompiledProc> procs;
    CompiledProc initConsts, initVars;  // the module's constants, then its variables
    std::unordered_map<std::u16string, int> procIndex;  // upper-case name
    // Module variables, then module constants, share one slot space.
    std::vector<std::u16string> globalNames;
    std::vector<VARTYPE> globalTypes;
    std::vector<const VarDecl*> globalDecls;  // null for constants
    std::vector<const Expr*> globalConsts;  // null for variables
    std::vector<std::u16string> objectNames;  // host objects by slot
    // User-defined types by upper-case name; recordTypes[i] belongs to ast->types[i].
    std::unordered_map<std::u16string, int> typeIndex;
    std::vector<std::shared_ptr<RecordType>> recordTypes;
    std::vector<RecordLayout> layouts;
    // The bound expressions of the user types' array members, compiled as
    // lone expressions: layouts[t].members[m].bounds[k] <- boundCode[i].
    struct BoundCode {
        int type, member, dim;
        bool upper;
        std::unique_ptr<CompiledProc> code;
    };
    std::vector<BoundCode> boundCode;
};

// Compiles a parsed module; objectNames are the names of the host objects
// the engine will provide. Throws BasicError (kErrSyntax, or 35 for a call
// of an undefined procedure) with the position of the fault.
// objects (same order, may hold nulls) are asked for the names that nothing
// else declares, where objectNames has an empty name.
std::unique_ptr<Program> Compile(std::unique_ptr<Module> module, const std::vector<std::u16string>& objectNames,
                                 const std::vector<IDispatch*>& objects);

// Compiles one expression against a compiled module: its module variables,
// constants, procedures, the built-ins and the host objects (a name nothing
// else knows is asked of the unnamed host objects). No locals. The code
// leaves the value in slot 0.
std::unique_ptr<CompiledProc> CompileExpression(const Program& prog, std::u16string_view text,
                                                const std::vector<IDispatch*>& objects);

}  // namespace plat::basic
