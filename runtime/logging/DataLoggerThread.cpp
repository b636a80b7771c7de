// The writer thread of the data loggers: queues, batches, purges, the
// overflow file and the hand-over of recipe commands and table saves.
#include "platform/platform.h"

#include "runtime/logging/DataLoggerThread.h"
#include "runtime/logging/FileRefusal.h"
#include "platform/win32/TickSpan.h"

#include "runtime/foundation/StopDeadline.h"

#include "platform/adoce/AdoCe.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLBase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/foundation/ValueFormat.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/imdb/core/IMDBTableFiles.h"
#include "runtime/logging/HistoryFiles.h"
#include "runtime/logging/HistoryStrings.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/LoggingSql.h"
#include "runtime/logging/LoggingStrings.h"
#include "runtime/logging/RecipeCommandPool.h"
#include "runtime/logging/Report.h"
#include "runtime/rtdb/DBVarStat.h"
#include "runtime/rtdb/DBVarObj.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>

IMPLEMENT_DYNCREATE(CDataLoggerThread, CSafeWinThreadPointer)

namespace {

std::atomic<CDataLoggerThread::TickClock> g_ticks{nullptr};

void Pause(DWORD ms) {
    if (ms) Sleep(ms);
}

CString QualityText(WORD quality) {
    switch (quality & 0xC0) {
    case 0xC0: return LoadStringResource(IDS_DL_QUALITY_GOOD);
    case 0x40: return LoadStringResource(IDS_DL_QUALITY_UNCERTAIN);
    case 0x00: return LoadStringResource(IDS_DL_QUALITY_BAD);
    default: return CString();
    }
}

CString ValueText(const CDataLoggerValue& v) { return LoggerValueText(v.Value); }

using history::Cut;
using history::ParseTime;
using history::ReadLines;
using history::RewriteLines;
using history::SplitTabs;

VARIANT NullParameter() {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_NULL;
    return v;
}

VARIANT IntParameter(LONGLONG n) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I8;
    V_I8(&v) = n;
    return v;
}

// A text column's value: NULL where the statement text leaves the column out.
VARIANT TextOrNull(const CString& text, LONG length) {
    return text.IsEmpty() ? NullParameter() : SqlTextParameter(Cut(text, length));
}

// A row's INSERT into a SQL Server CE file with its values as parameters.
// The statement names every column of the definition: a value that the
// text form leaves out goes in as NULL, which is what the left-out column
// gets (the loggers' tables declare no defaults). So its text depends on the
// definition's columns only, and one compiled statement serves every row of
// a table.
class CBoundInsert {
public:
    void Build(CReport* r, const CDataLoggerEntry& e);

    CString Text;
    CSqlParameters Values;

private:
    std::vector<uintptr_t> m_layout;  // what Text was made for
};

void CBoundInsert::Build(CReport* r, const CDataLoggerEntry& e) {
    Values.Clear();
    std::vector<uintptr_t> layout{reinterpret_cast<uintptr_t>(r), r->IsRecipe ? 1u : 0u};
    for (const CDataLoggerValue& v : e.Values) {
        const CReportColumn* c = v.Column;
        layout.push_back(reinterpret_cast<uintptr_t>(c));
        layout.push_back((c->AddQualityCol ? 1u : 0u) | (c->AddTimeStampCol ? 2u : 0u) |
                         (c->AddNumUpdatesCol ? 4u : 0u));
    }
    if (layout != m_layout) {
        CString columns =
            r->QuotedTimeCol + u", " + r->QuotedMSecCol + u", " + r->QuotedLocalTimeCol + u", " + r->QuotedUserCol;
        int count = 4;
        if (!r->IsRecipe) {
            columns += u", " + r->QuotedReasonCol;
            ++count;
        }
        for (const CDataLoggerValue& v : e.Values) {
            CReportColumn* c = v.Column;
            columns += u", " + c->GetSQLName();
            ++count;
            if (c->AddQualityCol) columns += u", " + c->GetQualityColName(), ++count;
            if (c->AddTimeStampCol) columns += u", " + c->GetTimeStampColName(), ++count;
            if (c->AddNumUpdatesCol) columns += u", " + c->GetNumUpdatesColName(), ++count;
        }
        CString marks = u"?";
        for (int i = 1; i < count; ++i) marks += u",?";
        Text = u"insert into " + r->QuotedTableName + u" (" + columns + u") values (" + marks + u")";
        m_layout = std::move(layout);
    }
    const SYSTEMTIME utc = ToUtc(e.Time);
    Values.Add(SqlNumberParameter(DateDays(utc)));
    Values.Add(IntParameter(SHORT(utc.wMilliseconds)));
    Values.Add(SqlNumberParameter(DateDays(e.Time)));
    Values.Add(TextOrNull(e.User, r->VarCharsMax));
    if (!r->IsRecipe) Values.Add(TextOrNull(e.Reason, r->VarCharsMax));
    const bool fullPrecision = GetGlobalData().m_nFloatingPointPrecision == 0;
    for (const CDataLoggerValue& v : e.Values) {
        CReportColumn* c = v.Column;
        if (QuotedVariableType(v.Variable)) {
            Values.Add(TextOrNull(ValueText(v), r->VarCharsMax));
        } else {
            // The common numbers skip their text; the rest is stored as the
            // number its text reads.
            switch (V_VT(&v.Value)) {
            case VT_R8:
                if (fullPrecision) {
                    const double d = V_R8(&v.Value);
                    Values.Add(std::isfinite(d) ? SqlNumberParameter(d) : NullParameter());
                    break;
                }
                [[fallthrough]];
            default: {
                const CString text = ValueText(v);
                Values.Add(text.IsEmpty() ? NullParameter() : SqlLiteralParameter(text));
                break;
            }
            case VT_I1: Values.Add(IntParameter(V_I1(&v.Value))); break;
            case VT_I2: Values.Add(IntParameter(V_I2(&v.Value))); break;
            case VT_I4: Values.Add(IntParameter(V_I4(&v.Value))); break;
            case VT_UI1: Values.Add(IntParameter(V_UI1(&v.Value))); break;
            case VT_UI2: Values.Add(IntParameter(V_UI2(&v.Value))); break;
            case VT_UI4: Values.Add(IntParameter(V_UI4(&v.Value))); break;
            case VT_INT: Values.Add(IntParameter(V_INT(&v.Value))); break;
            case VT_UINT: Values.Add(IntParameter(V_UINT(&v.Value))); break;
            case VT_I8: Values.Add(IntParameter(V_I8(&v.Value))); break;
            case VT_UI8: {
                VARIANT n;
                VariantInit(&n);
                V_VT(&n) = VT_UI8;
                V_UI8(&n) = V_UI8(&v.Value);
                Values.Add(n);
                break;
            }
            }
        }
        if (c->AddQualityCol) Values.Add(TextOrNull(QualityText(v.Quality), 24));
        if (c->AddTimeStampCol) {
            if (v.TimeStamp.GetStatus() == COleDateTime::valid) {
                SYSTEMTIME st{};
                OleDateTimeToSystemTime(v.TimeStamp, st);
                Values.Add(SqlNumberParameter(DateDays(st)));
            } else {
                Values.Add(NullParameter());
            }
        }
        if (c->AddNumUpdatesCol) {
            VARIANT n;
            VariantInit(&n);
            V_VT(&n) = VT_UI8;
            V_UI8(&n) = v.UpdateCount;
            Values.Add(n);
        }
    }
}

CString NoLineBreaks(CString text) {
    text.Replace(u"\r", u" ");
    text.Replace(u"\n", u" ");
    return text;
}

}  // namespace

// ---- Entries -----------------------------------------------------------------------------

CDataLoggerValue::CDataLoggerValue() { VariantInit(&Value); }

CDataLoggerValue::CDataLoggerValue(const CDataLoggerValue& other) {
    VariantInit(&Value);
    *this = other;
}

CDataLoggerValue& CDataLoggerValue::operator=(const CDataLoggerValue& other) {
    if (this == &other) return *this;
    Column = other.Column;
    Variable = other.Variable;
    Quality = other.Quality;
    TimeStamp = other.TimeStamp;
    UpdateCount = other.UpdateCount;
    VariantClear(&Value);
    if (FAILED(VariantCopy(&Value, &other.Value))) AfxThrowMemoryException();
    return *this;
}

CDataLoggerValue::~CDataLoggerValue() { VariantClear(&Value); }

CDataLoggerEntry::CDataLoggerEntry(CReport* definition, const SYSTEMTIME& time, const CString* reason,
                                   const CString& user)
    : Definition(definition), Time(time), User(user), HasReason(reason != nullptr) {
    if (!reason) return;
    Reason = *reason;
    Values.reserve(definition->Columns.size());
    for (CReportColumn* column : definition->Columns) {
        CDataLoggerValue value;
        value.Column = column;
        CDBVariableObj* variable = column->VariableRef.Variable;
        value.Variable = variable;
        if (variable) {
            VARIANT whole;
            VariantInit(&whole);
            variable->GetValue(&whole, FALSE, &value.Quality, &value.TimeStamp);
            CStatisticDataValue* stats = column->Statistics;
            const VARIANT* statistic = nullptr;
            switch (column->Type) {
            case enum_RECORD_INSTANT: break;
            case enum_RECORD_MINIMUM: statistic = stats ? &stats->MinValue : nullptr; break;
            case enum_RECORD_MAXIMUM: statistic = stats ? &stats->MaxValue : nullptr; break;
            case enum_RECORD_AVERAGE: statistic = stats ? &stats->AveValue : nullptr; break;
            default:
                // Reported in the log, never in a box: this runs on worker threads.
                GetGlobalData().LogSystemText(u"Internal Error: unknown record type of a data logger column", 2);
                VariantClear(&whole);
                Values.push_back(value);
                continue;
            }
            if (statistic && stats->Updates > 0) {
                VariantCopy(&value.Value, statistic);
                value.UpdateCount = ULONGLONG(stats->Updates);
                stats->Reset();
            } else if (column->VariableRef.Bit != 255) {
                variable->GetValueOfBit(&value.Value, column->VariableRef.Bit);
            } else {
                VariantCopy(&value.Value, &whole);
            }
            VariantClear(&whole);
        }
        Values.push_back(value);
    }
}

size_t CDataLoggerEntry::QueuedBytes() const {
    size_t bytes = sizeof(*this) + size_t(User.GetLength() + Reason.GetLength()) * sizeof(char16_t) +
                   Values.capacity() * sizeof(CDataLoggerValue);
    for (const CDataLoggerValue& v : Values)
        if (v.Value.vt == VT_BSTR && v.Value.bstrVal) bytes += SysStringByteLen(v.Value.bstrVal);
    return bytes;
}

// ---- Thread ------------------------------------------------------------------------------

CDataLoggerThread::CDataLoggerThread() {
    RegisterLoggingStrings();
    // The overflow file's replay lines are the historical log's, and a
    // project may log data without a historical log running.
    RegisterHistoryStrings();
}

CDataLoggerThread::~CDataLoggerThread() { StopRecipePool(); }

void CDataLoggerThread::SetTickClock(TickClock clock) { g_ticks = clock; }

DWORD CDataLoggerThread::Ticks() {
    if (TickClock clock = g_ticks.load()) return clock();
    return GetTickCount();
}

BOOL CDataLoggerThread::InitInstance() {
    plat::SetThreadName("shmi-dl-writer");
    CSafeWinThreadPointer::InitInstance();
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        // No box on a worker thread: the log says why the writer ended.
        GetGlobalData().LogSystemMessage(IDS_DL_OLE_INIT_FAILED, 2);
        return FALSE;
    }
    m_comStarted = true;
    if (HasRecipes) StartRecipePool();
    return TRUE;
}

void CDataLoggerThread::StartRecipePool() {
    if (RecipePool) return;
    try {
        RecipePool = new CRecipeCommandPool();
        RecipePool->Start();
    } catch (const std::exception&) {
        delete RecipePool;
        RecipePool = nullptr;
    }
}

void CDataLoggerThread::StopRecipePool() {
    if (!RecipePool) return;
    RecipePool->Shutdown();
    delete RecipePool;
    RecipePool = nullptr;
}

int CDataLoggerThread::ExitInstance() {
    QueueLimit.Report(u"data loggers", true);
    // Said here, once the last cycle is done, so that the counts are what
    // the stop really left.
    {
        std::lock_guard guard(m_entryLock);
        for (const auto& [path, rows] : m_stopKept)
            GetGlobalData().LogDBMSMessage(IDS_HF_STOP_KEPT, -1, CString(u"data loggers"),
                                           static_cast<unsigned long long>(rows), CString(path.c_str()));
        m_stopKept.clear();
    }
    if (const size_t lost = PendingRows(); lost > 0 && !m_stopLostReported.exchange(true))
        GetGlobalData().LogDBMSMessage(IDS_DL_STOP_LOST, 2, UINT(lost));
    StopRecipePool();
    if (m_comStarted) CoUninitialize();
    m_comStarted = false;
    return CSafeWinThreadPointer::ExitInstance();
}

BOOL CDataLoggerThread::OnIdle(LONG count) {
    const BOOL more = CSafeWinThreadPointer::OnIdle(count);
    if (!more) Pause(10);
    return RunCycle();
}

bool CDataLoggerThread::HasQueuedWork() {
    {
        std::lock_guard guard(m_entryLock);
        if (!m_incoming.empty() || !m_work.empty() || !m_ready.empty() || m_inFlight) return true;
    }
    std::lock_guard guard(m_recipeLock);
    return !m_recipeEntries.empty() || !m_incomingRecipes.empty();
}

BOOL CDataLoggerThread::PostQuit() {
    // The time first, so the writer never sees a stop without its start.
    if (!m_stopping.load()) {
        m_stopTick = stopdeadline::WriterStopTick(GetTickCount(), StopTimeoutMs);
        {
            // A reader waiting for a table check the stop leaves undone.
            std::lock_guard guard(m_verifiedLock);
            m_stopping = true;
        }
        m_checked.notify_all();
    }
    if (HasQueuedWork()) {
        if (GetTickCount() - m_stopTick <= StopTimeoutMs && !m_stopFlushFailed) {
            if (m_nThreadID) PostThreadMessage(WM_KICKIDLE, 0, 0);
            return FALSE;
        }
        // A database that fails and a folder that takes no file may not hold
        // the stop for ever. What the rows are is said when the writer ends.
    }
    return CSafeWinThreadPointer::PostQuit();
}

bool CDataLoggerThread::QueueEntry(CReport* definition, const SYSTEMTIME& time, const CString* reason,
                                   const CString& user) {
    auto entry = std::make_unique<CDataLoggerEntry>(definition, time, reason, user);
    const size_t bytes = entry->QueuedBytes();
    bool first;
    {
        std::lock_guard guard(m_entryLock);
        // At the bound the row is dropped and counted; the writer says so.
        if (!QueueLimit.Admit(bytes)) return false;
        entry->Bound = &QueueLimit;
        entry->Bytes = bytes;
        m_incoming.push_back(std::move(entry));
        first = m_incoming.size() == 1;
    }
    if (first && m_nThreadID) PostThreadMessage(WM_KICKIDLE, 0, 0);
    return true;
}

bool CDataLoggerThread::QueueTableSave(CReport* definition) {
    if (!definition || !definition->UseRoDuvariDI) return false;
    bool first;
    {
        std::lock_guard guard(m_saveLock);
        for (CReport* r : m_incomingSaves)
            if (r == definition) return false;
        m_incomingSaves.push_back(definition);
        first = m_incomingSaves.size() == 1;
    }
    if (first && m_nThreadID) PostThreadMessage(WM_KICKIDLE, 0, 0);
    return true;
}

namespace {
size_t RecipeBytes(const CRecipeEntry& e) {
    return sizeof(e) + size_t(e.User.GetLength() + e.Text1.GetLength() + e.Text2.GetLength() + e.Text3.GetLength()) *
                           sizeof(char16_t);
}
const char16_t* const kRecipeCommands = u"the recipe commands";
}  // namespace

void CDataLoggerThread::QueueRecipeEntry(const CRecipeEntry& entry) {
    bool first = false;
    {
        std::lock_guard guard(m_recipeLock);
        if (RecipeLimit.Admit(RecipeBytes(entry)))
            m_incomingRecipes.push_back(entry);
        else
            first = RecipeLimit.TakeFirstDrop();
    }
    if (first) {
        GetGlobalData().LogSystemText(CString(RecipeLimit.FullText(kRecipeCommands).c_str()), LOG_COLOUR_ALARM);
        return;
    }
    if (m_nThreadID) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

size_t CDataLoggerThread::PendingRows() {
    std::lock_guard guard(m_entryLock);
    size_t n = m_incoming.size() + m_work.size() + m_inFlight;
    for (auto& item : m_pending) n += item.second.size();
    return n;
}

size_t CDataLoggerThread::PendingRows(CReport* definition) {
    std::lock_guard guard(m_entryLock);
    auto it = m_pending.find(definition);
    size_t n = (it == m_pending.end() ? 0 : it->second.size()) + m_inFlight;
    for (const auto* list : {&m_incoming, &m_work})
        for (const auto& e : *list)
            if (e->Definition == definition) ++n;
    return n;
}

UINT CDataLoggerThread::GetErrorCount(CReport* definition) {
    std::lock_guard guard(m_statsLock);
    auto it = m_errorCounts.find(definition);
    return it == m_errorCounts.end() ? 0 : it->second;
}

bool CDataLoggerThread::FirstOfRun(CReport* definition, FailureRuns<CReport*>::Line line) {
    std::lock_guard guard(m_statsLock);
    return m_failureRuns.FirstOf(definition, line);
}

bool CDataLoggerThread::LockWaitAllowed() const {
    return StopAllowsLockWait(m_stopping.load(), m_stopTick.load(), StopTimeoutMs);
}

BOOL CDataLoggerThread::RunCycle() {
    // A stop does not wait out another process's lock on a database.
    const plat::ScopedLockWait bound(
        [](void* self, unsigned) { return static_cast<CDataLoggerThread*>(self)->LockWaitAllowed(); }, this);
    bool more = false;
    // The tables of the loggers started with the writer, before their rows
    // and before any recipe command of the pool uses a connection.
    RunTableChecks();
    // 1. Recipe commands, one per cycle.
    {
        CRecipeEntry entry;
        bool have = false;
        uint64_t dropped = 0;
        {
            std::lock_guard guard(m_recipeLock);
            while (!m_incomingRecipes.empty()) {
                m_recipeEntries.push_back(m_incomingRecipes.front());
                m_incomingRecipes.pop_front();
            }
            if (!m_recipeEntries.empty()) {
                entry = m_recipeEntries.front();
                m_recipeEntries.pop_front();
                RecipeLimit.Left(RecipeBytes(entry));
                have = true;
            }
            more = !m_recipeEntries.empty();
            dropped = RecipeLimit.TakeDrained();
        }
        if (dropped)
            GetGlobalData().LogSystemText(CString(plat::QueueBound::DrainedText(kRecipeCommands, dropped).c_str()));
        if (have && RecipePool) {
            auto* request = new CRecipeCommandRequest(entry, this);
            try {
                RecipePool->QueueRequest(request);
            } catch (const std::exception&) {
                delete request;
            }
        }
    }
    // 2 and 3. Rows into their data loggers' lists.
    CollectAndSort();
    // 4. One batch.
    WriteOneBatch();
    QueueLimit.Report(u"data loggers");
    {
        std::lock_guard guard(m_entryLock);
        if (!m_ready.empty()) more = true;
    }
    // 5 and 6. Table saves.
    {
        std::lock_guard guard(m_saveLock);
        for (CReport* r : m_incomingSaves)
            if (std::find(m_tablesToSave.begin(), m_tablesToSave.end(), r) == m_tablesToSave.end())
                m_tablesToSave.push_back(r);
        m_incomingSaves.clear();
    }
    SaveDueTable();
    if (!m_tablesToSave.empty()) more = true;
    return more ? TRUE : FALSE;
}

void CDataLoggerThread::CollectAndSort() {
    std::map<CReport*, DataLoggerEntryList> overflow;
    {
        std::lock_guard guard(m_entryLock);
        while (!m_incoming.empty()) {
            m_work.push_back(std::move(m_incoming.front()));
            m_incoming.pop_front();
        }
    }
    while (true) {
        std::unique_ptr<CDataLoggerEntry> entry;
        {
            std::lock_guard guard(m_entryLock);
            if (m_work.empty()) break;
            entry = std::move(m_work.front());
            m_work.pop_front();
        }
        // Paced while the project runs; a stop sorts the last ones at once.
        if (!m_stopping) Pause(RowSleepMs);
        CReport* r = entry->Definition;
        std::lock_guard guard(m_entryLock);
        DataLoggerEntryList& list = m_pending[r];
        if (list.size() > size_t(10) * r->MaxCacheBeforeFlush) {
            overflow[r].push_back(std::move(entry));
        } else {
            list.push_back(std::move(entry));
            if (std::find(m_ready.begin(), m_ready.end(), r) == m_ready.end()) m_ready.push_back(r);
        }
    }
    for (auto& item : overflow) {
        Pause(RowSleepMs);
        if (FirstOfRun(item.first, FailureRuns<CReport*>::Limit))
            GetGlobalData().LogDBMSMessage(IDS_DL_MAX_ENTRIES, 2, item.first->Name);
        FlushToFile(item.first, item.second);
        // What the file could not take stays in memory.
        std::lock_guard guard(m_entryLock);
        for (auto& e : item.second) m_pending[item.first].push_back(std::move(e));
    }
}

void CDataLoggerThread::WriteOneBatch() {
    CReport* r = nullptr;
    {
        std::lock_guard guard(m_entryLock);
        if (m_ready.empty()) return;
        r = m_ready.front();
        m_ready.pop_front();
    }
    // The batch leaves the map while it is written; the count of rows in
    // flight keeps PendingRows right for other threads.
    DataLoggerEntryList batch;
    {
        std::lock_guard guard(m_entryLock);
        batch.swap(m_pending[r]);
        m_inFlight = batch.size();
    }
    const size_t before = batch.size();
    DWORD lastFailure = 0;
    bool failed = false;
    {
        std::lock_guard guard(m_statsLock);
        auto it = m_lastFailureTick.find(r);
        if (it != m_lastFailureTick.end()) {
            failed = true;
            lastFailure = it->second;
        }
    }
    const bool due = !failed || Ticks() - lastFailure > GetGlobalData().m_nTimeToWaitAfterODBCError ||
                     before > r->MaxCacheBeforeFlush;
    if (failed && m_stopping) {
        // A stop neither waits out the back-off nor tries a failed database
        // again (each try may wait out a lock): the file takes the rows.
        FlushToFile(r, batch);
        // The file refused them too. Once every logger still waiting met
        // that in turn, trying again until the stop's bound only holds up
        // the rest of the stop; the others still get their turn first.
        if (batch.size() >= before) {
            size_t waiting;
            {
                std::lock_guard guard(m_entryLock);
                waiting = m_ready.size() + 1;
            }
            if (++m_stopRefusedInTurn >= waiting) m_stopFlushFailed = true;
        }
    } else if (due) {
        WriteBatch(batch);
        if (r->UseRoDuvariDI) {
            std::lock_guard guard(m_saveLock);
            if (std::find(m_tablesToSave.begin(), m_tablesToSave.end(), r) == m_tablesToSave.end())
                m_tablesToSave.push_back(r);
        }
        if ((batch.size() >= before && batch.size() > r->MaxCacheBeforeFlush) ||
            batch.size() > size_t(10) * r->MaxCacheBeforeFlush) {
            if (FirstOfRun(r, FailureRuns<CReport*>::Limit))
                GetGlobalData().LogDBMSMessage(IDS_DL_MAX_ENTRIES, 2, r->Name);
            FlushToFile(r, batch);
        }
    } else {
        Pause(RowSleepMs ? 100 : 0);
    }
    if (batch.size() < before) m_stopRefusedInTurn = 0;
    std::lock_guard guard(m_entryLock);
    DataLoggerEntryList& list = m_pending[r];
    // Rows sorted in meanwhile (none: only this thread sorts) follow the batch.
    while (!list.empty()) {
        batch.push_back(std::move(list.front()));
        list.pop_front();
    }
    list.swap(batch);
    m_inFlight = 0;
    if (!list.empty() && std::find(m_ready.begin(), m_ready.end(), r) == m_ready.end()) m_ready.push_back(r);
}

void CDataLoggerThread::VerifyTableOnce(CReport* r) {
    const std::u16string key(r->QuotedTableName.GetString());
    {
        std::lock_guard guard(m_verifiedLock);
        if (!m_verified.insert(key).second) return;
    }
    if (!r->VerifyTable() && !r->UseRoDuvariDI && !r->Database.IsOpen) r->VerifyFailedClosed = true;
    {
        std::lock_guard guard(m_verifiedLock);
        if (m_checksDue.erase(key) == 0) return;
    }
    m_checked.notify_all();
}

void CDataLoggerThread::QueueTableCheck(CReport* r) {
    if (!r || r->UseRoDuvariDI) return;  // made by the start itself
    {
        std::lock_guard guard(m_verifiedLock);
        const std::u16string key(r->QuotedTableName.GetString());
        if (m_verified.count(key) || !m_checksDue.insert(key).second) return;
        m_checkQueue.push_back(r);
    }
    if (m_nThreadID) PostThreadMessage(WM_KICKIDLE, 0, 0);
}

bool CDataLoggerThread::WaitTableChecked(CReport* r, DWORD timeoutMs) {
    const std::u16string key(r->QuotedTableName.GetString());
    std::unique_lock lock(m_verifiedLock);
    return m_checked.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return !m_checksDue.count(key) || m_stopping.load();
    }) && !m_checksDue.count(key);
}

void CDataLoggerThread::RunTableChecks() {
    std::vector<CReport*> due;
    {
        std::lock_guard guard(m_verifiedLock);
        due.swap(m_checkQueue);
    }
    for (CReport* r : due) VerifyTableOnce(r);
}

void CDataLoggerThread::VerifyTableAgain(CReport* r) {
    {
        std::lock_guard guard(m_verifiedLock);
        m_verified.erase(std::u16string(r->QuotedTableName.GetString()));
    }
    VerifyTableOnce(r);
}

void CDataLoggerThread::SettleOverflowFile(CReport* r, const CString& path) {
    std::lock_guard guard(m_settledLock);
    if (m_settled.insert(r).second) history::SettleUnfinishedRewrite(path);
}

bool CDataLoggerThread::ReplayOverflowFile(CReport* r, CString& error) {
    const CString path = GetOverflowFilePath(r);
    SettleOverflowFile(r, path);
    // A leftover that can take the file's place now is written back too.
    CString why;
    history::TakeBackLeftover(path, why);
    const DWORD attributes = GetFileAttributesW(path.GetString());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    std::vector<CString> lines;
    if (!ReadLines(path, lines)) {
        // A file that cannot be read does not hold the rows of this run.
        if (m_replayFailed.insert(r).second) GetGlobalData().LogDBMSMessage(IDS_HL_REPLAY_FAILED, 2, path);
        return true;
    }
    // The fields as the overflow file has them: time, milliseconds, local
    // time, user, reason, then per column its value and the extra columns.
    size_t expected = 5;
    for (CReportColumn* c : r->Columns)
        expected += 1 + (c->AddQualityCol ? 1 : 0) + (c->AddTimeStampCol ? 1 : 0) + (c->AddNumUpdatesCol ? 1 : 0);
    const auto numeric = [](const CString& text) {
        if (text.IsEmpty()) return false;
        const std::string narrow = text.ToUtf8();
        char* end = nullptr;
        std::strtod(narrow.c_str(), &end);
        return end && *end == 0 && narrow.find_first_of("xXnN") == std::string::npos;
    };
    const bool mem = r->UseRoDuvariDI;
    const bool transaction = r->Database.BeginTrans() != FALSE;
    if (transaction) r->Database.AutoCommit = 0;
    // Row by row, what reached the table stays there whatever follows.
    if (!transaction && !lines.empty() && !history::ReadyForRewrite(path, error)) return false;
    history::RefusedLines refused(path, MaxOverflowFileBytes, m_refusedBound);
    size_t written = 0;
    bool failed = false;
    for (const CString& line : lines) {
        if (history::IsBlankLine(line)) {
            ++written;
            continue;
        }
        const std::vector<CString> f = SplitTabs(line);
        SYSTEMTIME local{};
        if (f.size() != expected || !ParseTime(f[2], local)) {
            GetGlobalData().LogDBMSMessage(IDS_HL_REPLAY_BAD_LINE, 2, path, line);
            ++written;
            continue;
        }
        CSQLInsert insert(r->QuotedTableName);
        AddDateValue(insert, r->QuotedTimeCol, ToUtc(local), mem);
        insert.AddIntValue(r->QuotedMSecCol, int(SHORT(ToUtc(local).wMilliseconds)));
        AddDateValue(insert, r->QuotedLocalTimeCol, local, mem);
        if (!f[3].IsEmpty()) insert.AddValue(r->QuotedUserCol, Cut(f[3], r->VarCharsMax), SQL_VALUE_TEXT);
        if (!r->IsRecipe && !f[4].IsEmpty())
            insert.AddValue(r->QuotedReasonCol, Cut(f[4], r->VarCharsMax), SQL_VALUE_TEXT);
        size_t at = 5;
        for (CReportColumn* c : r->Columns) {
            const CString& value = f[at++];
            // Numbers go in as numbers, anything else as text.
            if (numeric(value))
                insert.AddValue(c->GetSQLName(), value, SQL_VALUE_LITERAL);
            else if (!value.IsEmpty())
                insert.AddValue(c->GetSQLName(), Cut(value, r->VarCharsMax), SQL_VALUE_TEXT);
            if (c->AddQualityCol) {
                const CString& q = f[at++];
                if (!q.IsEmpty()) insert.AddValue(c->GetQualityColName(), Cut(q, 24), SQL_VALUE_TEXT);
            }
            if (c->AddTimeStampCol) {
                unsigned y, mo, d, h, mi, sec, ms = 0;
                const std::string ts = f[at++].ToUtf8();
                if (sscanf(ts.c_str(), "%u-%u-%uT%u:%u:%u.%u", &y, &mo, &d, &h, &mi, &sec, &ms) >= 6) {
                    CString text;
                    text.Format(u"%04u-%02u-%02u %02u:%02u:%02u.%03u", y, mo, d, h, mi, sec, ms);
                    SYSTEMTIME st{};
                    if (ParseTime(text, st)) AddDateValue(insert, c->GetTimeStampColName(), st, mem);
                }
            }
            if (c->AddNumUpdatesCol) {
                const CString& n = f[at++];
                if (numeric(n)) insert.AddValue(c->GetNumUpdatesColName(), n, SQL_VALUE_LITERAL);
            }
        }
        CString failure;
        bool forGood = false;
        if (!ExecLogged(r->Database, insert.GetStatement(), &failure, &forGood)) {
            if (forGood) refused.Note(line, failure);
            // Row by row it is set aside at once: what follows may stop the
            // write back, and it leaves the file with the rows before it.
            if (!forGood || (!transaction && !refused.Write(failure))) {
                error = failure;
                failed = true;
                break;
            }
        }
        ++written;
    }
    if (transaction) {
        // Set aside before the commit: where they cannot be, the file waits whole.
        if (!failed && !refused.Write(error)) failed = true;
        if (failed || !r->Database.CommitTrans()) {
            if (!failed) error = CommitFailedText(r->Database);
            r->Database.RollbackTrans();
            refused.Undo();
            failed = true;
            written = 0;  // nothing of the file reached the table
        }
    }
    r->Database.AutoCommit = 1;
    refused.Say(r->QuotedTableName);
    // Rows of the file in an in-memory table are saved with its next save.
    if (mem && written > refused.Count() && r->DirtySinceTick == 0) r->DirtySinceTick = GetTickCount() | 1;
    if (!failed) {
        history::RemoveReplayedFile(path);
        {
            std::lock_guard guard(m_entryLock);
            m_overflowBound.Took(path);
            m_stopKept.erase(path.Str());
        }
        // A file that held nothing is no news.
        if (const size_t stored = written - refused.Count(); stored > 0)
            GetGlobalData().LogDBMSMessage(IDS_HL_REPLAYED, -1, UINT(stored), r->QuotedTableName, path);
        return true;
    }
    if (written > 0 && !history::LeaveStoredLines(path, lines, written))
        GetGlobalData().LogDBMSMessage(IDS_HF_REWRITE_FAILED, LOG_COLOUR_ALARM, path, UINT(written),
                                       r->QuotedTableName);
    return false;
}

CString CDataLoggerThread::BuildInsert(CReport* r, const CDataLoggerEntry& e) {
    const bool mem = r->UseRoDuvariDI;
    CSQLInsert insert(r->QuotedTableName);
    const SYSTEMTIME utc = ToUtc(e.Time);
    AddDateValue(insert, r->QuotedTimeCol, utc, mem);
    insert.AddIntValue(r->QuotedMSecCol, int(SHORT(utc.wMilliseconds)));
    AddDateValue(insert, r->QuotedLocalTimeCol, e.Time, mem);
    if (!e.User.IsEmpty()) insert.AddValue(r->QuotedUserCol, Cut(e.User, r->VarCharsMax), SQL_VALUE_TEXT);
    if (!r->IsRecipe && !e.Reason.IsEmpty())
        insert.AddValue(r->QuotedReasonCol, Cut(e.Reason, r->VarCharsMax), SQL_VALUE_TEXT);
    for (const CDataLoggerValue& v : e.Values) {
        CReportColumn* c = v.Column;
        const CString text = ValueText(v);
        if (!text.IsEmpty()) {
            if (QuotedVariableType(v.Variable))
                insert.AddValue(c->GetSQLName(), Cut(text, r->VarCharsMax), SQL_VALUE_TEXT);
            else
                insert.AddValue(c->GetSQLName(), text, SQL_VALUE_LITERAL);
        }
        if (c->AddQualityCol) {
            const CString q = QualityText(v.Quality);
            if (!q.IsEmpty()) insert.AddValue(c->GetQualityColName(), Cut(q, 24), SQL_VALUE_TEXT);
        }
        if (c->AddTimeStampCol && v.TimeStamp.GetStatus() == COleDateTime::valid) {
            SYSTEMTIME st{};
            OleDateTimeToSystemTime(v.TimeStamp, st);
            AddDateValue(insert, c->GetTimeStampColName(), st, mem);
        }
        if (c->AddNumUpdatesCol) {
            CString n;
            n.Format(u"%llu", static_cast<unsigned long long>(v.UpdateCount));
            insert.AddValue(c->GetNumUpdatesColName(), n, SQL_VALUE_LITERAL);
        }
    }
    return insert.GetStatement();
}

void CDataLoggerThread::WriteBatch(DataLoggerEntryList& batch) {
    if (batch.empty()) return;
    CReport* r = batch.front()->Definition;
    VerifyTableOnce(r);
    const bool mem = r->UseRoDuvariDI;
    if (!mem) {
        if (!r->Database.ImdbHandle && !r->Database.IsOpen) {
            const bool ok = r->Database.OpenSQLCE(r->ConnectionString, r->DBPassword) != FALSE;
            r->DBOpenFailed = !ok;
            if (CDBVariableObj* status = r->VariableRefs[REPORT_VAR_STATUS].Variable)
                if (!r->IsRecipe) status->SetValueDouble(ok ? 0.0 : 1.0, r);
            if (!ok) {
                ReportWriteError(r, FormatResourceString(IDS_DL_CANNOT_OPEN_DSN, r->ConnectionString), &batch);
                return;
            }
            // A database that did not open at the start (another process
            // held it) gets its table checked now.
            if (r->VerifyFailedClosed) {
                r->VerifyFailedClosed = false;
                VerifyTableAgain(r);
            }
        }
    }
    // Rows the overflow file kept (a database or table that was held, a
    // stop) are older than the queued ones: they go first.
    {
        CString error;
        if (!ReplayOverflowFile(r, error)) {
            ReportWriteError(r, error, &batch);
            return;
        }
    }
    bool transaction = false;
    if (!mem && UseTransactions && r->Database.BeginTrans()) {
        transaction = true;
        r->Database.AutoCommit = 0;
    }
    if (!r->IsRecipe) {
        SYSTEMTIME now;
        CReport::GetNow(now);
        PurgeByAge(r, ToUtc(now), false);
    }
    DataLoggerEntryList processed;
    CString error;
    bool failed = false, forGood = false;
    // A file takes the row's values as parameters; the in-memory database
    // takes them in the statement's text.
    const bool bound = !mem && !r->Database.ImdbHandle;
    CBoundInsert insert;
    for (UINT n = 0; n < r->MaxNumberTrans && !batch.empty(); ++n) {
        Pause(RowSleepMs);
        std::unique_ptr<CDataLoggerEntry> entry = std::move(batch.front());
        batch.pop_front();
        if (entry->IsReset()) {
            if (n == 0) {
                if (r->Project)
                    r->Project->AddSysLogMessage(FormatResourceString(IDS_DL_RESET_EXECUTED, entry->User, r->Name),
                                                 LOGGER_LOG_ALL);
                SYSTEMTIME now;
                CReport::GetNow(now);
                PurgeByAge(r, ToUtc(now), true);
                processed.push_back(std::move(entry));
            } else {
                batch.push_front(std::move(entry));
            }
            break;
        }
        bool ok;
        if (bound) {
            insert.Build(r, *entry);
            ok = ExecLogged(r->Database, insert.Text, insert.Values.Data(), insert.Values.Count(), &error, &forGood);
        } else {
            // ExecLogged takes the statement lock itself, and gives it up
            // while another connection's cursor holds the table.
            ok = ExecLogged(r->Database, BuildInsert(r, *entry), &error, &forGood);
        }
        if (!ok) {
            failed = true;
            if (transaction) {
                batch.push_front(std::move(entry));
                while (!processed.empty()) {
                    batch.push_front(std::move(processed.back()));
                    processed.pop_back();
                }
                // Rows of a reset at the head are not repeated.
            } else {
                batch.push_front(std::move(entry));
            }
            break;
        }
        processed.push_back(std::move(entry));
        if (mem && r->DirtySinceTick == 0) r->DirtySinceTick = GetTickCount() | 1;
    }
    if (failed) {
        if (transaction) r->Database.RollbackTrans();
        r->Database.AutoCommit = 1;
        ReportWriteError(r, error, &batch, forGood);
    } else {
        bool committed = true;
        if (transaction) {
            committed = r->Database.CommitTrans() != FALSE;
            if (!committed) {
                const CString commitError = CommitFailedText(r->Database);
                r->Database.RollbackTrans();
                while (!processed.empty()) {
                    batch.push_front(std::move(processed.back()));
                    processed.pop_back();
                }
                UseTransactions = false;
                r->Database.AutoCommit = 1;
                ReportWriteError(r, commitError, &batch);
            }
        }
        r->Database.AutoCommit = 1;
        if (committed) {
            // A success ends the count of failures on either engine.
            UseTransactions = true;
            if (!mem) FolderWritable(r->ConnectionString);
            UINT failures = 0;
            {
                std::lock_guard guard(m_statsLock);
                m_errorCounts[r] = 0;
                m_lastFailureTick.erase(r);
                failures = m_failureRuns.End(r);
            }
            if (failures) {
                const CString text = FormatResourceString(IDS_DL_WRITTEN_AGAIN, r->Name, failures);
                GetGlobalData().LogDBMSText(text, -1);
                if (r->Project) r->Project->AddSysLogMessage(text, LOGGER_LOG_ALL);
            }
        }
    }
    if (mem && r->MaxRecordsNumber > 0) PurgeByCount(r);
}

void CDataLoggerThread::PurgeByAge(CReport* r, const SYSTEMTIME& nowUtc, bool always) {
    const COleDateTime now(nowUtc.wYear, nowUtc.wMonth, nowUtc.wDay, nowUtc.wHour, nowUtc.wMinute, nowUtc.wSecond);
    if (!always) {
        const double interval = r->DurationDays ? 1.0 : r->DurationHours ? 1.0 / 24 : 1.0 / 1440;
        std::lock_guard guard(m_statsLock);
        auto it = m_lastAgePurge.find(r);
        // A last purge later than now means the clock went back: due now.
        if (it != m_lastAgePurge.end() && now.m_dt - it->second.m_dt <= interval && now.m_dt >= it->second.m_dt) return;
        m_lastAgePurge[r] = now;
    }
    const double keepDays = always ? 0.0 : r->DurationDays + r->DurationHours / 24.0 + r->DurationMinutes / 1440.0;
    CSQLDelete del(r->QuotedTableName);
    double from = 0;
    const double period = r->DurationDays ? 1.0 : r->DurationHours ? 1.0 / 24 : 1.0 / 1440;
    if (!always && m_clockHolds[r].Holds(
                       r->QuotedTableName, now.m_dt, keepDays, period,
                       TableRowTimes(r->Database, r->UseRoDuvariDI != 0, r->QuotedTableName, r->QuotedTimeCol), &from))
        del.AddWhere(AgePurgeCondition(r->Database, r->UseRoDuvariDI != 0, r->QuotedTableName, r->QuotedTimeCol,
                                       COleDateTime(from), keepDays, false));
    else
        del.AddWhere(AgePurgeCondition(r->Database, r->UseRoDuvariDI != 0, r->QuotedTableName, r->QuotedTimeCol, now,
                                       keepDays, !always));
    CString error;
    if (ExecLogged(r->Database, del.GetStatement(), &error)) {
        if (r->UseRoDuvariDI && r->DirtySinceTick == 0) r->DirtySinceTick = GetTickCount() | 1;
    } else {
        // A table that stays held fails the purge and the rows after it
        // alike: the failure is said once for the run of failures.
        bool say;
        {
            std::lock_guard guard(m_statsLock);
            say = m_failureRuns.Failed(r, error);
        }
        if (say) GetGlobalData().LogDBMSMessage(IDS_DL_DBMS_ERROR, 1, r->Name, error);
    }
}

void CDataLoggerThread::PurgeByCount(CReport* r) {
    CImdbHandle* handle = GetProcessIMDB();
    if (!handle) return;
    CImdbConnection* c = handle->Get();
    bool deleted = false;
    // A cursor another connection keeps open on the table makes this wait
    // without the statement lock, like the table's INSERTs.
    ImdbWithLockWait(c, [&]() -> long {
        // The engine counts an update cursor's rows only as they are fetched.
        int64_t rows = 0;
        if (c->ExecSql((u"SELECT count(*) FROM " + r->QuotedTableName).GetString()) && c->FetchNextRow())
            rows = c->GetColumnInt64(1);
        long code = c->m_lastError;
        c->CloseCursor();
        c->m_lastError = 0;
        if (code || rows <= int64_t(r->MaxRecordsNumber)) return code;
        CString select;
        select.Format(u"SELECT %s FROM %s FOR UPDATE", r->QuotedTimeCol.GetString(), r->QuotedTableName.GetString());
        if (!c->ExecSql(select.GetString())) {
            code = c->m_lastError;
            c->m_lastError = 0;
            return code;
        }
        // Oldest inserted first: the cursor goes back before the deleted row,
        // so each delete takes the next row first.
        for (; rows > int64_t(r->MaxRecordsNumber); --rows) {
            if (!c->FetchNextRow() || !c->DeleteCurrentRow()) break;
            deleted = true;
        }
        c->m_lastError = 0;
        c->CloseCursor();
        return 0;
    });
    if (deleted && r->DirtySinceTick == 0) r->DirtySinceTick = GetTickCount() | 1;
}

void CDataLoggerThread::ReportWriteError(CReport* r, const CString& error, DataLoggerEntryList* batch, bool forGood) {
    bool full = false;
    bool say = true;
    // A row the table refuses for good goes to the file at once: its write
    // back sets it aside, and the rows after it need no back-off.
    forGood = forGood && batch && !batch->empty();
    {
        std::lock_guard guard(m_statsLock);
        if (batch) say = m_failureRuns.Failed(r, error);
        m_lastErrors[r] = error;
        UINT& count = m_errorCounts[r];
        if (++count > r->MaxError || forGood) {
            count = 0;
            full = true;
        }
        m_lastFailureTick[r] = Ticks();
    }
    // A full or read-only folder is said once for all its tables.
    if (say && !ReportFolderRefusal(r->ConnectionString, error)) {
        const CString text = FormatResourceString(IDS_DL_DBMS_ERROR, r->Name, error);
        GetGlobalData().LogDBMSText(text, 1);
        if (r->Project) r->Project->AddSysLogMessage(text, LOGGER_LOG_ALL);
    }
    // After too many failures the rows go to the overflow file instead of
    // being dropped; what the file cannot take stays queued.
    if (full && batch && !batch->empty()) FlushToFile(r, *batch);
    // Written back at once: the row is set aside, the rows after it stored.
    if (forGood && batch->empty()) {
        {
            std::lock_guard guard(m_statsLock);
            m_lastFailureTick.erase(r);
        }
        CString replayError;
        if (!ReplayOverflowFile(r, replayError)) ReportWriteError(r, replayError, batch);
    }
}

CString CDataLoggerThread::GetOverflowFilePath(CReport* r) const {
    CString name = r->QuotedTableName.IsEmpty() ? r->Name : r->QuotedTableName;
    const CString open(GetGlobalData().m_chSQLOpenBracket), close(GetGlobalData().m_chSQLCloseBracket);
    name.Replace(open.GetString(), u"");
    name.Replace(close.GetString(), u"");
    const CString folder = r->Project ? r->Project->GetDataLoggerRecipePath() : CString();
    return folder + name + u".DataLoggerEx";
}

namespace {

// The system error a caught file failure carries (0: none).
DWORD OsErrorOf(CException* e) {
    auto* file = dynamic_cast<CFileException*>(e);
    return file && file->m_lOsError > 0 ? DWORD(file->m_lOsError) : 0;
}

// Message 454 with what keeps the file from being written after it.
void LogFlushFailed(const CString& name, const CString& path, DWORD osError) {
    GetGlobalData().LogDBMSText(FormatResourceString(IDS_DL_FLUSH_FAILED, name, path) + u" (" +
                                    WhyFileCannotBeWritten(path, osError) + u")",
                                LOG_COLOUR_NORMAL);
}

}  // namespace

void CDataLoggerThread::FlushToFile(CReport* r, DataLoggerEntryList& entries) {
    std::lock_guard guard(m_entryLock);
    const CString path = GetOverflowFilePath(r);
    // Appending to a file a kill left in the middle of its rewrite would
    // make the leftover look unfinished and lose it.
    SettleOverflowFile(r, path);
    CString why;
    // At the stop a leftover that cannot take its place takes the rows
    // itself, after its own, for the next start to take back.
    const bool leftover = !history::TakeBackLeftover(path, why);
    const CString target = leftover ? path + u".tmp" : path;
    CFile file;
    if (leftover && (!m_stopping || !file.Open(target.GetString(), CFile::modeWrite | CFile::shareDenyWrite))) {
        // The leftover could not take its place at the start either (said
        // then): the rows stay queued.
        if (m_flushFailed.insert(r).second)
            GetGlobalData().LogDBMSText(FormatResourceString(IDS_DL_FLUSH_FAILED, r->Name, path) + u" (" + why + u")",
                                        LOG_COLOUR_NORMAL);
        return;
    }
    if (!leftover && !file.Open(path.GetString(), CFile::modeWrite | CFile::shareDenyWrite)) {
        CFileException error;
        if (!file.Open(path.GetString(), CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite, &error)) {
            // A stop tries again every cycle: the failure is said once.
            if (m_flushFailed.insert(r).second && !ReportFolderRefusal(path))
                LogFlushFailed(r->Name, path, error.m_lOsError > 0 ? DWORD(error.m_lOsError) : 0);
            return;
        }
        try {
            const WORD bom = 0xFEFF;
            file.Write(&bom, 2);
        } catch (CException* e) {
            const DWORD osError = OsErrorOf(e);
            e->Delete();
            file.Close();
            // No empty file without its byte-order mark is left for the replay.
            DeleteFileW(path.GetString());
            if (m_flushFailed.insert(r).second && !ReportFolderRefusal(path)) LogFlushFailed(r->Name, path, osError);
            return;
        }
    }
    bool ok = true, full = false;
    DWORD osError = 0;
    size_t written = 0;
    try {
        ULONGLONG size = file.SeekToEnd();
        while (!entries.empty()) {
            const CDataLoggerEntry& e = *entries.front();
            Pause(RowSleepMs);
            CString line, time;
            time.Format(u"%04u-%02u-%02u %02u:%02u:%02u.%03u", UINT(e.Time.wYear), UINT(e.Time.wMonth),
                        UINT(e.Time.wDay), UINT(e.Time.wHour), UINT(e.Time.wMinute), UINT(e.Time.wSecond),
                        UINT(e.Time.wMilliseconds));
            CString ms;
            ms.Format(u"%03u", UINT(e.Time.wMilliseconds));
            line = time + u"\t" + ms + u"\t" + time + u"\t" + e.User + u"\t" + e.Reason;
            for (const CDataLoggerValue& v : e.Values) {
                line += u"\t" + ValueText(v);
                if (v.Column->AddQualityCol) line += u"\t" + QualityText(v.Quality);
                if (v.Column->AddTimeStampCol) {
                    SYSTEMTIME st{};
                    OleDateTimeToSystemTime(v.TimeStamp, st);
                    CString ts;
                    ts.Format(u"%04d-%02d-%02dT%02d:%02d:%02d.%03uZ", int(st.wYear), int(st.wMonth), int(st.wDay),
                              int(st.wHour), int(st.wMinute), int(st.wSecond), UINT(st.wMilliseconds));
                    line += u"\t" + ts;
                }
                if (v.Column->AddNumUpdatesCol) {
                    CString n;
                    n.Format(u"%llu", static_cast<unsigned long long>(v.UpdateCount));
                    line += u"\t" + n;
                }
            }
            line = NoLineBreaks(line) + u"\r\n";
            const ULONGLONG bytes = ULONGLONG(line.GetLength()) * sizeof(char16_t);
            if (size + bytes > MaxOverflowFileBytes) {
                full = true;
                break;
            }
            file.Write(line.GetString(), UINT(bytes));
            size += bytes;
            ++written;
            // Only a line that reached the file leaves the list.
            entries.pop_front();
        }
    } catch (CException* e) {
        osError = OsErrorOf(e);
        e->Delete();
        ok = false;
    }
    file.Close();
    if (m_stopping && written) m_stopKept[target.Str()] += written;
    if (full) {
        // The file keeps the oldest rows; the rest go, counted.
        m_overflowBound.Dropped(path, entries.size(), MaxOverflowFileBytes);
        entries.clear();
        if (!written) return;
    }
    if (ok) {
        m_flushFailed.erase(r);
        // While the logger keeps failing, its rows go to the file every
        // MaxError failures: once said is enough.
        if (FirstOfRun(r, FailureRuns<CReport*>::Flushed))
            GetGlobalData().LogDBMSMessage(IDS_DL_FLUSHED, -1, r->Name, target);
    } else if (m_flushFailed.insert(r).second) {
        LogFlushFailed(r->Name, path, osError);
    }
}

void CDataLoggerThread::SaveDueTable() {
    const DWORD now = GetTickCount();
    for (auto it = m_tablesToSave.begin(); it != m_tablesToSave.end(); ++it) {
        CReport* r = *it;
        const DWORD dirty = r->DirtySinceTick;
        if (dirty == 0) {
            continue;
        }
        if (plat::TickSpan(now, dirty) <= r->SecWriteBehindDelay * 1000) continue;
        r->DirtySinceTick = 0;
        if (!r->SaveIMDBTableFiles()) {
            // The rows are still in memory only: tried again after the delay
            // and at the stop, also when no change comes meanwhile.
            DWORD clean = 0;
            r->DirtySinceTick.compare_exchange_strong(clean, GetTickCount() | 1);
            return;
        }
        m_tablesToSave.erase(it);
        return;
    }
}
