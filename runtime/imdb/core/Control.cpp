// The control words, the logical connectives and quantifiers, and the FROM
// list: the operations that touch only the interpreter's own state.
#include "platform/platform.h"

#include "runtime/imdb/core/Interpreter.h"

namespace {

// A value counts as true only when its integer field is exactly 1, so a
// stray integer operand is false in both AND and OR.
bool IsTrue(const ImdbCell* c) { return c && c->integer == 1; }

}  // namespace

int32_t CImdbInterpreter::OpPushOperand() {
    Push(*m_pc++);
    return 1;
}

int32_t CImdbInterpreter::OpStop() { return 0; }

int32_t CImdbInterpreter::OpAnd() {
    ImdbCell* right = PopCell();
    ImdbCell* left = PopCell();
    return PushBoolean(IsTrue(left) && IsTrue(right));
}

int32_t CImdbInterpreter::OpOr() {
    ImdbCell* right = PopCell();
    ImdbCell* left = PopCell();
    return PushBoolean(IsTrue(left) || IsTrue(right));
}

int32_t CImdbInterpreter::OpPushFalse() { return PushBoolean(false); }

int32_t CImdbInterpreter::OpQuantifierAll() { return m_quantifier = 31; }

int32_t CImdbInterpreter::OpQuantifierAny() { return m_quantifier = 32; }

int32_t CImdbInterpreter::OpFromList() {
    int i = 0;
    while (i < kImdbSlots && StackDepth() > 0) {
        auto alias = static_cast<intptr_t>(Pop());
        if (alias == 0) break;
        // An alias outside the current rows would publish rows anywhere.
        if (alias < -kImdbSlots || alias >= kImdbSlots) return Fail(18);
        m_slotAliases[i] = static_cast<int32_t>(alias);
        m_slotTables[i] = reinterpret_cast<ImdbTable*>(Pop());
        ++i;
    }
    m_slotCount = i;
    return 1;
}

int32_t CImdbInterpreter::OpNotBuilt(int32_t code) {
    // Function codes report an unknown function; any other code the
    // internal error of a program the interpreter cannot run.
    return Fail(code >= kOpLtrim && code <= kOpLastFunction ? 548 : 17);
}
