// The syntax tree of a Basic module: expressions, statements, procedures
// and the module's declarations, as the parser builds them and the compiler
// resolves them.
#pragma once

#include "platform/basic/Value.h"

#include <memory>
#include <string>
#include <vector>

namespace plat::basic {

enum class Ex {
    Literal,  // value
    Name,  // a name, resolved by the compiler (see Ref)
    Call,  // callee(args): a procedure call, a built-in or an array index
    Member,  // object.name(args)
    Unary,  // op: "-", "NOT"
    Binary,  // op and two operands
    Paren,  // (expr): passes a copy even to a ByRef parameter
    Nothing,  // the keyword Nothing
    MissingArg,  // an omitted argument between commas
};

// What a name denotes after resolution.
// GlobalMember: a member of a host object added without a name, whose
// members the script calls as if they were its own procedures.
enum class RefKind { Unresolved, Local, Global, Const, Proc, Builtin, Object, GlobalMember };

struct Expr {
    Ex kind = Ex::Literal;
    int line = 0, col = 0;
    std::u16string op;  // operator (upper case) for Unary and Binary
    std::u16string name;  // upper-case name for Name, Call (callee name) and Member
    Value value;  // Literal
    std::vector<std::unique_ptr<Expr>> args;  // operands, arguments; for Call/Member args[0] is the target
    bool hasParens = false;  // Call/Member written with an argument list
    std::u16string argName;  // an argument given as name:=value: the name as written

    RefKind ref = RefKind::Unresolved;
    int slot = -1;  // Local/Global/Const/Proc/Builtin/Object index
};
using ExprP = std::unique_ptr<Expr>;

enum class St {
    Dim,  // declarations: vars
    ReDim,
    Assign,  // target = value (Let), isSet for Set
    Call,  // expr is a Call or Member evaluated for its effect
    If,  // conds[i] -> blocks[i]; a trailing block without cond is Else
    Select,  // expr; cases[i] -> blocks[i]
    For,
    ForEach,
    Do,  // preCond / postCond, until flag
    While,
    Exit,  // what: FOR DO SUB FUNCTION
    OnError,  // label (empty: GoTo 0), resumeNext
    Resume,  // label empty: Resume; resumeNext
    GoTo,
    Label,
    With,  // expr held in the hidden local named what for blocks[0]
    Erase,
    GoSub,  // what: label
    Return,  // back to the statement after the last GoSub
    DebugPrint,  // conds: the items; what: 'e' for each item, ';' and ',' separators
    Nop,
};

struct VarDecl {
    std::u16string name;  // upper case
    std::u16string typeName;  // upper case, empty for Variant
    bool isArray = false;
    bool dynamic = false;  // a() without bounds
    std::vector<std::pair<ExprP, ExprP>> bounds;  // lower (may be null) and upper
    int slot = -1;
    RefKind ref = RefKind::Unresolved;
    int line = 0, col = 0;
    // Set by the compiler: the element (or variable) type and the user type
    // of new values, -1 when none.
    VARTYPE elemType = VT_EMPTY;
    int record = -1;
};

// One clause of Select Case: a list of items, each a value, a range (a To b)
// or a comparison (Is op value).
struct CaseItem {
    ExprP a, b;
    std::u16string isOp;
};

struct Stmt;
using StmtP = std::unique_ptr<Stmt>;
using Block = std::vector<StmtP>;

struct Stmt {
    St kind = St::Nop;
    int line = 0, col = 0;
    std::vector<VarDecl> vars;  // Dim, ReDim
    bool preserve = false;  // ReDim Preserve
    bool isStatic = false;  // Static: the variables keep their values between calls
    ExprP target, expr, expr2, step;  // Assign target/expr; For var/from/to/step; Select expr
    bool isSet = false;
    std::vector<ExprP> conds;  // If
    std::vector<Block> blocks;  // If, Select, loop bodies (blocks[0])
    std::vector<std::vector<CaseItem>> cases;  // Select: empty list = Case Else
    ExprP preCond, postCond;  // Do
    bool preUntil = false, postUntil = false;
    std::u16string what;  // Exit kind, label names
    bool resumeNext = false;
    int labelIndex = -1;  // resolved label
};

struct Param {
    std::u16string name;
    std::u16string typeName;
    bool byVal = false;
    bool optional = false;
    bool isArray = false;
    bool paramArray = false;  // the rest of the arguments as one Variant array
    ExprP defaultValue;
};

struct Procedure {
    std::u16string name;  // upper case
    std::u16string spelling;
    bool isFunction = false;
    bool isStatic = false;  // Static Sub/Function: every local keeps its value between calls
    std::vector<Param> params;
    Block body;
    int line = 0;
    // Filled by the compiler.
    int localCount = 0;  // slot 0 is the return value, 1..n the parameters
    std::vector<std::u16string> localNames;
    std::vector<std::u16string> localTypes;
    std::vector<std::u16string> labels;
};

// Type ... End Type: a record whose members are stored by name in order.
struct UserType {
    std::u16string name;  // upper case
    std::vector<VarDecl> members;
    int line = 0, col = 0;
};

struct Module {
    bool optionExplicit = false;
    bool compareText = false;  // Option Compare Text
    int optionBase = 0;
    std::vector<UserType> types;
    std::vector<VarDecl> globals;
    std::vector<std::pair<std::u16string, ExprP>> consts;  // module constants
    std::vector<std::unique_ptr<Procedure>> procs;
};

}  // namespace plat::basic
