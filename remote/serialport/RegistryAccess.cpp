// Registry helpers of the utility library.
#include "platform/platform.h"

#include "remote/serialport/RegistryAccess.h"

namespace TrelviUtils::Registry {

void OpenSubKey(HKEY& out, HKEY parent, const std::u16string& name) {
    if (RegOpenKeyExW(parent, name.c_str(), 0, 0, &out) != ERROR_SUCCESS)
        throw RegistryException(u"Cannot open subkey '" + name + u"'");
}

bool ValueExists(HKEY root, const std::u16string& subKey, const std::u16string& value) {
    HKEY key = root;
    if (!subKey.empty() && RegOpenKeyExW(root, subKey.c_str(), 0, 0, &key) != ERROR_SUCCESS) return false;
    const bool exists = RegQueryValueExW(key, value.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    if (key != root) RegCloseKey(key);
    return exists;
}

void QueryValue(HKEY key, const std::u16string& value, std::vector<BYTE>& buffer, QueryResult& result) {
    DWORD size = DWORD(buffer.size());
    LONG r = RegQueryValueExW(key, value.c_str(), nullptr, &result.type, buffer.data(), &size);
    if (r == ERROR_MORE_DATA) {
        buffer.resize(size);
        r = RegQueryValueExW(key, value.c_str(), nullptr, &result.type, buffer.data(), &size);
    }
    if (r != ERROR_SUCCESS) throw RegistryException(u"Cannot query the given registry value");
    result.size = size;
}

DWORD QueryTypedValue(DWORD expectedType, HKEY key, const std::u16string& value, std::vector<BYTE>& buffer) {
    QueryResult result;
    QueryValue(key, value, buffer, result);
    if (result.type != expectedType) throw RegistryException(u"Unexpected value type");
    return result.size;
}

void ReadStringValue(std::vector<BYTE>& buffer, HKEY key, const std::u16string& value, std::u16string& out) {
    const DWORD size = QueryTypedValue(REG_SZ, key, value, buffer);
    out.clear();
    for (DWORD i = 0; i + 1 < size && i + 1 < buffer.size(); i += 2) {
        const char16_t c = char16_t(buffer[i] | (buffer[i + 1] << 8));
        if (!c) break;
        out += c;
    }
}

void ReadString(HKEY key, const std::u16string& value, std::u16string& out) {
    std::vector<BYTE> buffer(50);
    ReadStringValue(buffer, key, value, out);
}

}  // namespace TrelviUtils::Registry
