// The record object of user-defined types.
#include "platform/platform.h"

#include "platform/basic/Interpreter.h"
#include "platform/basic/Record.h"
#include "platform/basic/Runtime.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/win32/Unicode.h"

#include <mutex>
#include <unordered_set>

namespace plat::basic {

namespace {

// The live records. A record is told from a host object by its address,
// not by QueryInterface: some objects answer every IID with themselves.
std::mutex g_liveLock;
// Callers hold g_liveLock around each use of the set. Being a function-local static, it is built
// on first use.
std::unordered_set<const IDispatch*>& Live() {
    static std::unordered_set<const IDispatch*> live;
    return live;
}

// The type is shared between records while the values belong to one of them. Members are numbered
// by their place in the type, so m_values, members and types must run in parallel.
class Record final : public IDispatch {
public:
    Record(std::shared_ptr<const RecordType> type, std::vector<Value> values)
        : m_type(std::move(type)), m_values(std::move(values)) {
        // Missing values are filled with default ones and surplus ones dropped, so that there is
        // one value per member.
        m_values.resize(m_type->members.size());
        std::lock_guard<std::mutex> g(g_liveLock);
        Live().insert(this);
    }

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        return plat::QueryInterfaceOf<IDispatch>(this, IID_IDispatch, riid, ppv);
    }
    STDMETHOD_(ULONG, AddRef)() override { return m_refs.Add(); }
    STDMETHOD_(ULONG, Release)() override {
        ULONG n = m_refs.Release();
        if (n == 0) delete this;
        return n;
    }
    STDMETHOD(GetTypeInfoCount)(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!names || !ids || count == 0) return E_INVALIDARG;
        for (UINT k = 0; k < count; ++k) ids[k] = DISPID_UNKNOWN;
        if (count != 1 || !names[0]) return DISP_E_UNKNOWNNAME;
        std::u16string up(names[0]);
        for (auto& c : up) c = plat::ToUpper(c);
        for (size_t i = 0; i < m_type->members.size(); ++i)
            if (m_type->members[i] == up) {
                // A member's id is its index plus one, which keeps clear of 0 (DISPID_VALUE) and
                // -1 (DISPID_UNKNOWN); Invoke takes the one off again.
                ids[0] = static_cast<DISPID>(i + 1);
                return S_OK;
            }
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHOD(Invoke)
    (DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO*, UINT*) override {
        if (id < 1 || static_cast<size_t>(id) > m_values.size()) return DISP_E_MEMBERNOTFOUND;
        if (!dp) return E_INVALIDARG;
        Value& m = m_values[static_cast<size_t>(id - 1)];
        VARTYPE t = m_type->types[static_cast<size_t>(id - 1)];
        bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
        UINT first = put ? 1 : 0;  // rgvarg[0] is the value of a put
        if (put && dp->cArgs < 1) return DISP_E_BADPARAMCOUNT;
        try {
            Value* target = &m;
            if (dp->cArgs > first) {
                if (!m.IsArray()) return DISP_E_TYPEMISMATCH;
                std::vector<LONG> idx;
                // Automation passes arguments last first, so they are read backwards. For r.M(2,
                // 3) = 7, rgvarg holds 7, 3, 2; first is 1, and idx becomes 2, 3.
                for (UINT k = dp->cArgs; k-- > first;) idx.push_back(Value(dp->rgvarg[k]).ToLong());
                static_assert(sizeof(Value) == sizeof(VARIANT));
                target = reinterpret_cast<Value*>(ArrayElement(V_ARRAY(&m.raw()), idx));
            }
            if (put) {
                Value v(dp->rgvarg[0]);
                // A put to the whole member may not turn an array into a single value or the
                // reverse, unless the member is a Variant. A put to an element has another target
                // and skips this test.
                if (target == &m && m.IsArray() != v.IsArray() && t != VT_EMPTY) return DISP_E_TYPEMISMATCH;
                // A plain put stores a copy of a record; a put by reference stores the same
                // record.
                if (IsRecord(v) && !(flags & DISPATCH_PROPERTYPUTREF))
                    *target = CloneRecord(v);
                else
                    *target = v.IsArray() ? v : Coerce(v, t);
                return S_OK;
            }
            if (result) {
                // The caller's result may be uninitialised, and VariantCopy clears its destination
                // first, so it has to be made empty before.
                VariantInit(result);
                VariantCopy(result, &target->raw());
            }
            return S_OK;
        } catch (const BasicError& e) {
            switch (e.number) {
            case kErrOverflow: return DISP_E_OVERFLOW;
            case kErrSubscript: return DISP_E_BADINDEX;
            default: return DISP_E_TYPEMISMATCH;
            }
        }
    }

    // Expects the name already in upper case, unlike GetIDsOfNames. The pointer stays good for the
    // record's life, as m_values is not resized after construction.
    Value* Member(const std::u16string& up, VARTYPE* type) {
        for (size_t i = 0; i < m_type->members.size(); ++i)
            if (m_type->members[i] == up) {
                if (type) *type = m_type->types[i];
                return &m_values[i];
            }
        return nullptr;
    }

    Value Clone() const {
        std::vector<Value> copy;
        // CloneRecord calls Clone again, so nested records are copied to any depth.
        for (const auto& v : m_values) copy.push_back(IsRecord(v) ? CloneRecord(v) : v);
        return NewRecord(m_type, std::move(copy));
    }

private:
    // Private, so that a record can end just through Release. The lock is let go when this body
    // ends, before m_values is destroyed; a nested record released then can take the same
    // non-recursive mutex.
    ~Record() {
        std::lock_guard<std::mutex> g(g_liveLock);
        Live().erase(this);
    }
    plat::RefCount m_refs;
    std::shared_ptr<const RecordType> m_type;
    std::vector<Value> m_values;
};

Record* AsRecord(const Value& v) {
    if (v.vt() != VT_DISPATCH || !v.raw().pdispVal) return nullptr;
    IDispatch* d = v.raw().pdispVal;
    std::lock_guard<std::mutex> g(g_liveLock);
    // The value holds a reference, so a record found here stays alive.
    return Live().count(d) ? static_cast<Record*>(d) : nullptr;
}

}  // namespace

Value NewRecord(std::shared_ptr<const RecordType> type, std::vector<Value> values) {
    return Value::Object(new Record(std::move(type), std::move(values)));
}

bool IsRecord(const Value& v) { return AsRecord(v) != nullptr; }

Value* RecordMember(const Value& v, const std::u16string& upperName, VARTYPE* type) {
    Record* r = AsRecord(v);
    return r ? r->Member(upperName, type) : nullptr;
}

Value CloneRecord(const Value& v) {
    Record* r = AsRecord(v);
    if (!r) Raise(kErrTypeMismatch);
    return r->Clone();
}

}  // namespace plat::basic
