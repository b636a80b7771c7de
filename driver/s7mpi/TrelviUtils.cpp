// The driver's utility units: registry wrappers, XML files, strings and the
// file-system operations of the MPI service files.
#include "platform/platform.h"

#include "driver/s7mpi/TrelviUtils.h"

#include "platform/win32/File.h"
#include "platform/win32/RegularFile.h"

#include <tinyxml2.h>

#include <cctype>
#include <cstdio>

namespace TrelviUtils {
namespace Registry {

// Gives the driver registry access, XML loading and saving, folder operations and text helpers.
// Failed registry reads and writes and unusable XML end in exceptions of one family, while the
// existence checks and the folder creation answer with a bool. Registry work starts with Key::Open
// or Key::Create, whose result closes its handle when destroyed. The typed getters go through
// QueryValue and then test the type, and the check functions build on the getters.
Key Key::Open(HKEY root, const std::u16string& subkey) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, subkey.c_str(), 0, 0, &h) != ERROR_SUCCESS) throw RegistryException(u"Cannot open subkey");
    return Key(h);
}

Key Key::Create(HKEY root, const std::u16string& subkey, DWORD createOptions) {
    HKEY h = nullptr;
    DWORD disposition = 0;
    // An existing key is opened rather than replaced. The disposition, which tells the two cases
    // apart, is not passed on, so callers cannot see whether the key is new.
    if (RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, createOptions, 0, nullptr, &h, &disposition) != ERROR_SUCCESS)
        throw RegistryException(u"Cannot open subkey");
    return Key(h);
}

Key::~Key() {
    // A moved-from Key holds null, so the handle is closed once, by its last owner.
    if (m_handle) RegCloseKey(m_handle);
}

void SetDword(const Key& key, const std::u16string& name, DWORD value) {
    if (RegSetValueExW(key.Handle(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) !=
        ERROR_SUCCESS)
        throw RegistryException(u"Cannot set the given registry value");
}

void SetString(const Key& key, const std::u16string& name, const std::u16string& text) {
    // The size is in bytes and includes the NUL: a text of three characters is stored as 2 * (3 +
    // 1) = 8 bytes.
    if (RegSetValueExW(key.Handle(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       DWORD(2 * (text.size() + 1))) != ERROR_SUCCESS)
        throw RegistryException(u"Cannot set the given registry value");
}

bool ValueExists(const Key& key, const std::u16string& subkeyName, const std::u16string& valueName) {
    HKEY h = key.Handle();
    HKEY sub = nullptr;
    // Without a sub-key name the value is looked up in key itself, whose handle stays the
    // caller's; only a sub-key opened here is closed again.
    if (!subkeyName.empty()) {
        if (RegOpenKeyExW(h, subkeyName.c_str(), 0, 0, &sub) != ERROR_SUCCESS) return false;
        h = sub;
    }
    DWORD type = 0;
    bool exists = RegQueryValueExW(h, valueName.c_str(), nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS;
    if (sub) RegCloseKey(sub);
    return exists;
}

void QueryValue(const Key& key, const std::u16string& name, std::vector<uint8_t>& buffer, DWORD& size, DWORD& type) {
    // With a null data pointer the query would succeed and report a size without delivering bytes,
    // so the buffer must not be empty.
    if (buffer.empty()) buffer.resize(50);
    size = DWORD(buffer.size());
    LONG r = RegQueryValueExW(key.Handle(), name.c_str(), nullptr, &type, buffer.data(), &size);
    // size now holds the bytes needed: a value of 120 bytes grows the buffer from 50 to 120.
    // Should the value grow again before the second call, that call's error ends in the exception.
    // The buffer never shrinks, so only size tells how much of it is valid.
    if (r == ERROR_MORE_DATA) {
        buffer.resize(size);
        size = DWORD(buffer.size());
        r = RegQueryValueExW(key.Handle(), name.c_str(), nullptr, &type, buffer.data(), &size);
    }
    if (r != ERROR_SUCCESS) throw RegistryException(u"Cannot query the given registry value");
}

std::u16string GetString(const Key& key, const std::u16string& name) {
    std::vector<uint8_t> buffer(50, 0);
    DWORD size = 0, type = 0;
    QueryValue(key, name, buffer, size, type);
    if (type != REG_SZ) throw RegistryException(u"Unexpected value type");
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(buffer[2 * i] | (buffer[2 * i + 1] << 8));
    // A registry string may be stored with or without its NUL, so one is removed only when
    // present.
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

DWORD GetDword(const Key& key, const std::u16string& name) {
    std::vector<uint8_t> buffer(50, 0);
    DWORD size = 0, type = 0;
    QueryValue(key, name, buffer, size, type);
    if (type != REG_DWORD) throw RegistryException(u"Unexpected value type");
    // The buffer starts with 50 bytes and never shrinks, so these four exist whatever size came
    // back.
    return DWORD(buffer[0]) | (DWORD(buffer[1]) << 8) | (DWORD(buffer[2]) << 16) | (DWORD(buffer[3]) << 24);
}

void CheckString(const Key& key, const std::u16string& name, const std::u16string& expected) {
    if (GetString(key, name) != expected) throw RegistryException(u"Different string values");
}

void CheckDword(const Key& key, const std::u16string& name, DWORD expected) {
    if (GetDword(key, name) != expected) throw RegistryException(u"Different DWORD values");
}

// The first name is fetched here, so IsValid can be asked before the first Next. The key is held
// by reference and has to outlive the iterator.
SubkeyIterator::SubkeyIterator(const Key& key) : m_key(key) { Enumerate(); }

void SubkeyIterator::Enumerate() {
    DWORD n = 260;
    // Any failure ends the walk, not only the end of the list.
    m_valid = RegEnumKeyExW(m_key.Handle(), m_index, m_buffer, &n, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::u16string SubkeyIterator::Next() {
    m_buffer[259] = 0;
    // The name is copied out before the look-ahead overwrites the buffer. Call Next only while
    // IsValid holds; since the walk goes by index, adding or deleting sub-keys meanwhile can shift
    // the names.
    m_current = m_buffer;
    ++m_index;
    Enumerate();
    return m_current;
}

}  // namespace Registry

namespace Xml {

void LoadDocument(tinyxml2::XMLDocument& document, const std::u16string& path) {
    // A FIFO or a device in the file's place is refused rather than waited
    // on, and a file far larger than any configuration is not read.
    std::string bytes, cause;
    if (!plat::ReadRegularFile(plat::MapPath(path), kMaxDocumentBytes, &bytes, &cause))
        throw XmlException(plat::FromUtf8(cause));
    const tinyxml2::XMLError r = document.Parse(bytes.data(), bytes.size());
    if (r != tinyxml2::XML_SUCCESS)
        throw XmlException(u"it is not valid XML (" + plat::FromUtf8(document.ErrorName()) + u")");
    // A text with nothing but a comment parses without error, hence the separate check; after a
    // normal return RootElement is not null.
    if (!document.RootElement()) throw XmlException(u"it has no root element");
}

void SaveDocument(tinyxml2::XMLDocument& document, const std::u16string& path) {
    // As every file the system writes: whole or not at all, never through a
    // link or into a FIFO in its place (the new file is renamed over it).
    tinyxml2::XMLPrinter printer(nullptr, false);
    document.Print(&printer);
    // CStrSize counts the terminating NUL, which must not reach the file.
    if (!plat::WriteFileAtomic(path, printer.CStr(), size_t(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0)))
        throw XmlException(u"Generic Exception");
}

std::u16string GetAttribute(const tinyxml2::XMLElement& element, const char* name) {
    const char* value = element.Attribute(name);
    // A missing attribute throws, while an empty one comes back as an empty string.
    if (!value)
        throw XmlException(u"the element '" + plat::FromUtf8(element.Name()) + u"' has no attribute '" +
                           plat::FromUtf8(name) + u"'");
    return Utf8ToWide(value);
}

}  // namespace Xml

namespace IO {

std::u16string GetDirectoryPart(const std::u16string& path) {
    size_t p = path.find_last_of(u"\\/");
    return p == std::u16string::npos ? std::u16string() : path.substr(0, p);
}

bool IsDirectory(const std::u16string& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    // The invalid value has all bits set and would pass the directory test alone.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateDirectoryTree(const std::u16string& path) {
    if (path.empty() || IsDirectory(path)) return true;
    std::u16string parent = GetDirectoryPart(path);
    // Parents come first: for a\b\c the calls make a, then a\b, then the folder itself. The result
    // is not needed here, as the last line decides.
    if (!parent.empty() && parent != path && !IsDirectory(parent)) CreateDirectoryTree(parent);
    // The second look accepts a folder that another process made in the meantime, or one the
    // recursion already made for a path ending in a separator.
    return CreateDirectoryW(path.c_str(), nullptr) || IsDirectory(path);
}

}  // namespace IO

void UnprotectFlash() {}
void ProtectFlash() {}

bool EqualsNoCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    // tolower is defined only for values that fit an unsigned char (and EOF), so larger characters
    // are compared as they are.
    auto fold = [](char16_t c) { return c < 0x100 ? char16_t(std::tolower(int(c))) : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

std::u16string Utf8ToWide(const std::string& text) {
    if (!plat::IsValidUtf8(text)) throw Exception(u"Invalid UTF-8");
    return plat::FromUtf8(text);
}

void ToUpper(std::string& text) {
    // Without the cast a negative char would be outside the range toupper accepts.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace TrelviUtils
