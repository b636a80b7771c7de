// Frames of a network client's screen copy: a compressed difference frame
// (the rectangle of pixels that changed since the client's last picture,
// byte differences compressed with snappy behind an 8-byte header), the
// plain compressed pixels, or a PNG image that the view builds itself.
#pragma once

#include "platform/win32/Types.h"
#include "platform/gdi/GdiTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace RCImage {

class BitmapEncoder {
public:
    virtual ~BitmapEncoder() = default;
    // A frame of the area of the source; false: nothing to send.
    virtual bool Encode(HDC source, int x, int y, int width, int height) = 0;
    virtual const BYTE* GetData() const = 0;
    virtual size_t GetSize() const = 0;
    // True: the caller builds a PNG frame itself.
    virtual bool IsPng() const = 0;
};

// The byte stream a PNG frame is written to.
class IFrameStream {
public:
    virtual ~IFrameStream() = default;
    virtual void SetSize(size_t size) = 0;
    virtual bool Write(const void* data, size_t size) = 0;
};

class MemoryFrameStream : public IFrameStream {
public:
    void SetSize(size_t size) override { Bytes.resize(size); }
    bool Write(const void* data, size_t size) override {
        const auto* p = static_cast<const BYTE*>(data);
        Bytes.insert(Bytes.end(), p, p + size);
        return true;
    }
    std::vector<BYTE> Bytes;
};

// The encoder for one client: difference frames for a client of the second
// record form whose fifth number is set, PNG frames for every other client.
std::unique_ptr<BitmapEncoder> CreateBitmapEncoder(bool secondClientForm, uint32_t fifthNumber);
// The plain (non-difference) compressed encoder, for benchmarks and tests.
std::unique_ptr<BitmapEncoder> CreatePlainSnappyEncoder();

// The PNG bytes of width x height pixels given as 32-bit B G R x values,
// top row first with the row stride in pixels (negative: rows run
// backwards in memory); empty on failure.
std::vector<BYTE> EncodePng(const uint32_t* pixels, int width, int height, int stride);

}  // namespace RCImage
