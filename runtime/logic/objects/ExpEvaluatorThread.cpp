// The expression manager: registration on the caller's thread, the first
// evaluation and every re-evaluation on the manager's own thread.
#include "platform/platform.h"

#include "runtime/logic/objects/ExpEvaluatorThread.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/logic/objects/ExpEvaluatorObj.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/ExpressionRegistrar.h"
#include "runtime/foundation/ParserPool.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win32/Thread.h"

#include <algorithm>
#include <chrono>

namespace {

// The placeholders must fit the arguments of the log calls: LogError passes the error first and
// the expression second for 132, while ErrorAlert passes code, error, line and offset for 186.
const StringResource kExpressionStrings[] = {
    {132, u"The '%s' error has been caught evaluating the expression '%s'"},
    {186, u"The Expression '%s' has reported the error '%s' at line %u offset %u"},
    {1421, u"Array index not valid"},
    {1452, u"Array index out of range. (%s)"},
    {10018, u"Expression Evaluator"},
};

void RegisterExpressionStrings() {
    // Both constructors come here, and every project with expressions makes its own manager, so
    // the table is registered just once per process.
    static std::once_flag once;
    std::call_once(once, [] { RegisterStringResources(kExpressionStrings); });
}

// Letters, digits, '\', '_' and ':' only: a plain name, never an expression.
bool IsPlainName(const CString& text) {
    // Characters from 0x80 up count as letters. "Motor\Speed_1" is a plain name; "a+1" and
    // "Arr[i]" are not, because of '+' and '['. Empty text passes as plain too.
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text[i];
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0x80;
        if (!letter && !(c >= u'0' && c <= u'9') && c != u'\\' && c != u'_' && c != u':') return false;
    }
    return true;
}

// Each break character becomes one blank, so the length and the positions in the text stay the
// same: "a\r\n+b" turns into "a", two blanks and "+b".
CString Flatten(const CString& text) {
    CString flat = text;
    flat.Replace(u'\r', u' ');
    flat.Replace(u'\n', u' ');
    return flat;
}

CString ExceptionText(CException* e) {
    char16_t text[512] = {};
    if (e && e->GetErrorMessage(text, 512)) return CString(text);
    return CString(u"No error message is available.");
}

bool SameValue(const VARIANT& a, const VARIANT& b) {
    // Null and empty count as equal to each other and as different from any real value. Beyond
    // that the types must match, so a long 1 and a double 1.0 are different here.
    const bool nullA = a.vt == VT_NULL || a.vt == VT_EMPTY, nullB = b.vt == VT_NULL || b.vt == VT_EMPTY;
    if (nullA || nullB) return nullA && nullB;
    if (a.vt != b.vt) return false;
    return VarCmp(const_cast<VARIANT*>(&a), const_cast<VARIANT*>(&b), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
}

}  // namespace

// One registration handed to the manager's thread and answered there. A
// registrar that gave up marks it abandoned; the thread then skips it.
struct CExpEvaluatorThread::Request {
    // The request owns its value: EvaluateValue or GetValue fills it on the manager's thread, and
    // the last holder of the request clears it.
    Request() { VariantInit(&value); }
    ~Request() { VariantClear(&value); }
    CString text;
    // Null for a plain expression. Otherwise the text has the form array[index], and the
    // template's ElementType becomes the type of the computed variable.
    CDBVariableObj* arrayTemplate = nullptr;
    // The first value, written into the computed variable once it is made.
    VARIANT value;
    bool hasValue = false;
    std::vector<CDBVariableObj*> used;
    // "array|index" for an indexed text, empty for a plain one. Reevaluate tells the two kinds
    // apart by it.
    CString indexKey;
    // 0 rejects the text. 1 accepts it, but only if the used variables are not empty either.
    int answer = 0;
    // Guards the three flags below. The other results are written before done is set and read by
    // the registrar only after it has seen done, so they need no lock of their own.
    std::mutex lock;
    std::condition_variable changed;
    bool done = false, abandoned = false, cancelled = false;
};

IMPLEMENT_DYNCREATE(CExpEvaluatorThread, CSafeWinThreadPointer)

BEGIN_THREAD_MESSAGE_MAP(CExpEvaluatorThread, CSafeWinThreadPointer)
ON_THREAD_MESSAGE(WM_EXP_EVALUATE_PLAIN, OnEvaluatePlain)
ON_THREAD_MESSAGE(WM_EXP_EVALUATE_INDEXED, OnEvaluateIndexed)
END_THREAD_MESSAGE_MAP()

CExpEvaluatorThread::CExpEvaluatorThread() { RegisterExpressionStrings(); }

CExpEvaluatorThread::CExpEvaluatorThread(CWdeDoc* document, CDBVariableDoc* database)
    : Document(document), Database(database) {
    RegisterExpressionStrings();
}

// ExitInstance has normally emptied the tables already, and a second ReleaseAll finds nothing to
// do. The call matters for a manager whose thread never ran.
CExpEvaluatorThread::~CExpEvaluatorThread() { ReleaseAll(); }

int CExpEvaluatorThread::GetObjectInfo(CString& name, CString& typeText, BOOL) {
    name = LoadStringResource(10018);
    typeText = name;
    return 52;
}

bool CExpEvaluatorThread::IsBusy() {
    std::lock_guard guard(m_queueLock);
    // The flag stays set while the last change taken from the queue is still being evaluated, so
    // an empty queue alone does not mean idle.
    return m_queuePosted || !m_changeQueue.empty();
}

bool CExpEvaluatorThread::HasPendingRegistrations() {
    std::lock_guard guard(m_pendingLock);
    return !m_pending.empty();
}

bool CExpEvaluatorThread::WaitReady(DWORD timeoutMs) {
    std::unique_lock guard(m_readyLock);
    // Ready means that InitInstance got through, not that it succeeded: it sets the flag on
    // failure as well.
    return m_readyChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_ready; });
}

// ---- registration ----------------------------------------------------------------------------

CDBVariableObj* CExpEvaluatorThread::RegisterExpression(const CString& text, CDBVariableObj* arrayTemplate) {
    {
        std::lock_guard guard(m_rejectLock);
        // A rejected text is answered here at once from then on, without another trip to the
        // manager's thread.
        if (m_rejected.Find(text)) return nullptr;
    }
    {
        std::lock_guard guard(m_tableLock);
        auto it = m_computedVariables.find(text);
        if (it != m_computedVariables.end()) return it->second;
    }
    auto reject = [&] {
        std::lock_guard guard(m_rejectLock);
        // Looked up again because another thread may have added the same text since the check at
        // the top.
        if (!m_rejected.Find(text)) m_rejected.AddTail(text);
    };
    if (text.IsEmpty() || IsPlainName(text)) {
        reject();
        return nullptr;
    }
    // The manager's own lookups never register: it would wait for itself.
    if (GetCurrentThreadId() == m_nThreadID || !Database || m_stopping) return nullptr;

    // One registration at a time. The table is searched again under this lock, because the thread
    // that held it before may have registered the very same text.
    std::unique_lock one(m_registerLock);
    {
        std::lock_guard guard(m_tableLock);
        auto it = m_computedVariables.find(text);
        if (it != m_computedVariables.end()) return it->second;
    }
    LowerPriorityWhileBusy();
    // Shared, because either side may let go first: the registrar after its timeout, the manager's
    // thread after its answer.
    auto request = std::make_shared<Request>();
    request->text = text;
    request->arrayTemplate = arrayTemplate;
    {
        std::lock_guard guard(m_pendingLock);
        // Tested under the lock under which CancelRegistrations takes the list. A request is
        // therefore either refused here or found there and woken; none can slip between and wait
        // out its full timeout.
        if (m_refuseRegistrations) return nullptr;
        m_pending.push_back(request);
    }
    // The message carries a heap copy of the shared pointer. TakeRequest deletes it on the other
    // side; if the post fails, it is deleted here.
    auto* posted = new std::shared_ptr<Request>(request);
    bool answered = false, cancelled = false;
    if (PostThreadMessage(arrayTemplate ? WM_EXP_EVALUATE_INDEXED : WM_EXP_EVALUATE_PLAIN, 0,
                          reinterpret_cast<LPARAM>(posted))) {
        std::unique_lock wait(request->lock);
        // The condition is also tested before the first wait, so an answer given between the post
        // and this line is not lost.
        request->changed.wait_for(wait, std::chrono::milliseconds(RegisterTimeoutMs),
                                  [&] { return request->done || request->cancelled; });
        answered = request->done;
        // An answer that came in wins over a cancel. Marking the request abandoned under its lock
        // makes TakeRequest skip it; if the evaluation has already begun, it runs on and its
        // result is dropped with the request.
        cancelled = request->cancelled && !answered;
        if (!answered) request->abandoned = true;
    } else {
        delete posted;
    }
    {
        std::lock_guard guard(m_pendingLock);
        // After a cancel the list was already swapped empty, and this finds nothing.
        std::erase(m_pending, request);
    }
    // A stop is no verdict on the text: it is not rejected.
    if (cancelled) return nullptr;
    // A constant such as "1+2" comes back with answer 1 but no used variables and is rejected as
    // well: nothing could ever trigger its re-evaluation. A timeout also rejects the text for
    // good, so later calls do not wait again.
    if (!answered || request->answer == 0 || request->used.empty()) {
        if (!answered) GetGlobalData().LogSystemText(u"The expression '" + text + u"' was not evaluated in time", 2);
        reject();
        return nullptr;
    }
    // The computed variable is made only for a text that is an expression,
    // so a rejected text leaves nothing behind in the database.
    const BYTE type = arrayTemplate ? arrayTemplate->ElementType : BYTE(enum_VAR_TYPE_DOUBLE);
    CDBVariableObj* variable = Database->CreateDynamicVariable(text, u"EXP", type, FALSE, 0);
    if (!variable) {
        reject();
        return nullptr;
    }
    // There may be no first value, since a plain expression is accepted even when its first
    // evaluation failed. The variable then gets its value from a later re-evaluation.
    if (request->hasValue) variable->SetValue(&request->value, this, FALSE);
    // An indexed text also depends on its own computed variable, so that a value written to that
    // variable reaches the array element (see Reevaluate).
    if (arrayTemplate) request->used.push_back(variable);
    std::lock_guard guard(m_tableLock);
    for (CDBVariableObj* used : request->used) {
        // ReleaseAll undoes this once for each entry of m_usedVariables, so the list stored below
        // must be the same one.
        used->SetInUse(TRUE, this, 0, nullptr, TRUE);
        // Queues one re-evaluation to catch up with changes made between the first evaluation and
        // SetInUse. The table lock is held to the end of the method, so OnIdle cannot look up the
        // dependents before they are entered. This fixes the order of the locks: table first, then
        // queue.
        OnVariableChanged(used, nullptr);
    }
    m_usedVariables[text] = request->used;
    m_computedVariables[text] = variable;
    m_peakExpressions = std::max(m_peakExpressions, UINT(m_computedVariables.size()));
    if (!request->indexKey.IsEmpty()) m_indexKeys[text] = request->indexKey;
    // The \x01 ends each text in the list; OnIdle cuts the list apart at it.
    const CString entry = text + CString(u"\x01");
    for (CDBVariableObj* used : request->used) {
        CString& list = m_dependents[used];
        if (list.Find(entry) < 0) list += entry;
    }
    return variable;
}

CString CExpEvaluatorThread::GetExpressionVariableName(const CString& text) {
    std::lock_guard guard(m_tableLock);
    auto it = m_computedVariables.find(text);
    // An empty name means that the text is not registered; this never registers it.
    return it != m_computedVariables.end() ? it->second->Name : CString();
}

// ---- the first evaluation --------------------------------------------------------------------

namespace {
// Takes the request out of the message; null when its registrar gave up.
std::shared_ptr<CExpEvaluatorThread::Request> TakeRequest(LPARAM lParam) {
    auto* posted = reinterpret_cast<std::shared_ptr<CExpEvaluatorThread::Request>*>(lParam);
    if (!posted) return nullptr;
    // Takes over the reference and frees the carrier even if the request was abandoned, so a late
    // message leaks nothing.
    std::shared_ptr<CExpEvaluatorThread::Request> request = std::move(*posted);
    delete posted;
    std::lock_guard guard(request->lock);
    return request->abandoned ? nullptr : request;
}

void Answer(CExpEvaluatorThread::Request& request) {
    // Call this only once all results are in the request: as soon as done is set, the registrar
    // may read them.
    std::lock_guard guard(request.lock);
    request.done = true;
    request.changed.notify_all();
}
}  // namespace

void CExpEvaluatorThread::OnEvaluatePlain(WPARAM, LPARAM lParam) {
    if (auto request = TakeRequest(lParam)) {
        EvaluatePlain(*request);
        Answer(*request);
    }
}

void CExpEvaluatorThread::OnEvaluateIndexed(WPARAM, LPARAM lParam) {
    if (auto request = TakeRequest(lParam)) {
        EvaluateIndexed(*request);
        Answer(*request);
    }
}

// Finds the used variables first and the value second. Only the local copy is flattened and
// renamed, as request.text remains the key of the tables.
void CExpEvaluatorThread::EvaluatePlain(Request& request) {
    CString text = Flatten(request.text);
    Database->GetRenamedVariableName(text);
    if (!m_parser) return;
    m_parser->ParseUsedVariables(text);
    if (m_parser->m_usedNames.IsEmpty()) {
        // Evaluated but without variables: used stays empty, and RegisterExpression rejects the
        // text for that.
        request.answer = 1;
        return;
    }
    std::vector<CDBVariableObj*> used;
    for (POSITION p = m_parser->m_usedNames.GetHeadPosition(); p;) {
        CDBVariableObj* variable = Database->GetDynamicVariable(m_parser->m_usedNames.GetNext(p), 255, FALSE);
        if (!variable) {
            // One name without a variable rejects the whole text, and no partial list is handed
            // over.
            request.answer = 0;
            return;
        }
        // Each variable is listed once however often it is named: "a+a" gives just a, and so a
        // single SetInUse.
        if (std::find(used.begin(), used.end(), variable) == used.end()) used.push_back(variable);
    }
    request.used = std::move(used);
    // A failure here does not reject the text. With a divisor that is still 0, for example, the
    // expression is registered without a value and computed again when one of its variables
    // changes.
    request.hasValue = EvaluateValue(text, &request.value, true) != FALSE;
    request.answer = 1;
}

CDBVariableObj* CExpEvaluatorThread::ElementOf(const CString& arrayName, const CString& indexName,
                                               const CString& expression, CDBVariableObj** indexVariable) {
    CDBVariableObj* array = Database->FindReference(arrayName, FALSE);
    CDBVariableObj* index = Database->FindReference(indexName, FALSE);
    // Handed out before the checks, so EvaluateIndexed can tell a missing index variable from one
    // that merely points to no element.
    if (indexVariable) *indexVariable = index;
    // The index must be a defined single value that is not text; only then is its number used.
    if (!array || !index || index->Type == enum_VAR_TYPE_ARRAY || index->Type == enum_VAR_TYPE_STRING ||
        index->Type == enum_VAR_TYPE_STRUCT || !index->Defined) {
        LogError(LoadStringResource(1421), expression);
        return nullptr;
    }
    // The fraction is cut off and the result taken as unsigned: 2.9 gives "Arr[2]", while -1 gives
    // "Arr[4294967295]", which then counts as out of range unless such a variable exists.
    const auto position = static_cast<ULONG>(static_cast<LONG>(index->GetValueAsDouble()));
    CString elementName;
    elementName.Format(u"%s[%lu]", arrayName.GetString(), position);
    CDBVariableObj* element = Database->FindReference(elementName, FALSE);
    if (!element) LogError(FormatResourceString(1452, indexName), expression);
    return element;
}

void CExpEvaluatorThread::EvaluateIndexed(Request& request) {
    CString text = Flatten(request.text);
    Database->GetRenamedVariableName(text);
    // For "Arr[i]" open is 3 and close is 5, the last position. "a[b[c]]" fails because its first
    // ']' is at 5 and the text ends at 6; "Arr[i]+1" fails because text follows the bracket.
    const int open = text.Find(u'['), close = text.Find(u']');
    if (open <= 0 || close < open || close != text.GetLength() - 1) {
        LogError(LoadStringResource(1421), text);
        return;
    }
    const CString arrayName = text.Left(open).Trim(), indexName = text.Mid(open + 1, close - open - 1).Trim();
    CDBVariableObj* array = Database->FindReference(arrayName, FALSE);
    CDBVariableObj* index = nullptr;
    CDBVariableObj* element = ElementOf(arrayName, indexName, text, &index);
    if (!array || !index) return;
    request.used = {array, index};
    // Reevaluate splits this at the first '|': "Arr|i" gives back "Arr" and "i".
    request.indexKey.Format(u"%s|%s", arrayName.GetString(), indexName.GetString());
    // Unlike a plain expression, an indexed one needs its element and a value at registration;
    // without them the answer stays 0 and the text is rejected.
    if (!element) return;
    if (element->GetValue(&request.value, FALSE)) {
        request.hasValue = true;
        request.answer = 1;
    }
}

// ---- evaluation ------------------------------------------------------------------------------

BOOL CExpEvaluatorThread::EvaluateValue(const CString& text, VARIANT* result, bool logAlways) {
    VariantInit(result);
    if (!m_evaluator) return FALSE;
    try {
        m_evaluator->EvaluateText(text, result);
    } catch (CException* e) {
        // The first evaluation logs every error except a stop. Re-evaluations pass logAlways as
        // false and stay silent if ErrorAlert has already reported the error, so it is not logged
        // twice.
        if (!IsBasicStopException(e) && (logAlways || !m_evaluator->m_errorReported)) LogError(ExceptionText(e), text);
        e->Delete();
        VariantClear(result);
        return FALSE;
    }
    // An error the code did not trap was reported by the engine itself.
    if (m_evaluator->m_errorReported) {
        VariantClear(result);
        return FALSE;
    }
    return TRUE;
}

BOOL CExpEvaluatorThread::EvaluateInto(const CString& text, CDBVariableObj* target, const WORD* quality,
                                       bool logAlways) {
    if (!target) return FALSE;
    VARIANT result;
    // On failure the target is not written and keeps its last value and quality.
    if (!EvaluateValue(text, &result, logAlways)) return FALSE;
    const BOOL ok = target->SetValue(&result, this, FALSE, quality);
    VariantClear(&result);
    return ok;
}

void CExpEvaluatorThread::LogError(const CString& error, const CString& expression) {
    GetGlobalData().LogSystemMessage(132, 2, error, expression);
}

void CExpEvaluatorThread::Reevaluate(const CString& text, CDBVariableObj* changed) {
    CDBVariableObj* computed = nullptr;
    CString key;
    {
        // Everything needed is copied out under the lock, and the evaluation runs without it, so a
        // slow expression does not hold up threads that only look up a registered text.
        std::lock_guard guard(m_tableLock);
        auto it = m_computedVariables.find(text);
        if (it == m_computedVariables.end()) return;
        computed = it->second;
        auto k = m_indexKeys.find(text);
        if (k != m_indexKeys.end()) key = k->second;
    }
    // The computed variable takes on the quality of the variable whose change caused the
    // evaluation, so a bad source shows in the result.
    const WORD quality = changed ? changed->GetQuality() : WORD(QUALITY_GOOD);
    if (key.IsEmpty()) {
        CString flat = Flatten(text);
        // Renaming is applied to a copy each time; the text as registered remains the key.
        Database->GetRenamedVariableName(flat);
        EvaluateInto(flat, computed, &quality, false);
        return;
    }
    const int bar = key.Find(u'|');
    CDBVariableObj* element = ElementOf(key.Left(bar), key.Mid(bar + 1), text, nullptr);
    if (!element) return;
    VARIANT elementValue;
    VariantInit(&elementValue);
    if (!element->GetValue(&elementValue, FALSE)) return;
    // The direction depends on who changed. With i = 2, a 7 written to the computed variable goes
    // to Arr[2]; if i becomes 3 or the array changes, the current element is copied into the
    // computed variable instead.
    if (changed == computed) {
        VARIANT written;
        VariantInit(&written);
        // An equal value is not written back, which spares the element a needless change.
        if (computed->GetValue(&written, FALSE) && !SameValue(written, elementValue))
            element->SetValue(&written, this, FALSE);
        VariantClear(&written);
    } else {
        computed->SetValue(&elementValue, this, FALSE, &quality);
    }
    VariantClear(&elementValue);
}

// ---- change handling -------------------------------------------------------------------------

void CExpEvaluatorThread::OnVariableChanged(CDBVariableObj* variable, CPropertyBaseUpdater* changer) {
    // The manager's own writes (computed variables, elements) ask for nothing.
    if (!variable || changer == this) return;
    std::lock_guard guard(m_queueLock);
    // A variable waits in the queue at most once. The value is read only at evaluation, so several
    // quick changes lead to one evaluation with the latest value.
    if (std::find(m_changeQueue.begin(), m_changeQueue.end(), variable) == m_changeQueue.end())
        m_changeQueue.push_back(variable);
    // One wake-up is enough until OnIdle has found the queue empty and cleared the flag.
    if (!m_queuePosted) {
        m_queuePosted = true;
        PostThreadMessage(WM_KICKIDLE, 0, 0);
    }
}

void CExpEvaluatorThread::LowerPriorityWhileBusy() {
    std::lock_guard guard(m_priorityLock);
    if (m_priorityLowered) return;
    // Judge this by the numbers: a saved priority of -1 is replaced by THREAD_PRIORITY_NORMAL,
    // which is 0; from 0 up nothing changes and the flag stays false. While the flag is set,
    // OnIdle also leaves out its pause between evaluations.
    m_savedPriority = GetThreadPriority();
    // Lower numbers run first.
    if (m_savedPriority < THREAD_PRIORITY_NORMAL && SetThreadPriority(THREAD_PRIORITY_NORMAL)) m_priorityLowered = true;
}

void CExpEvaluatorThread::RestorePriority() {
    std::lock_guard guard(m_priorityLock);
    // If setting the priority fails, the flag stays, and the next call tries again.
    if (m_priorityLowered && SetThreadPriority(m_savedPriority)) m_priorityLowered = false;
}

// Handles one changed variable per call. TRUE asks for another idle pass, and waiting messages,
// such as new registrations, get their turn in between.
BOOL CExpEvaluatorThread::OnIdle(LONG count) {
    const BOOL base = CSafeWinThreadPointer::OnIdle(count);
    if (m_stopping) {
        try {
            // A stop waits until neither engine is running code, because ExitInstance deletes both
            // after WM_QUIT.
            if ((m_evaluator && m_evaluator->GetRunState()) || (m_parser && m_parser->GetRunState())) return TRUE;
        } catch (CException* e) {
            e->Delete();
        }
        CWinThread::PostThreadMessage(WM_QUIT, 0, 0);
        return FALSE;
    }
    CDBVariableObj* changed = nullptr;
    {
        std::lock_guard guard(m_queueLock);
        if (m_changeQueue.empty()) {
            // Cleared under the lock that guards the queue, so a change arriving just afterwards
            // sees false and posts a new wake-up.
            m_queuePosted = false;
        } else {
            changed = m_changeQueue.front();
            m_changeQueue.erase(m_changeQueue.begin());
        }
    }
    if (!changed) {
        RestorePriority();
        return base;
    }
    CString texts;
    {
        std::lock_guard guard(m_tableLock);
        auto it = m_dependents.find(changed);
        // A copy, because Reevaluate takes the table lock itself and registrations may extend the
        // list meanwhile.
        if (it != m_dependents.end()) texts = it->second;
    }
    // For "a+b\x01a*2\x01" the first pass takes 0 to 3 and evaluates "a+b"; the second starts at 4
    // and evaluates "a*2"; start then is 8, the length, and the loop ends.
    for (int start = 0; start < texts.GetLength();) {
        int end = texts.Find(u'\x01', start);
        if (end < 0) end = texts.GetLength();
        if (!m_priorityLowered && EvaluationPauseMs) Sleep(EvaluationPauseMs);
        Reevaluate(texts.Mid(start, end - start), changed);
        start = end + 1;
    }
    {
        std::lock_guard guard(m_queueLock);
        // The flag is kept while changes remain, since the TRUE returned here already brings the
        // next pass.
        if (!m_changeQueue.empty()) return TRUE;
        m_queuePosted = false;
    }
    RestorePriority();
    return base;
}

// ---- life cycle ------------------------------------------------------------------------------

BOOL CExpEvaluatorThread::InitInstance() {
    plat::SetThreadName("shmi-expeval");
    CSafeWinThreadPointer::InitInstance();
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        // Logged, not a message box: nobody may be there to close it.
        GetGlobalData().LogSystemMessage(IDS_OLE_INIT_FAILED, 2);
        {
            std::lock_guard guard(m_readyLock);
            // Set on failure too, so that WaitReady returns at once instead of sitting out its
            // timeout.
            m_ready = true;
        }
        m_readyChanged.notify_all();
        return FALSE;
    }
    m_comInitialized = true;
    try {
        // Both engines are made on this thread, after COM is initialized on it, and ExitInstance
        // deletes them on it as well.
        m_evaluator = new CEvaluatorObj(Document);
        m_evaluator->Setup(Database, this);
        m_parser = new CParserVarUsedObj(Database);
        m_parser->Setup();
    } catch (CException* e) {
        // A failed setup is logged but does not end the thread. Either pointer may still be null
        // afterwards, which is why the evaluation methods and OnIdle test them.
        LogError(ExceptionText(e), CString());
        e->Delete();
    }
    {
        std::lock_guard guard(m_readyLock);
        m_ready = true;
    }
    m_readyChanged.notify_all();
    return TRUE;
}

void CExpEvaluatorThread::CancelRegistrations() {
    std::vector<std::shared_ptr<Request>> pending;
    {
        std::lock_guard guard(m_pendingLock);
        // Never reset: from here on this manager takes no new registration, though texts already
        // registered are still found.
        m_refuseRegistrations = true;
        pending.swap(m_pending);
    }
    // Wakes the registrars after the list's lock is released, as each of them takes that lock next
    // to remove its request.
    for (auto& request : pending) {
        std::lock_guard guard(request->lock);
        request->cancelled = true;
        request->changed.notify_all();
    }
}

BOOL CExpEvaluatorThread::PostQuit() {
    // Before the pins are looked at: a registrar waiting for a busy thread
    // holds one, and gives it back only once woken.
    CancelRegistrations();
    EnterCriticalSection(&m_lock);
    const DWORD self = GetCurrentThreadId();
    // A pin held by another thread puts the stop off, while pins of the calling thread itself do
    // not. Pins without a known holder count as foreign. FALSE means the caller has to ask again.
    const bool foreign = std::any_of(m_pinHolders.begin(), m_pinHolders.end(), [self](DWORD id) { return id != self; });
    if (m_nPinCount != 0 && (foreign || m_pinHolders.empty())) {
        LeaveCriticalSection(&m_lock);
        return FALSE;
    }
    if (!m_bStopRequested) {
        m_bStopRequested = TRUE;
        // Only a request: the wake-up brings the thread to OnIdle, which posts WM_QUIT once the
        // engines are at rest. Repeated calls return TRUE without posting again.
        m_stopping = true;
        CWinThread::PostThreadMessage(WM_KICKIDLE, 0, 0);
    }
    LeaveCriticalSection(&m_lock);
    return TRUE;
}

std::pair<UINT, UINT> CExpEvaluatorThread::ExpressionCounts() {
    std::lock_guard guard(m_tableLock);
    // The second number is the highest count reached so far; it does not fall when ReleaseAll
    // empties the table.
    return {UINT(m_computedVariables.size()), m_peakExpressions};
}

void CExpEvaluatorThread::ReleaseAll() {
    std::lock_guard guard(m_tableLock);
    // Gives back every SetInUse made in RegisterExpression with the same arguments, then clears
    // the tables, so it may run more than once. The computed variables themselves are not deleted
    // here.
    for (auto& [text, used] : m_usedVariables)
        for (CDBVariableObj* variable : used) variable->SetInUse(FALSE, this, 0, nullptr, TRUE);
    m_usedVariables.clear();
    m_computedVariables.clear();
    m_indexKeys.clear();
    m_dependents.clear();
}

int CExpEvaluatorThread::ExitInstance() {
    ReleaseAll();
    // The engines hold COM objects, so they must go before CoUninitialize.
    DeleteBasicObject(m_evaluator);
    m_evaluator = nullptr;
    DeleteBasicObject(m_parser);
    m_parser = nullptr;
    if (m_comInitialized) CoUninitialize();
    m_comInitialized = false;
    return CSafeWinThreadPointer::ExitInstance();
}

// ---- the project's start and stop ------------------------------------------------------------

namespace {

// Creates the manager on the first expression of the project.
class CExpressionRegistrar : public IExpressionRegistrar {
public:
    CExpressionRegistrar(CWdeDoc* document, CDBVariableDoc* database) : m_document(document), m_database(database) {}

    CDBVariableObj* RegisterExpression(const CString& text, CDBVariableObj* arrayTemplate) override {
        CExpEvaluatorThread* manager = Manager(true);
        if (!manager) return nullptr;
        // Manager has released its lock by now, so the pin is what holds off PostQuit while this
        // thread waits for the answer. If the manager cannot be pinned any more, the text is not
        // registered, but not rejected either.
        CLockThreadPointer pin(manager);
        if (!pin.IsPinned()) return nullptr;
        return manager->RegisterExpression(text, arrayTemplate);
    }

    CExpEvaluatorThread* Manager(bool create) {
        std::lock_guard guard(m_lock);
        // After one failure to create the thread, no further attempt is made for this registrar,
        // and callers get null.
        if (m_thread || !create || m_failed) return m_thread;
        auto* thread = new CExpEvaluatorThread(m_document, m_database);
        if (!thread->CreateThread(CREATE_SUSPENDED)) {
            delete thread;
            m_failed = true;
            GetGlobalData().LogSystemMessage(279, 2);
            return nullptr;
        }
        thread->ResumeThread();
        // The lock is held during this wait, so other callers get the manager only after it. When
        // 10 seconds pass, that is logged and the manager is kept all the same.
        if (!thread->WaitReady(10000)) GetGlobalData().LogSystemMessage(279, 2);
        thread->SignalWork(TRUE);
        m_thread = thread;
        return m_thread;
    }

    // TRUE when the manager has ended (or never ran) and is deleted.
    bool Stop(DWORD timeoutMs) {
        std::lock_guard guard(m_lock);
        if (!m_thread) return true;
        // On a timeout the pointer stays, so Stop can be called again later; ReapKept relies on
        // that.
        if (!m_thread->WaitForExit(timeoutMs, 20)) return false;
        delete m_thread;
        m_thread = nullptr;
        return true;
    }

private:
    std::mutex m_lock;
    CWdeDoc* m_document;
    CDBVariableDoc* m_database;
    CExpEvaluatorThread* m_thread = nullptr;
    bool m_failed = false;
};

std::mutex g_registrarsLock;
std::map<CDBVariableDoc*, CExpressionRegistrar*>& Registrars() {
    static std::map<CDBVariableDoc*, CExpressionRegistrar*> map;
    return map;
}

// Registrars whose manager outlived its stop: still reachable, and deleted
// once the manager has ended after all.
std::mutex g_keptLock;
std::vector<CExpressionRegistrar*>& Kept() {
    static std::vector<CExpressionRegistrar*> kept;
    return kept;
}

void ReapKept() {
    std::lock_guard guard(g_keptLock);
    std::erase_if(Kept(), [](CExpressionRegistrar* registrar) {
        // A timeout of 0 only checks whether the manager has ended meanwhile.
        if (!registrar->Stop(0)) return false;
        delete registrar;
        return true;
    });
}

}  // namespace

size_t KeptExpressionManagers() {
    // Ended managers are removed first, so the count covers only those still running.
    ReapKept();
    std::lock_guard guard(g_keptLock);
    return Kept().size();
}

void StartExpressionEvaluator(CWdeDoc* document, CDBVariableDoc* database) {
    if (!database) return;
    ReapKept();
    std::lock_guard guard(g_registrarsLock);
    // A second start for the same database finds its registrar and keeps it, along with the
    // document given the first time. No thread is created here; that waits for the first
    // expression.
    CExpressionRegistrar*& registrar = Registrars()[database];
    if (!registrar) registrar = new CExpressionRegistrar(document, database);
    SetExpressionRegistrar(database, registrar);
}

// The order matters: the registrar leaves the map and the database first, so no new caller finds
// it, and only then is its manager stopped.
void StopExpressionEvaluator(CDBVariableDoc* database, DWORD timeoutMs) {
    ReapKept();
    CExpressionRegistrar* registrar = nullptr;
    {
        std::lock_guard guard(g_registrarsLock);
        auto it = Registrars().find(database);
        if (it == Registrars().end()) return;
        registrar = it->second;
        Registrars().erase(it);
    }
    // The database is left alone if another registrar has been set for it in the meantime.
    if (GetExpressionRegistrar(database) == registrar) SetExpressionRegistrar(database, nullptr);
    if (registrar->Stop(timeoutMs)) {
        delete registrar;
        return;
    }
    // A manager that does not end in time is left running rather than
    // deleted under its own feet.
    GetGlobalData().LogSystemText(u"The Expression Manager Thread did not stop in time", 2);
    std::lock_guard guard(g_keptLock);
    Kept().push_back(registrar);
}

CExpEvaluatorThread* GetExpressionEvaluator(CDBVariableDoc* database) {
    std::lock_guard guard(g_registrarsLock);
    auto it = Registrars().find(database);
    // Null until a first expression has created the manager. The pointer is not pinned, so it is
    // good only while no stop can run; otherwise use WithExpressionEvaluator.
    return it != Registrars().end() ? it->second->Manager(false) : nullptr;
}

bool WithExpressionEvaluator(CDBVariableDoc* database, const std::function<void(CExpEvaluatorThread&)>& work) {
    std::unique_lock guard(g_registrarsLock);
    auto it = Registrars().find(database);
    CExpEvaluatorThread* manager = it != Registrars().end() ? it->second->Manager(false) : nullptr;
    if (!manager) return false;
    // Pinned before the lock goes: a stop takes the registrar out of the
    // map first and then waits for the pins.
    CLockThreadPointer pin(manager);
    // Released before the work runs, so a long task does not block starts and stops of other
    // projects, and the work may itself call functions that take this lock.
    guard.unlock();
    if (!pin.IsPinned()) return false;
    work(*manager);
    return true;
}
