// CMPIStation: its settings (copy, XML and binary forms) and its link to the
// MPI service: the telegrams sent and read on the protocol thread.
#include "platform/platform.h"

#include "driver/app/MPIStation.h"

#include "driver/app/FrameworkHelpers.h"
#include "driver/app/MPIApp.h"
#include "driver/app/MPIJob.h"
#include "driver/app/MPIProtocolThread.h"
#include "driver/app/S7Address.h"
#include "platform/com/Variant.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CMPIStation::CMPIStation(const std::u16string& stationName) : CTCPIPRASStation(stationName) {
    ServerPort = 102;
    EnableRASCallOnThisStation = 0;
}

void CMPIStation::CopyFrom(const CStation& other) {
    CTCPIPRASStation::CopyFrom(other);
    const auto& mpi = dynamic_cast<const CMPIStation&>(other);
    RemoteDeviceID = mpi.RemoteDeviceID;
    RemoteRack = mpi.RemoteRack;
    RemoteSlot = mpi.RemoteSlot;
    S7_200 = mpi.S7_200;
    BackupDeviceID = mpi.BackupDeviceID;
    BackupRack = mpi.BackupRack;
    BackupSlot = mpi.BackupSlot;
}

void CMPIStation::SerializeXML(markup::CMarkupArchive& ar) {
    CTCPIPRASStation::SerializeXML(ar);
    if (ar.IsStoring()) {
        ar.AddElem(u"DeviceStationSettings");
        ar.SetAttrib(u"S7_200", int(S7_200));
        ar.SetAttrib(u"RemoteDeviceID", unsigned(RemoteDeviceID));
        ar.SetAttrib(u"RemoteRack", unsigned(RemoteRack));
        ar.SetAttrib(u"RemoteSlot", unsigned(RemoteSlot));
        ar.SetAttrib(u"BackupDeviceID", unsigned(BackupDeviceID));
        ar.SetAttrib(u"BackupRack", unsigned(BackupRack));
        ar.SetAttrib(u"BackupSlot", unsigned(BackupSlot));
        return;
    }
    if (!ar.FindElem(u"DeviceStationSettings")) return;
    const std::string family = plat::ToLatin1LowByte(tarkon::ReadText(ar, u"S7_200"));
    int value = 0;
    if (std::sscanf(family.c_str(), "%d", &value) == 1) S7_200 = value;
    ar.ReadByteAttrib(u"RemoteDeviceID", RemoteDeviceID);
    ar.ReadByteAttrib(u"RemoteRack", RemoteRack);
    ar.ReadByteAttrib(u"RemoteSlot", RemoteSlot);
    ar.ReadByteAttrib(u"BackupDeviceID", BackupDeviceID);
    ar.ReadByteAttrib(u"BackupRack", BackupRack);
    ar.ReadByteAttrib(u"BackupSlot", BackupSlot);
}

// The link to the MPI service and the S7 requests.

namespace {

void PutBe16(BYTE* at, unsigned v) {
    at[0] = BYTE(v >> 8);
    at[1] = BYTE(v);
}

unsigned Be16(const BYTE* at) { return unsigned(at[0]) << 8 | at[1]; }

constexpr BYTE kDataHeader[3] = {0x02, 0xF0, 0x80};

std::u16string Text(const char* s) { return plat::FromLatin1(s); }

bool IsTimerOrCounterArea(int area) { return area >= 0x1C && area <= 0x20; }

}  // namespace

CRuntimeClass* CMPIStation::GetProtocolThreadClass() { return RUNTIME_CLASS(CMPIProtocolThread); }

BOOL CMPIStation::ThreadLongOperation(BOOL flag) {
    CStation::ThreadLongOperation(flag);
    // The socket belongs to the protocol thread: it closes it itself.
    if (flag) DisconnectRequested = 1;
    return TRUE;
}

int CMPIStation::ServicePort() const {
    if (const char* p = std::getenv("SHMI_MPI_PORT")) {
        const int port = std::atoi(p);
        if (port > 0 && port < 65536) return port;
    }
    return int(ServerPort);
}

void CMPIStation::Report(int number, const std::u16string& text, bool countRetry) {
    ReportResult(true, number, text, countRetry, 0);
}

void CMPIStation::DropConnection() {
    CloseConnection();
    m_leftover.clear();
    Connected = 0;
    // Without a link the station may move to another server again.
    switchingPermitted = 1;
}

bool CMPIStation::SendTelegram(const BYTE* payload, int length) {
    CTarkonDriverApp* app = GetDriverApp();
    if (app && app->IsShuttingDown()) return false;
    if (length < 0 || length > MaxPayload + 12) {
        Report(604, u"Error writing to Device", true);
        return false;
    }
    BYTE frame[MaxPayload + 16];
    frame[0] = 3;
    frame[1] = 0;
    PutBe16(frame + 2, unsigned(length + 4));
    std::memcpy(frame + 4, payload, size_t(length));
    if (!SendBytes(frame, length + 4)) {
        Report(604, u"Error writing to Device", true);
        return false;
    }
    return true;
}

bool CMPIStation::ReadExact(BYTE* buffer, int length) {
    CTarkonDriverApp* app = GetDriverApp();
    int have = 0;
    while (have < length) {
        if (app && app->IsShuttingDown()) return false;
        if (!m_leftover.empty()) {
            const int n = std::min<int>(length - have, int(m_leftover.size()));
            std::memcpy(buffer + have, m_leftover.data(), size_t(n));
            m_leftover.erase(m_leftover.begin(), m_leftover.begin() + n);
            have += n;
            continue;
        }
        std::vector<BYTE> chunk(size_t(std::max<LONG>(MaxReceive, 1)));
        const int r = ReceiveSome(chunk.data(), int(chunk.size()));
        if (r <= 0) {
            int code = Socket().LastError();
            if (code == 0) code = 10054;
            if (!failingSince) failingSince = GetTickCount();
            ReportResult(true, code, u"Socket error " + Text(std::to_string(code).c_str()), true, 0);
            return false;
        }
        m_leftover.insert(m_leftover.end(), chunk.begin(), chunk.begin() + r);
    }
    return true;
}

int CMPIStation::ReceiveTelegram(BYTE* buffer) {
    CTarkonDriverApp* app = GetDriverApp();
    auto timeout = [&] {
        if (!(app && app->IsShuttingDown())) Report(601, u"Timeout waiting for response from Device", true);
        return -1;
    };
    BYTE head[4];
    if (!ReadExact(head, 4)) return timeout();
    if (head[0] != 3) return -1;
    const int length = int(Be16(head + 2)) - 4;
    if (length <= 0) return timeout();
    if (length > MaxPayload) {
        Report(602, u"The device response packet is too long!", true);
        return -1;
    }
    if (!ReadExact(buffer, length)) return timeout();
    return length;
}

bool CMPIStation::Connect() {
    DropConnection();
    // The socket's own failure counts once, as this connect's.
    if (!ConnectSocket(ServicePort(), false)) {
        Report(630, u"Connection to the device failed", true);
        return false;
    }
    auto* app = dynamic_cast<CMPIApp*>(GetDriverApp());
    const BYTE local = app ? app->LocalDeviceID : 1;
    const BYTE request[18] = {0x11,  0xE0, 0x00, 0x00, 0x00,           0x01, 0x00, 0xC1, 0x02,
                              local, 0x00, 0xC2, 0x02, RemoteDeviceID, 0x00, 0xC0, 0x01, 0x09};
    if (!SendTelegram(request, sizeof request)) return false;
    int n = ReceiveTelegram(m_received);
    if (n <= 2 || (m_received[1] & 0xF0) != 0xD0) {
        Report(630, u"Connection to the device failed", true);
        DropConnection();
        return false;
    }
    const BYTE setup[21] = {0x02, 0xF0, 0x80, 0x32, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x08,
                            0x00, 0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0xE0};
    if (!SendTelegram(setup, sizeof setup)) return false;
    n = ReceiveTelegram(m_received);
    if (n <= 22) {
        Report(630, u"Connection to the device failed", true);
        DropConnection();
        return false;
    }
    pduReference = 0;
    switchingPermitted = 0;
    return true;
}

bool CMPIStation::EnsureConnected() {
    // A switch request ends the link only where there is a server to go to.
    if (Connected && !(CanSwitchServer() && IsServerSwitchRequested())) return true;
    if (!Connect()) return false;
    if (!HasOwnSocket()) Connected = 1;
    return true;
}

bool CMPIStation::CheckResponseHeader(BYTE function, int count) {
    if (m_receivedLength < 17 || m_received[3] != 0x32 || m_received[4] != 3) {
        Report(627, u"Received reply with invalid header", true);
        return false;
    }
    if (Be16(m_received + 7) != pduReference) {
        Report(624, u"Invalid sequence number in response telegram!", true);
        return false;
    }
    if (m_received[13] != 0 || m_received[14] != 0) {
        Report(525, u"The device returned a NAK", false);
        return false;
    }
    if (m_received[15] != function) {
        Report(628, u"Received reply with unexpected service identifier", false);
        return false;
    }
    if (m_received[16] != count) {
        Report(629, u"Received reply with unexpected number of pointers", false);
        return false;
    }
    return true;
}

std::u16string CMPIStation::GetItemErrorText(int code) {
    switch (code) {
    case 1: return u"Hardware fault";
    case 3: return u"Illegal object access";
    case 5: return u"Invalid address (incorrect variable address)";
    case 6: return u"Data type is not supported";
    case 10: return u"Object does not exist or length error";
    default: return u"Unknown response";
    }
}

namespace {

std::u16string ItemError(int code, const std::u16string& address) {
    char head[96];
    std::snprintf(head, sizeof head, "The device returned an error code in the response packet: %02x - ", code & 0xFF);
    return plat::FromLatin1(head) + CMPIStation::GetItemErrorText(code) + u" - Address: '" + address + u"'";
}

}  // namespace

bool CMPIStation::ReadWrite(const CSiemAddress& a, int direction, BYTE* buffer, int count, int offset) {
    if (a.Status != CSiemAddress::Decoded || count <= 0 || offset < 0 || a.Size <= 0) return false;
    const bool bitAddress = a.Type == 0;
    const bool write = direction == 1;
    const int n = write && bitAddress ? count : 1;
    // Everything must fit one telegram of the link.
    if (n > 19 || (!bitAddress && count > 222) || (bitAddress && !write && a.Bit + count > 8 * 222)) return false;
    if (!EnsureConnected()) return false;
    const int area = a.Area;
    const int elements = bitAddress ? (write ? 1 : (a.Bit + count + 7) / 8) : count;
    BYTE* r = m_request;
    std::memcpy(r, kDataHeader, 3);
    BYTE* h = r + 3;
    h[0] = 0x32;
    h[1] = 0x01;
    h[2] = h[3] = 0;
    PutBe16(h + 4, ++pduReference);
    const int parameterLength = 12 * n + 2;
    PutBe16(h + 6, unsigned(parameterLength));
    BYTE* par = h + 10;
    par[0] = write ? 0x05 : 0x04;
    par[1] = BYTE(n);
    BYTE transport = 2;
    if (IsTimerOrCounterArea(area))
        transport = BYTE(area);
    else if (a.Size == 1)
        transport = bitAddress && write ? 1 : 2;
    else if (a.Size == 2)
        transport = 4;
    else if (a.Size == 4)
        transport = 6;
    for (int i = 0; i < n; ++i) {
        BYTE* item = par + 2 + 12 * i;
        item[0] = 0x12;
        item[1] = 0x0A;
        item[2] = 0x10;
        item[3] = transport;
        PutBe16(item + 4, unsigned(elements / a.Size));
        if (area == 0x1C || area == 0x1D) {
            item[6] = item[7] = 0;
            item[8] = BYTE(area);
            item[9] = 0;
            PutBe16(item + 10, unsigned(a.Address + offset / 2));
        } else {
            PutBe16(item + 6, area == 0x84 ? unsigned(a.DBNumber) : 0u);
            item[8] = BYTE(area);
            unsigned byte = unsigned(a.Address + offset), bit = 0;
            if (bitAddress && write) {
                const unsigned p = unsigned(a.Bit + i + offset);
                byte = unsigned(a.Address) + p / 8;
                bit = p % 8;
            }
            const unsigned bits = (byte & 0xFFFF) * 8 + bit;
            item[9] = BYTE(bits >> 16);
            item[10] = BYTE(bits >> 8);
            item[11] = BYTE(bits);
        }
    }
    int dataLength = 0;
    BYTE* data = par + parameterLength;
    if (write) {
        for (int i = 0; i < n; ++i) {
            BYTE* d = data + dataLength;
            d[0] = 0xFF;
            if (area == 0x1C || area == 0x1D) {
                d[1] = 9;
                PutBe16(d + 2, unsigned(count));
            } else if (bitAddress) {
                d[1] = 3;
                PutBe16(d + 2, 1);
            } else {
                d[1] = 4;
                PutBe16(d + 2, unsigned(count * 8));
            }
            dataLength += 4;
            if (bitAddress) {
                data[dataLength++] = buffer[i];
                if (i + 1 < n) data[dataLength++] = 0;
            } else {
                std::memcpy(data + dataLength, buffer, size_t(count));
                dataLength += count;
            }
        }
    }
    PutBe16(h + 8, unsigned(dataLength));
    if (!SendTelegram(r, 3 + 10 + parameterLength + dataLength)) {
        DropConnection();
        return false;
    }
    if (!ReceiveAnswer()) return false;
    return TakeSingleAnswer(a, write, n, buffer, count);
}

bool CMPIStation::TakeSingleAnswer(const CSiemAddress& a, bool write, int n, BYTE* buffer, int count) {
    const int area = a.Area;
    const bool bitAddress = a.Type == 0;
    if (m_receivedLength < 17) {
        Report(627, u"Received reply with invalid header", true);
        return false;
    }
    if (m_received[13] || m_received[14]) {
        Report(525, u"The device returned a NAK - Address: '" + a.Text + u"'", false);
        return false;
    }
    const int items = write ? n : 1;
    if (m_receivedLength < items + 17) return false;
    const BYTE* answer = m_received + 17;
    if (write) {
        for (int i = 0; i < items; ++i)
            if (answer[i] != 0xFF) {
                Report(520, ItemError(answer[i], a.Text), false);
                return false;
            }
    } else if (answer[0] != 0xFF) {
        Report(520, ItemError(answer[0], a.Text), false);
        return false;
    }
    if (Be16(m_received + 7) != pduReference) {
        Report(624, u"Invalid sequence number in response telegram!", true);
        return false;
    }
    if (write) return true;
    if (m_receivedLength < 21) {
        Report(625, u"Received less bytes than expected", true);
        return false;
    }
    const int lengthField = int(Be16(answer + 2));
    const int got = answer[1] == 9 ? lengthField : (lengthField + 7) / 8;
    int expected = count;
    if (area == 0x1E)
        expected = count / 2 * 3;
    else if (area == 0x1F)
        expected = count / 2 * 5;
    else if (area == 0x20)
        expected = count / 4 * 5;
    else if (bitAddress)
        expected = (count + a.Bit - 1) / 8 + 1;
    // The data must be what was asked for and lie inside the answer.
    if (got != expected || got == 0 || 21 + got > m_receivedLength) {
        Report(625, u"Received less bytes than expected", true);
        return false;
    }
    const BYTE* in = answer + 4;
    if (area == 0x1E) {
        for (int e = 0; e < count / 2; ++e) std::memcpy(buffer + 2 * e, in + 3 * e + 1, 2);
    } else if (area == 0x1F) {
        for (int e = 0; e < count / 2; ++e) std::memcpy(buffer + 2 * e, in + 5 * e + 3, 2);
    } else if (area == 0x20) {
        for (int e = 0; e < count / 4; ++e) std::memcpy(buffer + 4 * e, in + 5 * e + 1, 4);
    } else if (bitAddress) {
        for (int i = 0; i < count; ++i) {
            const int p = a.Bit + i;
            buffer[i] = BYTE((in[p / 8] >> (p % 8)) & 1);
        }
    } else {
        std::memcpy(buffer, in, size_t(count));
    }
    return true;
}

void CMPIStation::Refused(CMPIJob& job, int code) {
    job.ReadFailed = true;
    job.StayQueued = 1;
    if (std::find(m_refusedJobs.begin(), m_refusedJobs.end(), &job) != m_refusedJobs.end()) return;
    m_refusedJobs.push_back(&job);
    if (CTarkonDriverApp* app = GetDriverApp())
        app->LogMessage(ItemError(code, job.S7Address.Format()) + u" : station " + name + u", task " + job.name);
}

void CMPIStation::Accepted(CMPIJob& job) {
    m_refusedJobs.erase(std::remove(m_refusedJobs.begin(), m_refusedJobs.end(), &job), m_refusedJobs.end());
}

void CMPIStation::SetReceived(const BYTE* bytes, int length) {
    m_receivedLength = bytes ? std::clamp(length, 0, int(MaxPayload)) : 0;
    if (m_receivedLength > 0) std::memcpy(m_received, bytes, size_t(m_receivedLength));
}

bool CMPIStation::IsWaitedJob(CJob* job) { return protocolThread && protocolThread->AwaitedJob() == job; }

void CMPIStation::ApplyOffsetVariable(CMPIJob& job) {
    if (job.addressOffsetVariable.empty()) return;
    CTarkonDriverApp* app = GetDriverApp();
    VARIANT v, n;
    VariantInit(&v);
    VariantInit(&n);
    LONG value = 0;
    if (app && app->GetValue(job.addressOffsetVariable.c_str(), &v) && SUCCEEDED(VariantChangeType(&n, &v, 0, VT_I4)))
        value = n.lVal;
    VariantClear(&v);
    VariantClear(&n);
    if (value == job.appliedOffset) return;
    job.WorkingS7Address = job.S7Address;
    job.WorkingS7Address.Advance(int(value));
    job.appliedOffset = value;
}

void CMPIStation::SetStayQueuedByRule(CMPIJob& job) {
    job.StayQueued =
        job.IsInUse() && job.pollingTime == 0 && job.conditionalVariable.empty() && !IsWaitedJob(&job) ? 1 : 0;
}

bool CMPIStation::NeedsSuccessReport() const { return IsInError() || (status & ReportNextSuccess) || quality != 192; }

int CMPIStation::BuildReadRequest(const std::vector<CMPIJob*>& jobs, std::vector<CMPIJob*>& done) {
    requestJobs.clear();
    int budget = 16, p = 0;
    BYTE* items = m_request + 3 + 10 + 2;
    for (CMPIJob* job : jobs) {
        ApplyOffsetVariable(*job);
        if (!job->WorkingS7Address.Valid) {
            job->ReadFailed = true;
            job->StayQueued = 1;
            done.push_back(job);
            continue;
        }
        if (p + job->WorkingS7Address.GetRequestItemLength() > MaxRequestBytes || int(requestJobs.size()) >= MaxItems)
            break;
        const int answer = job->WorkingS7Address.GetResponseItemLength();
        const int next = ((budget + 1) & ~1) + answer + (answer & 1);
        if (next > MaxResponseBytes) break;
        budget = next;
        items[p] = 0x12;
        items[p + 1] = 0x0A;
        job->WorkingS7Address.BuildReadItem(items + p + 2);
        p += 12;
        requestJobs.push_back(job);
        SetStayQueuedByRule(*job);
        job->ReadFailed = true;
        done.push_back(job);
    }
    std::memcpy(m_request, kDataHeader, 3);
    BYTE* h = m_request + 3;
    h[0] = 0x32;
    h[1] = 0x01;
    h[2] = h[3] = 0;
    PutBe16(h + 4, pduReference);
    PutBe16(h + 6, unsigned(p + 2));
    PutBe16(h + 8, 0);
    h[10] = 0x04;
    h[11] = BYTE(requestJobs.size());
    return int(requestJobs.size());
}

void CMPIStation::ExecuteReadJobs(const std::vector<CMPIJob*>& jobs, std::vector<CMPIJob*>& done) {
    if (!EnsureConnected()) {
        for (CMPIJob* job : jobs) {
            job->ReadFailed = true;
            job->StayQueued = 1;
            done.push_back(job);
        }
        return;
    }
    const int n = BuildReadRequest(jobs, done);
    if (n == 0) return;
    const int p = int(Be16(m_request + 3 + 6)) - 2;
    if (!SendTelegram(m_request, p + 15)) {
        Connected = 0;
        return;
    }
    if (!ReceiveAnswer()) return;
    if (TakeReadAnswer(n) && NeedsSuccessReport()) ReportResult(false, 0, std::u16string(), true, 0);
}

// The answer to the telegram just sent; false (and the link marked) when it
// did not come or is shorter than a header.
bool CMPIStation::ReceiveAnswer() {
    m_receivedLength = ReceiveTelegram(m_received);
    if (m_receivedLength < 0) {
        DropConnection();
        return false;
    }
    if (m_receivedLength < 15) {
        Connected = 0;
        return false;
    }
    return true;
}

bool CMPIStation::TakeReadAnswer(int n) {
    if (!CheckResponseHeader(0x04, n)) return false;
    ++pduReference;
    int pos = 17;
    bool allPassed = true;
    for (size_t i = 0; i < requestJobs.size(); ++i) {
        CMPIJob* job = requestJobs[i];
        const int remaining = m_receivedLength - pos;
        int length = 0;
        // An answer that ends before the item's head or data is short.
        if (remaining < 4) {
            Report(625, u"Received less bytes than expected", true);
            job->StayQueued = 1;
            allPassed = false;
            break;
        }
        const BYTE* head = m_received + pos;
        if (job->WorkingS7Address.CheckResponseItem(head, remaining - 4, length)) {
            if (remaining < length + 4) {
                Report(625, u"Received less bytes than expected", true);
                job->StayQueued = 1;
                allPassed = false;
                break;
            }
            job->StoreReadData(head + 4);
            job->ReadFailed = false;
            Accepted(*job);
        } else if (head[0] == 0xFF) {
            // A sound item of another length: the rest cannot be placed.
            Report(625, u"Received less bytes than expected", true);
            job->StayQueued = 1;
            allPassed = false;
            break;
        } else {
            Refused(*job, head[0]);
        }
        pos += length + 4;
        if ((length & 1) && i + 1 < requestJobs.size()) ++pos;
    }
    return allPassed;
}

int CMPIStation::BuildWriteRequest(const std::vector<CMPIJob*>& jobs, std::vector<CMPIJob*>& done) {
    requestJobs.clear();
    int p = 0, d = 0;
    BYTE items[MaxRequestBytes + 16];
    BYTE data[MaxRequestBytes + 16];
    for (CMPIJob* job : jobs) {
        ApplyOffsetVariable(*job);
        if (!job->WorkingS7Address.Valid) {
            job->ReadFailed = true;
            job->StayQueued = 1;
            done.push_back(job);
            continue;
        }
        bool pending = false;
        {
            std::lock_guard<std::recursive_mutex> guard(job->Lock());
            pending = !job->writesInProgress.empty();
        }
        // Only a requested block write sends the whole output image: a job
        // without pending tags writes nothing.
        const bool wholeBlock = !pending && job->blockWriteRequested;
        bool last = false;
        std::vector<CTag*> used;
        while ((pending || wholeBlock) && int(requestJobs.size()) < MaxItems) {
            const bool pad = (d & 1) != 0;
            if (pad) data[d++] = 0;
            int itemLength = 0, dataLength = 0;
            const int r = job->AppendWriteItem(used, itemLength, dataLength, data + d, items + p + 2,
                                               MaxRequestBytes - d - p, wholeBlock);
            if (r == CMPIJob::Placed) {
                items[p] = 0x12;
                items[p + 1] = 0x0A;
                p += 12;
                d += dataLength;
                requestJobs.push_back(job);
            } else {
                if (pad) --d;
                if (r == CMPIJob::NoRoom) last = true;
                break;
            }
            if (wholeBlock) break;
            std::lock_guard<std::recursive_mutex> guard(job->Lock());
            pending = !job->writesInProgress.empty();
        }
        bool stillPending = false;
        {
            std::lock_guard<std::recursive_mutex> guard(job->Lock());
            stillPending = !job->writesInProgress.empty();
        }
        job->ReadFailed = true;
        if (stillPending)
            job->StayQueued = 1;
        else
            SetStayQueuedByRule(*job);
        done.push_back(job);
        if (last || int(requestJobs.size()) >= MaxItems) break;
    }
    std::memcpy(m_request, kDataHeader, 3);
    BYTE* h = m_request + 3;
    h[0] = 0x32;
    h[1] = 0x01;
    h[2] = h[3] = 0;
    PutBe16(h + 4, pduReference);
    PutBe16(h + 6, unsigned(p + 2));
    PutBe16(h + 8, unsigned(d));
    h[10] = 0x05;
    h[11] = BYTE(requestJobs.size());
    std::memcpy(h + 12, items, size_t(p));
    std::memcpy(h + 12 + p, data, size_t(d));
    return int(requestJobs.size());
}

void CMPIStation::ExecuteWriteJobs(const std::vector<CMPIJob*>& jobs, std::vector<CMPIJob*>& done) {
    if (jobs.empty()) return;
    if (!EnsureConnected()) {
        for (CMPIJob* job : jobs) {
            job->ReadFailed = true;
            job->StayQueued = 1;
            done.push_back(job);
        }
        return;
    }
    const int n = BuildWriteRequest(jobs, done);
    if (n == 0) return;
    const int length = 15 + int(Be16(m_request + 3 + 6)) - 2 + int(Be16(m_request + 3 + 8));
    if (!SendTelegram(m_request, length)) {
        Connected = 0;
        return;
    }
    if (!ReceiveAnswer()) return;
    if (TakeWriteAnswer(n) && NeedsSuccessReport()) ReportResult(false, 0, std::u16string(), true, 0);
}

bool CMPIStation::TakeWriteAnswer(int n) {
    if (!CheckResponseHeader(0x05, n)) return false;
    ++pduReference;
    // One return code per item must be in the answer.
    if (m_receivedLength < 17 + n) {
        Report(625, u"Received less bytes than expected", true);
        return false;
    }
    std::vector<CMPIJob*> failed;
    for (int i = 0; i < n; ++i) {
        CMPIJob* job = requestJobs[size_t(i)];
        const BYTE code = m_received[17 + i];
        if (code == 0xFF) {
            if (std::find(failed.begin(), failed.end(), job) == failed.end()) {
                job->ReadFailed = false;
                Accepted(*job);
            }
            continue;
        }
        // A job fails when any of its items failed.
        Refused(*job, code);
        failed.push_back(job);
    }
    return true;
}

void CMPIStation::ExecuteJobs(const std::deque<CJob*>& jobs, bool& waitedDone, bool writePass) {
    auto addOnce = [](std::vector<CMPIJob*>& list, CMPIJob* job, bool atHead) {
        auto it = std::find(list.begin(), list.end(), job);
        if (it != list.end()) {
            if (!atHead) return;
            list.erase(it);
        }
        if (atHead)
            list.insert(list.begin(), job);
        else
            list.push_back(job);
    };
    auto remove = [](std::vector<CMPIJob*>& list, CMPIJob* job) {
        list.erase(std::remove(list.begin(), list.end(), job), list.end());
    };
    for (CJob* j : jobs) {
        auto* job = dynamic_cast<CMPIJob*>(j);
        if (!job) continue;
        if (job->SingleBlock) {
            addOnce(singleList, job, writePass);
        } else if (job->taskType == CJob::Input) {
            addOnce(readList, job, writePass);
        } else if (job->taskType == CJob::InputOutput) {
            if (job->outputPending || job->HasDirectWriteWork()) {
                remove(readList, job);
                remove(readBeforeWriteList, job);
                remove(writeAfterReadList, job);
                addOnce(writeList, job, false);
            } else if (job->HasWriteWork()) {
                remove(readList, job);
                remove(writeList, job);
                addOnce(writeAfterReadList, job, false);
                addOnce(readBeforeWriteList, job, false);
            } else {
                remove(writeList, job);
                remove(writeAfterReadList, job);
                remove(readBeforeWriteList, job);
                addOnce(readList, job, false);
            }
        } else {
            if (job->HasWriteWork())
                addOnce(writeList, job, false);
            else
                remove(writeList, job);
        }
    }
    auto waited = [&](CMPIJob* job) {
        if (IsWaitedJob(job)) waitedDone = true;
    };
    CTarkonDriverApp* app = GetDriverApp();
    auto stopping = [&] { return app && app->IsShuttingDown(); };
    while (!readBeforeWriteList.empty() && !stopping()) {
        std::vector<CMPIJob*> done;
        ExecuteReadJobs(readBeforeWriteList, done);
        if (done.empty()) break;
        for (CMPIJob* job : done) {
            job->OnReadCompleted();
            waited(job);
            remove(readBeforeWriteList, job);
            if (job->ReadFailed) remove(writeAfterReadList, job);
        }
    }
    for (CMPIJob* job : writeAfterReadList) job->PrepareWrite();
    while (!writeAfterReadList.empty() && !stopping()) {
        std::vector<CMPIJob*> done;
        ExecuteWriteJobs(writeAfterReadList, done);
        if (done.empty()) break;
        for (CMPIJob* job : done) {
            job->OnWriteCompleted(!job->ReadFailed);
            waited(job);
            remove(writeAfterReadList, job);
        }
    }
    if (!writeList.empty() && !stopping()) {
        for (CMPIJob* job : writeList) job->PrepareWrite();
        std::vector<CMPIJob*> done;
        ExecuteWriteJobs(writeList, done);
        for (CMPIJob* job : done) {
            job->OnWriteCompleted(!job->ReadFailed);
            waited(job);
            remove(writeList, job);
        }
    }
    if (!writePass && !readList.empty() && !stopping()) {
        std::vector<CMPIJob*> done;
        ExecuteReadJobs(readList, done);
        for (CMPIJob* job : done) {
            job->OnReadCompleted();
            waited(job);
            remove(readList, job);
        }
    }
    if (!singleList.empty() && !stopping()) {
        CMPIJob* job = singleList.front();
        singleList.erase(singleList.begin());
        job->StayQueued = job->Execute() ? 1 : 0;
        waited(job);
    }
}
