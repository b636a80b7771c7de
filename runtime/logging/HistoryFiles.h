// Helpers the historical-log and trace writers share: the text fields and
// times of their overflow files and the reading back of such a file.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "platform/win32/QueueBound.h"
#include "runtime/logging/HistoryStrings.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace history {

// Cut to a width (a negative width cuts nothing).
CString Cut(const CString& text, LONG length);
// A field of an overflow line: no line break or tab inside.
CString Field(CString text);
// "%04u-%02u-%02u %02u:%02u:%02u.%03u"
CString TimeText(const SYSTEMTIME& time);
bool ParseTime(const CString& text, SYSTEMTIME& time);
std::vector<CString> SplitTabs(const CString& line);
// A name without the configured name brackets.
CString Unbracketed(CString name);
// The most bytes an overflow file grows to, so that a table that never
// comes back does not fill the disk. A full file keeps the entries it has,
// the oldest; newer ones are dropped (OverflowBound says so).
constexpr ULONGLONG kOverflowFileMaxBytes = ULONGLONG(64) << 20;
// Appends lines (each ending in CR LF) to a UTF-16 file, which gets its
// byte-order mark when it is made, up to maxBytes: full tells that a line
// stopped there. Returns how many lines reached the file.
// A file that cannot be opened is made unless onlyExisting (a leftover that
// holds entries is never made anew).
size_t AppendLines(const CString& path, const std::vector<CString>& lines, DWORD pauseMs, ULONGLONG maxBytes,
                   bool& full, bool onlyExisting = false);
// The lines of such a file; false when it cannot be read.
bool ReadLines(const CString& path, std::vector<CString>& lines);
// Writes the lines from the first one on as the whole file again; false
// when the file stays as it was.
bool RewriteLines(const CString& path, const std::vector<CString>& lines, size_t first);
// A line of blanks alone: an entry already stored, blanked in place
// (LeaveStoredLines). The replay passes over it without a word.
bool IsBlankLine(const CString& line);
// What reached the table leaves the file: the lines from stored on are the
// file again (RewriteLines), or, where no rewrite can be made beside it (an
// unfinished one another program holds, a read-only folder), the first
// stored lines are blanked in the file itself, so that a kill leaves at
// worst some of them to be written again, and loses none. False when both fail.
bool LeaveStoredLines(const CString& path, const std::vector<CString>& lines, size_t stored);
// Before a replay that cannot be taken back (line by line, without a
// transaction): what reaches the table has to be able to leave the file,
// or the next replay writes it again. An unfinished rewrite beside the
// whole file goes first (the file is what counts, as at the start). FALSE
// when neither a rewrite can be made nor the file written in place; why
// says so (for the caller to say once): the file waits, whole.
bool ReadyForRewrite(const CString& path, CString& why);
// At the start: what a rewrite stopped by a kill left beside the overflow
// files (folder ends in a separator; extension such as ".HisLogEx") is
// removed, or, where the old file had already gone (a folder in its place
// is no file either), takes its place. Each is
// named once in the log, and so is a file that could not be removed or moved
// (with the system's reason; the next start tries again).
void SettleUnfinishedRewrites(const CString& folder, const CString& extension);
// The same for the one overflow file at path.
void SettleUnfinishedRewrite(const CString& path);
// A leftover of a rewrite alone beside the overflow file at path (the start
// could not take it back) holds entries still to be written: it is tried
// once more. While it stays, FALSE, and why says what keeps it (for the
// caller to say once): no new file may be made beside it, which the next
// start would take for the whole one and so remove the leftover.
bool TakeBackLeftover(const CString& path, CString& why);
// The overflow files at their bound: the first entries a file drops are
// said with the bound, and once it takes entries again, how many it dropped.
class OverflowBound {
public:
    // The messages of the first drop (path, bound) and of the end (path, count).
    explicit OverflowBound(UINT fullId = IDS_HF_FILE_FULL, UINT endId = IDS_HF_FILE_FULL_END)
        : m_fullId(fullId), m_endId(endId) {}
    void Dropped(const CString& path, size_t entries, ULONGLONG maxBytes);
    void Took(const CString& path);

private:
    UINT m_fullId, m_endId;
    std::map<std::u16string, uint64_t> m_dropped;
};
// The file beside an overflow file that keeps the entries its table refuses
// for good: only ever written, never read back.
CString RefusedFilePath(const CString& overflowPath);
// The entries of one write back that the table refuses for good (the
// entry's own values: a unique key taken, a value its column cannot take, a
// text too long). Tried again, such an entry would hold back every entry
// after it for ever: it is set aside in the refused file, in the overflow
// file's own form, up to the overflow files' bound (at the bound newer ones
// are dropped, as an overflow file drops them, said once), and the write
// back goes on after it. The write back says once what it set aside, with
// the table, the reason and the file.
class RefusedLines {
public:
    RefusedLines(const CString& overflowPath, ULONGLONG maxBytes, OverflowBound& bound);
    // A line the table refused for good, with the engine's reason.
    void Note(const CString& line, const CString& reason);
    // The noted lines go to the refused file (or are dropped at its bound).
    // FALSE when the file cannot take them (a read-only folder, a full disk):
    // why says so, and the lines count as not set aside, so that the write
    // back stops at the first of them as at a failure that passes.
    bool Write(CString& why);
    // A write back in one transaction whose commit failed: the file is cut
    // back to what it held before, since the overflow file keeps the lines.
    void Undo();
    // Says what the write back set aside, once (nothing when nothing was).
    void Say(const CString& table);
    size_t Count() const { return m_written + m_dropped; }

private:
    CString m_path, m_refused;
    ULONGLONG m_maxBytes;
    OverflowBound& m_bound;
    std::vector<CString> m_pending;
    CString m_reason, m_lastReason;  // the first line's and the last one's
    size_t m_written = 0, m_dropped = 0;
    ULONGLONG m_sizeBefore = 0;
    bool m_existed = false, m_started = false;
};
// The most entries and bytes a writer holds in memory (its queues from the
// hand-over to the table or the overflow file), so that a refused table
// beside a refused file, or a writer held up, does not exhaust the memory.
constexpr size_t kQueueMaxEntries = plat::kQueueMaxEntries;
constexpr size_t kQueueMaxBytes = plat::kQueueMaxBytes;
// The bound of a writer's queues. A full queue keeps what it holds; newer
// entries are dropped and counted. The writer says the first drop with the
// bounds and, once the queue is empty again, how many were dropped.
class QueueBound {
public:
    size_t MaxEntries = kQueueMaxEntries, MaxBytes = kQueueMaxBytes;
    // Under the producers' lock: TRUE when the entry fits and is counted in,
    // else it is counted as dropped.
    bool Admit(size_t bytes) {
        const size_t entries = m_entries.load(), held = m_bytes.load();
        if (entries >= MaxEntries || bytes > MaxBytes || held > MaxBytes - bytes) {
            ++m_dropped;
            return false;
        }
        // Only the writer takes away meanwhile: the check stays true.
        m_entries += 1;
        m_bytes += bytes;
        return true;
    }
    // Entries left the queues: stored, in the file, or dropped at its bound.
    void Left(size_t entries, size_t bytes) {
        m_entries -= std::min(entries, m_entries.load());
        m_bytes -= std::min(bytes, m_bytes.load());
    }
    size_t Entries() const { return m_entries.load(); }
    size_t Bytes() const { return m_bytes.load(); }
    // The writer's thread, each cycle: says the first drop of a run and, once
    // the queue is empty (or atStop), the run's count. writer names the queue.
    void Report(const CString& writer, bool atStop = false);

private:
    // The producers change the counts under their lock; the writer takes
    // entries away without it.
    std::atomic<size_t> m_entries{0}, m_bytes{0};
    std::atomic<uint64_t> m_dropped{0};
    uint64_t m_said = 0;  // drops before the current run
    bool m_full = false;  // the current run's first drop is said
};
// Takes away an overflow file whose entries all reached the table. Beside an
// unfinished rewrite that cannot be removed the file stays, empty: alone, the
// leftover would be taken for entries still to be written at the next start.
void RemoveReplayedFile(const CString& path);
// The text type of the history tables: "nvarchar" with a SQL Server CE
// provider on a file, else "varchar", and the width capped by the reading limit.
CString TextType(bool inMemory, LONG width);

}  // namespace history

class CImdbConnection;
namespace history {
// Deletes the oldest rows by the time column until keep rows are left (the
// engine cannot update a sorted cursor: the rows before the cutoff go with a
// DELETE, ties at the cutoff through an update cursor). TRUE when rows went.
bool TrimOldest(CImdbConnection* connection, const CString& table, const CString& timeColumn, int64_t keep);
}  // namespace history
