// The imaging factory and its images: decoded pictures that draw themselves
// (blended when they have alpha), and bitmap images with locked pixels in
// straight or premultiplied ARGB.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/image/Image.h"
#include "platform/image/ImageInternal.h"
#include "platform/image/Imaging.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace plat::image {

namespace {

// Rounds like the loader's premultiplying. Alpha 255 leaves the colours as they are and alpha 0
// clears them.
uint32_t Premultiply(uint32_t v) {
    uint32_t a = v >> 24;
    auto m = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (m((v >> 16) & 0xFF) << 16) | (m((v >> 8) & 0xFF) << 8) | m(v & 0xFF);
}

// The way back is not exact: colour 200 at alpha 128 is stored as 100 and returns as (25500 + 64)
// / 128 = 199. With alpha 0 the colour is lost, and the early return avoids dividing by it. A
// colour above its alpha is not valid premultiplied data and is capped at 255.
uint32_t Unpremultiply(uint32_t v) {
    uint32_t a = v >> 24;
    if (a == 0) return 0;
    auto u = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
    return (a << 24) | (u((v >> 16) & 0xFF) << 16) | (u((v >> 8) & 0xFF) << 8) | u(v & 0xFF);
}

// These are the formats with 4 bytes per pixel. The stride checks and the uint32_t row access in
// this code rely on that.
bool Lockable(PixelFormat f) {
    return f == PixelFormat32bppARGB || f == PixelFormat32bppPARGB || f == PixelFormat32bppRGB;
}

// Reference counting and interface lookup for objects with a single interface. An object starts
// with one reference, which belongs to its creator, and deletes itself when the last one is
// released. Derived classes name their own interface through Is; without an override only IUnknown
// is answered.
template <class I>
class ComObject : public I {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || Is(riid)) {
            *ppv = static_cast<I*>(this);
            this->AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because the member no longer exists after the delete.
        ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }

protected:
    virtual ~ComObject() = default;
    virtual bool Is(REFIID) const { return false; }

private:
    std::atomic<ULONG> m_refs{1};
};

// A decoded picture that does not change after construction. It holds straight pixels; Draw
// converts them into a temporary bitmap on each call, so drawing needs no state between calls.
class ImageObject : public ComObject<IImage> {
public:
    ImageObject(Picture p, int format) : m_pic(std::move(p)), m_format(format) {}
    const Picture& Pic() const { return m_pic; }

    // The size is in hundredths of a millimetre at an assumed 96 DPI: 96 pixels give 2540. The
    // resolution stored in the file is not used.
    STDMETHODIMP GetPhysicalDimension(SIZE* size) override {
        if (!size) return E_POINTER;
        *size = SIZE{m_pic.width * 2540 / 96, m_pic.height * 2540 / 96};
        return S_OK;
    }
    STDMETHODIMP GetImageInfo(::ImageInfo* info) override {
        if (!info) return E_POINTER;
        *info = ::ImageInfo{};
        // The numbers are those DecodeAny hands out.
        switch (m_format) {
        case 1: info->RawDataFormat = ImageFormatBMP; break;
        case 2: info->RawDataFormat = ImageFormatPNG; break;
        case 3: info->RawDataFormat = ImageFormatJPEG; break;
        case 4: info->RawDataFormat = ImageFormatGIF; break;
        default: info->RawDataFormat = GUID_NULL; break;
        }
        // Describes the picture rather than its storage: pixels without alpha are reported as
        // 24-bit although they are held in 32.
        info->PixelFormat = m_pic.hasAlpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
        info->Width = static_cast<UINT>(m_pic.width);
        info->Height = static_cast<UINT>(m_pic.height);
        info->TileWidth = info->Width;
        info->TileHeight = 1;
        info->Xdpi = info->Ydpi = 96.0;
        info->Flags = m_pic.hasAlpha ? ImageFlagsHasAlpha : 0;
        return S_OK;
    }
    STDMETHODIMP SetImageFlags(UINT) override { return S_OK; }
    STDMETHODIMP Draw(HDC dc, const RECT* dst, const RECT* src) override {
        if (!dc || !dst) return E_INVALIDARG;
        // Only the whole picture can be drawn, scaled to dst; a source rectangle is refused rather
        // than ignored.
        if (src) return E_NOTIMPL;
        // The picture as a premultiplied 32-bit section, then one transfer.
        const BITMAPINFO bi = plat::TopDownBitmapInfo(m_pic.width, m_pic.height);
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bmp) return E_OUTOFMEMORY;
        // AlphaBlend with AC_SRC_ALPHA expects premultiplied colours. An opaque picture goes
        // through StretchBlt, so its pixels are copied unchanged.
        auto* px = static_cast<uint32_t*>(bits);
        for (size_t i = 0; i < m_pic.pixels.size(); ++i)
            px[i] = m_pic.hasAlpha ? Premultiply(m_pic.pixels[i]) : m_pic.pixels[i];
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bmp);
        int w = dst->right - dst->left, h = dst->bottom - dst->top;
        BOOL ok;
        if (m_pic.hasAlpha) {
            // The constant alpha of 255 leaves the blending to the alpha of each pixel.
            BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            ok = AlphaBlend(dc, dst->left, dst->top, w, h, mem, 0, 0, m_pic.width, m_pic.height, bf);
        } else {
            ok = StretchBlt(dc, dst->left, dst->top, w, h, mem, 0, 0, m_pic.width, m_pic.height, SRCCOPY);
        }
        // The bitmap must be out of the DC before it is deleted, so the old object goes back
        // first.
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(bmp);
        return ok ? S_OK : E_FAIL;
    }
    STDMETHODIMP PushIntoSink(void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetThumbnail(UINT, UINT, IImage**) override { return E_NOTIMPL; }

private:
    Picture m_pic;
    int m_format;
};

// Pixels are stored as straight ARGB whatever m_format says; LockBits converts to the format the
// caller asks for and UnlockBits converts back. One lock can be held at a time. The mutex covers
// only the calls themselves, while m_locked carries the state between them.
class BitmapImageObject : public ComObject<IBitmapImage> {
public:
    // pixels: straight ARGB.
    BitmapImageObject(Picture p, PixelFormat f) : m_pic(std::move(p)), m_format(f) {}

    STDMETHODIMP GetSize(SIZE* size) override {
        if (!size) return E_POINTER;
        *size = SIZE{m_pic.width, m_pic.height};
        return S_OK;
    }
    STDMETHODIMP GetPixelFormatID(PixelFormat* f) override {
        if (!f) return E_POINTER;
        *f = m_format;
        return S_OK;
    }
    STDMETHODIMP LockBits(const RECT* rect, UINT flags, PixelFormat f, BitmapData* data) override {
        if (!data || !Lockable(f) || !(flags & (ImageLockModeRead | ImageLockModeWrite))) return E_INVALIDARG;
        std::lock_guard<std::mutex> g(m_lock);
        if (m_locked) return E_FAIL;
        RECT r = rect ? *rect : RECT{0, 0, m_pic.width, m_pic.height};
        // An empty rectangle or one that reaches outside the picture is refused, so the pixel
        // indexing below stays in range.
        if (r.left < 0 || r.top < 0 || r.right > m_pic.width || r.bottom > m_pic.height || r.left >= r.right ||
            r.top >= r.bottom)
            return E_INVALIDARG;
        int w = r.right - r.left, h = r.bottom - r.top;
        bool userBuf = (flags & ImageLockModeUserInputBuf) != 0;
        // A caller's buffer must hold full rows. The test refuses negative strides too, which the
        // row arithmetic below could not handle.
        if (userBuf && (!data->Scan0 || data->Stride < w * 4)) return E_INVALIDARG;
        int stride = userBuf ? data->Stride : w * 4;
        // Starts as zeros. Under a write-only lock, pixels the caller does not touch are therefore
        // written back as 0, not with their old value.
        if (!userBuf) m_buffer.assign(static_cast<size_t>(w) * h, 0);
        uint8_t* base = userBuf ? static_cast<uint8_t*>(data->Scan0) : reinterpret_cast<uint8_t*>(m_buffer.data());
        if (flags & ImageLockModeRead)
            for (int y = 0; y < h; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(base + static_cast<size_t>(y) * stride);
                for (int x = 0; x < w; ++x) {
                    // Maps the locked rectangle onto the picture: with left 2, top 1 and a picture
                    // width of 10, the first pixel read is number 12.
                    uint32_t v = m_pic.pixels[static_cast<size_t>(r.top + y) * m_pic.width + r.left + x];
                    row[x] = f == PixelFormat32bppPARGB ? Premultiply(v)
                             : f == PixelFormat32bppRGB ? (v | 0xFF000000u)
                                                        : v;
                }
            }
        // The state is recorded only after the checks have passed, so a refused call leaves the
        // object unlocked.
        m_locked = true;
        m_lockRect = r;
        m_lockFlags = flags;
        m_lockFormat = f;
        data->Width = static_cast<UINT>(w);
        data->Height = static_cast<UINT>(h);
        data->Stride = stride;
        data->PixelFormat = f;
        data->Scan0 = base;
        data->Reserved = 0;
        return S_OK;
    }
    // The rectangle, flags and format come from the matching LockBits, but Scan0 and Stride are
    // read from data. The caller must hand back the structure that LockBits filled in.
    STDMETHODIMP UnlockBits(const BitmapData* data) override {
        if (!data) return E_INVALIDARG;
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_locked) return E_FAIL;
        // Changes made under a read-only lock are dropped.
        if (m_lockFlags & ImageLockModeWrite) {
            const RECT& r = m_lockRect;
            const auto* base = static_cast<const uint8_t*>(data->Scan0);
            for (int y = 0; y < r.bottom - r.top; ++y) {
                const auto* row = reinterpret_cast<const uint32_t*>(base + static_cast<size_t>(y) * data->Stride);
                for (int x = 0; x < r.right - r.left; ++x) {
                    uint32_t v = row[x];
                    // Because of the rounding in both directions, reading and writing back
                    // translucent pixels in this format can shift their colours slightly.
                    if (m_lockFormat == PixelFormat32bppPARGB) v = Unpremultiply(v);
                    // The fourth byte has no meaning in this format, so the stored pixel is made
                    // opaque.
                    if (m_lockFormat == PixelFormat32bppRGB) v |= 0xFF000000u;
                    m_pic.pixels[static_cast<size_t>(r.top + y) * m_pic.width + r.left + x] = v;
                }
            }
        }
        m_locked = false;
        // After this the Scan0 given out for the internal buffer must not be used any more.
        m_buffer.clear();
        return S_OK;
    }
    STDMETHODIMP GetPalette(void**) override { return E_NOTIMPL; }
    STDMETHODIMP SetPalette(const void*) override { return E_NOTIMPL; }

private:
    std::mutex m_lock;
    Picture m_pic;
    PixelFormat m_format;
    // Backs a lock only when the caller brings no buffer of its own.
    std::vector<uint32_t> m_buffer;
    bool m_locked = false;
    RECT m_lockRect{};
    UINT m_lockFlags = 0;
    // The format of the current lock, which may differ from m_format.
    PixelFormat m_lockFormat = 0;
};

// Holds no state besides its reference count. The methods that create objects clear the output
// pointer before doing anything that can fail, and on success the caller owns the one reference
// the new object starts with.
class Factory : public ComObject<IImagingFactory> {
public:
    STDMETHODIMP CreateImageFromStream(IUnknown*, IImage** image) override {
        if (image) *image = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP CreateImageFromFile(const WCHAR* name, IImage** image) override {
        if (!image) return E_POINTER;
        *image = nullptr;
        if (!name) return E_INVALIDARG;
        std::vector<uint8_t> data;
        std::string err;
        // The reason for a failure is not passed on; callers see only E_FAIL.
        if (!ReadProjectFile(name, data, err)) return E_FAIL;
        // The bytes belong to the local vector, so the disposal flag must not ask for them to be
        // freed.
        return CreateImageFromBuffer(data.data(), static_cast<UINT>(data.size()), BufferDisposalFlagNone, image);
    }
    STDMETHODIMP CreateImageFromBuffer(const void* buffer, UINT size, BufferDisposalFlag disposal,
                                       IImage** image) override {
        if (!image) return E_POINTER;
        *image = nullptr;
        if (!buffer) return E_INVALIDARG;
        // maxPixels stays 0, so only the side limit applies here, unlike in DecodeImage.
        Picture pic;
        int format = 0;
        std::string err;
        bool ok = DecodeAny(static_cast<const uint8_t*>(buffer), size, pic, format, err);
        // The factory owns the buffer once decoding is done.
        if (disposal == BufferDisposalFlagCoTaskMemFree) CoTaskMemFree(const_cast<void*>(buffer));
        if (!ok) return E_FAIL;
        *image = new ImageObject(std::move(pic), format);
        return S_OK;
    }
    STDMETHODIMP CreateNewBitmap(UINT w, UINT h, PixelFormat f, IBitmapImage** bitmap) override {
        if (!bitmap) return E_POINTER;
        *bitmap = nullptr;
        Picture pic;
        std::string err;
        // The unsigned sizes widen to 64 bits, so a huge value is refused as too large and does
        // not turn negative. The new bitmap starts as transparent black.
        if (!Lockable(f) || !AllocPicture(pic, w, h, err)) return E_INVALIDARG;
        *bitmap = new BitmapImageObject(std::move(pic), f);
        return S_OK;
    }
    STDMETHODIMP CreateBitmapFromImage(IImage* image, UINT w, UINT h, PixelFormat f, InterpolationHint,
                                       IBitmapImage** bitmap) override {
        if (!bitmap) return E_POINTER;
        *bitmap = nullptr;
        // Only images made by this factory expose their pixels this way; null and other
        // implementations of IImage are refused.
        auto* src = dynamic_cast<ImageObject*>(image);
        if (!src) return E_INVALIDARG;
        const Picture& in = src->Pic();
        // A size of 0 takes the source's size, for each side on its own.
        if (w == 0) w = static_cast<UINT>(in.width);
        if (h == 0) h = static_cast<UINT>(in.height);
        Picture pic;
        std::string err;
        if (!Lockable(f) || !AllocPicture(pic, w, h, err)) return E_INVALIDARG;
        pic.hasAlpha = in.hasAlpha;
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) {
                // Picks the source pixel under the centre of each target pixel, whatever hint was
                // given. From width 4 to 2, x = 0 takes column 1 * 4 / 4 = 1 and x = 1 takes 3.
                // The result stays below the source width because 2 * x + 1 is less than 2 * w.
                size_t sx = (static_cast<uint64_t>(2 * x + 1) * in.width) / (2 * w);
                size_t sy = (static_cast<uint64_t>(2 * y + 1) * in.height) / (2 * h);
                pic.pixels[static_cast<size_t>(y) * w + x] = in.pixels[sy * in.width + sx];
            }
        *bitmap = new BitmapImageObject(std::move(pic), f);
        return S_OK;
    }
    STDMETHODIMP CreateBitmapFromBuffer(BitmapData* data, IBitmapImage** bitmap) override {
        if (!bitmap) return E_POINTER;
        *bitmap = nullptr;
        if (!data || !data->Scan0 || !Lockable(data->PixelFormat) || data->Stride < static_cast<INT>(data->Width * 4))
            return E_INVALIDARG;
        Picture pic;
        std::string err;
        if (!AllocPicture(pic, data->Width, data->Height, err)) return E_INVALIDARG;
        // The pixels are copied and brought to straight ARGB, so the caller's buffer is not needed
        // after the call.
        for (UINT y = 0; y < data->Height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(data->Scan0) +
                                                                static_cast<size_t>(y) * data->Stride);
            for (UINT x = 0; x < data->Width; ++x) {
                uint32_t v = row[x];
                if (data->PixelFormat == PixelFormat32bppPARGB) v = Unpremultiply(v);
                if (data->PixelFormat == PixelFormat32bppRGB) v |= 0xFF000000u;
                pic.pixels[static_cast<size_t>(y) * data->Width + x] = v;
            }
        }
        *bitmap = new BitmapImageObject(std::move(pic), data->PixelFormat);
        return S_OK;
    }

protected:
    bool Is(REFIID riid) const override { return riid == IID_IImagingFactory; }
};

HRESULT CreateFactory(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    auto* f = new Factory();
    HRESULT hr = f->QueryInterface(riid, ppv);
    // Drops the creation reference. After a successful query the caller's reference is the only
    // one left; after a failed one this deletes the factory.
    f->Release();
    return hr;
}

}  // namespace

}  // namespace plat::image

namespace plat {

void RegisterImagingFactory() { RegisterComClass(CLSID_ImagingFactory, u"", plat::image::CreateFactory); }

}  // namespace plat
