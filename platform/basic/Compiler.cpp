// The compiler of the Basic engine: name resolution, the static types that
// decide where whole-number arithmetic overflows, and the code of
// statements and expressions.
#include "platform/platform.h"

#include "platform/basic/Compiler.h"
#include "platform/basic/Parser.h"
#include "platform/win32/Unicode.h"

#include <unordered_set>

namespace plat::basic {

// Maps an upper-case type name to its VARTYPE. No name and VARIANT both give VT_EMPTY, which the
// rest of the compiler reads as "no declared type". A name outside the table gives VT_DISPATCH, so
// OBJECT and user type names look the same here; RecordOf tells a user type apart by looking the
// name up.
VARTYPE TypeFromName(const std::u16string& t) {
    if (t.empty() || t == u"VARIANT") return VT_EMPTY;
    if (t == u"INTEGER") return VT_I2;
    if (t == u"LONG") return VT_I4;
    if (t == u"SINGLE") return VT_R4;
    if (t == u"DOUBLE") return VT_R8;
    if (t == u"STRING") return VT_BSTR;
    if (t == u"BOOLEAN") return VT_BOOL;
    if (t == u"DATE") return VT_DATE;
    if (t == u"CURRENCY") return VT_CY;
    if (t == u"BYTE") return VT_UI1;
    return VT_DISPATCH;
}

namespace {

// Throws, and is marked noreturn so that callers may end a branch with it without returning a
// value. Line and column travel with the error and should be those of the source text at fault.
[[noreturn]] void Fail(LONG number, const std::string& msg, int line, int col) {
    throw BasicError(number, msg, line, col);
}

// The type an expression is known to have when compiling; strong when it
// decides typed arithmetic (declared types, whole-number literals).
struct StaticType {
    // VT_EMPTY stands for a type that is unknown until the code runs, and such an operand keeps
    // arithmetic untyped.
    VARTYPE vt = VT_EMPTY;
    bool strong = false;
};

// Boolean counts as a whole number here, so typed arithmetic covers it too.
bool WholeNumberType(VARTYPE t) { return t == VT_I2 || t == VT_I4 || t == VT_UI1 || t == VT_BOOL; }
// Orders the whole types by width: Byte 1, Integer and Boolean 2, Long 3. TypedResult takes the
// larger rank of two operands and WholeOfRank turns it back into a type. Rank 2 comes back as
// VT_I2, so Boolean plus Boolean is an Integer, and Byte plus Long is a Long.
int WholeRank(VARTYPE t) { return t == VT_UI1 ? 1 : t == VT_I4 ? 3 : 2; }
VARTYPE WholeOfRank(int r) { return r == 1 ? VT_UI1 : r == 3 ? VT_I4 : VT_I2; }

class Compiler {
public:
    // Keeps references, so the program and the object list must outlive the compiler. The objects
    // are matched to m_prog.objectNames by index.
    Compiler(Program& prog, const std::vector<IDispatch*>& objects) : m_prog(prog), m_hostObjects(objects) {}

    // Compiles the whole module in an order that later steps depend on: tables of types,
    // variables, constants and procedures first, then name resolution, then code. Because the
    // tables are complete before any name is looked up, a procedure may use a name that is
    // declared further down.
    void Run() {
        Module& m = *m_prog.ast;
        // Goes first because SetElemType looks up user types in typeIndex, which this call fills.
        CompileTypes(m);
        for (auto& g : m.globals) {
            if (m_globals.count(g.name)) Fail(kErrSyntax, "Duplicate declaration in current scope", g.line, g.col);
            AddGlobal(g.name, &g, nullptr);
        }
        for (auto& [name, e] : m.consts) {
            if (m_globals.count(name)) Fail(kErrSyntax, "Duplicate declaration in current scope", e->line, e->col);
            // A constant takes a slot among the module variables and is entered in both m_globals
            // and m_consts. ResolveName asks m_consts first, so the name resolves as Const and
            // ResolveTarget can refuse an assignment to it.
            m_consts[name] = AddGlobal(name, nullptr, e.get());
        }
        for (size_t i = 0; i < m.procs.size(); ++i) {
            auto& p = *m.procs[i];
            if (m_prog.procIndex.count(p.name) || m_globals.count(p.name))
                Fail(kErrSyntax, "Ambiguous name detected: " + plat::ToUtf8(p.spelling), p.line, 1);
            m_prog.procIndex[p.name] = static_cast<int>(i);
        }
        // Host objects without a name share the empty key in this table. ResolveName does not
        // accept an empty name from it; members of those objects are found through GlobalMemberOf
        // instead.
        for (size_t i = 0; i < m_prog.objectNames.size(); ++i) m_objects[m_prog.objectNames[i]] = static_cast<int>(i);
        // Constant and bound expressions of the module see no locals.
        for (auto& [name, e] : m.consts) ResolveExpr(*e);
        for (auto& g : m.globals) {
            ResolveBounds(g);
            SetElemType(g);
        }
        ResolveTypeBounds(m);
        // The list gets its final size before the first procedure is compiled, because CallProc
        // instructions store the address of an element. Growing it later would leave those
        // addresses dangling.
        m_prog.procs.resize(m.procs.size());
        for (size_t i = 0; i < m.procs.size(); ++i) CompileProc(*m.procs[i], m_prog.procs[i]);
        // Comes after the procedures because compiling them adds their Static variables to the
        // module's variables, and these need their start code as well.
        CompileInit();
    }

    // Name tables of an already compiled program, for an expression
    // compiled later (Eval).
    void PrepareLone() {
        // Rebuilds the lookup tables from the finished program. A constant is entered in both
        // tables, as Run does it, so that an expression compiled later resolves names in the same
        // order of precedence.
        for (size_t i = 0; i < m_prog.globalNames.size(); ++i) {
            const auto& n = m_prog.globalNames[i];
            // The \x01 prefix is set by NewStatic. Skipping such names keeps a procedure's Static
            // variables out of reach of an expression that is compiled outside that procedure.
            if (!n.empty() && n[0] == u'\x01') continue;  // Static of a procedure
            m_globals[n] = static_cast<int>(i);
            if (m_prog.globalConsts[i]) m_consts[n] = static_cast<int>(i);
        }
        for (size_t i = 0; i < m_prog.objectNames.size(); ++i) m_objects[m_prog.objectNames[i]] = static_cast<int>(i);
    }

    // Code that leaves the value of e in slot 0.
    std::unique_ptr<CompiledProc> CompileLone(Expr& e) {
        auto cp = std::make_unique<CompiledProc>();
        m_proc = cp.get();
        m_depth = 0;
        // m_allowLocals is off at this point, so an unknown name fails in ResolveName instead of
        // turning into an implicit variable. The unnamed slot for the result is added afterwards
        // and becomes slot 0, as the code has no slots before it.
        ResolveExpr(e);
        NewLocal(u"", VT_EMPTY);
        BeginStmt(e.line, e.col);
        CompileExpr(e);
        Emit(Op::StoreRaw, -1, 0);
        EndStmt();
        Emit(Op::Return, 0);
        Sized(*cp);
        m_proc = nullptr;
        return cp;
    }

private:
    // Appends one entry to four parallel lists, so a slot number is valid in globalNames,
    // globalTypes, globalDecls and globalConsts alike. A variable passes its declaration and a
    // constant its expression; an implicit variable of a Static procedure passes neither. Names
    // that begin with \x01 are left out of m_globals.
    int AddGlobal(const std::u16string& name, const VarDecl* d, const Expr* c) {
        int slot = static_cast<int>(m_prog.globalNames.size());
        if (!name.empty() && name[0] != u'\x01') m_globals[name] = slot;
        m_prog.globalNames.push_back(name);
        m_prog.globalTypes.push_back(d ? TypeFromName(d->typeName) : static_cast<VARTYPE>(VT_EMPTY));
        m_prog.globalDecls.push_back(d);
        m_prog.globalConsts.push_back(c);
        return slot;
    }

    // Index of a user type, or -1 for a missing name, a built-in type and a plain Object.
    int RecordOf(const std::u16string& typeName) const {
        auto it = typeName.empty() ? m_prog.typeIndex.end() : m_prog.typeIndex.find(typeName);
        return it == m_prog.typeIndex.end() ? -1 : it->second;
    }
    void SetElemType(VarDecl& v) {
        v.elemType = TypeFromName(v.typeName);
        v.record = RecordOf(v.typeName);
    }

    // The user types: unique names and members, constant bounds, and no
    // type that holds itself (a record that would never end).
    void CompileTypes(Module& m) {
        // The names are registered in a pass of their own, so that a member in the second pass may
        // have a type that is declared later in the module.
        for (size_t i = 0; i < m.types.size(); ++i) {
            UserType& t = m.types[i];
            // Besides repeated names this refuses the names of built-in types, which TypeFromName
            // maps to something other than VT_DISPATCH. OBJECT itself maps to VT_DISPATCH and
            // therefore needs its own test.
            if (m_prog.typeIndex.count(t.name) || TypeFromName(t.name) != VT_DISPATCH || t.name == u"OBJECT")
                Fail(kErrSyntax, "Duplicate definition", t.line, t.col);
            m_prog.typeIndex[t.name] = static_cast<int>(i);
        }
        for (auto& t : m.types) {
            auto rt = std::make_shared<RecordType>();
            rt->name = t.name;
            RecordLayout layout;
            for (auto& mem : t.members) {
                for (auto& n : rt->members)
                    if (n == mem.name) Fail(kErrSyntax, "Duplicate declaration in current scope", mem.line, mem.col);
                rt->members.push_back(mem.name);
                rt->types.push_back(TypeFromName(mem.typeName));
                RecordLayout::Member lm;
                lm.type = TypeFromName(mem.typeName);
                lm.record = RecordOf(mem.typeName);
                lm.isArray = mem.isArray;
                lm.dynamic = mem.dynamic;
                // Makes room for the bounds without values. Their code is compiled by
                // ResolveTypeBounds, once constants can be resolved.
                lm.bounds.resize(mem.bounds.size());
                layout.members.push_back(std::move(lm));
            }
            m_prog.recordTypes.push_back(std::move(rt));
            m_prog.layouts.push_back(std::move(layout));
        }
        // State per type for the search below: 0 not visited, 1 on the path being followed, 2
        // finished.
        std::vector<int> state(m.types.size(), 0);
        for (size_t i = 0; i < m.types.size(); ++i) CheckTypeCycle(m, static_cast<int>(i), state);
    }

    // Follows members depth first and fails on meeting a type that is still on the path. If A has
    // a member of type B and B one of type A, A is marked 1, then B is marked 1, and the step back
    // to A finds 1 and reports A. Array members count too, with or without bounds.
    void CheckTypeCycle(Module& m, int i, std::vector<int>& state) {
        if (state[i] == 2) return;
        if (state[i] == 1) Fail(kErrSyntax, "A type may not contain itself", m.types[i].line, m.types[i].col);
        state[i] = 1;
        for (auto& mem : m.types[i].members)
            if (auto it = m_prog.typeIndex.find(mem.typeName); it != m_prog.typeIndex.end())
                CheckTypeCycle(m, it->second, state);
        state[i] = 2;
    }

    // Checks the bounds before they are resolved, since IsConstExpr goes by names and tables. A
    // missing lower bound is accepted; the upper one must be present.
    void RequireConstBounds(const VarDecl& v) {
        for (auto& b : v.bounds)
            if ((b.first && !IsConstExpr(*b.first)) || !IsConstExpr(*b.second))
                Fail(kErrSyntax, "Constant expression required", v.line, v.col);
    }

    void ResolveBounds(VarDecl& v) {
        for (auto& b : v.bounds) {
            if (b.first) ResolveExpr(*b.first);
            ResolveExpr(*b.second);
        }
    }

    // Array members of user types get their bounds once, when the module
    // starts (after its constants).
    void ResolveTypeBounds(Module& m) {
        for (size_t t = 0; t < m.types.size(); ++t)
            for (size_t k = 0; k < m.types[t].members.size(); ++k) {
                auto& mem = m.types[t].members[k];
                RequireConstBounds(mem);
                for (size_t d = 0; d < mem.bounds.size(); ++d) {
                    auto& b = mem.bounds[d];
                    for (int upper = 0; upper < 2; ++upper) {
                        Expr* e = upper ? b.second.get() : b.first.get();
                        if (!e) continue;
                        // Each bound becomes a small piece of code of its own, labelled with type,
                        // member, dimension and side. An omitted lower bound produces no entry.
                        Program::BoundCode bc{static_cast<int>(t), static_cast<int>(k), static_cast<int>(d), upper != 0,
                                              nullptr};
                        bc.code = CompileLone(*e);
                        m_prog.boundCode.push_back(std::move(bc));
                    }
                }
            }
    }

    // Appends a slot to three parallel lists and returns its index. An empty name makes a hidden
    // slot that source text cannot reach. A name already in m_locals would be redirected to the
    // new slot, so callers that declare variables test for duplicates first.
    int NewLocal(const std::u16string& name, VARTYPE type, bool isConst = false, bool isArray = false) {
        int s = static_cast<int>(m_proc->slotTypes.size());
        if (!name.empty()) m_locals[name] = s;
        m_proc->slotTypes.push_back(type);
        m_proc->slotConst.push_back(isConst);
        m_proc->slotArray.push_back(isArray);
        return s;
    }

    // A variable that keeps its value between calls: a module variable only
    // its procedure can name.
    int NewStatic(VarDecl* v, const std::u16string& name) {
        // A Static variable N of procedure P is stored as "\x01P.N". The prefix keeps it out of
        // m_globals, so just m_statics, which is emptied for each procedure, leads to it. The
        // declaration may be null, for a variable that was never declared in a Static procedure.
        int slot = AddGlobal(u"\x01" + m_proc->proc->name + u"." + name, v, nullptr);
        m_statics[name] = slot;
        return slot;
    }

    // Dim and Const anywhere in a procedure declare for the whole
    // procedure, so they are collected before any name is resolved.
    void CollectDecls(Block& b) {
        for (auto& s : b) {
            if (s->kind == St::Dim) {
                // isSet on a Dim statement marks a Const. In a Static procedure such a constant
                // stays a local, because its value is stored again whenever the statement runs.
                bool isStatic = s->isStatic || (m_proc->proc->isStatic && !s->isSet);
                for (auto& v : s->vars) {
                    if (m_locals.count(v.name) || m_statics.count(v.name))
                        Fail(kErrSyntax, "Duplicate declaration in current scope", v.line, v.col);
                    SetElemType(v);
                    if (isStatic) {
                        // The bounds of a Static array are evaluated in the module's start code,
                        // where no local of the procedure exists, so they have to be constant.
                        RequireConstBounds(v);
                        ResolveBounds(v);
                        v.ref = RefKind::Global;
                        v.slot = NewStatic(&v, v.name);
                    } else {
                        v.slot = NewLocal(v.name, TypeFromName(v.typeName), s->isSet, v.isArray);
                        v.ref = RefKind::Local;
                        // These two tables add what the slot lists do not hold: the user type of a
                        // local, and whether its array bounds are fixed, which makes a later ReDim
                        // an error.
                        if (v.record >= 0) m_slotRecords[v.slot] = v.record;
                        if (v.isArray && !v.dynamic) m_fixedSlots.insert(v.slot);
                    }
                }
                // Records the decision for CompileStmt, which emits nothing for a Static
                // declaration. Without it, variables of a Static procedure would be set up again
                // on each call.
                if (isStatic) s->isStatic = true;
            }
            // The hidden local of a With is created here, under the name the parser gave it;
            // CompileStmt later fetches it with at() and relies on finding it.
            if (s->kind == St::With) NewLocal(s->what, VT_EMPTY);
            for (auto& inner : s->blocks) CollectDecls(inner);
        }
    }

    // Lays out the frame as result, parameters, declared locals, then the slots that statements
    // add while they are compiled. Resolution and code generation run together, statement by
    // statement, so a temporary made by one statement comes after those of earlier ones.
    void CompileProc(Procedure& p, CompiledProc& cp) {
        m_proc = &cp;
        cp.proc = &p;
        m_locals.clear();
        m_statics.clear();
        m_labels.clear();
        m_slotRecords.clear();
        m_fixedSlots.clear();
        m_fixups.clear();
        m_depth = 0;
        m_allowLocals = true;
        // Slot 0 holds a Function's result under the function's own name.
        NewLocal(p.isFunction ? p.name : u"", TypeFromName(p.localTypes.empty() ? u"" : p.localTypes[0]));
        for (auto& prm : p.params) {
            // In a Function slot 0 already carries the function's name, so a parameter of that
            // name is refused here as well.
            if (m_locals.count(prm.name)) Fail(kErrSyntax, "Duplicate declaration in current scope", p.line, 1);
            // An array parameter is given no static type, even when one is written; its elements
            // are then treated as untyped when operators are compiled.
            NewLocal(prm.name, prm.isArray ? static_cast<VARTYPE>(VT_EMPTY) : TypeFromName(prm.typeName), false,
                     prm.isArray);
        }
        cp.params = static_cast<int>(p.params.size());
        cp.paramArray = !p.params.empty() && p.params.back().paramArray;
        // Stays true when no parameter is Optional or a ParamArray. Sized needs this to decide
        // whether a call may use the quick way of passing arguments.
        cp.plainParams = true;
        for (auto& prm : p.params)
            if (prm.optional || prm.paramArray) cp.plainParams = false;
        // Default values are resolved before the body's declarations are collected, so a name in a
        // default cannot refer to a Dim of the body.
        for (auto& prm : p.params)
            if (prm.defaultValue) ResolveExpr(*prm.defaultValue);
        CollectDecls(p.body);
        // Omitted Optional arguments with a default get it on entry.
        for (size_t i = 0; i < p.params.size(); ++i) {
            if (!p.params[i].defaultValue) continue;
            const Expr& d = *p.params[i].defaultValue;
            BeginStmt(d.line, d.col);
            int skip = Pc();
            Emit(Op::OptDefault, 0, static_cast<int>(i) + 1);
            CompileExpr(d);
            Emit(Op::StoreLocal, -1, static_cast<int>(i) + 1);
            // OptDefault carries the parameter's slot in a and the place to continue at in b. That
            // place is known once the default's code has been emitted, hence the patch afterwards.
            cp.code[skip].b = Pc();
            EndStmt();
        }
        CompileBlock(p.body);
        BeginStmt(p.line, 1);
        Emit(Op::Return, 0);
        EndStmt();
        // Labels can be resolved just here, after the whole body, because a GoTo may point
        // forward. The label table belongs to one procedure, so a jump into another procedure ends
        // as "Label not defined".
        for (auto& fx : m_fixups) {
            auto it = m_labels.find(fx.label);
            if (it == m_labels.end()) Fail(kErrSyntax, "Label not defined", fx.line, fx.col);
            cp.code[fx.pc].a = it->second;
        }
        // A jump to the procedure's end returns where it is.
        for (auto& in : cp.code)
            if (in.op == Op::Jump && cp.code[static_cast<size_t>(in.a)].op == Op::Return)
                in = cp.code[static_cast<size_t>(in.a)];
        // Needs the final slot count and stack depth. Implicit variables and the hidden slots of
        // loops and Select are added while the body is compiled, so an earlier call would make the
        // frame too small.
        Sized(cp);
        m_allowLocals = false;
        m_proc = nullptr;
    }

    // The result and the locals after the parameters are always the frame's
    // own values, where a parameter may be the caller's variable or
    // argument: the steps that read them at their place in the frame's
    // values (ForNext1, AddLongLL, the multiply-add, an element's one
    // subscript) take only these.
    bool OwnLocal(int slot) const { return slot == 0 || slot > m_proc->params; }
    // Turns a slot number into a byte offset from the start of the frame's values: slot 3 lies at
    // 3 * kValueBytes.
    static constexpr int kValueBytes = static_cast<int>(sizeof(Value));

    // The module's start: its constants in order, then (once the user
    // types' bounds are known) the module variables and the procedures'
    // Static variables.
    void CompileInit() {
        m_proc = &m_prog.initConsts;
        m_depth = 0;
        for (size_t i = 0; i < m_prog.globalNames.size(); ++i) {
            // Constants run in slot order, which is the order of their declarations, so one may
            // build on the value of a constant declared before it.
            if (const Expr* c = m_prog.globalConsts[i]) {
                BeginStmt(c->line, c->col);
                CompileExpr(*c);
                Emit(Op::StoreGlobal, -1, static_cast<int>(i));
                EndStmt();
            }
        }
        Emit(Op::Return, 0);
        m_proc = &m_prog.initVars;
        m_depth = 0;
        for (size_t i = 0; i < m_prog.globalNames.size(); ++i) {
            const VarDecl* d = m_prog.globalDecls[i];
            // Skips what needs no set-up: constants and implicit Statics, which have no
            // declaration, and plain Variants. An array, a record or a variable with a declared
            // type gets a Dim instruction.
            if (!d || (!d->isArray && d->record < 0 && m_prog.globalTypes[i] == VT_EMPTY)) continue;
            BeginStmt(d->line, d->col);
            EmitDim(*d, -1 - static_cast<int>(i), Op::Dim, false);
            EndStmt();
        }
        Emit(Op::Return, 0);
        Sized(m_prog.initConsts);
        Sized(m_prog.initVars);
        m_proc = nullptr;
    }

    // What a call of the code takes, once its locals and stack are known.
    static void Sized(CompiledProc& cp) {
        // The stack lies on top of the slots in the same block of values: 5 slots and a deepest
        // stack of 3 need 8. fastArgs holds the parameter count when both parameters and result
        // are plain, and -1 when the quick call does not apply. Code without a procedure, such as
        // the module's start, gets -1.
        cp.frameSize = static_cast<int>(cp.slotTypes.size());
        cp.values = cp.frameSize + cp.maxStack;
        cp.plainResult = cp.frameSize == 0 || Value::Plain(cp.slotTypes[0]);
        cp.fastArgs = cp.proc && cp.plainParams && cp.plainResult && cp.frameSize > 0 ? cp.params : -1;
    }

    // ---- emitting ----

    Instr& Emit(Op op, int delta, int a = 0, int b = 0, int c = 0, const void* p = nullptr) {
        // A comparison right before a conditional jump is told which jump follows it, through its
        // field d. The jump itself is still emitted.
        if ((op == Op::JumpFalse || op == Op::JumpTrue) && !m_proc->code.empty()) {
            // The condition's comparison, when it is a number operator's own
            // case, takes the jump.
            Instr& last = m_proc->code.back();
            // d has one use at a time: the slot a result is stored in, or the mark of a following
            // jump. The mark is therefore set just while d is still -1. The test by >= depends on
            // where EqSS stands in the order of the opcodes.
            if (last.op >= Op::EqSS && last.d == -1) last.d = op == Op::JumpTrue ? kJumpTrueFollows : kJumpFalseFollows;
        }
        Instr in;
        in.op = op;
        in.a = a;
        in.b = b;
        in.c = c;
        in.p = p;
        m_proc->code.push_back(in);
        // One entry per instruction, parallel to code, that leads from an instruction to its
        // statement and so to a line and column.
        m_proc->stmtOf.push_back(m_stmt);
        // delta is the net number of values the instruction adds to the stack. It must match what
        // the instruction really does, because maxStack decides how much room the frame gets. An
        // operator that takes two values and leaves one has -1.
        m_depth += delta;
        if (m_depth > m_proc->maxStack) m_proc->maxStack = m_depth;
        // The reference is valid until the next Emit, which may move the list. Callers set a field
        // on it at once and do not keep it.
        return m_proc->code.back();
    }
    // The position of the next instruction. A jump patched with it lands on whatever is emitted
    // next.
    int Pc() const { return static_cast<int>(m_proc->code.size()); }

    // Opens a range of instructions for one source position. There is a single current statement
    // and no nesting, so a statement with inner blocks must call EndStmt before it compiles them.
    void BeginStmt(int line, int col) {
        StmtRange r;
        r.start = Pc();
        r.line = line;
        r.col = col;
        m_stmt = static_cast<int>(m_proc->stmts.size());
        m_proc->stmts.push_back(r);
    }
    void EndStmt() { m_proc->stmts[m_stmt].end = Pc(); }

    // Appends without looking for an equal value, so each use of a literal has an entry of its
    // own. CompileBinary relies on that when it changes an entry in place.
    int Const(Value v) {
        m_proc->consts.push_back(std::move(v));
        return static_cast<int>(m_proc->consts.size()) - 1;
    }
    void PushConst(Value v) { Emit(Op::PushConst, 1, Const(std::move(v))); }

    // Puts both kinds of variable into one number: locals keep their slot, module variables become
    // negative. Module slot 0 is -1 and slot 4 is -5, so the sign tells them apart.
    static int VarOf(RefKind ref, int slot) { return ref == RefKind::Local ? slot : -1 - slot; }
    static bool IsVar(const Expr& e) {
        return e.kind == Ex::Name && (e.ref == RefKind::Local || e.ref == RefKind::Global);
    }

    // Builds the description of a member access that the instruction points to. It holds the name
    // as spelled in the source, when value carries it, the upper-case name, and one entry per
    // argument, which is empty for a positional one. Without a call there are no arguments to
    // describe.
    const MemberSite* Site(const Expr& nameExpr, const Expr* call, size_t firstArg) {
        auto s = std::make_unique<MemberSite>();
        s->name = nameExpr.value.IsString() ? nameExpr.value : Value::Str(nameExpr.name);
        s->upper = nameExpr.name;
        if (call) {
            bool seen = false;
            for (size_t i = firstArg; i < call->args.size(); ++i) {
                const auto& n = call->args[i]->argName;
                if (!n.empty()) {
                    // Once a named argument has been seen, a positional one after it is an error.
                    ++s->named;
                    seen = true;
                } else if (seen)
                    Fail(kErrSyntax, "Expected: named parameter", call->args[i]->line, call->args[i]->col);
                s->argNames.push_back(n);
            }
        }
        // The procedure owns the site through a pointer, so the address handed to the instruction
        // stays good when the list of sites grows.
        m_proc->sites.push_back(std::move(s));
        return m_proc->sites.back().get();
    }

    // Bounds of a Dim or ReDim on the stack, then the instruction.
    void EmitDim(const VarDecl& v, int var, Op op, bool preserve) {
        // Stays 0 for a scalar and for an array declared without bounds. Otherwise each dimension
        // pushes two values, lower then upper, and an omitted lower bound is replaced by the
        // module's Option Base. With Option Base 1, a(5) pushes 1 and 5, and the instruction takes
        // both off again.
        int dims = 0;
        if (v.isArray && !v.dynamic) {
            for (auto& b : v.bounds) {
                if (b.first)
                    CompileExpr(*b.first);
                else
                    PushConst(Value::Long(m_prog.ast->optionBase));
                CompileExpr(*b.second);
                ++dims;
            }
        }
        // The instruction keeps the address of the declaration, so v must belong to the tree,
        // which the program owns, and not be a temporary.
        Emit(op, -2 * dims, var, dims, preserve ? 1 : 0, &v);
    }

    void CompileBlock(Block& b) {
        for (auto& s : b) CompileStmt(*s);
    }

    // An open loop. exits collects the positions of jumps that leave it; their targets are filled
    // in when the end of the loop is known.
    struct Loop {
        bool isFor;
        std::vector<int> exits;
    };

    // Emits a jump with -1 as its target and notes the label, whose position may not be known yet.
    // CompileProc fills in field a at the end.
    void JumpFixup(Op op, int delta, const std::u16string& label, int line, int col, int c = 0) {
        Emit(op, delta, -1, 0, c);
        m_fixups.push_back({Pc() - 1, label, line, col});
    }

    void CompileStmt(Stmt& s) {
        switch (s.kind) {
        case St::Dim:
            if (s.isStatic) break;  // set up once with the module
            for (size_t i = 0; i < s.vars.size(); ++i) {
                auto& v = s.vars[i];
                ResolveBounds(v);
                BeginStmt(v.line, v.col);
                // A Const: its value is in conds at the same index as the variable, and is stored
                // when execution passes the statement. The slot was marked constant by
                // CollectDecls, so other assignments are refused while compiling.
                if (s.isSet) {
                    ResolveExpr(*s.conds[i]);
                    CompileExpr(*s.conds[i]);
                    Emit(Op::StoreLocal, -1, v.slot);
                } else {
                    EmitDim(v, v.slot, Op::Dim, false);
                }
                EndStmt();
            }
            break;
        case St::ReDim:
            for (auto& v : s.vars) {
                ResolveBounds(v);
                // A temporary Name sends the variable through the normal lookup. A ReDim of an
                // unknown name thus declares an implicit variable, or fails under Option Explicit,
                // just as any other use of the name would.
                Expr name;
                name.kind = Ex::Name;
                name.name = v.name;
                name.line = v.line;
                name.col = v.col;
                ResolveExpr(name);
                if (!IsVar(name)) Fail(kErrSyntax, "Expected: variable", v.line, v.col);
                const VarDecl* declared = name.ref == RefKind::Global ? m_prog.globalDecls[name.slot] : nullptr;
                // An array whose bounds were given in its declaration may not be resized. Locals
                // are checked through m_fixedSlots and module variables through their declaration.
                if ((name.ref == RefKind::Local && m_fixedSlots.count(name.slot)) ||
                    (declared && declared->isArray && !declared->dynamic))
                    Fail(kErrSyntax, "Array already dimensioned", v.line, v.col);
                v.ref = name.ref;
                v.slot = name.slot;
                // The declared element type unless the ReDim names one.
                if (!v.typeName.empty()) {
                    SetElemType(v);
                } else if (name.ref == RefKind::Local) {
                    // The types are copied into this ReDim's own declaration because the
                    // instruction points to that one, not to the original.
                    v.elemType = m_proc->slotTypes[name.slot];
                    v.record = m_slotRecords.count(name.slot) ? m_slotRecords[name.slot] : -1;
                } else {
                    v.elemType = m_prog.globalTypes[name.slot];
                    const VarDecl* d = m_prog.globalDecls[name.slot];
                    v.record = d ? d->record : -1;
                }
                BeginStmt(v.line, v.col);
                EmitDim(v, VarOf(name.ref, name.slot), Op::ReDim, s.preserve);
                EndStmt();
            }
            break;
        case St::Assign:
            // Mid is accepted as a target for a plain assignment but not for Set.
            ResolveTarget(*s.target, !s.isSet);
            ResolveExpr(*s.expr);
            BeginStmt(s.line, s.col);
            if (IsMidTarget(*s.target))
                CompileMidAssign(*s.target, *s.expr);
            else
                CompileAssign(*s.target, *s.expr, s.isSet);
            EndStmt();
            break;
        case St::Call:
            ResolveCallStmt(*s.expr);
            BeginStmt(s.line, s.col);
            CompileCallStmt(*s.expr);
            EndStmt();
            break;
        case St::If: {
            std::vector<int> toEnd;
            for (size_t i = 0; i < s.blocks.size(); ++i) {
                int jf = -1;
                if (i < s.conds.size()) {
                    ResolveExpr(*s.conds[i]);
                    BeginStmt(s.conds[i]->line, s.conds[i]->col);
                    CompileExpr(*s.conds[i]);
                    jf = Pc();
                    Emit(Op::JumpFalse, -1);
                    EndStmt();
                }
                CompileBlock(s.blocks[i]);
                if (jf >= 0) {
                    // The last block falls through to the end and needs no jump. For If/Else the
                    // code is: condition, JumpFalse to the Else block, first block, Jump to the
                    // end, Else block. The JumpFalse is patched after this Jump has been emitted,
                    // so it lands behind it.
                    if (i + 1 < s.blocks.size()) {
                        toEnd.push_back(Pc());
                        Emit(Op::Jump, 0);
                    }
                    m_proc->code[jf].a = Pc();
                }
            }
            for (int pc : toEnd) m_proc->code[pc].a = Pc();
            break;
        }
        case St::Select: {
            ResolveExpr(*s.expr);
            // The tested value goes into a hidden slot, so the expression is evaluated once
            // however many cases are compared with it.
            int sel = NewLocal(u"", VT_EMPTY);
            BeginStmt(s.line, s.col);
            CompileExpr(*s.expr);
            Emit(Op::StoreRaw, -1, sel);
            EndStmt();
            std::vector<int> toEnd;
            for (size_t i = 0; i < s.cases.size(); ++i) {
                int nextCase = -1;
                if (!s.cases[i].empty()) {
                    for (auto& it : s.cases[i]) {
                        ResolveExpr(*it.a);
                        if (it.b) ResolveExpr(*it.b);
                    }
                    BeginStmt(s.cases[i][0].a->line, s.cases[i][0].a->col);
                    std::vector<int> toBody;
                    for (auto& it : s.cases[i]) {
                        // Stands for the hidden slot as if it were a local variable in the source,
                        // so that CompileBinary can let the comparison read it in place.
                        Expr selExpr;
                        selExpr.kind = Ex::Name;
                        selExpr.ref = RefKind::Local;
                        selExpr.slot = sel;
                        if (!it.isOp.empty()) {
                            BinOp op;
                            BinOpFromText(it.isOp, op);
                            CompileBinary(op, 0, selExpr, *it.a);
                        } else if (it.b) {
                            // A range is tested in two steps. For Case 2 To 5, the value 1 fails
                            // the first comparison and skips the second; 7 passes the first, fails
                            // the second and falls on to the next item; 3 passes both and jumps to
                            // the body.
                            CompileBinary(BinOp::Ge, 0, selExpr, *it.a);
                            int skip = Pc();
                            Emit(Op::JumpFalse, -1);
                            CompileBinary(BinOp::Le, 0, selExpr, *it.b);
                            toBody.push_back(Pc());
                            Emit(Op::JumpTrue, -1);
                            m_proc->code[skip].a = Pc();
                            continue;
                        } else {
                            CompileBinary(BinOp::Eq, 0, selExpr, *it.a);
                        }
                        toBody.push_back(Pc());
                        Emit(Op::JumpTrue, -1);
                    }
                    // Reached when no item matched. A Case Else has no items and so no such jump;
                    // its block is entered directly.
                    nextCase = Pc();
                    Emit(Op::Jump, 0);
                    for (int pc : toBody) m_proc->code[pc].a = Pc();
                    EndStmt();
                }
                CompileBlock(s.blocks[i]);
                toEnd.push_back(Pc());
                Emit(Op::Jump, 0);
                if (nextCase >= 0) m_proc->code[nextCase].a = Pc();
            }
            for (int pc : toEnd) m_proc->code[pc].a = Pc();
            break;
        }
        case St::For: {
            ResolveTarget(*s.target);
            ResolveExpr(*s.expr);
            ResolveExpr(*s.expr2);
            if (s.step) ResolveExpr(*s.step);
            if (!IsVar(*s.target)) Fail(kErrSyntax, "Expected: variable", s.target->line, s.target->col);
            int counter = VarOf(s.target->ref, s.target->slot);
            // The limit and the step take two neighbouring slots. The instructions are given just
            // the limit's slot, so nothing may be allocated between these two lines.
            int limit = NewLocal(u"", VT_EMPTY);
            NewLocal(u"", VT_EMPTY);  // the step
            BeginStmt(s.line, s.col);
            // Start, limit and step are evaluated once, in this order, before the counter is set.
            // Changing a variable used in the limit inside the body does not change the number of
            // rounds.
            CompileExpr(*s.expr);
            CompileExpr(*s.expr2);
            if (s.step)
                CompileExpr(*s.step);
            else
                PushConst(Value::Int(1));
            Emit(Op::ForInit, -3, counter, limit);
            // The short form needs an omitted Step and a counter that is one of the frame's own
            // locals. A written Step 1, a parameter or a module variable as counter takes the
            // general ForNext.
            CompileForBody(s, !s.step && counter >= 0 && OwnLocal(counter) ? Op::ForNext1 : Op::ForNext, counter,
                           limit);
            break;
        }
        case St::ForEach: {
            ResolveTarget(*s.target);
            ResolveExpr(*s.expr);
            if (!IsVar(*s.target)) Fail(kErrSyntax, "Expected: variable", s.target->line, s.target->col);
            int var = VarOf(s.target->ref, s.target->slot);
            // As with For, the collection and the position are neighbouring hidden slots, and the
            // instructions get just the first of them.
            int coll = NewLocal(u"", VT_EMPTY);
            NewLocal(u"", VT_EMPTY);  // the position
            BeginStmt(s.line, s.col);
            CompileExpr(*s.expr);
            Emit(Op::ForEachInit, -1, coll, var);
            CompileForBody(s, Op::ForEachNext, coll, var);
            break;
        }
        case St::Do:
        case St::While: {
            // Taken before the leading condition, so that the jump back at the bottom evaluates
            // that condition again.
            int top = Pc();
            int pre = -1;
            if (s.preCond) {
                ResolveExpr(*s.preCond);
                BeginStmt(s.preCond->line, s.preCond->col);
                CompileExpr(*s.preCond);
                pre = Pc();
                // Do Until c: leave when c is true.
                Emit(s.preUntil ? Op::JumpTrue : Op::JumpFalse, -1);
                EndStmt();
            }
            m_loops.push_back({false, {}});
            CompileBlock(s.blocks[0]);
            if (s.postCond) {
                ResolveExpr(*s.postCond);
                BeginStmt(s.postCond->line, s.postCond->col);
                CompileExpr(*s.postCond);
                // Here the jump goes back to the top, the reverse of a leading condition: Loop
                // Until repeats while the condition is false, Loop While while it is true.
                Emit(s.postUntil ? Op::JumpFalse : Op::JumpTrue, -1, top);
                EndStmt();
            } else {
                BeginStmt(s.line, s.col);
                Emit(Op::Jump, 0, top);
                EndStmt();
            }
            if (pre >= 0) m_proc->code[pre].a = Pc();
            Loop l = std::move(m_loops.back());
            m_loops.pop_back();
            // While is entered in m_loops in the same way as Do, so an Exit Do directly inside it
            // ends up in its list and is reported here.
            if (s.kind == St::While && !l.exits.empty())
                Fail(kErrSyntax, "Exit Do not within Do ... Loop", s.line, s.col);
            for (int pc : l.exits) m_proc->code[pc].a = Pc();
            break;
        }
        case St::Exit: {
            BeginStmt(s.line, s.col);
            if (s.what == u"END") {
                Emit(Op::End, 0);
            } else if (s.what == u"SUB" || s.what == u"FUNCTION") {
                if ((s.what == u"FUNCTION") != m_proc->proc->isFunction)
                    Fail(kErrSyntax, "Exit " + std::string(s.what == u"SUB" ? "Sub" : "Function") + " not allowed here",
                         s.line, s.col);
                Emit(Op::Return, 0);
            } else {
                bool wantFor = s.what == u"FOR";
                Loop* l = nullptr;
                // Searches from the innermost loop outwards for one of the wanted kind. An Exit
                // For inside a Do that is itself inside a For leaves both loops.
                for (auto it = m_loops.rbegin(); it != m_loops.rend(); ++it)
                    if (it->isFor == wantFor) {
                        l = &*it;
                        break;
                    }
                if (!l)
                    Fail(kErrSyntax, wantFor ? "Exit For not within For ... Next" : "Exit Do not within Do ... Loop",
                         s.line, s.col);
                l->exits.push_back(Pc());
                Emit(Op::Jump, 0);
            }
            EndStmt();
            break;
        }
        case St::OnError:
        case St::Resume: {
            // Both name a label, or none with "Next" or not.
            const Op op = s.kind == St::OnError ? Op::OnError : Op::Resume;
            BeginStmt(s.line, s.col);
            // Without a label, a is -1 and c tells the Next form from the other. With a label, a
            // is filled in later and c stays 0.
            if (s.what.empty())
                Emit(op, 0, -1, 0, s.resumeNext ? 1 : 0);
            else
                JumpFixup(op, 0, s.what, s.line, s.col);
            EndStmt();
            break;
        }
        case St::GoTo:
            BeginStmt(s.line, s.col);
            JumpFixup(Op::Jump, 0, s.what, s.line, s.col);
            EndStmt();
            break;
        case St::Label:
            if (m_labels.count(s.what)) Fail(kErrSyntax, "Duplicate label", s.line, s.col);
            // A label emits nothing; it names the position of the next instruction. The Return at
            // the end of each procedure gives a label on the last line something to point at.
            m_labels[s.what] = Pc();
            break;
        case St::Erase:
            ResolveTarget(*s.target);
            if (!IsVar(*s.target)) Fail(kErrSyntax, "Expected: variable", s.target->line, s.target->col);
            BeginStmt(s.line, s.col);
            Emit(Op::Erase, 0, VarOf(s.target->ref, s.target->slot));
            EndStmt();
            break;
        case St::With: {
            ResolveExpr(*s.expr);
            // CollectDecls has made this slot. StoreRaw puts the object into it, and the members
            // inside the block read it as a local.
            int slot = m_locals.at(s.what);
            BeginStmt(s.line, s.col);
            CompileExpr(*s.expr);
            Emit(Op::StoreRaw, -1, slot);
            EndStmt();
            CompileBlock(s.blocks[0]);
            // End With lets go of the object.
            BeginStmt(s.line, s.col);
            PushConst(Value());
            Emit(Op::StoreRaw, -1, slot);
            EndStmt();
            break;
        }
        case St::GoSub:
            BeginStmt(s.line, s.col);
            JumpFixup(Op::GoSub, 0, s.what, s.line, s.col);
            EndStmt();
            break;
        case St::Return:
            BeginStmt(s.line, s.col);
            Emit(Op::GosubReturn, 0);
            EndStmt();
            break;
        case St::DebugPrint:
            for (auto& e : s.conds) ResolveExpr(*e);
            BeginStmt(s.line, s.col);
            for (auto& e : s.conds) CompileExpr(*e);
            // Takes the printed values off the stack. The statement's address goes along because
            // its field what tells values from separators.
            Emit(Op::DebugPrint, -static_cast<int>(s.conds.size()), 0, static_cast<int>(s.conds.size()), 0, &s);
            EndStmt();
            break;
        case St::Nop: break;
        }
    }

    // After a For or For Each's first instruction (just emitted): the body,
    // the step back, and the exits.
    void CompileForBody(Stmt& s, Op next, int a, int b) {
        // Must be called directly after the loop's first instruction has been emitted, as this
        // line takes the last instruction for it.
        int init = Pc() - 1;
        // Closes the statement of the loop's header before the body opens statements of its own.
        EndStmt();
        m_loops.push_back({true, {}});
        CompileBlock(s.blocks[0]);
        BeginStmt(s.line, s.col);
        // ForNext1 goes back by its distance (d) from the instruction after it.
        const int at = Pc();
        // c holds the start of the body as a position, d the same place as a distance. With the
        // first instruction at 10 and this one at 15, c is 11 and d is -5, and 16 - 5 is 11 again.
        Emit(next, 0, a, b, init + 1).d = init - at;
        EndStmt();
        EndLoop(init);
    }

    void EndLoop(int init) {
        Loop l = std::move(m_loops.back());
        m_loops.pop_back();
        // The first instruction leaves for this place when the loop has no round to run; each Exit
        // For goes to the same place.
        m_proc->code[init].c = Pc();
        for (int pc : l.exits) m_proc->code[pc].a = Pc();
    }

    // ---- assignments and calls ----

    void CompileAssign(Expr& target, Expr& value, bool isSet) {
        int set = isSet ? 1 : 0;
        if (target.kind == Ex::Name) {
            switch (target.ref) {
            case RefKind::GlobalMember:
                CompileExpr(value);
                Emit(Op::GlobalPut, -1, target.slot, 0, set, Site(target, nullptr, 1));
                return;
            case RefKind::Object:
                CompileExpr(value);
                Emit(Op::ObjectPut, -1, target.slot, 0, set);
                return;
            case RefKind::Local:
                // x = x & text appends in place when the text cannot change x.
                if (!isSet && IsAppendOf(value, target)) {
                    // Just the text to append is compiled; the old value of the variable is not
                    // pushed.
                    CompileExpr(*value.args[1]);
                    Emit(Op::AppendVar, -1, target.slot);
                    return;
                }
                CompileExpr(value);
                if (!isSet && (FusesStore(value) || CopiesLocal(value))) {
                    // The operator, or the read of a local, stores its
                    // result itself.
                    m_proc->code.back().d = target.slot;
                    // The result no longer goes onto the stack, so the one place that Emit counted
                    // for it is taken back. This and the slot in d must come before FuseMulAdd,
                    // which looks at d to see whether the addition stores into a local.
                    --m_depth;
                    FuseMulAdd();
                    // An addition whose typed result is a Long, with operands and target that are
                    // the frame's own slots and a target declared Long, is turned into a step that
                    // works on byte offsets in the frame. A parameter in any of the three places
                    // rules it out.
                    if (Instr& in = m_proc->code.back();
                        in.op == Op::AddLL && ((in.a >> kTypedShift) & 0xff) == VT_I4 && (in.a & kLongCase) &&
                        m_proc->slotTypes[target.slot] == VT_I4 && !m_proc->slotArray[target.slot] && OwnLocal(in.b) &&
                        OwnLocal(in.c) && OwnLocal(target.slot)) {
                        in.op = Op::AddLongLL;
                        in.places[0] = in.b * kValueBytes;
                        in.places[1] = in.c * kValueBytes;
                        in.place = target.slot * kValueBytes;
                    }
                    return;
                }
                Emit(Op::StoreLocal, -1, target.slot, 0, set);
                return;
            case RefKind::Global:
                // The same in-place append for a module variable, with the slot in its negative
                // form.
                if (!isSet && IsAppendOf(value, target)) {
                    CompileExpr(*value.args[1]);
                    Emit(Op::AppendVar, -1, -1 - target.slot);
                    return;
                }
                CompileExpr(value);
                Emit(Op::StoreGlobal, -1, target.slot, 0, set);
                return;
            default: Fail(kErrSyntax, "Expected: variable", target.line, target.col);
            }
        }
        if (target.kind == Ex::Member) {
            const Expr& obj = *target.args[0];
            // Err is no object on the stack, so its members have an instruction of their own and
            // have to be sorted out before the object is compiled.
            if (IsErr(obj)) {
                CompileExpr(value);
                Emit(Op::ErrPut, -1, ErrMemberOf(target));
                return;
            }
            CompileExpr(obj);
            for (size_t i = 1; i < target.args.size(); ++i) CompileExpr(*target.args[i]);
            CompileExpr(value);
            int n = static_cast<int>(target.args.size()) - 1;
            // Takes the object, n arguments and the value off the stack, n + 2 in all, in the
            // order in which they were pushed.
            Emit(Op::MemberPut, -(n + 2), 0, n, set, Site(target, &target, 1));
            return;
        }
        // target.kind == Ex::Call
        const Expr& base = *target.args[0];
        int n = static_cast<int>(target.args.size()) - 1;
        if (IsVar(base)) {
            // One subscript in an own local that the value cannot change:
            // read where it is, after the value.
            if (n == 1 && target.args[1]->kind == Ex::Name && target.args[1]->ref == RefKind::Local &&
                OwnLocal(target.args[1]->slot) && Pure(value)) {
                CompileExpr(value);
                Emit(Op::StoreIndexVar, -1, VarOf(base.ref, base.slot), 1, set).d = target.args[1]->slot;
                return;
            }
            for (size_t i = 1; i < target.args.size(); ++i) CompileExpr(*target.args[i]);
            CompileExpr(value);
            Emit(Op::StoreIndexVar, -(n + 1), VarOf(base.ref, base.slot), n, set);
            return;
        }
        if (base.kind == Ex::Name && base.ref == RefKind::GlobalMember) {
            // Zone(2) = v on the lending object: the put of obj.Zone(2) = v.
            for (size_t i = 1; i < target.args.size(); ++i) CompileExpr(*target.args[i]);
            CompileExpr(value);
            Emit(Op::GlobalPut, -(n + 1), base.slot, n, set, Site(base, &target, 1));
            return;
        }
        Fail(kErrSyntax, "Expected: variable", target.line, target.col);
    }

    // Mid(var, start[, length]) = text
    void CompileMidAssign(Expr& target, Expr& value) {
        Expr& var = *target.args[1];
        // The variable goes onto the stack as a reference, since the instruction has to write to
        // it. Literals, calls and parenthesized names give -1 and are refused.
        int locks = PushRef(var);
        if (locks < 0) Fail(kErrSyntax, "Expected: variable", var.line, var.col);
        CompileExpr(*target.args[2]);
        if (target.args.size() > 3)
            CompileExpr(*target.args[3]);
        else
            PushConst(Value::Missing());
        CompileExpr(value);
        // The four values are the reference, the start, the length or the mark for a missing one,
        // and the new text. b tells how many locks the reference made.
        Emit(Op::MidAssign, -4, 0, locks);
    }

    // The value's code ends in an operator that can store into a local.
    // A local read alone, just emitted: its value can go straight into
    // another local.
    bool CopiesLocal(const Expr& value) const {
        return value.kind == Ex::Name && value.ref == RefKind::Local && !m_proc->code.empty() &&
               m_proc->code.back().op == Op::PushLocal && m_proc->code.back().a == value.slot;
    }

    // acc = acc + x * y or acc = x * y + acc into a local, just emitted as a
    // Mul and an AddLS or AddSL that adds its product to a local: the
    // multiply takes the add too when the values are plain numbers (the add
    // stays for every other case). A product of declared whole numbers
    // fuses only as two Longs, whose Long product is exact as a Double.
    void FuseMulAdd() {
        auto& code = m_proc->code;
        if (code.size() < 2) return;
        Instr& add = code.back();
        Instr& mul = code[code.size() - 2];
        // Requires an untyped addition that stores into a local: apart from kLongCase, a must hold
        // nothing but the operator, and d must be a slot.
        if ((add.op != Op::AddLS && add.op != Op::AddSL) || (add.a & ~kLongCase) != static_cast<int>(BinOp::Add) ||
            add.d < 0)
            return;
        if (mul.op < Op::MulSS || mul.op > Op::MulKK || mul.d != -1 || (mul.a & kCompareText) ||
            static_cast<BinOp>(mul.a & 0xff) != BinOp::Mul)
            return;
        const int typed = (mul.a >> kTypedShift) & 0xff;
        if (typed != 0 && typed != VT_I4) return;
        // The fused step reads its locals where they are in the frame and
        // stores a Double without asking the target's declared type.
        const int sum = add.op == Op::AddSL ? add.c : add.b;
        // The mode holds both operand kinds as one number in base three: divided by 3 it gives the
        // left one, the remainder gives the right one.
        const int mode = OperandMode(mul.op);
        const VARTYPE target = m_proc->slotTypes[add.d];
        if (!OwnLocal(sum) || !OwnLocal(add.d) || (target != VT_R8 && target != VT_EMPTY) ||
            (mode / 3 == kFromLocal && !OwnLocal(mul.b)) || (mode % 3 == kFromLocal && !OwnLocal(mul.c)))
            return;
        // Depends on the MulAdd opcodes standing in the same order of operand kinds as the Mul
        // opcodes.
        mul.op = static_cast<Op>(static_cast<int>(Op::MulAddSS) + OperandMode(mul.op));
        // The fused step finds the sum in b, which AddSL (its left operand on
        // the stack) does not read.
        if (add.op == Op::AddSL) code.back().b = code.back().c;
    }

    bool FusesStore(const Expr& value) const {
        const Expr* x = &value;
        while (x->kind == Ex::Paren) x = x->args[0].get();
        if (x->kind != Ex::Binary || m_proc->code.empty()) return false;
        const Instr& in = m_proc->code.back();
        // Looks at the instruction just emitted, so the value must have been compiled right before
        // the call. Operators outside the list below, such as & and Mod, leave their result on the
        // stack for a StoreLocal.
        if (!IsBinaryOpcode(in.op)) return false;
        switch (static_cast<BinOp>(in.a & 0xff)) {
        case BinOp::Add:
        case BinOp::Sub:
        case BinOp::Mul:
        case BinOp::Div:
        case BinOp::Eq:
        case BinOp::Ne:
        case BinOp::Lt:
        case BinOp::Gt:
        case BinOp::Le:
        case BinOp::Ge: return (in.a & kCompareText) == 0;
        default: return false;
        }
    }

    bool IsErr(const Expr& e) const { return e.kind == Ex::Name && e.ref == RefKind::Builtin && e.slot == kBuiltinErr; }
    // Gives -1 for a name that Err does not have; the instruction carries that number, and the
    // name is not refused while compiling.
    static int ErrMemberOf(const Expr& m) {
        if (m.name == u"NUMBER") return kErrNumber;
        if (m.name == u"DESCRIPTION") return kErrDescription;
        if (m.name == u"SOURCE") return kErrSource;
        if (m.name == u"CLEAR") return kErrClear;
        if (m.name == u"RAISE") return kErrRaise;
        return -1;
    }

    // value is target & text, and text calls nothing that could change target.
    bool IsAppendOf(const Expr& value, const Expr& target) const {
        // The left operand must be the target's bare name. The target must also be an undeclared
        // type or a String, because any other type would need the joined text converted before it
        // is stored.
        if (value.kind != Ex::Binary || value.op != u"&") return false;
        const Expr& l = *value.args[0];
        if (l.kind != Ex::Name || l.ref != target.ref || l.slot != target.slot) return false;
        if (target.ref == RefKind::Local) {
            VARTYPE t = m_proc->slotTypes[target.slot];
            if ((t != VT_EMPTY && t != VT_BSTR) || m_proc->slotArray[target.slot]) return false;
        } else {
            VARTYPE t = m_prog.globalTypes[target.slot];
            const VarDecl* d = m_prog.globalDecls[target.slot];
            // Module variables without a declaration, such as the implicit ones of a Static
            // procedure, are left to the ordinary assignment.
            if ((t != VT_EMPTY && t != VT_BSTR) || !d || d->isArray) return false;
        }
        return Pure(*value.args[1]);
    }
    // A name declared as an array (a local or a module variable).
    bool DeclaredArray(const Expr& name) const {
        if (name.ref == RefKind::Local)
            return m_proc && static_cast<size_t>(name.slot) < m_proc->slotArray.size() && m_proc->slotArray[name.slot];
        return name.ref == RefKind::Global && m_prog.globalDecls[name.slot] && m_prog.globalDecls[name.slot]->isArray;
    }

    // An expression of variables, literals, operators, elements of declared
    // arrays and the built-ins that run no code of the module or of an object.
    bool Pure(const Expr& e) const {
        // Answers whether evaluating e could change a variable. Operators use it to read a local
        // later than written, and assignments to append in place or to postpone a subscript. A
        // name that stands for a procedure, a built-in or a host object counts as impure, even
        // without arguments.
        switch (e.kind) {
        case Ex::Literal:
        case Ex::MissingArg:
        case Ex::Nothing: return true;
        case Ex::Name: return IsVar(e) || e.ref == RefKind::Const;
        case Ex::Unary:
        case Ex::Binary:
        case Ex::Paren:
            for (auto& a : e.args)
                if (!Pure(*a)) return false;
            return true;
        case Ex::Call: {
            const Expr& c = *e.args[0];
            // An element of a declared array is read without calling anything.
            if (c.kind == Ex::Name && e.args.size() > 1 && DeclaredArray(c)) {
                for (size_t i = 1; i < e.args.size(); ++i)
                    if (!Pure(*e.args[i])) return false;
                return true;
            }
            if (c.kind != Ex::Name || c.ref != RefKind::Builtin) return false;
            const Builtin& b = GetBuiltin(c.slot);
            if (!b.fn || b.takesObjects) return false;
            for (size_t i = 1; i < e.args.size(); ++i)
                if (!Pure(*e.args[i])) return false;
            return true;
        }
        default: return false;
        }
    }

    void CompileCallStmt(Expr& e) {
        // A procedure of the module is told to leave no result, so there is nothing to remove.
        // Other calls are compiled as expressions, and their value is dropped.
        if (e.kind == Ex::Call && e.args[0]->kind == Ex::Name && e.args[0]->ref == RefKind::Proc) {
            EmitProcCall(e.args[0]->slot, e, 1, false);
            return;
        }
        CompileExpr(e);
        Emit(Op::Pop, -1);
    }

    // Pushes a reference to a variable, an array element or a record member;
    // the number of lock entries it makes (0 or 1), -1 when e is none of them.
    int PushRef(const Expr& e) {
        // A result of -1 means that no code has been emitted, so the caller is free to compile e
        // as a value instead.
        if (IsVar(e)) {
            Emit(e.ref == RefKind::Local ? Op::RefLocal : Op::RefGlobal, 1, e.slot);
            return 0;
        }
        // The subscripts are replaced on the stack by one reference. It counts as a lock, which
        // the call or Mid assignment is told about through its lock count.
        if (e.kind == Ex::Call && IsVar(*e.args[0]) && e.args.size() > 1) {
            for (size_t i = 1; i < e.args.size(); ++i) CompileExpr(*e.args[i]);
            int n = static_cast<int>(e.args.size()) - 1;
            Emit(Op::RefIndexVar, -n + 1, VarOf(e.args[0]->ref, e.args[0]->slot), n);
            return 1;
        }
        if (e.kind == Ex::Member && e.args.size() == 1 && !e.hasParens && !IsErr(*e.args[0])) {
            CompileExpr(*e.args[0]);
            Emit(Op::RefMember, 0, 0, 0, 0, Site(e, nullptr, 1));
            return 1;
        }
        return -1;
    }

    // A variable (or an element of a typed array) of one declared type
    // cannot stand for a ByRef parameter of another: the language refuses
    // it when compiling. Variants and objects take any argument.
    void CheckByRefType(const Expr& a, VARTYPE param) const {
        auto scalar = [](VARTYPE t) {
            return t == VT_I2 || t == VT_I4 || t == VT_R4 || t == VT_R8 || t == VT_BSTR || t == VT_BOOL ||
                   t == VT_DATE || t == VT_CY || t == VT_UI1;
        };
        if (!scalar(param)) return;
        const Expr* var = &a;
        bool element = false;
        if (a.kind == Ex::Call && a.args.size() > 1 && IsVar(*a.args[0])) {
            var = a.args[0].get();
            element = true;
        }
        if (!IsVar(*var)) return;
        VARTYPE t;
        bool array;
        if (var->ref == RefKind::Local) {
            if (!m_proc || static_cast<size_t>(var->slot) >= m_proc->slotTypes.size()) return;
            t = m_proc->slotTypes[var->slot];
            array = m_proc->slotArray[var->slot];
        } else {
            const VarDecl* d = m_prog.globalDecls[var->slot];
            if (!d) return;
            t = m_prog.globalTypes[var->slot];
            array = d->isArray;
        }
        // Passing an Integer variable to a ByRef Long parameter fails here. Writing it in
        // parentheses is accepted: it is then no variable, the check ends earlier, and PushRef
        // leaves it to be passed as a value. A whole array, or a subscript on something not
        // declared as an array, is not judged here.
        if (array != element || !scalar(t) || t == param) return;
        Fail(kErrTypeMismatch, "ByRef argument type mismatch", a.line, a.col);
    }

    // Arguments of our own procedure: ByRef parameters get references to
    // what can be referenced, everything else a value.
    void EmitProcCall(int index, const Expr& call, size_t firstArg, bool keep) {
        const Procedure& p = *m_prog.ast->procs[index];
        int n = call.kind == Ex::Call ? static_cast<int>(call.args.size() - firstArg) : 0;
        // The number of references with a lock. It shares field c of the call with the keep flag
        // in bit 0: two locks and a kept result give 5.
        int locks = 0;
        for (int i = 0; i < n; ++i) {
            const Expr& a = *call.args[firstArg + i];
            // Arguments collected by a ParamArray, and those beyond the last parameter, are passed
            // as values.
            bool byRef = static_cast<size_t>(i) < p.params.size() && !p.params[i].byVal && !p.params[i].paramArray;
            if (byRef && !p.params[i].isArray) CheckByRefType(a, TypeFromName(p.params[i].typeName));
            int l = byRef ? PushRef(a) : -1;
            if (l < 0)
                CompileExpr(a);
            else
                locks += l;
        }
        // The program's procedures are all in place before any is compiled.
        Emit(Op::CallProc, -n + (keep ? 1 : 0), index, n, (keep ? 1 : 0) | (locks << 1),
             &m_prog.procs[static_cast<size_t>(index)]);
    }

    // ---- expressions ----

    // A binary operator whose operands are on the stack unless left or
    // right say they come from a local or a constant (b, c).
    void EmitBinOp(BinOp op, int typedResult, int left = kOnStack, int right = kOnStack, int b = 0, int c = 0) {
        // Operands read in place do not take up stack, so the net effect ranges from -1 with both
        // on the stack, through 0 with one, to +1 with none.
        int onStack = (left == kOnStack) + (right == kOnStack);
        // Packs the operator into the low byte and the type of a typed result above it; 0 there
        // means that the values decide at run time.
        int a = static_cast<int>(op) | (typedResult << kTypedShift);
        if (m_prog.ast->compareText && IsComparison(op)) a |= kCompareText;
        // Marks additions, subtractions and multiplications that may treat two Longs as a special
        // case. A result typed as Integer or Byte is left out because its range is smaller.
        if ((op == BinOp::Add || op == BinOp::Sub || op == BinOp::Mul) && (typedResult == 0 || typedResult == VT_I4))
            a |= kLongCase;
        Emit(BinaryOpcode(op, (a & kCompareText) != 0, left, right), 1 - onStack, a, b, c);
    }

    // An operand the operator can read where it is: a literal or a local.
    bool Direct(const Expr& e, int& kind, int& index) {
        // Adds a literal to the constants as a side effect, so it should be called once per
        // operand and its answer used.
        const Expr* x = &e;
        while (x->kind == Ex::Paren) x = x->args[0].get();
        if (x->kind == Ex::Literal) {
            kind = kFromConst;
            index = Const(x->value);
            return true;
        }
        if (x->kind == Ex::Name && x->ref == RefKind::Local) {
            kind = kFromLocal;
            index = x->slot;
            return true;
        }
        return false;
    }

    // Operands, then the operator. A local on the left is read by the
    // operator only when the right operand cannot change it.
    void CompileBinary(BinOp op, int typedResult, const Expr& l, const Expr& r) {
        int kl = kOnStack, kr = kOnStack, bl = 0, br = 0;
        const Expr* lx = &l;
        while (lx->kind == Ex::Paren) lx = lx->args[0].get();
        // In x + F(x), F may change x through a ByRef parameter. The old x must then be pushed
        // before the call, so x is read in place just when the right side is pure. A literal
        // cannot change and needs no such test.
        bool leftDirect = (lx->kind == Ex::Literal || Pure(r)) && Direct(l, kl, bl);
        if (!leftDirect) {
            kl = kOnStack;
            CompileExpr(l);
        }
        if (!Direct(r, kr, br)) {
            kr = kOnStack;
            CompileExpr(r);
        }
        // An Integer literal meeting a Long is read as a Long: the number
        // operators' cases then find two Longs, and the value, the result's
        // type and the comparison's outcome are the same.
        const bool longArith = typedResult == VT_I4;
        const bool longCompare = IsComparison(op) && op != BinOp::Like;
        // With n declared Long, the 10 in n < 10 becomes a Long. The entry may be altered because
        // Const gave this literal one of its own.
        auto widen = [&](int kind, int index, const Expr& other) {
            if (kind != kFromConst || m_proc->consts[static_cast<size_t>(index)].vt() != VT_I2) return;
            if (!longArith && !(longCompare && TypeOf(other).strong && TypeOf(other).vt == VT_I4)) return;
            m_proc->consts[static_cast<size_t>(index)] =
                Value::Long(m_proc->consts[static_cast<size_t>(index)].raw().iVal);
        };
        widen(kl, bl, r);
        widen(kr, br, l);
        EmitBinOp(op, typedResult, kl, kr, bl, br);
    }

    // Predicts a type without emitting code, and may be asked before or after an operand is
    // compiled. Names must have been resolved. An empty answer is the cautious one: the operator
    // then goes by the values it meets.
    StaticType TypeOf(const Expr& e) const {
        switch (e.kind) {
        // A whole-number literal is typed as it reads (Integer up to 32767,
        // else Long): 200 * 200 overflows as the language has it.
        case Ex::Literal: return {e.value.vt(), WholeNumberType(e.value.vt())};
        case Ex::Paren: return TypeOf(*e.args[0]);
        case Ex::Name:
            if (e.ref == RefKind::Local && m_proc && static_cast<size_t>(e.slot) < m_proc->slotTypes.size() &&
                !m_proc->slotArray[e.slot])
                return {m_proc->slotTypes[e.slot], m_proc->slotTypes[e.slot] != VT_EMPTY};
            // Module constants resolve as Const and not Global, so they fall through to the
            // untyped answer, as do variables without a declaration.
            if (e.ref == RefKind::Global && m_prog.globalDecls[e.slot] && !m_prog.globalDecls[e.slot]->isArray)
                return {m_prog.globalTypes[e.slot], m_prog.globalTypes[e.slot] != VT_EMPTY};
            if (e.ref == RefKind::Proc) return ProcType(e.slot);
            return {};
        case Ex::Call: {
            const Expr& c = *e.args[0];
            if (c.kind != Ex::Name) return {};
            if (c.ref == RefKind::Proc) return ProcType(c.slot);
            // An element of an array declared with a type holds that type.
            if (e.args.size() > 1 && DeclaredArray(c)) {
                const VARTYPE t = c.ref == RefKind::Local ? m_proc->slotTypes[c.slot] : m_prog.globalTypes[c.slot];
                // An object type is known but decides no arithmetic, so it is not strong.
                return {t, t != VT_EMPTY && t != VT_DISPATCH};
            }
            if (c.ref == RefKind::Builtin) {
                VARTYPE t = GetBuiltin(c.slot).result;
                return {t, t != VT_EMPTY};
            }
            return {};
        }
        case Ex::Member: {
            // A member of a record declared with a type holds that type.
            int k;
            const int r = e.args.size() == 1 ? RecordMemberOf(e, k) : -1;
            if (r < 0 || m_prog.layouts[r].members[k].isArray) return {};
            const VARTYPE t = m_prog.recordTypes[r]->types[k];
            return {t, t != VT_EMPTY && t != VT_DISPATCH};
        }
        case Ex::Unary:
            // Negation keeps the operand's type, so the minus of an Integer is an Integer in the
            // arithmetic around it. Not gives no type.
            if (e.op == u"-") return TypeOf(*e.args[0]);
            return {};
        case Ex::Binary: {
            VARTYPE t;
            if (TypedResult(e, t)) return {t, true};
            return {};
        }
        default: return {};
        }
    }
    // The user type of the record that x names when compiling (a record
    // variable, an element of an array of records, a member that is a
    // record), or -1.
    int RecordOfExpr(const Expr& x) const {
        if (x.kind == Ex::Name ||
            (x.kind == Ex::Call && x.args.size() > 1 && x.args[0]->kind == Ex::Name && DeclaredArray(*x.args[0]))) {
            const Expr& n = x.kind == Ex::Name ? x : *x.args[0];
            // A name declared as an array stands for a record just when it has a subscript, and a
            // plain record variable just when it has none.
            const bool element = x.kind == Ex::Call;
            if (n.ref == RefKind::Local && m_proc && static_cast<size_t>(n.slot) < m_proc->slotArray.size() &&
                m_proc->slotArray[n.slot] == element) {
                auto it = m_slotRecords.find(n.slot);
                return it != m_slotRecords.end() ? it->second : -1;
            }
            if (n.ref == RefKind::Global && m_prog.globalDecls[n.slot] &&
                m_prog.globalDecls[n.slot]->isArray == element)
                return m_prog.globalDecls[n.slot]->record;
            return -1;
        }
        int k;
        // Works with RecordMemberOf by mutual recursion. For a.b.c the member c asks for the
        // record of a.b, which asks for the member b of a, and a is found in the variable tables.
        const int r = x.kind == Ex::Member && x.args.size() == 1 ? RecordMemberOf(x, k) : -1;
        return r < 0 || m_prog.layouts[r].members[k].isArray ? -1 : m_prog.layouts[r].members[k].record;
    }
    // The user type of the record whose member e reads, with the member's
    // index in k, or -1.
    int RecordMemberOf(const Expr& e, int& k) const {
        const int r = RecordOfExpr(*e.args[0]);
        if (r < 0) return -1;
        const auto& names = m_prog.recordTypes[r]->members;
        auto it = std::find(names.begin(), names.end(), e.name);
        if (it == names.end()) return -1;
        // k is written just on success; callers must test the result for -1 before they use it.
        k = static_cast<int>(it - names.begin());
        return r;
    }
    StaticType ProcType(int index) const {
        const Procedure& p = *m_prog.ast->procs[index];
        if (!p.isFunction) return {};
        // The first entry of localTypes is the declared result type of a Function; without one the
        // result is untyped.
        VARTYPE t = TypeFromName(p.localTypes.empty() ? u"" : p.localTypes[0]);
        return {t, t != VT_EMPTY && t != VT_DISPATCH};
    }
    // Whole-number arithmetic of typed operands: the result's type.
    bool TypedResult(const Expr& e, VARTYPE& t) const {
        if (e.op != u"+" && e.op != u"-" && e.op != u"*" && e.op != u"\\" && e.op != u"MOD") return false;
        StaticType a = TypeOf(*e.args[0]), b = TypeOf(*e.args[1]);
        // Both types must be known whole numbers. Two Integers give an Integer, so 200 * 200,
        // which is 40000, goes beyond its range; with one Long operand the result is a Long and
        // fits. A Variant on either side leaves the arithmetic untyped.
        if (!(a.strong || b.strong) || !WholeNumberType(a.vt) || !WholeNumberType(b.vt)) return false;
        t = WholeOfRank(std::max(WholeRank(a.vt), WholeRank(b.vt)));
        return true;
    }

    // Emits code that leaves exactly one value on the stack, whatever the kind of expression. The
    // expression must have been resolved before.
    void CompileExpr(const Expr& e) {
        switch (e.kind) {
        case Ex::Literal: PushConst(e.value); return;
        case Ex::Nothing: PushConst(Value::Object(nullptr)); return;
        case Ex::MissingArg: PushConst(Value::Missing()); return;
        case Ex::Paren: CompileExpr(*e.args[0]); return;
        case Ex::Name: CompileName(e); return;
        case Ex::Call: CompileCall(e); return;
        case Ex::Member: CompileMember(e); return;
        case Ex::Unary: {
            CompileExpr(*e.args[0]);
            if (e.op == u"NOT") {
                Emit(Op::Not, 0);
                return;
            }
            StaticType t = TypeOf(*e.args[0]);
            // A typed negation carries the type it must stay within. Booleans are negated as
            // Integers.
            if (t.strong && WholeNumberType(t.vt))
                Emit(Op::TypedNeg, 0, 0, t.vt == VT_BOOL ? static_cast<int>(VT_I2) : static_cast<int>(t.vt));
            else
                Emit(Op::Neg, 0);
            return;
        }
        case Ex::Binary: {
            BinOp op;
            if (!BinOpFromText(e.op, op)) Fail(kErrSyntax, "Unknown operator", e.line, e.col);
            // TypedResult leaves t alone when it answers false, so this VT_EMPTY, which is 0, is
            // what tells the operator that it is untyped.
            VARTYPE t = VT_EMPTY;
            TypedResult(e, t);
            CompileBinary(op, t, *e.args[0], *e.args[1]);
            return;
        }
        }
    }

    void CompileName(const Expr& e) {
        switch (e.ref) {
        case RefKind::Local: Emit(Op::PushLocal, 1, e.slot); return;
        // Constants are stored among the module variables, so reading one is the same instruction.
        case RefKind::Global:
        case RefKind::Const: Emit(Op::PushGlobal, 1, e.slot); return;
        case RefKind::Proc: EmitProcCall(e.slot, e, 1, true); return;
        case RefKind::Builtin:
            // Err on its own reads as its number.
            if (e.slot == kBuiltinErr) {
                Emit(Op::ErrGet, 1, kErrNumber);
                return;
            }
            Emit(Op::CallBuiltin, 1, e.slot, 0);
            return;
        case RefKind::Object: Emit(Op::PushObject, 1, e.slot); return;
        case RefKind::GlobalMember: Emit(Op::GlobalGet, 1, e.slot, 0, 0, Site(e, nullptr, 1)); return;
        default: Fail(kErrUndefinedProc, "Sub or Function not defined", e.line, e.col);
        }
    }

    void CompileCall(const Expr& e) {
        const Expr& callee = *e.args[0];
        int n = static_cast<int>(e.args.size()) - 1;
        if (callee.kind == Ex::Name) {
            switch (callee.ref) {
            case RefKind::Proc: EmitProcCall(callee.slot, e, 1, true); return;
            case RefKind::Builtin:
                for (size_t i = 1; i < e.args.size(); ++i) CompileExpr(*e.args[i]);
                if (callee.slot == kBuiltinErr) {
                    if (n > 0)
                        Emit(Op::ErrCall, -n + 1, -2, n);  // Err takes no arguments: 450
                    else
                        Emit(Op::ErrGet, 1, kErrNumber);
                    return;
                }
                Emit(Op::CallBuiltin, -n + 1, callee.slot, n);
                return;
            case RefKind::GlobalMember:
                for (size_t i = 1; i < e.args.size(); ++i) CompileExpr(*e.args[i]);
                Emit(Op::GlobalGet, -n + 1, callee.slot, n, 0, Site(callee, &e, 1));
                return;
            case RefKind::Local:
            case RefKind::Global:
                // Without an argument list this is just the variable. With empty parentheses it
                // goes on to an index access with no subscripts.
                if (n == 0 && !e.hasParens) {
                    CompileName(callee);
                    return;
                }
                if (n == 1 && e.args[1]->kind == Ex::Name && e.args[1]->ref == RefKind::Local &&
                    OwnLocal(e.args[1]->slot)) {
                    // One subscript in an own local: read where it is.
                    Emit(Op::IndexVar, 1, VarOf(callee.ref, callee.slot), 1).d = e.args[1]->slot;
                    return;
                }
                for (size_t i = 1; i < e.args.size(); ++i) CompileExpr(*e.args[i]);
                Emit(Op::IndexVar, -n + 1, VarOf(callee.ref, callee.slot), n);
                return;
            default: break;
            }
        }
        // Anything else is evaluated first, and the arguments are then applied to the value it
        // gives, for example a second pair of parentheses behind a call.
        CompileExpr(callee);
        if (n == 0 && !e.hasParens) return;
        for (size_t i = 1; i < e.args.size(); ++i) CompileExpr(*e.args[i]);
        Emit(Op::Index, -n, 0, n);
    }

    void CompileMember(const Expr& e) {
        const Expr& obj = *e.args[0];
        int n = static_cast<int>(e.args.size()) - 1;
        if (IsErr(obj)) {
            for (size_t i = 1; i < e.args.size(); ++i) CompileExpr(*e.args[i]);
            Emit(Op::ErrCall, -n + 1, ErrMemberOf(e), n);
            return;
        }
        CompileExpr(obj);
        for (size_t i = 1; i < e.args.size(); ++i) CompileExpr(*e.args[i]);
        // The object and n arguments are replaced by one result, so the stack shrinks by n.
        Emit(Op::MemberGet, -n, 0, n, 0, Site(e, &e, 1));
    }

    // ---- resolution ----

    // Resolves one name; an unknown name becomes an implicit local variable.
    void ResolveName(Expr& e, bool implicitOk = true) {
        // The order of these lookups is the scope rule: Statics and locals, module constants,
        // variables, procedures, built-ins, constants of the language, named objects, members of
        // unnamed objects, and host constants. The first hit wins, so a module variable hides a
        // built-in of the same name.
        if (auto it = m_statics.find(e.name); m_allowLocals && it != m_statics.end()) {
            e.ref = RefKind::Global;
            e.slot = it->second;
            return;
        }
        if (auto it = m_locals.find(e.name); m_allowLocals && it != m_locals.end()) {
            e.ref = RefKind::Local;
            e.slot = it->second;
            return;
        }
        if (auto it = m_consts.find(e.name); it != m_consts.end()) {
            e.ref = RefKind::Const;
            e.slot = it->second;
            return;
        }
        if (auto it = m_globals.find(e.name); it != m_globals.end()) {
            e.ref = RefKind::Global;
            e.slot = it->second;
            return;
        }
        if (auto it = m_prog.procIndex.find(e.name); it != m_prog.procIndex.end()) {
            e.ref = RefKind::Proc;
            e.slot = it->second;
            return;
        }
        if (int b = FindBuiltin(e.name); b >= 0) {
            e.ref = RefKind::Builtin;
            e.slot = b;
            return;
        }
        if (Value c; FindConstant(e.name, c)) {
            // A constant of the language: the expression is its value.
            e.kind = Ex::Literal;
            e.value = std::move(c);
            e.ref = RefKind::Const;
            return;
        }
        if (auto it = m_objects.find(e.name); it != m_objects.end() && !e.name.empty()) {
            e.ref = RefKind::Object;
            e.slot = it->second;
            return;
        }
        // This asks the host objects themselves, so it comes after the tables of the module and
        // the language.
        if (int o = GlobalMemberOf(e); o >= 0) {
            e.ref = RefKind::GlobalMember;
            e.slot = o;
            return;
        }
        if (Value c; FindHostConstant(e.name, c)) {
            // The host's type-library constant, after every name of the module.
            e.kind = Ex::Literal;
            e.value = std::move(c);
            e.ref = RefKind::Const;
            return;
        }
        if (!m_allowLocals || !implicitOk) Fail(kErrUndefinedProc, "Sub or Function not defined", e.line, e.col);
        // An unknown vb name is a misspelt constant, never a fresh variable.
        if (m_prog.ast->optionExplicit || (e.name.size() > 2 && e.name.compare(0, 2, u"VB") == 0))
            Fail(kErrSyntax, "Variable not defined", e.line, e.col);
        // An undeclared variable in a Static procedure has to keep its value too, so it becomes a
        // Static without a declaration.
        if (m_proc->proc && m_proc->proc->isStatic) {
            e.ref = RefKind::Global;
            e.slot = NewStatic(nullptr, e.name);
            return;
        }
        e.ref = RefKind::Local;
        // The new slot is entered under its name, so later uses in the same procedure find this
        // variable again.
        e.slot = NewLocal(e.name, VT_EMPTY);
    }

    // Fills in ref and slot in the tree itself, and may turn a name into a literal or move
    // arguments. The Compile methods read the outcome, so each expression has to pass through here
    // first.
    void ResolveExpr(Expr& e) {
        switch (e.kind) {
        case Ex::Name: ResolveName(e); return;
        case Ex::Call:
            if (e.args[0]->kind == Ex::Name) {
                // The target of a call may not become an implicit variable: an unknown name with
                // arguments is reported as an undefined procedure.
                ResolveName(*e.args[0], false);
                // Inside a Function its name is the result variable, but with
                // an argument list it is a recursive call.
                if (e.args[0]->ref == RefKind::Local && e.args[0]->slot == 0 && m_proc && m_proc->proc &&
                    m_proc->proc->isFunction) {
                    e.args[0]->ref = RefKind::Proc;
                    e.args[0]->slot = m_prog.procIndex.at(m_proc->proc->name);
                }
                // A host object's member keeps its named arguments, which Site passes on. For a
                // procedure they are moved into place before CheckArity counts them.
                if (e.args[0]->ref != RefKind::GlobalMember) PlaceNamedArgs(e);
                CheckArity(*e.args[0], e.args.size() - 1);
            } else {
                ResolveExpr(*e.args[0]);
            }
            for (size_t i = 1; i < e.args.size(); ++i) ResolveExpr(*e.args[i]);
            return;
        default:
            for (auto& a : e.args) ResolveExpr(*a);
            return;
        }
    }

    // Puts name:=value arguments of a call of our own procedure in their
    // parameters' places, with omitted arguments between them.
    void PlaceNamedArgs(Expr& call) {
        const Expr& callee = *call.args[0];
        bool any = false;
        for (size_t i = 1; i < call.args.size(); ++i) {
            if (!call.args[i]->argName.empty())
                any = true;
            else if (any)
                Fail(kErrSyntax, "Expected: named parameter", call.args[i]->line, call.args[i]->col);
        }
        // A call with positional arguments alone is left as it is, including those that have too
        // many; CheckArity reports them.
        if (!any) return;
        if (callee.ref != RefKind::Proc) Fail(kErrSyntax, "Named argument not found", call.line, call.col);
        auto& params = m_prog.ast->procs[callee.slot]->params;
        // One place per parameter. For P(a, b, c) called as P 1, c:=3, place 0 gets 1 and place 2
        // gets 3; place 1 stays empty and becomes an omitted argument. Empty places at the end are
        // dropped instead.
        std::vector<ExprP> placed(params.size());
        for (size_t i = 1; i < call.args.size(); ++i) {
            ExprP a = std::move(call.args[i]);
            size_t at = i - 1;
            if (!a->argName.empty()) {
                std::u16string up = a->argName;
                // Parameter names are compared in upper case, while the argument's name is kept as
                // written.
                for (auto& c : up) c = plat::ToUpper(c);
                at = params.size();
                for (size_t k = 0; k < params.size(); ++k)
                    if (params[k].name == up) at = k;
                if (at == params.size()) Fail(kErrSyntax, "Named argument not found", a->line, a->col);
            }
            if (at >= placed.size())
                Fail(kErrWrongArgCount, "Wrong number of arguments or invalid property assignment", a->line, a->col);
            // Catches a parameter given twice, by two names or by position and name.
            if (placed[at]) Fail(kErrSyntax, "Named argument already specified", a->line, a->col);
            placed[at] = std::move(a);
        }
        while (!placed.empty() && !placed.back()) placed.pop_back();
        // Keeps the callee and drops the slots whose arguments were moved out.
        call.args.resize(1);
        for (auto& p : placed) {
            if (!p) {
                p = std::make_unique<Expr>();
                p->kind = Ex::MissingArg;
                p->line = call.line;
                p->col = call.col;
            }
            call.args.push_back(std::move(p));
        }
    }

    void CheckArity(const Expr& callee, size_t n) {
        if (callee.ref == RefKind::Proc) {
            auto& p = *m_prog.ast->procs[callee.slot];
            // With one required and one Optional parameter, 1 or 2 arguments pass. A ParamArray at
            // the end lifts the upper limit. Variables and objects are not checked here, as their
            // arguments are subscripts or the object's own affair.
            size_t required = 0;
            for (auto& prm : p.params)
                if (!prm.optional && !prm.paramArray) ++required;
            bool rest = !p.params.empty() && p.params.back().paramArray;
            if (n < required || (n > p.params.size() && !rest))
                Fail(kErrWrongArgCount, "Wrong number of arguments or invalid property assignment", callee.line,
                     callee.col);
        } else if (callee.ref == RefKind::Builtin) {
            auto& b = GetBuiltin(callee.slot);
            // Built-ins without a function, which the compiler handles itself, are not counted
            // here.
            if (b.fn && (static_cast<int>(n) < b.minArgs || static_cast<int>(n) > b.maxArgs))
                Fail(kErrWrongArgCount, "Wrong number of arguments or invalid property assignment", callee.line,
                     callee.col);
        }
    }

    // The three entries are the callee, the variable and the start, so Mid with fewer than two
    // arguments is no valid target.
    bool IsMidTarget(const Expr& e) const {
        return e.kind == Ex::Call && e.args[0]->kind == Ex::Name && e.args[0]->ref == RefKind::Builtin &&
               e.args[0]->name == u"MID" && e.args.size() >= 3;
    }

    void ResolveTarget(Expr& e, bool midOk = false) {
        ResolveExpr(e);
        if (midOk && IsMidTarget(e)) return;
        // Resolving a constant of the language or the host has turned its name into a literal,
        // which is why one is found here.
        if (e.kind == Ex::Literal) Fail(kErrSyntax, "Assignment to constant not permitted", e.line, e.col);
        const Expr* base = &e;
        if (e.kind == Ex::Call) base = e.args[0].get();
        if (base->kind == Ex::Name) {
            // Covers module constants and constants of a procedure. For an indexed target the name
            // before the parentheses is checked.
            if (base->ref == RefKind::Const || (base->ref == RefKind::Local && m_proc->slotConst[base->slot]))
                Fail(kErrSyntax, "Assignment to constant not permitted", e.line, e.col);
            if (base->ref == RefKind::Proc || base->ref == RefKind::Builtin)
                Fail(kErrSyntax, "Function call on left-hand side of assignment", e.line, e.col);
        } else if (e.kind != Ex::Member) {
            Fail(kErrSyntax, "Expected: variable", e.line, e.col);
        }
    }

    void ResolveCallStmt(Expr& e) {
        ResolveExpr(e);
        if (e.kind == Ex::Call && e.args[0]->kind == Ex::Name) {
            auto r = e.args[0]->ref;
            // A variable or constant with arguments is no statement. Member calls do not pass
            // through this test.
            if (r != RefKind::Proc && r != RefKind::Builtin && r != RefKind::Object && r != RefKind::GlobalMember)
                Fail(kErrUndefinedProc, "Sub or Function not defined", e.line, e.col);
        }
    }

    // The unnamed host object that knows a name, -1 when none does.
    int GlobalMemberOf(const Expr& e) const {
        // The lookup needs the spelling from the source, which a Name carries in value; without it
        // no object is asked.
        if (!e.value.IsString()) return -1;
        std::u16string spelling = e.value.ToString();
        for (size_t i = 0; i < m_prog.objectNames.size() && i < m_hostObjects.size(); ++i) {
            // Skips named objects, whose members need the object's name in front, and empty
            // entries. The first object that knows the name gets it, so the order of the list
            // matters.
            if (!m_prog.objectNames[i].empty() || !m_hostObjects[i]) continue;
            LPOLESTR names[1] = {spelling.data()};
            DISPID id = 0;
            if (SUCCEEDED(m_hostObjects[i]->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) return static_cast<int>(i);
        }
        return -1;
    }

    // Literals and module constants combined by operators: what a bound that
    // is evaluated once, before any procedure runs, may use.
    bool IsConstExpr(const Expr& e) const {
        switch (e.kind) {
        case Ex::Literal: return true;
        case Ex::Name: {
            Value c;
            // A local of the same name hides a module constant. The test goes by names since the
            // bound has not been resolved yet.
            if (m_consts.count(e.name) != 0 && !m_locals.count(e.name)) return true;
            return FindConstant(e.name, c) ||
                   (!m_globals.count(e.name) && !m_locals.count(e.name) && FindHostConstant(e.name, c));
        }
        case Ex::Unary:
        case Ex::Binary:
        case Ex::Paren:
            for (auto& a : e.args)
                if (!IsConstExpr(*a)) return false;
            return true;
        default: return false;
        }
    }

    Program& m_prog;
    const std::vector<IDispatch*>& m_hostObjects;
    // The code that Emit appends to. It is set for the time a procedure, start code or lone
    // expression is compiled, and null otherwise.
    CompiledProc* m_proc = nullptr;
    // On while a procedure is compiled. When off, names of locals are not found and unknown names
    // are errors.
    bool m_allowLocals = false;
    // Values on the stack at the current point of the code, kept up by Emit and corrected where a
    // result is stored directly.
    int m_depth = 0;
    int m_stmt = 0;
    std::unordered_map<std::u16string, int> m_globals, m_consts, m_locals, m_statics, m_objects, m_labels;
    // Index of the user type by local slot, for locals declared as records or arrays of records.
    std::unordered_map<int, int> m_slotRecords;
    std::unordered_set<int> m_fixedSlots;
    struct Fixup {
        int pc;
        std::u16string label;
        int line, col;
    };
    // Jumps that wait for their label, collected over one procedure.
    std::vector<Fixup> m_fixups;
    // Open loops, the innermost last.
    std::vector<Loop> m_loops;
};

}  // namespace

std::unique_ptr<CompiledProc> CompileExpression(const Program& prog, std::u16string_view text,
                                                const std::vector<IDispatch*>& objects) {
    ExprP e = ParseExpression(text);
    // Nothing of the program changes: without a procedure no local is made.
    Compiler c(const_cast<Program&>(prog), objects);
    // Must come before CompileLone, which resolves names through the tables this call fills.
    c.PrepareLone();
    // The tree ends with this function. The code may outlive it because values and names were
    // copied into it, but it holds addresses of the program's procedures, so the program must live
    // longer than the code.
    return c.CompileLone(*e);
}

std::unique_ptr<Program> Compile(std::unique_ptr<Module> module, const std::vector<std::u16string>& objectNames,
                                 const std::vector<IDispatch*>& objects) {
    auto prog = std::make_unique<Program>();
    // The program takes over the tree for good: instructions point to declarations and statements
    // in it.
    prog->ast = std::move(module);
    prog->objectNames = objectNames;
    // An error leaves this call as a BasicError, and the half-built program is released with its
    // pointer.
    Compiler(*prog, objects).Run();
    return prog;
}

}  // namespace plat::basic
