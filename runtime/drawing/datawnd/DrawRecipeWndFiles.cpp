// Recipe window: the recipe text (clipboard and files: UTF-16 little-endian
// with its mark, fields closed by the separator, no quoting), the files a
// command may name, and the recipe requests of another station (1041).
#include "platform/platform.h"

#include "runtime/drawing/datawnd/DrawRecipeWnd.h"

#include "platform/ui/Controls.h"
#include "platform/ui/FileDialog.h"
#include "platform/win32/PathMap.h"
#include "runtime/drawing/controls/DrawListBox.h"
#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/datawnd/RecipeValues.h"
#include "runtime/drawing/datawnd/RecipeWndStrings.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/logging/LoggingProject.h"
#include "runtime/logging/Report.h"
#include "runtime/rtdb/DBVarObj.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool ShowFileDialog(bool save, const CString& folder, const CString& defaultName, CString& chosen) {
    const DWORD ui = GetGlobalData().m_dwUIThreadId;
    if (!ui || ui != GetCurrentThreadId()) return false;
    const CString filter = LoadStringResource(IDS_RECIPE_CSV_FILTER);
    CFileDialog dialog(save ? FALSE : TRUE, save ? u"csv" : nullptr,
                       save && !defaultName.IsEmpty() ? defaultName.GetString() : nullptr,
                       save ? (OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT) : OFN_FILEMUSTEXIST, filter.GetString());
    dialog.m_ofn.lpstrInitialDir = folder.GetString();
    if (dialog.DoModal() != IDOK) return false;
    chosen = dialog.GetPathName();
    return true;
}
std::atomic<CDrawRecipeWnd::FileChooser> g_chooser{&ShowFileDialog};

CString FileSource(const CString& name) { return u"the file '" + name + u"'"; }

}  // namespace

void CDrawRecipeWnd::SetFileChooser(FileChooser chooser) { g_chooser = chooser ? chooser : &ShowFileDialog; }

// ---- the recipe text ---------------------------------------------------------------------

CString CDrawRecipeWnd::BuildRecipeText() const {
    const CString sep(Separator);
    CString text;
    // The header names every field a row holds.
    for (int kind = 0; kind < RECIPE_FIELD_COUNT; ++kind) text += GetDefaultFieldCaption(kind) + sep;
    text += u"\r\n";
    auto* self = const_cast<CDrawRecipeWnd*>(this);
    for (int item = 0; item < self->RowCount(); ++item) {
        for (int kind = 0; kind < RECIPE_FIELD_COUNT; ++kind) text += self->Cell(item, kind) + sep;
        text += u"\r\n";
    }
    const int last = text.ReverseFind(Separator);
    return last >= 0 ? text.Left(last + 1) : text;
}

bool CDrawRecipeWnd::ParseRecipeText(const CString& input, const CString& source, bool fromFile) {
    const CString from = source.IsEmpty() ? CString(u"the pasted text") : source;
    CString text = input;
    text.Replace(u"\"", u" ");
    text.Trim(u" \t\r\n");
    // Whole lines only: a line of fewer than four fields is broken and the
    // rows stay as they were.
    std::vector<std::vector<CString>> rows;
    const int header = text.Find(u"\r\n");
    if (header >= 0) {
        int pos = header + 2;
        while (pos <= text.GetLength()) {
            int end = text.Find(u'\n', pos);
            if (end < 0) end = text.GetLength();
            const CString line = CString(plat::Trim(text.Mid(pos, end - pos).Str(), plat::kBlanksAndLineEnds));
            pos = end + 1;
            if (line.IsEmpty()) continue;
            std::vector<CString> fields;
            int start = 0;
            for (int at; (at = line.Find(Separator, start)) >= 0 && fields.size() < RECIPE_FIELD_COUNT; start = at + 1)
                fields.push_back(CString(plat::Trim(line.Mid(start, at - start).Str(), plat::kBlanksAndLineEnds)));
            if (fields.size() < RECIPE_FIELD_COUNT && start < line.GetLength()) {
                fields.push_back(CString(plat::Trim(line.Mid(start).Str(), plat::kBlanksAndLineEnds)));
                start = line.GetLength();
            }
            // Past the sixth field only separators: more is a text that held
            // the separator, its fields shifted.
            std::u16string rest = line.Mid(start).Str();
            std::erase(rest, Separator);
            const bool overlong = !plat::Trim(rest, plat::kBlanksAndLineEnds).empty();
            if (fields.size() < 4 || overlong) {
                GetGlobalData().LogSystemMessage(IDS_RECIPE_TEXT_BROKEN, LOG_COLOUR_ALARM, from);
                return false;
            }
            fields.resize(RECIPE_FIELD_COUNT);
            rows.push_back(std::move(fields));
        }
    }
    // A value beyond its variable's limits would reach the process by the
    // next Activate: the whole text is refused, as a typed value would be.
    // So would a number that is none: Save would leave it out of the
    // stored recipe without a word.
    size_t known = 0;
    for (const auto& fields : rows) {
        CDBVariableObj* v = FindRecipeVariable(GetColumnVariableName(fields[0]));
        if (!v) continue;
        ++known;
        CString minimum, maximum;
        double number = 0;
        if (!recipevalue::IsText(*v) && !recipevalue::Number(*v, fields[2], number)) {
            GetGlobalData().LogSystemMessage(IDS_RECIPE_VALUE_NOT_NUMBER, LOG_COLOUR_ALARM, from, fields[2], fields[0]);
            return false;
        }
        if (recipevalue::OutsideLimits(*v, fields[2], minimum, maximum)) {
            GetGlobalData().LogSystemMessage(IDS_RECIPE_VALUE_OUTSIDE, LOG_COLOUR_ALARM, from, fields[2], fields[0],
                                             minimum, maximum);
            return false;
        }
    }
    if (fromFile && known == 0) {
        GetGlobalData().LogSystemMessage(IDS_RECIPE_FILE_NOT_RECIPE, LOG_COLOUR_ALARM, source);
        return false;
    }
    CReportCtrl* control = GetControl();
    if (!control) return false;
    control->DeleteAllItems();
    for (const auto& fields : rows) {
        const int item = control->AddItem(fields[0]);
        if (item < 0) continue;
        for (int kind = 1; kind < RECIPE_FIELD_COUNT; ++kind)
            if (kind < 4 || !fields[static_cast<size_t>(kind)].IsEmpty())
                control->SetItemText(item, kind, fields[static_cast<size_t>(kind)]);
    }
    TraceShownRows();
    return true;
}

void CDrawRecipeWnd::CopyRecipe() {
    if (!Logger) return;
    const CString text = BuildRecipeText();
    if (!text.IsEmpty()) plat::SetClipboardText(text.Str());
}

void CDrawRecipeWnd::PasteRecipe() {
    if (!Logger) return;
    ParseRecipeText(CString(plat::GetClipboardText()));
}

// ---- files -------------------------------------------------------------------------------

std::string CDrawRecipeWnd::ResolveRecipePath(const CString& fileName) {
    CString path = fileName;
    const bool rooted = !path.IsEmpty() && (path[0] == u'\\' || path[0] == u'/' || path.Find(u':') == 1);
    if (!rooted) {
        ILoggingProject* project = Logger ? Logger->GetProject() : nullptr;
        path = (project ? project->GetDataLoggerRecipePath() : CString(u"\\")) + path;
    }
    std::string host;
    // Below the data root (where the projects live) once links and ".." are
    // resolved; any other place is refused.
    if (!plat::MapPath(path.Str(), &host) || !plat::IsBelowDataRoot(host)) {
        GetGlobalData().LogSystemMessage(IDS_RECIPE_PATH_REFUSED, LOG_COLOUR_ALARM, fileName);
        return std::string();
    }
    return host;
}

BOOL CDrawRecipeWnd::ExportRecipeToCSV(const CString& name) {
    if (!Logger) return FALSE;
    CString fileName = name;
    if (fileName.IsEmpty()) {
        ILoggingProject* project = Logger->GetProject();
        const CString folder = project ? project->GetDataLoggerRecipePath() : CString();
        if (!g_chooser.load()(true, folder, DLR + u"_" + CurrentRecipe + u".csv", fileName)) return FALSE;
    }
    const std::string host = ResolveRecipePath(fileName);
    if (host.empty()) return FALSE;
    // The file has no quoting: a cell holding the separator, a quote or a
    // line break would read back as other rows and values.
    for (int item = 0; item < RowCount(); ++item)
        for (int kind = 0; kind < RECIPE_FIELD_COUNT; ++kind) {
            const CString cell = Cell(item, kind);
            if (cell.Str().find_first_of(std::u16string{Separator, u'"', u'\r', u'\n'}) != std::u16string::npos) {
                GetGlobalData().LogSystemMessage(IDS_RECIPE_CELL_NOT_WRITABLE, LOG_COLOUR_ALARM, fileName, cell,
                                                 Cell(item, RECIPE_FIELD_VARIABLE));
                return FALSE;
            }
        }
    std::string bytes = "\xFF\xFE";
    const CString text = BuildRecipeText();
    for (char16_t c : text.Str()) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    // Written beside the file and put in its place once whole: a full disk
    // or a failing write leaves the old file as it was. A folder that takes
    // no new file may still hold a file that can be written over.
    const auto write = [&bytes](const std::string& path) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return -1;
        bool ok = true;
        for (size_t done = 0; ok && done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<size_t>(n);
        }
        ok = fsync(fd) == 0 && ok;
        ok = close(fd) == 0 && ok;
        return ok ? 1 : 0;
    };
    const std::string temp = host + ".tmp";
    int written = write(temp);
    if (written == 1 && rename(temp.c_str(), host.c_str()) != 0) written = 0;
    if (written != 1) unlink(temp.c_str());
    if (written < 0) written = write(host);
    // The operator who chose the file is told, not only the caller.
    if (written != 1) {
        GetGlobalData().LogSystemMessage(IDS_RECIPE_FILE_NOT_WRITTEN, LOG_COLOUR_ALARM, fileName);
        return FALSE;
    }
    return TRUE;
}

BOOL CDrawRecipeWnd::ImportRecipeFromCSV(const CString& name) {
    if (!Logger) return FALSE;
    CString fileName = name;
    if (fileName.IsEmpty()) {
        ILoggingProject* project = Logger->GetProject();
        const CString folder = project ? project->GetDataLoggerRecipePath() : CString();
        if (!g_chooser.load()(false, folder, CString(), fileName)) return FALSE;
    }
    const std::string host = ResolveRecipePath(fileName);
    if (host.empty()) return FALSE;
    // A folder or a pipe is no recipe file (a pipe would hold the screen
    // until somebody writes to it), nor is one of any size.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(host, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        GetGlobalData().LogSystemMessage(IDS_RECIPE_FILE_NOT_RECIPE, LOG_COLOUR_ALARM, FileSource(fileName));
        return FALSE;
    }
    std::ifstream in(host, std::ios::binary);
    std::string bytes;
    if (in) {
        bytes.resize(kMaxRecipeFileBytes + 1);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(in.gcount()));
    }
    if (!in.is_open() || in.bad()) {
        GetGlobalData().LogSystemMessage(IDS_RECIPE_FILE_NOT_READ, LOG_COLOUR_ALARM, fileName);
        return FALSE;
    }
    if (bytes.size() > kMaxRecipeFileBytes) {
        GetGlobalData().LogSystemMessage(IDS_RECIPE_FILE_TOO_LARGE, LOG_COLOUR_ALARM, FileSource(fileName),
                                         CString(plat::FromUtf8(std::to_string(kMaxRecipeFileBytes))));
        return FALSE;
    }
    // UTF-16 has two bytes a character: an odd count is a file cut short,
    // or one in another encoding.
    if (bytes.size() % 2) {
        GetGlobalData().LogSystemMessage(IDS_RECIPE_FILE_NOT_RECIPE, LOG_COLOUR_ALARM, FileSource(fileName));
        return FALSE;
    }
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    // The mark falls into the header line, which is not read.
    return ParseRecipeText(CString(text), FileSource(fileName), true) ? TRUE : FALSE;
}

// ---- another station's recipe ------------------------------------------------------------

CString CDrawRecipeWnd::BuildRecipeRequestText(UINT kind) {
    CString text;
    text.Format(u"%s|%s|%s|%s|", DLR.GetString(), Logger ? Logger->QuotedTableName.GetString() : u"",
                CurrentRecipe.GetString(), GetIndexColumnName().GetString());
    if (kind != RECIPE_SAVE) return text;
    for (int item = 0; item < RowCount(); ++item) {
        CString column, value;
        bool isText = false;
        if (!RowValueForTable(item, column, value, isText)) continue;
        text += column + u"\x01" + (isText ? u"'" + value + u"'" : value) + u"\x02";
    }
    return text;
}

void CDrawRecipeWnd::SendRecipeRequest(UINT kind) {
    if (!Net.channel) return;
    if (!Net.channel->Send(VIEWERNET_RECIPE, 0, kind, Net.session, BuildRecipeRequestText(kind), true)) return;
    Net.awaitingReply = true;
    RecipeAnswerPending = true;
    if (kind == RECIPE_SAVE || kind == RECIPE_DELETE) {
        PendingWrite = kind;
        PendingWriteName = CurrentRecipe;
    }
}

void CDrawRecipeWnd::ProbeIdleServer() {
    if (!Net.channel || !Net.loggedOn || Net.retryAt || RecipeAnswerPending || ProbePending || PadOpen ||
        CommandWaiting())
        return;
    const DWORD now = GetTickCount();
    if (QuietSince == 0) QuietSince = now;
    if (now - QuietSince < ProbeIntervalMs) return;
    QuietSince = now;
    ProbePending = Net.channel->Send(VIEWERNET_NO_OPERATION, 0, 0, Net.session, CString(), true) != FALSE;
}

void CDrawRecipeWnd::OnServerTimeout(UINT code) {
    if (!Running) return;
    RecipeAnswerPending = ProbePending = false;
    QuietSince = 0;
    CDrawDLRWnd::OnServerTimeout(code);
    AfterServerFailure();
}

void CDrawRecipeWnd::OnServerError(UINT code, long error) {
    if (!Running) return;
    RecipeAnswerPending = ProbePending = false;
    QuietSince = 0;
    CDrawDLRWnd::OnServerError(code, error);
    AfterServerFailure();
}

void CDrawRecipeWnd::AfterServerFailure() {
    ResendAfterLogOn = 0;
    // The list now shows the failure in place of the values the operator
    // saved or deleted: whether the server did it is not known, and said.
    if (const UINT write = std::exchange(PendingWrite, 0)) {
        GetGlobalData().LogSystemMessage(write == RECIPE_SAVE ? IDS_RECIPE_SAVE_UNANSWERED
                                                              : IDS_RECIPE_DELETE_UNANSWERED,
                                         LOG_COLOUR_ALARM, Net.ServerName(NetworkServer), PendingWriteName);
        PendingWriteName.Empty();
    }
    // A restart on the backup server runs already; otherwise the window
    // binds again after a pause, for as long as the server stays away.
    ScheduleRebind();
}

void CDrawRecipeWnd::OnServerReply(UINT code, UINT param1, UINT result, const CString& text) {
    if (code == VIEWERNET_NO_OPERATION) {
        if (!Running) return;
        ProbePending = false;
        QuietSince = GetTickCount();
        // Any answer but 2 is a server that still serves the session.
        if (result != 2) return;
        ForgetSession();
        LoadData();
        return;
    }
    if (code != VIEWERNET_RECIPE) {
        CDrawDLRWnd::OnServerReply(code, param1, result, text);
        return;
    }
    if (!Running) return;
    RecipeAnswerPending = false;
    QuietSince = GetTickCount();
    if (result == 5) {
        SendRecipeRequest(param1);
        return;
    }
    if (result != 1) {
        // A session the server no longer knows is refused: the window logs
        // on again once, then sends the refused save or delete again (the
        // server did nothing with it; the operator's values are still
        // listed) or asks for the names; refused again, it says the answer
        // and a save or delete as one never answered.
        Net.awaitingReply = false;
        if (!std::exchange(SessionRefused, true)) {
            ResendAfterLogOn = PendingWrite;
            ForgetSession();
            Net.retryAt = 0;
            return;
        }
        ResendAfterLogOn = 0;
        EndNetworkLoad();
        DeleteAllRows();
        AddStatusRow(viewernet::kUnknownAnswer);
        AfterServerFailure();
        return;
    }
    SessionRefused = false;
    // The recipe a save or delete named when it was sent.
    const CString asked = param1 == PendingWrite ? PendingWriteName : CurrentRecipe;
    if (param1 == PendingWrite) {
        PendingWrite = 0;
        PendingWriteName.Empty();
    }
    CDrawListBox* list = SelectionBox ? SelectionBox->CreateDropDownList() : nullptr;
    switch (param1) {
    case RECIPE_NAMES:
    case RECIPE_VALUES:
        if (text.IsEmpty()) {
            Net.replyText = LoadStringResource(IDS_RECIPE_NO_MESSAGES);
            return;
        }
        Net.replyText = text;
        ProcessRecipeReplyRows();
        return;
    case RECIPE_SAVE:
        Net.replyText = text;
        // The server answers a new record with its name and an updated one
        // with nothing: either way this station's log says who saved it, as
        // a save of its own recipe would. Any other text is the server's
        // refusal (a user who may not change the recipe, a database error):
        // said, and no recipe of that name.
        if (!text.IsEmpty() && text != asked) {
            if (!IsClientCopy()) MessageBeep(MB_ICONEXCLAMATION);
            GetGlobalData().LogSystemMessage(IDS_RECIPE_SAVE_REFUSED, LOG_COLOUR_ALARM, Net.ServerName(NetworkServer),
                                             asked, text);
            return;
        }
        LogRecipeMessage(IDS_RECIPE_SAVED, asked);
        if (!text.IsEmpty() && std::find(RecipeNames.begin(), RecipeNames.end(), text) == RecipeNames.end()) {
            RecipeNames.push_back(text);
            if (list) list->AddString(text);
        }
        return;
    case RECIPE_DELETE: {
        Net.replyText = text;
        if (text.IsEmpty()) return;
        if (text != asked) {
            if (!IsClientCopy()) MessageBeep(MB_ICONEXCLAMATION);
            GetGlobalData().LogSystemMessage(IDS_RECIPE_DELETE_REFUSED, LOG_COLOUR_ALARM, Net.ServerName(NetworkServer),
                                             asked, text);
            return;
        }
        LogRecipeMessage(IDS_RECIPE_DELETED, text);
        const auto at = std::find(RecipeNames.begin(), RecipeNames.end(), text);
        if (at != RecipeNames.end()) RecipeNames.erase(at);
        if (list) list->RemoveString(text);
        CurrentRecipe = RecipeNames.empty() ? CString() : RecipeNames.front();
        ShowSelectionText();
        SetWritableButtons(!CurrentRecipe.IsEmpty() && CanUseWritableCommands());
        if (CurrentRecipe.IsEmpty())
            FillValueList({});
        else if (SelectionBox)
            SelectionBox->FireTextChanged(CurrentRecipe);
        return;
    }
    default: return;
    }
}

void CDrawRecipeWnd::ProcessRecipeReplyRows() {
    const int end = Net.replyText.Find(u'\x0002');
    if (end < 0) {
        FillValuesFromReply(CString());
    } else {
        const CString head = Net.replyText.Left(end), rest = Net.replyText.Mid(end + 1);
        if (head == u"1")
            FillRecipeNamesFromReply(rest);
        else if (head == u"2")
            FillValuesFromReply(rest);
    }
    Net.replyText.Empty();
    LoadRunning = 0;
}

void CDrawRecipeWnd::FillRecipeNamesFromReply(const CString& rest) {
    CDrawListBox* list = SelectionBox ? SelectionBox->CreateDropDownList() : nullptr;
    if (!list) return;
    list->Rows.clear();
    list->Selected = -1;
    RecipeNames.clear();
    CString text = rest;
    for (int end; (end = text.Find(u'\x0002')) >= 0; text = text.Mid(end + 1)) {
        CString name = text.Left(end);
        if (!name.IsEmpty()) name = name.Left(name.GetLength() - 1);  // its closing U+0001
        list->AddString(name);
        RecipeNames.push_back(name);
    }
    if (!RecipeNames.empty()) {
        if (CurrentRecipe.IsEmpty() ||
            std::find(RecipeNames.begin(), RecipeNames.end(), CurrentRecipe) == RecipeNames.end())
            CurrentRecipe = RecipeNames.front();
        SetWritableButtons(CanUseWritableCommands());
    } else {
        CurrentRecipe.Empty();
        SetWritableButtons(false);
    }
    ShowSelectionText();
    SelectionBox->FireTextChanged(CurrentRecipe);
}

void CDrawRecipeWnd::FillValuesFromReply(const CString& text) {
    const size_t count = LoggerCopy && !LoggerCopy->Columns.empty() ? LoggerCopy->Columns.size() - 1 : 0;
    std::vector<CString> values = viewernet::SplitFields(text, count);
    values.resize(count);
    FillValueList(values);
}

BOOL CDrawRecipeWnd::NetworkStep() {
    if (!Net.channel) {
        LoadRunning = 0;
        if (Screen) Screen->UnregisterTimedObject(this);
        DeleteAllRows();
        AddStatusRow(LoadStringResource(IDS_RECIPE_CONNECT_FAILED));
        return FALSE;
    }
    if (Net.retryAt) return RebindStep() ? TRUE : FALSE;
    if (!Net.channel->IsServerInUse()) return FALSE;
    Net.channel->Pump();
    // A failure the pump brought waits for its pause before anything more
    // is sent.
    if (!Net.channel || Net.retryAt) return FALSE;
    if (Net.replyText.IsEmpty() && !Net.awaitingReply) {
        if (!Net.loggedOn) {
            SendLogOn();
        } else if (const UINT kind = std::exchange(ResendAfterLogOn, 0); kind && CurrentRecipe == PendingWriteName) {
            SendRecipeRequest(kind);
        } else {
            DeleteAllRows();
            AddStatusRow(LoadStringResource(IDS_RECIPE_FETCHING));
            SendRecipeRequest(RECIPE_NAMES);
        }
    }
    ProbeIdleServer();
    return AutoScrollStep();
}
