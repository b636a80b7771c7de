// TagValue: the value bytes, the condition-write buffer, the in-use flag and
// the quality state of one tag of a running station, with the rule that
// decides when a value is published; the conversions between value bytes
// and the host's VARIANTs.
#pragma once

#include "platform/platform.h"

#include "driver/lib/SettingsModel.h"

#include <cstdint>
#include <vector>

namespace shmi_driver_lib {

class ICriticalSection;

using ByteVector = std::vector<uint8_t>;

class TagValue {
public:
    enum Quality { GOOD = 0, BAD = 1, INITIAL = 2 };

    // valueLock, when given, is held while the current bytes change, so that
    // host threads that look at them never see a buffer mid-change.
    explicit TagValue(TagEntry* tag, ICriticalSection* valueLock = nullptr);

    TagEntry* Tag() const { return m_tag; }
    const uint8_t* CurrentData() const { return m_current.data(); }
    const uint8_t* PendingData() const { return m_pending.data(); }
    const ByteVector& Current() const { return m_current; }
    const ByteVector& Pending() const { return m_pending; }
    void SetInUse(int inUse) { m_inUse = inUse; }
    int GetInUse() const { return m_inUse; }
    int QualityState() const { return m_quality; }

    // Takes a value read from the PLC; publishes it when it changed or the
    // tag was not good. The caller's vector receives the old bytes.
    void Update(ByteVector& bytes);
    void SetBad();
    void SetGood() { m_quality = GOOD; }
    void Publish();
    void ReadFromHost(ByteVector& bytes) const;
    void Fill(uint8_t b);
    void Clear() { Fill(0); }
    bool IsZero() const;
    void SwapCurrent(ByteVector& bytes);
    void SwapPending(ByteVector& bytes) { m_pending.swap(bytes); }

private:
    TagEntry* m_tag;
    ByteVector m_current;
    ByteVector m_pending;
    int m_inUse = 0;
    int m_quality = INITIAL;
    ICriticalSection* m_valueLock;
};

void BytesToVariant(VARIANT* out, const TagEntry& tag, const ByteVector& bytes);
void VariantToBytes(VARIANT* value, ByteVector& out, int32_t type, uint32_t size);

}  // namespace shmi_driver_lib
