// The image loader: resources, the imaging factory, the image decompression
// library and the shell's bitmap loader, and drawing through the drawing
// services.
#include "platform/platform.h"

#include "runtime/shell/drawing/VOImage.h"

#include "platform/com/ClassRegistry.h"
#include "platform/image/Image.h"
#include "platform/image/Imaging.h"
#include "platform/ui/ui.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/StringTable.h"
#include "runtime/shell/GlobalDrawing.h"

#include <mutex>
#include <string>

namespace {

using DecompressImageIndirect = HRESULT (*)(DecompressImageInfo*);

DecompressImageIndirect g_decompress = nullptr;

// The lookup runs once, when the first CVOImage is constructed; constructors on other threads wait
// in call_once until it is done. Without the library or its entry g_decompress stays null, and
// Load then turns to the shell's loader. The module is not freed, so the pointer stays valid.
void FindDecompressor() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (HMODULE lib = LoadLibraryW(u"imgdecmp.dll"))
            g_decompress = reinterpret_cast<DecompressImageIndirect>(
                reinterpret_cast<void (*)()>(GetProcAddress(lib, "DecompressImageIndirect")));
    });
}

// Data callback of the decompression library: param is the file handle that LoadWithDecompressor
// stored in lParam. Because got starts at 0, a failed read reports no data, just like the end of
// the file.
DWORD ReadFileData(LPSTR buffer, DWORD wanted, LPARAM param) {
    HANDLE file = reinterpret_cast<HANDLE>(param);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD got = 0;
    ReadFile(file, buffer, wanted, &got, nullptr);
    return got;
}

void NoProgress(void*, BOOL, LPARAM) {}

constexpr UINT kCannotLoadPicture = 8901;

// A picture that no decoder reads is named on the System page with the
// reason the codecs give.
void ReportUnreadable(const CString& path) {
    static std::once_flag once;
    std::call_once(once, [] {
        static const StringResource strings[] = {{kCannotLoadPicture, u"Cannot load the picture '%s': %s"}};
        RegisterStringResources(strings);
    });
    std::string why;
    // The file is decoded once more just to obtain the codecs' reason, and a bitmap that does come
    // out is deleted at once.
    HBITMAP probe = plat::LoadImageFile(path.GetString(), plat::ImageLoadOptions{}, nullptr, &why);
    if (probe) DeleteObject(probe);
    if (why.empty()) why = "unknown format";
    GetGlobalData().LogSystemMessage(kCannotLoadPicture, 2, path, CString(std::u16string(why.begin(), why.end())));
}

// The height is taken as an absolute value because a bitmap record may carry a negative one. A
// null or invalid handle gives 0 x 0.
SIZE SizeOf(HBITMAP bmp) {
    BITMAP bm{};
    if (!bmp || !GetObjectW(bmp, sizeof bm, &bm)) return {0, 0};
    return {bm.bmWidth, std::abs(bm.bmHeight)};
}

}  // namespace

CVOImage::CVOImage() { FindDecompressor(); }

CVOImage::~CVOImage() {
    DeleteBitmap();
    if (m_paletteDC) DeleteDC(m_paletteDC);
}

// The remembered name goes with the picture: a name kept from an earlier
// file would make a later load of that file keep another file's picture.
void CVOImage::DeleteBitmap() {
    if (m_bitmap) DeleteObject(m_bitmap);
    m_bitmap = nullptr;
    m_fileName.Empty();
}

bool CVOImage::LoadFromResource(WORD id) {
    DeleteBitmap();
    m_bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(id));
    if (!m_bitmap) return false;
    const SIZE sz = SizeOf(m_bitmap);
    m_width = sz.cx;
    m_height = sz.cy;
    return true;
}

// Expects m_bitmap to be null, which Load ensures through DeleteBitmap: the null tests below
// decide whether the second way runs and whether the load succeeded. The file name is not
// remembered here, so a repeated Load decodes the file again.
bool CVOImage::LoadWithFactory(HDC, const CString& path) {
    IImagingFactory* factory = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                                reinterpret_cast<void**>(&factory))) ||
        !factory)
        return false;
    IImage* image = nullptr;
    ImageInfo info{};
    if (SUCCEEDED(factory->CreateImageFromFile(path.GetString(), &image)) && image &&
        SUCCEEDED(image->GetImageInfo(&info))) {
        HDC screen = GetDC(nullptr);
        if (screen) {
            const int w = static_cast<int>(info.Width), h = static_cast<int>(info.Height);
            IBitmapImage* bitmapImage = nullptr;
            if ((info.PixelFormat & PixelFormatAlpha) &&
                SUCCEEDED(factory->CreateBitmapFromImage(image, info.Width, info.Height, info.PixelFormat,
                                                         InterpolationHintDefault, &bitmapImage)) &&
                bitmapImage) {
                BitmapData data{};
                // Premultiplied pixels are the form that Windows alpha blending works with.
                // CreateBitmap copies them, so the lock can be given back directly afterwards.
                if (SUCCEEDED(bitmapImage->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppPARGB, &data))) {
                    m_bitmap = CreateBitmap(w, h, 1, 32, data.Scan0);
                    bitmapImage->UnlockBits(&data);
                }
                bitmapImage->Release();
                m_hasAlpha = m_bitmap != nullptr;
            }
            // Reached by pictures without alpha, and by alpha pictures for which one of the steps
            // above failed; the latter are then drawn opaquely.
            if (!m_bitmap) {
                HDC mem = CreateCompatibleDC(screen);
                HBITMAP bmp = mem ? CreateCompatibleBitmap(screen, w, h) : nullptr;
                if (bmp) {
                    HGDIOBJ old = SelectObject(mem, bmp);
                    const RECT r{0, 0, w, h};
                    image->Draw(mem, &r, nullptr);
                    // The bitmap has to leave the memory DC before that DC is deleted, since it
                    // lives on as m_bitmap.
                    SelectObject(mem, old);
                    m_bitmap = bmp;
                }
                if (mem) DeleteDC(mem);
                m_hasAlpha = false;
            }
            ReleaseDC(nullptr, screen);
        }
    }
    if (image) image->Release();
    factory->Release();
    if (!m_bitmap) return false;
    const SIZE sz = SizeOf(m_bitmap);
    m_width = sz.cx;
    m_height = sz.cy;
    return true;
}

// Needs a non-null g_decompress, which Load tests before the call.
bool CVOImage::LoadWithDecompressor(HDC dc, const CString& path) {
    HANDLE file = CreateFileW(path.GetString(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CGlobalDrawing& gd = GetGlobalDrawing();
    // Without a DC from the caller, a pooled one supplies the colour depth; it must go back to the
    // pool after the call.
    HDC pooled = dc ? nullptr : gd.AcquireMemoryDC();
    BYTE buffer[1024] = {};
    DecompressImageInfo info{};
    info.dwSize = sizeof info;
    info.pbBuffer = buffer;
    info.dwBufferMax = sizeof buffer;
    // The library writes its bitmap straight into the member. It has to be null beforehand, as a
    // non-null value afterwards is the sign of success.
    info.phBM = &m_bitmap;
    info.iBitDepth = GetDeviceCaps(dc ? dc : pooled, BITSPIXEL);
    info.lParam = reinterpret_cast<LPARAM>(file);
    info.hdc = m_paletteDC;
    info.iScale = m_scale;
    info.iMaxWidth = m_maxWidth;
    info.iMaxHeight = m_maxHeight;
    info.pfnGetData = &ReadFileData;
    info.pfnImageProgress = &NoProgress;
    info.crTransparentOverride = 0xFFFFFFFF;
    g_decompress(&info);  // its result is not examined: the bitmap tells
    CloseHandle(file);
    if (pooled) gd.ReturnMemoryDC(pooled);
    if (!m_bitmap) {
        // Nothing was made: a failure, not an empty picture.
        ReportUnreadable(path);
        return false;
    }
    const SIZE sz = SizeOf(m_bitmap);
    m_width = sz.cx;
    m_height = sz.cy;
    // Remembering the name is what lets the next Load of the same path return at once.
    m_fileName = path;
    m_reserved[0] = m_reserved[1] = 0;
    return true;
}

bool CVOImage::Load(HDC dc, const CString& path) {
    if (m_bitmap && !m_fileName.IsEmpty() && m_fileName == path) return true;
    // The old picture goes before the file is looked for, so a missing file leaves an empty
    // object, not the previous picture.
    DeleteBitmap();
    if (GetFileAttributesW(path.GetString()) == INVALID_FILE_ATTRIBUTES) return false;
    if (LoadWithFactory(dc, path)) return true;
    // Lower case is needed just for the extension test; the loaders and the remembered name get
    // the path as it was given.
    CString lower = path;
    lower.MakeLower();
    if (g_decompress && lower.Find(u".bmp") < 0) return LoadWithDecompressor(dc, path);
    m_bitmap = SHLoadDIBitmap(path.GetString());
    if (!m_bitmap) {
        ReportUnreadable(path);
        return false;
    }
    const SIZE sz = SizeOf(m_bitmap);
    m_width = sz.cx;
    m_height = sz.cy;
    return true;
}

bool CVOImage::Draw(HDC dc, int x, int y, int cx, int cy, COLORREF transparent) {
    if (!m_bitmap) return false;
    // Positions and sizes are cut to signed 16 bits. A cx of 65535 therefore becomes -1 and also
    // selects the bitmap's own size, in which case cy is ignored.
    const short sx = static_cast<short>(x), sy = static_cast<short>(y);
    const short w = static_cast<short>(cx), h = static_cast<short>(cy);
    if (w == -1)
        DrawTransparentBitmap(dc, m_bitmap, sx, sy, transparent);
    else
        DrawTransparentBitmapStretched(dc, m_bitmap, sx, sy, w, h, transparent);
    return true;
}

bool CVOImage::DrawAlpha(HDC dc, int x, int y) {
    if (!m_bitmap) return false;
    // When blending fails, the picture is still painted, opaquely.
    if (m_hasAlpha && DrawBitmapAlpha(dc, x, y, -1, -1, m_bitmap)) return true;
    DrawBitmap(dc, x, y, m_bitmap);
    return true;
}
