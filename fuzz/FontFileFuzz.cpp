// libFuzzer target for font files added at run time: any bytes as a font
// file (TrueType, OpenType, collections, bitmap .FON/.FNT), added, every face
// it brings drawn at a few sizes and styles, then removed. A refused file
// must leave an error code; an added one must be removable once.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/win32/PathMap.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// One folder of this process as the root, so the file is "\font.bin".
const std::filesystem::path& Folder() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("shmi-fontfuzz-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(d);
        plat::SetDataRoot(d.string());
        return d;
    }();
    return dir;
}

void DrawFace(HDC dc, const std::u16string& face) {
    static const struct {
        int height, weight, italic, escapement;
    } styles[] = {{-12, FW_NORMAL, 0, 0}, {8, FW_BOLD, 1, 0}, {30, FW_NORMAL, 0, 450}, {-300, FW_NORMAL, 0, 0}};
    for (const auto& s : styles) {
        HFONT f = CreateFontW(s.height, 0, s.escapement, s.escapement, s.weight, s.italic, TRUE, TRUE, ANSI_CHARSET, 0,
                              0, NONANTIALIASED_QUALITY, 0, face.c_str());
        HGDIOBJ old = SelectObject(dc, f);
        TextOutW(dc, 2, 2, u"0Ag:\u00E9\u20AC\U0001F600", 8);
        TEXTMETRICW tm;
        GetTextMetricsW(dc, &tm);
        ABC abc[96];
        GetCharABCWidthsW(dc, 0x20, 0x7F, abc);
        RECT r{0, 0, 64, 32};
        DrawTextW(dc, u"12 34\t56", -1, &r, DT_WORDBREAK | DT_END_ELLIPSIS);
        SelectObject(dc, old);
        DeleteObject(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::filesystem::path file = Folder() / "font.bin";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    SetLastError(0);
    int n = AddFontResourceW(u"\\font.bin");
    if (n <= 0) {
        if (n < 0 || GetLastError() == 0) std::abort();
        return 0;
    }
    std::vector<std::u16string> faces = plat::AddedFontFaces(u"\\font.bin");
    if (static_cast<int>(faces.size()) != n) std::abort();
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(nullptr, 64, 32);
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    for (size_t i = 0; i < faces.size() && i < 3; ++i) DrawFace(dc, faces[i]);
    SelectObject(dc, oldBmp);
    DeleteObject(bmp);
    DeleteDC(dc);
    if (!RemoveFontResourceW(u"\\font.bin") || RemoveFontResourceW(u"\\font.bin")) std::abort();
    return 0;
}
