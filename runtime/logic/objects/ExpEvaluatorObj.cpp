// The evaluating and the parsing engine of the expression manager.
#include "platform/platform.h"

#include "runtime/logic/objects/ExpEvaluatorObj.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/RuntimeServices.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/SetGetVarInUseCmd.h"
#include "runtime/rtdb/VariableCmdTarget.h"

namespace {
// The prototype below repeats this function's first line word for word, since Setup loads the one
// and makes the module instance from the other. Change both together, along with the VTS_PBSTR
// argument in EvaluateText, which answers to ByRef Expr As String.
const char16_t kEvaluateCode[] =
    u"Function Evaluate(ByRef Expr As String) As Variant\r\n\tEvaluate = Eval(Expr)\r\nEnd Function\r\n";
const char16_t kEvaluatePrototype[] = u"Function Evaluate(ByRef Expr As String) As Variant";
}  // namespace

// ---- CEvaluatorObj --------------------------------------------------------------------------

CEvaluatorObj::~CEvaluatorObj() {
    // This body runs before the base class's destructor, so the module instance and the two
    // database objects are given back while the engine wrapper is still whole.
    m_handler.ReleaseDispatch();
    for (IDispatch*& d : m_objects)
        if (d) {
            d->Release();
            d = nullptr;
        }
}

// Without an engine Setup returns early and m_handler stays empty, so EvaluateText later yields an
// empty value instead of throwing. A null database only leaves out the variable objects and script
// names; Eval still works on constants.
void CEvaluatorObj::Setup(CDBVariableDoc* database, CPropertyBaseUpdater* owner) {
    CreateEngine();
    if (!HasEngine()) return;
    SetBoolProperty(basic_dispid::kHostOption, TRUE);
    SetStringProperty(basic_dispid::kDisabledCommands, u"AppActivate AboutWinWrapBasic Shell ShowPopupMenu");
    SetCode(kEvaluateCode);
    if (database) {
        m_objects[0] = CDBVariableDoc::CreateDBAutomationObject(database, owner);
        m_objects[1] = CDBVariableDoc::CreateVariableAutomationObject(database, owner);
        for (IDispatch* d : m_objects)
            if (d) AddExtension(u"", d);
        database->RegisterScriptVariables();
        for (POSITION p = database->ScriptNames.GetStartPosition(); p;) {
            CString name;
            void* slot = nullptr;
            database->ScriptNames.GetNextAssoc(p, name, slot);
            // The map holds the address of an interface pointer, not the pointer itself, hence the
            // second dereference. Names whose slot or object is null are skipped.
            IDispatch* object = slot ? *static_cast<IDispatch**>(slot) : nullptr;
            if (object) AddExtension(name, object);
        }
    }
    m_handler.AttachDispatch(CreateModuleInstance(kEvaluatePrototype));
    SetEnabled(TRUE);
}

void CEvaluatorObj::EvaluateText(const CString& text, VARIANT* result) {
    // Whatever the VARIANT held is overwritten without being freed, so the caller must pass one
    // that owns nothing.
    VariantInit(result);
    if (!m_handler.m_lpDispatch) return;
    // Allocated with its length, then passed by address. It must be freed on both paths, because
    // an engine error leaves this method as an exception.
    BSTR expr = SysAllocStringLen(text.GetString(), static_cast<UINT>(text.GetLength()));
    try {
        InvokeScriptFunction(m_handler, result, VTS_PBSTR, &expr);
    } catch (...) {
        SysFreeString(expr);
        throw;
    }
    SysFreeString(expr);
}

void CEvaluatorObj::ErrorAlert() {
    try {
        CString text;
        GetErrorText(text);
        if (text.IsEmpty()) return;
        // EvaluateValue reads this flag after the call and discards the result when it is set;
        // Begin clears it again. It is set before the offset is looked at, so an error without an
        // offset still counts as a failure although nothing is logged here.
        m_errorReported = 1;
        if (text.Find(u"User pressed cancel.") >= 0) {
            // A cancel switches the engine back on and leaves no log entry, but the flag above
            // stays set, so the value is still discarded.
            SetEnabled(TRUE);
            return;
        }
        const SHORT offset = GetErrorOffset();
        if (offset == -1) return;
        CString code;
        GetCode(code);
        GetGlobalData().LogSystemMessage(186, -1, code, text, static_cast<UINT>(GetErrorLine() - 1),
                                         static_cast<UINT>(offset));
    } catch (CException* e) {
        e->Delete();
    }
}

// ---- CParserVarUsedObj ----------------------------------------------------------------------

CParserVarUsedObj::~CParserVarUsedObj() {
    // The recorder empties its list when it goes: it must go first.
    if (m_recorderDispatch) m_recorderDispatch->Release();
    if (m_inUseDispatch) m_inUseDispatch->Release();
}

void CParserVarUsedObj::Setup() {
    CreateEngine();
    if (!HasEngine()) return;
    if (GetGlobalData().m_bBasicScriptTrace) InitOptions();
    SetBoolProperty(basic_dispid::kHostOption, TRUE);
    AddExtension(u"{F9F791A6-DA52-4B04-BC86-DC4A9215C408}#2.0#0#}", nullptr);
    AddExtension(u"$Feature ExtensionCache False", nullptr);
    // Without a database there are no recording objects, so ParseUsedVariables leaves an empty
    // list.
    if (!m_database) return;
    m_recorder = new CVariableCmdTarget(m_database);
    m_recorder->CollectNames = 1;
    m_recorder->CollectedNames = &m_usedNames;
    m_recorderDispatch = m_recorder->GetLateBound();
    m_inUseCmd = new CSetGetVarInUseCmd;
    m_inUseCmd->Database = m_database;
    // Recorder and command write into the same list, which belongs to this object; both hold only
    // its address.
    m_inUseCmd->Names = &m_usedNames;
    m_inUseCmd->EnableAutomation();
    // FALSE adds no reference, so the single Release in the destructor gives back the one the
    // command was created with.
    m_inUseDispatch = m_inUseCmd->GetIDispatch(FALSE);
    AddExtension(u"", m_recorderDispatch);
    AddExtension(u"", m_inUseDispatch);
}

void CParserVarUsedObj::ParseUsedVariables(const CString& text) {
    // Emptied before the engine check, so a failed parse never shows the names of the previous
    // text.
    m_usedNames.RemoveAll();
    if (m_recorder) m_recorder->CollectedNames = &m_usedNames;
    if (!HasEngine()) return;
    try {
        // Text with a line break is loaded as code first, and joined into one line and evaluated
        // only if it does not compile. EvaluatePlain passes text already flattened, so its calls
        // take the single-line way.
        if (text.FindOneOf(u"\r\n") < 0) {
            Evaluate(text);
        } else {
            SetCode(text);
            if (!GetBoolProperty(basic_dispid::kCodeCompiled)) {
                CString flat = text;
                flat.Replace(u'\r', u' ');
                flat.Replace(u'\n', u' ');
                Evaluate(flat);
            }
        }
    } catch (CException* e) {
        // Only the names it touched matter, not whether it computes.
        e->Delete();
    }
}

void CParserVarUsedObj::DebugTrace(LPCTSTR text) {
    CGlobalData& g = GetGlobalData();
    if (!g.m_bBasicScriptTrace) return;
    // The pointer is loaded once, so the test and the call use the same window even if another
    // thread changes it in between.
    if (IOutputWindow* out = g.m_pOutputWnd.load()) out->AddPageLine(IDS_PAGE_SCRIPT_TRACE, CString(text), -1);
}

// Returns 0 when the code was found and 1 otherwise. Only names with a leading '*' are looked up,
// without the star: "*Tools" asks for the script "Tools". On failure the code is left empty.
SHORT CParserVarUsedObj::ReadMacro(LPCTSTR name, CString& code) {
    code.Empty();
    if (!name || name[0] != u'*' || !m_database) return 1;
    CString text;
    if (!LookupScriptResourceCode(m_database->GetProjectDoc(), CString(name + 1), text)) return 1;
    code = text;
    return 0;
}
