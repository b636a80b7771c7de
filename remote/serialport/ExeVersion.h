// The version of an executable from its version resource: the record
// "VS_VERSION_INFO" (6-byte header, UTF-16 key, fixed information on a
// 4-byte boundary), found in the file where the build placed it.
#pragma once

#include "platform/platform.h"

#include <string>
#include <vector>

namespace repository {

struct ExeVersion {
    DWORD major = 0, minor = 0, build = 0, revision = 0, reserved = 0;
};

class ExeResourcesException {
public:
    explicit ExeResourcesException(std::u16string message) : m_message(std::move(message)) {}
    const std::u16string& Message() const { return m_message; }

private:
    std::u16string m_message;
};

class ExeResources {
public:
    explicit ExeResources(const std::u16string& path);
    ExeVersion GetFixedVersion() const;

private:
    std::vector<BYTE> m_resource;
};

ExeVersion GetExeVersion(const std::u16string& path);
ExeVersion TryGetExeVersion(const std::u16string& path);
std::u16string FormatVersion(const ExeVersion& version);

}  // namespace repository
