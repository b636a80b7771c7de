// The instruction-list (IL) language: the 32-byte instruction record that
// the compiler writes and the interpreter executes, the opcodes, the error
// codes, and CompileILText, which turns a program text into the records and
// the table of variables it uses.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

class CPropertyBaseUpdater;

// One compiled instruction, one per source line. The layout is stored in the
// owners' settings and archives (desktop-editor files), so it never changes.
struct ILInstruction {
    uint8_t opcode = 0;  // 0: no instruction on this line
    uint8_t reserved1 = 0;
    uint16_t kind = 0;  // ILOperandKind
    uint32_t reserved4 = 0;
    uint32_t value = 0;  // variable number, byte address, timer, integer constant, shift count
    uint32_t valueHigh = 0;  // high half of a floating constant (bytes 8-15 hold the double)
    uint32_t second = 0;  // bit/element (0xFFFFFFFF none), timer preset ms, step, label number
    uint32_t reserved20 = 0;
    // Run-time cache of the resolved variable: the variable number whose
    // link the program holds, never a pointer (the field stays 32 bits wide
    // in stored records). 0 until the first use in a run.
    uint32_t link = 0;
    uint32_t reserved28 = 0;

    double GetDouble() const {
        double d;
        std::memcpy(&d, &value, sizeof d);
        return d;
    }
    void SetDouble(double d) { std::memcpy(&value, &d, sizeof d); }
};
static_assert(sizeof(ILInstruction) == 32, "the IL record is a stored format");

enum ILOperandKind : uint16_t {
    IL_OPERAND_ADDRESS = 0,
    IL_OPERAND_VARIABLE = 12,
    IL_OPERAND_TIMER = 13,
    IL_OPERAND_FLOAT = 24,
    IL_OPERAND_INTEGER = 25,
};

// The number of timer slots of a program; numbers at or above it read 0.
constexpr UINT IL_TIMER_COUNT = 999;
// The label instructions carry this constant at offset 8.
constexpr uint32_t IL_LABEL_MARK = 19;

enum ILOpcode : uint8_t {
    ILOP_NONE = 0,
    ILOP_AN = 8,
    ILOP_ON = 9,
    ILOP_A = 10,
    ILOP_O = 11,
    ILOP_ASSIGN = 12,
    ILOP_S = 13,
    ILOP_R = 14,
    ILOP_L = 15,
    ILOP_T = 16,
    ILOP_EQ = 17,
    ILOP_LE = 18,
    ILOP_LT = 19,
    ILOP_GE = 20,
    ILOP_GT = 21,
    ILOP_NE = 22,
    ILOP_LC = 23,
    ILOP_TC = 24,
    ILOP_I = 25,
    ILOP_D = 26,
    ILOP_IC = 27,
    ILOP_DC = 28,
    ILOP_ADD = 29,
    ILOP_SUB = 30,
    ILOP_ADDC = 31,
    ILOP_SUBC = 32,
    ILOP_SRD = 33,
    ILOP_SLD = 34,
    ILOP_OR_ALONE = 35,
    ILOP_SRDC = 36,
    ILOP_SLDC = 37,
    ILOP_OW = 38,
    ILOP_AW = 39,
    ILOP_XOW = 40,
    ILOP_KEW = 41,
    ILOP_OWC = 42,
    ILOP_AWC = 43,
    ILOP_XOWC = 44,
    ILOP_KEWC = 45,
    ILOP_BCD = 46,
    ILOP_BCDC = 47,
    ILOP_DCB = 48,
    ILOP_DCBC = 49,
    ILOP_MUL = 50,
    ILOP_DIV = 51,
    ILOP_MULC = 52,
    ILOP_DIVC = 53,
    ILOP_SIN = 60,
    ILOP_COS = 61,
    ILOP_TAN = 62,
    ILOP_SINH = 63,
    ILOP_COSH = 64,
    ILOP_TANH = 65,
    ILOP_ASIN = 66,
    ILOP_ACOS = 67,
    ILOP_ATAN = 68,
    ILOP_EXP = 70,
    ILOP_POW = 71,
    ILOP_LN = 72,
    ILOP_LOG = 73,
    ILOP_SQRT = 74,
    ILOP_SINC = 75,
    ILOP_SQRTC = 88,
    ILOP_TAK = 90,
    ILOP_TAKC = 91,
    ILOP_FLOAT = 95,
    ILOP_INT = 96,
    ILOP_BEC = 100,
    ILOP_BE = 101,
    ILOP_SWAPBC = 105,
    ILOP_SWAPB = 106,
    ILOP_SWAPWC = 107,
    ILOP_SWAPW = 108,
    ILOP_LABEL = 113,
    ILOP_JC = 114,
    ILOP_JU = 115,
    ILOP_AND_OPEN = 118,
    ILOP_OR_OPEN = 119,
    ILOP_CLOSE = 120,
    ILOP_INC = 130,
    ILOP_DEC = 131,
};

// Compile error codes: string-table identifiers of their texts.
enum : UINT {
    IL_ERR_MEMORY = 862,
    IL_ERR_UNKNOWN_INSTRUCTION = 1000,
    IL_ERR_WRONG_OPERAND = 1001,
    IL_ERR_OPERAND_NOT_AVAILABLE = 1002,
    IL_ERR_OPERAND_NUMBER = 1007,
    IL_ERR_POINT_SEPARATOR = 1008,
    IL_ERR_BIT_NUMBER = 1009,
    IL_ERR_VARIABLE_NOT_FOUND = 1010,
    IL_ERR_STRING_TOO_LONG = 1018,
    IL_ERR_LABEL_NEEDS_NAME = 1027,
    IL_ERR_LABEL_DEFINED = 1028,
    IL_ERR_VARIABLE_TYPE = 1104,
    IL_ERR_INSTRUCTION_COMPLETE = 1105,
    IL_ERR_INTEGER_IN_FLOAT_MODE = 1106,
    IL_ERR_FLOAT_IN_INTEGER_MODE = 1107,
    IL_ERR_OPEN_PARENTHESIS = 1108,
    IL_ERR_CLOSE_WITHOUT_OPEN = 1109,
    IL_ERR_PARENTHESIS_LEVEL = 1110,
    IL_ERR_LABEL_NOT_DEFINED = 1119,
    IL_ERR_CONSTANT_NUMBER = 1200,
    IL_ERR_CONSTANT_TYPE = 1201,
    IL_ERR_TIMER_VALUE = 1203,
    IL_ERR_TIMER_COUNT = 1320,
    IL_ERR_ARRAY_INDEX_RANGE = 1419,
    IL_ERR_ARRAY_INDEX = 1421,
};

// Variable number (from 1) -> name as written; label number -> name.
using ILNameTable = std::map<UINT, CString>;

struct ILCompileOutput {
    std::vector<ILInstruction> records;
    UINT errorLine = 0;
    UINT errorCode = 0;
    bool failed = true;
};

// Compiles the text. owner resolves the variables (its own local ones first,
// then its project's database; see IILCodeOwner); strict: every variable must
// exist. variables receives the numbers of the names; labels the label names
// by number. Compilations are serialised by one process-wide lock. True on
// success; on failure the records are empty and the code and line are set.
bool CompileILText(const CString& text, ILCompileOutput& out, CPropertyBaseUpdater* owner, ILNameTable& variables,
                   ILNameTable& labels, BOOL strict);
