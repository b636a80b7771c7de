// BMP files: the file header, the info headers of every version (core,
// 40-byte, V4, V5), 1/4/8/16/24/32-bit pixels with colour tables and bit
// fields, RLE4 and RLE8 compression, read with every size and offset checked.
#include "platform/platform.h"

#include "platform/image/ImageInternal.h"

#include <cstring>

namespace plat::image {

namespace {

// The top byte is widened to unsigned before its shift, because a promoted int holding 0x80 or
// more would overflow when shifted by 24.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Counts the zero bits below the mask's lowest set bit: 0x07E0 gives 5. The test on m itself ends
// the loop for a zero mask, which gives 0.
int Shift(uint32_t m) {
    int s = 0;
    while (m && !(m & 1)) {
        m >>= 1;
        ++s;
    }
    return s;
}
// Length of the run of ones that starts at the lowest set bit: 0x07E0 gives 6, a zero mask 0.
int Width(uint32_t m) {
    int n = 0;
    for (m >>= Shift(m); m & 1; m >>= 1) ++n;
    return n;
}
// A masked field scaled to 8 bits, rounding (5 bits: 31 -> 255).
uint32_t Field(uint32_t v, uint32_t mask) {
    // An absent field reads as 0, and the return keeps the division by max below from dividing by
    // zero.
    if (!mask) return 0;
    int s = Shift(mask), n = Width(mask);
    uint32_t x = (v & mask) >> s;
    // Fields of 8 bits or more keep their top 8 bits, so 1023 in a 10-bit field becomes 255.
    if (n >= 8) return (x >> (n - 8)) & 0xFF;
    uint32_t max = (1u << n) - 1;
    // Half of max is added before dividing to round: 16 in a 5-bit field gives (4080 + 15) / 31 =
    // 132.
    return (x * 255 + max / 2) / max;
}

// RLE8/RLE4 into one index per pixel; bottom-up rows as stored.
bool DecodeRle(const uint8_t* p, size_t n, int bpp, int w, int h, std::vector<uint8_t>& idx, std::string& error) {
    // Pixels that the stream jumps over or leaves out at the end of a row keep index 0.
    idx.assign(static_cast<size_t>(w) * h, 0);
    int x = 0, y = 0;
    size_t i = 0;
    // Writes are clipped to the picture but x still advances, so a run that is too long is cut at
    // the right edge and does not wrap into the next row.
    auto put = [&](uint8_t v) {
        if (x < w && y < h) idx[static_cast<size_t>(y) * w + x] = v;
        ++x;
    };
    while (i + 1 < n) {
        uint8_t count = p[i], value = p[i + 1];
        i += 2;
        if (count) {
            // An RLE4 run alternates the two nibbles, high one first: count 5 with value 0x12
            // gives 1, 2, 1, 2, 1.
            for (int k = 0; k < count; ++k) put(bpp == 8 ? value : ((k & 1) ? (value & 0x0F) : (value >> 4)));
            continue;
        }
        // A zero count is an escape: 0 ends the row, 1 ends the picture, 2 moves the position by
        // the next two bytes, and 3 to 255 announce that many literal pixels.
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (i + 1 >= n) break;
            x += p[i];
            y += p[i + 1];
            i += 2;
        } else {
            // RLE4 literals are packed two to a byte, rounded up: 5 pixels take 3 bytes.
            int bytes = bpp == 8 ? value : (value + 1) / 2;
            if (i + static_cast<size_t>(bytes) > n) break;
            for (int k = 0; k < value; ++k)
                put(bpp == 8 ? p[i + k] : ((k & 1) ? (p[i + k / 2] & 0x0F) : (p[i + k / 2] >> 4)));
            // Literals are padded to an even length, so 3 bytes advance by 4. If the padding is
            // cut off, i passes n and the loop condition ends the decoding.
            i += static_cast<size_t>((bytes + 1) & ~1);
        }
        // y may equal h here, since an end of row after the last row can still be followed by the
        // end mark.
        if (y > h) break;
    }
    // Success needs the end mark; data that runs out first fails even if the pixels so far filled
    // the picture.
    error = "BMP: compressed pixel data ends early";
    return false;
}

}  // namespace

bool DecodeBmp(const uint8_t* d, size_t n, Picture& out, std::string& error) {
    // 14 bytes of file header plus the smallest info header, which covers the fixed reads below
    // for the 12-byte form.
    if (n < 14 + 12 || d[0] != 'B' || d[1] != 'M') {
        error = "BMP: not a bitmap file";
        return false;
    }
    uint32_t offBits = U32(d + 10);
    uint32_t hs = U32(d + 14);
    if (hs != 12 && hs < 40) {
        error = "BMP: unknown header size";
        return false;
    }
    // From here on the header's own hs bytes can be read without further checks.
    if (14 + static_cast<size_t>(hs) > n) {
        error = "BMP: header runs past the end of the file";
        return false;
    }
    const uint8_t* h = d + 14;
    int64_t w, ht;
    int bpp;
    uint32_t comp = 0, used = 0;
    size_t entry = 4;
    if (hs == 12) {
        w = U16(h + 4);
        ht = static_cast<int16_t>(U16(h + 6));
        bpp = U16(h + 10);
        entry = 3;
    } else {
        w = static_cast<int32_t>(U32(h + 4));
        ht = static_cast<int32_t>(U32(h + 8));
        bpp = U16(h + 14);
        comp = U32(h + 16);
        used = U32(h + 32);
    }
    bool topDown = ht < 0;
    // The height is held in 64 bits, so negating the smallest 32-bit value does not overflow.
    if (topDown) ht = -ht;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        error = "BMP: unsupported bit count " + std::to_string(bpp);
        return false;
    }
    uint32_t masks[4] = {0, 0, 0, 0};
    size_t tableAt = 14 + hs;
    if (comp == 3 || comp == 6) {  // BI_BITFIELDS, BI_ALPHABITFIELDS
        if (bpp != 16 && bpp != 32) {
            error = "BMP: bit fields need 16 or 32 bits";
            return false;
        }
        // Headers of 52 bytes or more hold the colour masks themselves, and from 56 bytes also an
        // alpha mask. After a shorter header the masks stand in front of the colour table and push
        // it back by 12 bytes.
        if (hs >= 52) {
            for (int k = 0; k < 3; ++k) masks[k] = U32(h + 40 + 4 * k);
            if (hs >= 56) masks[3] = U32(h + 52);
        } else {
            if (tableAt + 12 > n) {
                error = "BMP: bit fields run past the end";
                return false;
            }
            for (int k = 0; k < 3; ++k) masks[k] = U32(d + tableAt + 4 * k);
            tableAt += 12;
        }
    } else if (comp == 0) {
        if (bpp == 16) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        } else if (bpp == 32) {
            masks[0] = 0x00FF0000;
            masks[1] = 0x0000FF00;
            masks[2] = 0x000000FF;
        }
    } else if (!((comp == 1 && bpp == 8) || (comp == 2 && bpp == 4))) {
        error = "BMP: unsupported compression " + std::to_string(comp);
        return false;
    }
    std::vector<uint32_t> palette;
    if (bpp <= 8) {
        // A count of 0 means the full table, 16 entries for 4 bits. The cap at 256 also bounds the
        // size computed next.
        size_t count = used ? used : (size_t(1) << bpp);
        if (count > 256) count = 256;
        if (tableAt + count * entry > n) {
            error = "BMP: colour table runs past the end";
            return false;
        }
        for (size_t k = 0; k < count; ++k) {
            const uint8_t* q = d + tableAt + k * entry;
            palette.push_back(0xFF000000u | (q[2] << 16) | (q[1] << 8) | q[0]);
        }
    }
    // This also bounds both sides by kMaxSide, which makes the narrowing to int on the next line
    // lossless.
    if (!AllocPicture(out, w, ht, error)) return false;
    int W = static_cast<int>(w), H = static_cast<int>(ht);
    if (offBits >= n) {
        error = "BMP: pixel data offset past the end";
        return false;
    }
    const uint8_t* bits = d + offBits;
    size_t avail = n - offBits;
    // An index beyond a short colour table gives opaque black instead of a read past the vector.
    auto color = [&](uint32_t i) { return i < palette.size() ? palette[i] : 0xFF000000u; };
    if (comp == 1 || comp == 2) {
        std::vector<uint8_t> idx;
        if (!DecodeRle(bits, avail, bpp, W, H, idx, error)) return false;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                out.pixels[static_cast<size_t>(H - 1 - y) * W + x] = color(idx[static_cast<size_t>(y) * W + x]);
        return true;
    }
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, so (120 + 31) / 32 * 4 = 16
    // bytes.
    size_t stride = ((static_cast<size_t>(W) * bpp + 31) / 32) * 4;
    // This single check covers all rows, so the loops below index them without testing again.
    if (stride * H > avail) {
        error = "BMP: pixel data shorter than the picture";
        return false;
    }
    bool anyAlpha = false;
    for (int y = 0; y < H; ++y) {
        const uint8_t* row = bits + stride * static_cast<size_t>(topDown ? y : H - 1 - y);
        uint32_t* o = &out.pixels[static_cast<size_t>(y) * W];
        for (int x = 0; x < W; ++x) {
            switch (bpp) {
            // The leftmost pixel is in the highest bit: x = 10 reads bit 5 of byte 1.
            case 1: o[x] = color((row[x >> 3] >> (7 - (x & 7))) & 1); break;
            case 4: o[x] = color((x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4)); break;
            case 8: o[x] = color(row[x]); break;
            case 24: o[x] = 0xFF000000u | (row[3 * x + 2] << 16) | (row[3 * x + 1] << 8) | row[3 * x]; break;
            default: {
                uint32_t v = bpp == 16 ? U16(row + 2 * x) : U32(row + 4 * x);
                uint32_t a = masks[3] ? Field(v, masks[3]) : 0xFF;
                // The picture counts as having alpha only if some pixel is not fully opaque, not
                // merely because a mask exists.
                if (masks[3] && a != 0xFF) anyAlpha = true;
                o[x] = (a << 24) | (Field(v, masks[0]) << 16) | (Field(v, masks[1]) << 8) | Field(v, masks[2]);
            }
            }
        }
    }
    out.hasAlpha = anyAlpha;
    return true;
}

}  // namespace plat::image
