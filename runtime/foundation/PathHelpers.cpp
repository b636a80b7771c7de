// Path, file comparison and wildcard helpers.
#include "platform/platform.h"

#include "runtime/foundation/PathHelpers.h"

#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/win32/Unicode.h"

#include <algorithm>
#include <vector>

namespace {

size_t LastSeparator(const std::u16string& s) {
    const size_t back = s.rfind(u'\\');
    return back != std::u16string::npos ? back : s.rfind(u'/');
}

}  // namespace

CString GetPathFolder(const CString& path) {
    const std::u16string& s = path.Str();
    const size_t sep = LastSeparator(s);
    return sep == std::u16string::npos ? path : CString(s.substr(0, sep + 1));
}

CString SplitFilePath(const CString& path, CString& extension, CString& name) {
    std::u16string s = path.Str();
    extension = CString();
    const size_t dot = s.rfind(u'.');
    if (dot != std::u16string::npos) {
        extension = CString(s.substr(dot + 1));
        s.resize(dot);
    }
    const size_t sep = LastSeparator(s);
    if (sep == std::u16string::npos) {
        name = CString(s);
        return CString();
    }
    name = CString(s.substr(sep + 1));
    return CString(s.substr(0, sep + 1));
}

void ResolveProjectPath(const CString& base, CString& path) {
    const std::u16string& s = path.Str();
    if (s.size() >= 1 && s[0] == u'\\' && (s.size() < 2 || s[1] != u'\\')) return;  // absolute on the device
    for (size_t i = s.size(); i-- > 0;) {
        const bool colon = s[i] == u':';
        const bool doubleBack = s[i] == u'\\' && i > 0 && s[i - 1] == u'\\';
        if (!colon && !doubleBack) continue;
        const size_t first = s.find(u':');
        if (first == std::u16string::npos) return;  // network path
        const std::u16string& b = base.Str();
        const size_t cut = b.find(u'\\', 1);
        const std::u16string root = cut == std::u16string::npos ? b : b.substr(0, cut);
        path = CString(root + s.substr(first + 1));
        return;
    }
    if (!base.IsEmpty() && base.GetLength() < 260) path = GetPathFolder(base) + path;
}

CString FreeFileName(const CString& path) {
    auto taken = [](const CString& p) { return GetFileAttributesW(p.GetString()) != INVALID_FILE_ATTRIBUTES; };
    if (!taken(path)) return path;
    // The extension starts at the name's last '.', not the first character.
    const int slash = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
    const int dot = path.ReverseFind(u'.');
    const bool extension = dot > slash + 1;
    const CString stem = extension ? path.Left(dot) : path, tail = extension ? path.Mid(dot) : CString();
    for (unsigned n = 2;; ++n) {
        CString candidate;
        candidate.Format(u"%s_%u%s", stem.GetString(), n, tail.GetString());
        if (!taken(candidate) || n == 0xFFFFFFFFu) return candidate;
    }
}

BOOL IsFolderWritable(const CString& folder) {
    std::u16string probe = folder.Str();
    if (!probe.empty() && probe.back() != u'\\' && probe.back() != u'/') probe += u'\\';
    probe += u"~TEST.DAT~";
    CFile f;
    if (!f.Open(probe.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive)) return FALSE;
    f.Abort();
    try {
        CFile::Remove(probe.c_str());
    } catch (CException* e) {
        e->Delete();
    }
    return TRUE;
}

BOOL FilesDiffer(const CString& first, const CString& second) {
    CFile a, b;
    if (!a.Open(first.GetString(), CFile::modeRead | CFile::shareDenyWrite) ||
        !b.Open(second.GetString(), CFile::modeRead | CFile::shareDenyWrite))
        return TRUE;
    try {
        if (a.GetLength() != b.GetLength()) return TRUE;
        if (a.GetLength() == 0) return FALSE;
        std::vector<char> ba(4096), bb(4096);
        for (;;) {
            const UINT na = a.Read(ba.data(), 4096);
            const UINT nb = b.Read(bb.data(), 4096);
            if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) return TRUE;
            if (na < 4096) return FALSE;
        }
    } catch (CException* e) {
        e->Delete();
        return TRUE;
    }
}

namespace {

bool Match(const char16_t* t, const char16_t* p) {
    for (; *p; ++p) {
        if (*p == u'*') {
            while (p[1] == u'*') ++p;
            for (const char16_t* rest = t;; ++rest) {
                if (Match(rest, p + 1)) return true;
                if (!*rest) return false;
            }
        }
        if (!*t) return false;
        const char16_t c = plat::ToUpper(*t);
        if (*p == u'?') {
            ++t;
            continue;
        }
        if (*p == u'[') {
            bool hit = false;
            ++p;
            for (;;) {
                if (!*p) return false;  // set without its ']'
                if (*p == u']') break;
                if (p[1] == u'-') {
                    if (!p[2] || p[2] == u']') return false;  // range without its upper bound
                    hit = hit || (c >= p[0] && c <= p[2]);
                    p += 3;
                } else {
                    hit = hit || c == *p;
                    ++p;
                }
            }
            if (!hit) return false;
            ++t;
            continue;
        }
        if (plat::ToUpper(*p) != c) return false;
        ++t;
    }
    return *t == 0;
}

}  // namespace

BOOL WildcardMatch(const CString& text, const CString& pattern) {
    return Match(text.GetString(), pattern.GetString()) ? TRUE : FALSE;
}

bool IsProjectResourceName(const CString& name, bool folders) {
    if (name.IsEmpty() || name.GetLength() > 255) return false;
    int partStart = 0;
    for (int i = 0; i <= name.GetLength(); ++i) {
        const char16_t c = i < name.GetLength() ? name[i] : u'\\';
        if (c == u'\\' || c == u'/') {
            if (i < name.GetLength() && !folders) return false;
            const CString part = name.Mid(partStart, i - partStart);
            CString trimmed = part;
            trimmed.Trim();
            // An empty part is a leading separator (a path from the root) or
            // a doubled one; "." and ".." leave the folder they name.
            if (trimmed.IsEmpty() || trimmed == u"." || trimmed == u"..") return false;
            partStart = i + 1;
            continue;
        }
        if (c < 0x20 || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|')
            return false;
    }
    return true;
}
