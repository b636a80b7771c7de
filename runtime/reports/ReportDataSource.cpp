// CResourceEmbReport's data source: the table of a data logger or the event
// tables of the historical log, in a database file or in the in-memory
// database; the statement, its time and duration filter, and the rows.
#include "platform/platform.h"

#include "runtime/reports/ResourceEmbReport.h"

#include "runtime/foundation/GlobalData.h"
#include "runtime/imdb/core/Connection.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/Report.h"
#include "runtime/reports/ReportProject.h"
#include "runtime/reports/ReportStrings.h"

#include <cmath>

namespace {

CString Quoted(CString name) {
    QuoteSQLName(name);
    return name;
}

// The lower-case copy in which keywords are searched; the texts are taken
// from the statement itself at the same places.
int FindWord(const CString& lower, const char16_t* word, int start = 0) { return lower.Find(word, start); }

// The range of a filter period: 00:00 of its first day to 00:00 of the day
// after its last; any other non-zero code is an empty range at now.
void PeriodRange(LONG period, COleDateTime& from, COleDateTime& to) {
    const COleDateTime now = COleDateTime::GetCurrentTime();
    // Whole seconds of the local time taken back by the offset from UTC.
    COleDateTime shifted(now.m_dt - GetGlobalData().m_nUTCOffsetMinutes / 1440.0);
    COleDateTime today;
    today.SetDate(shifted.GetYear(), shifted.GetMonth(), shifted.GetDay());
    const COleDateTime tomorrow = today + COleDateTimeSpan(1, 0, 0, 0);
    auto yearsBack = [&](int years) {
        COleDateTime d;
        if (d.SetDate(today.GetYear() - years, today.GetMonth(), today.GetDay()) != 0)
            d.SetDate(today.GetYear() - years, today.GetMonth(), 28);  // 29 February
        return d;
    };
    switch (period) {
    case 1: from = today, to = tomorrow; break;
    case 2: from = today - COleDateTimeSpan(1, 0, 0, 0), to = tomorrow; break;
    case 3: {
        // Weeks begin on Monday (day of week 2); a Sunday belongs to the week
        // that began six days earlier.
        const int back = (today.GetDayOfWeek() + 5) % 7;
        from = today - COleDateTimeSpan(back, 0, 0, 0);
        to = from + COleDateTimeSpan(7, 0, 0, 0);
        break;
    }
    case 4:
        from.SetDate(today.GetYear(), today.GetMonth(), 1);
        if (today.GetMonth() == 12)
            to.SetDate(today.GetYear() + 1, 1, 1);
        else
            to.SetDate(today.GetYear(), today.GetMonth() + 1, 1);
        break;
    case 5:
        from.SetDate(today.GetYear(), 1, 1);
        to.SetDate(today.GetYear() + 1, 1, 1);
        break;
    case 6: from = today - COleDateTimeSpan(6, 0, 0, 0), to = tomorrow; break;
    case 7: from = today - COleDateTimeSpan(29, 0, 0, 0), to = tomorrow; break;
    case 8: from = today - COleDateTimeSpan(59, 0, 0, 0), to = tomorrow; break;
    case 9: from = today - COleDateTimeSpan(89, 0, 0, 0), to = tomorrow; break;
    case 10: from = yearsBack(1), to = tomorrow; break;
    case 11: from = yearsBack(2), to = tomorrow; break;
    case 12: from = yearsBack(5), to = tomorrow; break;
    case 13: from = yearsBack(10), to = tomorrow; break;
    default: from = to = now; break;
    }
}

bool IsSet(const COleDateTime& t) { return t.m_dt != 0; }

// A time condition on the column: a day number of the database file's
// form, or the in-memory database's date text.
CString TimeCondition(const CString& column, const char16_t* comparison, const COleDateTime& t, bool inMemory) {
    CString condition;
    if (inMemory) {
        condition.Format(u"%s %s '%04u/%02u/%02u %02u:%02u:%02u'", column.GetString(), comparison,
                         unsigned(t.GetYear()), unsigned(t.GetMonth()), unsigned(t.GetDay()), unsigned(t.GetHour()),
                         unsigned(t.GetMinute()), unsigned(t.GetSecond()));
    } else {
        condition.Format(u"%s %s %f", column.GetString(), comparison, t.m_dt - 2);
    }
    return condition;
}

void AddCondition(CString& where, const CString& condition) {
    if (!where.IsEmpty()) where += u" and ";
    where += condition;
}

}  // namespace

void CResourceEmbReport::CloseDataSource() {
    m_pRecordset.reset();
    m_database.Close();
    m_database.ImdbHandle = nullptr;
    m_pImdb.reset();
}

BOOL CResourceEmbReport::OpenDataSource() {
    CloseDataSource();
    if (!OpenSourceConnection(m_database, m_pImdb)) return FALSE;
    if (DataSource == 0) m_pDataLogger = GetReportProject()->FindDataLogger(GetProject(), DLR);
    m_pRecordset = std::make_unique<CSQLRecordset>(&m_database);
    return TRUE;
}

BOOL CResourceEmbReport::OpenSourceConnection(CSQLDatabase& database, std::unique_ptr<CImdbHandle>& imdb) {
    CWdeDoc* project = GetProject();
    IReportProject* host = GetReportProject();
    if (!project || !host) return FALSE;
    auto bindInMemory = [&] {
        if (!imdb) {
            imdb = std::make_unique<CImdbHandle>();
            // Dates of the statements are year/month/day, as every reader of
            // in-memory tables has them.
            imdb->Get()->m_dateOrder = 2;
        }
        database.ImdbHandle = imdb.get();
    };
    auto openFile = [&](const CString& connection, const CString& password) {
        if (database.IsOpen || database.OpenSQLCE(connection, password)) return true;
        GetGlobalData().LogDBMSMessage(402, LOG_COLOUR_ALARM, MaskConnectionText(connection));
        return false;
    };
    if (DataSource == 0) {
        CReport* logger = host->FindDataLogger(project, DLR);
        if (!logger) return FALSE;
        if (logger->InMemory()) {
            bindInMemory();
        } else {
            logger->WaitTableReady(kReportTableWaitMs);
            CString password;
            if (!logger->User.IsEmpty() && logger->GetProject())
                logger->GetProject()->FindUserPassword(logger->User, password);
            if (!openFile(logger->GetConnectionString(), password)) return FALSE;
        }
    } else if (DataSource == 1) {
        const ReportHistoricalLog history = host->GetHistoricalLog(project);
        if (history.inMemory)
            bindInMemory();
        else if (!openFile(history.connectionString, history.password))
            return FALSE;
    } else {
        return FALSE;
    }
    return TRUE;
}

// ---- Names of the source

CReport* CResourceEmbReport::FindDataLogger() {
    if (m_pDataLogger) return m_pDataLogger;
    IReportProject* host = GetReportProject();
    return host && GetProject() ? host->FindDataLogger(GetProject(), DLR) : nullptr;
}

ReportHistoricalLog CResourceEmbReport::GetHistoricalLog() {
    IReportProject* host = GetReportProject();
    return host && GetProject() ? host->GetHistoricalLog(GetProject()) : ReportHistoricalLog();
}

CString CResourceEmbReport::GetTimeColumnName() {
    if (DataSource == 0) {
        CReport* logger = FindDataLogger();
        return !logger ? CString() : logger->TimeCol.IsEmpty() ? CString(u"TimeCol") : logger->TimeCol;
    }
    return DataSource == 1 ? GetHistoricalLog().timeColumn : CString();
}

CString CResourceEmbReport::GetLocalTimeColumnName() {
    if (DataSource == 0) {
        CReport* logger = FindDataLogger();
        return !logger ? CString() : logger->LocalTimeCol.IsEmpty() ? CString(u"LocalCol") : logger->LocalTimeCol;
    }
    return DataSource == 1 ? GetHistoricalLog().localTimeColumn : CString();
}

CString CResourceEmbReport::GetDurationColumnName() {
    return DataSource == 1 ? GetHistoricalLog().durationColumn : CString();
}

CString CResourceEmbReport::GetUniqueIdColumnName() {
    return DataSource == 1 ? GetHistoricalLog().uniqueIdColumn : CString();
}

CString CResourceEmbReport::GetSourceTableName() {
    if (DataSource == 0) return DLR;
    if (DataSource != 1 || EventType > 2) return CString();
    const ReportHistoricalLog history = GetHistoricalLog();
    const CString tables[3] = {history.systemTable, history.alarmTable, history.driverTable};
    return Quoted(tables[EventType]);
}

// ---- Statements

CString CResourceEmbReport::BuildBaseQuery(DWORD) {
    CString statement = QuerySQLCE.IsEmpty() ? Query : QuerySQLCE;
    if (!statement.IsEmpty()) {
        if (StatisticValues && DataSource == 1) StatisticsRenaming(statement);
        return statement;
    }
    CWdeDoc* project = GetProject();
    IReportProject* host = GetReportProject();
    if (!project || !host) return CString();
    if (DataSource == 0) {
        CReport* logger = FindDataLogger();
        if (!logger) return CString();
        statement.Format(u"SELECT * FROM %s ", Quoted(logger->GetTableName()).GetString());
        statement.AppendFormat(u"ORDER BY %s DESC", Quoted(GetTimeColumnName()).GetString());
        return statement;
    }
    if (DataSource != 1) return CString();
    const ReportHistoricalLog history = host->GetHistoricalLog(project);
    const CString tables[3] = {history.systemTable, history.alarmTable, history.driverTable};
    if (EventType == 3 && !history.inMemory) {
        statement.Format(u"SELECT * FROM %s UNION ALL SELECT * FROM %s UNION ALL SELECT * FROM %s ",
                         Quoted(history.driverTable).GetString(), Quoted(history.alarmTable).GetString(),
                         Quoted(history.systemTable).GetString());
        statement += u"ORDER BY 1 DESC";
        return statement;
    }
    const CString& table = tables[EventType <= 2 ? EventType : 0];
    statement.Format(u"SELECT * FROM %s ", Quoted(table).GetString());
    statement.AppendFormat(u"ORDER BY %s DESC", Quoted(history.timeColumn).GetString());
    return statement;
}

// The default names of the tables and the statistics columns in a free
// statement become the project's names.
void CResourceEmbReport::StatisticsRenaming(CString& statement) {
    m_columnAliases.clear();
    if (!GetReportProject() || !GetProject()) return;
    const ReportHistoricalLog history = GetHistoricalLog();
    const std::pair<CString, CString> pairs[5] = {{u"Drivers", history.driverTable},
                                                  {u"Alarms", history.alarmTable},
                                                  {u"SysMsgs", history.systemTable},
                                                  {u"Frequency", u"FREQUENCY"},
                                                  {u"TotalDurCol", u"TOTALDURCOL"}};
    const CGlobalData& data = GetGlobalData();
    auto isBefore = [&](char16_t c) {
        return c == u' ' || c == u',' || c == data.m_chSQLOpenBracket || c == u'.' || c == u'(';
    };
    auto isAfter = [&](char16_t c) { return c == u' ' || c == u',' || c == data.m_chSQLCloseBracket || c == u'.'; };
    for (const auto& [defaultName, actualName] : pairs) {
        if (actualName.IsEmpty() || defaultName == actualName) continue;
        m_columnAliases.emplace(actualName, defaultName);
        const CString from = Quoted(defaultName), to = Quoted(actualName);
        for (int at = statement.Find(from.GetString()); at >= 0; at = statement.Find(from.GetString(), at)) {
            const int end = at + from.GetLength();
            const bool inside =
                at > 0 && end < statement.GetLength() && isBefore(statement[at - 1]) && isAfter(statement[end]);
            const bool beforeParenthesis = end < statement.GetLength() && statement[end] == u')';
            if (inside || beforeParenthesis) {
                statement = statement.Left(at) + to + statement.Mid(end);
                at += to.GetLength();
            } else {
                at = end;
            }
        }
    }
}

BOOL CResourceEmbReport::RunFilteredQuery(LONG period, const COleDateTimeSpan& duration, COleDateTime& from,
                                          COleDateTime& to, DWORD rowLimit) {
    if (!OpenDataSource() || !IsSourceConnected()) return FALSE;
    const CString unchanged = BuildBaseQuery(rowLimit);
    if (unchanged.IsEmpty()) return FALSE;
    const bool inMemory = m_database.ImdbHandle != nullptr;
    const CString localTime = GetLocalTimeColumnName(), durationColumn = GetDurationColumnName();
    if (!localTime.IsEmpty() && period != 0) PeriodRange(period, from, to);

    CString rest = unchanged, result;
    while (true) {
        CString lowerRest = rest;
        lowerRest.MakeLower();
        CString part = rest, unionText;
        const int unionAt = FindWord(lowerRest, u" union ");
        bool more = false;
        if (unionAt >= 0) {
            part = rest.Left(unionAt);
            unionText = rest.Mid(unionAt, 7);
            rest = rest.Mid(unionAt + 7);
            more = true;
        }
        CString lower = part;
        lower.MakeLower();
        const int where = FindWord(lower, u" where "), group = FindWord(lower, u" group by "),
                  order = FindWord(lower, u" order by ");
        int selectEnd = part.GetLength();
        for (int at : {where, group, order})
            if (at >= 0 && at < selectEnd) selectEnd = at;
        CString select = part.Left(selectEnd), whereText, groupText, orderText;
        if (where >= 0) {
            int end = part.GetLength();
            if (group > where && group < end) end = group;
            if (order > where && order < end) end = order;
            whereText = part.Mid(where + 7, end - where - 7);
        }
        if (group >= 0) {
            const int end = order > group ? order : part.GetLength();
            groupText = part.Mid(group + 10, end - group - 10);
        }
        if (order >= 0 && (group < 0 || group < order)) orderText = part.Mid(order + 10);

        bool rebuild = false;
        if (!localTime.IsEmpty()) {
            if (IsSet(from)) {
                AddCondition(whereText, TimeCondition(localTime, u">=", from, inMemory));
                rebuild = true;
            }
            if (IsSet(to)) {
                AddCondition(whereText, TimeCondition(localTime, u"<", to, inMemory));
                rebuild = true;
            }
        }
        if (!durationColumn.IsEmpty()) {
            if (duration.m_span != 0) {
                CString condition;
                condition.Format(u"%s >= %.0f", durationColumn.GetString(), std::round(duration.GetTotalSeconds()));
                AddCondition(whereText, condition);
            }
            rebuild = true;
        }
        if (rebuild) {
            result += select;
            if (!whereText.IsEmpty()) result += u" where " + whereText;
            if (!groupText.IsEmpty()) result += u" group by " + groupText;
            if (!orderText.IsEmpty()) result += u" order by " + orderText;
        }
        if (!more) break;
        if (!result.IsEmpty()) result += unionText;
    }
    m_nFilterPeriod = period;
    m_filterDuration = duration;
    m_filterFrom = from;
    m_filterTo = to;
    if (result.IsEmpty()) result = unchanged;
    return ExecuteQuery(result, rowLimit);
}

BOOL CResourceEmbReport::ExecuteQuery(CString statement, DWORD rowLimit) {
    if (!IsSourceConnected() && !OpenDataSource()) return FALSE;
    if (!IsSourceConnected() || !m_pRecordset) return FALSE;
    if (statement.IsEmpty()) statement = BuildBaseQuery(rowLimit);
    if (statement.IsEmpty()) return FALSE;
    m_strLastStatement = statement;
    m_nRecordCount = m_nProgressiveRow = 0;
    try {
        if (!m_pRecordset->Open(statement)) return FALSE;
        while ((rowLimit == 0 || DWORD(m_nRecordCount) < rowLimit) && m_pRecordset->MoveNext()) ++m_nRecordCount;
        m_columnNumbers.clear();
        const int columns = m_pRecordset->GetFieldCount();
        for (int column = 1; column <= columns; ++column) m_columnNumbers[m_pRecordset->GetFieldName(column)] = column;
        // Reading starts before the first row again.
        if (!m_pRecordset->Open(statement)) return FALSE;
    } catch (CSQLException* e) {
        // The engine's text, and for a database file the error's own.
        CString text = e->Message;
        if (text.IsEmpty()) text = ComErrorText(CString(), e->Code);
        GetGlobalData().LogDBMSMessage(IDS_REPORT_QUERY_FAILED, LOG_COLOUR_ALARM, statement, text);
        CSQLException::Delete(e);
        return FALSE;
    }
    return TRUE;
}
