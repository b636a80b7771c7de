// What the trend's history files share: the connections and frames of a
// load, the network channel, and the text helpers.
#pragma once

#include "runtime/drawing/trend/DrawTrend.h"
#include "runtime/foundation/SQLDatabase.h"
#include "runtime/foundation/SQLRecordset.h"

#include <memory>

class CImdbHandle;

// How a trend reaches a history server: the application implements it on
// its messenger (requests 1001, 1013 and 1007); tests answer in process.
// Send queues one request; Pump hands replies, time-outs and errors on to
// the trend (OnServerReply ...) on the calling thread.
class ITrendHistoryChannel {
public:
    virtual ~ITrendHistoryChannel() = default;
    // FALSE with the reason in error when the request could not be sent.
    virtual BOOL Send(CDrawTrendObj& trend, UINT code, UINT param1, UINT param2, const CString& text,
                      CString& error) = 0;
    virtual void Pump(CDrawTrendObj& trend) = 0;
    // A time-out or transport error: the next request goes to the other
    // server (the backup, or back to the main one) when there is one.
    virtual void FailOver() {}
    // The name of the server in use, for the reports (empty: the trend's
    // NetworkServer).
    virtual CString ServerName() { return CString(); }
    // The project user a log-on names when nothing was typed: the active
    // user, else the rules' DefaultClientUser; false when there is none.
    virtual bool LogOnUser(CString& name, CString& password) {
        (void)name;
        (void)password;
        return false;
    }
};
// The channel of a trend's server, or null (no network history).
using TrendHistoryChannelFactory = std::unique_ptr<ITrendHistoryChannel> (*)(CDrawTrendObj& trend);
void SetTrendHistoryChannelFactory(TrendHistoryChannelFactory factory);
// Called with each statement of a load just before it runs (tests hold a
// load there).
void SetTrendHistoryQueryHook(void (*hook)(const CString& statement));

struct CDrawTrendObj::HistoryState {
    CSQLDatabase Database;
    std::unique_ptr<CImdbHandle> Imdb;
    CString LastError;
    // The frame of a data-analysis load and of its compare period (zero: none).
    COleDateTime FrameFrom{0.0}, FrameTo{0.0}, CompareFrom{0.0}, CompareTo{0.0};
    // The earliest and latest record time of the last data-analysis load.
    COleDateTime LoadedFrom{0.0}, LoadedTo{0.0};
    std::unique_ptr<ITrendHistoryChannel> Channel;
    // The zone a load shows its rows in and the station's own (minutes east
    // of UTC), taken once per load at first need, so that one load never
    // mixes two (a client may send a new offset meanwhile).
    bool ZonesTaken = false;
    LONG ShownOffset = 0, StationOffset = 0;
    ~HistoryState();
};

namespace trendhistory {
void LogDBMS(const CString& text, int colour);
// A number in C form whatever the locale; decimalSep also reads as '.'.
// FALSE (value 0) when the text does not start with a number.
bool ParseNumber(const CString& text, char16_t decimalSep, double& value);
CDrawTrendObj::HistoryState& State(CDrawTrendObj& trend);
// The position of a whole word (lower-case text), or -1.
int FindWord(const CString& lower, const char16_t* word, int from);
// A time column's date to the second as the engine holds it; 0 for a null,
// -1 when the field is no date (its text is then parsed).
DATE FieldDate(CSQLRecordset& rs, int column);
// A number column's value as the engine holds it; false for a text, a null
// or a column of another kind.
bool FieldNumber(CSQLRecordset& rs, int column, double& value);
}  // namespace trendhistory
