// Reading the version resource.
#include "platform/platform.h"

#include "remote/serialport/ExeVersion.h"

#include <cstring>

namespace repository {
namespace {

const char16_t kKey[] = u"VS_VERSION_INFO";

WORD Word16(const BYTE* p) { return WORD(p[0] | (p[1] << 8)); }
DWORD Word32(const BYTE* p) {
    DWORD v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

ExeResources::ExeResources(const std::u16string& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw ExeResourcesException(u"Bad exe given");
    std::vector<BYTE> file(GetFileSize(h, nullptr));
    DWORD got = 0;
    const BOOL ok = file.empty() || ReadFile(h, file.data(), DWORD(file.size()), &got, nullptr);
    CloseHandle(h);
    if (!ok || got != file.size()) throw ExeResourcesException(u"Bad exe given");
    const BYTE* key = reinterpret_cast<const BYTE*>(kKey);
    const size_t keyBytes = sizeof kKey;  // with its terminator
    for (size_t i = 6; i + keyBytes <= file.size(); ++i) {
        if (std::memcmp(&file[i], key, keyBytes) != 0) continue;
        const size_t start = i - 6;
        const WORD length = Word16(&file[start]);
        if (length < 6 + keyBytes || start + length > file.size()) continue;
        m_resource.assign(file.begin() + std::ptrdiff_t(start), file.begin() + std::ptrdiff_t(start + length));
        return;
    }
    throw ExeResourcesException(u"The exe given has no version info resources");
}

ExeVersion ExeResources::GetFixedVersion() const {
    const WORD valueLength = Word16(&m_resource[2]);
    const size_t fixed = (6 + sizeof kKey + 3) & ~size_t(3);
    if (valueLength == 0 || fixed + 52 > m_resource.size())
        throw ExeResourcesException(u"fixed info field not present");
    // The file version follows the signature and the structure version.
    const DWORD high = Word32(&m_resource[fixed + 8]), low = Word32(&m_resource[fixed + 12]);
    ExeVersion v;
    v.major = high >> 16;
    v.minor = high & 0xFFFF;
    v.build = low >> 16;
    v.revision = low & 0xFFFF;
    return v;
}

ExeVersion GetExeVersion(const std::u16string& path) { return ExeResources(path).GetFixedVersion(); }

ExeVersion TryGetExeVersion(const std::u16string& path) {
    try {
        return GetExeVersion(path);
    } catch (...) {
        return ExeVersion();
    }
}

std::u16string FormatVersion(const ExeVersion& v) {
    std::string s = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build);
    if (v.revision) s += "." + std::to_string(v.revision);
    return plat::FromUtf8(s);
}

}  // namespace repository
