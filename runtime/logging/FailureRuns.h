// The write failures of a history writer that repeat: every back-off tries
// a table (a variable, a data logger) again while its file stays unusable,
// and saying each try would bury every other line. A run's first failure is
// said, the further ones are counted (said again only when the error text
// changes), and the first success ends the run with its count. The lines
// that come with such a run (the overflow file's, the queue limit's) are
// said once per run too.
#pragma once

#include "platform/mfc/String.h"

#include <map>
#include <utility>

template <class Key>
class FailureRuns {
public:
    enum Line { Flushed, Limit, Lines };

    // Counts a failure; true when it is to be said.
    bool Failed(const Key& key, const CString& error) {
        Run& run = m_runs[key];
        const bool repeated = run.failures++ > 0 && run.error == error;
        run.error = error;
        return !repeated;
    }

    // Ends the key's run: its count of failures, 0 when none was running.
    UINT End(const Key& key) {
        auto run = m_runs.find(key);
        if (run == m_runs.end()) return 0;
        const UINT failures = run->second.failures;
        m_runs.erase(run);
        return failures;
    }

    // Whether the line is to be said: always outside a run, once within one.
    bool FirstOf(const Key& key, Line line) {
        auto run = m_runs.find(key);
        return run == m_runs.end() || !std::exchange(run->second.said[line], true);
    }

private:
    struct Run {
        UINT failures = 0;
        CString error;
        bool said[Lines] = {};
    };
    std::map<Key, Run> m_runs;
};
