// Big-endian words, BCD counts, S5 times and bit fields of the PLC.
#include "platform/platform.h"

#include "driver/s7mpi/S7ValueConversion.h"

namespace s7mpi {
namespace {

// Translates elements between a tag's value buffer and PLC bytes in both directions, choosing the
// layout by the address's size and, for words, by its format. EncodeElements and DecodeElements
// mirror each other and send formatted words through the BCD and S5 time helpers. Neither checks a
// length, so their buffers have to be sized as ValueBytes and PlcBytes tell. A word address with a
// time format is one single value whatever the element count, and these four functions must agree
// on that.
bool IsTime(int32_t format) { return format >= FORMAT_S5TIME_MS && format <= FORMAT_S5TIME_10S; }

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

// Each decimal digit gets four bits of its own: 123 gives 0x123, and 1500 gives 0x999.
uint16_t ToBcd3(uint32_t value) {
    if (value > 999) value = 999;
    return uint16_t(((value / 100) << 8) | (((value / 10) % 10) << 4) | (value % 10));
}

uint32_t FromBcd3(uint16_t word) {
    // Bits 15 to 12 are ignored, so an S5 time word can be passed with its base still in place:
    // 0x1123 gives 123.
    uint32_t h = (word >> 8) & 0xF, t = (word >> 4) & 0xF, u = word & 0xF;
    if (h > 9 || t > 9 || u > 9) return 0;
    return h * 100 + t * 10 + u;
}

uint16_t EncodeS5TimeMs(uint32_t ms) {
    uint32_t base, count;
    // Each base ends where its count would need a fourth digit. 12345 ms takes base 1 with count
    // 123 and becomes 0x1123, which is 12300 ms: the remainder is dropped.
    if (ms < 10000) {
        base = 0;
        count = ms / 10;
    } else if (ms < 100000) {
        base = 1;
        count = ms / 100;
    } else if (ms < 1000000) {
        base = 2;
        count = ms / 1000;
    } else {
        // From 10000000 ms on the count exceeds three digits, and ToBcd3 holds the word at 0x3999.
        base = 3;
        count = ms / 10000;
    }
    return uint16_t((base << 12) | ToBcd3(count));
}

uint16_t EncodeS5TimeCount(uint16_t count, int32_t format) {
    // The base is the distance from the 10 ms format, so the time formats have to stay consecutive
    // and in rising order.
    uint32_t base = uint32_t(format - FORMAT_S5TIME_10MS) & 3;
    return uint16_t((base << 12) | ToBcd3(count % 1000u));
}

uint32_t DecodeS5Time(uint16_t word, int32_t format) {
    static const uint32_t kBaseMs[] = {10, 100, 1000, 10000};
    static const uint32_t kUnit[] = {1, 10, 100, 1000, 10000};
    // Milliseconds are the common measure: 0x1123 is 123 * 100 = 12300 ms, which a unit of 1000
    // turns into 12.
    uint32_t ms = FromBcd3(word) * kBaseMs[(word >> 12) & 3];
    int32_t unit = format - FORMAT_S5TIME_MS;
    // A format outside the time range reads as milliseconds, which also keeps the index inside
    // kUnit.
    if (unit < 0 || unit > 4) unit = 0;
    return ms / kUnit[unit];
}

uint32_t ValueBytes(const MyS7Address& a, uint32_t n) {
    if (a.size == SIZE_WORD && IsTime(a.format)) return a.format == FORMAT_S5TIME_MS ? 4 : 2;
    switch (a.size) {
    case SIZE_BIT:
    case SIZE_BYTE: return n;
    case SIZE_WORD: return 2 * n;
    default: return 4 * n;
    }
}

uint32_t PlcBytes(const MyS7Address& a, uint32_t n, uint32_t bitPos) {
    switch (a.size) {
    // Counts every byte touched: three bits from bit 6 on need (6 + 3 + 7) / 8 = 2 bytes.
    case SIZE_BIT: return (bitPos % 8 + n + 7) / 8;
    case SIZE_BYTE: return n;
    case SIZE_WORD: return IsTime(a.format) ? 2 : 2 * n;
    default: return 4 * n;
    }
}

void EncodeElements(const MyS7Address& a, uint32_t n, const uint8_t* value, uint8_t* plc, uint32_t bitPos) {
    uint8_t* out = plc + bitPos / 8;
    switch (a.size) {
    case SIZE_BIT:
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t p = bitPos + i;
            // A bit takes a whole byte of the value, nonzero meaning set. Only the addressed bit
            // changes; its neighbours keep what plc held before.
            if (value[i])
                plc[p / 8] = uint8_t(plc[p / 8] | (1u << (p % 8)));
            else
                plc[p / 8] = uint8_t(plc[p / 8] & ~(1u << (p % 8)));
        }
        return;
    case SIZE_BYTE:
        for (uint32_t i = 0; i < n; ++i) out[i] = value[i];
        return;
    case SIZE_WORD: {
        if (a.format == FORMAT_S5TIME_MS) {
            uint32_t ms = uint32_t(value[0]) | (uint32_t(value[1]) << 8) | (uint32_t(value[2]) << 16) |
                          (uint32_t(value[3]) << 24);
            uint16_t w = EncodeS5TimeMs(ms);
            out[0] = uint8_t(w >> 8);
            out[1] = uint8_t(w);
            return;
        }
        if (IsTime(a.format)) {
            uint16_t w = EncodeS5TimeCount(Le16(value), a.format);
            out[0] = uint8_t(w >> 8);
            out[1] = uint8_t(w);
            return;
        }
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t w = Le16(value + 2 * i);
            if (a.format == FORMAT_BCD) w = ToBcd3(w);
            out[2 * i] = uint8_t(w >> 8);
            out[2 * i + 1] = uint8_t(w);
        }
        return;
    }
    default:
        for (uint32_t i = 0; i < n; ++i)
            for (int k = 0; k < 4; ++k) out[4 * i + k] = value[4 * i + 3 - k];
        return;
    }
}

void DecodeElements(const MyS7Address& a, uint32_t n, const uint8_t* plc, uint32_t bitPos, uint8_t* value) {
    const uint8_t* in = plc + bitPos / 8;
    switch (a.size) {
    case SIZE_BIT:
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t p = bitPos + i;
            value[i] = (plc[p / 8] >> (p % 8)) & 1;
        }
        return;
    case SIZE_BYTE:
        for (uint32_t i = 0; i < n; ++i) value[i] = in[i];
        return;
    case SIZE_WORD:
        if (IsTime(a.format)) {
            uint32_t v = DecodeS5Time(uint16_t((in[0] << 8) | in[1]), a.format);
            // The width has to match ValueBytes: up to 9990000 ms does not fit 16 bits.
            if (a.format == FORMAT_S5TIME_MS)
                PutLe32(value, v);
            else
                PutLe16(value, v);
            return;
        }
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t w = uint16_t((in[2 * i] << 8) | in[2 * i + 1]);
            PutLe16(value + 2 * i, a.format == FORMAT_BCD ? FromBcd3(w) : w);
        }
        return;
    default:
        for (uint32_t i = 0; i < n; ++i)
            for (int k = 0; k < 4; ++k) value[4 * i + k] = in[4 * i + 3 - k];
        return;
    }
}

}  // namespace s7mpi
