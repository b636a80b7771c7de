// Envelopes, their serialised header, ids and time stamps.
#include "platform/platform.h"

#include "runtime/msgconnect/MCMessage.h"

#include "platform/win32/Interlocked.h"
#include "platform/win32/Time.h"
#include "runtime/msgconnect/MCUtils.h"
#include "runtime/msgconnect/PlatformData.h"

#include <cstdlib>
#include <cstring>

namespace MsgConnect {

MCMessageEnvelope::MCMessageEnvelope() { CreationTime = NowUtc(); }

MCMessageEnvelope::MCMessageEnvelope(MCMessage* message) {
    message->MsgID = NewMessageId();
    Message = *message;
    Message.Data = nullptr;
    Message.DataSize = 0;
    if (message->DataSize > 0 && message->Data) SetData(message->Data, message->DataSize);
    CreationTime = NowUtc();
}

MCMessageEnvelope::~MCMessageEnvelope() {
    if (Held) {
        Held->bytes -= HeldSize;
        --Held->entries;
    }
    free(Message.Data);
    free(DestinationAddress);
    free(SourceAddress);
    free(EncodedBody);
    delete WaitEvent;
    free(RouteText);
    free(PeerAddress);
    free(PeerPath);
}

void MCMessageEnvelope::Charge(const std::shared_ptr<MCHeldBytes>& account, int64_t bytes) {
    if (Held) {
        Held->bytes -= HeldSize;
        --Held->entries;
    }
    Held = account;
    HeldSize = 0;
    if (!Held) return;
    ++Held->entries;
    Recharge(bytes);
}

void MCMessageEnvelope::Recharge(int64_t bytes) {
    if (!Held) return;
    const int64_t now = Held->bytes += bytes - HeldSize;
    HeldSize = bytes;
    int64_t peak = Held->peak.load();
    while (now > peak && !Held->peak.compare_exchange_weak(peak, now)) {}
}

void MCMessageEnvelope::SetQueueName(const char* name) {
    memset(QueueName, 0, sizeof QueueName);
    if (name) strncpy(QueueName, name, kQueueNameSize - 1);
}

void MCMessageEnvelope::SetData(const void* data, uint32_t n) {
    void* copy = nullptr;
    if (n && data) {
        copy = AllocBuffer(n);
        memcpy(copy, data, n);
    }
    free(Message.Data);
    Message.Data = copy;
    Message.DataSize = copy ? n : 0;
}

namespace {
LONG volatile g_idCounter = LONG(MCRandom());
}  // namespace

MCMessageId NewMessageId() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    MCMessageId id;
    id.Time = ((uint32_t(t.wHour) * 60 + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds;
    id.Count = GetTickCount() + uint32_t(InterlockedIncrement(&g_idCounter));
    return id;
}

double EncodeDateTime(int y, int m, int d, int h, int mi, int s, int ms) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12) return 0;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const int length = days[m - 1] + (m == 2 && leap ? 1 : 0);
    if (d < 1 || d > length) return 0;
    int dayOfYear = d;
    for (int i = 0; i < m - 1; ++i) dayOfYear += days[i] + (i == 1 && leap ? 1 : 0);
    const long long y1 = y - 1;
    const double date = double(y1 * 365 + y1 / 4 - y1 / 100 + y1 / 400 + dayOfYear - 693594);
    double time = 0;
    if (h >= 0 && h < 24 && mi >= 0 && mi < 60 && s >= 0 && s < 60 && ms >= 0 && ms < 1000)
        time = double(((int64_t(h) * 60 + mi) * 60 + s) * 1000 + ms) / 86400000.0;
    return date + time;
}

double NowUtc() {
    SYSTEMTIME t{};
    GetSystemTime(&t);
    return EncodeDateTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

void WriteEnvelopeHeader(const MCMessageEnvelope* e, MCStream* stream) {
    uint8_t h[kEnvelopeHeaderSize] = {};
    memcpy(h + 0, &e->CreationTime, 8);
    PutU32(h + 8, e->ReferenceId.Time);
    PutU32(h + 12, e->ReferenceId.Count);
    PutU32(h + 16, e->ReplyExpected);
    memcpy(h + 20, e->QueueName, 32);
    h[51] = 0;
    memcpy(h + 52, e->Credentials, 32);
    PutU32(h + 84, e->ErrorCode);
    PutU32(h + 88, e->State);
    h[92] = uint8_t(e->Message.Kind);
    h[93] = uint8_t(e->Message.Extra);
    h[94] = uint8_t(e->Message.Extra >> 8);
    h[95] = uint8_t(e->Message.Priority);
    PutU32(h + 96, e->Message.MsgID.Time);
    PutU32(h + 100, e->Message.MsgID.Count);
    PutU32(h + 104, e->Message.MsgCode);
    PutU32(h + 108, e->Message.Result);
    PutU32(h + 112, e->Message.Param1);
    PutU32(h + 116, e->Message.Param2);
    PutU32(h + 120, e->Message.ReplyData);
    PutU32(h + 124, e->Message.DataSize);
    stream->Write(h, sizeof h);
}

bool ReadEnvelopeHeader(MCMessageEnvelope* e, MCStream* stream) {
    uint8_t h[kEnvelopeHeaderSize];
    if (!stream->ReadExact(h, sizeof h)) return false;
    memcpy(&e->CreationTime, h + 0, 8);
    e->ReferenceId.Time = GetU32(h + 8);
    e->ReferenceId.Count = GetU32(h + 12);
    e->ReplyExpected = GetU32(h + 16);
    memcpy(e->QueueName, h + 20, 32);
    e->QueueName[31] = 0;  // a peer's name is always terminated here
    memcpy(e->Credentials, h + 52, 32);
    e->ErrorCode = GetU32(h + 84);
    e->State = GetU32(h + 88);
    e->Message.Kind = uint32_t(int32_t(int8_t(h[92])));
    e->Message.Extra = uint16_t(h[93] | h[94] << 8);
    e->Message.Priority = int8_t(h[95]);
    e->Message.MsgID.Time = GetU32(h + 96);
    e->Message.MsgID.Count = GetU32(h + 100);
    e->Message.MsgCode = GetU32(h + 104);
    e->Message.Result = GetU32(h + 108);
    e->Message.Param1 = GetU32(h + 112);
    e->Message.Param2 = GetU32(h + 116);
    e->Message.ReplyData = GetU32(h + 120);
    e->Message.DataSize = GetU32(h + 124);
    return true;
}

}  // namespace MsgConnect
