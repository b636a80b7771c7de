// The platform's imaging interfaces as far as the runtime uses them: the
// imaging factory (a COM class), images that report their size and format
// and draw themselves, and bitmap images whose pixels are locked for reading
// or writing. They decode through the picture codecs of this folder.
#pragma once

#include "platform/platform.h"

#include "platform/gdi/GdiTypes.h"

DEFINE_GUID(CLSID_ImagingFactory, 0x327ABDA8, 0x072B, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
DEFINE_GUID(IID_IImagingFactory, 0x327ABDA7, 0x072B, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
// Raw data formats of decoded files.
DEFINE_GUID(ImageFormatBMP, 0xB96B3CAB, 0x0728, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
DEFINE_GUID(ImageFormatJPEG, 0xB96B3CAE, 0x0728, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
DEFINE_GUID(ImageFormatPNG, 0xB96B3CAF, 0x0728, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
DEFINE_GUID(ImageFormatGIF, 0xB96B3CB0, 0x0728, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);

typedef INT PixelFormatID;
typedef PixelFormatID PixelFormat;
#define PixelFormatIndexed 0x00010000
#define PixelFormatGDI 0x00020000
#define PixelFormatAlpha 0x00040000
#define PixelFormatPAlpha 0x00080000
#define PixelFormat16bppRGB565 0x00021005
#define PixelFormat24bppRGB 0x00021808
#define PixelFormat32bppRGB 0x00022009
#define PixelFormat32bppARGB 0x0026200A
#define PixelFormat32bppPARGB 0x000E200B

enum InterpolationHint { InterpolationHintDefault, InterpolationHintNearestNeighbor, InterpolationHintBilinear };
enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };
enum BufferDisposalFlag {
    BufferDisposalFlagNone,
    BufferDisposalFlagGlobalFree,
    BufferDisposalFlagCoTaskMemFree,
    BufferDisposalFlagUnmapView
};

struct ImageInfo {
    GUID RawDataFormat;
    PixelFormatID PixelFormat;
    UINT Width;
    UINT Height;
    UINT TileWidth;
    UINT TileHeight;
    double Xdpi;
    double Ydpi;
    UINT Flags;
};
#define ImageFlagsHasAlpha 0x0002

struct BitmapData {
    UINT Width;
    UINT Height;
    INT Stride;
    PixelFormatID PixelFormat;
    void* Scan0;
    UINT_PTR Reserved;
};

struct IImage : IUnknown {
    // The size in 0.01 mm at 96 DPI.
    STDMETHOD(GetPhysicalDimension)(SIZE* size) PURE;
    STDMETHOD(GetImageInfo)(ImageInfo* info) PURE;
    STDMETHOD(SetImageFlags)(UINT flags) PURE;
    // Draws the whole image stretched into dstRect; images with alpha are
    // blended over the destination. srcRect must be NULL.
    STDMETHOD(Draw)(HDC dc, const RECT* dstRect, const RECT* srcRect) PURE;
    STDMETHOD(PushIntoSink)(void* sink) PURE;
    STDMETHOD(GetThumbnail)(UINT width, UINT height, IImage** thumb) PURE;

protected:
    ~IImage() = default;
};

struct IBitmapImage : IUnknown {
    STDMETHOD(GetSize)(SIZE* size) PURE;
    STDMETHOD(GetPixelFormatID)(PixelFormat* format) PURE;
    // Formats 32bppARGB, 32bppPARGB and 32bppRGB; rect NULL for the whole bitmap.
    STDMETHOD(LockBits)(const RECT* rect, UINT flags, PixelFormat format, BitmapData* data) PURE;
    STDMETHOD(UnlockBits)(const BitmapData* data) PURE;
    STDMETHOD(GetPalette)(void** palette) PURE;
    STDMETHOD(SetPalette)(const void* palette) PURE;

protected:
    ~IBitmapImage() = default;
};

struct IImagingFactory : IUnknown {
    STDMETHOD(CreateImageFromStream)(IUnknown* stream, IImage** image) PURE;
    // The file name is a project path.
    STDMETHOD(CreateImageFromFile)(const WCHAR* fileName, IImage** image) PURE;
    STDMETHOD(CreateImageFromBuffer)(const void* buffer, UINT size, BufferDisposalFlag disposal, IImage** image) PURE;
    STDMETHOD(CreateNewBitmap)(UINT width, UINT height, PixelFormat format, IBitmapImage** bitmap) PURE;
    // Scales with the nearest pixel; the format must be one LockBits takes.
    STDMETHOD(CreateBitmapFromImage)
    (IImage* image, UINT width, UINT height, PixelFormat format, InterpolationHint hint, IBitmapImage** bitmap) PURE;
    STDMETHOD(CreateBitmapFromBuffer)(BitmapData* data, IBitmapImage** bitmap) PURE;

protected:
    ~IImagingFactory() = default;
};

namespace plat {

// Enters the imaging factory into the COM class registry (once at start-up).
void RegisterImagingFactory();

}  // namespace plat
