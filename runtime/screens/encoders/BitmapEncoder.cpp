// The frames of a network client's screen copy: a compressed difference, the
// whole compressed picture, or a PNG image.
#include "platform/platform.h"

#include "runtime/screens/encoders/BitmapEncoder.h"

#include "platform/gdi/gdi.h"
#include "runtime/drawing/rcimage/RCImage.h"

#include <png.h>
#include <snappy.h>

#include <algorithm>
#include <cstring>

namespace RCImage {
namespace {

// The header carries 16-bit coordinates.
constexpr int kMaxCoordinate = 0xFFFF;

// Turns an area of a source DC into the bytes of one frame, and writes whole PNG images. In the
// snappy encoders Encode blits the area into a reusable bitmap, lets ExtractPixels pack it as byte
// triples, then compresses those behind eight header bytes. The difference encoder replaces just
// the ExtractPixels step and remembers the last picture, so an instance belongs to one client and
// its frames have to be applied in the order they were made. PNG output takes a separate path
// through EncodePng, and PngEncoder merely signals that choice.
class BitmapEncoderCommon : public BitmapEncoder {
public:
    bool IsPng() const override { return false; }

protected:
    // Copies the area into the first rows of the bottom-up capture bitmap;
    // the bitmap only grows.
    void Capture(HDC source, int x, int y, int width, int height) {
        // If either dimension is too small the bitmap is replaced by one of exactly the requested
        // size; otherwise it is reused and a smaller area fills part of it.
        if (!m_capture || m_capture->Width < width || m_capture->Height < height)
            m_capture = std::make_unique<MemoryBitmap>(width, height);
        // The offset Height - height must match the one in AreaRow: in a bitmap 100 high, an area
        // of 30 rows is addressed as rows 70 to 99 in both places.
        if (m_capture->IsValid())
            BitBlt(m_capture->DC, 0, m_capture->Height - height, width, height, source, x, y, SRCCOPY);
    }
    // Row r (0 = top) of the captured area, or null without a bitmap.
    const uint32_t* AreaRow(int height, int r) const {
        // The callers read a null row as zero pixels, so without a bitmap the area is encoded as
        // black at its normal size.
        if (!m_capture || !m_capture->IsValid()) return nullptr;
        return m_capture->Row(m_capture->Height - height + r);
    }

    std::unique_ptr<MemoryBitmap> m_capture;
};

class SnappyEncoder : public BitmapEncoderCommon {
public:
    // The four numbers are local copies that ExtractPixels takes by reference and may shrink, so
    // the header can only be filled in after that call.
    bool Encode(HDC source, int x, int y, int width, int height) override {
        // The last column, x + width - 1, may be 65535 at most: x = 65000 passes with width 536
        // and is refused with 537. Rows follow the same rule.
        if (width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > kMaxCoordinate + 1 ||
            y + height > kMaxCoordinate + 1)
            return false;
        Capture(source, x, y, width, height);
        const size_t n = ExtractPixels(x, y, width, height);
        if (!n) return false;
        // RawCompress does not check the room it has, so the buffer must hold snappy's worst case
        // plus the header. For n = 600 the first term gives 600 + 100 + 40 = 740 bytes.
        const size_t need = std::max(n + n / 6 + 40, snappy::MaxCompressedLength(n) + 8);
        if (m_output.size() < need) m_output.resize(need);
        size_t compressed = 0;
        snappy::RawCompress(reinterpret_cast<const char*>(m_pixels.data()), n,
                            reinterpret_cast<char*>(m_output.data() + 8), &compressed);
        // m_output is usually longer than the frame because it is never shrunk; callers must take
        // the length from GetSize.
        m_frameSize = compressed + 8;
        const uint16_t header[4] = {static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(width),
                                    static_cast<uint16_t>(height)};
        // Each header value goes out low byte first whatever the host's byte order: x = 300
        // (0x012C) becomes 2C 01.
        for (int i = 0; i < 4; ++i) {
            m_output[2 * i] = static_cast<BYTE>(header[i] & 0xFF);
            m_output[2 * i + 1] = static_cast<BYTE>(header[i] >> 8);
        }
        return true;
    }
    // The pointer holds until the next Encode, which overwrites the buffer and may reallocate it.
    const BYTE* GetData() const override { return m_output.data(); }
    size_t GetSize() const override { return m_frameSize; }

protected:
    // The area's pixels as B G R triples, top row first; may shrink the
    // area. 0: nothing to send.
    virtual size_t ExtractPixels(int& x, int& y, int& width, int& height) {
        (void)x, (void)y;
        const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
        // The buffer keeps its largest size, so the returned n, not m_pixels.size(), tells how
        // many bytes are valid.
        if (m_pixels.size() < n) m_pixels.resize(n);
        BYTE* out = m_pixels.data();
        for (int r = 0; r < height; ++r) {
            const uint32_t* row = AreaRow(height, r);
            for (int c = 0; c < width; ++c) {
                const uint32_t px = row ? row[c] : 0;
                *out++ = static_cast<BYTE>(px);
                *out++ = static_cast<BYTE>(px >> 8);
                *out++ = static_cast<BYTE>(px >> 16);
            }
        }
        return n;
    }

    std::vector<BYTE> m_output;
    std::vector<BYTE> m_pixels;
    size_t m_frameSize = 0;
};

class SnappyEncoderXor : public SnappyEncoder {
protected:
    // Packs previous minus current bytes, stores the current pixels as the new previous picture in
    // the same pass, then cuts the result down to the rectangle around the changed pixels. Because
    // the stored picture advances here, a frame that is produced but not delivered leaves the
    // client out of step with it.
    size_t ExtractPixels(int& x, int& y, int& width, int& height) override {
        // Has to come before any pointer into m_previous is taken: it may replace both the storage
        // and the row width used below.
        CoverArea(x + width, y + height);
        const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
        if (m_pixels.size() < n) m_pixels.resize(n);
        // The bounds start inverted, so the first changed pixel sets all four, and maxRow still at
        // -1 means that nothing changed.
        int minRow = height, maxRow = -1, minCol = width, maxCol = -1;
        BYTE* out = m_pixels.data();
        for (int r = 0; r < height; ++r) {
            const uint32_t* row = AreaRow(height, r);
            // Rows of the stored picture are m_previousWidth pixels long, not width: with a stored
            // width of 200, x = 10 and row 2 start at byte (2 * 200 + 10) * 3 = 1230.
            BYTE* prev = &m_previous[(static_cast<size_t>(y + r) * static_cast<size_t>(m_previousWidth) +
                                      static_cast<size_t>(x)) *
                                     3];
            for (int c = 0; c < width; ++c) {
                const uint32_t px = row ? row[c] : 0;
                const BYTE cur[3] = {static_cast<BYTE>(px), static_cast<BYTE>(px >> 8), static_cast<BYTE>(px >> 16)};
                bool changed = false;
                for (int k = 0; k < 3; ++k) {
                    // The difference wraps modulo 256 and is undone by previous minus difference:
                    // 10 - 250 gives 16, and 10 - 16 gives 250 again.
                    const BYTE d = static_cast<BYTE>(prev[k] - cur[k]);
                    *out++ = d;
                    prev[k] = cur[k];
                    changed |= d != 0;
                }
                prev += 3;
                if (changed) {
                    minRow = std::min(minRow, r), maxRow = std::max(maxRow, r);
                    minCol = std::min(minCol, c), maxCol = std::max(maxCol, c);
                }
            }
        }
        if (maxRow < 0) return 0;
        const int cw = maxCol - minCol + 1, ch = maxRow - minRow + 1;
        const size_t rowBytes = static_cast<size_t>(cw) * 3;
        // Closes up the rows in place. Going from the top is required, since each row moves to the
        // same or a lower offset and cannot overwrite one still to be moved. With width 4 and
        // changes in rows 1..2, columns 1..2, bytes 15..20 go to 0 and bytes 27..32 go to 6.
        for (int r = 0; r < ch; ++r)
            std::memmove(
                m_pixels.data() + static_cast<size_t>(r) * rowBytes,
                m_pixels.data() +
                    (static_cast<size_t>(minRow + r) * static_cast<size_t>(width) + static_cast<size_t>(minCol)) * 3,
                rowBytes);
        // minCol and minRow are relative to the area, so adding them turns x and y into the view
        // position of the smaller rectangle.
        x += minCol, y += minRow, width = cw, height = ch;
        return static_cast<size_t>(cw) * static_cast<size_t>(ch) * 3;
    }

private:
    // The client's picture is addressed in view coordinates: it grows to
    // cover every area encoded, keeping what the client already holds.
    void CoverArea(int right, int bottom) {
        if (right <= m_previousWidth && bottom <= m_previousHeight) return;
        const int w = std::max(right, m_previousWidth), h = std::max(bottom, m_previousHeight);
        // New parts start as zeros, so black pixels there count as unchanged and are not sent; the
        // client's picture must start out black as well.
        std::vector<BYTE> grown(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 0);
        // Copied row by row because the row length changes with the width, which moves every row
        // but the first.
        for (int r = 0; r < m_previousHeight; ++r)
            std::memcpy(grown.data() + static_cast<size_t>(r) * static_cast<size_t>(w) * 3,
                        m_previous.data() + static_cast<size_t>(r) * static_cast<size_t>(m_previousWidth) * 3,
                        static_cast<size_t>(m_previousWidth) * 3);
        m_previous.swap(grown);
        m_previousWidth = w;
        m_previousHeight = h;
    }

    std::vector<BYTE> m_previous;
    int m_previousWidth = 0;
    int m_previousHeight = 0;
};

class PngEncoder : public BitmapEncoder {
public:
    // Reports success without producing anything, so a caller has to ask IsPng before it uses
    // GetData, which is null here.
    bool Encode(HDC, int, int, int, int) override { return true; }
    const BYTE* GetData() const override { return nullptr; }
    size_t GetSize() const override { return 0; }
    bool IsPng() const override { return true; }
};

// libpng calls this repeatedly with pieces of the file; they are appended in order to the vector
// registered as its io pointer.
void WritePngBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<BYTE>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

}  // namespace

std::unique_ptr<BitmapEncoder> CreateBitmapEncoder(bool secondClientForm, uint32_t fifthNumber) {
    if (secondClientForm && fifthNumber != 0) return std::make_unique<SnappyEncoderXor>();
    return std::make_unique<PngEncoder>();
}

std::unique_ptr<BitmapEncoder> CreatePlainSnappyEncoder() { return std::make_unique<SnappyEncoder>(); }

namespace {
// libpng reports errors by a long jump: nothing here changes after setjmp.
bool WritePng(png_structp png, png_infop info, std::vector<BYTE>* out, BYTE* row, const uint32_t* pixels, int width,
              int height, int stride) {
    // An error in any libpng call below lands here a second time. The row buffer, the output and
    // both png structures belong to EncodePng, so the jump skips no destructor and the cleanup
    // stays there.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, WritePngBytes, nullptr);
    // Frames are made many times a second: speed over size.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int r = 0; r < height; ++r) {
        // The signed offset lets a negative stride work when pixels points at the top row: with
        // stride -4, row 2 starts 8 pixels before it.
        const uint32_t* src = pixels + static_cast<ptrdiff_t>(r) * stride;
        for (int c = 0; c < width; ++c) {
            // PNG wants red first, the reverse of the snappy frames: 0x00112233 is written as 11
            // 22 33 here and as 33 22 11 there.
            row[static_cast<size_t>(c) * 3] = static_cast<BYTE>(src[c] >> 16);
            row[static_cast<size_t>(c) * 3 + 1] = static_cast<BYTE>(src[c] >> 8);
            row[static_cast<size_t>(c) * 3 + 2] = static_cast<BYTE>(src[c]);
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}
}  // namespace

std::vector<BYTE> EncodePng(const uint32_t* pixels, int width, int height, int stride) {
    std::vector<BYTE> out;
    if (!pixels || width <= 0 || height <= 0) return out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // A failure of either create call leaves info null, so one test covers both, and the destroy
    // call accepts a null png.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return out;
    }
    std::vector<BYTE> row(static_cast<size_t>(width) * 3);
    // After an error the vector may hold the beginning of a file; it is emptied so that callers
    // never see a truncated image.
    if (!WritePng(png, info, &out, row.data(), pixels, width, height, stride)) out.clear();
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace RCImage
