// CSchedulerAtom: one time range of a weekly plan, optionally setting a
// variable while it applies.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

#include <array>
#include <memory>
#include <vector>

class CCommandInterpreter;
namespace markup {
class CMarkupArchive;
}

class CSchedulerAtom {
public:
    CSchedulerAtom() = default;
    // Copies the times and texts; the copy is inactive and has no command.
    CSchedulerAtom(const CSchedulerAtom& other);
    CSchedulerAtom& operator=(const CSchedulerAtom&) = delete;
    virtual ~CSchedulerAtom();

    // Reads or writes the attributes of the current "Item" element.
    virtual void SerializeXML(markup::CMarkupArchive& ar);

    enum : BYTE { ATOM_ACTIVE = 0x01 };

    bool HasStart() const { return StartHour >= 0 && StartMin >= 0; }
    bool HasEnd() const { return EndHour >= 0 && EndMin >= 0; }
    bool HasAllTimes() const { return HasStart() && HasEnd(); }
    // The range holds the minute: a set start not after it, and an unset end
    // or an end not before it (the end minute counts).
    bool Contains(int hour, int minute) const;
    void DeleteCommand();

    BYTE Flags = 0;
    CCommandInterpreter* Command = nullptr;  // owned
    LONG StartHour = -1, StartMin = -1, EndHour = -1, EndMin = -1;
    CString Variable, Value;
};

using SchedulerItemList = std::vector<std::unique_ptr<CSchedulerAtom>>;
// Monday first.
using SchedulerWeekItems = std::array<SchedulerItemList, 7>;
