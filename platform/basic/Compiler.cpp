// The compiler of the Basic engine: name resolution and the flattening of
// statements into instructions.
#include "platform/platform.h"

#include "platform/basic/Compiler.h"
#include "platform/basic/Parser.h"
#include "platform/basic/Runtime.h"
#include "platform/win32/Unicode.h"

namespace plat::basic {

VARTYPE TypeFromName(const std::u16string& t)
{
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

[[noreturn]] void Fail(LONG number, const std::string& msg, int line, int col)
{
    throw BasicError(number, msg, line, col);
}

class Compiler {
public:
    Compiler(Program& prog, const std::vector<IDispatch*>& objects) : prog_(prog), hostObjects_(objects) {}

    void Run()
    {
        Module& m = *prog_.ast;
        CompileTypes(m);
        for (auto& g : m.globals) {
            if (globals_.count(g.name)) Fail(kErrSyntax, "Duplicate declaration in current scope", g.line, g.col);
            globals_[g.name] = static_cast<int>(prog_.globalNames.size());
            prog_.globalNames.push_back(g.name);
            prog_.globalTypes.push_back(TypeFromName(g.typeName));
            prog_.globalDecls.push_back(&g);
            prog_.globalConsts.push_back(nullptr);
        }
        for (auto& [name, e] : m.consts) {
            if (globals_.count(name)) Fail(kErrSyntax, "Duplicate declaration in current scope", e->line, e->col);
            consts_[name] = static_cast<int>(prog_.globalNames.size());
            globals_[name] = static_cast<int>(prog_.globalNames.size());
            prog_.globalNames.push_back(name);
            prog_.globalTypes.push_back(VT_EMPTY);
            prog_.globalDecls.push_back(nullptr);
            prog_.globalConsts.push_back(e.get());
        }
        for (size_t i = 0; i < m.procs.size(); ++i) {
            auto& p = *m.procs[i];
            if (prog_.procIndex.count(p.name) || globals_.count(p.name))
                Fail(kErrSyntax, "Ambiguous name detected: " + plat::ToUtf8(p.spelling), p.line, 1);
            prog_.procIndex[p.name] = static_cast<int>(i);
        }
        for (size_t i = 0; i < prog_.objectNames.size(); ++i)
            objects_[prog_.objectNames[i]] = static_cast<int>(i);
        // Constant and bound expressions of the module see no locals.
        for (auto& [name, e] : m.consts) ResolveExpr(*e);
        for (auto& g : m.globals)
            for (auto& b : g.bounds) { if (b.first) ResolveExpr(*b.first); ResolveExpr(*b.second); }
        ResolveTypeBounds(m);
        prog_.procs.resize(m.procs.size());
        for (size_t i = 0; i < m.procs.size(); ++i)
            CompileProc(*m.procs[i], prog_.procs[i]);
    }

    // Name tables of an already compiled program, for an expression
    // resolved later (Eval).
    void PrepareLone()
    {
        for (size_t i = 0; i < prog_.globalNames.size(); ++i) {
            const auto& n = prog_.globalNames[i];
            if (!n.empty() && n[0] == u'\x01') continue;  // Static of a procedure
            globals_[n] = static_cast<int>(i);
            if (prog_.globalConsts[i]) consts_[n] = static_cast<int>(i);
        }
        for (size_t i = 0; i < prog_.objectNames.size(); ++i)
            objects_[prog_.objectNames[i]] = static_cast<int>(i);
    }
    void ResolveLone(Expr& e) { ResolveExpr(e); }

private:
    // The user types: unique names and members, constant bounds, and no
    // type that holds itself (a record that would never end).
    void CompileTypes(Module& m)
    {
        for (size_t i = 0; i < m.types.size(); ++i) {
            UserType& t = m.types[i];
            if (prog_.typeIndex.count(t.name) || TypeFromName(t.name) != VT_DISPATCH || t.name == u"OBJECT")
                Fail(kErrSyntax, "Duplicate definition", t.line, t.col);
            prog_.typeIndex[t.name] = static_cast<int>(i);
            auto rt = std::make_shared<RecordType>();
            rt->name = t.name;
            for (auto& mem : t.members) {
                for (auto& n : rt->members)
                    if (n == mem.name) Fail(kErrSyntax, "Duplicate declaration in current scope", mem.line, mem.col);
                rt->members.push_back(mem.name);
                rt->types.push_back(TypeFromName(mem.typeName));
            }
            prog_.recordTypes.push_back(std::move(rt));
        }
        // Bounds may use module constants, which are known only after this.
        std::vector<int> state(m.types.size(), 0);
        for (size_t i = 0; i < m.types.size(); ++i) CheckTypeCycle(m, static_cast<int>(i), state);
    }

    void CheckTypeCycle(Module& m, int i, std::vector<int>& state)
    {
        if (state[i] == 2) return;
        if (state[i] == 1) Fail(kErrSyntax, "A type may not contain itself", m.types[i].line, m.types[i].col);
        state[i] = 1;
        for (auto& mem : m.types[i].members)
            if (auto it = prog_.typeIndex.find(mem.typeName); it != prog_.typeIndex.end()) CheckTypeCycle(m, it->second, state);
        state[i] = 2;
    }

    void ResolveTypeBounds(Module& m)
    {
        for (auto& t : m.types)
            for (auto& mem : t.members)
                for (auto& b : mem.bounds) {
                    if ((b.first && !IsConstExpr(*b.first)) || !IsConstExpr(*b.second))
                        Fail(kErrSyntax, "Constant expression required", mem.line, mem.col);
                    if (b.first) ResolveExpr(*b.first);
                    ResolveExpr(*b.second);
                }
    }

    int NewLocal(const std::u16string& name, VARTYPE type, bool isConst = false)
    {
        int s = static_cast<int>(cp_->slotTypes.size());
        if (!name.empty()) locals_[name] = s;
        cp_->slotTypes.push_back(type);
        cp_->slotConst.push_back(isConst);
        return s;
    }

    // Dim and Const anywhere in a procedure declare for the whole
    // procedure, so they are collected before any name is resolved.
    void CollectDecls(Block& b)
    {
        for (auto& s : b) {
            if (s->kind == St::Dim && s->isStatic) {
                // A Static variable is a module variable that only its
                // procedure can name.
                for (auto& v : s->vars) {
                    if (locals_.count(v.name) || statics_.count(v.name))
                        Fail(kErrSyntax, "Duplicate declaration in current scope", v.line, v.col);
                    for (auto& b : v.bounds) {
                        if ((b.first && !IsConstExpr(*b.first)) || !IsConstExpr(*b.second))
                            Fail(kErrSyntax, "Constant expression required", v.line, v.col);
                        if (b.first) ResolveExpr(*b.first);
                        ResolveExpr(*b.second);
                    }
                    v.ref = RefKind::Global;
                    v.slot = static_cast<int>(prog_.globalNames.size());
                    statics_[v.name] = v.slot;
                    prog_.globalNames.push_back(u"\x01" + cp_->proc->name + u"." + v.name);
                    prog_.globalTypes.push_back(TypeFromName(v.typeName));
                    prog_.globalDecls.push_back(&v);
                    prog_.globalConsts.push_back(nullptr);
                }
            } else if (s->kind == St::Dim) {
                for (auto& v : s->vars) {
                    if (locals_.count(v.name) || statics_.count(v.name))
                        Fail(kErrSyntax, "Duplicate declaration in current scope", v.line, v.col);
                    v.slot = NewLocal(v.name, TypeFromName(v.typeName), s->isSet);
                    v.ref = RefKind::Local;
                }
            }
            if (s->kind == St::With) NewLocal(s->what, VT_EMPTY);
            for (auto& inner : s->blocks) CollectDecls(inner);
        }
    }

    void CompileProc(Procedure& p, CompiledProc& cp)
    {
        cp_ = &cp;
        cp.proc = &p;
        locals_.clear();
        statics_.clear();
        labels_.clear();
        fixups_.clear();
        // Slot 0 holds a Function's result under the function's own name.
        NewLocal(p.isFunction ? p.name : u"", TypeFromName(p.localTypes.empty() ? u"" : p.localTypes[0]));
        for (auto& prm : p.params) {
            if (locals_.count(prm.name)) Fail(kErrSyntax, "Duplicate declaration in current scope", p.line, 1);
            NewLocal(prm.name, prm.isArray ? static_cast<VARTYPE>(VT_EMPTY) : TypeFromName(prm.typeName));
        }
        for (auto& prm : p.params) if (prm.defaultValue) ResolveExpr(*prm.defaultValue);
        CollectDecls(p.body);
        CompileBlock(p.body);
        Emit(Op::Return, p.line, 1);
        for (auto& [pc, label, line, col] : fixups_) {
            auto it = labels_.find(label);
            if (it == labels_.end()) Fail(kErrSyntax, "Label not defined", line, col);
            cp.code[pc].target = it->second;
        }
        cp.frameSize = static_cast<int>(cp.slotTypes.size());
    }

    Instr& Emit(Op op, int line, int col)
    {
        Instr in;
        in.op = op;
        in.line = line;
        in.col = col;
        cp_->code.push_back(in);
        return cp_->code.back();
    }
    int Pc() const { return static_cast<int>(cp_->code.size()); }

    void CompileBlock(Block& b)
    {
        for (auto& s : b) CompileStmt(*s);
    }

    struct Loop {
        bool isFor;
        std::vector<int> exits;
    };

    void CompileStmt(Stmt& s)
    {
        switch (s.kind) {
        case St::Dim:
            if (s.isStatic) break;  // set up once with the module
            for (size_t i = 0; i < s.vars.size(); ++i) {
                auto& v = s.vars[i];
                for (auto& b : v.bounds) { if (b.first) ResolveExpr(*b.first); ResolveExpr(*b.second); }
                if (s.isSet) {
                    ResolveExpr(*s.conds[i]);
                    auto& in = Emit(Op::Const, v.line, v.col);
                    in.slot = v.slot;
                    in.e[0] = s.conds[i].get();
                } else {
                    auto& in = Emit(Op::Dim, v.line, v.col);
                    in.slot = v.slot;
                    in.decl = &v;
                }
            }
            break;
        case St::ReDim:
            for (auto& v : s.vars) {
                for (auto& b : v.bounds) { if (b.first) ResolveExpr(*b.first); ResolveExpr(*b.second); }
                Expr name;
                name.kind = Ex::Name;
                name.name = v.name;
                name.line = v.line;
                name.col = v.col;
                ResolveExpr(name);
                if (name.ref != RefKind::Local && name.ref != RefKind::Global)
                    Fail(kErrSyntax, "Expected: variable", v.line, v.col);
                v.ref = name.ref;
                v.slot = name.slot;
                auto& in = Emit(Op::ReDim, v.line, v.col);
                in.decl = &v;
                in.flag = s.preserve;
            }
            break;
        case St::Assign: {
            ResolveTarget(*s.target);
            ResolveExpr(*s.expr);
            auto& in = Emit(Op::Assign, s.line, s.col);
            in.e[0] = s.target.get();
            in.e[1] = s.expr.get();
            in.flag = s.isSet;
            break;
        }
        case St::Call: {
            ResolveCallStmt(*s.expr);
            auto& in = Emit(Op::Eval, s.line, s.col);
            in.e[0] = s.expr.get();
            break;
        }
        case St::If: {
            std::vector<int> toEnd;
            for (size_t i = 0; i < s.blocks.size(); ++i) {
                int jf = -1;
                if (i < s.conds.size()) {
                    ResolveExpr(*s.conds[i]);
                    jf = Pc();
                    Emit(Op::JumpFalse, s.conds[i]->line, s.conds[i]->col).e[0] = s.conds[i].get();
                }
                CompileBlock(s.blocks[i]);
                if (jf >= 0) {
                    if (i + 1 < s.blocks.size()) { toEnd.push_back(Pc()); Emit(Op::Jump, s.line, s.col); }
                    cp_->code[jf].target = Pc();
                }
            }
            for (int pc : toEnd) cp_->code[pc].target = Pc();
            break;
        }
        case St::Select: {
            ResolveExpr(*s.expr);
            int sel = NewLocal(u"", VT_EMPTY);
            auto& ev = Emit(Op::SelectEval, s.line, s.col);
            ev.e[0] = s.expr.get();
            ev.slot = sel;
            std::vector<int> toEnd;
            for (size_t i = 0; i < s.cases.size(); ++i) {
                int test = -1;
                if (!s.cases[i].empty()) {
                    for (auto& it : s.cases[i]) { ResolveExpr(*it.a); if (it.b) ResolveExpr(*it.b); }
                    test = Pc();
                    auto& ct = Emit(Op::CaseTest, s.cases[i][0].a->line, s.cases[i][0].a->col);
                    ct.items = &s.cases[i];
                    ct.slot = sel;
                }
                CompileBlock(s.blocks[i]);
                toEnd.push_back(Pc());
                Emit(Op::Jump, s.line, s.col);
                if (test >= 0) cp_->code[test].target = Pc();
            }
            for (int pc : toEnd) cp_->code[pc].target = Pc();
            break;
        }
        case St::For: {
            ResolveTarget(*s.target);
            ResolveExpr(*s.expr);
            ResolveExpr(*s.expr2);
            if (s.step) ResolveExpr(*s.step);
            int limit = NewLocal(u"", VT_EMPTY), step = NewLocal(u"", VT_EMPTY);
            int init = Pc();
            auto& in = Emit(Op::ForInit, s.line, s.col);
            in.e[0] = s.target.get();
            in.e[1] = s.expr.get();
            in.e[2] = s.expr2.get();
            in.e[3] = s.step.get();
            in.slot = limit;
            in.slot2 = step;
            loops_.push_back({true, {}});
            CompileBlock(s.blocks[0]);
            auto& nx = Emit(Op::ForNext, s.line, s.col);
            nx.e[0] = s.target.get();
            nx.slot = limit;
            nx.slot2 = step;
            nx.target = init + 1;
            EndLoop(init);
            break;
        }
        case St::ForEach: {
            ResolveTarget(*s.target);
            ResolveExpr(*s.expr);
            int arr = NewLocal(u"", VT_EMPTY), pos = NewLocal(u"", VT_EMPTY);
            int init = Pc();
            auto& in = Emit(Op::ForEachInit, s.line, s.col);
            in.e[0] = s.target.get();
            in.e[1] = s.expr.get();
            in.slot = arr;
            in.slot2 = pos;
            loops_.push_back({true, {}});
            CompileBlock(s.blocks[0]);
            auto& nx = Emit(Op::ForEachNext, s.line, s.col);
            nx.e[0] = s.target.get();
            nx.slot = arr;
            nx.slot2 = pos;
            nx.target = init + 1;
            EndLoop(init);
            break;
        }
        case St::Do:
        case St::While: {
            int top = Pc();
            int pre = -1;
            if (s.preCond) {
                ResolveExpr(*s.preCond);
                pre = Pc();
                if (s.preUntil) {
                    // Do Until c: leave when c is true.
                    auto& j = Emit(Op::JumpFalse, s.preCond->line, s.preCond->col);
                    j.e[0] = s.preCond.get();
                    j.target = Pc() + 1;
                    pre = Pc();
                    Emit(Op::Jump, s.line, s.col);
                } else {
                    Emit(Op::JumpFalse, s.preCond->line, s.preCond->col).e[0] = s.preCond.get();
                }
            }
            loops_.push_back({s.kind == St::While, {}});
            if (s.kind == St::While) loops_.back().isFor = false;
            CompileBlock(s.blocks[0]);
            if (s.postCond) {
                ResolveExpr(*s.postCond);
                if (s.postUntil) {
                    auto& j = Emit(Op::JumpFalse, s.postCond->line, s.postCond->col);
                    j.e[0] = s.postCond.get();
                    j.target = top;
                } else {
                    auto& j = Emit(Op::JumpFalse, s.postCond->line, s.postCond->col);
                    j.e[0] = s.postCond.get();
                    j.target = Pc() + 1;
                    Emit(Op::Jump, s.line, s.col).target = top;
                }
            } else {
                Emit(Op::Jump, s.line, s.col).target = top;
            }
            if (pre >= 0) cp_->code[pre].target = Pc();
            Loop l = std::move(loops_.back());
            loops_.pop_back();
            if (s.kind == St::While && !l.exits.empty()) Fail(kErrSyntax, "Exit Do not within Do ... Loop", s.line, s.col);
            for (int pc : l.exits) cp_->code[pc].target = Pc();
            break;
        }
        case St::Exit: {
            if (s.what == u"END") { Emit(Op::End, s.line, s.col); break; }
            if (s.what == u"SUB" || s.what == u"FUNCTION") {
                if ((s.what == u"FUNCTION") != cp_->proc->isFunction)
                    Fail(kErrSyntax, "Exit " + std::string(s.what == u"SUB" ? "Sub" : "Function") + " not allowed here", s.line, s.col);
                Emit(Op::Return, s.line, s.col);
                break;
            }
            bool wantFor = s.what == u"FOR";
            Loop* l = nullptr;
            for (auto it = loops_.rbegin(); it != loops_.rend(); ++it)
                if (it->isFor == wantFor) { l = &*it; break; }
            if (!l) Fail(kErrSyntax, wantFor ? "Exit For not within For ... Next" : "Exit Do not within Do ... Loop", s.line, s.col);
            l->exits.push_back(Pc());
            Emit(Op::Jump, s.line, s.col);
            break;
        }
        case St::OnError: {
            auto& in = Emit(Op::OnError, s.line, s.col);
            in.flag = s.resumeNext;
            if (!s.what.empty()) fixups_.push_back({Pc() - 1, s.what, s.line, s.col});
            break;
        }
        case St::Resume: {
            auto& in = Emit(Op::Resume, s.line, s.col);
            in.flag = s.resumeNext;
            if (!s.what.empty()) fixups_.push_back({Pc() - 1, s.what, s.line, s.col});
            break;
        }
        case St::GoTo:
            Emit(Op::Jump, s.line, s.col);
            fixups_.push_back({Pc() - 1, s.what, s.line, s.col});
            break;
        case St::Label:
            if (labels_.count(s.what)) Fail(kErrSyntax, "Duplicate label", s.line, s.col);
            labels_[s.what] = Pc();
            break;
        case St::Erase:
            ResolveTarget(*s.target);
            Emit(Op::Erase, s.line, s.col).e[0] = s.target.get();
            break;
        case St::With: {
            ResolveExpr(*s.expr);
            int slot = locals_.at(s.what);
            auto& in = Emit(Op::SelectEval, s.line, s.col);
            in.e[0] = s.expr.get();
            in.slot = slot;
            CompileBlock(s.blocks[0]);
            // End With lets go of the object.
            auto& out = Emit(Op::SelectEval, s.line, s.col);
            out.e[0] = s.expr2.get();
            out.slot = slot;
            break;
        }
        case St::GoSub:
            Emit(Op::GoSub, s.line, s.col);
            fixups_.push_back({Pc() - 1, s.what, s.line, s.col});
            break;
        case St::Return:
            Emit(Op::GosubReturn, s.line, s.col);
            break;
        case St::DebugPrint:
            for (auto& e : s.conds) ResolveExpr(*e);
            Emit(Op::DebugPrint, s.line, s.col).stmt = &s;
            break;
        case St::Nop:
            break;
        }
    }

    void EndLoop(int init)
    {
        Loop l = std::move(loops_.back());
        loops_.pop_back();
        cp_->code[init].target = Pc();
        for (int pc : l.exits) cp_->code[pc].target = Pc();
    }

    // Resolves one name; an unknown name becomes an implicit local variable.
    void ResolveName(Expr& e, bool implicitOk = true)
    {
        if (auto it = statics_.find(e.name); cp_ && it != statics_.end()) { e.ref = RefKind::Global; e.slot = it->second; return; }
        if (auto it = locals_.find(e.name); cp_ && it != locals_.end()) { e.ref = RefKind::Local; e.slot = it->second; return; }
        if (auto it = consts_.find(e.name); it != consts_.end()) { e.ref = RefKind::Const; e.slot = it->second; return; }
        if (auto it = globals_.find(e.name); it != globals_.end()) { e.ref = RefKind::Global; e.slot = it->second; return; }
        if (auto it = prog_.procIndex.find(e.name); it != prog_.procIndex.end()) { e.ref = RefKind::Proc; e.slot = it->second; return; }
        if (int b = FindBuiltin(e.name); b >= 0) { e.ref = RefKind::Builtin; e.slot = b; return; }
        if (auto it = objects_.find(e.name); it != objects_.end() && !e.name.empty()) { e.ref = RefKind::Object; e.slot = it->second; return; }
        if (int o = GlobalMemberOf(e); o >= 0) { e.ref = RefKind::GlobalMember; e.slot = o; return; }
        if (!cp_ || !implicitOk) Fail(kErrUndefinedProc, "Sub or Function not defined", e.line, e.col);
        if (prog_.ast->optionExplicit) Fail(kErrSyntax, "Variable not defined", e.line, e.col);
        e.ref = RefKind::Local;
        e.slot = NewLocal(e.name, VT_EMPTY);
    }

    void ResolveExpr(Expr& e)
    {
        switch (e.kind) {
        case Ex::Name:
            ResolveName(e);
            return;
        case Ex::Call:
            if (e.args[0]->kind == Ex::Name) {
                ResolveName(*e.args[0], false);
                // Inside a Function its name is the result variable, but with
                // an argument list it is a recursive call.
                if (e.args[0]->ref == RefKind::Local && e.args[0]->slot == 0 && cp_->proc->isFunction) {
                    e.args[0]->ref = RefKind::Proc;
                    e.args[0]->slot = prog_.procIndex.at(cp_->proc->name);
                }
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
    void PlaceNamedArgs(Expr& call)
    {
        const Expr& callee = *call.args[0];
        bool any = false;
        for (size_t i = 1; i < call.args.size(); ++i) {
            if (!call.args[i]->argName.empty()) any = true;
            else if (any) Fail(kErrSyntax, "Expected: named parameter", call.args[i]->line, call.args[i]->col);
        }
        if (!any) return;
        if (callee.ref != RefKind::Proc)
            Fail(kErrSyntax, "Named argument not found", call.line, call.col);
        auto& params = prog_.ast->procs[callee.slot]->params;
        std::vector<ExprP> placed(params.size());
        for (size_t i = 1; i < call.args.size(); ++i) {
            ExprP a = std::move(call.args[i]);
            size_t at = i - 1;
            if (!a->argName.empty()) {
                std::u16string up = a->argName;
                for (auto& c : up) c = plat::ToUpper(c);
                at = params.size();
                for (size_t k = 0; k < params.size(); ++k) if (params[k].name == up) at = k;
                if (at == params.size()) Fail(kErrSyntax, "Named argument not found", a->line, a->col);
            }
            if (at >= placed.size()) Fail(kErrWrongArgCount, "Wrong number of arguments or invalid property assignment", a->line, a->col);
            if (placed[at]) Fail(kErrSyntax, "Named argument already specified", a->line, a->col);
            placed[at] = std::move(a);
        }
        while (!placed.empty() && !placed.back()) placed.pop_back();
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

    void CheckArity(const Expr& callee, size_t n)
    {
        if (callee.ref == RefKind::Proc) {
            auto& p = *prog_.ast->procs[callee.slot];
            size_t required = 0;
            for (auto& prm : p.params) if (!prm.optional && !prm.paramArray) ++required;
            bool rest = !p.params.empty() && p.params.back().paramArray;
            if (n < required || (n > p.params.size() && !rest))
                Fail(kErrWrongArgCount, "Wrong number of arguments or invalid property assignment", callee.line, callee.col);
        } else if (callee.ref == RefKind::Builtin) {
            auto& b = GetBuiltin(callee.slot);
            if (b.fn && (static_cast<int>(n) < b.minArgs || static_cast<int>(n) > b.maxArgs))
                Fail(kErrWrongArgCount, "Wrong number of arguments or invalid property assignment", callee.line, callee.col);
        }
    }

    void ResolveTarget(Expr& e)
    {
        ResolveExpr(e);
        const Expr* base = &e;
        if (e.kind == Ex::Call) base = e.args[0].get();
        if (base->kind == Ex::Name) {
            if (base->ref == RefKind::Const || (base->ref == RefKind::Local && cp_->slotConst[base->slot]))
                Fail(kErrSyntax, "Assignment to constant not permitted", e.line, e.col);
            if (base->ref == RefKind::Proc || base->ref == RefKind::Builtin)
                Fail(kErrSyntax, "Function call on left-hand side of assignment", e.line, e.col);
        } else if (e.kind != Ex::Member) {
            Fail(kErrSyntax, "Expected: variable", e.line, e.col);
        }
    }

    void ResolveCallStmt(Expr& e)
    {
        ResolveExpr(e);
        if (e.kind == Ex::Call && e.args[0]->kind == Ex::Name) {
            auto r = e.args[0]->ref;
            if (r != RefKind::Proc && r != RefKind::Builtin && r != RefKind::Object && r != RefKind::GlobalMember)
                Fail(kErrUndefinedProc, "Sub or Function not defined", e.line, e.col);
        }
    }

    // The unnamed host object that knows a name, -1 when none does.
    int GlobalMemberOf(const Expr& e) const
    {
        if (!e.value.IsString()) return -1;
        std::u16string spelling = e.value.ToString();
        for (size_t i = 0; i < prog_.objectNames.size() && i < hostObjects_.size(); ++i) {
            if (!prog_.objectNames[i].empty() || !hostObjects_[i]) continue;
            LPOLESTR names[1] = {spelling.data()};
            DISPID id = 0;
            if (SUCCEEDED(hostObjects_[i]->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) return static_cast<int>(i);
        }
        return -1;
    }

    Program& prog_;
    const std::vector<IDispatch*>& hostObjects_;
    CompiledProc* cp_ = nullptr;
    // Literals and module constants combined by operators: what a bound that
    // is evaluated once, before any procedure runs, may use.
    bool IsConstExpr(const Expr& e) const
    {
        switch (e.kind) {
        case Ex::Literal: return true;
        case Ex::Name: return consts_.count(e.name) != 0 && !locals_.count(e.name);
        case Ex::Unary: case Ex::Binary: case Ex::Paren:
            for (auto& a : e.args) if (!IsConstExpr(*a)) return false;
            return true;
        default: return false;
        }
    }

    std::unordered_map<std::u16string, int> globals_, consts_, locals_, statics_, objects_, labels_;
    struct Fixup { int pc; std::u16string label; int line, col; };
    std::vector<Fixup> fixups_;
    std::vector<Loop> loops_;
};

}  // namespace

ExprP CompileExpression(const Program& prog, std::u16string_view text, const std::vector<IDispatch*>& objects)
{
    ExprP e = ParseExpression(text);
    // Nothing of the program changes: without a procedure no local is made.
    Compiler c(const_cast<Program&>(prog), objects);
    c.PrepareLone();
    c.ResolveLone(*e);
    return e;
}

std::unique_ptr<Program> Compile(std::unique_ptr<Module> module, const std::vector<std::u16string>& objectNames,
                                 const std::vector<IDispatch*>& objects)
{
    auto prog = std::make_unique<Program>();
    prog->ast = std::move(module);
    prog->objectNames = objectNames;
    Compiler(*prog, objects).Run();
    return prog;
}

}  // namespace plat::basic
