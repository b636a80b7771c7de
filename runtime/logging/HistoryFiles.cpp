// Helpers of the historical-log and trace writers' overflow files.
#include "platform/platform.h"

#include "runtime/logging/HistoryFiles.h"

#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/RegularFile.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/logging/FileRefusal.h"
#include "runtime/logging/HistoryStrings.h"

#include <algorithm>
#include <cstdio>

namespace history {

namespace {

// The byte-order mark every overflow file starts with; false when the
// write failed.
bool WriteByteOrderMark(CFile& file) {
    try {
        // Written as a 16-bit value, the mark marks the file as UTF-16 in the machine's byte
        // order, the same order the char16_t text is written and read in.
        const WORD bom = 0xFEFF;
        file.Write(&bom, 2);
        return true;
    } catch (CException* e) {
        e->Delete();
        return false;
    }
}

// A regular file at path: no folder, and no FIFO or device, which hold no
// entries (the attributes tell only the folder).
bool IsFile(const CString& path) {
    const DWORD attributes = GetFileAttributesW(path.GetString());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    std::string host;
    return plat::MapPath(path.Str(), &host) && plat::NotARegularFile(host, false).empty();
}

}  // namespace

// A negative length means no limit. With length 255 a text of 300 characters keeps its first 255,
// and length 0 leaves an empty text.
CString Cut(const CString& text, LONG length) {
    return length >= 0 && text.GetLength() > length ? text.Left(length) : text;
}

// A tab separates fields and CR LF ends a line in the overflow file, so a text that kept them
// would shift the columns or split the entry when it is read back. Each character becomes one
// blank, so the length stays the same and a CR LF turns into two blanks.
CString Field(CString text) {
    text.Replace(u"\r", u" ");
    text.Replace(u"\n", u" ");
    text.Replace(u"\t", u" ");
    return text;
}

// Fixed widths with leading zeros, as in 2024-03-05 07:08:09.045, in the form that ParseTime reads
// back.
CString TimeText(const SYSTEMTIME& t) {
    CString text;
    text.Format(u"%04u-%02u-%02u %02u:%02u:%02u.%03u", UINT(t.wYear), UINT(t.wMonth), UINT(t.wDay), UINT(t.wHour),
                UINT(t.wMinute), UINT(t.wSecond), UINT(t.wMilliseconds));
    return text;
}

// Leaves t untouched unless the whole text passes. The milliseconds may be missing and then count
// as 0; as TimeText writes three digits, "045" comes back as 45.
bool ParseTime(const CString& text, SYSTEMTIME& t) {
    unsigned y, mo, d, h, mi, s, ms = 0;
    const std::string narrow = plat::ToUtf8(text.GetString());
    // Six converted numbers are the date and time down to the second; the seventh is the optional
    // fraction.
    if (sscanf(narrow.c_str(), "%u-%u-%u %u:%u:%u.%u", &y, &mo, &d, &h, &mi, &s, &ms) < 6) return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || ms > 999) return false;
    t = SYSTEMTIME{};
    t.wYear = WORD(y);
    t.wMonth = WORD(mo);
    t.wDay = WORD(d);
    t.wHour = WORD(h);
    t.wMinute = WORD(mi);
    t.wSecond = WORD(s);
    t.wMilliseconds = WORD(ms);
    return true;
}

// A line with n tabs gives n + 1 fields, empty ones included, so positions stay aligned with the
// columns: "a", tab, tab, "b" gives "a", "" and "b". An empty line gives one empty field, so the
// result never has zero elements.
std::vector<CString> SplitTabs(const CString& line) {
    std::vector<CString> fields;
    int start = 0;
    for (;;) {
        const int tab = line.Find(u'\t', start);
        if (tab < 0) {
            fields.push_back(line.Mid(start));
            return fields;
        }
        fields.push_back(line.Mid(start, tab - start));
        start = tab + 1;
    }
}

// Removes each occurrence of the configured bracket characters, not just the outer pair, so with
// square brackets "[a].[b]" becomes "a.b".
CString Unbracketed(CString name) {
    const CString open(GetGlobalData().m_chSQLOpenBracket), close(GetGlobalData().m_chSQLCloseBracket);
    name.Replace(open.GetString(), u"");
    name.Replace(close.GetString(), u"");
    return name;
}

// Returns how many lines, counted from the front, were written, so that a caller can drop exactly
// those from its queue. The lines must bring their own CR LF. A count below lines.size() has two
// causes: with full set the size bound stopped it, otherwise the file could not be opened or
// written.
size_t AppendLines(const CString& path, const std::vector<CString>& lines, DWORD pauseMs, ULONGLONG maxBytes,
                   bool& full, bool onlyExisting) {
    full = false;
    CFile file;
    // Without modeCreate this opens only a file that is already there, which keeps its content and
    // its byte-order mark; only the file made below gets a new mark.
    if (!file.Open(path.GetString(), CFile::modeWrite | CFile::shareDenyWrite)) {
        if (onlyExisting || !file.Open(path.GetString(), CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite))
            return 0;
        if (!WriteByteOrderMark(file)) {
            file.Close();
            return 0;
        }
    }
    size_t written = 0;
    try {
        ULONGLONG size = file.SeekToEnd();
        for (const CString& line : lines) {
            const ULONGLONG bytes = ULONGLONG(line.GetLength()) * sizeof(char16_t);
            // The size includes the byte-order mark. With maxBytes 100 and a file holding only the
            // mark (2 bytes), a line of 49 characters (98 bytes) just fits and the next is
            // refused. The loop stops there even if a later, shorter line would fit, so the order
            // of entries has no gaps.
            if (size + bytes > maxBytes) {
                full = true;
                break;
            }
            if (pauseMs) Sleep(pauseMs);
            file.Write(line.GetString(), UINT(bytes));
            size += bytes;
            // Counted only after Write has returned, so a line whose write threw stays with the
            // caller.
            ++written;
        }
    } catch (CException* e) {
        e->Delete();
    }
    file.Close();
    return written;
}

// Adds to lines without clearing it, and adds nothing when it returns false. The lines come
// without their CR LF and without the byte-order mark; a file holding only the mark gives true and
// no lines.
bool ReadLines(const CString& path, std::vector<CString>& lines) {
    CFile file;
    if (!file.Open(path.GetString(), CFile::modeRead | CFile::shareDenyWrite)) return false;
    std::u16string data;
    try {
        const ULONGLONG size = file.GetLength();
        // The division drops an odd last byte: 7 bytes give 3 characters.
        data.assign(size_t(size / 2), u'\0');
        if (!data.empty() && file.Read(data.data(), UINT(data.size() * 2)) != UINT(data.size() * 2)) {
            file.Close();
            return false;
        }
    } catch (CException* e) {
        e->Delete();
        file.Close();
        return false;
    }
    file.Close();
    if (!data.empty() && data[0] == u'\xFEFF') data.erase(0, 1);
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find(u"\r\n", start);
        // A last line without CR LF still counts; start then moves past the end and the loop
        // stops.
        if (end == std::u16string::npos) end = data.size();
        // Empty lines are skipped and take no index. BlankLines has to count the same way, as both
        // work with the same line numbers.
        if (end > start) lines.push_back(CString(data.substr(start, end - start).c_str()));
        start = end + 2;
    }
    return true;
}

// Writes the lines from index first onward, adding the CR LF that ReadLines took off. If first
// equals the number of lines, the new file holds only the byte-order mark. On failure the old file
// keeps its content.
bool RewriteLines(const CString& path, const std::vector<CString>& lines, size_t first) {
    // A temporary file replaces the old one only once it is complete.
    const CString temp = path + u".tmp";
    CFile file;
    if (!file.Open(temp.GetString(), CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite)) return false;
    bool ok = true;
    try {
        const WORD bom = 0xFEFF;
        file.Write(&bom, 2);
        for (size_t i = first; i < lines.size(); ++i) {
            const CString out = lines[i] + u"\r\n";
            file.Write(out.GetString(), UINT(out.GetLength() * sizeof(char16_t)));
        }
    } catch (CException* e) {
        e->Delete();
        ok = false;
    }
    // Closed before the move, since Windows does not rename a file that is held open without
    // delete sharing.
    file.Close();
    // One rename: a kill leaves either the old file or the new one, never neither.
    if (ok) ok = MoveFileExW(temp.GetString(), path.GetString(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    if (!ok) DeleteFileW(temp.GetString());
    return ok;
}

// True for the lines BlankLines has overwritten, and for an empty line. Only the blank character
// counts, so a line holding just tabs is not blank.
bool IsBlankLine(const CString& line) {
    for (int i = 0; i < line.GetLength(); ++i)
        if (line[i] != u' ') return false;
    return true;
}

// Overwrites the first count lines with blanks in the file itself, so it needs neither a second
// file nor a rename. The file's length and line ends stay the same, and a blanked line still
// counts as a line, so later line numbers do not move.
bool BlankLines(const CString& path, size_t count) {
    CFile file;
    if (!file.Open(path.GetString(), CFile::modeReadWrite | CFile::shareDenyWrite)) return false;
    bool ok = true;
    try {
        std::u16string data(size_t(file.GetLength() / 2), u'\0');
        ok = data.empty() || file.Read(data.data(), UINT(data.size() * 2)) == UINT(data.size() * 2);
        // The lines as ReadLines counts them: empty ones are none.
        size_t start = !data.empty() && data[0] == u'\xFEFF' ? 1 : 0, end = start;
        for (size_t n = 0; ok && n < count && start < data.size(); start = end + 2) {
            end = std::min(data.find(u"\r\n", start), data.size());
            // The loop's step still moves start past the CR LF, but n does not grow, so an empty
            // line uses up none of the count.
            if (end == start) continue;
            std::fill(data.begin() + std::ptrdiff_t(start), data.begin() + std::ptrdiff_t(end), u' ');
            ++n;
        }
        if (ok) {
            file.SeekToBegin();
            // Only the part up to the end of the last blanked line is written back. With the mark,
            // "ab", CR LF, "cd", CR LF, "ef" and count 2, end is 7, so 14 bytes are written and
            // "ef" is not touched.
            file.Write(data.data(), UINT(std::min(end, data.size()) * 2));
        }
    } catch (CException* e) {
        e->Delete();
        ok = false;
    }
    file.Close();
    return ok;
}

// Tries beforehand the two ways LeaveStoredLines has of taking stored lines out of the file, and
// sets why only when both are barred. A leftover temporary file is deleted here without checking
// that path exists, so one that holds the only copy must first be taken back by TakeBackLeftover
// or SettleUnfinishedRewrite.
bool ReadyForRewrite(const CString& path, CString& why) {
    const CString temp = path + u".tmp";
    CString held;
    if (GetFileAttributesW(temp.GetString()) != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesW(temp.GetString(), FILE_ATTRIBUTE_NORMAL);
        // IsFile comes first so that a folder or device under that name is not deleted; it counts
        // as holding the name instead.
        const bool removed = IsFile(temp) && DeleteFileW(temp.GetString());
        if (removed)
            GetGlobalData().LogDBMSMessage(IDS_HF_UNFINISHED_REMOVED, LOG_COLOUR_ALARM, path, temp);
        else
            held = WhyFileCannotBeWritten(temp, GetLastError());
    }
    // The rewrite's file can be made (not so in a read-only folder) ...
    CFile probe;
    if (held.IsEmpty() && probe.Open(temp.GetString(), CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite)) {
        probe.Close();
        // The probe must not stay behind, or it would look like an unfinished rewrite.
        DeleteFileW(temp.GetString());
        return true;
    }
    // ... or the stored lines can be blanked in the file itself.
    if (probe.Open(path.GetString(), CFile::modeReadWrite | CFile::shareDenyWrite)) {
        probe.Close();
        return true;
    }
    const CString reason = WhyFileCannotBeWritten(path, GetLastError());
    why = held.IsEmpty() ? FormatResourceString(IDS_HF_REPLAY_NO_REWRITE, path, reason)
                         : FormatResourceString(IDS_HF_REPLAY_HELD, path, temp, held + u"; " + reason);
    return false;
}

// Takes the first stored lines out of the file; lines must be what ReadLines gave for it. With 10
// lines and stored 4, the rewrite leaves 6 lines, while the fallback leaves 10, the first 4 of
// them blank, which a reader has to pass over with IsBlankLine.
bool LeaveStoredLines(const CString& path, const std::vector<CString>& lines, size_t stored) {
    return RewriteLines(path, lines, stored) || BlankLines(path, stored);
}

// Whether path still exists decides which file counts. If it does, the temporary file may be
// incomplete and is deleted; if not, the temporary file is the only copy and takes over the name.
void SettleUnfinishedRewrite(const CString& path) {
    const CString temp = path + u".tmp";
    if (!IsFile(temp)) return;
    if (!IsFile(path)) {
        // The rewrite is only begun on a file that exists, and the old
        // file went (as an earlier build did it) only once the new one was
        // complete: this one holds the entries still to be written. A
        // folder that has taken the file's name makes it no less so.
        if (MoveFileW(temp.GetString(), path.GetString()))
            GetGlobalData().LogDBMSMessage(IDS_HF_UNFINISHED_KEPT, LOG_COLOUR_ALARM, path, temp);
        else
            GetGlobalData().LogDBMSMessage(IDS_HF_UNFINISHED_NOT_KEPT, LOG_COLOUR_ALARM, path, temp,
                                           WhyFileCannotBeWritten(path, GetLastError()));
        return;
    }
    // The old file is whole; the new one may have stopped anywhere.
    SetFileAttributesW(temp.GetString(), FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileW(temp.GetString()))
        GetGlobalData().LogDBMSMessage(IDS_HF_UNFINISHED_REMOVED, LOG_COLOUR_ALARM, path, temp);
    else
        GetGlobalData().LogDBMSMessage(IDS_HF_UNFINISHED_NOT_REMOVED, LOG_COLOUR_ALARM, path, temp,
                                       WhyFileCannotBeWritten(temp, GetLastError()));
}

// Returns false only if the leftover is the sole copy and cannot be renamed. If both files exist
// it returns true and leaves the leftover alone; ReadyForRewrite deletes it.
bool TakeBackLeftover(const CString& path, CString& why) {
    const CString temp = path + u".tmp";
    if (!IsFile(temp) || IsFile(path)) return true;
    if (MoveFileW(temp.GetString(), path.GetString())) {
        GetGlobalData().LogDBMSMessage(IDS_HF_UNFINISHED_KEPT, LOG_COLOUR_ALARM, path, temp);
        return true;
    }
    CString reason = WhyFileCannotBeWritten(path, GetLastError());
    // "it is a folder" is of the overflow file's name, not of the leftover.
    if (reason.Left(3) == CString(u"it ")) reason = u"'" + path + u"' " + reason.Mid(3);
    why = u"the unfinished file '" + temp +
          u"' beside it holds entries still to be written and cannot take its place: " + reason;
    return false;
}

// Keeps one running count per path and logs only the first drop of a run. Drops of 3 and then 5
// entries give one message here, and Took later reports 8.
void OverflowBound::Dropped(const CString& path, size_t entries, ULONGLONG maxBytes) {
    if (!entries) return;
    auto [it, first] = m_dropped.try_emplace(path.Str(), 0);
    it->second += entries;
    if (first)
        GetGlobalData().LogDBMSMessage(m_fullId, LOG_COLOUR_ALARM, path, static_cast<unsigned long long>(maxBytes));
}

// Ends the run once the file has taken lines again; without a run it says nothing. Erasing the
// count makes the next drop start a new run with its own message.
void OverflowBound::Took(const CString& path) {
    auto it = m_dropped.find(path.Str());
    if (it == m_dropped.end()) return;
    GetGlobalData().LogDBMSMessage(m_endId, -1, path, static_cast<unsigned long long>(it->second));
    m_dropped.erase(it);
}

CString RefusedFilePath(const CString& overflowPath) { return overflowPath + u".refused"; }

RefusedLines::RefusedLines(const CString& path, ULONGLONG maxBytes, OverflowBound& bound)
    : m_path(path), m_refused(RefusedFilePath(path)), m_maxBytes(maxBytes), m_bound(bound) {}

// Only collects; nothing reaches the disk before Write. The first reason is kept for Say, the
// latest for the message of a failed Write. The CR LF is added here because AppendLines writes
// lines as they are.
void RefusedLines::Note(const CString& line, const CString& reason) {
    if (m_reason.IsEmpty()) m_reason = reason;
    m_lastReason = reason;
    m_pending.push_back(line + u"\r\n");
}

// True means the pending lines are settled: written, or dropped and counted at the size bound.
// False means the file could not take them for another reason. Either way nothing stays pending,
// and lines already written remain counted for Undo.
bool RefusedLines::Write(CString& why) {
    if (m_pending.empty()) return true;
    // The state of the file is recorded once, before the first write, so that Undo goes back past
    // all writes of this object and not just the last.
    if (!m_started) {
        m_started = true;
        m_existed = IsFile(m_refused);
        CFile file;
        if (m_existed && file.Open(m_refused.GetString(), CFile::modeRead | CFile::shareDenyNone)) {
            m_sizeBefore = file.GetLength();
            file.Close();
        }
    }
    bool full = false;
    // Cleared so that an error left by an earlier call is not reported as the cause, and read
    // right after the append, before other calls can change it.
    SetLastError(0);
    const size_t written = AppendLines(m_refused, m_pending, 0, m_maxBytes, full);
    const DWORD osError = GetLastError();
    m_written += written;
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(written));
    if (m_pending.empty()) {
        m_bound.Took(m_refused);
        return true;
    }
    if (full) {
        m_dropped += m_pending.size();
        m_bound.Dropped(m_refused, m_pending.size(), m_maxBytes);
        m_pending.clear();
        return true;
    }
    why = FormatResourceString(IDS_HF_SET_ASIDE_FAILED, m_path, m_lastReason, m_refused,
                               WhyFileCannotBeWritten(m_refused, osError));
    m_pending.clear();
    return false;
}

// Takes back what Write added: a file that was not there before is deleted, an older one is cut to
// its former size, keeping the lines it had. Resetting m_written silences Say and makes a second
// call do nothing.
void RefusedLines::Undo() {
    if (!m_written) return;
    if (!m_existed) {
        DeleteFileW(m_refused.GetString());
    } else {
        CFile file;
        if (file.Open(m_refused.GetString(), CFile::modeReadWrite | CFile::shareDenyWrite)) {
            try {
                file.SetLength(m_sizeBefore);
            } catch (CException* e) {
                e->Delete();
            }
            file.Close();
        }
    }
    m_written = 0;
}

void RefusedLines::Say(const CString& table) {
    if (m_written)
        GetGlobalData().LogDBMSMessage(IDS_HF_SET_ASIDE, LOG_COLOUR_ALARM, table, UINT(m_written), m_path, m_reason,
                                       m_refused);
}

// m_dropped only has its total read here, and m_said is the part already reported, so totals of 12
// and 5 mean 7 entries lost in this run. The run's start is logged once, its end when the queue is
// empty or the writer stops; at a stop both messages can come from one call.
void QueueBound::Report(const CString& writer, bool atStop) {
    // Empty first: a drop after it belongs to the next run.
    const bool empty = m_entries.load() == 0;
    const uint64_t dropped = m_dropped.load();
    if (dropped == m_said) return;
    if (!m_full) {
        m_full = true;
        GetGlobalData().LogDBMSMessage(IDS_HF_QUEUE_FULL, LOG_COLOUR_ALARM, writer,
                                       static_cast<unsigned long long>(MaxEntries),
                                       static_cast<unsigned long long>(MaxBytes));
    }
    if (!empty && !atStop) return;
    GetGlobalData().LogDBMSMessage(atStop ? IDS_HF_QUEUE_FULL_STOP : IDS_HF_QUEUE_FULL_END, -1, writer,
                                   static_cast<unsigned long long>(dropped - m_said));
    // Takes the total read above, not a fresh one, so drops counted in the meantime are reported
    // with the next run.
    m_said = dropped;
    m_full = false;
}

// The temporary file has to go first. Were path deleted while it remained, SettleUnfinishedRewrite
// or TakeBackLeftover would take it for the only copy and bring its entries back. So if it cannot
// be deleted, path is emptied and kept.
void RemoveReplayedFile(const CString& path) {
    const CString temp = path + u".tmp";
    const auto empty = [&] {
        CFile file;
        if (!file.Open(path.GetString(), CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite)) return false;
        WriteByteOrderMark(file);
        file.Close();
        return true;
    };
    if (IsFile(temp)) {
        SetFileAttributesW(temp.GetString(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(temp.GetString()) && empty()) return;
    }
    // A file that cannot go (a read-only folder) is emptied: whole, the
    // next replay would write its entries again.
    if (!DeleteFileW(path.GetString())) empty();
}

// The folder must end in a separator, as names are appended to it directly.
void SettleUnfinishedRewrites(const CString& folder, const CString& extension) {
    const CString suffix = extension + u".tmp";
    // The names are gathered and the search closed before any file is settled, because settling
    // renames and deletes files in the folder being searched.
    std::vector<CString> found;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((folder + u"*" + suffix).GetString(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) found.push_back(folder + data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // Cuts the four characters of ".tmp", so "a.log.tmp" is settled as "a.log".
    for (const CString& temp : found) SettleUnfinishedRewrite(temp.Left(temp.GetLength() - 4));
}

// Gives nvarchar only for a database outside memory whose provider name contains "sqlserver" in
// any letter case. The width is capped by the global reading limit: with a limit of 1000, a width
// of 4000 becomes varchar(1000).
CString TextType(bool inMemory, LONG width) {
    CString provider = GetGlobalData().m_strADOCEProvider;
    provider.MakeLower();
    const bool nvarchar = !inMemory && provider.Find(u"sqlserver") >= 0;
    const LONG chars = std::min<LONG>(width, LONG(GetGlobalData().m_nODBCMaxReadingChars));
    CString type;
    type.Format(u"%s(%ld)", nvarchar ? u"nvarchar" : u"varchar", chars);
    return type;
}

}  // namespace history

#include "runtime/imdb/core/Connection.h"
#include "runtime/logging/LoggingSql.h"

namespace history {

namespace {
// A failed query counts as 0 rows, like an empty table, so TrimOldest finds no excess and deletes
// nothing.
int64_t CountRows(CImdbConnection* c, const CString& table) {
    int64_t rows = 0;
    if (c->ExecSql((u"SELECT count(*) FROM " + table).GetString()) && c->FetchNextRow()) rows = c->GetColumnInt64(1);
    c->CloseCursor();
    c->m_lastError = 0;
    return rows;
}

// Runs the statements of `run` under the statement lock; the engine's code
// of the last, read before the cursor closes and the code is cleared.
long ImdbCodeOf(CImdbConnection* c, const std::function<void()>& run) {
    ImdbStatementGuard guard;
    run();
    const long code = c->m_lastError;
    c->CloseCursor();
    c->m_lastError = 0;
    return code;
}

}  // namespace

// Deletes in two steps because several rows can share the cutoff time. With keep 3 and times 1, 2,
// 2, 2, 3 the excess is 2 and the cutoff is 2: the first delete removes the row of time 1, the
// second just one of the rows of time 2. True means a cutoff was found and deletes were tried, not
// that they succeeded.
bool TrimOldest(CImdbConnection* c, const CString& table, const CString& timeColumn, int64_t keep) {
    // Each statement holds the statement lock only while its rows are read;
    // the deletes wait for a table another connection's cursor holds
    // without it.
    int64_t excess = 0;
    ImdbCodeOf(c, [&] { excess = CountRows(c, table) - keep; });
    if (excess <= 0) return false;
    // The time of the newest row that has to go.
    ImdbDateTimeParts cutoff{};
    bool found = false;
    ImdbCodeOf(c, [&] {
        if (c->ExecSql((u"SELECT " + timeColumn + u" FROM " + table + u" ORDER BY " + timeColumn).GetString())) {
            // The rows come oldest first, so after excess fetches cutoff holds the time of the
            // last row that has to go.
            for (int64_t i = 0; i < excess && c->FetchNextRow(); ++i) {
                c->GetColumnDateTime(1, &cutoff);
                found = true;
            }
        }
    });
    if (!found) return false;
    CString literal;
    literal.Format(u"'%04d/%02d/%02d %02d:%02d:%02d.%d'", int(cutoff.year), int(cutoff.month), int(cutoff.day),
                   int(cutoff.hour), int(cutoff.minute), int(cutoff.second), int(cutoff.millisecond));
    ImdbWithLockWait(c, [&] {
        return ImdbCodeOf(
            c, [&] { c->ExecSql((u"DELETE FROM " + table + u" WHERE " + timeColumn + u" < " + literal).GetString()); });
    });
    // Counted again, since the first delete spares the rows at the cutoff time itself and the
    // table may have changed in between.
    ImdbCodeOf(c, [&] { excess = CountRows(c, table) - keep; });
    if (excess <= 0) return true;
    ImdbWithLockWait(c, [&] {
        return ImdbCodeOf(c, [&] {
            if (c->ExecSql((u"SELECT " + timeColumn + u" FROM " + table + u" WHERE " + timeColumn + u" = " + literal +
                            u" FOR UPDATE")
                               .GetString()))
                for (int64_t left = excess; left > 0; --left)
                    if (!c->FetchNextRow() || !c->DeleteCurrentRow()) break;
        });
    });
    return true;
}

}  // namespace history
