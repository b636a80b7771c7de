// The Windows-path to host-path mapping shared by every file service.
#include "platform/platform.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace plat {
namespace {

struct RootState {
    std::mutex lock;
    std::string override; // guarded by lock
};

RootState& RootSetting() {
    static RootState* state = new RootState; // usable before main and after exit
    return *state;
}

std::string TrimTrailingSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// The entry of `dir` whose name equals `name` ignoring case, or empty. The
// folder is read each time: a cache would go stale as other programs create
// and rename files.
std::string FindNoCase(const std::string& dir, const std::string& name) {
    DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
    if (!d) return {};
    std::u16string wanted = FromUtf8(name);
    std::string found;
    while (dirent* e = readdir(d)) {
        if (CompareNoCase(FromUtf8(e->d_name), wanted) == 0) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

std::vector<std::string> SplitHost(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

} // namespace

std::string ProgramFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "/";
    std::string exe(buf, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : exe.substr(0, slash);
}

std::string DataRoot() {
    {
        std::lock_guard<std::mutex> guard(plat::RootSetting().lock);
        if (!plat::RootSetting().override.empty()) return plat::RootSetting().override;
    }
    const char* env = std::getenv("SHMI_ROOT");
    if (env && *env) return TrimTrailingSlashes(env);
    return ProgramFolder();
}

void SetDataRoot(std::string_view hostFolder) {
    std::lock_guard<std::mutex> guard(plat::RootSetting().lock);
    plat::RootSetting().override = TrimTrailingSlashes(std::string(hostFolder));
}

bool MapPath(std::u16string_view windowsPath, std::string* hostPath) {
    std::u16string p(windowsPath);
    for (char16_t& c : p)
        if (c == u'/') c = u'\\';
    if (p.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\') {
        // Network shares and device namespaces have no local meaning here.
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }

    std::string base;
    size_t verified = 0; // leading components known to exist as written
    std::vector<std::string> parts;
    size_t start = 0;
    bool drive = p.size() >= 2 && p[1] == u':' &&
                 ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'));
    if (drive) {
        base = DataRoot();
        start = 2;
    } else if (p[0] == u'\\') {
        base = DataRoot();
    } else {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) {
            SetLastErrorFromErrno(errno);
            return false;
        }
        base = "/";
        parts = SplitHost(cwd);
        verified = parts.size();
    }

    size_t i = start;
    while (i <= p.size()) {
        size_t j = p.find(u'\\', i);
        if (j == std::u16string::npos) j = p.size();
        std::u16string_view comp(p.data() + i, j - i);
        if (comp == std::u16string_view(u"..")) {
            // Clamped at the root, as the platform does for "\..".
            if (!parts.empty()) parts.pop_back();
            if (verified > parts.size()) verified = parts.size();
        } else if (!comp.empty() && comp != std::u16string_view(u".")) {
            parts.push_back(ToUtf8(comp));
        }
        i = j + 1;
    }

    std::string cur = base;
    bool missing = false;
    for (size_t k = 0; k < parts.size(); ++k) {
        std::string exact = Join(cur, parts[k]);
        if (k < verified || missing) {
            cur = std::move(exact);
            continue;
        }
        struct stat st;
        if (lstat(exact.c_str(), &st) == 0) {
            cur = std::move(exact);
            continue;
        }
        std::string other = FindNoCase(cur, parts[k]);
        if (!other.empty()) {
            cur = Join(cur, other);
        } else {
            missing = true; // nothing below a missing component can exist
            cur = std::move(exact);
        }
    }
    *hostPath = std::move(cur);
    return true;
}

std::string MapPath(std::u16string_view windowsPath) {
    std::string out;
    if (!MapPath(windowsPath, &out)) return {};
    return out;
}

namespace {

// The real path of an existing path, or of its nearest existing folder with
// the rest appended; empty when not even the root resolves.
std::string ResolveHost(const std::string& path) {
    std::string head = path;
    std::string tail;
    for (;;) {
        if (char* real = realpath(head.c_str(), nullptr)) {
            std::string out(real);
            std::free(real);
            return tail.empty() ? out : (out == "/" ? "/" + tail : out + "/" + tail);
        }
        const size_t slash = head.find_last_of('/');
        if (slash == std::string::npos || head.empty()) return {};
        const std::string name = head.substr(slash + 1);
        if (name == ".." || name == ".") return {}; // not resolvable without the folder
        tail = tail.empty() ? name : name + "/" + tail;
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
}

} // namespace

bool IsBelowDataRoot(std::string_view hostPath) {
    if (hostPath.empty()) return false;
    std::string path(hostPath);
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return false;
        path = std::string(cwd) + "/" + path;
    }
    const std::string root = ResolveHost(DataRoot());
    const std::string real = ResolveHost(path);
    if (root.empty() || real.empty()) return false;
    if (root == "/") return true;
    return real.size() > root.size() && real.compare(0, root.size(), root) == 0 && real[root.size()] == '/';
}

std::u16string ToWindowsPath(std::string_view hostPath) {
    std::string root = DataRoot();
    std::string_view rest;
    if (hostPath == root) return u"\\";
    if (root == "/" && !hostPath.empty() && hostPath[0] == '/') {
        rest = hostPath.substr(1);
    } else if (hostPath.size() > root.size() && hostPath.compare(0, root.size(), root) == 0 &&
               hostPath[root.size()] == '/') {
        rest = hostPath.substr(root.size() + 1);
    } else {
        return FromUtf8(hostPath);
    }
    std::u16string out = u"\\" + FromUtf8(rest);
    for (char16_t& c : out)
        if (c == u'/') c = u'\\';
    return out;
}

} // namespace plat
