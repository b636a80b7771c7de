// The Windows-path to host-path mapping shared by every file service.
#include "platform/platform.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace plat {
namespace {

struct RootState {
    std::mutex lock;
    std::string override;  // guarded by lock
};

RootState& RootSetting() {
    static RootState* state = new RootState;  // usable before main and after exit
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

// Listings of the folders that lookups ignoring case had to read. A start
// looks names up in the same few folders again and again (the section
// files' lower-case names, the default log folder), so a listing is kept
// while its folder is unchanged: same device, inode and modification time.
// A listing read less than a time granularity after the folder's last
// change is not trusted, since a change within the same tick could leave
// the time as it was: such a folder is read again on each lookup until its
// time lies clearly before a reading.
struct FolderListing {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
    std::vector<std::pair<std::u16string, std::string>> names;  // in the folder's order
};

struct ListingCache {
    std::mutex lock;
    std::unordered_map<std::string, FolderListing> folders;  // trusted listings only
};

ListingCache& Listings() {
    static ListingCache* cache = new ListingCache;  // usable before main and after exit
    return *cache;
}

constexpr size_t kMaxListings = 64;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether a folder changed at `mtime` is surely unchanged since `readAt`:
// file systems with whole-second times (FAT, ext3) stamp to 2 s, others to
// the kernel's tick (a few ms).
bool TimeBefore(const timespec& mtime, const timespec& readAt) {
    const long long margin = mtime.tv_nsec == 0 ? 2000000000LL : 50000000LL;
    const long long m = mtime.tv_sec * 1000000000LL + mtime.tv_nsec;
    const long long r = readAt.tv_sec * 1000000000LL + readAt.tv_nsec;
    return m + margin < r;
}

std::string FirstMatch(const std::vector<std::pair<std::u16string, std::string>>& names, const std::string& name) {
    const std::u16string wanted = FromUtf8(name);
    for (const auto& [wide, narrow] : names)
        if (CompareNoCase(wide, wanted) == 0) return narrow;
    return {};
}

// The entry of `dir` whose name equals `name` ignoring case (the first in
// the folder's order), or empty.
std::string FindNoCase(const std::string& dir, const std::string& name) {
    const std::string folder = dir.empty() ? "/" : dir;
    timespec readAt{};
    clock_gettime(CLOCK_REALTIME, &readAt);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) return {};
    ListingCache& cache = Listings();
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        auto it = cache.folders.find(folder);
        if (it != cache.folders.end()) {
            const FolderListing& l = it->second;
            if (l.dev == st.st_dev && l.ino == st.st_ino && SameTime(l.mtime, st.st_mtim))
                return FirstMatch(l.names, name);
            cache.folders.erase(it);
        }
    }
    DIR* d = opendir(folder.c_str());
    if (!d) return {};
    FolderListing listing;
    listing.dev = st.st_dev;
    listing.ino = st.st_ino;
    listing.mtime = st.st_mtim;
    while (dirent* e = readdir(d)) listing.names.emplace_back(FromUtf8(e->d_name), e->d_name);
    closedir(d);
    std::string found = FirstMatch(listing.names, name);
    if (TimeBefore(st.st_mtim, readAt)) {
        std::lock_guard<std::mutex> guard(cache.lock);
        if (cache.folders.size() >= kMaxListings) cache.folders.clear();
        cache.folders[folder] = std::move(listing);
    }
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

}  // namespace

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
    size_t verified = 0;  // leading components known to exist as written
    std::vector<std::string> parts;
    size_t start = 0;
    bool drive = p.size() >= 2 && p[1] == u':' && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'));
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
            missing = true;  // nothing below a missing component can exist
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
        if (name == ".." || name == ".") return {};  // not resolvable without the folder
        tail = tail.empty() ? name : name + "/" + tail;
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
}

}  // namespace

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

}  // namespace plat
