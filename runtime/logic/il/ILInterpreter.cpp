// The IL interpreter: bit logic with brackets, the two accumulator pairs,
// timers, jumps and the scan statistics.
#include "platform/platform.h"

#include "runtime/logic/il/ILInterpreter.h"

#include "platform/mfc/Exception.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/logic/il/ILCode.h"
#include "runtime/logic/il/ILStrings.h"
#include "runtime/rtdb/DBVariablePlusBit.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string>

namespace {

// Thrown inside an instruction when the program must stop; the message is
// logged already.
struct StopProgram {};

// double -> 32-bit integer, truncated toward zero; out-of-range values
// saturate and NaN gives 0 instead of the undefined conversion.
int32_t Truncate(double value) {
    // NaN fails both range comparisons below, so it must be caught before the cast. Inside the
    // range the cast drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// Executes one record and is then discarded; everything that lasts from one instruction to the
// next is in the program's machine. RLO holds the running logic result. The first-check flag makes
// the next bit operand start a new chain, and the OR memory holds a finished AND chain until the
// next one can be joined to it. Run handles bit logic, brackets and program flow itself and passes
// the accumulator work to Word.
class Executor {
public:
    // The record is bound here, so a jump that changes m.index does not change r. The index must
    // be below the record count, which ExecuteILInstruction checks first.
    explicit Executor(CILCode& program) : p(program), m(program.Machine), r(program.Records[m.index]) {}
    void Run();

private:
    bool Flag(uint8_t bit) const { return (m.status & bit) != 0; }
    void SetFlag(uint8_t bit, bool on) { m.status = on ? uint8_t(m.status | bit) : uint8_t(m.status & ~bit); }
    bool Rlo() const { return Flag(IL_STATUS_RLO); }
    void SetRlo(bool on) { SetFlag(IL_STATUS_RLO, on); }
    bool FloatMode() const { return Flag(IL_STATUS_FLOAT); }

    // The throw leaves the instruction at once, so nothing after a call to Stop runs.
    // ExecuteILInstruction catches it and sets the stopped flag. The message reports m.current,
    // which RunILSlice sets before each instruction.
    [[noreturn]] void Stop(UINT message) {
        CString name, type;
        p.GetOwnerInfo(name, type);
        GetGlobalData().LogSystemMessage(message, LOG_COLOUR_ALARM, name, type, m.current);
        throw StopProgram{};
    }

    // Closes a chain before its result is used. RLO keeps its value, so two assignments in a row
    // write the same result, while the next A or O starts afresh.
    void ChainEnd() {
        m.pending = IL_COMBINE_AND;
        SetFlag(IL_STATUS_FIRST_CHECK, true);
        FoldOrMemory();
    }
    // Joins a banked AND chain to the current one. With a = 1 and b = 0 in "a OR b", the memory is
    // 1 and RLO is 0, so RLO becomes 1. The memory is cleared so that it counts once.
    void FoldOrMemory() {
        if (Flag(IL_STATUS_OR_MEMORY)) {
            SetRlo(true);
            SetFlag(IL_STATUS_OR_MEMORY, false);
        }
    }
    void Combine(bool value) {
        if (Flag(IL_STATUS_FIRST_CHECK)) {
            SetFlag(IL_STATUS_FIRST_CHECK, false);
            SetRlo(value);
        } else {
            SetRlo(m.pending == IL_COMBINE_OR ? (Rlo() || value) : (Rlo() && value));
        }
    }

    CDBVariablePlusBit& Link();
    // The low byte of second is the bit written in the program. 0xFFFFFFFF gives 255, meaning none
    // was written, and then the bit stored in the link applies. That may be 255 as well, which the
    // readers take as the whole value.
    BYTE Selection(const CDBVariablePlusBit& link) const {
        const BYTE own = BYTE(r.second & 0xFF);
        return own != 255 ? own : link.Bit;
    }
    bool ReadBit();
    void WriteBit(bool value);
    double ReadWord(bool whole);
    void WriteWord(double value, bool whole);
    bool TimerBit();
    void WriteTimer(bool value);

    void Compare(uint8_t opcode);
    void OpenBracket(uint8_t combine);
    void CloseBracket();
    void Word(uint8_t opcode);
    void Jump();

    CILCode& p;
    ILMachine& m;
    ILInstruction& r;
};

// The first use caches the variable number, but the map is still searched each time. A link that
// has since been removed or has lost its variable therefore stops the program instead of being
// dereferenced.
CDBVariablePlusBit& Executor::Link() {
    if (r.link == 0) {
        if (!p.Links.count(r.value)) Stop(IDS_IL_VARIABLE_MISSING);
        r.link = r.value;
    }
    auto it = p.Links.find(r.link);
    if (it == p.Links.end() || !it->second || !it->second->Variable) Stop(IDS_IL_VARIABLE_MISSING);
    return *it->second;
}

bool Executor::ReadBit() {
    switch (r.kind) {
    case IL_OPERAND_VARIABLE: {
        CDBVariablePlusBit& link = Link();
        const BYTE bit = Selection(link);
        // Without a bit selection the whole value is tested against zero and not truncated first,
        // so 0.5 reads as true.
        const double v = bit == 255 ? link.Variable->GetValueAsDouble() : link.Variable->GetBitAsDouble(bit);
        return v != 0.0;
    }
    case IL_OPERAND_TIMER: return TimerBit();
    default: Stop(IDS_IL_BAD_OPERAND);
    }
}

void Executor::WriteBit(bool value) {
    switch (r.kind) {
    case IL_OPERAND_VARIABLE: {
        CDBVariablePlusBit& link = Link();
        link.Variable->SetValueOfBit(value ? 1.0 : 0.0, Selection(link), p.Owner, 0);
        return;
    }
    case IL_OPERAND_TIMER: WriteTimer(value); return;
    default: Stop(IDS_IL_BAD_OPERAND);
    }
}

double Executor::ReadWord(bool whole) {
    switch (r.kind) {
    case IL_OPERAND_VARIABLE: {
        CDBVariablePlusBit& link = Link();
        const BYTE bit = whole ? BYTE(255) : Selection(link);
        return bit == 255 ? link.Variable->GetValueAsDouble() : link.Variable->GetBitAsDouble(bit);
    }
    // The constant is stored unsigned and read back as signed: 0xFFFFFFFF gives -1.
    case IL_OPERAND_INTEGER: return double(int32_t(r.value));
    case IL_OPERAND_FLOAT: return r.GetDouble();
    default: Stop(IDS_IL_BAD_OPERAND);
    }
}

void Executor::WriteWord(double value, bool whole) {
    if (r.kind != IL_OPERAND_VARIABLE) Stop(IDS_IL_BAD_OPERAND);
    CDBVariablePlusBit& link = Link();
    const BYTE bit = whole ? BYTE(255) : Selection(link);
    link.Variable->SetValueOfBit(value, bit, p.Owner, 0);
}

// Reading a timer does not advance it; only WriteTimer moves it to state 2, the elapsed state. A
// number out of range reads false here, whereas writing to it stops the program.
bool Executor::TimerBit() {
    m.flags |= IL_FLAG_TIMER;
    if (r.value >= IL_TIMER_COUNT || !p.Timers) return false;
    const ILTimerSlot& slot = p.Timers[r.value];
    m.timerStart = slot.start;
    m.timerPreset = r.second;
    m.timerState = slot.state;
    return slot.state == 2;
}

// On-delay timer, advanced only when this instruction runs. A true input takes state 0 to 1 and
// notes the start; a later true input takes 1 to 2 once the preset has passed; false resets to 0
// from any state. With preset 500 and start 1000, a call at 1499 stays in state 1 and one at 1500
// gives 2. Even a preset of 0 needs two true calls.
void Executor::WriteTimer(bool value) {
    if (r.value >= IL_TIMER_COUNT || !p.Timers) Stop(IDS_IL_BAD_OPERAND);
    ILTimerSlot& slot = p.Timers[r.value];
    m.flags |= IL_FLAG_TIMER;
    if (!value) {
        slot.state = 0;
    } else {
        const uint32_t now = GetTickCount();
        switch (slot.state) {
        case 0:
            slot.state = 1;
            slot.start = now;
            break;
        case 1:
            // The unsigned difference stays right when the tick counter wraps: start 0xFFFFFFF0
            // and now 0x10 give 32 ms.
            if (now - slot.start >= r.second) slot.state = 2;
            break;
        case 2: break;
        default: Stop(IDS_IL_BAD_TIMER);
        }
    }
    m.timerStart = slot.start;
    m.timerPreset = r.second;
    m.timerState = slot.state;
}

void Executor::Compare(uint8_t opcode) {
    bool result;
    // The value loaded earlier is the left operand: L 5, L 3, then ILOP_GT tests 5 > 3. The result
    // then enters the logic chain like a bit operand.
    const double a = FloatMode() ? m.float2 : double(m.acc2);
    const double b = FloatMode() ? m.float1 : double(m.acc1);
    switch (opcode) {
    case ILOP_EQ: result = a == b; break;
    case ILOP_LE: result = a <= b; break;
    case ILOP_LT: result = a < b; break;
    case ILOP_GE: result = a >= b; break;
    case ILOP_GT: result = a > b; break;
    default: result = a != b; break;
    }
    m.operandStatus = result ? 1 : 0;
    if (Flag(IL_STATUS_FIRST_CHECK)) {
        SetFlag(IL_STATUS_FIRST_CHECK, false);
        SetRlo(result);
    } else {
        SetRlo(m.pending == IL_COMBINE_OR ? (Rlo() || result) : (Rlo() && result));
    }
}

// Puts the outer RLO, the combining rule and the OR memory into the slot for this depth, then lets
// the inner chain start clean. There are three slots, 0 to 2; an opening at depth 3 changes
// nothing here.
void Executor::OpenBracket(uint8_t combine) {
    const uint32_t d = m.depth;
    if (d >= 3) return;
    m.bracketCombine[d] = combine;
    SetFlag(uint8_t(IL_STATUS_BRACKET0 << d), Rlo());
    m.bracketOrMemory[d] = Flag(IL_STATUS_OR_MEMORY) ? 1 : 0;
    SetFlag(IL_STATUS_OR_MEMORY, false);
    SetFlag(IL_STATUS_FIRST_CHECK, true);
    m.depth = d + 1;
}

void Executor::CloseBracket() {
    if (m.depth == 0) return;
    const uint32_t d = --m.depth;
    // A bracket can end while an OR branch is still banked, so the inner result includes the OR
    // memory before it is combined with the saved RLO. Only then may the outer OR memory be put
    // back, since both use the same flag.
    const bool value = Rlo() || Flag(IL_STATUS_OR_MEMORY);
    const bool saved = Flag(uint8_t(IL_STATUS_BRACKET0 << d));
    SetRlo(m.bracketCombine[d] == IL_COMBINE_OR ? (value || saved) : (value && saved));
    SetFlag(IL_STATUS_OR_MEMORY, m.bracketOrMemory[d] != 0);
    m.pending = m.bracketCombine[d];
}

// The first jump to a label searches the records from the start and caches the index found. Later
// jumps use it unchecked, so the cache is valid only as long as the records stay the same.
void Executor::Jump() {
    const UINT label = r.second;
    auto cached = p.JumpCache.find(label);
    UINT target;
    if (cached != p.JumpCache.end()) {
        target = cached->second;
    } else {
        target = UINT(p.Records.size());
        for (UINT i = 0; i < p.Records.size(); ++i)
            if (p.Records[i].opcode == ILOP_LABEL && p.Records[i].second == label) {
                target = i;
                break;
            }
        if (target == p.Records.size()) {
            CString name, type;
            p.GetOwnerInfo(name, type);
            auto known = p.Labels.find(label);
            const CString labelName = known != p.Labels.end() ? known->second : CString();
            GetGlobalData().LogSystemMessage(IDS_IL_LABEL_MISSING, LOG_COLOUR_ALARM, name, type, labelName, m.current);
            m.index = 0;
            throw StopProgram{};
        }
        p.JumpCache[label] = target;
    }
    // Gives a scan time to a program that has none yet, for instance one that loops back before
    // its second scan start.
    if (m.time == 0) m.time = GetTickCount() - m.scanStart;
    // RunILSlice adds one afterwards, so execution goes on behind the label record, which does
    // nothing itself.
    m.index = target;
}

// The accumulators act as a two-deep stack: L moves the first to the second and loads the first,
// and two-operand arithmetic leaves its result in the first. L 7, L 2, ILOP_SUB gives 5. The float
// flag selects which pair is used.
void Executor::Word(uint8_t opcode) {
    const bool floating = FloatMode();
    switch (opcode) {
    case ILOP_L:
        if (floating) {
            m.float2 = m.float1;
            m.float1 = ReadWord(false);
        } else {
            m.acc2 = m.acc1;
            m.acc1 = Truncate(ReadWord(false));
        }
        break;
    case ILOP_T: WriteWord(floating ? m.float1 : double(m.acc1), false); break;
    case ILOP_I:
    case ILOP_D: {
        const double step = double(r.second) * (opcode == ILOP_I ? 1 : -1);
        if (floating) {
            WriteWord(ReadWord(true) + step, true);
        } else {
            // The step goes through int64_t because converting a negative double straight to
            // unsigned is undefined. The sum wraps: 5 with step -1 gives 4, and 2147483647 plus 1
            // gives -2147483648.
            const int32_t v = int32_t(uint32_t(Truncate(ReadWord(true))) + uint32_t(int64_t(step)));
            WriteWord(double(v), true);
        }
        break;
    }
    case ILOP_ADD:
        if (floating)
            m.float1 = m.float2 + m.float1;
        else
            m.acc1 = int32_t(uint32_t(m.acc2) + uint32_t(m.acc1));
        break;
    case ILOP_SUB:
        if (floating)
            m.float1 = m.float2 - m.float1;
        else
            m.acc1 = int32_t(uint32_t(m.acc2) - uint32_t(m.acc1));
        break;
    case ILOP_MUL:
        if (floating)
            m.float1 = m.float2 * m.float1;
        else
            m.acc1 = int32_t(uint32_t(m.acc2) * uint32_t(m.acc1));
        break;
    case ILOP_DIV:
        // A zero divisor leaves both accumulators as they were, in either mode.
        if (floating) {
            if (m.float1 != 0.0) m.float1 = m.float2 / m.float1;
        } else if (m.acc1 != 0) {
            if (m.acc1 == -1 && m.acc2 == std::numeric_limits<int32_t>::min()) {
                // The one quotient that does not fit wraps, as the processor's would.
                m.acc1 = m.acc2;
                m.acc2 = 0;
            } else {
                // Both results are taken before either accumulator is overwritten. The remainder
                // has the sign of the dividend: -7 by 2 gives -3 and remainder -1.
                const int32_t q = m.acc2 / m.acc1, rem = m.acc2 % m.acc1;
                m.acc1 = q;
                m.acc2 = rem;
            }
        }
        break;
    case ILOP_INC:
    case ILOP_DEC: {
        const uint32_t n = r.second;
        if (floating)
            m.float1 += opcode == ILOP_INC ? double(n) : -double(n);
        else
            m.acc1 = int32_t(opcode == ILOP_INC ? uint32_t(m.acc1) + n : uint32_t(m.acc1) - n);
        break;
    }
    case ILOP_SRD: {
        // Only the low byte counts, so 257 shifts by one. Counts from 32 up are undefined in C++
        // and are handled apart: the sign fills the result here, zeros in ILOP_SLD.
        const uint32_t n = r.value & 0xFF;
        m.acc1 = n >= 32 ? (m.acc1 < 0 ? -1 : 0) : (m.acc1 >> n);
        break;
    }
    case ILOP_SLD: {
        const uint32_t n = r.value & 0xFF;
        m.acc1 = n >= 32 ? 0 : int32_t(uint32_t(m.acc1) << n);
        break;
    }
    case ILOP_OW: m.acc1 = m.acc2 | m.acc1; break;
    case ILOP_AW: m.acc1 = m.acc2 & m.acc1; break;
    case ILOP_XOW: m.acc1 = m.acc2 ^ m.acc1; break;
    case ILOP_KEW: m.acc1 = ~m.acc1; break;
    case ILOP_BCD: {
        // Packs the magnitude into one decimal digit per nibble: 1234 becomes 0x1234, and -25
        // becomes 0x25 without its sign. Digits above the eighth are dropped. The smallest integer
        // has no positive counterpart for abs and gives 0.
        uint32_t v = m.acc1 == std::numeric_limits<int32_t>::min() ? 0 : uint32_t(std::abs(m.acc1));
        uint32_t out = 0;
        for (int digit = 0; digit < 8 && v; ++digit, v /= 10) out |= (v % 10) << (4 * digit);
        m.acc1 = int32_t(out);
        break;
    }
    case ILOP_DCB: {
        const uint32_t v = m.acc1 < 0 ? 0u - uint32_t(m.acc1) : uint32_t(m.acc1);
        uint64_t out = 0, scale = 1;
        // Weights each nibble by its power of ten, so 0x1234 becomes 1234. A nibble above 9 keeps
        // its full value: 0x1A gives 10 + 10 = 20.
        for (int nibble = 0; nibble < 8; ++nibble, scale *= 10) out += uint64_t((v >> (4 * nibble)) & 0xF) * scale;
        m.acc1 = int32_t(uint32_t(out));
        break;
    }
    case ILOP_SWAPB: {
        const uint32_t v = uint32_t(m.acc1);
        // Swaps the bytes within each half: 0x11223344 becomes 0x22114433. ILOP_SWAPW swaps the
        // halves and gives 0x33441122.
        m.acc1 = int32_t(((v & 0x00FF00FFu) << 8) | ((v & 0xFF00FF00u) >> 8));
        break;
    }
    case ILOP_SWAPW: {
        const uint32_t v = uint32_t(m.acc1);
        m.acc1 = int32_t((v << 16) | (v >> 16));
        break;
    }
    case ILOP_TAK:
        // Both pairs are exchanged whatever the mode.
        std::swap(m.acc1, m.acc2);
        std::swap(m.float1, m.float2);
        break;
    case ILOP_SIN: m.float1 = std::sin(m.float1); break;
    case ILOP_COS: m.float1 = std::cos(m.float1); break;
    case ILOP_TAN: m.float1 = std::tan(m.float1); break;
    case ILOP_SINH: m.float1 = std::sinh(m.float1); break;
    case ILOP_COSH: m.float1 = std::cosh(m.float1); break;
    case ILOP_TANH: m.float1 = std::tanh(m.float1); break;
    case ILOP_ASIN: m.float1 = std::asin(m.float1); break;
    case ILOP_ACOS: m.float1 = std::acos(m.float1); break;
    case ILOP_ATAN: m.float1 = std::atan(m.float1); break;
    case ILOP_EXP: m.float1 = std::exp(m.float1); break;
    // The value loaded last is the base: L 3, L 2, ILOP_POW gives 2 to the power 3, which is 8.
    case ILOP_POW: m.float1 = std::pow(m.float1, m.float2); break;
    case ILOP_LN:
        // Zero and negative values have no real logarithm and stay unchanged, so no NaN or
        // infinity arises.
        if (m.float1 > 0.0) m.float1 = std::log(m.float1);
        break;
    case ILOP_LOG:
        if (m.float1 > 0.0) m.float1 = std::log10(m.float1);
        break;
    case ILOP_SQRT:
        if (m.float1 > 0.0) m.float1 = std::sqrt(m.float1);
        break;
    default: Stop(IDS_IL_BAD_CODE);
    }
}

// The unconditional opcode of a conditional one; 0 for none.
uint8_t UnconditionalOf(uint8_t opcode) {
    switch (opcode) {
    case ILOP_TC: return ILOP_T;
    case ILOP_IC: return ILOP_I;
    case ILOP_DC: return ILOP_D;
    case ILOP_ADDC: return ILOP_ADD;
    case ILOP_SUBC: return ILOP_SUB;
    case ILOP_SRDC: return ILOP_SRD;
    case ILOP_SLDC: return ILOP_SLD;
    case ILOP_OWC: return ILOP_OW;
    case ILOP_AWC: return ILOP_AW;
    case ILOP_XOWC: return ILOP_XOW;
    case ILOP_KEWC: return ILOP_KEW;
    case ILOP_BCDC: return ILOP_BCD;
    case ILOP_DCBC: return ILOP_DCB;
    case ILOP_MULC: return ILOP_MUL;
    case ILOP_DIVC: return ILOP_DIV;
    case ILOP_TAKC: return ILOP_TAK;
    case ILOP_SWAPBC: return ILOP_SWAPB;
    case ILOP_SWAPWC: return ILOP_SWAPW;
    default:
        // The conditional codes have no gap but the plain ones skip 69, so the offset changes: 75
        // gives 60 and 83 gives 68, then 84 gives 70 and 88 gives 74.
        if (opcode >= 75 && opcode <= 80) return uint8_t(opcode - 15);  // SINC .. TANHC
        if (opcode >= 81 && opcode <= 83) return uint8_t(opcode - 15);  // ASINC .. ATANC
        if (opcode >= 84 && opcode <= 88) return uint8_t(opcode - 14);  // EXPC .. SQRTC
        return 0;
    }
}

void Executor::Run() {
    // Cleared each time so that the debug record shows timer data only for an instruction that
    // used a timer.
    m.flags &= uint8_t(~IL_FLAG_TIMER);
    const uint8_t opcode = r.opcode;
    switch (opcode) {
    case ILOP_NONE:
    case ILOP_LABEL: return;
    case ILOP_A:
    case ILOP_AN: {
        bool sta = ReadBit();
        if (opcode == ILOP_AN) sta = !sta;
        m.operandStatus = sta;
        Combine(sta);
        m.pending = IL_COMBINE_AND;
        return;
    }
    case ILOP_O:
    case ILOP_ON: {
        // A chain that starts with O begins from false, so its first operand alone decides the
        // result.
        if (Flag(IL_STATUS_FIRST_CHECK)) {
            SetFlag(IL_STATUS_FIRST_CHECK, false);
            SetRlo(false);
        }
        bool sta = ReadBit();
        if (opcode == ILOP_ON) sta = !sta;
        m.operandStatus = sta;
        SetRlo(Rlo() || sta);
        m.pending = IL_COMBINE_OR;
        return;
    }
    case ILOP_OR_ALONE:
        m.pending = IL_COMBINE_AND;
        SetFlag(IL_STATUS_FIRST_CHECK, true);
        // Banks the AND chain so far and lets a new one start: A a, A b, O, A c yields (a and b)
        // or c once the memory is folded in.
        SetFlag(IL_STATUS_OR_MEMORY, Flag(IL_STATUS_OR_MEMORY) || Rlo());
        return;
    case ILOP_ASSIGN:
        ChainEnd();
        m.operandStatus = Rlo();
        WriteBit(Rlo());
        return;
    case ILOP_S:
    case ILOP_R:
        ChainEnd();
        // With RLO 0 the operand keeps its value. It is read back afterwards, so the status shows
        // its actual state in both cases.
        if (Rlo()) WriteBit(opcode == ILOP_S);
        m.operandStatus = ReadBit();
        return;
    case ILOP_EQ:
    case ILOP_LE:
    case ILOP_LT:
    case ILOP_GE:
    case ILOP_GT:
    case ILOP_NE: Compare(opcode); return;
    case ILOP_AND_OPEN:
        if (Flag(IL_STATUS_FIRST_CHECK)) {
            // True is neutral for AND, so a bracket that opens a chain yields just its inner
            // result. ILOP_OR_OPEN uses false for the same reason.
            SetRlo(true);
            m.operandStatus = 1;
        }
        SetFlag(IL_STATUS_FIRST_CHECK, true);
        m.pending = IL_COMBINE_AND;
        OpenBracket(IL_COMBINE_AND);
        return;
    case ILOP_OR_OPEN:
        if (Flag(IL_STATUS_FIRST_CHECK)) {
            SetRlo(false);
            m.operandStatus = 0;
        }
        SetFlag(IL_STATUS_OR_MEMORY, Rlo());
        SetFlag(IL_STATUS_FIRST_CHECK, true);
        m.pending = IL_COMBINE_OR;
        OpenBracket(IL_COMBINE_OR);
        return;
    case ILOP_CLOSE: CloseBracket(); return;
    case ILOP_FLOAT:
        SetFlag(IL_STATUS_FLOAT, true);
        m.float1 = double(m.acc1);
        m.float2 = double(m.acc2);
        return;
    case ILOP_INT:
        SetFlag(IL_STATUS_FLOAT, false);
        m.acc1 = Truncate(m.float1);
        m.acc2 = Truncate(m.float2);
        return;
    case ILOP_JU: Jump(); return;
    case ILOP_JC:
        ChainEnd();
        m.operandStatus = Rlo();
        if (Rlo())
            Jump();
        else
            SetRlo(true);
        return;
    // An index at or past the record count is how RunILSlice recognises the end of the scan.
    case ILOP_BE: m.index = UINT(p.Records.size()); return;
    case ILOP_BEC:
        FoldOrMemory();
        if (!Rlo())
            SetRlo(true);
        else
            m.index = UINT(p.Records.size());
        return;
    case ILOP_LC:
        FoldOrMemory();
        if (Rlo()) Word(ILOP_L);
        return;
    default: break;
    }
    // A conditional instruction closes the chain and runs its plain form only when RLO is 1.
    // ILOP_LC is handled above because it leaves the first-check flag and the pending rule alone.
    if (const uint8_t plain = UnconditionalOf(opcode)) {
        ChainEnd();
        if (Rlo()) Word(plain);
        return;
    }
    Word(opcode);
}

void WriteDebug(CILCode& program, uint32_t sliceTick) {
    const ILMachine& m = program.Machine;
    // Uses m.current because a jump has already moved m.index. Without a debug slot for the
    // instruction nothing is recorded.
    if (m.current >= program.Debug.size()) return;
    ILDebugRecord& d = program.Debug[m.current];
    d.acc1 = m.acc1;
    d.acc2 = m.acc2;
    d.logic = (m.status & (IL_STATUS_RLO | IL_STATUS_OR_MEMORY)) ? 1 : 0;
    d.float1 = m.float1;
    d.float2 = m.float2;
    d.status = m.operandStatus;
    d.floating = (m.status & IL_STATUS_FLOAT) ? 1 : 0;
    d.usedTimer = (m.flags & IL_FLAG_TIMER) ? 1 : 0;
    d.timerStart = m.timerStart;
    d.timerPreset = m.timerPreset;
    d.timerState = m.timerState;
    d.sliceTick = sliceTick;
}

}  // namespace

void ExecuteILInstruction(CILCode& program) {
    if (program.Machine.index >= program.Records.size()) return;
    // 2 marks an instruction that sets no operand status; those that do store 0 or 1.
    program.Machine.operandStatus = 2;
    try {
        Executor(program).Run();
    } catch (const StopProgram&) {
        program.Machine.flags |= IL_FLAG_STOPPED;
    }
}

void RunILSlice(CILCode& program) {
    ILMachine& m = program.Machine;
    if (m.flags & IL_FLAG_STOPPED) return;
    const uint32_t t = GetTickCount();
    // Index 0 marks a new scan; any other index continues one that an earlier slice left
    // unfinished. A jump to a label in record 0 goes on at 1 and so does not count as a new scan.
    if (m.index == 0) {
        m.status = uint8_t((m.status & 0x01) | IL_STATUS_FIRST_CHECK | IL_STATUS_RLO);
        m.acc1 = m.acc2 = 0;
        m.pending = IL_COMBINE_AND;
        m.depth = 0;
        for (uint8_t& c : m.bracketCombine) c = IL_COMBINE_AND;
        if (m.scanStart != 0) {
            uint32_t period = t - m.scanStart;
            // 0 stands for no scan time yet, so a period too short for the tick counter counts as
            // 1 ms. Periods run from start to start and include the time spent on other programs.
            if (period == 0) period = 1;
            m.time = period;
            m.fast = std::min(m.fast, period);
            m.slow = std::max(m.slow, period);
        } else {
            m.fast = 0xFFFFFFFF;
        }
        m.scanStart = t;
    }
    uint32_t steps = 0;
    try {
        for (;;) {
            // The budget keeps a program that jumps back endlessly from holding the thread; the
            // index stays, and the next slice resumes there.
            if (++steps >= m.budget) return;
            if (m.flags & IL_FLAG_STOPPED) return;
            if (m.index >= program.Records.size()) {
                // Reaching the end finishes the slice even with budget left, so a slice never
                // spans two scans.
                m.index = 0;
                return;
            }
            m.current = m.index;
            ExecuteILInstruction(program);
            WriteDebug(program, t);
            ++m.index;
        }
    } catch (CException* e) {
        char16_t text[261] = {};
        e->GetErrorMessage(text, 261);
        // The exception is held by pointer and must be released here, after its text has been
        // copied. The index stays on the failing instruction because the increment was skipped.
        e->Delete();
        CString name, type;
        program.GetOwnerInfo(name, type);
        GetGlobalData().LogSystemMessage(IDS_IL_EXCEPTION, LOG_COLOUR_ALARM, name, type, CString(text), m.current);
        m.flags |= IL_FLAG_STOPPED;
    } catch (const std::exception& e) {
        CString name, type;
        program.GetOwnerInfo(name, type);
        CString text = CString(std::string(e.what())).Left(260);
        GetGlobalData().LogSystemMessage(IDS_IL_EXCEPTION, LOG_COLOUR_ALARM, name, type, text, m.current);
        m.flags |= IL_FLAG_STOPPED;
    }
}
