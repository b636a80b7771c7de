// Small helpers shared across the runtime.
#include "platform/platform.h"

#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/shell/GlobalDrawing.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/PropertyBaseUpdater.h"
#include "platform/ui/Controls.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"
#include "platform/win32/LocalMemory.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

bool WaitForObjectPumpingMessages(HANDLE handle, DWORD timeout) {
    DWORD start = GetTickCount();
    DWORD r = MsgWaitForMultipleObjects(1, &handle, FALSE, timeout, QS_ALLINPUT);
    CWinThread* self = AfxGetThread();
    while (r != WAIT_OBJECT_0) {
        if (r != WAIT_OBJECT_0 + 1) return false; // time-out or a bad handle
        MSG msg;
        for (int n = 0; n < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_QUIT; ++n) {
            if (self) self->PumpMessage();
            else PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); // no loop of ours to hand it to
        }
        if (timeout != INFINITE && GetTickCount() - start > timeout) return false;
        r = MsgWaitForMultipleObjects(1, &handle, FALSE, timeout, QS_ALLINPUT);
    }
    return true;
}

double AngleOfVector(double x, double y) {
    if (x == 0) return y > 0 ? 90.0 : (y < 0 ? 270.0 : 0.0);
    if (y == 0) return x < 0 ? 180.0 : 0.0;
    double a = std::atan(y / x) * 57.29577951308232;
    if (x < 0 && y > 0) a += 180.0;
    else if (x < 0 && y < 0) a -= 180.0;
    if (a < 0) a += 360.0;
    return a;
}

namespace {
constexpr int kHlsMax = 240;
constexpr int kRgbMax = 255;
constexpr int kUndefinedHue = kHlsMax * 2 / 3;

COLORREF MakeRgb(int r, int g, int b) {
    auto clamp = [](int v) { return static_cast<DWORD>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    return clamp(r) | (clamp(g) << 8) | (clamp(b) << 16);
}
} // namespace

void RGBToHLS(BYTE red, BYTE green, BYTE blue, WORD& hue, WORD& lightness, WORD& saturation) {
    int r = red, g = green, b = blue;
    int cMax = std::max({r, g, b}), cMin = std::min({r, g, b});
    int l = ((cMax + cMin) * kHlsMax + kRgbMax) / (2 * kRgbMax);
    int h, s;
    if (cMax == cMin) {
        s = 0;
        h = kUndefinedHue;
    } else {
        if (l <= kHlsMax / 2) s = ((cMax - cMin) * kHlsMax + (cMax + cMin) / 2) / (cMax + cMin);
        else s = ((cMax - cMin) * kHlsMax + (2 * kRgbMax - cMax - cMin) / 2) / (2 * kRgbMax - cMax - cMin);
        int span = cMax - cMin;
        int rd = ((cMax - r) * (kHlsMax / 6) + span / 2) / span;
        int gd = ((cMax - g) * (kHlsMax / 6) + span / 2) / span;
        int bd = ((cMax - b) * (kHlsMax / 6) + span / 2) / span;
        if (r == cMax) h = bd - gd;
        else if (g == cMax) h = kHlsMax / 3 + rd - bd;
        else h = 2 * kHlsMax / 3 + gd - rd;
        if (h < 0) h += kHlsMax;
        if (h >= kHlsMax) h -= kHlsMax;
    }
    hue = static_cast<WORD>(h);
    lightness = static_cast<WORD>(l);
    saturation = static_cast<WORD>(s);
}

int HueToRGB(int first, int second, int hue) {
    if (hue < 0) hue += kHlsMax;
    if (hue > kHlsMax) hue -= kHlsMax;
    if (hue < kHlsMax / 6) return first + ((second - first) * hue + kHlsMax / 12) / (kHlsMax / 6);
    if (hue < kHlsMax / 2) return second;
    if (hue < kHlsMax * 2 / 3) return first + ((second - first) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6);
    return first;
}

COLORREF TranslateColor(COLORREF colour, int mode) {
    if (mode == 1) return colour & 0x00FFFFFFu;
    if ((colour & 0x80000000u) == 0 || colour == 0xFFFFFFFFu) return colour;
    return GetGlobalDrawing().SysColorByIndex((colour & 0x3FFFFFFFu) | kSysColorIndexFlag);
}

COLORREF HLSToRGB(WORD hue, WORD lightness, WORD saturation) {
    int h = hue, l = lightness, s = saturation;
    if (s == 0) {
        int grey = l * kRgbMax / kHlsMax;
        return MakeRgb(grey, grey, grey);
    }
    int second = l <= kHlsMax / 2 ? (l * (kHlsMax + s) + kHlsMax / 2) / kHlsMax : l + s - (l * s + kHlsMax / 2) / kHlsMax;
    int first = 2 * l - second;
    auto channel = [&](int hh) { return (HueToRGB(first, second, hh) * kRgbMax + kHlsMax / 2) / kHlsMax; };
    return MakeRgb(channel(h + kHlsMax / 3), channel(h), channel(h - kHlsMax / 3));
}

namespace {

bool ReadUnsigned(const char16_t*& p, unsigned long long& out) {
    while (*p == u' ' || *p == u'\t') ++p;
    if (*p < u'0' || *p > u'9') return false;
    out = 0;
    while (*p >= u'0' && *p <= u'9') {
        out = out * 10 + static_cast<unsigned>(*p++ - u'0');
        if (out > 0xFFFFFFFFull) return false;
    }
    return true;
}

bool Expect(const char16_t*& p, char16_t c) {
    if (*p != c) return false;
    ++p;
    return true;
}

} // namespace

BOOL ParseSerialPortSettings(const CString& text, SerialPortSettings& settings) {
    const char16_t* p = text.GetString();
    unsigned long long port, baud, data, stop;
    if (!Expect(p, u'C') || !Expect(p, u'O') || !Expect(p, u'M') || !ReadUnsigned(p, port) || !Expect(p, u':') ||
        !ReadUnsigned(p, baud) || !Expect(p, u','))
        return FALSE;
    char16_t letter = *p;
    if (!letter) return FALSE;
    ++p;
    if (!Expect(p, u',') || !ReadUnsigned(p, data) || !Expect(p, u',') || !ReadUnsigned(p, stop)) return FALSE;
    BYTE parity;
    switch (letter | 0x20) {
    case u'e': parity = SERIAL_EVENPARITY; break;
    case u'm': parity = SERIAL_MARKPARITY; break;
    case u'n': parity = SERIAL_NOPARITY; break;
    case u'o': parity = SERIAL_ODDPARITY; break;
    case u's': parity = SERIAL_SPACEPARITY; break;
    default: return FALSE;
    }
    if (stop > 2 || data > 255) return FALSE;
    settings.baudRate = static_cast<DWORD>(baud);
    settings.dataBits = static_cast<BYTE>(data);
    settings.parity = parity;
    settings.stopBits = static_cast<BYTE>(stop);
    return TRUE;
}

void VariantArrayToBytes(const VARIANT& value, CByteArray& bytes) {
    SAFEARRAY* sa = nullptr;
    if (value.vt & VT_ARRAY) sa = (value.vt & VT_BYREF) ? (value.pparray ? *value.pparray : nullptr) : value.parray;
    LONG lo = 0, hi = -1;
    if (!sa || SafeArrayGetDim(sa) != 1 || FAILED(SafeArrayGetLBound(sa, 1, &lo)) ||
        FAILED(SafeArrayGetUBound(sa, 1, &hi)) || hi < lo) {
        bytes.SetSize(0);
        return;
    }
    size_t n = static_cast<size_t>(SafeArrayGetElemsize(sa)) * static_cast<size_t>(static_cast<long long>(hi) - lo + 1);
    bytes.SetSize(static_cast<INT_PTR>(n));
    void* data = nullptr;
    if (n == 0 || FAILED(SafeArrayAccessData(sa, &data))) {
        bytes.SetSize(0);
        return;
    }
    std::memcpy(bytes.GetData(), data, n);
    SafeArrayUnaccessData(sa);
}

void ClearReadOnlyAttribute(const CString& path) {
    DWORD attrs = GetFileAttributesW(path.GetString());
    if (attrs == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesW(path.GetString(), attrs & ~FILE_ATTRIBUTE_READONLY);
}

void ForceRemoveFile(const CString& path) {
    try {
        ClearReadOnlyAttribute(path);
        DeleteFileW(path.GetString());
    } catch (...) {
        // Removal is best effort by design.
    }
}

BOOL TruncateFileToEmpty(const CString& path) {
    HANDLE h = CreateFileW(path.GetString(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    DWORD high = 0;
    DWORD low = GetFileSize(h, &high);
    CloseHandle(h);
    if (low == 0 && high == 0) return TRUE;
    ForceRemoveFile(path);
    h = CreateFileW(path.GetString(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    CloseHandle(h);
    return TRUE;
}

void ExpandPersonalFolderToken(CString& path) {
    static const std::u16string token = u"<CSIDL_PERSONAL>";
    if (path.Str().find(token) != std::u16string::npos) path = CString(path.Str().substr(token.size()));
}

namespace {

bool Contains(const std::u16string& s, const char16_t* part) { return s.find(part) != std::u16string::npos; }

bool EndsWith(const std::u16string& s, const char16_t* tail) {
    std::u16string_view t(tail);
    return s.size() >= t.size() && std::u16string_view(s).substr(s.size() - t.size()) == t;
}

bool IsDotEntry(const char16_t* name) {
    return (name[0] == u'.' && name[1] == 0) || (name[0] == u'.' && name[1] == u'.' && name[2] == 0);
}

} // namespace

void CollectProjectFiles(const CString& folder, CStringList& files, BOOL recurse, BOOL relative, const CString& rootIn,
                         BOOL skipCompiledImages, BOOL skipDynamic) {
    std::u16string root = rootIn.IsEmpty() ? folder.Str() : rootIn.Str();
    plat::MakeLower(root);
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder.Str() + u"*.*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::u16string> subfolders;
    do {
        if (IsDotEntry(fd.cFileName)) continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            subfolders.push_back(folder.Str() + fd.cFileName + u"\\");
            continue;
        }
        std::u16string path = folder.Str() + fd.cFileName;
        plat::MakeLower(path);
        size_t dot = path.rfind(u'.');
        size_t slash = path.find_last_of(u"\\/");
        std::u16string ext = dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)
                                 ? path.substr(dot + 1)
                                 : std::u16string();
        if (EndsWith(ext, u"_c") || (skipCompiledImages && Contains(path, u"_c.jpg")) || Contains(ext, u"scc") ||
            (skipDynamic && (Contains(ext, u"dynsettings") || Contains(ext, u"dyndrv"))) || ext == u"zip" ||
            ext == u"mwt" || Contains(ext, u"refactoring") || Contains(path, u"_st.bmp") ||
            Contains(path, u".hmiscr_st"))
            continue;
        if (relative && path.compare(0, root.size(), root) == 0) files.AddTail(CString(path.substr(root.size())));
        else files.AddTail(CString(path));
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    if (!recurse) return;
    for (const std::u16string& sub : subfolders)
        CollectProjectFiles(CString(sub), files, recurse, relative, CString(root), skipCompiledImages, skipDynamic);
}

namespace {

// Resolved once; a missing library or function stays missing.
FARPROC SipFunction(const char* name) {
    HMODULE lib = LoadLibraryW(u"coredll.dll");
    return lib ? GetProcAddress(lib, name) : nullptr;
}

} // namespace

BOOL DynSipShowIM(DWORD flags) {
    static const auto fn = reinterpret_cast<BOOL (*)(DWORD)>(reinterpret_cast<void (*)()>(SipFunction("SipShowIM")));
    return fn ? fn(flags) : FALSE;
}

BOOL DynSipGetInfo(void* info) {
    static const auto fn = reinterpret_cast<BOOL (*)(void*)>(reinterpret_cast<void (*)()>(SipFunction("SipGetInfo")));
    return fn ? fn(info) : FALSE;
}

namespace {

CString NumberedName(const char16_t* prefix, UINT i) {
    CString name;
    name.Format(u"%s%u", prefix, i);
    return name;
}

// Reads the list attributes of the current element in order until the first
// index that neither naming has ("n0" ..., or the bare numbers of older files).
template <class Add>
void ReadNumberedAttribs(const markup::CMarkupArchive& ar, Add add) {
    for (UINT i = 0;; ++i) {
        CString value = ar.GetAttrib(NumberedName(u"n", i).GetString());
        if (value.IsEmpty())
            value = ar.GetAttrib(NumberedName(u"", i).GetString());
        if (value.IsEmpty())
            return;
        add(value);
    }
}

void ReadItems(markup::CMarkupArchive& ar, CMapStringToString& map) {
    while (ar.FindElem(u"item")) {
        const CString key = ar.GetAttrib(u"key");
        if (key.IsEmpty())
            return;
        map.SetAt(key.GetString(), ar.GetAttrib(u"value").GetString());
    }
}

// An optionally signed decimal number after optional blanks, as %d reads it.
bool ParseInt(const char16_t*& p, LONG& out) {
    while (*p == u' ' || *p == u'\t')
        ++p;
    const char16_t* q = p;
    bool negative = false;
    if (*q == u'-' || *q == u'+')
        negative = *q++ == u'-';
    if (*q < u'0' || *q > u'9')
        return false;
    int64_t value = 0;
    for (; *q >= u'0' && *q <= u'9'; ++q)
        if (value <= INT32_MAX) // keep reading digits, saturate the value
            value = value * 10 + (*q - u'0');
    value = negative ? -value : value;
    out = LONG(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    p = q;
    return true;
}

} // namespace

void WriteStringList(markup::CMarkupArchive& ar, const char16_t* element, const CStringList& list) {
    ar.AddElem(element);
    UINT i = 0;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        ar.SetAttrib(NumberedName(u"n", i++).GetString(), list.GetNext(pos).GetString());
}

void ReadStringList(markup::CMarkupArchive& ar, const char16_t* element, CStringList& list) {
    list.RemoveAll();
    if (ar.FindElem(element))
        ReadNumberedAttribs(ar, [&](const CString& v) { list.AddTail(v); });
}

void WriteColumnList(markup::CMarkupArchive& ar, const CStringArray& columns) {
    ar.AddElem(u"ColumnList");
    for (INT_PTR i = 0; i < columns.GetSize(); ++i)
        ar.SetAttrib(NumberedName(u"n", UINT(i)).GetString(), columns[i].GetString());
}

void ReadColumnList(markup::CMarkupArchive& ar, CStringArray& columns) {
    columns.RemoveAll();
    if (ar.FindElem(u"ColumnList"))
        ReadNumberedAttribs(ar, [&](const CString& v) { columns.Add(v); });
}

void WriteStringMap(markup::CMarkupArchive& ar, const char16_t* element, const CMapStringToString& map) {
    ar.AddElem(element);
    ar.IntoElem();
    CString key, value;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        map.GetNextAssoc(pos, key, value);
        ar.AddElem(u"item");
        ar.SetAttrib(u"key", key.GetString());
        ar.SetAttrib(u"value", value.GetString());
    }
    ar.OutOfElem();
}

void ReadStringMap(markup::CMarkupArchive& ar, const char16_t* element, CMapStringToString& map) {
    map.RemoveAll();
    if (ar.FindElem(element)) {
        ar.IntoElem();
        ReadItems(ar, map);
        ar.OutOfElem();
    }
    if (map.GetCount() == 0)
        ReadItems(ar, map);
}

void WritePointsAttrib(markup::CMarkupArchive& ar, const POINT* points, int count) {
    CString text, pair;
    for (int i = 0; i < count; ++i) {
        pair.Format(u"%d,%d", points[i].x, points[i].y);
        if (i)
            text += u" ";
        text += pair;
    }
    ar.SetAttrib(u"points", text.GetString());
}

int ReadPointsAttrib(markup::CMarkupArchive& ar, POINT* points, int capacity) {
    const CString text = ar.GetAttrib(u"points");
    int commas = 0;
    for (int i = 0; i < text.GetLength(); ++i)
        commas += text[i] == u',';
    if (!points)
        return commas;
    const int limit = std::min(commas, std::max(capacity, 0));
    int parsed = 0;
    const char16_t* p = text.GetString();
    while (parsed < limit) {
        const char16_t* q = p;
        POINT pt{};
        if (ParseInt(q, pt.x) && *q == u',' && ParseInt(++q, pt.y))
            points[parsed++] = pt;
        const char16_t* blank = p;
        while (*blank && *blank != u' ')
            ++blank;
        if (!*blank)
            break;
        p = blank + 1;
    }
    return parsed;
}

namespace {

// Steps shared by both starts; false (logged) when the process was not made.
bool StartProgram(const CString& commandLine, DWORD& error, PROCESS_INFORMATION& pi) {
    CString lower(commandLine);
    lower.MakeLower();
    const int exe = lower.Find(u".exe");
    CString module = commandLine, args;
    if (exe >= 0) {
        module = commandLine.Left(exe + 4);
        if (commandLine.GetLength() > exe + 5)
            args = commandLine.Mid(exe + 5);
    }
    std::u16string argBuf = args.Str();
    pi = PROCESS_INFORMATION{};
    const BOOL created = CreateProcessW(module.GetString(), argBuf.data(), nullptr, nullptr, FALSE,
                                        CREATE_NEW_CONSOLE, nullptr, nullptr, nullptr, &pi);
    error = GetLastError();
    if (created)
        return true;
    // The platform layer has no system message texts, so the numbered line
    // is what the System page gets.
    GetGlobalData().LogSystemText(FormatResourceString(1139, int(error)));
    return false;
}

} // namespace

bool ExecuteProgramAndWait(const CString& commandLine, DWORD& error, DWORD timeout, bool pump) {
    PROCESS_INFORMATION pi;
    if (!StartProgram(commandLine, error, pi))
        return false;
    const bool ended = pump ? WaitForObjectPumpingMessages(pi.hProcess, timeout)
                            : WaitForSingleObject(pi.hProcess, timeout) != WAIT_TIMEOUT;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ended;
}

bool ExecuteProgram(const CString& commandLine, DWORD& error) {
    PROCESS_INFORMATION pi;
    if (!StartProgram(commandLine, error, pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

// ---- Variable names of property owners -------------------------------------------

namespace {
std::atomic<VariableNameRewriter> g_nameRewriter{nullptr};
} // namespace

void SetVariableNameRewriter(VariableNameRewriter rewriter) { g_nameRewriter = rewriter; }

BOOL CPropertyBaseUpdater::ReplaceAliasesInList(CStringList& list) {
    VariableNameRewriter rewrite = g_nameRewriter.load();
    if (!rewrite) return FALSE;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        POSITION at = pos;
        CString name = list.GetNext(pos);
        CString copy = name;
        if (rewrite(this, copy) && copy != name) list.SetAt(at, copy);
    }
    return FALSE;
}

bool SetClipboardText(const CString& text) {
    if (text.IsEmpty()) return false;
    const SIZE_T bytes = (static_cast<SIZE_T>(text.GetLength()) + 1) * sizeof(char16_t);
    HLOCAL block = LocalAlloc(LHND, bytes);
    if (!block) return false;
    if (auto* p = static_cast<char16_t*>(LocalLock(block))) {
        memcpy(p, text.GetString(), bytes);
        LocalUnlock(block);
    } else {
        LocalFree(block);
        return false;
    }
    CWnd* main = AfxGetMainWnd();
    if (!OpenClipboard(main ? main->GetSafeHwnd() : nullptr)) {
        LocalFree(block);
        return false;
    }
    EmptyClipboard();
    // Once placed, the block is the clipboard's.
    if (!SetClipboardData(CF_UNICODETEXT, block)) LocalFree(block);
    CloseClipboard();
    return true;
}

bool GetClipboardText(CString& text, HANDLE wideBlock, HANDLE narrowBlock) {
    auto read = [](HANDLE block, auto assign) {
        const SIZE_T size = LocalSize(block);
        const void* p = size ? LocalLock(block) : nullptr;
        if (!p) return;
        assign(p, size);
        LocalUnlock(block);
    };
    if (wideBlock) {
        read(wideBlock, [&](const void* p, SIZE_T size) {
            std::u16string s(static_cast<const char16_t*>(p), size / sizeof(char16_t));
            s.resize(std::char_traits<char16_t>::length(s.c_str())); // up to its zero
            text = CString(s.c_str());
        });
    } else if (narrowBlock) {
        read(narrowBlock, [&](const void* p, SIZE_T size) {
            std::string s(static_cast<const char*>(p), size);
            s.resize(strlen(s.c_str()));
            text = CString(plat::FromUtf8(s).c_str());
        });
    }
    return true;
}

CString GetObjectName(const CObject* object) {
    // The families put the holder beside CObject, so a cross cast finds it.
    if (const auto* holder = dynamic_cast<const CObjectNameHolder*>(object)) return holder->m_strName;
    return CString();
}
