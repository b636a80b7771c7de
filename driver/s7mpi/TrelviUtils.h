// Small utility units of the driver: the exception family, owners of
// registry keys with typed value access and a sub-key walk, string and
// UTF-8 helpers, XML files over tinyxml2, the flash write-protection switch
// and the three file-system operations the MPI service files need.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace TrelviUtils {

// Thrown by value, caught by reference; one message each.
class Exception {
public:
    explicit Exception(std::u16string message) : m_message(std::move(message)) {}
    virtual ~Exception() = default;
    const std::u16string& Message() const { return m_message; }

private:
    std::u16string m_message;
};

class FlashNotWritableException : public Exception {
public:
    using Exception::Exception;
};

namespace Registry {

class RegistryException : public Exception {
public:
    using Exception::Exception;
};

// Owns one open key; the opening throws, so a key that failed to open is
// never held.
class Key {
public:
    static Key Open(HKEY root, const std::u16string& subkey);
    static Key Create(HKEY root, const std::u16string& subkey, DWORD createOptions);
    Key(Key&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
    Key& operator=(Key&&) = delete;
    Key(const Key&) = delete;
    ~Key();
    HKEY Handle() const { return m_handle; }

private:
    explicit Key(HKEY handle) : m_handle(handle) {}
    HKEY m_handle;
};

void SetDword(const Key& key, const std::u16string& name, DWORD value);
// REG_SZ with its terminating NUL.
void SetString(const Key& key, const std::u16string& name, const std::u16string& text);
// With a sub-key name, the sub-key is opened first (failure: false).
bool ValueExists(const Key& key, const std::u16string& subkeyName, const std::u16string& valueName);
// The raw value into buffer (not empty; grown once when too small).
void QueryValue(const Key& key, const std::u16string& name, std::vector<uint8_t>& buffer, DWORD& size, DWORD& type);
std::u16string GetString(const Key& key, const std::u16string& name);
DWORD GetDword(const Key& key, const std::u16string& name);
void CheckString(const Key& key, const std::u16string& name, const std::u16string& expected);
void CheckDword(const Key& key, const std::u16string& name, DWORD expected);

class SubkeyIterator {
public:
    explicit SubkeyIterator(const Key& key);
    bool IsValid() const { return m_valid; }
    std::u16string Next();

private:
    void Enumerate();
    const Key& m_key;
    DWORD m_index = 0;
    char16_t m_buffer[260] = {};
    std::u16string m_current;
    bool m_valid = false;
};

}  // namespace Registry

namespace Xml {

class XmlException : public Exception {
public:
    using Exception::Exception;
};

// A configuration of the service is a few hundred bytes.
inline constexpr size_t kMaxDocumentBytes = 1u << 20;
// Throws XmlException with why the file cannot be used.
void LoadDocument(tinyxml2::XMLDocument& document, const std::u16string& path);
void SaveDocument(tinyxml2::XMLDocument& document, const std::u16string& path);
std::u16string GetAttribute(const tinyxml2::XMLElement& element, const char* name);

}  // namespace Xml

namespace IO {
// The folder part of a Windows path, without its last separator.
std::u16string GetDirectoryPart(const std::u16string& path);
bool IsDirectory(const std::u16string& path);
// Creates the folder and its parents; false when it could not be made.
// (The platform's CreateDirectory macro takes the plain name.)
bool CreateDirectoryTree(const std::u16string& path);
}  // namespace IO

// The panel's flash volume has no write protection here: both switches
// succeed without doing anything.
void UnprotectFlash();
void ProtectFlash();

// Only ASCII letters fold.
bool EqualsNoCase(const std::u16string& a, const std::u16string& b);
// Invalid UTF-8 throws Exception "Invalid UTF-8" where plat::FromUtf8 would
// put U+FFFD: text that is not UTF-8 is refused, not repaired.
std::u16string Utf8ToWide(const std::string& text);
// Single-byte upper-casing in place.
void ToUpper(std::string& text);

}  // namespace TrelviUtils
