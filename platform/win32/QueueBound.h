// The bound of a queue that one lock guards, in entries and in bytes, and the
// count of the entries it refused. A full queue keeps what it holds; newer
// entries are dropped and counted. Its owner says the first drop of a run and,
// once the queue is empty again, how many it dropped (outside the lock: the
// log may come back to the queue).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// Well above the bursts of a busy project.
constexpr size_t kQueueMaxEntries = 100000;
constexpr size_t kQueueMaxBytes = size_t(32) << 20;

class QueueBound {
public:
    size_t MaxEntries = kQueueMaxEntries, MaxBytes = kQueueMaxBytes;

    // TRUE when an entry of bytes fits, and it is counted in; else it is
    // counted as dropped.
    bool Admit(size_t bytes) {
        if (m_entries >= MaxEntries || bytes > MaxBytes || m_bytes > MaxBytes - bytes) {
            if (!m_dropped++) m_firstUnsaid = true;
            return false;
        }
        ++m_entries;
        m_bytes += bytes;
        return true;
    }
    // An entry taken out comes back (a write tried again): counted in
    // without the check, since it was taken before.
    void Returned(size_t bytes) {
        ++m_entries;
        m_bytes += bytes;
    }
    // An entry of bytes left the queue.
    void Left(size_t bytes) {
        if (m_entries) --m_entries;
        m_bytes -= bytes < m_bytes ? bytes : m_bytes;
    }
    // The queue was emptied at once.
    void Cleared() { m_entries = m_bytes = 0; }
    size_t Entries() const { return m_entries; }
    size_t Bytes() const { return m_bytes; }
    // TRUE once for the first drop of a run.
    bool TakeFirstDrop() {
        const bool first = m_firstUnsaid;
        m_firstUnsaid = false;
        return first;
    }
    // Once the queue is empty: the run's drops (0 when none), which ends it.
    uint64_t TakeDrained() {
        if (m_entries || !m_dropped) return 0;
        const uint64_t dropped = m_dropped;
        m_dropped = 0;
        m_firstUnsaid = false;
        return dropped;
    }
    // The lines of the log; what names the queue ("the event objects' values").
    std::u16string FullText(const std::u16string& what) const {
        return u"The queue of " + what + u" has reached its bound of " + Number(MaxEntries) + u" entries or " +
               Number(MaxBytes) + u" bytes: it keeps its entries, and newer ones are dropped until it drains";
    }
    static std::u16string DrainedText(const std::u16string& what, uint64_t dropped) {
        return u"The queue of " + what + u" has drained; " + Number(dropped) +
               u" entries were dropped while it was full";
    }

private:
    static std::u16string Number(uint64_t n) {
        const std::string digits = std::to_string(n);
        return std::u16string(digits.begin(), digits.end());
    }
    size_t m_entries = 0, m_bytes = 0;
    uint64_t m_dropped = 0;
    bool m_firstUnsaid = false;
};

}  // namespace plat
