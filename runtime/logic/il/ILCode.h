// CILCode: one IL program of a screen, a drawing object or the project: its
// text, the compiled records with the table of variables they use, and,
// while it runs, the interpreter's machine state, timers and per-instruction
// diagnostics. The owner compiles and prepares it and hands it to a logic
// thread (CILLogicThread), which alone executes it.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "runtime/logic/il/ILCompiler.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CArchive;
class CDBVariablePlusBit;
namespace markup {
class CMarkupArchive;
}

// One timer slot: state (0 idle, 1 running, 2 elapsed) and the start tick.
struct ILTimerSlot {
    uint8_t state = 0;
    uint8_t reserved[3] = {};
    uint32_t start = 0;
};
static_assert(sizeof(ILTimerSlot) == 8, "timer slots are stored in the run-state XML");

// What one instruction left behind, written after each execution.
struct ILDebugRecord {
    int32_t acc1 = 0;
    int32_t acc2 = 0;
    uint8_t logic = 0;  // RLO or OR memory
    uint8_t reserved9[7] = {};
    double float1 = 0;
    double float2 = 0;
    uint8_t status = 0;  // last operand status
    uint8_t floating = 0;
    uint8_t usedTimer = 0;
    uint8_t reserved35 = 0;
    uint32_t timerStart = 0;
    uint32_t timerPreset = 0;
    uint8_t timerState = 0;
    uint8_t reserved45[3] = {};
    uint32_t sliceTick = 0;
    uint32_t reserved52 = 0;
};
static_assert(sizeof(ILDebugRecord) == 56, "debug records are stored in the run-state XML");

// Status byte bits.
enum : uint8_t {
    IL_STATUS_FLOAT = 0x02,
    IL_STATUS_RLO = 0x04,
    IL_STATUS_BRACKET0 = 0x08,  // levels 1 and 2 follow
    IL_STATUS_OR_MEMORY = 0x40,
    IL_STATUS_FIRST_CHECK = 0x80,
};
// Flags byte bits.
enum : uint8_t {
    IL_FLAG_STOPPED = 0x01,
    IL_FLAG_TIMER = 0x02,
};
// Pending logic combinations.
enum : uint8_t { IL_COMBINE_AND = 10, IL_COMBINE_OR = 11 };

struct ILMachine {
    uint32_t index = 0;
    int32_t acc1 = 0, acc2 = 0;
    double float1 = 0, float2 = 0;
    uint8_t status = 0;
    uint8_t flags = 0;
    uint32_t timerStart = 0, timerPreset = 0;
    uint8_t timerState = 0;
    uint8_t operandStatus = 0;  // 2: the instruction had none
    uint8_t pending = 0;
    uint8_t bracketCombine[3] = {};
    uint8_t bracketOrMemory[3] = {};
    uint32_t depth = 0;
    uint32_t time = 0, fast = 0, slow = 0;
    uint32_t budget = 100;
    uint32_t current = 0;
    uint32_t scanStart = 0;
};

class CILCode : public CPropertyBaseUpdater, public CObject {
    DECLARE_DYNAMIC(CILCode)
public:
    CILCode();
    ~CILCode() override;

    // ---- The property owner: the program speaks for its owner.
    int GetObjectInfo(CString& name, CString& typeText, BOOL noMarker) override;
    int GetStateImage() override { return -1; }
    void Remove(BOOL, BOOL) override {}
    CWdeDoc* GetProjectDoc() override;

    // Copies the text and the selection; the compiled form is dropped.
    void CopyFrom(const CPropertyBaseUpdater& source) override;
    void FreeCompiledCode();
    // Releases every variable link with its in-use mark and forgets the
    // jump targets. Only when no logic thread executes the program.
    void ClearVariableLinks();
    // Compiles the text unless compiled records loaded with the settings can
    // be used (the project's build is known); errors are logged (866).
    void Compile(CPropertyBaseUpdater* owner, BOOL strict);
    // Compiles strictly, binds the variables and resets the machine; FALSE
    // when the program must not run.
    BOOL PrepareRun(CPropertyBaseUpdater* owner);

    // ---- Persistence.
    void SerializeXML(markup::CMarkupArchive& ar);
    void Serialize(CArchive& ar) override;
    // The run state for a remote viewer: error flag, statistics, debug
    // records and timers.
    void SerializeRunStateXML(markup::CMarkupArchive& ar);

    // ---- Data.
    CString ILCode;
    LONG StartSel = 0, SelLength = 0;
    ILNameTable Variables;
    ILNameTable Labels;
    std::vector<ILInstruction> Records;
    std::vector<ILDebugRecord> Debug;
    std::unique_ptr<ILTimerSlot[]> Timers;  // IL_TIMER_COUNT slots once prepared
    ILMachine Machine;
    CPropertyBaseUpdater* Owner = nullptr;
    // Variable number -> the bound link; the records' cache field holds the
    // number, the link is found here.
    std::map<UINT, std::unique_ptr<CDBVariablePlusBit>> Links;
    // Label number -> record index, filled on the first jump.
    std::map<UINT, UINT> JumpCache;

    bool IsStopped() const { return (Machine.flags & IL_FLAG_STOPPED) != 0; }
    UINT GetRecordCount() const { return UINT(Records.size()); }

    // The owner's name and type for the lines that report the program's
    // faults, the type followed by the file of the code.
    void GetOwnerInfo(CString& name, CString& typeText);
    static void GetOwnerInfoOf(CPropertyBaseUpdater* owner, CString& name, CString& typeText);
};
