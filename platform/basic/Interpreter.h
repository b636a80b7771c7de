// The interpreter of the Basic engine: runs the flat instructions of a
// compiled module over an operand stack of Value, with call frames, ByRef
// arguments, the Err object, On Error handling, late-bound calls on
// IDispatch objects, a stack budget and a stop request checked at every
// backward jump and call.
#pragma once

#include "platform/basic/Compiler.h"

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>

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

// Stack-ordered storage of frames: blocks are taken and given back last
// first, and what is taken stays where it is while the run goes on. The
// current chunk's free part is kept as two pointers, so that a call takes
// and gives back its block in a few instructions. Chunks hold at least
// kChunk elements.
template <typename T, size_t kChunk = 4096>
class FrameArena {
public:
    T* Take(size_t n) {
        // Compared as addresses: one add and one compare.
        T* const p = m_top;
        const uintptr_t e = reinterpret_cast<uintptr_t>(p) + n * sizeof(T);
        if (e <= reinterpret_cast<uintptr_t>(m_end)) [[likely]] {
            m_top = p + n;
            return p;
        }
        return TakeSlow(n);
    }
    // Whether n more fit in the current chunk; TakeFitting takes them then.
    bool Fits(size_t n) const {
        return reinterpret_cast<uintptr_t>(m_top) + n * sizeof(T) <= reinterpret_cast<uintptr_t>(m_end);
    }
    T* TakeFitting(size_t n) {
        T* const p = m_top;
        m_top = p + n;
        return p;
    }
    void Give(size_t n) {
        m_top -= n;
        if (m_top == m_begin && m_cur > 0) Back();
    }
    // Whether giving back the last block taken, p its start, leaves its
    // chunk the current one; GiveBackInChunk gives it back then.
    bool GivesBackInChunk(const T* p) const { return p != m_begin; }
    void GiveBackInChunk(T* p) { m_top = p; }
    // Gives back the last block taken, p its start.
    void GiveTo(T* p) {
        m_top = p;
        if (p == m_begin) [[unlikely]]
            BackIfEarlier();
    }

private:
    struct Chunk {
        std::unique_ptr<T[]> data;
        size_t size;
        size_t used;
    };
    T* TakeSlow(size_t n) {
        if (m_chunks.empty()) {
            m_chunks.push_back({std::make_unique<T[]>(std::max<size_t>(n, kChunk)), std::max<size_t>(n, kChunk), 0});
            m_cur = 0;
        } else if (m_top == m_begin) {
            // An empty chunk too small for the block: a larger one in its place.
            Chunk& c = m_chunks[m_cur];
            c.size = std::max(n, c.size * 2);
            c.data = std::make_unique<T[]>(c.size);
        } else {
            m_chunks[m_cur].used = static_cast<size_t>(m_top - m_begin);
            ++m_cur;
            if (m_cur == m_chunks.size())
                m_chunks.push_back(
                    {std::make_unique<T[]>(std::max<size_t>(n, kChunk)), std::max<size_t>(n, kChunk), 0});
            Chunk& c = m_chunks[m_cur];
            if (c.size < n) {
                c.size = std::max(n, c.size * 2);
                c.data = std::make_unique<T[]>(c.size);
            }
        }
        Chunk& c = m_chunks[m_cur];
        m_begin = c.data.get();
        m_end = m_begin + c.size;
        m_top = m_begin + n;
        return m_begin;
    }
    // The current chunk is empty again: back to the one before, where its
    // blocks end.
    [[gnu::noinline]] void BackIfEarlier() {
        if (m_cur > 0) Back();
    }
    void Back() {
        --m_cur;
        Chunk& c = m_chunks[m_cur];
        m_begin = c.data.get();
        m_end = m_begin + c.size;
        m_top = m_begin + c.used;
    }

    std::vector<Chunk> m_chunks;
    size_t m_cur = 0;
    T* m_begin = nullptr;
    T* m_top = nullptr;
    T* m_end = nullptr;
};

class Interpreter {
public:
    // objects: the host objects by the program's object slots (not owned;
    // the engine holds their references). stop and host may be null.
    Interpreter(const Program& prog, const std::vector<IDispatch*>& objects, const std::atomic<bool>* stop,
                size_t stackBudget, EngineHost* host = nullptr);
    ~Interpreter();

    // Sets up the module variables and constants; raises their errors.
    void InitModule();

    // Calls a procedure. args are bound ByRef where the procedure says so:
    // a change of such a parameter is written back into args.
    Value Call(int procIndex, std::vector<Value>& args);

    // Eval of a text outside any procedure.
    Value Evaluate(const std::u16string& text);

    const ErrState& Err() const { return m_err; }

    // Loop turns and calls a run may make before it is stopped as by a stop
    // request; 0: no limit. Counted from the start of each outermost call.
    void SetInstructionBudget(uint64_t n) {
        m_budget = n;
        RestartBudget();
    }

    // Where a local lives (its own storage, or the caller's variable it is
    // bound to) and the type a store converts to.
    struct Slot {
        Value* v;
        VARTYPE t;
    };
    struct Frame;

private:
    // An array element or a record member lent to a ByRef parameter: the
    // array stays locked and the record alive until the call returns.
    struct Lock {
        SAFEARRAY* sa = nullptr;
        IDispatch* rec = nullptr;
        void* elem = nullptr;  // an element of a typed array, written back from temp
        VARTYPE type = VT_EMPTY;
        std::unique_ptr<Value> temp;
    };

    // A value as its two words, owned by whoever holds them.
    struct RawValue {
        uint64_t w0, w1;
    };
    Value Run(const CompiledProc& cp, Value* args, int argc);
    RawValue Enter(const CompiledProc& cp, Value* args, int argc);
    Frame* Push(const CompiledProc& cp, Value* args, int argc);
    Frame* PushInPlace(const CompiledProc& cp, Value* args, int argc);
    void Open(Frame* f, const CompiledProc& cp, Value* own, Slot* slots);
    [[gnu::noinline]] Frame* PushSlow(const CompiledProc& cp, Value* args, int argc);
    [[gnu::noinline, gnu::cold]] void TakeFrame(const CompiledProc& cp, Frame*& f, Value*& own, Slot*& slots);
    void Bind(Frame& f, Value* args, int argc, int from);
    void Pop(Frame* f, Value* from, Value* to);
    struct Step {
        const Instr* ip;
        Value* sp;
    };
    Step CallScript(const Instr& in, const Instr* ip, Value* sp);
    [[gnu::noinline]] Step ReturnScript(Value* sp);
    [[gnu::noinline]] Step ReturnSlow(Value* sp);
    void Dispatch(Frame* base);
    Frame* RunFrame() const;
    void Tick();
    [[gnu::noinline]] void TickSlow();
    // The ticks of a run: one more than the budget, so that the tick after
    // the last allowed one stops it; without a budget more than a run can
    // make. The first tick looks at the stop request and takes a chunk.
    static constexpr uint64_t kTickChunk = 1024;
    void RestartBudget() {
        m_ticksLeft = 1;
        m_budgetLeft = (m_budget ? m_budget + 1 : UINT64_MAX) - 1;
    }

    Value* Var(Frame& f, int var, VARTYPE* type);
    void Store(Value* target, VARTYPE type, Value v, bool isSet);
    void StoreVar(Frame& f, int var, Value v, bool isSet);
    void* Element(Value& arr, Value* idx, int n);
    [[gnu::noinline]] Value* IndexVar(const Instr& in, Value* sp);
    [[gnu::noinline]] Value* StoreIndexVar(const Instr& in, Value* sp);
    void StoreElement(Value& arr, void* elem, VARTYPE declared, Value v, bool isSet);
    static VARTYPE StorageOf(VARTYPE elemType, int record);
    Value Index(const Value& base, Value* idx, int n);
    Value InvokeMember(IDispatch* d, const MemberSite& site, Value* args, int argc, Value* putValue, bool isSet);
    Value CallBuiltin(int index, Value* args, int argc);
    Value ErrCall(int member, Value* args, int argc);
    void ErrPut(int member, const Value& v);
    Value ValueOf(Value v);
    Value Binary(BinOp op, Value& a, Value& b, bool text);
    Value* SlowBinary(const Instr& in, Value* base, Value* sp, Slot* slots, const Value* consts);
    Value* GeneralStep(Frame& f, const Instr& in, Value* base, Value* sp, Slot* slots, const Value* consts);
    template <int KL, int KR, BinOp OP>
    Value* NumberStep(Frame& f, const Instr& in, Value* sp, Slot* slots, const Value* consts, const Instr*& ip,
                      const Instr* code);
    Value* MulApart(Frame& f, const Instr& in, Value* sp);
    template <int KL, int KR>
    Value* BinaryStep(Frame& f, const Instr& in, Value* sp, Slot* slots, const Value* consts);
    Value EvalText(const Value& text);
    void DebugPrint(const Stmt& s, Value* items);
    void MidAssign(Value* sp);
    void Append(Frame& f, int var, Value& text);
    void ForInit(Frame& f, const Instr& in, Value* sp, bool& run);
    bool ForStep(Frame& f, const Instr& in);
    bool ForNextSlow(Frame& f, const Instr& in);
    void ForEachStart(Frame& f, const Instr& in, Value* sp);
    bool ForEachStep(Frame& f, const Instr& in);
    template <bool kOnTrue>
    Value* CondJump(const Instr& in, Value* sp, const Instr*& ip, const Instr* code);
    void ObjectPut(int object, Value& v, bool isSet);
    void RefMember(Value& top, const MemberSite& site);
    void ReleaseLocks(size_t downTo);
    std::vector<int>* GoSubStack();
    void CheckRaised();
    void CheckStack();

    Value MakeArray(VARTYPE elemType, int record, const std::vector<std::pair<LONG, LONG>>& bounds, bool fixed,
                    bool variantStorage = false);
    Value Fresh(VARTYPE t, int record);
    void Dim(Frame& f, const Instr& in, Value* bounds);
    void ReDim(Frame& f, const Instr& in, Value* bounds);
    void Erase(Frame& f, int var);

    const Program& m_prog;
    const std::vector<IDispatch*>& m_objects;
    const std::atomic<bool>* m_stop;  // never null: a flag nobody sets when no stop was given
    EngineHost* m_host;
    size_t m_stackBudget;
    const char* m_stackBase = nullptr;
    // The running frame and what its instructions read, kept here rather
    // than in the dispatch loop's registers (a call and a return set them).
    // The frame itself is found from its slot table (RunFrame).
    struct Running {
        Value* own;  // the frame's own values: its result and locals after the parameters
        Slot* slots;
        const Value* consts;
        const Instr* code;
    } m_run{};
    int m_depth = 0;
    int m_recordDepth = 0;
    bool m_initializing = false;
    uint64_t m_budget = 0, m_ticksLeft = 1, m_budgetLeft = UINT64_MAX - 1;
    std::vector<Value> m_globals;
    ErrState m_err;
    FrameArena<Value> m_values;
    FrameArena<Slot> m_slots;  // a frame's header, then its slot table
    std::vector<std::unique_ptr<std::vector<int>>> m_gosubStacks;  // by depth
    std::vector<Lock> m_locks;
    size_t m_lockCount = 0;  // m_locks.size(), which every call reads, without its division
    // Eval's compiled texts: a text evaluated again (an expression variable
    // at every change of its variables) is not parsed again. Shared, so that
    // a nested Eval emptying the cache leaves the running code alive.
    std::unordered_map<std::u16string, std::shared_ptr<const CompiledProc>> m_evalCache;
};

// Element pointer of an array for index values; raises 9 when out of range.
VARIANT* ArrayElement(SAFEARRAY* sa, const std::vector<LONG>& idx);

}  // namespace plat::basic
