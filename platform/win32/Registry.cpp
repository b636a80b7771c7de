// The registry in one XML file. The whole tree lives in memory behind one
// lock; every change rewrites the file through the crash-safe writer, so a
// crash loses at most the change being made. A file that does not parse is
// kept aside as ".bad" and the registry starts empty.
#include "platform/platform.h"

#include "platform/win32/RegularFile.h"

#include <sys/stat.h>
#include <time.h>

#include <tinyxml2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace plat {
namespace {

// Limit in UTF-16 units on one key name, not on a whole path: SplitPath applies it to each part a
// caller names, and ReadKey treats a longer name in the file as damage.
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;

// One value, held as the raw bytes the caller set, whatever its type. A REG_SZ keeps its
// terminating NUL in data and a REG_DWORD keeps its four bytes low byte first; WriteKey picks a
// readable form only when it can be turned back into the same bytes.
struct RegValue {
    // Empty for the value a caller names with null or "" (see NameOf).
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// A key in memory. The parent's list and the open handles share ownership, so a node taken out of
// the tree stays valid for the handles that still point at it, and deleted tells them so.
struct RegKeyNode {
    std::u16string name;
    // AddSub keeps this order; RegEnumKeyExW indexes straight into it.
    std::vector<std::shared_ptr<RegKeyNode>> subkeys;  // in name order ignoring case
    std::vector<RegValue> values;  // in the order first set
    // Not written to the file: after a load a subkey carries the time of the load, and a root
    // stays at zero until one of its values or direct subkeys is changed or deleted.
    FILETIME lastWrite{};
    // Set for good by MarkDeleted; Resolve then refuses each handle to this node with
    // ERROR_KEY_DELETED.
    bool deleted = false;
};

// What an opened key's HKEY refers to in the handle table. It holds the node itself rather than a
// path, so using the handle needs no second walk from the root.
class KeyObject : public KernelObject {
public:
    const char* KindName() const override { return "RegKey"; }
    std::shared_ptr<RegKeyNode> node;
};

// The order is fixed by the predefined handles: entry i belongs to handle 0x80000000 + i, so
// 0x80000002 is HKEY_LOCAL_MACHINE. The names are also the "name" attributes of the top-level keys
// in the file.
const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

// The single tree of the process. The lock guards the roots, each node below them and loaded;
// pointers into a node's values may be used only while it is held.
struct Store {
    std::mutex lock;
    bool loaded = false;
    std::shared_ptr<RegKeyNode> roots[4];
};

Store& TheStore() {
    static Store* store = new Store;  // outlives static destructors
    return *store;
}

FILETIME Now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return UnixTimeToFileTime(ts.tv_sec, ts.tv_nsec);
}

// Marks the whole subtree, since a handle may be open on a key far below the one being removed and
// would otherwise go on changing a detached node.
void MarkDeleted(RegKeyNode& node) {
    node.deleted = true;
    for (auto& k : node.subkeys) MarkDeleted(*k);
}

// Looks at direct children only and ignores case. The result shares ownership, so it outlives a
// later change to the parent's list.
std::shared_ptr<RegKeyNode> FindSub(const RegKeyNode& parent, std::u16string_view name) {
    for (auto& k : parent.subkeys)
        if (CompareNoCase(k->name, name) == 0) return k;
    return nullptr;
}

// Adds without looking for an equal name, so callers must have had null from FindSub first. It
// changes memory only; saving is left to the caller.
std::shared_ptr<RegKeyNode> AddSub(RegKeyNode& parent, std::u16string name) {
    auto node = std::make_shared<RegKeyNode>();
    node->name = std::move(name);
    node->lastWrite = Now();
    // The first position whose name is not less than the new one, which keeps the list sorted: "b"
    // goes between "A" and "C".
    auto pos = std::lower_bound(parent.subkeys.begin(), parent.subkeys.end(), node,
                                [](const auto& a, const auto& b) { return CompareNoCase(a->name, b->name) < 0; });
    parent.subkeys.insert(pos, node);
    return node;
}

// The pointer leads into the key's vector: adding or erasing a value there makes it invalid, so it
// must be used under the store lock and before such a change.
RegValue* FindValue(RegKeyNode& key, std::u16string_view name) {
    for (auto& v : key.values)
        if (CompareNoCase(v.name, name) == 0) return &v;
    return nullptr;
}

// --- the file -------------------------------------------------------------

std::string Hex(const BYTE* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        // High half first: the byte 0x4a becomes "4a".
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// The inverse of Hex, also taking upper-case digits. On failure out may hold the bytes decoded so
// far, so callers must look at the result first.
bool Unhex(const char* text, std::vector<BYTE>* out) {
    out->clear();
    size_t n = std::strlen(text);
    // Two digits make a byte; an odd count cannot be whole.
    if (n % 2) return false;
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < n; i += 2) {
        int hi = val(text[i]), lo = val(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    return true;
}

// Text that survives an XML attribute and UTF-8 unchanged.
bool PlainText(std::u16string_view s) {
    for (char16_t c : s)
        if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) return false;
    return true;
}

// Pairs the bytes low byte first, so 41 00 gives "A". An odd last byte is left out; callers that
// care check the length beforehand.
std::u16string BytesToText(const std::vector<BYTE>& data) {
    std::u16string s(data.size() / 2, u'\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return s;
}

// The inverse of BytesToText. With terminate it adds the two zero bytes that stored strings end
// with; names are encoded without them.
std::vector<BYTE> TextToBytes(std::u16string_view s, bool terminate) {
    std::vector<BYTE> out;
    for (char16_t c : s) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    if (terminate) {
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

// Writes either "name" or, for text XML would not carry unchanged, "namehex" with the UTF-16
// bytes. GetName reads the same two forms, so the pair must change together.
void SetName(tinyxml2::XMLElement* e, const std::u16string& name) {
    if (PlainText(name))
        e->SetAttribute("name", ToUtf8(name).c_str());
    else
        e->SetAttribute("namehex", Hex(TextToBytes(name, false).data(), name.size() * 2).c_str());
}

bool GetName(const tinyxml2::XMLElement* e, std::u16string* name) {
    if (const char* n = e->Attribute("name")) {
        *name = FromUtf8(n);
        return true;
    }
    std::vector<BYTE> bytes;
    const char* h = e->Attribute("namehex");
    // A name is made of whole two-byte units, so three bytes, for example, are damage.
    if (!h || !Unhex(h, &bytes) || bytes.size() % 2) return false;
    *name = BytesToText(bytes);
    return true;
}

// Writes a key's values and then its subkeys, each level recursing into the next. The element for
// the key itself is made by the caller: Save for the roots, this function for the others.
void WriteKey(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* parent, const RegKeyNode& key) {
    for (const RegValue& v : key.values) {
        auto* e = doc.NewElement("value");
        SetName(e, v.name);
        e->SetAttribute("type", static_cast<unsigned>(v.type));
        bool done = false;
        // The short text form is only for data that is whole UTF-16 units with a final NUL. A
        // string stored without its NUL goes out as hex, because ReadKey always adds one to "text"
        // and would change the data.
        if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && v.data.size() >= 2 && v.data.size() % 2 == 0) {
            std::u16string text = BytesToText(v.data);
            if (text.back() == 0) {
                // One NUL is removed, as ReadKey puts one back. With two at the end, the first
                // stays in text, PlainText refuses it and the value is written as hex.
                text.pop_back();
                if (PlainText(text)) {
                    e->SetAttribute("text", ToUtf8(text).c_str());
                    done = true;
                }
            }
        } else if (v.type == REG_DWORD && v.data.size() == 4) {
            // The bytes 01 02 00 00 give 0x0201, written as 513. The top byte is widened before
            // the shift, since it could otherwise run into the sign bit of an int.
            DWORD d = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<DWORD>(v.data[3]) << 24);
            e->SetAttribute("dword", static_cast<unsigned>(d));
            done = true;
        }
        // The form that fits everything else: other types, a REG_DWORD that is not four bytes
        // long, and empty data, which becomes an empty attribute.
        if (!done) e->SetAttribute("hex", Hex(v.data.data(), v.data.size()).c_str());
        parent->InsertEndChild(e);
    }
    for (const auto& k : key.subkeys) {
        auto* e = doc.NewElement("key");
        SetName(e, k->name);
        WriteKey(doc, e, *k);
        parent->InsertEndChild(e);
    }
}

// Fills key from the children of an element. False means damage at some depth, and key may then be
// half filled; EnsureLoaded throws the whole tree away in that case.
bool ReadKey(const tinyxml2::XMLElement* from, RegKeyNode& key) {
    for (auto* e = from->FirstChildElement(); e; e = e->NextSiblingElement()) {
        std::u16string name;
        if (!GetName(e, &name)) return false;
        if (std::strcmp(e->Name(), "key") == 0) {
            // These are the rules the calls keep for keys, checked again because the file can be
            // edited by hand. Two names that differ only in case count as duplicates, as the
            // second could never be found.
            if (name.empty() || name.size() > kMaxKeyName || FindSub(key, name)) return false;
            // The new node is in its parent's list before its content is read, and that list keeps
            // it alive through the recursion.
            if (!ReadKey(e, *AddSub(key, name))) return false;
        } else if (std::strcmp(e->Name(), "value") == 0) {
            RegValue v;
            v.name = name;
            unsigned type = 0;
            // Without a type the bytes mean nothing, so a missing one is damage, as is a second
            // value of the same name.
            if (e->QueryUnsignedAttribute("type", &type) != tinyxml2::XML_SUCCESS || FindValue(key, name)) return false;
            v.type = type;
            unsigned d = 0;
            // Whichever of the three forms is present decides the data; the type is taken as
            // written and not compared with it.
            if (const char* t = e->Attribute("text")) {
                v.data = TextToBytes(FromUtf8(t), true);
            } else if (e->QueryUnsignedAttribute("dword", &d) == tinyxml2::XML_SUCCESS) {
                // Split low byte first, the order WriteKey joins them in: 513 becomes 01 02 00 00.
                v.data = {BYTE(d), BYTE(d >> 8), BYTE(d >> 16), BYTE(d >> 24)};
            } else if (const char* h = e->Attribute("hex")) {
                if (!Unhex(h, &v.data)) return false;
            } else {
                return false;
            }
            key.values.push_back(std::move(v));
        } else {
            return false;
        }
    }
    return true;
}

// Starts four empty roots. Nodes of an earlier tree are marked first, so that handles into it
// report a deleted key instead of working on data that is no longer saved.
void ResetRoots(Store& s) {
    for (int i = 0; i < 4; ++i) {
        if (s.roots[i]) MarkDeleted(*s.roots[i]);
        s.roots[i] = std::make_shared<RegKeyNode>();
        s.roots[i]->name = FromUtf8(kRootNames[i]);
    }
}

// Far beyond any real settings tree; a larger file is not read.
constexpr size_t kMaxRegistryFile = 16u << 20;

// Loads the file on first use. Caller holds the store lock.
void EnsureLoaded(Store& s) {
    if (s.loaded) return;
    // Set before reading, so a missing or unreadable file is tried once and not again on each
    // call, until ReloadRegistry clears the flag.
    s.loaded = true;
    ResetRoots(s);
    std::string path = RegistryFilePath();
    struct stat st;
    // Only a file that does not exist is passed over in silence; other failures go on to
    // ReadRegularFile, whose cause is printed.
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return;  // no registry yet
    std::string text, cause;
    if (!ReadRegularFile(path, kMaxRegistryFile, &text, &cause)) {
        // Left where it is: the next save puts a file in its place.
        std::fprintf(stderr, "registry: %s %s; starting empty\n", path.c_str(), cause.c_str());
        return;
    }
    tinyxml2::XMLDocument doc;
    bool ok = doc.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS;
    const tinyxml2::XMLElement* top = ok ? doc.FirstChildElement("registry") : nullptr;
    ok = top != nullptr;
    for (auto* e = top ? top->FirstChildElement() : nullptr; ok && e; e = e->NextSiblingElement()) {
        // Each top-level element must be a "key" with one of the four root names; anything else
        // counts as damage. A root that is absent simply stays empty.
        int idx = -1;
        const char* n = e->Attribute("name");
        for (int i = 0; i < 4 && n; ++i)
            if (std::strcmp(n, kRootNames[i]) == 0) idx = i;
        ok = idx >= 0 && std::strcmp(e->Name(), "key") == 0 && ReadKey(e, *s.roots[idx]);
    }
    if (!ok) {
        std::string bad = path + ".bad";
        std::fprintf(stderr, "registry: %s is damaged; kept as %s, starting empty\n", path.c_str(), bad.c_str());
        std::rename(path.c_str(), bad.c_str());
        // Drops what ReadKey had already added before it met the damage, so a half-read tree is
        // never used.
        ResetRoots(s);
    }
}

// Writes the whole tree. Caller holds the store lock.
LONG Save(Store& s) {
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration());
    auto* top = doc.NewElement("registry");
    top->SetAttribute("version", 1);
    doc.InsertEndChild(top);
    for (int i = 0; i < 4; ++i) {
        auto* e = doc.NewElement("key");
        e->SetAttribute("name", kRootNames[i]);
        WriteKey(doc, e, *s.roots[i]);
        top->InsertEndChild(e);
    }
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // WriteFileAtomic is given a Windows path here, so the host path is turned back into one.
    std::u16string target = ToWindowsPath(RegistryFilePath());
    // CStrSize counts the closing NUL, which does not belong in the file.
    if (!WriteFileAtomic(target, printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1))) {
        std::fprintf(stderr, "registry: cannot write %s (error %u)\n", RegistryFilePath().c_str(),
                     static_cast<unsigned>(GetLastError()));
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

// The node a key handle names. Caller holds the store lock.
LONG Resolve(Store& s, HKEY h, std::shared_ptr<RegKeyNode>* out) {
    EnsureLoaded(s);
    ULONG_PTR v = reinterpret_cast<ULONG_PTR>(h);
    // The predefined roots are fixed numbers and not entries in the handle table: 0x80000001 gives
    // roots[1].
    if (v >= 0x80000000u && v <= 0x80000003u) {
        *out = s.roots[v - 0x80000000u];
        return ERROR_SUCCESS;
    }
    // The cast turns away live handles of another kind, such as a process.
    auto obj = std::dynamic_pointer_cast<KeyObject>(LookupHandle(reinterpret_cast<HANDLE>(h)));
    if (!obj) return ERROR_INVALID_HANDLE;
    // The handle itself is still open and has to be closed; only the key behind it is gone.
    if (obj->node->deleted) return ERROR_KEY_DELETED;
    *out = obj->node;
    return ERROR_SUCCESS;
}

// Splits "a\b" into "a" and "b". A null or empty path gives no parts and success, which means the
// key of the handle itself.
LONG SplitPath(LPCWSTR path, std::vector<std::u16string>* parts) {
    parts->clear();
    if (!path) return ERROR_SUCCESS;
    std::u16string_view p(path);
    if (!p.empty() && p[0] == u'\\') return ERROR_BAD_PATHNAME;
    size_t i = 0;
    while (i < p.size()) {
        size_t j = p.find(u'\\', i);
        if (j == std::u16string_view::npos) j = p.size();
        if (j == i) return ERROR_BAD_PATHNAME;  // "a\\b"
        if (j - i > kMaxKeyName) return ERROR_INVALID_PARAMETER;
        parts->emplace_back(p.substr(i, j - i));
        // Steps over the backslash. After a trailing one i equals the size and the loop ends, so
        // "a\" is read as "a".
        i = j + 1;
    }
    return ERROR_SUCCESS;
}

HKEY NewKeyHandle(std::shared_ptr<RegKeyNode> node) {
    auto obj = std::make_shared<KeyObject>();
    obj->node = std::move(node);
    return reinterpret_cast<HKEY>(RegisterHandle(std::move(obj)));
}

// Follows sub down from the key of h without creating anything. On failure *out may hold a key
// part of the way down, so it counts only with ERROR_SUCCESS.
LONG Walk(Store& s, HKEY h, LPCWSTR sub, std::shared_ptr<RegKeyNode>* out) {
    LONG rc = Resolve(s, h, out);
    if (rc != ERROR_SUCCESS) return rc;
    std::vector<std::u16string> parts;
    if ((rc = SplitPath(sub, &parts)) != ERROR_SUCCESS) return rc;
    for (auto& part : parts) {
        auto next = FindSub(**out, part);
        if (!next) return ERROR_FILE_NOT_FOUND;
        *out = next;
    }
    return ERROR_SUCCESS;
}

// Serves the usual two calls: one with null lpData to learn the size, one to fetch the data. The
// type is given even when the data does not fit.
LONG CopyData(const RegValue& v, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (lpType) *lpType = v.type;
    DWORD need = static_cast<DWORD>(v.data.size());
    if (!lpcbData) return lpData ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    if (!lpData) {
        *lpcbData = need;
        return ERROR_SUCCESS;
    }
    // Nothing is copied in part: with 4 bytes of room for 6 bytes of data, the caller gets
    // ERROR_MORE_DATA and the figure 6.
    if (*lpcbData < need) {
        *lpcbData = need;
        return ERROR_MORE_DATA;
    }
    std::copy(v.data.begin(), v.data.end(), lpData);
    *lpcbData = need;
    return ERROR_SUCCESS;
}

std::u16string NameOf(LPCWSTR name) { return name ? std::u16string(name) : std::u16string(); }

// The value `name` of the key below h, and that key; the store's lock is held.
LONG WalkToValue(Store& s, HKEY h, LPCWSTR sub, LPCWSTR name, std::shared_ptr<RegKeyNode>& key, RegValue** out) {
    LONG rc = Walk(s, h, sub, &key);
    if (rc != ERROR_SUCCESS) return rc;
    *out = FindValue(*key, NameOf(name));
    return *out ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// A name into a caller's buffer of *cch characters (NUL included); *cch
// becomes its length without the NUL.
LONG CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD cch) {
    // "abc" needs *cch to be at least 4 and sets it to 3. When the room is too small, neither the
    // buffer nor *cch is touched, so the caller does not learn the length needed.
    if (name.size() + 1 > *cch) return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *cch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Keys have no class: an empty one where the caller asks for it.
void NoClass(LPWSTR lpClass, LPDWORD lpcchClass) {
    if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = 0;
    if (lpcchClass) *lpcchClass = 0;
}

}  // namespace

std::string RegistryFilePath() { return DataRoot() + "/registry.xml"; }

// Makes the next call read the file again. Keys opened before this report ERROR_KEY_DELETED from
// now on, even if the file still has them, so callers must open them again; the predefined roots
// go on working.
void ReloadRegistry() {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    for (auto& r : s.roots)
        if (r) MarkDeleted(*r);
    s.loaded = false;
}

// Reads one value in a single step, without opening a handle. value is written only on success, so
// a default put there beforehand survives a failure, and it may be null to test only that a proper
// value exists.
LONG RegGetDword(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValueName, DWORD* value) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<RegKeyNode> key;
    RegValue* v = nullptr;
    LONG rc = WalkToValue(s, hKey, lpSubKey, lpValueName, key, &v);
    if (rc != ERROR_SUCCESS) return rc;
    if (v->type != REG_DWORD) return ERROR_DATATYPE_MISMATCH;
    // RegSetValueExW does not compare type and size, so a REG_DWORD of another length can be
    // stored and has to be caught before the four bytes are read.
    if (v->data.size() != 4) return ERROR_INVALID_DATA;
    if (value) *value = v->data[0] | (v->data[1] << 8) | (v->data[2] << 16) | (static_cast<DWORD>(v->data[3]) << 24);
    return ERROR_SUCCESS;
}

LONG RegGetString(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValueName, std::u16string* value) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<RegKeyNode> key;
    RegValue* v = nullptr;
    LONG rc = WalkToValue(s, hKey, lpSubKey, lpValueName, key, &v);
    if (rc != ERROR_SUCCESS) return rc;
    if (v->type != REG_SZ && v->type != REG_EXPAND_SZ) return ERROR_DATATYPE_MISMATCH;
    // Requires whole units and a final NUL, the last two bytes both zero. An empty string is
    // therefore two zero bytes and passes.
    if (v->data.size() % 2 || v->data.size() < 2 || v->data[v->data.size() - 1] || v->data[v->data.size() - 2])
        return ERROR_INVALID_DATA;
    std::u16string text = BytesToText(v->data);
    // The closing NUL is part of the stored data but not of the returned string.
    text.pop_back();
    if (value) *value = std::move(text);
    return ERROR_SUCCESS;
}

}  // namespace plat

using plat::RegKeyNode;

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    plat::Store& s = plat::TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<RegKeyNode> key;
    LONG rc = plat::Walk(s, hKey, lpSubKey, &key);
    if (rc != ERROR_SUCCESS) return rc;
    *phkResult = plat::NewKeyHandle(key);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY phkResult,
                     LPDWORD lpdwDisposition) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    plat::Store& s = plat::TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<RegKeyNode> key;
    // Goes through Resolve and FindSub rather than Walk, which would stop at the first missing
    // part.
    LONG rc = plat::Resolve(s, hKey, &key);
    if (rc != ERROR_SUCCESS) return rc;
    std::vector<std::u16string> parts;
    // The path is checked as a whole before the loop, so a malformed one creates no keys.
    if ((rc = plat::SplitPath(lpSubKey, &parts)) != ERROR_SUCCESS) return rc;
    bool created = false;
    for (auto& part : parts) {
        auto next = plat::FindSub(*key, part);
        if (!next) {
            // Each missing part is created on the way: with "A" present, "A\B\C" adds B and C, and
            // one save after the loop covers both.
            next = plat::AddSub(*key, part);
            created = true;
        }
        key = next;
    }
    // Merely opening existing keys writes nothing. When the save fails, the caller gets the error
    // and no handle.
    if (created && (rc = plat::Save(s)) != ERROR_SUCCESS) return rc;
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *phkResult = plat::NewKeyHandle(key);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    if (lpReserved) return ERROR_INVALID_PARAMETER;
    plat::Store& s = plat::TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<RegKeyNode> key;
    LONG rc = plat::Resolve(s, hKey, &key);
    if (rc != ERROR_SUCCESS) return rc;
    plat::RegValue* v = plat::FindValue(*key, plat::NameOf(lpValueName));
    if (!v) return ERROR_FILE_NOT_FOUND;
    return plat::CopyData(*v, lpType, lpData, lpcbData);
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    // Null data with a size of zero is allowed and stores an empty value.
    if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
    std::u16string name = plat::NameOf(lpValueName);
    if (name.size() > plat::kMaxValueName) return ERROR_INVALID_PARAMETER;
    plat::Store& s = plat::TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<RegKeyNode> key;
    LONG rc = plat::Resolve(s, hKey, &key);
    if (rc != ERROR_SUCCESS) return rc;
    plat::RegValue* v = plat::FindValue(*key, name);
    if (!v) {
        // The type and data are placeholders filled in just below. The pointer to the new element
        // stays good because nothing more is added in this call.
        key->values.push_back(plat::RegValue{name, 0, {}});
        v = &key->values.back();
    }
    // An existing value keeps its place in the list and the spelling of its first name; only type
    // and data are replaced.
    v->type = dwType;
    v->data.assign(lpData, lpData + cbData);
    key->lastWrite = plat::Now();
    return plat::Save(s);
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    plat::Store& s = plat::TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<RegKeyNode> key;
    LONG rc = plat::Resolve(s, hKey, &key);
    if (rc != ERROR_SUCCESS) return rc;
    std::u16string name = plat::NameOf(lpValueName);
    auto it = std::find_if(key->values.begin(), key->values.end(),
                           [&](const plat::RegValue& v) { return plat::CompareNoCase(v.name, name) == 0; });
    if (it == key->values.end()) return ERROR_FILE_NOT_FOUND;
    // Later values move up by one, so a caller that deletes while counting an index upwards in
    // RegEnumValueW would skip one.
    key->values.erase(it);
    key->lastWrite = plat::Now();
    return plat::Save(s);
}

// Removes the named key together with everything below it, then saves once.
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    if (!lpSubKey || !*lpSubKey) return ERROR_INVALID_PARAMETER;  // a key cannot delete itself
    plat::Store& s = plat::TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<RegKeyNode> parent;
    LONG rc = plat::Resolve(s, hKey, &parent);
    if (rc != ERROR_SUCCESS) return rc;
    std::vector<std::u16string> parts;
    if ((rc = plat::SplitPath(lpSubKey, &parts)) != ERROR_SUCCESS) return rc;
    if (parts.empty()) return ERROR_INVALID_PARAMETER;
    // Stops one part short, at the parent: for "A\B\C" it ends at B, and C is looked up there.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        parent = plat::FindSub(*parent, parts[i]);
        if (!parent) return ERROR_FILE_NOT_FOUND;
    }
    auto victim = plat::FindSub(*parent, parts.back());
    if (!victim) return ERROR_FILE_NOT_FOUND;
    // Handles open on the key or below it keep their nodes alive, so the mark is what makes them
    // fail afterwards.
    plat::MarkDeleted(*victim);
    parent->subkeys.erase(std::find(parent->subkeys.begin(), parent->subkeys.end(), victim));
    parent->lastWrite = plat::Now();
    return plat::Save(s);
}

// The index counts in the sorted order of subkeys, so creating or deleting a key between calls can
// shift it. ERROR_NO_MORE_ITEMS is the normal end of a loop.
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                   LPDWORD lpcchClass, LPFILETIME lpftLastWriteTime) {
    if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
    plat::Store& s = plat::TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<RegKeyNode> key;
    LONG rc = plat::Resolve(s, hKey, &key);
    if (rc != ERROR_SUCCESS) return rc;
    if (dwIndex >= key->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    const auto& sub = key->subkeys[dwIndex];
    if ((rc = plat::CopyName(sub->name, lpName, lpcchName)) != ERROR_SUCCESS) return rc;
    plat::NoClass(lpClass, lpcchClass);
    if (lpftLastWriteTime) *lpftLastWriteTime = sub->lastWrite;
    return ERROR_SUCCESS;
}

// The index follows the order in which values were first set. The name is copied first, so with
// ERROR_MORE_DATA from CopyData the name is already in place, while a name that does not fit stops
// before type and data.
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (!lpValueName || !lpcchValueName || lpReserved) return ERROR_INVALID_PARAMETER;
    plat::Store& s = plat::TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<RegKeyNode> key;
    LONG rc = plat::Resolve(s, hKey, &key);
    if (rc != ERROR_SUCCESS) return rc;
    if (dwIndex >= key->values.size()) return ERROR_NO_MORE_ITEMS;
    const plat::RegValue& v = key->values[dwIndex];
    if ((rc = plat::CopyName(v.name, lpValueName, lpcchValueName)) != ERROR_SUCCESS) return rc;
    return plat::CopyData(v, lpType, lpData, lpcbData);
}

// Each output is optional. The longest name leaves out the NUL, so for a maximum of 7 a caller
// needs room for 8 characters in the enumeration calls.
LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                      LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor, LPFILETIME lpftLastWriteTime) {
    if (lpReserved) return ERROR_INVALID_PARAMETER;
    plat::Store& s = plat::TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<RegKeyNode> key;
    LONG rc = plat::Resolve(s, hKey, &key);
    if (rc != ERROR_SUCCESS) return rc;
    plat::NoClass(lpClass, lpcchClass);
    // The "max length" figures are in characters without the NUL, the data
    // figure in bytes.
    DWORD maxSub = 0, maxName = 0, maxData = 0;
    for (auto& k : key->subkeys) maxSub = std::max<DWORD>(maxSub, static_cast<DWORD>(k->name.size()));
    for (auto& v : key->values) {
        maxName = std::max<DWORD>(maxName, static_cast<DWORD>(v.name.size()));
        maxData = std::max<DWORD>(maxData, static_cast<DWORD>(v.data.size()));
    }
    if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(key->subkeys.size());
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxSub;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
    if (lpcValues) *lpcValues = static_cast<DWORD>(key->values.size());
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = key->lastWrite;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
    ULONG_PTR v = reinterpret_cast<ULONG_PTR>(hKey);
    // The predefined roots hold no entry in the handle table, so there is nothing to release and
    // they stay usable.
    if (v >= 0x80000000u && v <= 0x80000003u) return ERROR_SUCCESS;
    // Checks the kind first, so that a handle to some other object is refused and not closed here.
    // A key that was deleted still passes, since only its handle matters.
    if (!plat::LookupHandleAs<plat::KeyObject>(reinterpret_cast<HANDLE>(hKey))) return ERROR_INVALID_HANDLE;
    CloseHandle(reinterpret_cast<HANDLE>(hKey));
    return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY hKey) {
    // Every change is already on disk; this only checks the handle.
    plat::Store& s = plat::TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<RegKeyNode> key;
    return plat::Resolve(s, hKey, &key);
}
