// Critical sections, the in-process events, semaphores and mutexes, the
// named objects in shared memory, and the wait functions over all of them.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <unordered_set>
#include <utility>

// ---------------------------------------------------------------------------
// Critical sections

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&cs->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    cs->initialized = true;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_lock(&cs->mutex); }

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return pthread_mutex_trylock(&cs->mutex) == 0; }

void LeaveCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_unlock(&cs->mutex); }

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    if (!cs->initialized) return;
    pthread_mutex_destroy(&cs->mutex);
    cs->initialized = false;
}

namespace plat {

std::mutex& WaitLock() {
    static std::mutex* lock = new std::mutex;  // outlives static destructors
    return *lock;
}

std::mutex& Waitable::StateLock() { return WaitLock(); }

void Waitable::AddWaiter(WaitBlock* w) { m_waiters.push_back(w); }

void Waitable::RemoveWaiter(WaitBlock* w) {
    auto it = std::find(m_waiters.begin(), m_waiters.end(), w);
    if (it != m_waiters.end()) m_waiters.erase(it);
}

void Waitable::NotifyWaiters() {
    for (WaitBlock* w : m_waiters) w->Wake();
}

void Waitable::NotifyOneWaiter() {
    for (WaitBlock* w : m_waiters)
        if (!w->wakeOneSafe) return NotifyWaiters();
    for (WaitBlock* w : m_waiters)
        if (!w->woken.load(std::memory_order_relaxed)) return w->Wake();
    // Every waiter is woken already: the first to look takes the signal.
}

// The waiter leaves its wait block only after it has left every object's
// waiter list under that object's state lock, which the waker holds here:
// the block outlives the wake.
void WaitBlock::Wake() {
    if (woken.exchange(1, std::memory_order_release) == 0)
        syscall(SYS_futex, &woken, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void WaitBlock::AddPulse(Waitable* w) {
    std::lock_guard<std::mutex> guard(m_pulseLock);
    m_pulsed.push_back(w);
}

std::vector<Waitable*> WaitBlock::TakePulses() {
    std::lock_guard<std::mutex> guard(m_pulseLock);
    return std::exchange(m_pulsed, {});
}

namespace {

// A mutex kind that a thread can own, local or shared; the owner's list of
// these is abandoned when the thread ends.
class OwnableMutex {
public:
    virtual ~OwnableMutex() = default;
    virtual void AbandonBy(DWORD tid) = 0;
};

// The mutexes the calling thread owns (each once, whatever its recursion);
// a thread that ends without releasing them abandons them.
struct OwnedList : std::vector<std::shared_ptr<Waitable>> {
    ~OwnedList();
};
thread_local OwnedList t_owned;

// ---------------------------------------------------------------------------
// In-process objects

class LocalEvent final : public Waitable {
public:
    LocalEvent(bool manual, bool initial) : m_manual(manual), m_signaled(initial) {}
    const char* KindName() const override { return "Event"; }
    std::mutex& StateLock() override { return m_lock; }
    bool IsSignaledFor(DWORD) override { return m_signaled; }
    bool Acquire(DWORD) override {
        if (!m_manual) m_signaled = false;
        return false;
    }
    bool WakesOne() const override { return !m_manual; }
    void Set() {
        m_signaled = true;
        if (m_manual)
            NotifyWaiters();
        else
            NotifyOneWaiter();
    }
    void Reset() { m_signaled = false; }
    void Pulse() {
        for (WaitBlock* w : Waiters()) {
            w->AddPulse(this);
            w->Wake();  // woken: a set that follows wakes another waiter
            if (!m_manual) break;
        }
        m_signaled = false;
    }

private:
    std::mutex m_lock;
    bool m_manual;
    bool m_signaled;
};

class LocalSemaphore final : public Waitable {
public:
    LocalSemaphore(LONG initial, LONG maximum) : m_count(initial), m_max(maximum) {}
    const char* KindName() const override { return "Semaphore"; }
    std::mutex& StateLock() override { return m_lock; }
    bool IsSignaledFor(DWORD) override { return m_count > 0; }
    bool Acquire(DWORD) override {
        --m_count;
        return false;
    }
    bool Release(LONG n, LONG* previous) {
        if (n <= 0 || n > m_max - m_count) return false;
        if (previous) *previous = m_count;
        m_count += n;
        NotifyWaiters();
        return true;
    }

private:
    std::mutex m_lock;
    LONG m_count;
    LONG m_max;
};

class LocalMutex final : public Waitable, public OwnableMutex, public std::enable_shared_from_this<LocalMutex> {
public:
    const char* KindName() const override { return "Mutex"; }
    std::mutex& StateLock() override { return m_lock; }
    bool IsSignaledFor(DWORD tid) override { return m_owner == 0 || m_owner == tid; }
    bool Acquire(DWORD tid) override {
        if (m_owner == 0) {
            m_owner = tid;
            t_owned.push_back(shared_from_this());
        }
        ++m_recursion;
        bool abandoned = m_abandoned;
        m_abandoned = false;
        return abandoned;
    }
    bool Release(DWORD tid) {
        if (m_owner != tid || m_recursion == 0) return false;
        if (--m_recursion == 0) {
            m_owner = 0;
            Forget();
            NotifyWaiters();
        }
        return true;
    }
    void AbandonBy(DWORD tid) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_owner != tid) return;
        m_owner = 0;
        m_recursion = 0;
        m_abandoned = true;
        NotifyWaiters();
    }

private:
    void Forget() {
        for (auto it = t_owned.begin(); it != t_owned.end(); ++it)
            if (it->get() == this) {
                t_owned.erase(it);
                break;
            }
    }
    std::mutex m_lock;
    DWORD m_owner = 0;
    LONG m_recursion = 0;
    bool m_abandoned = false;
};

// ---------------------------------------------------------------------------
// Named objects in shared memory

enum SharedKind : uint32_t { kEvent = 1, kSemaphore = 2, kMutex = 3 };

constexpr uint32_t kMagic = 0x53594E43;  // "SYNC"
constexpr int kMaxOpeners = 64;

// The record in the shared segment. Fixed-width fields: other processes of
// this program read it.
struct SharedState {
    uint32_t magic;  // written last, when the record is ready
    uint32_t kind;
    pthread_mutex_t lock;
    // Bumped under the lock at every change a waiter may want; waiters sleep
    // on it as a futex outside the lock. A process-shared condition variable
    // cannot serve here: one killed inside its internals leaves its internal
    // lock taken and every other process's wait, time-outs included, hangs.
    uint32_t wakeSeq;
    int32_t manualReset;
    int32_t signaled;
    int32_t count;
    int32_t maxCount;
    int32_t ownerPid;
    int32_t ownerTid;
    int32_t recursion;
    int32_t abandoned;
    // Processes that hold the object open. A record whose openers have all
    // died (a crash) counts as gone, so that a restarted program does not
    // see its own dead instance as "already there".
    int32_t openers[kMaxOpeners];
    // Each opener's start time (clock ticks since boot, 0: unknown): pids
    // are reused within minutes on a busy machine, and a stranger that got
    // a dead opener's pid must not keep the object alive.
    uint64_t openerStarts[kMaxOpeners];
};

// The process's state letter and start time from /proc; false when it
// cannot be read (gone, or no /proc).
bool ReadProcessStat(int32_t pid, char& state, uint64_t& start) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[1024];
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return false;
    buf[n] = 0;
    // The name in brackets may hold spaces and brackets: fields follow the last ')'.
    const char* p = std::strrchr(buf, ')');
    if (!p || p[1] != ' ') return false;
    state = p[2];
    p += 2;
    for (int field = 3; field < 22 && *p; ++p)
        if (*p == ' ') ++field;
    start = std::strtoull(p, nullptr, 10);
    return true;
}

uint64_t ProcessStartTime(int32_t pid) {
    char state = 0;
    uint64_t start = 0;
    return ReadProcessStat(pid, state, start) ? start : 0;
}

// A zombie (killed, not yet reaped by its parent) holds nothing any more.
bool ProcessAlive(int32_t pid) {
    if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH)) return false;
    char state = 0;
    uint64_t start = 0;
    return !ReadProcessStat(pid, state, start) || (state != 'Z' && state != 'X');
}

// The opener of slot i still runs: the same pid and, where known, the same start.
bool OpenerAlive(const SharedState* s, int i) {
    const int32_t pid = s->openers[i];
    if (!ProcessAlive(pid)) return false;
    const uint64_t recorded = s->openerStarts[i];
    if (recorded == 0) return true;
    const uint64_t now = ProcessStartTime(pid);
    return now == 0 || now == recorded;
}

void LockState(SharedState* s) {
    if (pthread_mutex_lock(&s->lock) == EOWNERDEAD) pthread_mutex_consistent(&s->lock);
}

// A state lock is held for a few instructions; one held longer belongs to a
// process stopped inside it (SIGSTOP, a debugger), which only its going on
// or its death frees. No call waits for it past its own time-out, and none
// without one longer than this: it fails with ERROR_TIMEOUT.
constexpr std::chrono::seconds kStateLockGrace{5};

bool LockStateBy(SharedState* s, std::chrono::steady_clock::time_point deadline) {
    // The steady clock is CLOCK_MONOTONIC.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    const int r = pthread_mutex_clocklock(&s->lock, CLOCK_MONOTONIC, &ts);
    if (r == EOWNERDEAD) pthread_mutex_consistent(&s->lock);
    if (r == 0 || r == EOWNERDEAD) return true;
    SetLastError(ERROR_TIMEOUT);
    return false;
}

bool LockStateSoon(SharedState* s) { return LockStateBy(s, std::chrono::steady_clock::now() + kStateLockGrace); }

// Called with the lock held.
void WakeWaiters(SharedState* s) {
    __atomic_add_fetch(&s->wakeSeq, 1, __ATOMIC_RELEASE);
    syscall(SYS_futex, &s->wakeSeq, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

// Releases the lock and sleeps until a wake or the step ends. The sequence
// is read under the lock, so a wake between the unlock and the sleep makes
// the sleep return at once.
void WaitForWake(SharedState* s, std::chrono::nanoseconds step) {
    const uint32_t seq = __atomic_load_n(&s->wakeSeq, __ATOMIC_ACQUIRE);
    pthread_mutex_unlock(&s->lock);
    timespec ts;
    ts.tv_sec = static_cast<time_t>(step.count() / 1000000000);
    ts.tv_nsec = static_cast<long>(step.count() % 1000000000);
    syscall(SYS_futex, &s->wakeSeq, FUTEX_WAIT, seq, &ts, nullptr, 0);
}

std::string ShmName(std::u16string_view name) {
    // The record's layout version is part of the name: a program built with
    // another layout never opens this one's records.
    static const std::string prefix = "/shmi-" + std::to_string(getuid()) + "-s3-";
    std::string utf8 = ToUtf8(name);
    std::string out = prefix;
    if (utf8.size() > 180) {
        out += "h" + std::to_string(std::hash<std::string>{}(utf8));
        return out;
    }
    for (unsigned char c : utf8) {
        if (c == '/' || c == '\\' || c < 0x20) {
            char buf[4];
            snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int32_t OwnPid() { return static_cast<int32_t>(GetCurrentProcessId()); }

class SharedObject final : public Waitable, public OwnableMutex, public std::enable_shared_from_this<SharedObject> {
public:
    SharedObject(std::string shmName, SharedState* s) : m_shmName(std::move(shmName)), m_shared(s) {}
    ~SharedObject() override {
        if (!LockStateSoon(m_shared)) {
            // Its opener slot and any ownership go with this process's end.
            munmap(m_shared, sizeof(SharedState));
            return;
        }
        const int32_t me = OwnPid();
        bool anyone = false;
        for (int i = 0; i < kMaxOpeners; ++i) {
            if (m_shared->openers[i] == me)
                m_shared->openers[i] = 0;
            else if (m_shared->openers[i] != 0 && OpenerAlive(m_shared, i))
                anyone = true;
        }
        if (m_shared->kind == kMutex && m_shared->ownerPid == me) {
            // Ownership dies with the last handle of this process.
            m_shared->ownerPid = 0;
            m_shared->recursion = 0;
            m_shared->abandoned = 1;
            WakeWaiters(m_shared);
        }
        if (!anyone) shm_unlink(m_shmName.c_str());
        pthread_mutex_unlock(&m_shared->lock);
        munmap(m_shared, sizeof(SharedState));
    }
    const char* KindName() const override {
        return m_shared->kind == kEvent ? "Event" : m_shared->kind == kSemaphore ? "Semaphore" : "Mutex";
    }
    uint32_t Kind() const { return m_shared->kind; }
    bool IsShared() const override { return true; }
    bool SharedLock() override { return LockStateSoon(m_shared); }
    void SharedUnlock() override { pthread_mutex_unlock(&m_shared->lock); }

    bool IsSignaledFor(DWORD tid) override {
        switch (m_shared->kind) {
        case kEvent: return m_shared->signaled != 0;
        case kSemaphore: return m_shared->count > 0;
        default:
            if (m_shared->ownerPid == 0) return true;
            if (m_shared->ownerPid == OwnPid()) return static_cast<DWORD>(m_shared->ownerTid) == tid;
            if (!ProcessAlive(m_shared->ownerPid)) {
                m_shared->ownerPid = 0;
                m_shared->recursion = 0;
                m_shared->abandoned = 1;
                return true;
            }
            return false;
        }
    }
    bool Acquire(DWORD tid) override {
        switch (m_shared->kind) {
        case kEvent:
            if (!m_shared->manualReset) m_shared->signaled = 0;
            return false;
        case kSemaphore: --m_shared->count; return false;
        default: {
            if (m_shared->ownerPid == 0) {
                m_shared->ownerPid = OwnPid();
                m_shared->ownerTid = static_cast<int32_t>(tid);
                t_owned.push_back(shared_from_this());
            }
            ++m_shared->recursion;
            bool abandoned = m_shared->abandoned != 0;
            m_shared->abandoned = 0;
            return abandoned;
        }
        }
    }
    DWORD SharedWait(DWORD ms) override {
        using clock = std::chrono::steady_clock;
        const auto deadline = clock::now() + std::chrono::milliseconds(ms);
        const DWORD tid = GetCurrentThreadId();
        const auto lock = [&] {
            if (ms == INFINITE) {
                LockState(m_shared);
                return true;
            }
            return LockStateBy(m_shared, std::max(deadline, clock::now() + kStateLockGrace));
        };
        if (!lock()) return WAIT_TIMEOUT;
        for (;;) {
            if (IsSignaledFor(tid)) {
                bool abandoned = Acquire(tid);
                pthread_mutex_unlock(&m_shared->lock);
                return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
            }
            auto now = clock::now();
            if (ms != INFINITE && now >= deadline) {
                pthread_mutex_unlock(&m_shared->lock);
                return WAIT_TIMEOUT;
            }
            // Wake now and then even without a signal: an owner process that
            // dies holding the mutex signals nobody.
            clock::duration step = std::chrono::milliseconds(100);
            if (ms != INFINITE) step = std::min<clock::duration>(step, deadline - now);
            WaitForWake(m_shared, std::chrono::duration_cast<std::chrono::nanoseconds>(step));
            if (!lock()) return WAIT_TIMEOUT;
        }
    }

    // Each false when the state lock could not be taken (ERROR_TIMEOUT).
    bool Set() {
        if (!LockStateSoon(m_shared)) return false;
        m_shared->signaled = 1;
        WakeWaiters(m_shared);
        pthread_mutex_unlock(&m_shared->lock);
        return true;
    }
    bool Reset() {
        if (!LockStateSoon(m_shared)) return false;
        m_shared->signaled = 0;
        pthread_mutex_unlock(&m_shared->lock);
        return true;
    }
    // 1 released, 0 refused, -1 the state lock could not be taken.
    int Release(LONG n, LONG* previous) {
        if (!LockStateSoon(m_shared)) return -1;
        bool ok = n > 0 && n <= m_shared->maxCount - m_shared->count;
        if (ok) {
            if (previous) *previous = m_shared->count;
            m_shared->count += n;
            WakeWaiters(m_shared);
        }
        pthread_mutex_unlock(&m_shared->lock);
        return ok ? 1 : 0;
    }
    int ReleaseMutex(DWORD tid) {
        if (!LockStateSoon(m_shared)) return -1;
        bool ok =
            m_shared->ownerPid == OwnPid() && static_cast<DWORD>(m_shared->ownerTid) == tid && m_shared->recursion > 0;
        bool freed = false;
        if (ok && --m_shared->recursion == 0) {
            m_shared->ownerPid = 0;
            m_shared->ownerTid = 0;
            freed = true;
            WakeWaiters(m_shared);
        }
        pthread_mutex_unlock(&m_shared->lock);
        if (freed) {
            for (auto it = t_owned.begin(); it != t_owned.end(); ++it)
                if (it->get() == this) {
                    t_owned.erase(it);
                    break;
                }
        }
        return ok ? 1 : 0;
    }
    void AbandonBy(DWORD tid) override {
        // Not taken: the ownership goes with this process's end.
        if (!LockStateSoon(m_shared)) return;
        if (m_shared->ownerPid == OwnPid() && static_cast<DWORD>(m_shared->ownerTid) == tid) {
            m_shared->ownerPid = 0;
            m_shared->recursion = 0;
            m_shared->abandoned = 1;
            WakeWaiters(m_shared);
        }
        pthread_mutex_unlock(&m_shared->lock);
    }

private:
    std::string m_shmName;
    SharedState* m_shared;
};

struct InitialState {
    uint32_t kind;
    int32_t manualReset = 0, signaled = 0, count = 0, maxCount = 0;
};

void InitState(SharedState* s, const InitialState& init) {
    s->kind = init.kind;
    s->manualReset = init.manualReset;
    s->signaled = init.signaled;
    s->count = init.count;
    s->maxCount = init.maxCount;
    s->ownerPid = 0;
    s->ownerTid = 0;
    s->recursion = 0;
    s->abandoned = 0;
    std::fill(std::begin(s->openers), std::end(s->openers), 0);
    std::fill(std::begin(s->openerStarts), std::end(s->openerStarts), 0);
}

void AddOpener(SharedState* s) {
    const int32_t me = OwnPid();
    for (int32_t p : s->openers)
        if (p == me) return;
    static const uint64_t ownStart = ProcessStartTime(me);
    for (int i = 0; i < kMaxOpeners; ++i)
        if (s->openers[i] == 0 || !OpenerAlive(s, i)) {
            s->openers[i] = me;
            s->openerStarts[i] = ownStart;
            return;
        }
}

bool AnyLiveOpener(SharedState* s) {
    for (int i = 0; i < kMaxOpeners; ++i)
        if (s->openers[i] != 0 && s->openers[i] != OwnPid() && OpenerAlive(s, i)) return true;
    return false;
}

// Named objects this process holds open, by name; every handle of one name
// names the same object.
struct NameTable {
    std::mutex lock;
    std::map<std::u16string, std::weak_ptr<SharedObject>> objects;
};

NameTable& Names() {
    static NameTable* t = new NameTable;
    return *t;
}

// Creates (create=true) or opens the named object. Sets *existed when the
// object was there before. Returns null with the last error set on failure.
std::shared_ptr<SharedObject> OpenShared(std::u16string_view name, bool create, const InitialState& init, bool* existed,
                                         uint32_t wantKind) {
    if (name.size() > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    NameTable& t = Names();
    std::lock_guard<std::mutex> guard(t.lock);
    std::u16string key(name);
    if (auto it = t.objects.find(key); it != t.objects.end()) {
        if (auto obj = it->second.lock()) {
            if (obj->Kind() != wantKind) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            *existed = true;
            return obj;
        }
    }
    std::string shm = ShmName(name);
    int fd = -1;
    bool created = false;
    if (create) {
        fd = shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0)
            created = true;
        else if (errno != EEXIST) {
            SetLastErrorFromErrno(errno);
            return nullptr;
        }
    }
    if (fd < 0) {
        fd = shm_open(shm.c_str(), O_RDWR, 0600);
        if (fd < 0) {
            if (errno == ENOENT && create) return OpenShared(name, create, init, existed, wantKind);
            SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(errno));
            return nullptr;
        }
    }
    if (created && ftruncate(fd, sizeof(SharedState)) != 0) {
        SetLastErrorFromErrno(errno);
        close(fd);
        shm_unlink(shm.c_str());
        return nullptr;
    }
    if (!created) {
        // The creator may still be sizing and filling the record.
        struct stat st {};
        for (int i = 0; i < 2000 && fstat(fd, &st) == 0 && st.st_size < static_cast<off_t>(sizeof(SharedState)); ++i)
            usleep(1000);
        if (st.st_size < static_cast<off_t>(sizeof(SharedState))) {
            close(fd);
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
    }
    void* mem = mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mem == MAP_FAILED) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    auto* s = static_cast<SharedState*>(mem);
    if (created) {
        pthread_mutexattr_t ma;
        pthread_mutexattr_init(&ma);
        pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
        pthread_mutex_init(&s->lock, &ma);
        pthread_mutexattr_destroy(&ma);
        s->wakeSeq = 0;
        InitState(s, init);
        AddOpener(s);
        __atomic_store_n(&s->magic, kMagic, __ATOMIC_RELEASE);
        *existed = false;
    } else {
        int i = 0;
        while (__atomic_load_n(&s->magic, __ATOMIC_ACQUIRE) != kMagic && i++ < 2000) usleep(1000);
        if (__atomic_load_n(&s->magic, __ATOMIC_ACQUIRE) != kMagic) {
            munmap(mem, sizeof(SharedState));
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (!LockStateSoon(s)) {
            munmap(mem, sizeof(SharedState));
            return nullptr;
        }
        if (!AnyLiveOpener(s)) {
            // Left behind by processes that died: a fresh object.
            if (!create) {
                pthread_mutex_unlock(&s->lock);
                munmap(mem, sizeof(SharedState));
                SetLastError(ERROR_FILE_NOT_FOUND);
                return nullptr;
            }
            InitState(s, init);
            *existed = false;
        } else if (s->kind != wantKind) {
            pthread_mutex_unlock(&s->lock);
            munmap(mem, sizeof(SharedState));
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        } else {
            *existed = true;
        }
        AddOpener(s);
        pthread_mutex_unlock(&s->lock);
    }
    auto obj = std::make_shared<SharedObject>(shm, s);
    t.objects[key] = obj;
    return obj;
}

// Creates or opens a named object and gives it a handle; the last error is
// ERROR_ALREADY_EXISTS when it was there, 0 otherwise.
HANDLE CreateNamed(LPCWSTR name, const InitialState& init, bool create, bool* existedOut = nullptr) {
    bool existed = false;
    auto obj = OpenShared(std::u16string_view(name), create, init, &existed, init.kind);
    if (!obj) return nullptr;
    if (existedOut) *existedOut = existed;
    HANDLE h = RegisterHandle(obj);
    SetLastError(existed && create ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

}  // namespace

std::vector<bool> NamedObjectsPresent(const std::vector<std::u16string>& names) {
    std::vector<bool> present(names.size(), true);
    // Where shm_open keeps its objects.
    DIR* dir = opendir("/dev/shm");
    if (!dir) return present;
    std::unordered_set<std::string> files;
    while (const dirent* e = readdir(dir)) files.emplace(e->d_name);
    closedir(dir);
    for (size_t i = 0; i < names.size(); ++i) present[i] = files.count(ShmName(names[i]).substr(1)) != 0;
    return present;
}

// For tests: takes the state lock of the named object and keeps it, as a
// process stopped inside it would. False when there is no such object.
bool HoldNamedStateLock(std::u16string_view name) {
    const int fd = shm_open(ShmName(name).c_str(), O_RDWR, 0600);
    if (fd < 0) return false;
    void* mem = mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mem == MAP_FAILED) return false;
    LockState(static_cast<SharedState*>(mem));
    return true;
}

// For tests: whether a process holds the state lock of the named object
// now (one stopped inside it holds it for good).
bool NamedStateLockHeld(std::u16string_view name) {
    const int fd = shm_open(ShmName(name).c_str(), O_RDWR, 0600);
    if (fd < 0) return false;
    void* mem = mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mem == MAP_FAILED) return false;
    auto* s = static_cast<SharedState*>(mem);
    const int r = pthread_mutex_trylock(&s->lock);
    if (r == 0 || r == EOWNERDEAD) {
        if (r == EOWNERDEAD) pthread_mutex_consistent(&s->lock);
        pthread_mutex_unlock(&s->lock);
    }
    munmap(mem, sizeof(SharedState));
    return r == EBUSY;
}

void AbandonOwnedMutexes() {
    const DWORD tid = GetCurrentThreadId();
    std::vector<std::shared_ptr<Waitable>> owned;
    owned.swap(t_owned);
    for (auto& w : owned)
        if (auto* m = dynamic_cast<OwnableMutex*>(w.get())) m->AbandonBy(tid);
}

namespace {
OwnedList::~OwnedList() {
    const DWORD tid = GetCurrentThreadId();
    std::vector<std::shared_ptr<Waitable>> owned;
    owned.swap(*this);
    for (auto& w : owned)
        if (auto* m = dynamic_cast<OwnableMutex*>(w.get())) m->AbandonBy(tid);
}
}  // namespace

}  // namespace plat

using plat::InitialState;

// ---------------------------------------------------------------------------
// Events, semaphores, mutexes

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    if (lpName && *lpName) {
        InitialState init{plat::kEvent};
        init.manualReset = bManualReset ? 1 : 0;
        init.signaled = bInitialState ? 1 : 0;
        return plat::CreateNamed(lpName, init, true);
    }
    HANDLE h = plat::RegisterHandle(std::make_shared<plat::LocalEvent>(bManualReset != 0, bInitialState != 0));
    if (h) SetLastError(ERROR_SUCCESS);
    return h;
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR lpName) {
    if (!lpName || !*lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return plat::CreateNamed(lpName, InitialState{plat::kEvent}, false);
}

namespace {

template <class Local>
bool WithObject(HANDLE h, Local*(&local), plat::SharedObject*(&shared), uint32_t kind,
                std::shared_ptr<plat::KernelObject>& keep) {
    keep = plat::LookupHandle(h);
    local = dynamic_cast<Local*>(keep.get());
    shared = dynamic_cast<plat::SharedObject*>(keep.get());
    if (shared && shared->Kind() != kind) shared = nullptr;
    if (!local && !shared) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

}  // namespace

namespace {

// Sets or resets an event of this process or a shared one.
BOOL ChangeEvent(HANDLE h, void (plat::LocalEvent::*local)(), bool (plat::SharedObject::*shared)()) {
    plat::LocalEvent* e;
    plat::SharedObject* s;
    std::shared_ptr<plat::KernelObject> keep;
    if (!WithObject(h, e, s, plat::kEvent, keep)) return FALSE;
    if (s) {
        if (!(s->*shared)()) return FALSE;
    } else {
        std::lock_guard<std::mutex> guard(e->StateLock());
        (e->*local)();
    }
    return TRUE;
}

}  // namespace

BOOL SetEvent(HANDLE h) { return ChangeEvent(h, &plat::LocalEvent::Set, &plat::SharedObject::Set); }

BOOL ResetEvent(HANDLE h) { return ChangeEvent(h, &plat::LocalEvent::Reset, &plat::SharedObject::Reset); }

BOOL PulseEvent(HANDLE h) {
    plat::LocalEvent* e;
    plat::SharedObject* s;
    std::shared_ptr<plat::KernelObject> keep;
    if (!WithObject(h, e, s, plat::kEvent, keep)) return FALSE;
    if (s) {
        // Waiters of other processes cannot be told apart from late comers.
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(e->StateLock());
    e->Pulse();
    return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (lpName && *lpName) {
        InitialState init{plat::kSemaphore};
        init.count = lInitialCount;
        init.maxCount = lMaximumCount;
        return plat::CreateNamed(lpName, init, true);
    }
    HANDLE h = plat::RegisterHandle(std::make_shared<plat::LocalSemaphore>(lInitialCount, lMaximumCount));
    if (h) SetLastError(ERROR_SUCCESS);
    return h;
}

HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR lpName) {
    if (!lpName || !*lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return plat::CreateNamed(lpName, InitialState{plat::kSemaphore}, false);
}

BOOL ReleaseSemaphore(HANDLE h, LONG lReleaseCount, LPLONG lpPreviousCount) {
    plat::LocalSemaphore* l;
    plat::SharedObject* s;
    std::shared_ptr<plat::KernelObject> keep;
    if (!WithObject(h, l, s, plat::kSemaphore, keep)) return FALSE;
    if (lReleaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool ok;
    if (s) {
        const int released = s->Release(lReleaseCount, lpPreviousCount);
        if (released < 0) return FALSE;
        ok = released > 0;
    } else {
        std::lock_guard<std::mutex> guard(l->StateLock());
        ok = l->Release(lReleaseCount, lpPreviousCount);
    }
    if (!ok) SetLastError(ERROR_TOO_MANY_POSTS);
    return ok ? TRUE : FALSE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
    const DWORD tid = GetCurrentThreadId();
    HANDLE h;
    std::shared_ptr<plat::Waitable> obj;
    bool existed = false;
    if (lpName && *lpName) {
        h = plat::CreateNamed(lpName, InitialState{plat::kMutex}, true, &existed);
        if (!h) return nullptr;
        // An existing mutex is opened, not taken: the creator's ownership
        // request only counts for a new one.
        if (bInitialOwner && !existed) {
            obj = plat::LookupHandleAs<plat::Waitable>(h);
            if (!obj->SharedLock()) {
                CloseHandle(h);
                SetLastError(ERROR_TIMEOUT);
                return nullptr;
            }
            obj->Acquire(tid);
            obj->SharedUnlock();
        }
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return h;
    }
    auto m = std::make_shared<plat::LocalMutex>();
    if (bInitialOwner) {
        std::lock_guard<std::mutex> guard(m->StateLock());
        m->Acquire(tid);
    }
    h = plat::RegisterHandle(m);
    if (h) SetLastError(ERROR_SUCCESS);
    return h;
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR lpName) {
    if (!lpName || !*lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return plat::CreateNamed(lpName, InitialState{plat::kMutex}, false);
}

BOOL ReleaseMutex(HANDLE h) {
    plat::LocalMutex* l;
    plat::SharedObject* s;
    std::shared_ptr<plat::KernelObject> keep;
    if (!WithObject(h, l, s, plat::kMutex, keep)) return FALSE;
    const DWORD tid = GetCurrentThreadId();
    bool ok;
    if (s) {
        const int released = s->ReleaseMutex(tid);
        if (released < 0) return FALSE;
        ok = released > 0;
    } else {
        std::lock_guard<std::mutex> guard(l->StateLock());
        ok = l->Release(tid);
    }
    if (!ok) SetLastError(ERROR_NOT_OWNER);
    return ok ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Waiting

namespace plat {
// The calling thread's message queue as a waitable for MsgWait..., or null;
// defined with the message queues.
std::shared_ptr<Waitable> QueueInputWaitable(DWORD wakeMask, bool inputAvailable);
}  // namespace plat

namespace {

// Objects[i] for every handle, with the pseudo handle of the current thread
// resolved; false (ERROR_INVALID_HANDLE) when one is not waitable.
bool Resolve(DWORD n, const HANDLE* handles, std::vector<std::shared_ptr<plat::Waitable>>& out) {
    out.clear();
    out.reserve(n + 1);
    for (DWORD i = 0; i < n; ++i) {
        auto obj = std::dynamic_pointer_cast<plat::Waitable>(plat::LookupHandle(handles[i]));
        if (!obj) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        out.push_back(std::move(obj));
    }
    return true;
}

// Checks the objects with every state lock of the wait and every shared
// object's lock held, and acquires what the wait takes when it is
// satisfied. Returns the WAIT_* result or WAIT_TIMEOUT when not satisfied.
// `anyOnlyIndex` is an index that only ever satisfies a wait-any (the
// message queue input of MsgWait...).
DWORD TryAcquire(std::vector<std::shared_ptr<plat::Waitable>>& objs, bool waitAll, plat::WaitBlock& wb, DWORD tid,
                 size_t anyOnlyIndex) {
    // No pulse comes while the locks are held: those that came count now.
    const std::vector<plat::Waitable*> pulsed = wb.TakePulses();
    auto wasPulsed = [&](plat::Waitable* w) { return std::find(pulsed.begin(), pulsed.end(), w) != pulsed.end(); };
    auto signaled = [&](size_t i) {
        plat::Waitable* w = objs[i].get();
        return w->IsSignaledFor(tid) || (!pulsed.empty() && wasPulsed(w));
    };
    DWORD result = WAIT_TIMEOUT;
    if (waitAll) {
        bool all = true;
        for (size_t i = 0; i < objs.size() && all; ++i)
            if (i != anyOnlyIndex) all = signaled(i);
        if (all) {
            bool abandoned = false;
            size_t firstAbandoned = 0;
            for (size_t i = 0; i < objs.size(); ++i) {
                if (i == anyOnlyIndex) continue;
                if (objs[i]->Acquire(tid) && !abandoned) {
                    abandoned = true;
                    firstAbandoned = i;
                }
            }
            result = abandoned ? WAIT_ABANDONED_0 + static_cast<DWORD>(firstAbandoned) : WAIT_OBJECT_0;
        } else if (anyOnlyIndex < objs.size() && signaled(anyOnlyIndex)) {
            result = WAIT_OBJECT_0 + static_cast<DWORD>(anyOnlyIndex);
        }
    } else {
        for (size_t i = 0; i < objs.size(); ++i)
            if (signaled(i)) {
                // A pulse released this wait: a set since then is another's.
                const bool byPulse = !pulsed.empty() && wasPulsed(objs[i].get());
                bool abandoned = !byPulse && objs[i]->Acquire(tid);
                result = (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(i);
                break;
            }
    }
    return result;
}

// The state locks of a wait, each once: WaitLock() first, then the objects'
// own locks in address order (the order every wait and every setter keeps).
class StateLocks {
public:
    explicit StateLocks(const std::vector<std::shared_ptr<plat::Waitable>>& objs) {
        std::mutex* common = &plat::WaitLock();
        bool usesCommon = false;
        for (auto& o : objs) {
            if (o->IsShared()) continue;
            std::mutex* m = &o->StateLock();
            if (m == common)
                usesCommon = true;
            else if (std::find(m_locks, m_locks + m_count, m) == m_locks + m_count)
                m_locks[m_count++] = m;
        }
        std::sort(m_locks, m_locks + m_count);
        if (usesCommon) {
            std::move_backward(m_locks, m_locks + m_count, m_locks + m_count + 1);
            m_locks[0] = common;
            ++m_count;
        }
    }
    void Lock() {
        for (size_t i = 0; i < m_count; ++i) m_locks[i]->lock();
    }
    void Unlock() {
        for (size_t i = m_count; i-- > 0;) m_locks[i]->unlock();
    }

private:
    std::mutex* m_locks[MAXIMUM_WAIT_OBJECTS + 1];
    size_t m_count = 0;
};

// Sleeps until the block is woken or the deadline (steady clock) passes.
void SleepOn(plat::WaitBlock& wb, const std::chrono::steady_clock::time_point* deadline) {
    timespec ts{};
    if (deadline) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline->time_since_epoch()).count();
        if (ns <= 0) return;
        ts.tv_sec = static_cast<time_t>(ns / 1000000000);
        ts.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    // The steady clock is CLOCK_MONOTONIC, the clock of FUTEX_WAIT_BITSET.
    while (wb.woken.load(std::memory_order_acquire) == 0) {
        const long r = syscall(SYS_futex, &wb.woken, FUTEX_WAIT_BITSET_PRIVATE, 0, deadline ? &ts : nullptr, nullptr,
                               FUTEX_BITSET_MATCH_ANY);
        if (r != 0 && errno == ETIMEDOUT) return;
    }
}

DWORD WaitObjects(std::vector<std::shared_ptr<plat::Waitable>>& objs, bool waitAll, DWORD ms, size_t anyOnlyIndex) {
    const DWORD tid = GetCurrentThreadId();
    if (objs.size() == 1 && objs[0]->IsShared()) return objs[0]->SharedWait(ms);

    // Shared objects are locked in one order by every waiter.
    std::vector<plat::Waitable*> shared;
    for (auto& o : objs)
        if (o->IsShared() && std::find(shared.begin(), shared.end(), o.get()) == shared.end())
            shared.push_back(o.get());
    std::sort(shared.begin(), shared.end());

    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(ms);
    plat::WaitBlock wb;
    wb.wakeOneSafe = !waitAll && shared.empty();
    StateLocks locks(objs);
    locks.Lock();
    for (auto& o : objs)
        if (!o->IsShared()) o->AddWaiter(&wb);
    DWORD result;
    for (;;) {
        wb.woken.store(0, std::memory_order_relaxed);
        // A shared object whose state lock is held (by a process stopped in
        // it) is looked at again at the next round, until the time-out.
        size_t locked = 0;
        while (locked < shared.size() && shared[locked]->SharedLock()) ++locked;
        result = locked == shared.size() ? TryAcquire(objs, waitAll, wb, tid, anyOnlyIndex) : WAIT_TIMEOUT;
        for (size_t i = locked; i-- > 0;) shared[i]->SharedUnlock();
        if (result != WAIT_TIMEOUT) break;
        auto now = clock::now();
        if (ms != INFINITE && now >= deadline) break;
        // A wake between the unlock and the sleep finds `woken` set and the
        // sleep returns at once. Shared objects do not notify local waiters:
        // look at them again every few milliseconds.
        locks.Unlock();
        if (!shared.empty()) {
            auto until = now + std::chrono::milliseconds(2);
            if (ms != INFINITE) until = std::min(until, deadline);
            SleepOn(wb, &until);
        } else {
            SleepOn(wb, ms == INFINITE ? nullptr : &deadline);
        }
        locks.Lock();
    }
    for (auto& o : objs)
        if (!o->IsShared()) o->RemoveWaiter(&wb);
    // A wake this wait did not use (it took another object, or its time ran
    // out) goes to the next waiter while the signal is still there.
    for (auto& o : objs)
        if (!o->IsShared() && o->WakesOne() && o->IsSignaledFor(tid)) o->NotifyOneWaiter();
    locks.Unlock();
    return result;
}

bool HasDuplicates(const HANDLE* handles, DWORD n) {
    for (DWORD i = 0; i < n; ++i)
        for (DWORD j = i + 1; j < n; ++j)
            if (handles[i] == handles[j]) return true;
    return false;
}

}  // namespace

DWORD WaitForSingleObject(HANDLE h, DWORD dwMilliseconds) {
    return WaitForMultipleObjects(1, &h, FALSE, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles || (bWaitAll && HasDuplicates(lpHandles, nCount))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<plat::Waitable>> objs;
    if (!Resolve(nCount, lpHandles, objs)) return WAIT_FAILED;
    return WaitObjects(objs, bWaitAll != 0, dwMilliseconds, static_cast<size_t>(-1));
}

DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds, DWORD dwWakeMask,
                                  DWORD dwFlags) {
    if (nCount > MAXIMUM_WAIT_OBJECTS - 1 || (nCount && !pHandles) ||
        ((dwFlags & MWMO_WAITALL) && HasDuplicates(pHandles, nCount))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<plat::Waitable>> objs;
    if (!Resolve(nCount, pHandles, objs)) return WAIT_FAILED;
    objs.push_back(plat::QueueInputWaitable(dwWakeMask, (dwFlags & MWMO_INPUTAVAILABLE) != 0));
    return WaitObjects(objs, (dwFlags & MWMO_WAITALL) != 0, dwMilliseconds, nCount);
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask) {
    return MsgWaitForMultipleObjectsEx(nCount, pHandles, dwMilliseconds, dwWakeMask, fWaitAll ? MWMO_WAITALL : 0);
}
