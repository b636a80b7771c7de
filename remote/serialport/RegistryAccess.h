// The utility library's registry helpers as the driver carries them: every
// failure throws a RegistryException with a fixed text.
#pragma once

#include "platform/platform.h"

#include <string>
#include <vector>

namespace TrelviUtils::Registry {

class RegistryException {
public:
    explicit RegistryException(std::u16string message) : m_message(std::move(message)) {}
    const std::u16string& Message() const { return m_message; }

private:
    std::u16string m_message;
};

struct QueryResult {
    DWORD type = 0;
    DWORD size = 0;
};

void OpenSubKey(HKEY& out, HKEY parent, const std::u16string& name);
bool ValueExists(HKEY root, const std::u16string& subKey, const std::u16string& value);
void QueryValue(HKEY key, const std::u16string& value, std::vector<BYTE>& buffer, QueryResult& result);
DWORD QueryTypedValue(DWORD expectedType, HKEY key, const std::u16string& value, std::vector<BYTE>& buffer);
void ReadStringValue(std::vector<BYTE>& buffer, HKEY key, const std::u16string& value, std::u16string& out);
void ReadString(HKEY key, const std::u16string& value, std::u16string& out);

}  // namespace TrelviUtils::Registry
