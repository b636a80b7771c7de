// Alarm commands (acknowledge, reset, sound, statistics, the historical
// log's alarm table, text and statistics reports) and report commands
// (recipes, CSV import and export, text and embedded reports).
#include "platform/platform.h"

#include "runtime/commands/CommandInterpreter.h"

#include "platform/win32/DateNumber.h"
#include "platform/win32/Time.h"
#include "runtime/commands/CommandHost.h"
#include "runtime/commands/CommandServices.h"
#include "runtime/commands/CommandStrings.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/PathHelpers.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace commands {

// The reference period's number from its name; 0 for an empty or unknown one.
LONG PeriodFromName(const CString& name) {
    static const char16_t* const kNames[14] = {
        u"None",         u"Today",        u"Yesterday or today", u"Current week", u"Current month",
        u"Current year", u"Last 7 days",  u"Last 30 days",       u"Last 60 days", u"Last 90 days",
        u"Last 1 years", u"Last 2 years", u"Last 5 years",       u"Last 10 years"};
    for (LONG i = 0; i < 14; ++i)
        if (name.CompareNoCase(kNames[i]) == 0) return i;
    return 0;
}

// "D,H:M:S" as days; missing parts count 0, a text with neither ',' nor ':'
// is seconds.
double DurationFromText(const CString& text) {
    auto toLong = [](const CString& part) {
        const std::string narrow = plat::ToUtf8(part.Str());
        return std::strtol(narrow.c_str(), nullptr, 10);
    };
    CString rest = text;
    long days = 0, hours = 0, minutes = 0;
    const int comma = rest.Find(u',');
    if (comma >= 0) {
        days = toLong(rest.Left(comma));
        rest = rest.Mid(comma + 1);
    }
    int colon = rest.Find(u':');
    if (colon >= 0) {
        hours = toLong(rest.Left(colon));
        rest = rest.Mid(colon + 1);
        colon = rest.Find(u':');
        if (colon >= 0) {
            minutes = toLong(rest.Left(colon));
            rest = rest.Mid(colon + 1);
        } else {
            minutes = toLong(rest);
            rest.Empty();
        }
    }
    const long seconds = toLong(rest);
    return days + hours / 24.0 + minutes / 1440.0 + seconds / 86400.0;
}

// "d/m/y [h:m:s] d/m/y [h:m:s]": a start without time at 00:00:00, an end
// without time at 23:59:59; an incomplete date stays 0.
void DatesFromText(const CString& text, DATE& start, DATE& end) {
    start = end = 0;
    std::vector<CString> words;
    CString rest = text;
    rest.Trim();
    while (!rest.IsEmpty()) {
        const int blank = rest.Find(u' ');
        words.push_back(blank < 0 ? rest : rest.Left(blank));
        rest = blank < 0 ? CString() : rest.Mid(blank + 1);
        rest.TrimLeft();
    }
    auto toInts = [](const CString& part, char16_t separator, long(&out)[3]) {
        int count = 0;
        CString r = part;
        while (count < 3 && !r.IsEmpty()) {
            const int at = r.Find(separator);
            const CString field = at < 0 ? r : r.Left(at);
            if (field.IsEmpty()) break;
            out[count++] = std::strtol(plat::ToUtf8(field.Str()).c_str(), nullptr, 10);
            r = at < 0 ? CString() : r.Mid(at + 1);
        }
        return count;
    };
    size_t at = 0;
    auto one = [&](DATE& date, bool isEnd) {
        if (at >= words.size()) return;
        long dmy[3] = {0, 0, 0}, hms[3] = {0, 0, 0};
        const int parts = toInts(words[at++], u'/', dmy);
        bool timed = false;
        if (at < words.size() && words[at].Find(u':') >= 0) {
            toInts(words[at++], u':', hms);
            timed = true;
        }
        if (!timed && isEnd) hms[0] = 23, hms[1] = 59, hms[2] = 59;
        if (parts < 3) return;
        DATE value = 0;
        if (plat::DateFromParts(int(dmy[2]), int(dmy[1]), int(dmy[0]), int(hms[0]), int(hms[1]), int(hms[2]), 0, value))
            date = value;
    };
    one(start, false);
    one(end, true);
}

// The output file of an embedded report: the name after its last '\' in
// the folder, then "_view" or the date and time, and ".pdf".
CString ReportOutputFile(const CString& report, const CString& folder, bool view) {
    const int slash = report.ReverseFind(u'\\');
    CString name = slash >= 0 ? report.Mid(slash + 1) : report;
    ResolveProjectPath(folder, name);
    if (view) return name + u"_view.pdf";
    SYSTEMTIME now{};
    GetLocalTime(&now);
    CString stamp;
    stamp.Format(u"_%02d%02d%02d_%02d%02d%02d.pdf", int(now.wDay), int(now.wMonth), int(now.wYear % 100),
                 int(now.wHour), int(now.wMinute), int(now.wSecond));
    return FreeFileName(name + stamp);
}

}  // namespace commands

namespace {

enum : LONG {
    AC_ACK_ALL = 0,
    AC_RESET_ALL = 1,
    AC_TOGGLE_SOUND = 2,
    AC_VIEW_TEXT = 6,
    AC_APPEND_TEXT = 9,
    AC_STAT_VIEW = 11,
    AC_STAT_MAIL = 14,
    AC_RESET_STATISTICS = 15,
    AC_EMPTY_TABLE = 16,
};
constexpr UINT kEmptyAlarmTable = 0x511;

// A path in its plain form, '/' read as a backslash, "." parts dropped and
// ".." taking the part before it; false for a network path and when ".."
// climbs above the start.
bool FoldPath(const CString& path, std::u16string& folded) {
    auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
    const std::u16string& s = path.Str();
    if (s.size() >= 2 && separator(s[0]) && separator(s[1])) return false;
    std::vector<std::u16string> parts;
    std::u16string part;
    for (size_t i = 0; i <= s.size(); ++i) {
        const char16_t c = i < s.size() ? s[i] : u'\\';
        if (!separator(c)) {
            part += c;
            continue;
        }
        if (part == u"..") {
            if (parts.empty() || parts.back().empty()) return false;
            parts.pop_back();
        } else if (part != u"." && !(part.empty() && !parts.empty())) {
            parts.push_back(part);
        }
        part.clear();
    }
    folded.clear();
    for (const std::u16string& p : parts) folded += p + u'\\';
    return true;
}

// A file that a command of the project names is read or written in the
// project's own folders only: the project file's folder, its resources and
// its data-logger folder (which a setting may place elsewhere).
bool InsideProjectFolders(const CString& path, CWdeDoc* document) {
    CCommandServices& services = GetCommandServices();
    std::u16string file;
    if (!FoldPath(path, file)) return false;
    for (const CString& root : {GetPathFolder(services.GetProjectFilePath(document)), services.GetProjectPath(document),
                                services.GetDataLoggerRecipePath(document)}) {
        std::u16string folder;
        // A project in the data root's top folder may use all of it: paths
        // never leave the data root.
        if (root.IsEmpty() || !FoldPath(root, folder) || folder.empty()) continue;
        if (file.compare(0, folder.size(), folder) == 0) return true;
    }
    return false;
}

// The template and the output file of a text report, checked before the
// report touches either.
bool TextReportPathsAllowed(const TextReportRequest& request, CWdeDoc* document, const CString& xml) {
    for (const CString* path : {&request.templateFile, &request.destinationFile}) {
        if (path == &request.destinationFile && request.kind != TextReportRequest::Save &&
            request.kind != TextReportRequest::Append)
            continue;
        if (!InsideProjectFolders(*path, document)) {
            GetGlobalData().LogSystemMessage(IDS_CMD_PATH_OUTSIDE_PROJECT, LOG_COLOUR_ALARM, *path, xml);
            return false;
        }
    }
    return true;
}

// A text report's result: 0 made; otherwise its error on the System page.
BOOL FinishTextReport(const TextReportRequest& request) {
    CString error;
    const int result = GetCommandServices().RunTextReport(request, error);
    if (result < 0) GetGlobalData().LogSystemText(error, LOG_COLOUR_NORMAL);
    return result == 0 ? TRUE : FALSE;
}

}  // namespace

BOOL CCommandInterpreter::ExecuteAlarm(CWdeDoc* document, CPropertyBaseUpdater* caller) {
    CCommandServices& services = GetCommandServices();
    AlarmCommandArgs a;
    a.action = -1;  // a command without "action" does nothing and says so
    PrintSettings print;
    GetAlarmCommand(a, &print);
    const bool served = !CanPostToMainThread();
    // The client's user acts for a served screen; otherwise the active user.
    CString servedUser;
    const CString* user = nullptr;
    if (served && m_pOwner) {
        if (ServedScreenState* state = m_pOwner->GetServedScreenState()) {
            std::lock_guard guard(state->lock);
            servedUser = state->userName;
        }
        if (!servedUser.IsEmpty()) user = &servedUser;
    }

    switch (a.action) {
    case AC_ACK_ALL: services.AckAllAlarms(document, a.areaFilter, user); return TRUE;
    case AC_RESET_ALL: services.ResetAllAlarms(document, a.areaFilter, user); return TRUE;
    case AC_TOGGLE_SOUND:
        if (served) return FALSE;
        services.ToggleAlarmSound(document);
        return TRUE;
    case AC_RESET_STATISTICS: services.ResetAlarmStatistics(document, a.areaFilter, user); return TRUE;
    case AC_EMPTY_TABLE: services.PostHistoricalLogMessage(document, kEmptyAlarmTable); return TRUE;
    default: break;
    }

    if (a.action >= AC_VIEW_TEXT && a.action <= AC_APPEND_TEXT) {
        if (a.action == AC_VIEW_TEXT && served) return FALSE;
        CWdeDoc* own = CallerDocument(document, caller);
        TextReportRequest request;
        request.kind = TextReportRequest::Kind(a.action - AC_VIEW_TEXT);
        request.templateFile = a.templateFile;
        ResolveProjectPath(services.GetProjectPath(own), request.templateFile);
        request.destinationFile = a.destinationFile;
        ResolveProjectPath(services.GetDataLoggerRecipePath(own), request.destinationFile);
        request.dataSource = GetHistoricalLogName();
        request.query = a.query;
        request.print = print;
        request.caller = caller;
        if (!TextReportPathsAllowed(request, own, m_strXML)) return FALSE;
        return FinishTextReport(request);
    }

    if (a.action >= AC_STAT_VIEW && a.action <= AC_STAT_MAIL) {
        if (a.action == AC_STAT_VIEW && served) return FALSE;
        BOOL handed = FALSE;
        if (PostToMainThread(document, caller, handed)) return handed;
        if (a.report.IsEmpty()) return FALSE;
        StatisticsReportRequest request;
        request.outputFile =
            commands::ReportOutputFile(a.report, services.GetLogPath(document), a.action == AC_STAT_VIEW);
        request.period = commands::PeriodFromName(a.period);
        request.duration = commands::DurationFromText(a.duration);
        commands::DatesFromText(a.date, request.start, request.end);
        request.reportPath = services.GetProgramFolder() + a.report + u".hmirep";
        request.mode = a.action == AC_STAT_MAIL ? AC_STAT_MAIL - 1 : a.action;
        request.print = print;
        return services.RunStatisticsReport(document, request);
    }

    ReportFailure();
    return FALSE;
}

namespace {

enum : LONG {
    RM_MOVE_FIRST = 4,
    RM_READ_RECIPE = 26,
    RM_EXECUTE_QUERY = 12,
    RM_VIEW_TEXT = 15,
    RM_APPEND_TEXT = 18,
    RM_EXPORT_RECIPE = 19,
    RM_IMPORT_RECIPE = 20,
    RM_EMB_VIEW = 22,
    RM_EMB_SAVE = 24,
    RM_EXPORT_RECIPE_TABLE = 27,
    RM_IMPORT_RECIPE_TABLE = 28,
    RM_EXPORT_TABLE = 29,
};

bool IsRecipeMode(LONG mode) { return (mode >= RM_MOVE_FIRST && mode <= RM_EXECUTE_QUERY) || mode == RM_READ_RECIPE; }
int RecipeCode(LONG mode) { return mode == RM_READ_RECIPE ? 10 : mode == RM_EXECUTE_QUERY ? 0 : int(mode - 3); }

}  // namespace

BOOL CCommandInterpreter::ExecuteReport(CWdeDoc* document, CPropertyBaseUpdater* caller) {
    CCommandServices& services = GetCommandServices();
    CGlobalData& data = GetGlobalData();
    ReportCommandArgs a;
    a.action = -1;  // a command without "action" does nothing and says so
    PrintSettings print;
    GetReportCommand(a, GetCommandHost().GetProjectBuild(document), &print);
    const bool served = !CanPostToMainThread();
    CWdeDoc* own = CallerDocument(document, caller);
    CString templateFile = a.templateFile, destination = a.destinationFile;
    ResolveProjectPath(services.GetProjectPath(own), templateFile);
    ResolveProjectPath(services.GetDataLoggerRecipePath(own), destination);

    ICommandRecipe* recipe = nullptr;
    const bool embedded = a.action >= RM_EMB_VIEW && a.action <= 25;
    if (!embedded) {
        recipe = services.FindDataLoggerRecipe(document, a.dlr);
        if (!recipe && caller && own != document) recipe = services.FindDataLoggerRecipe(own, a.dlr);
        if (!recipe && (a.action < RM_VIEW_TEXT || !a.query.IsEmpty())) {
            data.LogSystemMessage(IDS_CMD_DLR_NOT_FOUND, LOG_COLOUR_ALARM, a.dlr, m_strXML);
            return FALSE;
        }
    }
    const CString separator(CString(char16_t(a.separator)));
    auto failed = [&] {
        ReportFailure();
        return FALSE;
    };
    auto notRecipe = [&] {
        data.LogSystemMessage(IDS_CMD_DLR_NOT_RECIPE, LOG_COLOUR_ALARM, a.dlr, m_strXML);
        return FALSE;
    };

    if (IsRecipeMode(a.action)) {
        if (!recipe) return failed();
        if (!recipe->IsRecipe()) return notRecipe();
        if (a.action == RM_EXECUTE_QUERY) {
            recipe->QueueRecipeCommand(0, recipe->ReadQueryVariables(), u";", u";");
        } else {
            recipe->QueueRecipeCommand(RecipeCode(a.action), CString(), u";", u";");
        }
        return TRUE;
    }

    switch (a.action) {
    case RM_VIEW_TEXT:
    case RM_VIEW_TEXT + 1:
    case RM_VIEW_TEXT + 2:
    case RM_APPEND_TEXT: {
        if (a.action == RM_VIEW_TEXT && served) return FALSE;
        TextReportRequest request;
        request.kind = TextReportRequest::Kind(a.action - RM_VIEW_TEXT);
        request.templateFile = templateFile;
        request.destinationFile = destination;
        request.dataSource = a.dlr;
        request.query = a.query;
        request.print = print;
        if (!TextReportPathsAllowed(request, own, m_strXML)) return FALSE;
        return FinishTextReport(request);
    }
    case RM_EXPORT_RECIPE:
        if (!recipe || !recipe->IsRecipe()) return failed();
        return recipe->ExportValuesToCSV(a.separator, a.pathExport, a.appendExport) ? TRUE : failed();
    case RM_IMPORT_RECIPE:
        if (!recipe) return failed();
        return recipe->ImportValuesFromCSV(a.separator, a.pathExport) ? TRUE : failed();
    case RM_EXPORT_RECIPE_TABLE: {
        if (!recipe) return failed();
        if (!recipe->IsRecipe()) return notRecipe();
        CString exportFile;
        if (!recipe->GetRecipeTableExportFile(exportFile, a.pathExport, a.appendExport)) return failed();
        recipe->QueueRecipeCommand(12, CString(), separator, exportFile);
        return TRUE;
    }
    case RM_IMPORT_RECIPE_TABLE:
        if (!recipe) return failed();
        return recipe->ImportRecipeTableFromCSV(separator, a.pathExport) ? TRUE : failed();
    case RM_EXPORT_TABLE:
        if (!recipe) return failed();
        return recipe->ExportTableToCSV(a.separator, a.pathExport, a.appendExport) ? TRUE : failed();
    case RM_EMB_VIEW:
    case RM_EMB_VIEW + 1:
    case RM_EMB_SAVE: {
        if (a.action == RM_EMB_VIEW && served) return FALSE;
        BOOL handed = FALSE;
        if (PostToMainThread(document, caller, handed)) return handed;
        if (a.embeddedReport.IsEmpty()) return FALSE;
        EmbeddedReportsRequest request;
        const int semicolon = a.embeddedReport.Find(u';');
        const CString first = semicolon < 0 ? a.embeddedReport : a.embeddedReport.Left(semicolon);
        request.outputFile =
            commands::ReportOutputFile(first, services.GetDataLoggerRecipePath(document), a.action == RM_EMB_VIEW);
        CString rest = a.embeddedReport;
        for (int at = rest.Find(u';'); at >= 0; at = rest.Find(u';')) {
            request.reports.Add(rest.Left(at));
            rest = rest.Mid(at + 1);
        }
        if (!rest.IsEmpty()) request.reports.Add(rest);
        request.query = a.query;
        request.referencePeriod = a.referencePeriod;
        request.mode = a.action;
        request.print = print;
        return services.RunEmbeddedReports(document, request);
    }
    default: return failed();
    }
}
