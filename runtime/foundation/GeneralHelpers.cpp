// Small helpers shared across the runtime: waits, angles, serial settings,
// VARIANT arrays, file attributes, project files, the soft input panel and
// object names. Colours, XML lists, program starts and the clipboard have
// files of their own.
#include "platform/platform.h"

#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "platform/ui/Controls.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"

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
        if (r != WAIT_OBJECT_0 + 1) return false;  // time-out or a bad handle
        MSG msg;
        for (int n = 0; n < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_QUIT; ++n) {
            if (self)
                self->PumpMessage();
            else
                PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);  // no loop of ours to hand it to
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
    if (x < 0 && y > 0)
        a += 180.0;
    else if (x < 0 && y < 0)
        a -= 180.0;
    if (a < 0) a += 360.0;
    return a;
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

}  // namespace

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

}  // namespace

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
        if (relative && path.compare(0, root.size(), root) == 0)
            files.AddTail(CString(path.substr(root.size())));
        else
            files.AddTail(CString(path));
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

}  // namespace

BOOL DynSipShowIM(DWORD flags) {
    static const auto fn = reinterpret_cast<BOOL (*)(DWORD)>(reinterpret_cast<void (*)()>(SipFunction("SipShowIM")));
    return fn ? fn(flags) : FALSE;
}

BOOL DynSipGetInfo(void* info) {
    static const auto fn = reinterpret_cast<BOOL (*)(void*)>(reinterpret_cast<void (*)()>(SipFunction("SipGetInfo")));
    return fn ? fn(info) : FALSE;
}

namespace {
// The panel's state record (SIPINFO) and its "shown" flag.
struct SipInfo {
    DWORD cbSize = sizeof(SipInfo);
    DWORD fdwFlags = 0;
    RECT rcVisibleDesktop{}, rcSipRect{};
    DWORD dwImDataSize = 0;
    void* pvImData = nullptr;
};
constexpr DWORD kSipOn = 1;
}  // namespace

bool OpenSip(BOOL& wasShown) {
    if (GetGlobalData().m_nShowSIP == 0) return false;
    SipInfo info;
    wasShown = DynSipGetInfo(&info) && (info.fdwFlags & kSipOn) ? TRUE : FALSE;
    DynSipShowIM(kSipOn);
    return true;
}

void CloseSip(BOOL wasShown) {
    if (GetGlobalData().m_nShowSIP != 0 && !wasShown) DynSipShowIM(0);
}

CString GetObjectName(const CObject* object) {
    // The families put the holder beside CObject, so a cross cast finds it.
    if (const auto* holder = dynamic_cast<const CObjectNameHolder*>(object)) return holder->m_strName;
    return CString();
}
