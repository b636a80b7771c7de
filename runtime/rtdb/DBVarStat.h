// CStatisticDataValue: one set of running statistics of a value (minimum,
// maximum, average, number of updates, time spent non-zero). Variables keep
// five of them (total, day, week, month, year); loggers and trend pens make
// their own without a variable.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/OleDateTime.h"
#include "platform/com/Variant.h"

class CDBVariableObj;
namespace markup {
class CMarkupArchive;
}

class CStatisticDataValue {
public:
    CStatisticDataValue() = default;
    explicit CStatisticDataValue(CDBVariableObj* variable) : Variable(variable) {}
    virtual ~CStatisticDataValue();
    CStatisticDataValue(const CStatisticDataValue&) = delete;
    // Copies type, sums and the three values; the times stay.
    CStatisticDataValue& operator=(const CStatisticDataValue& other);

    void Reset();
    void SetValueType(BYTE type);
    void AddSample(const VARIANT& value);
    // now is the sample's time; the overload without it takes the clock.
    void AddSample(const VARIANT& value, const COleDateTime& now);

    // The statistics XML of one set inside the current element; period sets
    // also carry their reference time.
    void Write(markup::CMarkupArchive& archive, BOOL period);
    void Read(markup::CMarkupArchive& archive, BOOL period);

    CDBVariableObj* Variable = nullptr;
    BYTE ValueType = 255;
    double TotAverage = 0;
    VARIANT MinValue{};
    VARIANT MaxValue{};
    VARIANT AveValue{};
    double Updates = 0;
    COleDateTimeSpan TotTimeOn;
    COleDateTime LastTimeOn;
    COleDateTime LastTimeReference;

private:
    void ResetLocked(const COleDateTime& now);
};
