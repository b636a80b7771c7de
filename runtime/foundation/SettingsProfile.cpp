// The settings file reader: Settings/<section>/<key> of the XML settings
// file beside the program, then the registry profile of the application,
// then the caller's default.
#include "platform/platform.h"

#include "runtime/foundation/SettingsProfile.h"

#include "platform/markup/Markup.h"
#include "platform/win32/Registry.h"
#include "runtime/foundation/GlobalData.h"

#include <cctype>
#include <string>
#include <vector>

namespace {

// Far beyond any real settings file: a larger one is damaged or hostile and
// would hold memory and the start for long.
constexpr ULONGLONG kMaxSettingsFile = 16u << 20;

// Reads the whole file; false when it cannot be opened or read, or is larger
// than the bound (said once, with its name).
bool ReadWholeFile(const std::u16string& path, std::string* bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bytes->clear();
    DWORD high = 0;
    const DWORD low = GetFileSize(h, &high);
    // Joins both halves of the size. With the low half alone, a file of exactly 4 GB would count
    // as 0 bytes and pass the bound.
    const ULONGLONG size = (ULONGLONG(high) << 32) | low;
    // A file of exactly 16777216 bytes is still read; one byte more is refused.
    if (size > kMaxSettingsFile) {
        CloseHandle(h);
        CString line;
        line.Format(u"The settings file '%s' has %llu bytes, more than the %llu a settings file may have: it is not "
                    u"read, the defaults are used",
                    path.c_str(), static_cast<unsigned long long>(size),
                    static_cast<unsigned long long>(kMaxSettingsFile));
        GetGlobalData().LogSystemText(line, LOG_COLOUR_ALARM);
        return false;
    }
    // The size only reserves memory. The loop below goes by what ReadFile delivers, and a
    // successful read of 0 bytes marks the end.
    bytes->reserve(size_t(size));
    char buf[8192];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) {
            CloseHandle(h);
            return false;
        }
        if (got == 0) break;
        bytes->append(buf, got);
    }
    CloseHandle(h);
    return true;
}

// The stored forms of XML files: UTF-16 LE with its byte-order mark, or 8-bit
// text whose declaration names the encoding (ISO-8859-1 unless it says UTF-8).
std::u16string DecodeXml(const std::string& bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // An odd last byte is dropped: 7 bytes give (7 - 2) / 2 = 2 characters. The low byte comes
        // first, and the casts to unsigned char keep bytes from 0x80 up from being sign-extended
        // into the high half.
        std::u16string text((bytes.size() - 2) / 2, u'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                            (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
        return text;
    }
    std::string_view body(bytes);
    // The UTF-8 mark settles the encoding before any declaration is looked at, and is cut off so
    // that it does not become part of the text.
    if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") return plat::FromUtf8(body.substr(3));
    const size_t declEnd = body.find("?>");
    // Without a "?>" the declaration is empty, so the text falls through to ISO-8859-1.
    std::string decl(body.substr(0, declEnd == std::string_view::npos ? 0 : declEnd));
    // Lower case lets one search find both "UTF-8" and "utf-8".
    for (char& c : decl) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (decl.find("utf-8") != std::string::npos) return plat::FromUtf8(body);
    return plat::FromLatin1(body);
}

// "%u" of the runtime library: leading blanks, an optional sign, decimal digits
// taken modulo 2^32; false when no digit follows.
bool ScanUnsigned(const CString& text, UINT* value) {
    const std::u16string& s = text.Str();
    size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || (s[i] >= u'\t' && s[i] <= u'\r'))) ++i;
    bool negative = false;
    // The sign is only remembered here and applied at the end modulo 2^32: "-5" gives 4294967291,
    // which a caller gets back as -5 by casting to int.
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    if (i >= s.size() || s[i] < u'0' || s[i] > u'9') return false;
    uint32_t v = 0;
    // Stops at the first character that is no digit, so "12abc" gives 12. The unsigned arithmetic
    // wraps: "4294967297" gives 1.
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) v = v * 10u + static_cast<uint32_t>(s[i] - u'0');
    *value = negative ? 0u - v : v;
    return true;
}

}  // namespace

CSettingsProfile::CSettingsProfile() = default;
CSettingsProfile::~CSettingsProfile() = default;

void CSettingsProfile::SetSettingsFilePath(const std::u16string& windowsPath) {
    std::lock_guard guard(m_fileLock);
    m_settingsPath = windowsPath;
    // The next lookup reads the new file; nothing is opened here.
    m_parsed = false;
    m_doc.reset();
}

// Without a set path, the program's own path in lower case with ".exe" replaced by ".ini":
// "C:\App\Tool.exe" gives "c:\app\tool.ini". Takes no lock itself, because ParseSettingsFile calls
// it while the lookup already holds m_fileLock.
std::u16string CSettingsProfile::GetSettingsFilePath() const {
    if (!m_settingsPath.empty()) return m_settingsPath;
    char16_t module[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::u16string path(module, n);
    plat::MakeLower(path);
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, u".exe") == 0) path.resize(path.size() - 4);
    return path + u".ini";
}

void CSettingsProfile::ParseSettingsFile() {
    // Set before the attempt, so a missing or malformed file is tried once and not at every
    // lookup. SetSettingsFilePath clears it again.
    m_parsed = true;
    m_doc.reset();
    std::string bytes;
    if (!ReadWholeFile(GetSettingsFilePath(), &bytes)) return;
    auto doc = std::make_unique<CMarkup>();
    if (!doc->SetDoc(DecodeXml(bytes).c_str())) return;
    // Stored only after a successful parse; a null m_doc therefore means there is no usable file,
    // and lookups go on to the registry.
    m_doc = std::move(doc);
}

// Call with m_fileLock held, and keep it while using the result: the pointer is the shared
// document, positioned on the key, and another lookup would move it.
CMarkup* CSettingsProfile::FindKey(const char16_t* section, const char16_t* key) {
    if (!m_parsed) ParseSettingsFile();
    if (!m_doc) return nullptr;
    CMarkup& xml = *m_doc;
    // The document remembers where the last lookup ended, so each search has to start again from
    // the top.
    xml.ResetPos();
    if (!xml.FindElem(u"Settings") || !xml.IntoElem() || !xml.FindElem(section) || !xml.IntoElem() ||
        !xml.FindElem(key))
        return nullptr;
    return &xml;
}

UINT CSettingsProfile::GetProfileInt(const char16_t* section, const char16_t* key, int defaultValue) {
    std::unique_lock guard(m_fileLock);
    if (CMarkup* xml = FindKey(section, key)) {
        UINT v = 0;
        // A key that is in the file but holds no number gives the caller's default; the registry
        // is not asked.
        return ScanUnsigned(xml->GetData(), &v) ? v : static_cast<UINT>(defaultValue);
    }
    // The lock guards only the document, so it is released before the registry is read.
    guard.unlock();
    return GetRegistryProfileInt(section, key, defaultValue);
}

CString CSettingsProfile::GetProfileString(const char16_t* section, const char16_t* key, const char16_t* defaultValue) {
    std::unique_lock guard(m_fileLock);
    // A key found in the file wins even when its text is empty. The text is taken before the guard
    // releases the document.
    if (CMarkup* xml = FindKey(section, key)) return xml->GetData();
    guard.unlock();
    return GetRegistryProfileString(section, key, defaultValue);
}

namespace {
// The registry key "Key", the application "App" and the section "Main" give
// "Software\Key\App\Main".
std::u16string ProfileSubKey(const CString& registryKey, const CString& appName, const char16_t* section) {
    return u"Software\\" + registryKey.Str() + u"\\" + appName.Str() + u"\\" + section;
}
}  // namespace

UINT CSettingsProfile::GetRegistryProfileInt(const char16_t* section, const char16_t* key, int defaultValue) const {
    // With no registry key set, the registry is left out and the default is returned.
    if (m_registryKey.IsEmpty()) return static_cast<UINT>(defaultValue);
    DWORD v = 0;
    const std::u16string sub = ProfileSubKey(m_registryKey, m_appName, section);
    if (plat::RegGetDword(HKEY_CURRENT_USER, sub.c_str(), key, &v) == ERROR_SUCCESS) return v;
    return static_cast<UINT>(defaultValue);
}

CString CSettingsProfile::GetRegistryProfileString(const char16_t* section, const char16_t* key,
                                                   const char16_t* defaultValue) const {
    if (!m_registryKey.IsEmpty()) {
        std::u16string v;
        const std::u16string sub = ProfileSubKey(m_registryKey, m_appName, section);
        if (plat::RegGetString(HKEY_CURRENT_USER, sub.c_str(), key, &v) == ERROR_SUCCESS) return CString(v);
    }
    return CString(defaultValue);
}

CSettingsProfile& GetSettingsProfile() {
    // Made at the first call; C++ guarantees a single construction even when several threads make
    // that call at once.
    static CSettingsProfile profile;
    return profile;
}
