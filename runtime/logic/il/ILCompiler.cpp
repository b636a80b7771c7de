// The IL compiler: one pass over the text, one record per line, operands
// resolved against the owner's variables as they appear.
#include "platform/platform.h"

#include "runtime/logic/il/ILCompiler.h"

#include "runtime/logic/il/ILOwner.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace {

// Compilations run one at a time: owners resolve names through their
// project while compiling, and screens compile on their own threads.
std::mutex g_compileLock;

// One row of the mnemonic table. The operand kind tells MatchKeyword what to read after the word:
// NUMBER16 goes into the record's second field, NUMBER8 into its value field, LABEL is a jump
// target, and the two mode kinds read nothing but switch the constant mode.
struct Keyword {
    const char* text;
    uint8_t opcode;
    enum Operand : uint8_t { NONE, NUMBER16, NUMBER8, LABEL, FLOAT_MODE, INT_MODE } operand;
};

// Synonyms share an opcode, so the records do not show which spelling was used. Words must be
// upper-case ASCII letters, at most 8 of them, to match the buffer in MatchKeyword. A word listed
// here wins over the one-character instructions: SIN is this table's entry, not S with an operand
// named IN.
const Keyword kKeywords[] = {
    {"FLOAT", ILOP_FLOAT, Keyword::FLOAT_MODE},
    {"DTR", ILOP_FLOAT, Keyword::FLOAT_MODE},
    {"INT", ILOP_INT, Keyword::INT_MODE},
    {"RND", ILOP_INT, Keyword::INT_MODE},
    {"INC", ILOP_INC, Keyword::NUMBER16},
    {"DEC", ILOP_DEC, Keyword::NUMBER16},
    {"TAK", 90, Keyword::NONE},
    {"TAKC", 91, Keyword::NONE},
    {"OW", 38, Keyword::NONE},
    {"OWC", 42, Keyword::NONE},
    {"AW", 39, Keyword::NONE},
    {"UW", 39, Keyword::NONE},
    {"AWC", 43, Keyword::NONE},
    {"UWC", 43, Keyword::NONE},
    {"XOW", 40, Keyword::NONE},
    {"XOWC", 44, Keyword::NONE},
    {"KEW", 41, Keyword::NONE},
    {"INVI", 41, Keyword::NONE},
    {"KEWC", 45, Keyword::NONE},
    {"INVIC", 45, Keyword::NONE},
    {"SIN", 60, Keyword::NONE},
    {"COS", 61, Keyword::NONE},
    {"TAN", 62, Keyword::NONE},
    {"SINC", 75, Keyword::NONE},
    {"COSC", 76, Keyword::NONE},
    {"TANC", 77, Keyword::NONE},
    {"SINH", 63, Keyword::NONE},
    {"COSH", 64, Keyword::NONE},
    {"TANH", 65, Keyword::NONE},
    {"SINHC", 78, Keyword::NONE},
    {"COSHC", 79, Keyword::NONE},
    {"TANHC", 80, Keyword::NONE},
    {"ASIN", 66, Keyword::NONE},
    {"ACOS", 67, Keyword::NONE},
    {"ATAN", 68, Keyword::NONE},
    {"ASINC", 81, Keyword::NONE},
    {"ACOSC", 82, Keyword::NONE},
    {"ATANC", 83, Keyword::NONE},
    {"EXP", 70, Keyword::NONE},
    {"EXPC", 84, Keyword::NONE},
    {"POW", 71, Keyword::NONE},
    {"POWC", 85, Keyword::NONE},
    {"LOGE", 72, Keyword::NONE},
    {"LN", 72, Keyword::NONE},
    {"LOGEC", 86, Keyword::NONE},
    {"LNC", 86, Keyword::NONE},
    {"LOG", 73, Keyword::NONE},
    {"LOGC", 87, Keyword::NONE},
    {"SQRT", 74, Keyword::NONE},
    {"SQRTC", 88, Keyword::NONE},
    {"BE", ILOP_BE, Keyword::NONE},
    {"BEC", ILOP_BEC, Keyword::NONE},
    {"BCD", 46, Keyword::NONE},
    {"ITB", 46, Keyword::NONE},
    {"BCDC", 47, Keyword::NONE},
    {"ITBC", 47, Keyword::NONE},
    {"DCB", 48, Keyword::NONE},
    {"BTI", 48, Keyword::NONE},
    {"DCBC", 49, Keyword::NONE},
    {"BTIC", 49, Keyword::NONE},
    {"SWAPB", 106, Keyword::NONE},
    {"CAW", 106, Keyword::NONE},
    {"TAW", 106, Keyword::NONE},
    {"SWAPBC", 105, Keyword::NONE},
    {"CAWC", 105, Keyword::NONE},
    {"TAWC", 105, Keyword::NONE},
    {"SWAPW", 108, Keyword::NONE},
    {"CAD", 108, Keyword::NONE},
    {"TAD", 108, Keyword::NONE},
    {"SWAPWC", 107, Keyword::NONE},
    {"CADC", 107, Keyword::NONE},
    {"TADC", 107, Keyword::NONE},
    {"SRD", ILOP_SRD, Keyword::NUMBER8},
    {"SRDC", ILOP_SRDC, Keyword::NUMBER8},
    {"SLD", ILOP_SLD, Keyword::NUMBER8},
    {"SLDC", ILOP_SLDC, Keyword::NUMBER8},
    {"JU", ILOP_JU, Keyword::LABEL},
    {"SPA", ILOP_JU, Keyword::LABEL},
    {"JC", ILOP_JC, Keyword::LABEL},
    {"SPB", ILOP_JC, Keyword::LABEL},
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }
// Everything from 0x80 up counts as a letter, so names may hold umlauts and other scripts; a
// no-break space (0xA0) is therefore part of a name, not a blank.
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0x80; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// The point is left out on purpose of the grammar: it separates a name from its bit selection or
// step. Brackets are included, so an array element such as a[3] is read as one name and taken
// apart later in ResolveVariable.
bool IsNameChar(char16_t c) {
    return IsLetter(c) || IsDigit(c) || c == u'_' || c == u'\\' || c == u'/' || c == u'[' || c == u']' || c == u':';
}
// Folds ASCII only, which is enough for mnemonics and constant prefixes; variable and label names
// are never folded.
char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

// What kind of operand an instruction takes.
enum OperandClass { BIT_OPERAND, WORD_OPERAND, STEP_OPERAND };

// A recursive-descent parser over one shared cursor, m_pos. Run takes one instruction after
// another; ParseInstruction tries the keyword table first, then the one-character forms, which
// call ParseOperand where they need an operand. Parsers returning bool leave their error in
// m_error through Fail. An object serves a single compilation, since Run does not reset the
// counters and maps.
class Compiler {
public:
    Compiler(const std::u16string& text, CPropertyBaseUpdater* owner, ILNameTable& variables, ILNameTable& labels,
             bool strict)
        : m_text(text), m_owner(owner), m_variables(variables), m_labels(labels), m_strict(strict) {
        // A null owner, or one that is not an IILCodeOwner, leaves both pointers null. Lookups
        // then find nothing, so strict mode refuses a plain variable name and the other mode
        // accepts it.
        m_ilOwner = dynamic_cast<IILCodeOwner*>(owner);
        m_database = m_ilOwner ? m_ilOwner->GetILDatabase() : nullptr;
    }

    bool Run(ILCompileOutput& out);
    UINT Error() const { return m_error; }

private:
    bool AtEnd() const { return m_pos >= m_text.size(); }
    // Gives 0 past the end, so callers can look ahead without bounds checks.
    char16_t Peek(size_t ahead = 0) const {
        return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : char16_t(0);
    }
    // Keeps the first error, as the innermost parser knows the cause best. A caller that wants to
    // report another code must set m_error to 0 first, as ParseOperand does. The false result lets
    // callers return the call directly.
    bool Fail(UINT code) {
        if (!m_error) m_error = code;
        return false;
    }

    void SkipBlanks();
    // Unlike SkipBlanks this stops at the line end and at comments, for places where the next part
    // must stand on the same line.
    void SkipLineBlanks() {
        while (!AtEnd() && (Peek() == u' ' || Peek() == u'\t' || Peek() == u'\r' || Peek() == u'\v' || Peek() == u'\f'))
            ++m_pos;
    }
    bool RestOfLineIsEmpty() const;
    bool RestOfLineIsTimer() const;

    bool ParseInstruction(ILInstruction& record);
    bool MatchKeyword(ILInstruction& record, bool& matched);
    bool ParseCharacterInstruction(ILInstruction& record);
    bool ParseOperand(ILInstruction& record, OperandClass cls, uint8_t opcode);
    // 1: parsed; 0: not a constant (no K); -1: failed with m_error.
    int ParseConstant(ILInstruction& record, UINT& constantError);
    // 1: parsed, 0: no name here, -1: failed.
    int ParseVariable(ILInstruction& record, bool allowSelection);
    bool ParseTimer(ILInstruction& record, uint8_t opcode);
    bool ParseAddress(ILInstruction& record, OperandClass cls);
    bool ParseStep(ILInstruction& record);
    bool ReadNumber(uint32_t& value);
    bool ParseLabel(ILInstruction& record, bool definition);
    UINT ResolveVariable(const CString& name);

    // A reference only: the text must outlive the compiler object.
    const std::u16string& m_text;
    size_t m_pos = 0;
    UINT m_line = 1;
    // Line breaks not yet matched by a record. It starts at 1, as if a break came before the first
    // line, because Run takes one off before each instruction.
    UINT m_pendingBreaks = 1;
    // True once a break has been crossed since the last instruction was begun; Run demands it
    // before starting another. It starts true for the first line.
    bool m_lineBreak = true;
    UINT m_depth = 0;
    // Decides whether KF or KD/KH constants are accepted. It follows the order of the text, not of
    // execution, so a jump does not change which mode a later line is compiled in.
    bool m_floatMode = false;
    UINT m_labelCounter = 0;
    // Raised before use, so variable numbers start at 1, while label numbers start at 0.
    UINT m_variableCounter = 0;
    UINT m_error = 0;
    CPropertyBaseUpdater* m_owner;
    IILCodeOwner* m_ilOwner = nullptr;
    CDBVariableDoc* m_database = nullptr;
    ILNameTable& m_variables;
    ILNameTable& m_labels;
    // When set, a variable that cannot be found is an error; otherwise the name is accepted
    // unresolved.
    bool m_strict;
    // Keyed by the exact spelling: Pump and pump get separate numbers, while Word.1 and Word.2
    // share the number of Word.
    std::unordered_map<std::u16string, UINT> m_variableNumbers;
    std::unordered_map<std::u16string, UINT> m_labelNumbers;
    std::unordered_map<std::u16string, bool> m_labelsDefined;
    std::map<std::u16string, UINT> m_labelsReferenced;  // name -> line of the first jump
    // Jump targets in the order of their first use. The map above sorts by name, so this list is
    // what lets Run report the first missing label in text order.
    std::vector<std::u16string> m_referenceOrder;
};

// Crosses line ends and comments. It is the one place where breaks are counted, so a newline must
// not be stepped over elsewhere, or m_line and the position of the records drift apart. A comment
// is skipped up to its newline, which the next pass then counts.
void Compiler::SkipBlanks() {
    while (!AtEnd()) {
        const char16_t c = Peek();
        if (c == u'\n') {
            ++m_line;
            m_lineBreak = true;
            ++m_pendingBreaks;
            ++m_pos;
        } else if (IsBlank(c)) {
            ++m_pos;
        } else if (c == u'/' && Peek(1) == u'/') {
            while (!AtEnd() && Peek() != u'\n') ++m_pos;
        } else {
            break;
        }
    }
}

// Only looks ahead and does not move the cursor. A comment or the end of the text counts as an
// empty rest.
bool Compiler::RestOfLineIsEmpty() const {
    for (size_t p = m_pos; p < m_text.size(); ++p) {
        const char16_t c = m_text[p];
        if (c == u'\n') return true;
        if (c == u'/' && p + 1 < m_text.size() && m_text[p + 1] == u'/') return true;
        if (!IsBlank(c)) return false;
    }
    return true;
}

// At a T: a timer when a blank or a digit follows and the rest of the line
// holds only digits, blanks and points.
bool Compiler::RestOfLineIsTimer() const {
    const char16_t next = Peek(1);
    if (!(next == u' ' || next == u'\t' || IsDigit(next))) return false;
    // One other character makes it a name: T5_Level is a variable, whereas T5 and T5.20 are timers
    // even if a variable T5 exists.
    for (size_t p = m_pos + 1; p < m_text.size(); ++p) {
        const char16_t c = m_text[p];
        if (c == u'\n') break;
        if (c == u'/' && p + 1 < m_text.size() && m_text[p + 1] == u'/') break;
        if (!(IsDigit(c) || c == u'.' || (IsBlank(c) && c != u'\n'))) return false;
    }
    return true;
}

// Reads an unsigned decimal number and fails when no digit follows. The leading SkipBlanks may
// cross a line end, so the number can stand on a later line than its instruction.
bool Compiler::ReadNumber(uint32_t& value) {
    SkipBlanks();
    const size_t start = m_pos;
    while (!AtEnd() && IsDigit(Peek())) ++m_pos;
    const size_t n = m_pos - start;
    if (n == 0) return Fail(IL_ERR_OPERAND_NUMBER);
    value = 0;
    if (n < 64) {
        uint64_t v = 0;
        for (size_t p = start; p < m_pos; ++p) {
            v = v * 10 + uint64_t(m_text[p] - u'0');
            // The clamp is applied after each digit, so v stays far below the 64-bit limit:
            // 4294967296 gives 4294967295, and further digits leave it there.
            if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;  // saturate instead of wrapping
        }
        value = uint32_t(v);
    }
    return true;
}

// Keeps record index and line in step: an instruction that begins on line n is stored at index n -
// 1. Text holding only blanks and comments succeeds with no records. Errors found while parsing
// carry the line the cursor has reached.
bool Compiler::Run(ILCompileOutput& out) {
    out.records.clear();
    try {
        out.records.reserve(2);
    } catch (const std::bad_alloc&) {
        return Fail(IL_ERR_MEMORY);
    }
    while (!AtEnd()) {
        out.errorLine = m_line;
        // Something is left on the line after a complete instruction, as in SIN COS.
        if (!m_lineBreak) return Fail(IL_ERR_INSTRUCTION_COMPLETE);
        // Takes off the break that ended the previous instruction's line. The test above ensures
        // there is at least one, so the unsigned count cannot wrap.
        --m_pendingBreaks;
        m_lineBreak = false;
        SkipBlanks();
        // Lines after the last instruction give no records.
        if (AtEnd()) break;
        try {
            for (; m_pendingBreaks > 0; --m_pendingBreaks) out.records.emplace_back();
            ILInstruction record;
            if (!ParseInstruction(record) || record.opcode == 0) {
                out.errorLine = m_line;
                return Fail(m_error ? m_error : IL_ERR_UNKNOWN_INSTRUCTION);
            }
            out.records.push_back(record);
        } catch (const std::bad_alloc&) {
            return Fail(IL_ERR_MEMORY);
        }
    }
    // These checks have to wait for the end of the text: a bracket may be closed, and a label
    // defined, on any later line.
    if (m_depth != 0) {
        out.errorLine = m_line;
        return Fail(IL_ERR_OPEN_PARENTHESIS);
    }
    for (const std::u16string& name : m_referenceOrder) {
        if (!m_labelsDefined.count(name)) {
            // Points at the first jump to the label, since the end of the text would not help to
            // find it.
            out.errorLine = m_labelsReferenced[name];
            return Fail(IL_ERR_LABEL_NOT_DEFINED);
        }
    }
    return true;
}

// A false result means an error after a recognised word; true with matched unset means the text is
// no keyword and the cursor has not moved.
bool Compiler::MatchKeyword(ILInstruction& record, bool& matched) {
    matched = false;
    size_t end = m_pos;
    // The whole run of letters is compared, so LOG does not match inside LOGE and the order of the
    // table does not matter. A digit ends the run: INC5 is INC with the number 5.
    while (end < m_text.size() &&
           ((m_text[end] >= u'a' && m_text[end] <= u'z') || (m_text[end] >= u'A' && m_text[end] <= u'Z')))
        ++end;
    const size_t n = end - m_pos;
    // The limit keeps the word and its terminating zero inside the 9-character buffer; a longer
    // run may still be a one-character instruction with its operand attached.
    if (n == 0 || n > 8) return true;
    char word[9] = {};
    for (size_t i = 0; i < n; ++i) word[i] = char(Upper(m_text[m_pos + i]));
    for (const Keyword& k : kKeywords) {
        if (std::strcmp(k.text, word) != 0) continue;
        matched = true;
        m_pos = end;
        record.opcode = k.opcode;
        switch (k.operand) {
        case Keyword::NONE: return true;
        case Keyword::FLOAT_MODE: m_floatMode = true; return true;
        case Keyword::INT_MODE: m_floatMode = false; return true;
        case Keyword::NUMBER16: return ReadNumber(record.second);
        case Keyword::NUMBER8: return ReadNumber(record.value);
        case Keyword::LABEL: return ParseLabel(record, false);
        }
    }
    return true;
}

bool Compiler::ParseInstruction(ILInstruction& record) {
    bool matched = false;
    if (!MatchKeyword(record, matched)) return false;
    if (!matched && !ParseCharacterInstruction(record)) return false;
    // Moves on to the next instruction or the end. This is where the break after the line is
    // normally seen; without it Run would find m_lineBreak unset and reject the next line.
    SkipBlanks();
    return true;
}

// Handles the instructions marked by their first one or two characters. SkipBlanks has already
// removed comments, so a slash here is a division.
bool Compiler::ParseCharacterInstruction(ILInstruction& record) {
    const char16_t c = Upper(Peek());
    const char16_t next = Upper(Peek(1));
    // Steps over the mnemonic and picks the C form when a C follows directly. That C is never part
    // of the operand: LCount is LC with ount, so a name beginning with C needs a blank before it.
    auto conditional = [&](uint8_t plain, uint8_t withC) {
        ++m_pos;
        if (Upper(Peek()) == u'C') {
            ++m_pos;
            return withC;
        }
        return plain;
    };
    // Up to three brackets may be open at once; the fourth fails. The operand-free record only
    // marks the level, and the contents follow as instructions of their own.
    auto openBracket = [&](uint8_t opcode) {
        m_pos += 2;
        record.opcode = opcode;
        if (m_depth >= 3) return Fail(IL_ERR_PARENTHESIS_LEVEL);
        ++m_depth;
        return true;
    };
    switch (c) {
    case u'A':
    case u'U':
        if (next == u'(') return openBracket(ILOP_AND_OPEN);
        if (next == u'N') {
            m_pos += 2;
            record.opcode = ILOP_AN;
        } else {
            ++m_pos;
            record.opcode = ILOP_A;
        }
        return ParseOperand(record, BIT_OPERAND, record.opcode);
    case u'O':
        if (next == u'(') return openBracket(ILOP_OR_OPEN);
        if (next == u'N') {
            m_pos += 2;
            record.opcode = ILOP_ON;
            return ParseOperand(record, BIT_OPERAND, record.opcode);
        }
        ++m_pos;
        // An O without operand has its own opcode. This must be tested before ParseOperand, whose
        // SkipBlanks would cross the line end and take the next instruction for the operand.
        if (RestOfLineIsEmpty()) {
            record.opcode = ILOP_OR_ALONE;
            return true;
        }
        record.opcode = ILOP_O;
        return ParseOperand(record, BIT_OPERAND, record.opcode);
    case u')':
        ++m_pos;
        record.opcode = ILOP_CLOSE;
        if (m_depth == 0) return Fail(IL_ERR_CLOSE_WITHOUT_OPEN);
        --m_depth;
        return true;
    case u'=':
        if (next == u'=') {
            m_pos += 2;
            record.opcode = ILOP_EQ;
            return true;
        }
        ++m_pos;
        record.opcode = ILOP_ASSIGN;
        return ParseOperand(record, BIT_OPERAND, record.opcode);
    case u'S':
        ++m_pos;
        record.opcode = ILOP_S;
        return ParseOperand(record, BIT_OPERAND, record.opcode);
    case u'R':
        ++m_pos;
        record.opcode = ILOP_R;
        return ParseOperand(record, BIT_OPERAND, record.opcode);
    case u'L': record.opcode = conditional(ILOP_L, ILOP_LC); return ParseOperand(record, WORD_OPERAND, record.opcode);
    case u'T': record.opcode = conditional(ILOP_T, ILOP_TC); return ParseOperand(record, WORD_OPERAND, record.opcode);
    case u'I': record.opcode = conditional(ILOP_I, ILOP_IC); return ParseOperand(record, STEP_OPERAND, record.opcode);
    case u'D': record.opcode = conditional(ILOP_D, ILOP_DC); return ParseOperand(record, STEP_OPERAND, record.opcode);
    case u'+': record.opcode = conditional(ILOP_ADD, ILOP_ADDC); return true;
    case u'-': record.opcode = conditional(ILOP_SUB, ILOP_SUBC); return true;
    case u'*': record.opcode = conditional(ILOP_MUL, ILOP_MULC); return true;
    case u'/': record.opcode = conditional(ILOP_DIV, ILOP_DIVC); return true;
    case u'>':
        if (next == u'>') {
            // Steps onto the second character only; conditional steps over that one and looks for
            // the C, so both >>4 and >>C 4 are read.
            ++m_pos;
            record.opcode = conditional(ILOP_SRD, ILOP_SRDC);
            return ReadNumber(record.value);
        }
        // The longer forms are tested by their second character, and >< is the spelling for not
        // equal.
        m_pos += (next == u'=' || next == u'<') ? 2 : 1;
        record.opcode = next == u'=' ? ILOP_GE : next == u'<' ? ILOP_NE : ILOP_GT;
        return true;
    case u'<':
        if (next == u'<') {
            ++m_pos;
            record.opcode = conditional(ILOP_SLD, ILOP_SLDC);
            return ReadNumber(record.value);
        }
        m_pos += next == u'=' ? 2 : 1;
        record.opcode = next == u'=' ? ILOP_LE : ILOP_LT;
        return true;
    case u':':
        ++m_pos;
        record.opcode = ILOP_LABEL;
        return ParseLabel(record, true);
    default: return Fail(IL_ERR_UNKNOWN_INSTRUCTION);
    }
}

// The order of the tries matters: K and T are name characters too, so constants and timers must be
// tested before variables, or KD5 would be taken for a name. An address is what remains when no
// name begins here.
bool Compiler::ParseOperand(ILInstruction& record, OperandClass cls, uint8_t opcode) {
    SkipBlanks();
    if (AtEnd()) return Fail(IL_ERR_OPERAND_NUMBER);
    const bool storing = opcode == ILOP_T || opcode == ILOP_TC || cls == STEP_OPERAND;
    const char16_t c = Peek();

    if (c == u'K' || c == u'k') {
        if (storing) {
            // A store names a variable; K begins its name.
            const int v = ParseVariable(record, cls != STEP_OPERAND);
            if (v <= 0) {
                // Drops the error kept by ParseVariable, as Fail would otherwise hold on to it and
                // the new code would be lost.
                m_error = 0;
                return Fail(IL_ERR_WRONG_OPERAND);
            }
            return cls == STEP_OPERAND ? ParseStep(record) : true;
        }
        const size_t start = m_pos;
        const UINT lineBefore = m_line;
        UINT constantError = 0;
        // In "L Kettle" the second letter is no constant type, so the result is 0 and the word is
        // tried as a variable. If that fails too, the constant's error is the one reported.
        const int k = ParseConstant(record, constantError);
        if (k > 0) return true;
        if (k < 0) return false;  // a constant of the wrong mode
        // Not a constant after all: the word may be a variable's name.
        m_pos = start;
        m_line = lineBefore;
        // The fresh record has lost its opcode, so it is put back from the argument.
        record = ILInstruction{};
        record.opcode = opcode;
        const int v = ParseVariable(record, true);
        if (v > 0) return true;
        m_error = 0;
        return Fail(constantError);
    }
    if ((c == u'T' || c == u't') && RestOfLineIsTimer()) return ParseTimer(record, opcode);

    const int v = ParseVariable(record, cls != STEP_OPERAND);
    if (v < 0) return false;
    if (v > 0) return cls == STEP_OPERAND ? ParseStep(record) : true;
    return ParseAddress(record, cls);
}

// Reads K, a type letter (D decimal, H hexadecimal, F floating point) and the digits. Results of 0
// leave m_error alone and put the reason in constantError, so the caller can still try a variable
// name.
int Compiler::ParseConstant(ILInstruction& record, UINT& constantError) {
    const char16_t type = Upper(Peek(1));
    m_pos += 2;
    if (type != u'D' && type != u'H' && type != u'F') {
        constantError = IL_ERR_CONSTANT_TYPE;
        return 0;
    }
    SkipLineBlanks();
    const size_t start = m_pos;
    if (type == u'H') {
        while (!AtEnd() && (IsDigit(Peek()) || (Upper(Peek()) >= u'A' && Upper(Peek()) <= u'F'))) ++m_pos;
    } else {
        if (Peek() == u'-') ++m_pos;
        bool point = false;
        while (!AtEnd() && (IsDigit(Peek()) || (type == u'F' && Peek() == u'.' && !point))) {
            if (Peek() == u'.') point = true;
            ++m_pos;
        }
    }
    const size_t n = m_pos - start;
    std::string digits;
    bool any = false;
    for (size_t p = start; p < m_pos; ++p) {
        digits.push_back(char(m_text[p]));
        // A lone minus sign or point does not count as a number; for H the letters A to F count as
        // digits.
        any = any || IsDigit(m_text[p]) || (type == u'H' && m_text[p] != u'-' && m_text[p] != u'.');
    }
    if (n >= 64) {
        constantError = IL_ERR_CONSTANT_NUMBER;
        return 0;
    }
    if (!any) {
        constantError = IL_ERR_CONSTANT_NUMBER;
        return 0;
    }
    if (type == u'F') {
        // The digits are valid but the mode is wrong, so this is final: -1 stops the caller from
        // trying the word as a name.
        if (!m_floatMode) return (Fail(IL_ERR_FLOAT_IN_INTEGER_MODE), -1);
        record.kind = IL_OPERAND_FLOAT;
        record.SetDouble(std::strtod(digits.c_str(), nullptr));
        return 1;
    }
    if (m_floatMode) return (Fail(IL_ERR_INTEGER_IN_FLOAT_MODE), -1);
    record.kind = IL_OPERAND_INTEGER;
    if (type == u'H') {
        // Hexadecimal is taken as a bit pattern: KHFFFFFFFF gives the same value as KD-1.
        record.value = uint32_t(std::strtoull(digits.c_str(), nullptr, 16));
    } else {
        // Decimal into a signed 32-bit value: out-of-range numbers saturate.
        long long v = std::strtoll(digits.c_str(), nullptr, 10);
        if (v > 0x7FFFFFFFLL) v = 0x7FFFFFFFLL;
        if (v < -0x80000000LL) v = -0x80000000LL;
        record.value = uint32_t(int32_t(v));
    }
    return 1;
}

bool Compiler::ParseTimer(ILInstruction& record, uint8_t opcode) {
    if (opcode != ILOP_A && opcode != ILOP_AN && opcode != ILOP_O && opcode != ILOP_ON && opcode != ILOP_ASSIGN)
        return Fail(IL_ERR_OPERAND_NOT_AVAILABLE);
    ++m_pos;
    record.kind = IL_OPERAND_TIMER;
    if (!ReadNumber(record.value)) return false;
    // Only an assignment carries a preset after the point; the queries end with the timer's
    // number.
    if (opcode != ILOP_ASSIGN) return true;
    SkipLineBlanks();
    if (Peek() != u'.') return Fail(IL_ERR_POINT_SEPARATOR);
    ++m_pos;
    uint32_t preset = 0;
    if (!ReadNumber(preset)) return false;
    if (record.value >= IL_TIMER_COUNT) return Fail(IL_ERR_TIMER_COUNT);
    if (preset > 100000) return Fail(IL_ERR_TIMER_VALUE);
    // With the limit of 100000 the product is at most 10000000 and fits 32 bits. "= T5.20" gives
    // value 5 and second 2000.
    record.second = preset * 100;
    return true;
}

bool Compiler::ParseAddress(ILInstruction& record, OperandClass cls) {
    ++m_pos;  // the character that marks an address
    SkipLineBlanks();
    record.kind = IL_OPERAND_ADDRESS;
    if (!ReadNumber(record.value)) return false;
    if (cls == STEP_OPERAND) return ParseStep(record);
    if (cls != BIT_OPERAND) return true;
    // A bit operand needs its bit, 0 to 7: an address 12.5 gives value 12 and second 5. Word
    // operands have returned above with the number alone.
    if (Peek() != u'.') return Fail(IL_ERR_POINT_SEPARATOR);
    ++m_pos;
    uint32_t bit = 0;
    if (!ReadNumber(bit)) return false;
    if (bit > 7) return Fail(IL_ERR_BIT_NUMBER);
    record.second = bit;
    return true;
}

// The step is mandatory and its point must follow the operand directly: "I Count.5" stores 5 in
// second.
bool Compiler::ParseStep(ILInstruction& record) {
    if (Peek() != u'.') return Fail(IL_ERR_POINT_SEPARATOR);
    ++m_pos;
    return ReadNumber(record.second);
}

int Compiler::ParseVariable(ILInstruction& record, bool allowSelection) {
    const size_t start = m_pos;
    while (Peek() == u'.' && Peek(1) == u'.' && Peek(2) == u'\\') m_pos += 3;
    while (!AtEnd() && IsNameChar(Peek())) {
        // A comment ends the name, as it ends the line.
        if (Peek() == u'/' && Peek(1) == u'/') break;
        ++m_pos;
    }
    if (m_pos == start) return 0;
    const std::u16string name = m_text.substr(start, m_pos - start);
    UINT number = 0;
    auto known = m_variableNumbers.find(name);
    if (known != m_variableNumbers.end()) {
        number = known->second;
    } else {
        // A name is resolved only at its first use, and gets its number only when accepted, so the
        // numbers have no gaps.
        const UINT error = ResolveVariable(CString(name.c_str()));
        if (error) return (Fail(error), -1);
        number = ++m_variableCounter;
        m_variableNumbers.emplace(name, number);
        m_variables[number] = CString(name.c_str());
    }
    record.kind = IL_OPERAND_VARIABLE;
    record.value = number;
    // Marks that no bit was selected; a selection overwrites it.
    record.second = 0xFFFFFFFF;
    if (allowSelection && Peek() == u'.') {
        ++m_pos;
        // Tested here because ReadNumber would skip blanks and line ends and could take a number
        // from further on.
        if (!IsDigit(Peek())) return (Fail(IL_ERR_OPERAND_NUMBER), -1);
        if (!ReadNumber(record.second)) return -1;
    }
    return 1;
}

// 0 when the name is acceptable, else the error code.
UINT Compiler::ResolveVariable(const CString& name) {
    auto lookup = [&](const CString& text) -> CDBVariableObj* {
        rtdb::VariableReference reference;
        // The owner's local references come first, so they hide a database variable of the same
        // name.
        if (m_ilOwner && m_ilOwner->FindILLocalReference(text, reference) && reference.variable)
            return reference.variable;
        if (m_database) return m_database->FindReference(text, FALSE);
        return nullptr;
    };
    const int bracket = name.Find(u'[');
    CDBVariableObj* variable = nullptr;
    if (bracket > 0) {
        CDBVariableObj* array = lookup(name.Left(bracket));
        // If the part before the bracket is no known array, the whole text, brackets included, is
        // looked up as an ordinary name below.
        if (array && array->Type == enum_VAR_TYPE_ARRAY) {
            const int close = name.Find(u']', bracket);
            // An empty index must be refused here: the test below would call it numeric and
            // convert it to 0.
            if (close < 0 || close == bracket + 1) return IL_ERR_VARIABLE_TYPE;
            const CString index = name.Mid(bracket + 1, close - bracket - 1);
            bool numeric = true;
            for (int i = 0; i < index.GetLength(); ++i) numeric = numeric && IsDigit(index[i]);
            if (numeric) {
                // Indexes run from 0: with 10 elements, 9 is accepted and 10 is refused.
                if (std::strtoul(index.ToUtf8().c_str(), nullptr, 10) >= array->Bit)  // the element count
                    return IL_ERR_ARRAY_INDEX_RANGE;
            } else {
                // An index variable is looked up in the database only, and must exist there even
                // when strict is off.
                CDBVariableObj* indexVariable = m_database ? m_database->FindReference(index, FALSE) : nullptr;
                if (!indexVariable || indexVariable->Type == enum_VAR_TYPE_ARRAY ||
                    indexVariable->Type == enum_VAR_TYPE_STRING || indexVariable->Type == enum_VAR_TYPE_STRUCT)
                    return IL_ERR_ARRAY_INDEX;
            }
            return 0;
        }
    }
    variable = lookup(name);
    if (!variable) return m_strict ? UINT(IL_ERR_VARIABLE_NOT_FOUND) : 0u;
    if (variable->Type == enum_VAR_TYPE_STRING) return IL_ERR_VARIABLE_TYPE;
    if (variable->Type == enum_VAR_TYPE_ARRAY) return IL_ERR_VARIABLE_TYPE;  // an array needs its index
    return 0;
}

// Serves jumps and definitions alike. Whichever comes first creates the number, so "JU end" and a
// later ":end" carry the same one, and forward jumps need no second pass. The name must stand on
// the same line and may have up to 127 characters.
bool Compiler::ParseLabel(ILInstruction& record, bool definition) {
    SkipLineBlanks();
    const size_t start = m_pos;
    while (!AtEnd()) {
        const char16_t c = Peek();
        if (IsBlank(c) || c == u',' || (c == u'/' && Peek(1) == u'/')) break;
        ++m_pos;
    }
    const size_t n = m_pos - start;
    if (n == 0) return Fail(IL_ERR_LABEL_NEEDS_NAME);
    if (n >= 128) return Fail(IL_ERR_STRING_TOO_LONG);
    const std::u16string name = m_text.substr(start, n);
    UINT number;
    auto it = m_labelNumbers.find(name);
    if (it == m_labelNumbers.end()) {
        number = m_labelCounter++;
        m_labelNumbers.emplace(name, number);
        m_labels[number] = CString(name.c_str());
    } else {
        number = it->second;
    }
    if (definition) {
        // A second definition is an error, as a jump could not tell which one is meant; repeated
        // jumps are fine and only the first is noted.
        if (m_labelsDefined.count(name)) return Fail(IL_ERR_LABEL_DEFINED);
        m_labelsDefined.emplace(name, true);
    } else if (!m_labelsReferenced.count(name)) {
        m_labelsReferenced.emplace(name, m_line);
        m_referenceOrder.push_back(name);
    }
    record.value = IL_LABEL_MARK;
    record.second = number;
    return true;
}

}  // namespace

// Compiles the text into out and fills the two name tables with the names behind the numbers in
// the records. On failure no partial program is left: the records are emptied, while errorCode and
// errorLine tell what went wrong and where.
bool CompileILText(const CString& text, ILCompileOutput& out, CPropertyBaseUpdater* owner, ILNameTable& variables,
                   ILNameTable& labels, BOOL strict) {
    std::lock_guard guard(g_compileLock);
    out = ILCompileOutput{};
    // This copy is what the compiler refers to, so it has to live until Run has returned.
    const std::u16string source = text.Str();
    Compiler compiler(source, owner, variables, labels, strict != FALSE);
    // The label table names the labels by number for run-time messages; the
    // numbers restart with every compilation.
    labels.clear();
    if (!compiler.Run(out)) {
        out.records.clear();
        out.errorCode = compiler.Error() ? compiler.Error() : IL_ERR_UNKNOWN_INSTRUCTION;
        out.failed = true;
        return false;
    }
    out.errorLine = 0;
    out.failed = false;
    return true;
}
