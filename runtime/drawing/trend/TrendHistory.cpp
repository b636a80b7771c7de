// The trend's link to a data logger and the load of its history from the
// data logger's table (SQL Server CE file or the in-memory database).
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/drawing/trend/TrendHistory.h"
#include "runtime/drawing/trend/TrendThread.h"

#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/SQLRecordset.h"
#include "runtime/imdb/core/Connection.h"
#include "platform/ui/WinUser.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/RecipeQueryCheck.h"
#include "runtime/logging/Report.h"
#include "runtime/rtdb/DBVarDoc.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cwctype>
#include <mutex>
#include <random>
#include <set>
#include <string>

namespace {

// Links a trend to a data logger and fills its samples, or the history points of a data analysis,
// from the logger's table. LoadHistory drives a load: PrepareHistoryLoad clears the last one's
// state, the database is opened, ReadHistoryRows stores row by row, and FinishHistoryLoad clears
// unused slots and fits the scales. A row's time must be stored before its values, because it can
// move the slot index and, in a data analysis, fills CurrentRow. Filter, sort and query texts
// enter a statement only after the logger's checker takes them. Statements and fetches run through
// trendworker::Blocking.
CDrawTrendObj::DataLoggerFinder g_finder = nullptr;

// The history databases that a trend could not open and has said so: a file
// that stays away is said once, not at every load of every trend.
std::mutex g_openFailuresLock;
std::set<std::u16string> g_openFailuresSaid;

// True for the first failure of a connection since it last opened: insert reports false in second
// when the text is already in the set.
bool FirstOpenFailure(const CString& connection) {
    std::lock_guard guard(g_openFailuresLock);
    return g_openFailuresSaid.insert(connection.Str()).second;
}

// Forgets the failure, so a database that worked and then goes away is reported once more.
void OpenSucceeded(const CString& connection) {
    std::lock_guard guard(g_openFailuresLock);
    g_openFailuresSaid.erase(connection.Str());
}
void (*g_dbmsSink)(const CString&, int) = nullptr;

constexpr int kErrorColour = 2;

// OLE dates count in days, so a period of 1 minute 30 seconds becomes 90 / 86400, about 0.00104.
double DayFraction(int hours, int minutes, int seconds) {
    return (hours * 3600.0 + minutes * 60.0 + seconds) / 86400.0;
}

// Sees the statements that go through OpenBlocking, just before they open and on the thread that
// runs them. The probe in TableReadable does not pass here.
void (*g_queryHook)(const CString&) = nullptr;

// A query or a fetch may take long on a slow or busy database: on the
// worker it runs with the trend let go.
void OpenBlocking(CSQLRecordset& rs, const CString& statement) {
    trendworker::Blocking([&] {
        if (g_queryHook) g_queryHook(statement);
        rs.Open(statement);
        return true;
    });
}

BOOL NextBlocking(CSQLRecordset& rs) {
    return trendworker::Blocking([&] { return rs.MoveNext(); });
}

// Whether the table can be read at all: a data logger makes its table with
// its first record, so a trend opened at a clean start finds none yet.
bool TableReadable(CSQLDatabase& db, const CString& quotedTable) {
    return trendworker::Blocking([&] {
        try {
            CSQLRecordset rs(&db);
            // The condition is true for no row, so the engine has to find the table but returns
            // nothing. A FALSE result and an exception both mean that there is no table to read.
            return rs.Open(u"SELECT * FROM " + quotedTable + u" WHERE 1=0") != FALSE;
        } catch (CSQLException* e) {
            CSQLException::Delete(e);
            return false;
        }
    });
}

}  // namespace

void SetTrendHistoryQueryHook(void (*hook)(const CString& statement)) { g_queryHook = hook; }

// The delete needs the complete type: with HistoryState only declared, its destructor, which
// closes the database, would not run.
void CDrawTrendObj::HistoryStateDeleter::operator()(HistoryState* state) const { delete state; }

void CDrawTrendObj::KeepHistoryAlive(std::shared_ptr<void>& keeper) {
    // Ownership moves to the keeper and the trend is left without a state; State makes a new one
    // at the next use. The deleter goes along because a shared_ptr<void> takes its type from what
    // it was built with.
    if (History) keeper = std::shared_ptr<HistoryState>(History.release(), HistoryStateDeleter());
}

// This body runs before the members are destroyed, so Database has let go of its plain pointer to
// the in-memory handle by the time Imdb frees that handle.
CDrawTrendObj::HistoryState::~HistoryState() {
    Database.Close();
    Database.ImdbHandle = nullptr;
}

void CDrawTrendObj::SetDataLoggerFinder(DataLoggerFinder finder) { g_finder = finder; }
void CDrawTrendObj::SetDBMSMessageSink(void (*sink)(const CString&, int)) { g_dbmsSink = sink; }

namespace trendhistory {

void LogDBMS(const CString& text, int colour) {
    if (g_dbmsSink)
        g_dbmsSink(text, colour);
    else
        GetGlobalData().LogDBMSText(text, colour);
}

// Reads the number at the start of the text and ignores what follows: "12.5 kW" gives 12.5, and
// "1,5" gives 1.5 when decimalSep is ','. On failure value is set to 0, so a caller that ignores
// the result stores a zero.
bool ParseNumber(const CString& text, char16_t decimalSep, double& value) {
    std::string narrow;
    narrow.reserve(size_t(text.GetLength()));
    for (int i = 0; i < text.GetLength(); ++i) {
        char16_t c = text[i];
        if (c == decimalSep) c = u'.';
        // No character of a number lies beyond ASCII, and a cast to char would turn one into
        // another character.
        if (c > 0x7F) break;
        narrow += char(c);
    }
    size_t start = 0;
    while (start < narrow.size() && (narrow[start] == ' ' || narrow[start] == '\t')) ++start;
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are passed over by
    // hand.
    if (start < narrow.size() && narrow[start] == '+') ++start;
    const char* first = narrow.data() + start;
    const char* last = narrow.data() + narrow.size();
    double d = 0.0;
    const auto r = std::from_chars(first, last, d);
    // A number too large for a double also lands here and counts as unreadable.
    if (r.ec != std::errc() || r.ptr == first) {
        value = 0.0;
        return false;
    }
    value = d;
    return true;
}

// Both texts must be in lower case already. A hit counts when no letter, digit or underscore
// touches it, so "where" is not found in "somewhere", nor "order" in "order_id". Returns -1 when
// there is none.
int FindWord(const CString& lower, const char16_t* word, int from) {
    const int n = int(std::char_traits<char16_t>::length(word));
    for (int at = lower.Find(word, from); at >= 0; at = lower.Find(word, at + 1)) {
        const bool before = at == 0 || !(std::iswalnum(wint_t(lower[at - 1])) || lower[at - 1] == u'_');
        const bool after =
            at + n >= lower.GetLength() || !(std::iswalnum(wint_t(lower[at + n])) || lower[at + n] == u'_');
        if (before && after) return at;
    }
    return -1;
}

// Creates the state on first use. Const methods cannot call this and test History for null
// instead.
CDrawTrendObj::HistoryState& State(CDrawTrendObj& trend) {
    if (!trend.History) trend.History.reset(new CDrawTrendObj::HistoryState);
    return *trend.History;
}

bool IsSelectOnTable(const CReport& logger, const CString& text, CString& why) {
    CString trimmed = text;
    trimmed.TrimLeft();
    // The seventh character must not continue the word: "SELECTED" is turned away here, while
    // "select*" goes on to the full check.
    if (trimmed.Left(6).CompareNoCase(u"SELECT") != 0 ||
        (trimmed.GetLength() > 6 && (std::iswalnum(wint_t(trimmed[6])) || trimmed[6] == u'_'))) {
        why = u"not a SELECT";
        return false;
    }
    return IsRecipeStatement(logger, trimmed, &why);
}

// The trend's own filter or sort text when the logger's checker takes it, else
// empty, with the refusal on the DBMS log.
CString CheckedClause(const CDrawTrendObj& trend, const CReport& logger, const CString& text, const char16_t* what,
                      bool (*accepts)(const CReport&, const CString&, CString*)) {
    // An empty text is no refusal and leaves no line on the log.
    if (text.IsEmpty()) return text;
    CString why;
    if (accepts(logger, text, &why)) return text;
    CString message;
    message.Format(u"The %s of the trend '%s' is refused (%s): %s", what, trend.Name.GetString(), why.GetString(),
                   text.GetString());
    LogDBMS(message, kErrorColour);
    return CString();
}

CString CheckedCondition(const CDrawTrendObj& trend, const CReport& logger, const CString& text) {
    return CheckedClause(trend, logger, text, u"filter", IsRecipeCondition);
}

CString CheckedSortList(const CDrawTrendObj& trend, const CReport& logger, const CString& text) {
    return CheckedClause(trend, logger, text, u"sort", IsRecipeSortList);
}

}  // namespace trendhistory

using namespace trendhistory;

// ---- link ------------------------------------------------------------------------

CTrendObj* CDrawTrendObj::FindPen(const CString& column, BOOL comparePens) {
    std::list<CTrendObj>& list = comparePens ? ComparePens : Pens;
    for (CTrendObj& p : list) {
        // A pen with a DLCol is matched by that alone. One without is matched by its own name or
        // by the name of its linked variable. The first match in list order wins.
        if (p.DLCol.IsEmpty()) {
            if (p.name == column) return &p;
            if (p.VariableLink.Variable && p.VariableLink.Variable->Name == column) return &p;
        } else if (p.DLCol == column) {
            return &p;
        }
    }
    return nullptr;
}

namespace {

CReport* Resolve(CDrawTrendObj& trend) {
    // Cleared first, so that a failed search does not leave the pointer to an earlier logger
    // behind.
    trend.LinkedLogger = nullptr;
    if (trend.logger.IsEmpty() || !trend.GetScreen() || !g_finder) return nullptr;
    CReport* report = g_finder(trend.GetScreen(), trend.logger);
    // An empty quoted name shows that the names were not prepared yet; the statements built later
    // depend on them.
    if (report && report->QuotedLocalTimeCol.IsEmpty()) report->PrepareColumnNames();
    trend.LinkedLogger = report;
    return report;
}

void TakePeriod(CDrawTrendObj& trend, const CReport& r) {
    trend.rechour = trend.RequestedPeriod.hour = r.TimeRecHour;
    trend.recmin = trend.RequestedPeriod.min = r.TimeRecMin;
    trend.recsec = trend.RequestedPeriod.sec = r.TimeRecSec;
    trend.recmsec = trend.RequestedPeriod.msec = r.TimeRecMsec;
}

bool ColumnMatches(const CTrendObj& pen, const CReport& r) {
    for (CReportColumn* c : r.Columns)
        if (pen.DLCol.IsEmpty() ? pen.name == c->Name : pen.DLCol == c->Name) return true;
    return false;
}

}  // namespace

// Without updatePens the existing pens just take variable, format and range from the logger's
// columns. With it, the pens are also matched to the columns: missing ones are added and those
// without a column removed. FALSE means that there is no link.
BOOL CDrawTrendObj::LinkToDataLogger(BOOL updatePens) {
    // An open database belongs to the logger linked before, so it is closed before the link can
    // change.
    CloseHistoryDatabase();
    if (RecordThread) return FALSE;
    if (logger.IsEmpty() || !GetScreen()) {
        LinkedLogger = nullptr;
        return FALSE;
    }
    CReport* r = Resolve(*this);
    if (!r) {
        CString name, type;
        GetObjectInfo(name, type, TRUE);
        CString text;
        text.Format(u"Cannot link to the trend '%s' the Data Logger '%s' !", name.GetString(), logger.GetString());
        // No box while the project runs or off the screen's thread: the
        // worker must never block on a dialog.
        if (GetGlobalData().m_bRunning || OnWorkerThread())
            LogDBMS(text, kErrorColour);
        else
            MessageBoxText(text, MB_ICONERROR);
        return FALSE;
    }
    CommandVariables[VarEnable] = r->VariableNames[REPORT_VAR_ENABLETIME];
    bool changed = false;
    // Taken before any pen is added: the pens added to an empty trend all get scale 1, those that
    // join existing pens get 0.
    const bool hadPens = !Pens.empty();
    CDBVariableDoc* database = r->GetDatabaseDoc();
    static std::minstd_rand colours(std::random_device{}());
    for (CReportColumn* column : r->Columns) {
        CTrendObj* p = FindPen(column->Name, FALSE);
        if (p) {
            CDBVariableObj* v = database ? database->FindVariable(column->Variable) : nullptr;
            // Strings, arrays and structures have no single number to plot, so the pen keeps its
            // own format, variable and range.
            if (v && v->Type != enum_VAR_TYPE_STRING && v->Type != enum_VAR_TYPE_ARRAY &&
                v->Type != enum_VAR_TYPE_STRUCT) {
                // A format set on the pen wins over the variable's default.
                if (p->fmt.IsEmpty()) p->fmt = v->DefaultFormat;
                p->var = column->Variable;
                if (v->EngineeringData) {
                    p->min = p->ScaleMin = v->EUMin;
                    p->max = p->ScaleMax = v->EUMax;
                }
            }
            if (updatePens) p->PlTS = column->AddTimeStampCol ? 1 : 0;
        } else if (updatePens) {
            CTrendObj added;
            added.name = column->Name;
            added.var = column->Variable;
            int c[6];
            for (int& x : c) x = int(colours() % 255);
            added.stroke.lopnColor = RGB(c[0], c[1], c[2]);
            added.fill.lbColor = RGB(c[3], c[4], c[5]);
            added.PlTS = column->AddTimeStampCol ? 1 : 0;
            added.autoScale = 1;
            added.sps = DataAnalysis ? 1 : 0;
            added.scale = hadPens ? 0 : 1;
            AddPen(added);
            changed = true;
        }
    }
    if (updatePens) {
        for (bool again = true; again;) {
            again = false;
            for (CTrendObj& p : Pens)
                if (!ColumnMatches(p, *r)) {
                    // RemovePen gets a copy because the pen itself is an element of the list being
                    // changed. The scan then starts over, as the loop's iterator may point to the
                    // removed pen.
                    const CTrendObj copy = p;
                    RemovePen(copy);
                    changed = again = true;
                    break;
                }
        }
    }
    // Period and layout follow the logger only when pens came or went; UpdateDataLoggerLink takes
    // the period in any case.
    if (changed) {
        TakePeriod(*this, *r);
        if (r->RecordOnTime) ShowMsec = r->TimeRecMsec != 0 ? 1 : 0;
        CalcLayout(FALSE);
    }
    return TRUE;
}

// Looks the logger up again and takes its period, but leaves pens and database as they are.
void CDrawTrendObj::UpdateDataLoggerLink() {
    if (CReport* r = Resolve(*this)) {
        TakePeriod(*this, *r);
        CalcLayout(FALSE);
    }
}

BOOL CDrawTrendObj::IsHistoryDatabaseOpen() const {
    // The two kinds of database show it differently: the in-memory one by its handle, the file by
    // IsOpen.
    return History && (History->Database.ImdbHandle || History->Database.IsOpen);
}

void CDrawTrendObj::CloseHistoryDatabase() {
    if (!History) return;
    History->Database.Close();
    // Imdb owns the handle that Database points to, so the pointer has to go before the reset
    // frees it.
    History->Database.ImdbHandle = nullptr;
    History->Imdb.reset();
}

// Reports no result itself. The caller asks IsHistoryDatabaseOpen afterwards and finds the reason
// in LastHistoryError.
void CDrawTrendObj::OpenHistoryDatabase() {
    if (!GetGlobalData().m_bRunning || !LinkedLogger) return;
    CloseHistoryDatabase();
    HistoryState& state = State(*this);
    CReport& r = *LinkedLogger;
    if (r.UseRoDuvariDI) {
        state.Imdb = std::make_unique<CImdbHandle>();
        // Dates of the statements are year/month/day.
        state.Imdb->Get()->m_dateOrder = 2;
        state.Database.ImdbHandle = state.Imdb.get();
        return;
    }
    // An override replaces the logger's connection completely, and then no password is looked up
    // either.
    CString connection = ConnectionOverride;
    CString password;
    if (connection.IsEmpty()) {
        connection = r.GetConnectionString();
        if (!r.User.IsEmpty() && r.GetProject()) r.GetProject()->FindUserPassword(r.User, password);
    }
    if (state.Database.OpenSQLCE(connection, password)) {
        OpenSucceeded(connection);
        return;
    }
    CString text;
    text.Format(u"Cannot connect to '%s'\n\nMake sure that the DataBase is created and that you have registered it "
                u"in the ADO Data Source Names",
                connection.GetString());
    // Kept before the log is decided on, so the script event of LoadHistory still gets the text
    // when the log stays quiet.
    state.LastError = text;
    // The logger's own file that the logger could not open either is the
    // logger's to say.
    const bool saidByTheLogger = ConnectionOverride.IsEmpty() && r.DBOpenFailed;
    // The order matters: a failure that the logger has reported must not enter the set, or a later
    // one of the trend's own would be taken as already said.
    if (saidByTheLogger || !FirstOpenFailure(connection)) return;
    CString log;
    log.Format(u"Cannot open DBMS DSN=%s", connection.GetString());
    LogDBMS(log, kErrorColour);
}

// ---- progress and scales --------------------------------------------------------

void CDrawTrendObj::CountRecordsToLoad(const CString& source) {
    // Progress is shown for loads on the worker only. ProgressTotal ends as an estimate, and zero
    // records set ProgressChanged at once.
    if (!WorkerThread) return;
    ProgressTotal = 0;
    ProgressDone = 0;
    ProgressChanged = false;
    if (!NetworkServer.IsEmpty()) {
        DWORD n = 0;
        // In data from a server, one U+0002 counts as one record.
        for (int i = 0; i < source.GetLength(); ++i)
            if (source[i] == u'\x0002') ++n;
        ProgressTotal = n;
        ProgressChanged = n == 0;
        return;
    }
    if (!LinkedLogger || !IsHistoryDatabaseOpen()) {
        ProgressChanged = true;
        return;
    }
    CReport& r = *LinkedLogger;
    // The same limit as in ReadHistoryRows, so the total does not promise more rows than one
    // statement will read.
    const DWORD cap = DataAnalysis ? samples * 10 : samples;
    try {
        CString statement;
        statement.Format(u"SELECT Count(%s) FROM %s", r.QuotedTimeCol.GetString(), r.QuotedTableName.GetString());
        CString lower = source;
        lower.MakeLower();
        // The condition is cut out of the load's own statement: "... where a > 5 order by t" gives
        // "a > 5". The words are searched in the lower-case copy, but the text is taken from
        // source at the same positions.
        const int where = FindWord(lower, u"where", 0);
        if (where >= 0) {
            const int from = where + 5;
            const int order = FindWord(lower, u"order", from);
            CString condition = order >= 0 ? source.Mid(from, order - from) : source.Mid(from);
            condition.Trim();
            CString why;
            // Only a condition over the logger's columns reaches the count.
            if (!condition.IsEmpty() && IsRecipeCondition(r, condition, &why)) statement += u" WHERE " + condition;
        }
        CSQLRecordset rs(&History->Database);
        OpenBlocking(rs, statement);
        if (NextBlocking(rs)) {
            double n = 0;
            DWORD total = 0;
            if (ParseNumber(rs.GetFieldValue(1), u'.', n) && n > 0) total = DWORD(n);
            total = std::min(total, cap);
            // The compare period is read in a second pass and is assumed to be about as long.
            if (DataAnalysis && total && ComparePeriodSet()) total *= 2;
            ProgressTotal = total;
        }
    } catch (CSQLException* e) {
        CSQLException::Delete(e);
        // A failed count does not stop the load; the limit stands in as the total.
        ProgressTotal = cap;
    }
    ProgressChanged = ProgressTotal == 0;
}

// Fits the range to the statistics, widened to whole numbers: values from 1.2 to 7.5 give 1 to 8.
// Returns whether min or max changed, which tells the caller to calculate the points or the layout
// again.
BOOL CDrawTrendObj::AutoScalePen(CTrendObj& p) {
    if (!p.autoScale) return FALSE;
    const double oldMin = p.min, oldMax = p.max;
    const CTrendStatistics& s = Freezed ? p.PausedStatistics : p.LiveStatistics;
    p.min = std::floor(s.Min);
    p.max = std::ceil(s.Max);
    // A logarithmic scale cannot start at zero or below. This comes before the test for an empty
    // range, which then also catches a max that is not above 0.1.
    if (p.log && p.min <= 0.0) p.min = 0.1;
    // An empty range would divide by zero in the scales.
    if (!(p.max > p.min)) p.max = p.min + 1.0;
    p.ScaleMin = p.min;
    p.ScaleMax = p.max;
    return p.min != oldMin || p.max != oldMax;
}

// ---- samples ---------------------------------------------------------------------

void CDrawTrendObj::SetSampleTime(const CString& timeText, const CString& msecText, double gapDays, double periodDays,
                                  UINT& index, BOOL frozen, BOOL fromUtc) {
    COleDateTime t;
    const bool parsed = !timeText.IsEmpty() && t.ParseDateTime(timeText.GetString());
    // A text that does not parse goes on as date 0, which SetSampleDate takes as no time.
    SetSampleDate(parsed ? t.m_dt : 0.0, msecText, gapDays, periodDays, index, frozen, fromUtc);
}

double CDrawTrendObj::LoadedTimeShift(BOOL fromUtc) {
    HistoryState& state = State(*this);
    // The offsets are taken once per load, PrepareHistoryLoad having cleared the flag, so rows of
    // one load cannot be shifted by different amounts.
    if (!state.ZonesTaken) {
        state.ShownOffset = RegionOf(Screen).utcOffsetMinutes;
        state.StationOffset = LONG(GetGlobalData().m_nUTCOffsetMinutes);
        state.ZonesTaken = true;
    }
    // With 120 minutes shown and 60 at the station, a UTC time moves by 120 minutes and a station
    // time by 60.
    const LONG minutes = fromUtc ? state.ShownOffset : state.ShownOffset - state.StationOffset;
    return minutes / 1440.0;
}

// The reverse of the shift in SetSampleDate: the ends of a frame are in shown time and must be
// turned into the column's time before they enter a statement.
COleDateTime CDrawTrendObj::StoredTime(const COleDateTime& shown, BOOL utc) {
    return COleDateTime(shown.m_dt - LoadedTimeShift(utc));
}

// Stores the time of the row at index. Rows are expected newest first, so the slot before holds
// the newer neighbour. When a gap is filled, index moves on, and the caller must store the row's
// values at the new index.
void CDrawTrendObj::SetSampleDate(DATE date, const CString& msecText, double gapDays, double periodDays, UINT& index,
                                  BOOL frozen, BOOL fromUtc) {
    COleDateTime t(date);
    const bool parsed = date != 0.0;
    if (parsed) t.m_dt += LoadedTimeShift(fromUtc);
    const WORD ms = WORD(std::clamp<long>(msecText.IsEmpty() ? 0 : _wtol(msecText.GetString()), 0, 999));
    if (DataAnalysis) {
        // No slot is used here; StoreSampleNumber later copies CurrentRow, with this time, into
        // each pen's points.
        CurrentRow.time = parsed ? t.m_dt : 0.0;
        CurrentRow.msec = ms;
        return;
    }
    std::vector<SYSTEMTIME>& times = frozen ? PausedTimeStamps : TimeStamps;
    if (index >= times.size()) return;
    auto store = [&](UINT at, double date) {
        // A date of 0 leaves the zeroed SYSTEMTIME, whose year 0 marks a slot without a time.
        SYSTEMTIME st{};
        if (date != 0.0) {
            COleDateTime(date).GetAsSystemTime(st);
            st.wMilliseconds = ms;
        }
        times[at] = st;
    };
    store(index, parsed ? t.m_dt : 0.0);
    // The live samples refilled at a start keep the log's gaps as the paused
    // view does, in their own markers, which the live sampling then moves on.
    std::vector<BYTE>& breaks = frozen ? BreakFlags : LiveBreakFlags;
    const bool marking = frozen ? Freezed && ShowBreakLines && !BreakFlags.empty() : !LiveBreakFlags.empty();
    // The first slot has no newer neighbour to measure a gap from, so it just gets its flag
    // cleared.
    if (!(marking && index > 0 && index < breaks.size() && !XYMode)) {
        if (index < breaks.size()) breaks[index] = 0;
        return;
    }
    breaks[index] = 0;
    const SYSTEMTIME& newer = times[index - 1];
    // Without a time on both sides no gap can be measured.
    if (!parsed || newer.wYear == 0) return;
    const double newerDate = COleDateTime(newer).m_dt + newer.wMilliseconds / 86400000.0;
    const double olderDate = t.m_dt;
    // With a period of 10 seconds and a gap limit of 20, rows at 12:01:00 and 12:00:20 are 40
    // seconds apart and count as a gap. The small margin absorbs the rounding of day fractions.
    if (!(newerDate - olderDate > gapDays + 1e-9) || periodDays <= 0.0) return;
    breaks[index - 1] = 1;
    // In that example the fillers stand at 12:00:50, 12:00:40 and 12:00:30. The slot before them
    // is flagged 1, and the real row follows after them flagged 2.
    double step = newerDate - periodDays;
    while (olderDate + 1e-9 < step && index < samples) {
        store(index, step);
        times[index].wMilliseconds = 0;
        for (CReportColumn* c : LinkedLogger ? LinkedLogger->Columns : std::list<CReportColumn*>()) {
            CTrendObj* p = FindPen(c->Name, FALSE);
            if (!p || !p->visible) continue;
            std::vector<double>& values = frozen ? p->PausedValues : p->Values;
            // On a scale of 0 to 100 the filler holds -100, which lies below the plot.
            if (index < values.size()) values[index] = p->ScaleMin - p->ScaleMax;
            // Fillers count as loaded values; otherwise FinishHistoryLoad, which clears from
            // LoadCount on, would wipe real samples at the end.
            if (p->LoadCount < 0x7FFFFFFF) ++p->LoadCount;
        }
        breaks[index] = 0;
        ++index;
        step -= periodDays;
    }
    // If the fillers used up all slots, the row has no place left; the reader sees index at
    // samples and stops.
    if (index < samples && index < times.size()) {
        store(index, t.m_dt);
        breaks[index] = 2;
    }
}

void CDrawTrendObj::SetSampleValue(const CString& text, CTrendObj& p, UINT index, BOOL frozen) {
    if (p.LoadCount < 0x7FFFFFFF) ++p.LoadCount;
    CTrendStatistics& stats = frozen ? p.PausedStatistics : p.LiveStatistics;
    // The old statistics are dropped with the pen's first value, not at the start of the load, so
    // outside a data analysis a pen that receives nothing keeps them.
    if (!p.StatStarted) {
        p.StatStarted = 1;
        stats.Reset();
    }
    double value = 0.0;
    CDBVariableObj* v = p.VariableLink.Variable;
    // A bit may be logged as a word. It is 1 when it equals the variable's CloseStr, or "On" when
    // that is empty, and any other word is 0.
    if (!GetGlobalData().m_bODBCUseBooleanForBitTag && !text.IsEmpty() && std::iswalpha(wint_t(text[0])) && v &&
        v->Type == enum_VAR_TYPE_BIT) {
        const CString on = v->CloseStr.IsEmpty() ? CString(u"On") : v->CloseStr;
        value = text == on ? 1.0 : 0.0;
    } else {
        // Full precision, whatever the locale: the separator is '.' here.
        ParseNumber(text, u'.', value);
    }
    StoreSampleNumber(value, p, index, frozen);
}

// The way in for values the engine delivers as numbers: the same counting and first-value reset as
// SetSampleValue, with no text in between.
void CDrawTrendObj::SetSampleNumber(double value, CTrendObj& p, UINT index, BOOL frozen) {
    if (p.LoadCount < 0x7FFFFFFF) ++p.LoadCount;
    CTrendStatistics& stats = frozen ? p.PausedStatistics : p.LiveStatistics;
    if (!p.StatStarted) {
        p.StatStarted = 1;
        stats.Reset();
    }
    StoreSampleNumber(value, p, index, frozen);
}

void CDrawTrendObj::StoreSampleNumber(double value, CTrendObj& p, UINT index, BOOL frozen) {
    CTrendStatistics& stats = frozen ? p.PausedStatistics : p.LiveStatistics;
    stats.Add(value);
    if (DataAnalysis) {
        CurrentRow.value = value;
        // Time and quality must already stand in CurrentRow; the point is a copy, so the next pen
        // of the row can reuse it.
        p.HistoryPoints.push_back(CurrentRow);
        return;
    }
    std::vector<double>& values = frozen ? p.PausedValues : p.Values;
    if (index < values.size()) values[index] = value;
}

// ---- the load --------------------------------------------------------------------

bool CDrawTrendObj::ComparePeriodSet() const {
    return (CompareFrameKind != 0 && TimeScale && DateFrameQueryType != 0) ||
           (History && History->CompareFrom.m_dt != 0.0 && History->CompareTo.m_dt != 0.0);
}

// Decides both which time column is read and how its times are shifted. The two must agree, or
// rows appear displaced by the station's offset.
bool CDrawTrendObj::HistoryReadsUtc() const { return GetScreen() && GetScreen()->IsClientCopy(); }

CString CDrawTrendObj::HistoryTimeColumn() const {
    if (!LinkedLogger) return CString();
    return HistoryReadsUtc() ? LinkedLogger->QuotedTimeCol : LinkedLogger->QuotedLocalTimeCol;
}

// The order is a contract with ReadHistoryRows, which reads fields by position: milliseconds if
// shown, the time, then for each pen its value and, in a data analysis, its quality.
CString CDrawTrendObj::BuildHistoryColumnList(BOOL collectInvisible) {
    if (!LinkedLogger) return CString();
    CReport& r = *LinkedLogger;
    CString list;
    if (ShowMsec) list = r.QuotedMSecCol + u", ";
    list += HistoryTimeColumn();
    bool any = false;
    for (CReportColumn* c : r.Columns) {
        CTrendObj* p = FindPen(c->Name, FALSE);
        if (!p) continue;
        if (!p->visible) {
            // Adds to the list without clearing it, so the caller empties InvisiblePens first.
            if (collectInvisible) InvisiblePens.push_back(p);
            continue;
        }
        // These pens plot against their own time stamps and are read by ReadTimeStampColumns.
        if (DataAnalysis && c->AddTimeStampCol && p->PlTS) continue;
        list += u", " + c->GetSQLName();
        if (DataAnalysis && c->AddQualityCol) list += u", " + c->GetQualityColName();
        any = true;
    }
    // Empty when no pen is left to read, as a statement with the time alone would be of no use.
    return any ? list : CString();
}

CString CDrawTrendObj::BuildHistoryStatement() {
    if (!LinkedLogger) return CString();
    CReport& r = *LinkedLogger;
    const CString columns = BuildHistoryColumnList(FALSE);
    if (columns.IsEmpty()) return CString();
    // The trend's own query is used whole, without filter, sort or time frame. Its fields are
    // still read by position, so they must come in the order of the column list.
    if (!query.IsEmpty()) {
        CString why;
        if (IsSelectOnTable(r, query, why)) return query;
        CString text;
        text.Format(u"The query of the trend '%s' is refused (%s): %s", Name.GetString(), why.GetString(),
                    query.GetString());
        LogDBMS(text, kErrorColour);
        // A refused query is not replaced by the default statement: ReadHistoryRows reads nothing
        // for it.
        return CString();
    }
    // Newest first, because slot 0 takes the newest sample and a limited read must keep the latest
    // rows.
    CString defaultSort = r.QuotedTimeCol + u" DESC";
    if (ShowMsec) defaultSort += u", " + r.QuotedMSecCol + u" DESC";
    const CString condition = CheckedCondition(*this, r, filter);
    const CString order = CheckedSortList(*this, r, sort);
    CString statement = u"SELECT " + columns + u" FROM " + r.QuotedTableName;
    if (DataAnalysis) {
        CString range;
        if (History && History->FrameFrom.m_dt != 0.0 && History->FrameTo.m_dt != 0.0)
            range = DateRangeCondition(HistoryTimeColumn(), StoredTime(History->FrameFrom, HistoryReadsUtc()),
                                       StoredTime(History->FrameTo, HistoryReadsUtc()));
        // Frame and filter are joined with AND, and either may be missing.
        if (!range.IsEmpty() && !condition.IsEmpty())
            range += u" AND " + condition;
        else if (range.IsEmpty())
            range = condition;
        if (!range.IsEmpty()) statement += u" where " + range;
        statement += u" order by " + (order.IsEmpty() ? defaultSort : order);
        return statement;
    }
    // The texts as set are tested, so a refused filter still leads here and the rows get the
    // default sort.
    if (!filter.IsEmpty() || !sort.IsEmpty()) {
        if (!condition.IsEmpty()) statement += u" where " + condition;
        statement += u" order by " + (order.IsEmpty() ? defaultSort : order);
        return statement;
    }
    return statement + u" ORDER BY " + r.QuotedTimeCol + u" DESC";
}

CString CDrawTrendObj::DateRangeCondition(const CString& column, const COleDateTime& from,
                                          const COleDateTime& to) const {
    // The range includes its start and excludes its end: for 06:00 to 07:00 a record at exactly
    // 07:00:00 stays out, so adjoining frames do not share it. Both ends are cut to whole seconds,
    // and the two engines need different date literals.
    SYSTEMTIME a{}, b{};
    from.GetAsSystemTime(a);
    to.GetAsSystemTime(b);
    CString text;
    if (LinkedLogger && LinkedLogger->UseRoDuvariDI)
        text.Format(u"%s >= '%04u/%02u/%02u %02u:%02u:%02u' AND %s < '%04u/%02u/%02u %02u:%02u:%02u'",
                    column.GetString(), a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute, a.wSecond, column.GetString(),
                    b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute, b.wSecond);
    else
        text.Format(
            u"%s >= {ts '%04u-%02u-%02u %02u:%02u:%02u.%03u'} AND %s < {ts '%04u-%02u-%02u %02u:%02u:%02u.%03u'}",
            column.GetString(), a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute, a.wSecond, 0u, column.GetString(),
            b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute, b.wSecond, 0u);
    return text;
}

double CDrawTrendObj::HistoryPeriodDays() const {
    if (!LinkedLogger) return 1.0 / 86400.0;
    const CReport& r = *LinkedLogger;
    // A period under one second counts as one second. A period of 0 would turn off the gap filling
    // in SetSampleDate.
    if (r.TimeRecHour == 0 && r.TimeRecMin == 0 && r.TimeRecSec == 0) return 1.0 / 86400.0;
    return DayFraction(r.TimeRecHour, r.TimeRecMin, r.TimeRecSec);
}

void CDrawTrendObj::PrepareHistoryLoad(BOOL frozen) {
    for (CTrendObj& p : Pens) {
        p.StatStarted = 0;
        p.LoadCount = 0;
        p.HistoryPoints.clear();
        p.TimePositions.clear();
        if (DataAnalysis) (frozen ? p.PausedStatistics : p.LiveStatistics).Reset();
        // The arrays grow when they are too short and are not cut here; slots left over are zeroed
        // in FinishHistoryLoad.
        if (frozen && p.PausedValues.size() < samples) p.ResizePausedValues(samples);
        if (!frozen && p.Values.size() < samples) p.ResizeValues(samples);
    }
    for (CTrendObj& p : ComparePens) {
        p.StatStarted = 0;
        p.LoadCount = 0;
        p.HistoryPoints.clear();
        p.TimePositions.clear();
        if (DataAnalysis) (frozen ? p.PausedStatistics : p.LiveStatistics).Reset();
    }
    std::vector<SYSTEMTIME>& times = frozen ? PausedTimeStamps : TimeStamps;
    if (times.size() < samples) times.resize(samples, SYSTEMTIME{});
    BreakFlags.clear();
    // An empty vector means no marking, which SetSampleDate checks, so the flags get a size only
    // when break lines apply.
    if (Freezed && ShowBreakLines && !XYMode && !DataAnalysis) BreakFlags.assign(samples, 0);
    if (!frozen) {
        LiveBreakFlags.clear();
        if (ShowBreakLines && !XYMode && !DataAnalysis) LiveBreakFlags.assign(times.size(), 0);
    }
    InvisiblePens.clear();
    // Makes the next row take the time offsets afresh, so a changed region takes effect with this
    // load.
    State(*this).ZonesTaken = false;
    InvalidRows = 0;
    EarliestRecord = COleDateTime();
    LatestRecord = COleDateTime();
    EarliestRecord.m_dt = LatestRecord.m_dt = 0.0;
    CurrentRow = CTrendHistoryPoint();
}

BOOL CDrawTrendObj::LoadHistory(BOOL frozen) {
    if (MeasureMode) {
        // This comes before any reason to refuse the load, so a refused load ends the measuring as
        // well.
        MeasureMode = 0;
        ButtonStates[BtnMeasure] &= BYTE(~(StateArmed | StatePressed | StateSelected));
        Measurements.clear();
    }
    if (TrendRunningType == enum_TR_ONLYRUN || RequestPending || !GetGlobalData().m_bRunning) return FALSE;
    // Without a logger the samples come back from the trend's newest recording file.
    if (!LinkedLogger) return ImportLastRecordingFile();
    if ((frozen && !Freezed) || !IsVisibleInChain()) return FALSE;
    // The frames must be known before the statements are built, and the compare pens must exist
    // before PrepareHistoryLoad clears them.
    if (DataAnalysis) TakeTimeFrames();
    PrepareHistoryLoad(frozen);
    const bool events = LoadEventsAllowed();
    if (events) FireEvent(EvRecordsetQueryStart);
    UINT index = 0;
    if (!NetworkServer.IsEmpty()) {
        LoadHistoryFromServer(frozen, index);
    } else {
        OpenHistoryDatabase();
        if (!IsHistoryDatabaseOpen()) {
            if (!LastHistoryError().IsEmpty()) FireErrorRecordset(LastHistoryError());
            return FALSE;
        }
        ReadHistoryRows(frozen, index);
    }
    FinishHistoryLoad(frozen, index);
    if (events) FireEvent(EvRecordsetQueryEnd);
    if (DataAnalysis) {
        CalcTimeFramePoints();
        // A frame taken at the cursor holds for this load only.
        if (OnWorkerThread()) FrameAtCursor = false;
    }
    // The in-memory handle is given back after the load. A file stays open until it is opened
    // again or the link changes.
    if (LinkedLogger && LinkedLogger->UseRoDuvariDI) CloseHistoryDatabase();
    return TRUE;
}

// The frames of a data analysis decide what the load reads: the current
// frame for the pens, the compare frame (when one is chosen) for their
// dotted copies.
void CDrawTrendObj::TakeTimeFrames() {
    HistoryState& state = State(*this);
    PrepareComparePens();
    COleDateTime from(0.0), to(0.0);
    GetCurrentTimeFrame(from, to);
    // Kept twice: the state's copy goes into the statements, the trend's own serves its drawing
    // and zoom queries.
    state.FrameFrom = dateFromCurrent = from;
    state.FrameTo = dateToCurrent = to;
    state.CompareFrom = state.CompareTo = COleDateTime(0.0);
    dateFromCompareCurrent = dateToCompareCurrent = COleDateTime(0.0);
    // The compare ends stay 0, which ReadHistoryRows and ReadTimeStampColumns take as no compare
    // period.
    if (ComparePens.empty()) return;
    COleDateTime cfrom(0.0), cto(0.0);
    GetCompareTimeFrame(cfrom, cto);
    state.CompareFrom = dateFromCompareCurrent = cfrom;
    state.CompareTo = dateToCompareCurrent = cto;
}

void CDrawTrendObj::CountHistoryRow(DWORD step) {
    if (!WorkerThread || ProgressTotal == 0) return;
    const DWORD done = ++ProgressDone;
    // The step is a hundredth of the total, so 5000 rows raise the flag every 50 rows and not at
    // each one.
    if (done % step == 0) ProgressChanged = true;
}

namespace trendhistory {

// The date of a time column to the second, read from the engine's value:
// its text would come rounded to the nearest second (a row at 12:00:01.5
// would show 12:00:02 plus its milliseconds). 0 when the field holds none.
DATE FieldDate(CSQLRecordset& rs, int column) {
    // Returns -1 when the field is missing, null or not of a date type; the caller then reads its
    // text instead. Columns count from 1 here, but ADO fields count from 0, hence the column - 1
    // below.
    if (IInMemoryDatabase* c = rs.ImdbHandle) {
        if (!c->HasResult() || !c->HasCursor() || column < 1 || column > c->GetColumnCount() ||
            c->IsColumnNull(column) || c->GetColumnType(column) != SQL_COLUMN_DATETIME)
            return -1.0;
        SYSTEMTIME st{};
        c->GetColumnDateTime(column, st);
        st.wMilliseconds = 0;
        DOUBLE d = 0.0;
        return SystemTimeToVariantTime(&st, &d) ? d : 0.0;
    }
    Ado31Field& field = rs.Recordset.GetField(column - 1);
    if (!field.HasField()) return -1.0;
    VARIANT v = field.GetValue();
    if (V_VT(&v) != VT_DATE) return -1.0;
    COleDateTime t(V_DATE(&v));
    SYSTEMTIME st{};
    // Whole seconds: the milliseconds come from their own column. The day
    // number is taken to the nearest millisecond first, so a value kept to
    // fewer digits just short of its second stays in that second.
    const double seconds = std::floor(std::round(t.m_dt * 86400000.0) / 1000.0);
    COleDateTime(seconds / 86400.0).GetAsSystemTime(st);
    COleDateTime whole(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    return whole.m_dt;
}

// A number column's value as the engine holds it; false for a text (a
// bit logged as "On"/"Off"), a null or a column of another kind.
bool FieldNumber(CSQLRecordset& rs, int column, double& value) {
    // On false the value is left untouched and the caller turns to the field's text.
    if (IInMemoryDatabase* c = rs.ImdbHandle) {
        if (!c->HasResult() || !c->HasCursor() || column < 1 || column > c->GetColumnCount() || c->IsColumnNull(column))
            return false;
        switch (c->GetColumnType(column)) {
        case SQL_COLUMN_DOUBLE: value = c->GetColumnDouble(column); return true;
        case SQL_COLUMN_INTEGER: value = double(c->GetColumnInt(column)); return true;
        case SQL_COLUMN_BOOLEAN: value = c->GetColumnBool(column) ? 1.0 : 0.0; return true;
        default: return false;
        }
    }
    Ado31Field& field = rs.Recordset.GetField(column - 1);
    if (!field.HasField()) return false;
    VARIANT v = field.GetValue();
    switch (V_VT(&v)) {
    case VT_R8: value = V_R8(&v); return true;
    case VT_R4: value = double(V_R4(&v)); return true;
    case VT_I4: value = double(V_I4(&v)); return true;
    case VT_I2: value = double(V_I2(&v)); return true;
    case VT_I8: value = double(V_I8(&v)); return true;
    case VT_UI1: value = double(V_UI1(&v)); return true;
    case VT_BOOL: value = V_BOOL(&v) ? 1.0 : 0.0; return true;
    // Other types, such as decimals, take the way through the text too.
    default: return false;
    }
}

}  // namespace trendhistory

void CDrawTrendObj::ReadHistoryRows(BOOL frozen, UINT& index) {
    CReport& r = *LinkedLogger;
    const CString statement = BuildHistoryStatement();
    InvisiblePens.clear();
    // Called for its side effect alone: it collects the hidden pens, and the text is dropped.
    BuildHistoryColumnList(TRUE);
    // No table yet is no history yet, not an error: the logger that makes
    // the table reports its own troubles.
    if (!TableReadable(History->Database, r.QuotedTableName)) return;
    // A data analysis whose pens all plot their own time stamps has no main
    // statement, only the per-column ones.
    if (statement.IsEmpty() && (!DataAnalysis || !query.IsEmpty())) return;
    const double period = HistoryPeriodDays();
    // Points of a data analysis are not tied to slots, so ten times as many rows may be read:
    // 50,000 for 5000 samples.
    const UINT limit = DataAnalysis ? samples * 10 : samples;
    const char16_t sep = GetGlobalData().m_chDecimalSep.load();
    // Stays 1 until the rows are counted; readRows holds it by reference and sees the later value.
    DWORD step = 1;
    using Plan = std::vector<std::pair<CReportColumn*, CTrendObj*>>;
    // The columns read, in the order of the column list.
    auto makePlan = [&](BOOL compare) {
        Plan plan;
        for (CReportColumn* c : r.Columns) {
            CTrendObj* p = FindPen(c->Name, FALSE);
            CTrendObj* target = compare ? FindPen(c->Name, TRUE) : p;
            // Must skip exactly the columns that BuildHistoryColumnList skips, or later fields
            // would land in the wrong pens. For the compare pass the original pen decides on
            // visibility and its copy receives the values.
            if (p && target && p->visible && !(DataAnalysis && c->AddTimeStampCol && p->PlTS))
                plan.emplace_back(c, target);
        }
        return plan;
    };
    // The rows of one statement into the pens of the plan, from position at.
    const BOOL utc = HistoryReadsUtc();
    auto readRows = [&](CSQLRecordset& rs, const Plan& plan, UINT& at, bool main) {
        // UIWaiting ends the load early and keeps the rows read so far. It is looked at before the
        // fetch, so no row is fetched and then lost.
        while (!(ProgressDone % step == 0 && UIWaiting) && NextBlocking(rs)) {
            int field = 1;
            const CString ms = ShowMsec ? rs.GetFieldValue(field++) : CString();
            const DATE date = FieldDate(rs, field);
            if (date >= 0.0) {
                ++field;
                // Two periods without a record make a gap, so one late record does not. This call
                // may move at past the fillers.
                SetSampleDate(date, ms, period * 2, period, at, frozen, utc);
            } else {
                SetSampleTime(rs.GetFieldValue(field++), ms, period * 2, period, at, frozen, utc);
            }
            // The fillers of a gap may have taken the last slot, and then the row's values have
            // nowhere to go.
            if (!DataAnalysis && at >= samples) break;
            if (DataAnalysis && main) {
                if (CurrentRow.time != 0.0) {
                    if (EarliestRecord.m_dt == 0.0 || CurrentRow.time < EarliestRecord.m_dt)
                        EarliestRecord.m_dt = CurrentRow.time;
                    if (LatestRecord.m_dt == 0.0 || CurrentRow.time > LatestRecord.m_dt)
                        LatestRecord.m_dt = CurrentRow.time;
                } else {
                    // A row without a time is still read but is counted for the message in
                    // FinishHistoryLoad.
                    ++InvalidRows;
                }
            }
            for (const auto& [c, p] : plan) {
                const int valueField = field++;
                if (DataAnalysis) {
                    // A column without a quality counts as "Good"; a text that is neither "Good"
                    // nor "Bad" becomes 64.
                    CurrentRow.quality = 192;
                    if (c->AddQualityCol) {
                        const CString q = rs.GetFieldValue(field++);
                        CurrentRow.quality = q == u"Good" ? 192 : q == u"Bad" ? 0 : 64;
                    }
                }
                double number = 0.0;
                if (FieldNumber(rs, valueField, number)) {
                    SetSampleNumber(number, *p, at, frozen);
                } else {
                    CString value = rs.GetFieldValue(valueField);
                    // SetSampleValue expects '.', while the text comes with the separator of the
                    // settings.
                    if (sep != u'.') value.Replace(sep, u'.');
                    SetSampleValue(value, *p, at, frozen);
                }
            }
            if (!DataAnalysis && at + 1 >= samples) break;
            if (DataAnalysis && at + 1 >= limit) {
                CString text;
                text.Format(u"Not all the data has been loaded (only %u records)", limit);
                ReportSystem(text);
                ++at;
                break;
            }
            ++at;
            CountHistoryRow(step);
            // The event comes after the row is stored, so a veto keeps this row and stops the ones
            // after it.
            if (!FireRecordsetMoveNext(LONG(at))) break;
        }
    };
    try {
        // Must run before the step is set, as it fills ProgressTotal. The step is at least 1
        // because it is used as a divisor.
        CountRecordsToLoad(statement);
        step = std::max<DWORD>(ProgressTotal / 100, 1);
        if (!statement.IsEmpty()) {
            CSQLRecordset rs(&History->Database);
            // No more rows than the trend shows: the engine's result is read
            // into memory whole, and a log kept for days has far more.
            rs.MaxRecords = limit;
            OpenBlocking(rs, statement);
            readRows(rs, makePlan(FALSE), index, true);
        }
        // The compare period of a data analysis: the same columns over the
        // compare frame into the compare pens.
        if (DataAnalysis && query.IsEmpty() && History->CompareFrom.m_dt != 0.0 && History->CompareTo.m_dt != 0.0) {
            // With different numbers the two lists cannot be paired, so the copies are made anew
            // and cleared of the points just loaded into the originals.
            if (ComparePens.size() != Pens.size()) {
                ComparePens.assign(Pens.begin(), Pens.end());
                for (CTrendObj& c : ComparePens) {
                    c.HistoryPoints.clear();
                    c.TimePositions.clear();
                    c.StatStarted = 0;
                    c.LoadCount = 0;
                    (frozen ? c.PausedStatistics : c.LiveStatistics).Reset();
                }
            }
            CString compare =
                u"SELECT " + BuildHistoryColumnList(FALSE) + u" FROM " + r.QuotedTableName + u" where " +
                DateRangeCondition(HistoryTimeColumn(), StoredTime(History->CompareFrom, HistoryReadsUtc()),
                                   StoredTime(History->CompareTo, HistoryReadsUtc()));
            const CString condition = CheckedCondition(*this, r, filter);
            if (!condition.IsEmpty()) compare += u" AND " + condition;
            const CString order = CheckedSortList(*this, r, sort);
            compare += u" order by " + (order.IsEmpty() ? r.QuotedTimeCol + u" DESC" : order);
            CSQLRecordset rs(&History->Database);
            rs.MaxRecords = limit;
            OpenBlocking(rs, compare);
            // The compare rows count from 0 on their own, so index still holds the number of main
            // rows.
            UINT at = 0;
            readRows(rs, makePlan(TRUE), at, false);
        }
        if (DataAnalysis && query.IsEmpty()) ReadTimeStampColumns(frozen);
    } catch (CSQLException* e) {
        // The text is copied out before the exception is deleted. Rows stored before the error
        // stay, and LoadHistory still finishes the load with them.
        const CString text = e->Message + u"\n\n" + e->Statement;
        LogDBMS(text, kErrorColour);
        if (History) History->LastError = text;
        CSQLException::Delete(e);
        FireErrorRecordset(text);
    }
}

// The pens of a data analysis that plot their own time stamps: one
// statement per column over its time-stamp column, for the frame and, with
// a compare period, for the compare frame.
void CDrawTrendObj::ReadTimeStampColumns(BOOL frozen) {
    CReport& r = *LinkedLogger;
    const double period = HistoryPeriodDays();
    const UINT limit = samples * 10;
    const char16_t sep = GetGlobalData().m_chDecimalSep.load();
    const CString condition = CheckedCondition(*this, r, filter);
    const CString order = CheckedSortList(*this, r, sort);
    for (CReportColumn* c : r.Columns) {
        CTrendObj* p = FindPen(c->Name, FALSE);
        // The exact counterpart of the columns left out of the main statement, so no pen is read
        // twice.
        if (!p || !p->visible || !c->AddTimeStampCol || !p->PlTS) continue;
        const CString stamp = c->GetTimeStampColName();
        CString columns = c->GetSQLName();
        if (c->AddQualityCol) columns += u", " + c->GetQualityColName();
        // The time comes last here, after value and quality, unlike in the main statement.
        columns += u", " + stamp;
        for (int pass = 0; pass < 2; ++pass) {
            const bool compare = pass == 1;
            const COleDateTime from = compare ? History->CompareFrom : History->FrameFrom;
            const COleDateTime to = compare ? History->CompareTo : History->FrameTo;
            // Without a frame the first pass reads the newest rows of the whole table up to the
            // limit; the compare pass needs a frame and is left out.
            const bool framed = from.m_dt != 0.0 && to.m_dt != 0.0;
            if (compare && !framed) break;
            CTrendObj* target = compare ? FindPen(c->Name, TRUE) : p;
            if (!target) break;
            // Time stamps are the station's own times.
            CString where =
                framed ? DateRangeCondition(stamp, StoredTime(from, FALSE), StoredTime(to, FALSE)) : CString();
            if (!condition.IsEmpty()) where = where.IsEmpty() ? condition : where + u" AND " + condition;
            CString statement = u"SELECT " + columns + u" FROM " + r.QuotedTableName;
            if (!where.IsEmpty()) statement += u" WHERE " + where;
            statement += u" ORDER BY " + (order.IsEmpty() ? stamp + u" DESC" : order);
            CSQLRecordset rs(&History->Database);
            rs.MaxRecords = limit;
            OpenBlocking(rs, statement);
            UINT at = 0;
            while (!UIWaiting && NextBlocking(rs)) {
                int field = 1;
                const int valueField = field++;
                CurrentRow.quality = 192;
                if (c->AddQualityCol) {
                    const CString q = rs.GetFieldValue(field++);
                    CurrentRow.quality = q == u"Good" ? 192 : q == u"Bad" ? 0 : 64;
                }
                const DATE date = FieldDate(rs, field);
                if (date >= 0.0)
                    SetSampleDate(date, CString(), period * 2, period, at, frozen, FALSE);
                else
                    SetSampleTime(rs.GetFieldValue(field), CString(), period * 2, period, at, frozen, FALSE);
                double number = 0.0;
                if (FieldNumber(rs, valueField, number)) {
                    SetSampleNumber(number, *target, at, frozen);
                } else {
                    CString value = rs.GetFieldValue(valueField);
                    if (sep != u'.') value.Replace(sep, u'.');
                    SetSampleValue(value, *target, at, frozen);
                }
                // The limit holds for each column and pass separately.
                if (++at >= limit) {
                    CString text;
                    text.Format(u"Not all the data has been loaded (only %u records)", limit);
                    ReportSystem(text);
                    break;
                }
                if (!FireRecordsetMoveNext(LONG(at))) break;
            }
        }
    }
}

void CDrawTrendObj::FinishHistoryLoad(BOOL frozen, UINT index) {
    CReport* r = LinkedLogger;
    // After an empty load the logger's pens count as started, so the loop below clears their old
    // values instead of skipping them.
    if (index == 0 && r)
        for (CReportColumn* c : r->Columns)
            if (CTrendObj* p = FindPen(c->Name, FALSE)) p->StatStarted = 1;
    bool scaled = false;
    if (!DataAnalysis) {
        for (CTrendObj& p : Pens) {
            if (!p.StatStarted) continue;
            std::vector<double>& values = frozen ? p.PausedValues : p.Values;
            if (DWORD(p.LoadCount) >= values.size() && !values.empty()) p.LoadCount = LONG(values.size() - 1);
            // A pen with 300 loaded values in 1000 slots gets slots 300 to 999 set to zero.
            for (size_t i = size_t(std::max<LONG>(p.LoadCount, 0)); i < values.size(); ++i) values[i] = 0.0;
        }
        // AutoScalePen stands on the left of the || so that it runs for every pen, even after one
        // has changed.
        for (CTrendObj& p : Pens) scaled = AutoScalePen(p) || scaled;
        std::vector<SYSTEMTIME>& times = frozen ? PausedTimeStamps : TimeStamps;
        for (size_t i = index; i < times.size(); ++i) times[i] = SYSTEMTIME{};
        ValidSamples = index;
        if (scaled) CalcPoints();
    } else {
        if (InvalidRows && r) {
            CString text;
            text.Format(
                u"Found %lu points with invalid date time inside data logger '%s'. These points cannot be drawn.",
                static_cast<unsigned long>(InvalidRows), r->GetName().GetString());
            ReportSystem(text);
        }
        // The cursor of a data analysis moves by pixels, so the plot's width takes the place of a
        // sample count.
        ValidSamples = DWORD(std::max<LONG>(PaintAreaRect.right - PaintAreaRect.left, 0));
        // The lists are walked side by side, which relies on the compare pens standing in the
        // order of their originals.
        auto cp = ComparePens.begin();
        for (CTrendObj& p : Pens) {
            scaled = AutoScalePen(p) || scaled;
            if (cp == ComparePens.end()) continue;
            CTrendObj& c = *cp++;
            // The copy starts from the original's range, so without auto scaling both simply share
            // it.
            c.min = p.min;
            c.max = p.max;
            c.ScaleMin = p.ScaleMin;
            c.ScaleMax = p.ScaleMax;
            scaled = AutoScalePen(c) || scaled;
            // A pen and its compare copy are drawn on one scale: ranges of 0 to 10 and 5 to 20
            // both become 0 to 20.
            const double lo = std::min(p.min, c.min), hi = std::max(p.max, c.max);
            p.min = c.min = p.ScaleMin = c.ScaleMin = lo;
            p.max = c.max = p.ScaleMax = c.ScaleMax = hi;
        }
        if (History) {
            History->LoadedFrom = EarliestRecord;
            History->LoadedTo = LatestRecord;
        }
        if (scaled) CalcLayout(FALSE);
    }
    // The worker leaves the repainting to the screen's thread.
    if (!OnWorkerThread()) Invalidate();
}

// ---- the application's side ---------------------------------------------------------

CString CDrawTrendObj::LastHistoryError() const { return History ? History->LastError : CString(); }
