// The interpreter of the Basic engine.
#include "platform/platform.h"

#include "platform/basic/Engine.h"
#include "platform/basic/Interpreter.h"
#include "platform/basic/Parser.h"
#include "platform/basic/Runtime.h"
#include "platform/com/SafeArray.h"
#include "platform/win32/Unicode.h"

#include <cmath>

namespace plat::basic {

namespace {

// Deepest procedure nesting, whatever the stack budget says.
constexpr int kMaxDepth = 10000;
// Largest array a script may declare (elements of 16 or 24 bytes each).
constexpr uint64_t kMaxArrayElements = 16u * 1024 * 1024;

enum ErrMode { kNoHandler, kResumeNext, kGoTo };

LONG ScodeToErr(HRESULT hr)
{
    switch (hr) {
    case DISP_E_TYPEMISMATCH: return kErrTypeMismatch;
    case DISP_E_OVERFLOW: return kErrOverflow;
    case DISP_E_BADINDEX: return kErrSubscript;
    case DISP_E_DIVBYZERO: return kErrDivByZero;
    case DISP_E_MEMBERNOTFOUND: case DISP_E_UNKNOWNNAME: return kErrNoSuchMember;
    case DISP_E_BADPARAMCOUNT: return kErrWrongArgCount;
    case DISP_E_PARAMNOTOPTIONAL: return kErrArgNotOptional;
    case E_OUTOFMEMORY: return kErrOutOfMemory;
    default: return kErrInvalidCall;
    }
}

// An exception of an object becomes the code's error: an scode of
// facility 0xA (the language's own errors) gives its low word as the error
// number, with the object's description.
[[noreturn]] void RaiseException(EXCEPINFO& ei)
{
    std::u16string desc(ei.bstrDescription ? BstrView(ei.bstrDescription) : std::u16string_view());
    LONG n = ei.scode ? (HRESULT_FACILITY(ei.scode) == 0xA ? static_cast<LONG>(HRESULT_CODE(ei.scode)) : static_cast<LONG>(ei.scode))
                      : ei.wCode;
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrHelpFile);
    throw BasicError(n, desc.empty() ? ErrorText(n) : plat::ToUtf8(desc));
}

}  // namespace

VARIANT* ArrayElement(SAFEARRAY* sa, const std::vector<LONG>& idx)
{
    if (!sa || idx.size() != SafeArrayGetDim(sa)) Raise(kErrSubscript);
    std::vector<LONG> ix(idx);
    void* p = nullptr;
    if (FAILED(SafeArrayPtrOfIndex(sa, ix.data(), &p)) || !p) Raise(kErrSubscript);
    return static_cast<VARIANT*>(p);
}

struct Interpreter::Frame {
    const CompiledProc* cp;
    std::vector<Value> own;
    std::vector<Value*> slots;
    int mode = kNoHandler;
    int handler = -1;
    bool inHandler = false;
    int errPc = -1;
    std::vector<int> gosubs;   // return addresses of GoSub
};

namespace {

// The next item of a collection's enumerator.
HRESULT EnumNext(IUnknown* en, VARIANT* item, ULONG* got)
{
    return static_cast<IEnumVARIANT*>(en)->Next(1, item, got);
}

// Deepest GoSub nesting within one procedure.
constexpr size_t kMaxGosubs = 10000;
// Deepest Eval nesting (Eval of a text that calls Eval ...).
constexpr int kMaxEvalDepth = 64;
thread_local int t_evalDepth = 0;

}  // namespace

Interpreter::Interpreter(const Program& prog, const std::vector<IDispatch*>& objects,
                         const std::atomic<bool>* stop, size_t stackBudget, EngineHost* host)
    : prog_(prog), objects_(objects), stop_(stop), host_(host), stackBudget_(stackBudget)
{
}

void Interpreter::InitModule()
{
    globals_.assign(prog_.globalNames.size(), Value());
    Frame f;
    f.cp = nullptr;
    for (size_t i = 0; i < globals_.size(); ++i) {
        if (auto* d = prog_.globalDecls[i]) {
            try {
                globals_[i] = d->isArray && !d->dynamic ? MakeArray(f, *d, prog_.globalTypes[i]) : Fresh(f, d->typeName, prog_.globalTypes[i]);
            } catch (BasicError& e) {
                if (e.line == 0) { e.line = d->line; e.col = d->col; }
                throw;
            }
        } else {
            const Expr& c = *prog_.globalConsts[i];
            try {
                globals_[i] = Eval(f, c);
            } catch (BasicError& e) {
                if (e.line == 0) { e.line = c.line; e.col = c.col; }
                throw;
            }
        }
    }
}

void Interpreter::CheckStack()
{
    const char* p = static_cast<const char*>(__builtin_frame_address(0));
    if (!stackBase_) stackBase_ = p;
    size_t used = stackBase_ > p ? static_cast<size_t>(stackBase_ - p) : static_cast<size_t>(p - stackBase_);
    if (used > stackBudget_ || depth_ >= kMaxDepth) Raise(kErrOutOfStack);
    // Calls are checked as well as backward jumps, so that a script that
    // recurses without looping can be stopped too.
    if (stop_ && stop_->load(std::memory_order_relaxed)) throw RunStopped{false};
}

Value Interpreter::Call(int procIndex, std::vector<Value>& args)
{
    if (procIndex < 0 || procIndex >= static_cast<int>(prog_.procs.size())) Raise(kErrUndefinedProc);
    const CompiledProc& cp = prog_.procs[procIndex];
    bool rest = !cp.proc->params.empty() && cp.proc->params.back().paramArray;
    if (args.size() > cp.proc->params.size() && !rest) Raise(kErrWrongArgCount);
    std::vector<Value*> refs;
    for (auto& a : args) refs.push_back(&a);
    // A host object may call back into the engine during a run; the outer
    // run's stack measure then stays in force.
    if (depth_ == 0) { stackBase_ = nullptr; steps_ = 0; }
    return Run(cp, refs);
}

// Runs one procedure. byRef[i] is the caller's storage of argument i (null:
// omitted); ByVal parameters copy from it.
Value Interpreter::Run(const CompiledProc& cp, std::vector<Value*>& byRef)
{
    CheckStack();
    struct DepthGuard {
        int& d;
        explicit DepthGuard(int& d) : d(d) { ++d; }
        ~DepthGuard() { --d; }
    } guard(depth_);

    Frame f;
    f.cp = &cp;
    f.own.resize(cp.frameSize);
    f.slots.resize(cp.frameSize);
    for (int i = 0; i < cp.frameSize; ++i) f.slots[i] = &f.own[i];
    f.own[0] = DefaultOf(cp.slotTypes[0]);
    const auto& params = cp.proc->params;
    for (size_t i = 0; i < params.size(); ++i) {
        int slot = static_cast<int>(i) + 1;
        const Param& prm = params[i];
        if (prm.paramArray) {
            // The rest of the arguments, as copies, in a Variant array from 0
            // (UBound -1 when there are none).
            size_t n = byRef.size() > i ? byRef.size() - i : 0;
            SAFEARRAYBOUND b{static_cast<ULONG>(n), 0};
            SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, 1, &b);
            if (!sa) Raise(kErrOutOfMemory);
            Value arr;
            arr.raw().vt = VT_ARRAY | VT_VARIANT;
            arr.raw().parray = sa;
            VARIANT* data = nullptr;
            SafeArrayAccessData(sa, reinterpret_cast<void**>(&data));
            for (size_t k = 0; k < n; ++k)
                if (byRef[i + k]) VariantCopy(&data[k], &byRef[i + k]->raw());
                else { data[k].vt = VT_ERROR; data[k].scode = DISP_E_PARAMNOTFOUND; }
            SafeArrayUnaccessData(sa);
            f.own[slot] = std::move(arr);
            break;
        }
        Value* arg = i < byRef.size() ? byRef[i] : nullptr;
        bool missing = !arg || arg->IsMissing();
        if (missing) {
            if (!prm.optional) Raise(kErrArgNotOptional);
            if (prm.defaultValue) f.own[slot] = Coerce(Eval(f, *prm.defaultValue), cp.slotTypes[slot]);
            else if (cp.slotTypes[slot] != VT_EMPTY) f.own[slot] = DefaultOf(cp.slotTypes[slot]);
            else f.own[slot] = Value::Missing();
            continue;
        }
        VARTYPE t = cp.slotTypes[slot];
        bool sameType = t == VT_EMPTY || arg->vt() == t;
        if (!prm.byVal && sameType) {
            f.slots[slot] = arg;
        } else {
            // A ByRef argument of another type than the parameter's is passed
            // as a converted copy.
            f.own[slot] = Coerce(*arg, t);
        }
    }

    const auto& code = cp.code;
    int pc = 0;
    while (pc < static_cast<int>(code.size())) {
        const Instr& in = code[pc];
        if (in.op == Op::Return) break;
        if (budget_ && ++steps_ > budget_) throw RunStopped{false};
        try {
            Exec(f, in, pc);
        } catch (BasicError& e) {
            if (e.line == 0) { e.line = in.line; e.col = in.col; }
            if (f.inHandler || f.mode == kNoHandler) throw;
            err_.number = e.number;
            err_.description = plat::FromUtf8(e.description);
            err_.line = e.line;
            if (f.mode == kResumeNext) { pc = pc + 1; continue; }
            f.inHandler = true;
            f.errPc = pc;
            pc = f.handler;
        }
    }
    return std::move(*f.slots[0]);
}

void Interpreter::Exec(Frame& f, const Instr& in, int& pc)
{
    int next = pc + 1;
    switch (in.op) {
    case Op::Dim: {
        const VarDecl& d = *in.decl;
        VARTYPE t = f.cp->slotTypes[in.slot];
        *f.slots[in.slot] = d.isArray && !d.dynamic ? MakeArray(f, d, t) : Fresh(f, d.typeName, t);
        break;
    }
    case Op::Const:
        *f.slots[in.slot] = Coerce(Eval(f, *in.e[0]), f.cp->slotTypes[in.slot]);
        break;
    case Op::ReDim:
        ReDim(f, *in.decl, in.flag);
        break;
    case Op::Assign:
        Assign(f, *in.e[0], Eval(f, *in.e[1]), in.flag);
        break;
    case Op::Eval:
        Eval(f, *in.e[0]);
        break;
    case Op::JumpFalse: {
        Value c = ValueOf(Eval(f, *in.e[0]));
        // Null counts as False in a condition.
        if (c.IsNull() || !c.ToBool()) next = in.target;
        break;
    }
    case Op::Jump:
        next = in.target;
        break;
    case Op::ForInit: {
        Value from = ValueOf(Eval(f, *in.e[1]));
        Value limit = ValueOf(Eval(f, *in.e[2]));
        Value step = in.e[3] ? ValueOf(Eval(f, *in.e[3])) : Value::Int(1);
        if (!from.IsNumeric() && !from.IsEmpty()) from = from.To(VT_R8);
        if (!limit.IsNumeric() && !limit.IsEmpty()) limit = limit.To(VT_R8);
        if (!step.IsNumeric()) step = step.To(VT_R8);
        *f.slots[in.slot] = limit;
        *f.slots[in.slot2] = step;
        Assign(f, *in.e[0], from, false);
        Ref r = LValue(f, *in.e[0]);
        double v = r.v->ToDouble(), l = limit.ToDouble(), s = step.ToDouble();
        if (s >= 0 ? v > l : v < l) next = in.target;
        break;
    }
    case Op::ForNext: {
        Ref r = LValue(f, *in.e[0]);
        const Value& step = *f.slots[in.slot2];
        Store(r, BinaryOp(u"+", *r.v, step), false);
        double v = r.v->ToDouble(), l = f.slots[in.slot]->ToDouble(), s = step.ToDouble();
        if (!(s >= 0 ? v > l : v < l)) next = in.target;
        break;
    }
    case Op::ForEachInit: {
        Value coll = Eval(f, *in.e[1]);
        if (coll.IsObject()) {
            // A collection: its enumerator from DISPID_NEWENUM.
            IDispatch* d = coll.raw().pdispVal;
            if (!d) Raise(kErrObjectNotSet);
            DISPPARAMS dp{nullptr, nullptr, 0, 0};
            Value en;
            HRESULT hr = d->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &dp, &en.raw(),
                                   nullptr, nullptr);
            IUnknown* unk = SUCCEEDED(hr) && (en.vt() == VT_UNKNOWN || en.vt() == VT_DISPATCH) ? en.raw().punkVal : nullptr;
            void* ev = nullptr;
            if (!unk || FAILED(unk->QueryInterface(IID_IEnumVARIANT, &ev)) || !ev)
                Raise(kErrNoSuchMember);
            Value holder;
            holder.raw().vt = VT_UNKNOWN;
            holder.raw().punkVal = static_cast<IUnknown*>(ev);  // the reference QueryInterface gave
            *f.slots[in.slot] = std::move(holder);
        } else {
            if (!coll.IsArray()) Raise(kErrTypeMismatch);
            *f.slots[in.slot] = std::move(coll);
        }
        *f.slots[in.slot2] = Value::Long(0);
        [[fallthrough]];
    }
    case Op::ForEachNext: {
        if (f.slots[in.slot]->vt() == VT_UNKNOWN) {
            Value item;
            ULONG got = 0;
            HRESULT hr = EnumNext(f.slots[in.slot]->raw().punkVal, &item.raw(), &got);
            if (FAILED(hr)) Raise(ScodeToErr(hr));
            if (hr != S_OK || got != 1) {
                *f.slots[in.slot] = Value();  // lets go of the enumerator
                if (in.op == Op::ForEachInit) next = in.target;
                break;
            }
            Assign(f, *in.e[0], std::move(item), item.IsObject());
            if (in.op == Op::ForEachNext) next = in.target;
            break;
        }
        SAFEARRAY* sa = V_ARRAY(&f.slots[in.slot]->raw());
        LONG pos = f.slots[in.slot2]->raw().lVal;
        ULONG count = 1;
        UINT dims = SafeArrayGetDim(sa);
        for (UINT d = 1; d <= dims; ++d) {
            LONG lo = 0, hi = -1;
            SafeArrayGetLBound(sa, d, &lo);
            SafeArrayGetUBound(sa, d, &hi);
            count *= static_cast<ULONG>(hi - lo + 1 > 0 ? hi - lo + 1 : 0);
        }
        if (dims == 0 || static_cast<ULONG>(pos) >= count) {
            if (in.op == Op::ForEachInit) next = in.target;
            break;
        }
        // Elements in memory order: the first dimension varies fastest.
        VARIANT* data = nullptr;
        SafeArrayAccessData(sa, reinterpret_cast<void**>(&data));
        Value elem(data[pos]);
        SafeArrayUnaccessData(sa);
        f.slots[in.slot2]->raw().lVal = pos + 1;
        Assign(f, *in.e[0], std::move(elem), false);
        if (in.op == Op::ForEachNext) next = in.target;
        break;
    }
    case Op::SelectEval:
        *f.slots[in.slot] = Eval(f, *in.e[0]);
        break;
    case Op::CaseTest:
        if (!CaseMatches(f, *in.items, *f.slots[in.slot])) next = in.target;
        break;
    case Op::Return:
        break;
    case Op::End:
        throw RunStopped{true};
    case Op::OnError:
        err_ = ErrState();
        f.mode = in.flag ? kResumeNext : (in.target >= 0 ? kGoTo : kNoHandler);
        f.handler = in.target;
        break;
    case Op::Resume:
        if (!f.inHandler) Raise(kErrResumeWithoutError);
        f.inHandler = false;
        err_ = ErrState();
        next = in.target >= 0 ? in.target : (in.flag ? f.errPc + 1 : f.errPc);
        break;
    case Op::GoSub:
        if (f.gosubs.size() >= kMaxGosubs) Raise(kErrOutOfStack);
        f.gosubs.push_back(pc + 1);
        next = in.target;
        break;
    case Op::GosubReturn:
        if (f.gosubs.empty()) Raise(kErrReturnWithoutGosub);
        next = f.gosubs.back();
        f.gosubs.pop_back();
        break;
    case Op::DebugPrint:
        DebugPrint(f, *in.stmt);
        break;
    case Op::Erase: {
        Ref r = LValue(f, *in.e[0]);
        if (!r.v || !r.v->IsArray()) Raise(kErrTypeMismatch);
        SAFEARRAY* sa = V_ARRAY(&r.v->raw());
        UINT dims = SafeArrayGetDim(sa);
        VARIANT* data = nullptr;
        ULONG count = 1;
        for (UINT d = 1; d <= dims; ++d) {
            LONG lo = 0, hi = -1;
            SafeArrayGetLBound(sa, d, &lo);
            SafeArrayGetUBound(sa, d, &hi);
            count *= static_cast<ULONG>(hi - lo + 1);
        }
        SafeArrayAccessData(sa, reinterpret_cast<void**>(&data));
        for (ULONG i = 0; i < count; ++i) {
            Value fresh = DefaultOf(r.type);
            VariantClear(&data[i]);
            data[i] = fresh.raw();
            fresh.raw().vt = VT_EMPTY;
        }
        SafeArrayUnaccessData(sa);
        break;
    }
    }
    if (next <= pc && stop_ && stop_->load(std::memory_order_relaxed)) throw RunStopped{false};
    pc = next;
}

bool Interpreter::CaseMatches(Frame& f, const std::vector<CaseItem>& items, const Value& v)
{
    for (const auto& it : items) {
        Value a = Eval(f, *it.a);
        Value r;
        if (!it.isOp.empty()) r = Compare(it.isOp, v, a);
        else if (it.b) {
            Value lo = Compare(u">=", v, a);
            r = lo.IsNull() || !lo.ToBool() ? Value::Bool(false) : Compare(u"<=", v, Eval(f, *it.b));
        } else r = Compare(u"=", v, a);
        if (!r.IsNull() && r.ToBool()) return true;
    }
    return false;
}

Value Interpreter::MakeArray(Frame& f, const VarDecl& d, VARTYPE elemType)
{
    std::vector<SAFEARRAYBOUND> b;
    uint64_t total = 1;
    for (auto& [lo, hi] : d.bounds) {
        LONG l = lo && lo.get() != hi.get() ? Eval(f, *lo).ToLong() : prog_.ast->optionBase;
        LONG h = Eval(f, *hi).ToLong();
        if (h < l) Raise(kErrSubscript);
        uint64_t n = static_cast<uint64_t>(static_cast<int64_t>(h) - l + 1);
        total *= n;
        // A script may not take the process's memory with one declaration.
        if (n > kMaxArrayElements || total > kMaxArrayElements) Raise(kErrOutOfMemory);
        b.push_back({static_cast<ULONG>(n), l});
    }
    SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, static_cast<UINT>(b.size()), b.data());
    if (!sa) Raise(kErrOutOfMemory);
    Value r;
    r.raw().vt = VT_ARRAY | VT_VARIANT;
    r.raw().parray = sa;
    if (elemType != VT_EMPTY) {
        ULONG count = 1;
        for (auto& x : b) count *= x.cElements;
        VARIANT* data = nullptr;
        SafeArrayAccessData(sa, reinterpret_cast<void**>(&data));
        try {
            for (ULONG i = 0; i < count; ++i) {
                Value init = Fresh(f, d.typeName, elemType);
                data[i] = init.raw();
                init.raw().vt = VT_EMPTY;
            }
        } catch (...) {
            SafeArrayUnaccessData(sa);
            throw;
        }
        SafeArrayUnaccessData(sa);
    }
    return r;
}

void Interpreter::ReDim(Frame& f, const VarDecl& d, bool preserve)
{
    Value* slot = d.ref == RefKind::Local ? f.slots[d.slot] : &globals_[d.slot];
    VARTYPE t = d.ref == RefKind::Local ? f.cp->slotTypes[d.slot] : prog_.globalTypes[d.slot];
    if (!d.typeName.empty()) t = TypeFromName(d.typeName);
    Value fresh = MakeArray(f, d, t);
    if (preserve && slot->IsArray()) {
        SAFEARRAY* old = V_ARRAY(&slot->raw());
        SAFEARRAY* nw = V_ARRAY(&fresh.raw());
        UINT dims = SafeArrayGetDim(old);
        if (dims != SafeArrayGetDim(nw)) Raise(kErrSubscript);
        // Only the last dimension may change, as with the language's arrays.
        for (UINT k = 1; k < dims; ++k) {
            LONG a, b, c, e;
            SafeArrayGetLBound(old, k, &a); SafeArrayGetUBound(old, k, &b);
            SafeArrayGetLBound(nw, k, &c); SafeArrayGetUBound(nw, k, &e);
            if (a != c || b != e) Raise(kErrSubscript);
        }
        LONG olo, ohi, nlo, nhi;
        SafeArrayGetLBound(old, dims, &olo); SafeArrayGetUBound(old, dims, &ohi);
        SafeArrayGetLBound(nw, dims, &nlo); SafeArrayGetUBound(nw, dims, &nhi);
        ULONG inner = 1;
        for (UINT k = 1; k < dims; ++k) {
            LONG a, b;
            SafeArrayGetLBound(old, k, &a); SafeArrayGetUBound(old, k, &b);
            inner *= static_cast<ULONG>(b - a + 1);
        }
        VARIANT *od = nullptr, *nd = nullptr;
        SafeArrayAccessData(old, reinterpret_cast<void**>(&od));
        SafeArrayAccessData(nw, reinterpret_cast<void**>(&nd));
        for (LONG i = std::max(olo, nlo); i <= std::min(ohi, nhi); ++i)
            for (ULONG j = 0; j < inner; ++j)
                VariantCopy(&nd[static_cast<ULONG>(i - nlo) * inner + j], &od[static_cast<ULONG>(i - olo) * inner + j]);
        SafeArrayUnaccessData(nw);
        SafeArrayUnaccessData(old);
    }
    *slot = std::move(fresh);
}

Value* Interpreter::SlotOf(Frame& f, const Expr& e, VARTYPE* type)
{
    switch (e.ref) {
    case RefKind::Local:
        // Module set-up has no frame; the compiler keeps locals out of it.
        if (static_cast<size_t>(e.slot) >= f.slots.size()) Raise(kErrInvalidCall);
        if (type) *type = f.cp->slotTypes[e.slot];
        return f.slots[e.slot];
    case RefKind::Global:
        if (type) *type = prog_.globalTypes[e.slot];
        return &globals_[e.slot];
    default:
        return nullptr;
    }
}

Value Interpreter::Fresh(Frame& f, const std::u16string& typeName, VARTYPE t)
{
    auto it = typeName.empty() ? prog_.typeIndex.end() : prog_.typeIndex.find(typeName);
    if (it == prog_.typeIndex.end()) return DefaultOf(t);
    // The compiler refuses types that hold themselves; the depth is a guard.
    if (recordDepth_ > 64) Raise(kErrOutOfStack);
    struct Depth {
        int& d;
        explicit Depth(int& d) : d(d) { ++d; }
        ~Depth() { --d; }
    } depth(recordDepth_);
    const UserType& ut = prog_.ast->types[it->second];
    std::vector<Value> values;
    for (const auto& m : ut.members) {
        VARTYPE mt = TypeFromName(m.typeName);
        values.push_back(m.isArray && !m.dynamic ? MakeArray(f, m, mt) : Fresh(f, m.typeName, mt));
    }
    return NewRecord(prog_.recordTypes[it->second], std::move(values));
}

Interpreter::Ref Interpreter::LValue(Frame& f, const Expr& e)
{
    Ref r;
    if (e.kind == Ex::Name) {
        r.v = SlotOf(f, e, &r.type);
        return r;
    }
    if (e.kind == Ex::Call && e.args[0]->kind == Ex::Name) {
        VARTYPE t = VT_EMPTY;
        Value* base = SlotOf(f, *e.args[0], &t);
        if (base && base->IsArray()) {
            std::vector<LONG> idx;
            for (size_t i = 1; i < e.args.size(); ++i) idx.push_back(Eval(f, *e.args[i]).ToLong());
            // The element is a VARIANT inside the array; Value has the same
            // layout, so the engine stores into it in place.
            static_assert(sizeof(Value) == sizeof(VARIANT));
            r.v = reinterpret_cast<Value*>(ArrayElement(V_ARRAY(&base->raw()), idx));
            r.type = t;
        }
    }
    return r;
}

void Interpreter::Store(Ref r, Value v, bool isSet)
{
    if (isSet) {
        if (!v.IsObject() && !(v.IsEmpty())) Raise(kErrNotObject);
        if (v.IsEmpty()) v = Value::Object(nullptr);
        *r.v = std::move(v);
        return;
    }
    if (IsRecord(v)) {
        // Let of a record copies it.
        *r.v = CloneRecord(v);
        return;
    }
    if (v.IsObject() && r.type != VT_DISPATCH) {
        // Let of an object assigns its default value.
        IDispatch* d = v.raw().pdispVal;
        if (!d) Raise(kErrObjectNotSet);
        DISPPARAMS dp{nullptr, nullptr, 0, 0};
        Value res;
        HRESULT hr = d->Invoke(0, IID_NULL, 0, DISPATCH_PROPERTYGET, &dp, &res.raw(), nullptr, nullptr);
        if (FAILED(hr)) Raise(kErrNoSuchMember);
        v = std::move(res);
    } else if (r.type == VT_DISPATCH) {
        Raise(kErrObjectNotSet);
    }
    if (r.type == VT_EMPTY || v.vt() == r.type) *r.v = std::move(v);
    else *r.v = Coerce(v, r.type);
}

void Interpreter::Assign(Frame& f, const Expr& target, Value v, bool isSet)
{
    if (target.kind == Ex::Name && target.ref == RefKind::GlobalMember) {
        std::vector<Value> put, none;
        put.push_back(std::move(v));
        InvokeMember(objects_[target.slot], target.value, none, &put, isSet);
        return;
    }
    if (target.kind == Ex::Member) {
        std::vector<Value> put;
        put.push_back(std::move(v));
        EvalMember(f, target, &put, isSet);
        return;
    }
    if (target.kind == Ex::Name && target.ref == RefKind::Object) {
        // Obj = v on a named object: its default member's put.
        IDispatch* d = objects_[target.slot];
        if (isSet) Raise(kErrInvalidCall);
        if (!d) Raise(kErrObjectNotSet);
        DISPID putId = DISPID_PROPERTYPUT;
        VARIANT arg = v.raw();
        DISPPARAMS dp{&arg, &putId, 1, 1};
        EXCEPINFO ei{};
        HRESULT hr = d->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYPUT, &dp, nullptr, &ei, nullptr);
        CheckRaised();
        if (hr == DISP_E_EXCEPTION) RaiseException(ei);
        if (FAILED(hr)) Raise(ScodeToErr(hr));
        return;
    }
    Ref r = LValue(f, target);
    if (!r.v) {
        if (target.kind == Ex::Call) {
            // obj(i) = v on an object: the default member's put.
            Value base = Eval(f, *target.args[0]);
            if (!base.IsArray()) Raise(base.IsObject() ? kErrNoSuchMember : kErrTypeMismatch);
        }
        Raise(kErrTypeMismatch);
    }
    if (r.v->IsArray() && target.kind == Ex::Name && !v.IsArray() && !isSet) Raise(kErrTypeMismatch);
    Store(r, std::move(v), isSet);
}

Value Interpreter::Eval(Frame& f, const Expr& e)
{
    switch (e.kind) {
    case Ex::Literal:
        return e.value;
    case Ex::Nothing:
        return Value::Object(nullptr);
    case Ex::MissingArg:
        return Value::Missing();
    case Ex::Paren:
        return Eval(f, *e.args[0]);
    case Ex::Name:
        return EvalName(f, e);
    case Ex::Call:
        return EvalCall(f, e);
    case Ex::Member:
        return EvalMember(f, e, nullptr, false);
    case Ex::Unary:
        return UnaryOp(e.op, ValueOf(Eval(f, *e.args[0])));
    case Ex::Binary: {
        Value a = Eval(f, *e.args[0]);
        Value b = Eval(f, *e.args[1]);
        return Compare(e.op, a, b);
    }
    }
    Raise(kErrInvalidCall);
}

Value Interpreter::EvalName(Frame& f, const Expr& e)
{
    switch (e.ref) {
    case RefKind::Local:
    case RefKind::Global: {
        Value* v = SlotOf(f, e, nullptr);
        return *v;
    }
    case RefKind::Const:
        return globals_[e.slot];
    case RefKind::Proc:
        return CallProc(f, e.slot, e, 1);
    case RefKind::Builtin:
        return CallBuiltin(f, e.slot, e, 1);
    case RefKind::Object: {
        IDispatch* d = objects_[e.slot];
        if (d) d->AddRef();
        return Value::Object(d);
    }
    case RefKind::GlobalMember: {
        std::vector<Value> none;
        return InvokeMember(objects_[e.slot], e.value, none, nullptr, false);
    }
    default:
        Raise(kErrUndefinedProc);
    }
}

Value Interpreter::EvalCall(Frame& f, const Expr& e)
{
    const Expr& callee = *e.args[0];
    if (callee.kind == Ex::Name) {
        if (callee.ref == RefKind::Proc) return CallProc(f, callee.slot, e, 1);
        if (callee.ref == RefKind::Builtin) return CallBuiltin(f, callee.slot, e, 1);
        if (callee.ref == RefKind::GlobalMember) {
            std::vector<Value> args;
            std::vector<std::u16string> names;
            EvalArgs(f, e, args, names);
            return InvokeMember(objects_[callee.slot], callee.value, args, nullptr, false, &names);
        }
    }
    Value base = Eval(f, callee);
    std::vector<Value> idx;
    for (size_t i = 1; i < e.args.size(); ++i) idx.push_back(Eval(f, *e.args[i]));
    if (idx.empty() && !e.hasParens) return base;
    return Index(base, idx);
}

Value Interpreter::Index(const Value& base, std::vector<Value>& idx)
{
    if (base.IsArray()) {
        std::vector<LONG> ix;
        for (auto& v : idx) ix.push_back(v.ToLong());
        return Value(*ArrayElement(V_ARRAY(&base.raw()), ix));
    }
    if (base.IsObject()) {
        IDispatch* d = base.raw().pdispVal;
        if (!d) Raise(kErrObjectNotSet);
        std::vector<VARIANT> rev(idx.size());
        for (size_t i = 0; i < idx.size(); ++i) rev[idx.size() - 1 - i] = idx[i].raw();
        DISPPARAMS dp{rev.empty() ? nullptr : rev.data(), nullptr, static_cast<UINT>(rev.size()), 0};
        Value res;
        HRESULT hr = d->Invoke(0, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &dp, &res.raw(), nullptr, nullptr);
        if (FAILED(hr)) Raise(ScodeToErr(hr));
        return res;
    }
    Raise(kErrTypeMismatch);
}

Value Interpreter::CallProc(Frame& f, int index, const Expr& call, size_t firstArg)
{
    const CompiledProc& cp = prog_.procs[index];
    size_t n = call.kind == Ex::Call ? call.args.size() - firstArg : 0;
    bool rest = !cp.proc->params.empty() && cp.proc->params.back().paramArray;
    if (n > cp.proc->params.size() && !rest) Raise(kErrWrongArgCount);
    // Arguments that are plain variables are passed by reference; any other
    // expression (including one in parentheses) as a temporary.
    std::vector<Value> temps(n);
    std::vector<Value*> refs(n, nullptr);
    for (size_t i = 0; i < n; ++i) {
        const Expr& a = *call.args[firstArg + i];
        if (a.kind == Ex::Name && (a.ref == RefKind::Local || a.ref == RefKind::Global)) {
            refs[i] = SlotOf(f, a, nullptr);
        } else {
            temps[i] = Eval(f, a);
            refs[i] = &temps[i];
        }
    }
    return Run(cp, refs);
}

Value Interpreter::CallBuiltin(Frame& f, int index, const Expr& call, size_t firstArg)
{
    if (index == kBuiltinErr) {
        if (call.kind == Ex::Call && call.args.size() > firstArg) Raise(kErrWrongArgCount);
        return Value::Long(err_.number);
    }
    const Builtin& b = GetBuiltin(index);
    std::vector<Value> args;
    // The type tests look at the object itself; every other built-in takes
    // an object's default value.
    const bool objectsAsThey = b.takesObjects;
    if (call.kind == Ex::Call)
        for (size_t i = firstArg; i < call.args.size(); ++i)
            args.push_back(objectsAsThey ? Eval(f, *call.args[i]) : ValueOf(Eval(f, *call.args[i])));
    if (static_cast<int>(args.size()) < b.minArgs || static_cast<int>(args.size()) > b.maxArgs) Raise(kErrWrongArgCount);
    if (b.fn) return b.fn(args);
    std::u16string name(b.name);
    if (name == u"DOEVENTS") {
        if (host_) host_->DoEvents();
        // The host may have asked the code to stop while it pumped.
        if (stop_ && stop_->load(std::memory_order_relaxed)) throw RunStopped{false};
        return Value::Int(0);
    }
    if (name == u"EVAL") return EvalText(f, args[0]);
    if (name == u"MSGBOX") {
        for (auto& a : args) if (a.IsMissing()) a = Value();
        std::u16string prompt = args[0].IsNull() ? std::u16string() : args[0].ToString();
        LONG buttons = args.size() > 1 && !args[1].IsEmpty() ? args[1].ToLong() : 0;
        std::u16string title = args.size() > 2 && !args[2].IsEmpty() ? args[2].ToString() : std::u16string();
        LONG r = host_ ? host_->MsgBox(prompt, buttons, title) : 1;
        if (stop_ && stop_->load(std::memory_order_relaxed)) throw RunStopped{false};
        return Value::Int(static_cast<SHORT>(r));
    }
    Raise(kErrInvalidCall);
}

Value Interpreter::ErrMember(Frame& f, const Expr& e)
{
    std::vector<Value> args;
    for (size_t i = 1; i < e.args.size(); ++i) args.push_back(Eval(f, *e.args[i]));
    if (e.name == u"NUMBER") return Value::Long(err_.number);
    if (e.name == u"DESCRIPTION") return Value::Str(err_.description);
    if (e.name == u"SOURCE") return Value::Str(err_.source);
    if (e.name == u"CLEAR") { err_ = ErrState(); return Value(); }
    if (e.name == u"RAISE") {
        if (args.empty() || args[0].IsMissing()) Raise(kErrArgNotOptional);
        LONG n = args[0].ToLong();
        if (n <= 0 || n > 65535) Raise(kErrInvalidCall);
        std::string desc = args.size() > 2 && !args[2].IsMissing() ? plat::ToUtf8(args[2].ToString()) : ErrorText(n);
        if (args.size() > 1 && !args[1].IsMissing()) err_.source = args[1].ToString();
        throw BasicError(n, desc);
    }
    Raise(kErrNoSuchMember);
}

// Late-bound member access: GetIDsOfNames, then Invoke as a method or
// property get, or as a property put (putValue) or put-by-reference (Set).
Value Interpreter::EvalMember(Frame& f, const Expr& e, std::vector<Value>* putValue, bool isSet)
{
    const Expr& objExpr = *e.args[0];
    if (objExpr.kind == Ex::Name && objExpr.ref == RefKind::Builtin && objExpr.slot == kBuiltinErr) {
        if (putValue) {
            Value& v = (*putValue)[0];
            if (e.name == u"NUMBER") err_.number = v.ToLong();
            else if (e.name == u"DESCRIPTION") err_.description = v.ToString();
            else if (e.name == u"SOURCE") err_.source = v.ToString();
            else Raise(kErrNoSuchMember);
            return Value();
        }
        return ErrMember(f, e);
    }
    Value obj = Eval(f, objExpr);
    if (!obj.IsObject()) Raise(kErrNotObject);
    std::vector<Value> args;
    std::vector<std::u16string> names;
    EvalArgs(f, e, args, names);
    return InvokeMember(obj.raw().pdispVal, e.value, args, putValue, isSet, &names);
}

// Arguments of a member call; names[i] is the name of a name:=value
// argument, empty for a positional one.
void Interpreter::EvalArgs(Frame& f, const Expr& e, std::vector<Value>& args, std::vector<std::u16string>& names)
{
    for (size_t i = 1; i < e.args.size(); ++i) {
        args.push_back(Eval(f, *e.args[i]));
        names.push_back(e.args[i]->argName);
    }
}

Value Interpreter::InvokeMember(IDispatch* d, const Value& name, std::vector<Value>& args,
                                std::vector<Value>* putValue, bool isSet, const std::vector<std::u16string>* argNames)
{
    if (!d) Raise(kErrObjectNotSet);
    // The member's name is the BSTR the parser kept; no copy for the usual
    // call without named arguments.
    std::u16string nameCopy;
    LPOLESTR member = nullptr;
    if (name.IsString() && name.raw().bstrVal) member = name.raw().bstrVal;
    else { nameCopy = name.ToString(); member = nameCopy.data(); }
    size_t named = 0;
    if (argNames) {
        bool seen = false;
        for (auto& n : *argNames) {
            if (!n.empty()) { ++named; seen = true; }
            else if (seen) Raise(kErrInvalidCall);
        }
    }
    // Names of the member and of its named arguments, resolved in one call.
    DISPID id = DISPID_UNKNOWN;
    std::vector<DISPID> ids;
    HRESULT hr;
    if (named == 0) {
        hr = d->GetIDsOfNames(IID_NULL, &member, 1, 0, &id);
    } else {
        std::vector<std::u16string> all;
        for (auto& n : *argNames) if (!n.empty()) all.push_back(n);
        std::vector<LPOLESTR> names{member};
        for (auto& n : all) names.push_back(n.data());
        ids.resize(names.size());
        hr = d->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()), 0, ids.data());
        id = ids[0];
    }
    if (FAILED(hr)) {
        if (named) Raise(kErrInvalidCall);
        Raise(kErrNoSuchMember);
    }
    // rgvarg holds the named arguments first, in the order of their ids,
    // then the positional ones right to left; a put's value is the named
    // argument DISPID_PROPERTYPUT.
    size_t positional = args.size() - named;
    size_t count = args.size() + (putValue ? 1 : 0);
    VARIANT small[8];
    std::vector<VARIANT> big;
    VARIANT* rev = small;
    if (count > std::size(small)) { big.resize(count); rev = big.data(); }
    DISPID namedSmall[8];
    std::vector<DISPID> namedBig;
    DISPID* namedIds = namedSmall;
    size_t namedCount = named + (putValue ? 1 : 0);
    if (namedCount > std::size(namedSmall)) { namedBig.resize(namedCount); namedIds = namedBig.data(); }
    size_t at = 0, nat = 0;
    if (putValue) {
        rev[at++] = (*putValue)[0].raw();
        namedIds[nat++] = DISPID_PROPERTYPUT;
    }
    for (size_t i = 0; i < named; ++i) {
        rev[at++] = args[positional + i].raw();
        namedIds[nat++] = ids[1 + i];
    }
    for (size_t i = positional; i-- > 0;) rev[at++] = args[i].raw();
    DISPPARAMS dp{count ? rev : nullptr, namedCount ? namedIds : nullptr, static_cast<UINT>(count),
                  static_cast<UINT>(namedCount)};
    WORD flags = putValue ? (isSet ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT) : (DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    Value res;
    EXCEPINFO ei{};
    UINT argErr = 0;
    hr = d->Invoke(id, IID_NULL, 0, flags, &dp, putValue ? nullptr : &res.raw(), &ei, &argErr);
    CheckRaised();
    if (hr == DISP_E_EXCEPTION) RaiseException(ei);
    if (FAILED(hr)) Raise(ScodeToErr(hr));
    return res;
}

// The comparisons of the module's Option Compare: Text compares two strings
// without case.
Value Interpreter::Compare(const std::u16string& op, const Value& a, const Value& b)
{
    // An object used as a value stands for its default value (Tag1 + 1).
    if ((a.vt() == VT_DISPATCH || b.vt() == VT_DISPATCH) && op != u"IS")
        return Compare(op, ValueOf(a), ValueOf(b));
    if (prog_.ast->compareText && a.IsString() && b.IsString() &&
        (op == u"=" || op == u"<>" || op == u"<" || op == u">" || op == u"<=" || op == u">=" || op == u"LIKE")) {
        auto fold = [](std::u16string s) {
            for (auto& c : s) c = plat::ToUpper(c);
            return Value::Str(s);
        };
        return BinaryOp(op, fold(a.ToString()), fold(b.ToString()));
    }
    return BinaryOp(op, a, b);
}

// Eval: the text is compiled as an expression over the module's names and
// the host objects, then evaluated. A syntax error in it is a run-time
// error of the statement that called Eval.
Value Interpreter::EvalText(Frame& f, const Value& text)
{
    if (t_evalDepth >= kMaxEvalDepth) Raise(kErrOutOfStack);
    struct Depth {
        Depth() { ++t_evalDepth; }
        ~Depth() { --t_evalDepth; }
    } depth;
    ExprP e;
    try {
        e = CompileExpression(prog_, text.ToString(), objects_);
    } catch (BasicError& err) {
        // The position inside the text means nothing to the caller's line.
        err.line = 0;
        err.col = 0;
        throw;
    }
    return Eval(f, *e);
}

Value Interpreter::Evaluate(const std::u16string& text)
{
    if (depth_ == 0) { stackBase_ = nullptr; steps_ = 0; }
    CheckStack();
    Frame f;
    f.cp = nullptr;
    return ValueOf(EvalText(f, Value::Str(text)));
}

void Interpreter::DebugPrint(Frame& f, const Stmt& s)
{
    std::u16string out;
    size_t item = 0;
    for (char16_t c : s.what) {
        if (c == u',') { out += u'\t'; continue; }
        if (c == u';') continue;
        Value v = ValueOf(Eval(f, *s.conds[item++]));
        if (v.IsNull()) out += u"Null";
        else if (v.IsObject() || v.IsArray()) Raise(kErrTypeMismatch);
        else out = Concat(out, v.ToString());
    }
    if (host_) host_->DebugPrint(out);
}

// The value of an object where the code uses it as a value: its default
// member (DISPID_VALUE). Records and values other than objects stay as they
// are; an object whose default value is an object again is a type mismatch.
Value Interpreter::ValueOf(Value v)
{
    if (v.vt() != VT_DISPATCH || IsRecord(v)) return v;
    IDispatch* d = v.raw().pdispVal;
    if (!d) Raise(kErrObjectNotSet);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Value r;
    EXCEPINFO ei{};
    HRESULT hr = d->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r.raw(), &ei, nullptr);
    CheckRaised();
    if (hr == DISP_E_EXCEPTION) RaiseException(ei);
    if (FAILED(hr)) Raise(kErrNoSuchMember);
    if (r.IsObject()) Raise(kErrTypeMismatch);
    return r;
}

// An error the host raised into the code while its object was called ends
// that call as the code's error.
void Interpreter::CheckRaised()
{
    LONG n = 0;
    std::u16string d;
    if (host_ && host_->TakeRaisedError(n, d))
        throw BasicError(n, d.empty() ? ErrorText(n) : plat::ToUtf8(d));
}

}  // namespace plat::basic
