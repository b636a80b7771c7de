// Font files added at run time: the file is found, read whole, checked and
// its faces listed by family; face matching asks this list before the
// machine's fonts. The bytes are shared with the realised fonts, so a font
// in use keeps drawing after its file was removed (or deleted from disk).
#include "platform/platform.h"

#include "platform/gdi/FontInternal.h"
#include "platform/gdi/FontResource.h"
#include "platform/win32/PathMap.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_WINFONTS_H

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace plat::gdi {

namespace {

// Larger files are refused: they are no font a project brings along.
constexpr size_t kMaxFontFile = 64u << 20;
// Collections and .FON files with more faces than this are refused.
constexpr FT_Long kMaxFaces = 1024;

struct AddedFace {
    std::u16string family;  // lower case
    std::u16string name;  // as the file writes it
    int index = 0;
    bool bold = false, italic = false, scalable = true;
    int cell = 0, internalLeading = 0;  // bitmap faces: pixel height and its leading
};

struct AddedFile {
    std::string hostPath;  // canonical
    std::u16string given;  // the name as added, lower case
    DWORD flags = 0;
    int count = 0;
    uint64_t id = 0;
    std::shared_ptr<const std::vector<uint8_t>> data;
    std::vector<AddedFace> faces;
};

// In order of addition; under the font lock.
std::vector<AddedFile>& Files() {
    static auto* v = new std::vector<AddedFile>;
    return *v;
}
uint64_t g_nextId = 0;

std::u16string Lower(std::u16string s) {
    plat::MakeLower(s);
    return s;
}

bool IsFile(const std::string& host) {
    struct stat st;
    return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A name in a host folder, matched ignoring case when not exact.
std::string InFolder(const std::string& folder, const std::string& name) {
    std::string exact = folder + "/" + name;
    if (IsFile(exact)) return exact;
    std::u16string want = FromUtf8(name);
    std::string found;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            if (CompareNoCase(FromUtf8(e->d_name), want) == 0 && IsFile(folder + "/" + e->d_name)) {
                found = folder + "/" + e->d_name;
                break;
            }
        }
        closedir(d);
    }
    return found;
}

// The host file a font name stands for, canonical; empty with the last error set.
std::string Resolve(std::u16string_view name) {
    std::string host;
    if (name.find_first_of(u"\\/:") != std::u16string_view::npos) {
        if (!MapPath(name, &host)) return {};
        if (!IsFile(host)) host.clear();
    } else {
        // A bare name: the current folder, the program's folder, then the
        // root's "\Windows" folder where the platform keeps its fonts.
        std::string inCwd;
        if (MapPath(name, &inCwd) && IsFile(inCwd)) host = inCwd;
        if (host.empty()) host = InFolder(ProgramFolder(), ToUtf8(name));
        if (host.empty()) {
            std::u16string win = u"\\Windows\\";
            win += name;
            std::string inWin;
            if (MapPath(win, &inWin) && IsFile(inWin)) host = inWin;
        }
    }
    if (host.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return {};
    }
    char real[PATH_MAX];
    if (realpath(host.c_str(), real)) host = real;
    return host;
}

bool ReadAll(const std::string& host, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    struct stat st;
    bool ok = fstat(fileno(f), &st) == 0 && st.st_size > 0 && static_cast<uint64_t>(st.st_size) <= kMaxFontFile;
    if (ok) {
        out.resize(static_cast<size_t>(st.st_size));
        ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    }
    std::fclose(f);
    if (!ok) SetLastError(ERROR_INVALID_DATA);
    return ok;
}

uint32_t Be32(const std::vector<uint8_t>& d, size_t at) {
    return (uint32_t{d[at]} << 24) | (uint32_t{d[at + 1]} << 16) | (uint32_t{d[at + 2]} << 8) | d[at + 3];
}

// FreeType opens a TrueType file whose tables run past its end and leaves
// the missing tables out; such a truncated file is refused here instead of
// drawing empty glyphs later.
bool SfntComplete(const std::vector<uint8_t>& d, size_t dir) {
    if (dir > d.size() || d.size() - dir < 12) return false;
    size_t n = (size_t{d[dir + 4]} << 8) | d[dir + 5];
    if (n == 0 || (d.size() - dir - 12) / 16 < n) return false;
    for (size_t i = 0; i < n; ++i) {
        uint64_t off = Be32(d, dir + 12 + i * 16 + 8), len = Be32(d, dir + 12 + i * 16 + 12);
        if (off + len > d.size()) return false;
    }
    return true;
}

bool TablesComplete(const std::vector<uint8_t>& d) {
    if (d.size() < 12) return true;  // not an sfnt file: FreeType decides
    uint32_t tag = Be32(d, 0);
    if (tag == 0x74746366) {  // 'ttcf'
        uint64_t n = Be32(d, 8);
        if (n == 0 || n > static_cast<uint64_t>(kMaxFaces) || 12 + n * 4 > d.size()) return false;
        for (size_t i = 0; i < n; ++i)
            if (!SfntComplete(d, Be32(d, 12 + i * 4))) return false;
        return true;
    }
    if (tag == 0x00010000 || tag == 0x4F54544F || tag == 0x74727565)  // 1.0, 'OTTO', 'true'
        return SfntComplete(d, 0);
    return true;
}

std::u16string FamilyOf(FT_Face face) {
    std::string n = face->family_name ? face->family_name : "";
    // Bitmap font headers hold their face name in the Windows code page.
    return IsValidUtf8(n) ? FromUtf8(n) : FromLatin1(n);
}

// The faces of a font file, under the font lock; false unless every face can
// be opened and has a family name to be matched by.
bool ListFaces(const std::vector<uint8_t>& d, std::vector<AddedFace>& out) {
    FT_Library lib = static_cast<FT_Library>(FontLibrary());
    if (!lib) return false;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, d.data(), static_cast<FT_Long>(d.size()), -1, &face) != 0) return false;
    FT_Long n = face->num_faces;
    FT_Done_Face(face);
    if (n <= 0 || n > kMaxFaces) return false;
    for (FT_Long i = 0; i < n; ++i) {
        // One face that cannot be read (a cut .FON resource) refuses the file.
        if (FT_New_Memory_Face(lib, d.data(), static_cast<FT_Long>(d.size()), i, &face) != 0) return false;
        AddedFace f;
        f.name = FamilyOf(face);
        f.family = Lower(f.name);
        f.index = static_cast<int>(i);
        f.scalable = FT_IS_SCALABLE(face);
        f.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        f.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
        bool usable = !f.family.empty();
        if (f.scalable) {
            if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF)
                f.bold = f.bold || os2->usWeightClass >= 600;
        } else if (FT_WinFNT_HeaderRec hdr{}; FT_Get_WinFNT_Header(face, &hdr) == 0) {
            f.bold = hdr.weight >= 600;
            f.cell = hdr.pixel_height;
            f.internalLeading = hdr.internal_leading;
        } else if (face->num_fixed_sizes > 0) {
            f.cell = face->available_sizes[0].height;
        } else {
            usable = false;  // neither outlines nor bitmaps
        }
        FT_Done_Face(face);
        if (!usable) return false;
        out.push_back(std::move(f));
    }
    return !out.empty();
}

bool CheckArgs(LPCWSTR fileName, DWORD fl, PVOID reserved) {
    if (!fileName || !*fileName || (fl & ~DWORD{FR_PRIVATE | FR_NOT_ENUM}) || reserved) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// The entry of an added file: by its host file, else by the name it was
// added with (the file may be gone from disk by now).
AddedFile* Find(const std::string& host, const std::u16string& given, DWORD fl) {
    auto& files = Files();
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        if (it->flags == fl && !host.empty() && it->hostPath == host) return &*it;
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        if (it->flags == fl && it->given == given) return &*it;
    return nullptr;
}

}  // namespace

bool MatchAddedFace(const std::u16string& lowerFace, const LOGFONTW& lf, AddedChoice& out) {
    if (lowerFace.empty()) return false;
    const AddedFile* bestFile = nullptr;
    const AddedFace* best = nullptr;
    int64_t bestScore = INT64_MAX;
    bool bold = lf.lfWeight >= 600, italic = lf.lfItalic != 0;
    int64_t h = lf.lfHeight == 0 ? -13 : lf.lfHeight;
    auto& files = Files();
    // The latest file first: it wins a tie.
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        for (const AddedFace& f : it->faces) {
            if (f.family != lowerFace) continue;
            // Bitmap faces: the nearest size first, then the style (bold can
            // be made, italic is left out).
            int64_t size = 0;
            if (!f.scalable) size = h > 0 ? std::abs(f.cell - h) : std::abs(f.cell - f.internalLeading + h);
            int64_t score = size * 4 + (f.bold != bold ? 2 : 0) + (f.italic != italic ? 1 : 0);
            if (score < bestScore) {
                bestScore = score;
                best = &f;
                bestFile = &*it;
            }
        }
    if (!best) return false;
    out.data = bestFile->data;
    out.index = best->index;
    out.key = std::string("\x01") + "added:" + std::to_string(bestFile->id);
    return true;
}

}  // namespace plat::gdi

using namespace plat::gdi;

int AddFontResourceExW(LPCWSTR fileName, DWORD fl, PVOID reserved) {
    if (!CheckArgs(fileName, fl, reserved)) return 0;
    std::u16string given = Lower(fileName);
    std::string host = Resolve(fileName);
    if (host.empty()) return 0;
    {
        std::lock_guard<std::mutex> g(FontLock());
        if (AddedFile* f = Find(host, {}, fl)) {
            ++f->count;
            return static_cast<int>(f->faces.size());
        }
    }
    // Read outside the lock: text is drawn meanwhile.
    auto data = std::make_shared<std::vector<uint8_t>>();
    if (!ReadAll(host, *data)) return 0;
    if (!TablesComplete(*data)) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    std::lock_guard<std::mutex> g(FontLock());
    if (AddedFile* f = Find(host, {}, fl)) {  // added by another thread meanwhile
        ++f->count;
        return static_cast<int>(f->faces.size());
    }
    AddedFile file;
    if (!ListFaces(*data, file.faces)) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    file.hostPath = std::move(host);
    file.given = std::move(given);
    file.flags = fl;
    file.count = 1;
    file.id = ++g_nextId;
    file.data = std::move(data);
    int n = static_cast<int>(file.faces.size());
    Files().push_back(std::move(file));
    FaceSetChanged();
    return n;
}

int AddFontResourceW(LPCWSTR fileName) { return AddFontResourceExW(fileName, 0, nullptr); }

BOOL RemoveFontResourceExW(LPCWSTR fileName, DWORD fl, PVOID reserved) {
    if (!CheckArgs(fileName, fl, reserved)) return FALSE;
    std::u16string given = Lower(fileName);
    std::string host = Resolve(fileName);
    // The kept fonts of the file's faces, let go so that its bytes are freed
    // once no font object draws with them; destroyed after the lock.
    std::vector<std::shared_ptr<RealFont>> dropped;
    std::lock_guard<std::mutex> g(FontLock());
    AddedFile* f = Find(host, given, fl);
    if (!f) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (--f->count == 0) {
        ForgetKept(f->data.get(), dropped);
        auto& files = Files();
        files.erase(files.begin() + (f - files.data()));
        FaceSetChanged();
    }
    return TRUE;
}

BOOL RemoveFontResourceW(LPCWSTR fileName) { return RemoveFontResourceExW(fileName, 0, nullptr); }

namespace plat {

std::vector<std::u16string> AddedFontFaces(std::u16string_view fileName) {
    std::vector<std::u16string> out;
    if (fileName.empty()) return out;
    std::u16string given(fileName);
    plat::MakeLower(given);
    std::string host = Resolve(fileName);
    std::lock_guard<std::mutex> g(FontLock());
    // Any flags: this only reports.
    for (DWORD fl : {DWORD{0}, DWORD{FR_PRIVATE}, DWORD{FR_NOT_ENUM}, DWORD{FR_PRIVATE | FR_NOT_ENUM}})
        if (AddedFile* f = Find(host, given, fl)) {
            for (const AddedFace& face : f->faces) out.push_back(face.name);
            break;
        }
    return out;
}

}  // namespace plat
