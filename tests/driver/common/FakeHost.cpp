// The test host's variables and callbacks.
#include "platform/platform.h"

#include "tests/driver/common/FakeHost.h"

#include <cstdlib>

namespace testdrv {

// Keeps a table of named variables and a list of log lines behind one mutex, and answers the
// driver's callbacks from them. A test adds variables and sets values, the driver reads and writes
// them through the callbacks, and the test then queries the result or blocks in WaitFor. The
// callbacks carry no object pointer, so they reach the state through the one instance. That state
// outlives a single test, so Reset has to come before each use.
std::string Narrow(const char16_t* text) { return text ? plat::ToLatin1LowByte(text) : std::string(); }

FakeHost& FakeHost::Instance() {
    static FakeHost host;
    return host;
}

// Each VARIANT is cleared by hand first, because dropping the map entry would not free a BSTR it
// holds.
void FakeHost::Reset() {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto& [n, v] : m_vars) VariantClear(&v.value);
    m_vars.clear();
    m_logs.clear();
    m_wrongCookies = 0;
}

void FakeHost::Add(const std::string& name, int32_t type, uint32_t size) {
    std::lock_guard<std::mutex> g(m_lock);
    HostVariable v;
    v.type = type;
    v.size = size;
    VariantInit(&v.value);
    m_vars[name] = v;
}

// Each member is stored twice: in order inside the structure, for lookup by index, and as a
// variable of its own, so member A of S is also found as "S:A". Later values reach only the
// separate variable.
void FakeHost::AddStructure(const std::string& name,
                            const std::vector<std::tuple<std::string, int32_t, uint32_t>>& members, uint32_t size) {
    std::lock_guard<std::mutex> g(m_lock);
    HostVariable s;
    s.type = DRIVER_VAR_STRUCT;
    s.size = size;
    VariantInit(&s.value);
    for (const auto& [m, type, msize] : members) {
        HostVariable mv;
        mv.type = type;
        mv.size = msize;
        VariantInit(&mv.value);
        s.members.emplace_back(m, mv);
        m_vars[name + ":" + m] = mv;
    }
    m_vars[name] = s;
}

// The caller must hold m_lock and keep it while using the pointer, since Reset destroys the
// entries.
HostVariable* FakeHost::Find(const std::string& name) {
    auto it = m_vars.find(name);
    return it == m_vars.end() ? nullptr : &it->second;
}

void FakeHost::Notify() { m_changed.notify_all(); }

void FakeHost::SetValue(const std::string& name, const VARIANT& value) {
    std::lock_guard<std::mutex> g(m_lock);
    if (HostVariable* v = Find(name)) VariantCopy(&v->value, &value);
}

void FakeHost::SetNumber(const std::string& name, double value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    SetValue(name, v);
}

// Gives -1 for an unknown name or a value that does not convert to a double, so a test cannot tell
// these from a real -1.
double FakeHost::Number(const std::string& name) {
    std::lock_guard<std::mutex> g(m_lock);
    HostVariable* v = Find(name);
    if (!v) return -1;
    VARIANT d;
    VariantInit(&d);
    if (VariantChangeType(&d, &v->value, 0, VT_R8) != S_OK) return -1;
    return d.dblVal;
}

std::u16string FakeHost::Text(const std::string& name) {
    std::lock_guard<std::mutex> g(m_lock);
    HostVariable* v = Find(name);
    if (!v || v->value.vt != VT_BSTR) return u"";
    return std::u16string(plat::BstrView(v->value.bstrVal));
}

WORD FakeHost::Quality(const std::string& name) {
    std::lock_guard<std::mutex> g(m_lock);
    HostVariable* v = Find(name);
    return v ? v->quality : 0xFFFF;
}

// An unknown name gives -2.
int FakeHost::InUse(const std::string& name) {
    std::lock_guard<std::mutex> g(m_lock);
    HostVariable* v = Find(name);
    return v ? v->inUse : -2;
}

int FakeHost::ValueWrites(const std::string& name) {
    std::lock_guard<std::mutex> g(m_lock);
    HostVariable* v = Find(name);
    return v ? v->valueWrites : -1;
}

int FakeHost::GoodWithoutValue(const std::string& name) {
    std::lock_guard<std::mutex> g(m_lock);
    HostVariable* v = Find(name);
    return v ? v->goodWithoutValue : -1;
}

std::vector<std::string> FakeHost::Logs() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_logs;
}

// Takes no lock itself: CountLogs does, and the mutex is not recursive.
bool FakeHost::HasLog(const std::string& part) { return CountLogs(part) > 0; }

int FakeHost::CountLogs(const std::string& part) {
    std::lock_guard<std::mutex> g(m_lock);
    int n = 0;
    for (const std::string& l : m_logs) n += l.find(part) != std::string::npos;
    return n;
}

int FakeHost::WrongCookies() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_wrongCookies;
}

// The predicate runs without the lock, because predicates call Number, HasLog and others that take
// it. It is tested before the deadline, so it runs at least once even with a time-out of 0.
bool FakeHost::WaitFor(const std::function<bool()>& predicate, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Woken by every callback; the short bound also covers predicates on
        // state outside the host (the test PLC's counters).
        std::unique_lock<std::mutex> g(m_lock);
        m_changed.wait_for(g, std::chrono::milliseconds(10));
    }
    return true;
}

INT FakeHost::LogCallback(DWORD cookie, LPCWSTR text, INT, INT) {
    FakeHost& h = Instance();
    std::lock_guard<std::mutex> g(h.m_lock);
    // A wrong cookie is only counted and the call still served; tests check the count at the end.
    if (cookie != kCookie) ++h.m_wrongCookies;
    h.m_logs.push_back(Narrow(text));
    h.Notify();
    return 1;
}

INT FakeHost::GetValueCallback(DWORD cookie, LPCWSTR name, VARIANT* value) {
    FakeHost& h = Instance();
    std::lock_guard<std::mutex> g(h.m_lock);
    if (cookie != kCookie) ++h.m_wrongCookies;
    HostVariable* v = h.Find(Narrow(name));
    if (!v) return 0;
    return VariantCopy(value, &v->value) == S_OK;
}

INT FakeHost::SetValueCallback(DWORD cookie, LPCWSTR name, const VARIANT* value, const WORD* quality, const DATE*) {
    FakeHost& h = Instance();
    std::lock_guard<std::mutex> g(h.m_lock);
    if (cookie != kCookie) ++h.m_wrongCookies;
    HostVariable* v = h.Find(Narrow(name));
    if (!v) return 0;
    // A null value means a change of quality alone: the old value stays, and a GOOD quality
    // arriving this way is counted separately.
    if (value) {
        VariantCopy(&v->value, value);
        ++v->valueWrites;
    } else {
        ++v->qualityWrites;
        if (quality && *quality == DRIVER_QUALITY_GOOD) ++v->goodWithoutValue;
    }
    if (quality) v->quality = *quality;
    h.Notify();
    return 1;
}

INT FakeHost::SetInUseCallback(DWORD cookie, LPCWSTR name, INT inUse) {
    FakeHost& h = Instance();
    std::lock_guard<std::mutex> g(h.m_lock);
    if (cookie != kCookie) ++h.m_wrongCookies;
    HostVariable* v = h.Find(Narrow(name));
    if (!v) return 0;
    v->inUse = inUse;
    return 1;
}

INT FakeHost::VariableInfoCallback(DWORD cookie, LPWSTR name, LONG* type, DWORD* size, UINT_PTR* address) {
    FakeHost& h = Instance();
    std::lock_guard<std::mutex> g(h.m_lock);
    if (cookie != kCookie) ++h.m_wrongCookies;
    std::string n = Narrow(name);
    // On entry the size is the name buffer's capacity in characters; it is read now because the
    // same field returns the variable's size.
    DWORD capacity = *size;
    size_t hash = n.find('#');
    // "S#2" asks for the second member of structure S: the index counts from 1, so it reads
    // members[1]. Text without a number parses as 0 and is refused like an index past the end.
    if (hash != std::string::npos) {
        HostVariable* s = h.Find(n.substr(0, hash));
        long index = std::strtol(n.c_str() + hash + 1, nullptr, 10);
        if (!s || s->type != DRIVER_VAR_STRUCT || index < 1 || size_t(index) > s->members.size()) return 0;
        const auto& [member, mv] = s->members[size_t(index) - 1];
        *type = mv.type;
        *size = mv.size;
        *address = DRIVER_NO_ADDRESS;
        // The member's name replaces the request in the caller's buffer, cut at the capacity. A
        // name that fills the buffer exactly gets no terminator.
        size_t i = 0;
        for (; i < member.size() && i < capacity; ++i) name[i] = char16_t(uint8_t(member[i]));
        if (i < capacity) name[i] = 0;
        return 1;
    }
    HostVariable* v = h.Find(n);
    if (!v) return 0;
    *type = v->type;
    *size = v->size;
    *address = DRIVER_NO_ADDRESS;
    return 1;
}

}  // namespace testdrv
