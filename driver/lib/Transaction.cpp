// One transaction run: disabled-station check, address offset, the minimum
// gap between transactions, the exchange, the communication state, and the
// values moved between the protocol's request and the tag values.
#include "platform/platform.h"

#include "driver/lib/Transaction.h"
#include "driver/lib/DriverLog.h"
#include "driver/lib/RunningHelper.h"
#include "driver/lib/StationRuntime.h"

#include <algorithm>
#include <sstream>

namespace shmi_driver_lib {

Transaction::Transaction(CommunicationState& communication, ITransactionDriverInfo* info)
    : m_communication(communication), m_info(info) {}

Transaction::~Transaction() { delete m_info; }

void Transaction::Describe(std::ostream& out, const std::string& prefix, bool longForm) const {
    out << prefix;
    if (longForm) {
        if (m_info) m_info->Describe(out);
        return;
    }
    for (const auto& [value, converter] : tagMap) out << value->Tag()->Name << " ";
}

void Transaction::Process() {
    StationSettings& station = m_communication.station;
    StationRuntime* runtime = station.Runtime;
    if (station.StateVariable && runtime) {
        TagValue* state = runtime->FindTagValue(station.StateVariable->Name);
        if (state && !state->Current().empty() && (state->Current()[0] & 2))
            return;  // the project disabled the station
    }
    if (offsetTag && m_info) m_info->ApplyOffset(offsetTag->Current());
    ISystem& clock = m_communication.clock;
    if (station.WaitTime != 0 && m_communication.hasExecuted) {
        uint64_t ready = m_communication.lastEndTime + station.WaitTime;
        uint64_t now = clock.GetTime();
        if (ready > now) clock.Sleep(uint32_t(ready - now));
    }
    bool ok = Execute();
    m_communication.hasExecuted = true;
    m_communication.lastEndTime = clock.GetTime();
    // A refused exchange fails alone: ending the connection cycle for it
    // would only repeat the refusal at the next connect.
    if (!ok && m_info && m_info->Refused()) return;
    if (!ok) {
        m_communication.Update(true);
        throw TransactionFailedException();
    }
    m_communication.Exchanged();
}

ReadTransaction::ReadTransaction(CommunicationState& communication, IReadTransactionDriverInfo* info)
    : Transaction(communication, info) {}

bool ReadTransaction::Execute() {
    DriverLog& log = DriverLog::Instance();
    bool perf = log.WritesPerformance();
    std::string description;
    if (perf) {
        std::ostringstream d;
        Describe(d, std::string(), false);
        description = d.str();
        log.Write("perf_tread_begin;" + log.FormatTimeStamp() + ";" + description + "\n");
    }
    bool ok = m_info && m_info->Execute();
    if (perf) log.Write("perf_tread_end;" + log.FormatTimeStamp() + ";" + description + (ok ? "\n" : ";failed\n"));
    // A read the PLC refused in part still answered: the refused tags turn
    // bad, the others take their values.
    if (!ok && !(m_info && m_info->Refused())) return false;
    for (const auto& [value, converter] : tagMap) UpdateTag(*value, converter);
    return ok;
}

void ReadTransaction::UpdateTag(TagValue& value, Converter converter) {
    TagEntry& tag = *value.Tag();
    ByteVector buffer(tag.Size, 0);
    auto* read = static_cast<IReadTransactionDriverInfo*>(m_info);
    if (!read->GetTagValue(tag, buffer.data())) {
        value.SetBad();
        return;
    }
    if (converter) converter(tag, buffer.data());
    if (tag.IsConditionVariable && value.IsZero() &&
        std::any_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b != 0; })) {
        if (StationRuntime* runtime = m_communication.station.Runtime) runtime->QueueCondition(tag.Name);
    }
    value.Update(buffer);
}

WriteTransaction::WriteTransaction(CommunicationState& communication, IWriteTransactionDriverInfo* info)
    : Transaction(communication, info) {}

bool WriteTransaction::Execute() {
    auto* write = static_cast<IWriteTransactionDriverInfo*>(m_info);
    if (!write) return false;
    for (const auto& [value, converter] : tagMap) {
        const TagEntry& tag = *value->Tag();
        if (converter) {
            ByteVector copy = value->Current();
            converter(tag, copy.data());
            write->SetTagValue(tag, copy.data());
        } else {
            write->SetTagValue(tag, value->CurrentData());
        }
    }
    DriverLog& log = DriverLog::Instance();
    bool perf = log.WritesPerformance();
    std::string description;
    if (perf) {
        std::ostringstream d;
        Describe(d, std::string(), false);
        description = d.str();
        log.Write("perf_twrite_begin;" + log.FormatTimeStamp() + ";" + description + "\n");
    }
    bool ok = write->Execute();
    if (perf) log.Write("perf_twrite_end;" + log.FormatTimeStamp() + ";" + description + "\n");
    return ok;
}

}  // namespace shmi_driver_lib
