// Fuzz target of the variable record's readers of project text: a variable
// reference resolved against a small database (every grammar path), then a
// variable's settings read from an XML element and the variable initialised
// and written with a text value. Input: the reference, a zero byte, the XML.
#include "platform/platform.h"

#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/DBVarObj.h"
#include "runtime/rtdb/VariableReference.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace {

// In-memory scope whose four variables, a word, a struct, an array and a float, give the resolver
// a target of each kind. Parent and child lookups lead back to the same object, so a path through
// other projects still ends in this one map.
class CFuzzScope : public rtdb::CReferenceScope {
public:
    CFuzzScope() {
        Add(u"Motor", enum_VAR_TYPE_WORD);
        Add(u"Tank", enum_VAR_TYPE_STRUCT);
        Add(u"Values", enum_VAR_TYPE_ARRAY);
        Add(u"Level", enum_VAR_TYPE_FLOAT);
    }
    // The map owns the object and lookups lend out raw pointers. Adding a name a second time would
    // destroy the first object and leave such pointers dangling.
    void Add(const char16_t* name, BYTE type) {
        auto v = std::make_unique<CDBVariableObj>(nullptr, type, enum_VAR_AREA_FLAG, 0, 0, nullptr);
        v->Name = name;
        v->Defined = true;
        variables[name] = std::move(v);
    }
    // The match is exact, case included: "Motor" is found, "motor" gives null.
    CDBVariableObj* LookupVariable(const CString& name) override {
        auto it = variables.find(name.GetString());
        return it == variables.end() ? nullptr : it->second.get();
    }
    // "Old" is the one renamed name, and its new name is a variable that the constructor adds, so
    // the renaming path can end in a hit.
    BOOL LookupRenamed(const CString& oldName, CString& newName) override {
        if (oldName != u"Old") return FALSE;
        newName = u"Motor";
        return TRUE;
    }
    CDBVariableObj* LookupDynamicName(const CString&) override { return nullptr; }
    // Sends the inner text back through FindVariable with this same scope, so names can nest.
    // Empty text and text starting with "[" resolve to nothing.
    CDBVariableObj* GetDynamicVariable(const CString& text, BYTE, BOOL allowExpression, const CString&) override {
        if (text.IsEmpty() || text.GetString()[0] == u'[') return nullptr;
        if (++depth > 8) return nullptr;
        CDBVariableObj* v = rtdb::FindVariable(*this, text, allowExpression, TRUE, TRUE);
        --depth;
        return v;
    }
    CReferenceScope* ParentScope() override { return this; }
    CReferenceScope* ChildScope(const CString& name) override { return name == u"Child" ? this : nullptr; }
    BOOL IsProjectRunning() override { return TRUE; }
    BOOL IsDatabaseRunning() override { return TRUE; }
    CString ChildNetworkServer() override { return CString(); }
    BOOL CheckAreaAddress(CDBVariableObj*) override { return TRUE; }
    BOOL CreateStructMembers(CDBVariableObj*) override { return FALSE; }
    CDBVariableObj* FindMember(CDBVariableObj*, const CString&) override { return nullptr; }
    CDBVariableObj* RegisterExpression(const CString&, CDBVariableObj*) override { return nullptr; }

    std::map<std::u16string, std::unique_ptr<CDBVariableObj>> variables;
    int depth = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CFuzzScope scope;
    // Ends at the first zero byte, or at size when there is none. "Motor", a zero and "<a/>" make
    // 10 bytes: split is 5 and the XML is the 4 bytes from index 6.
    size_t split = 0;
    while (split < size && data[split]) ++split;
    // Holds no zero unit, so the c_str() conversions below keep its full length.
    const std::u16string reference = plat::FromLatin1(std::string_view(reinterpret_cast<const char*>(data), split));
    rtdb::GetVariableReference(scope, CString(reference.c_str()), TRUE);
    CString renamed(reference.c_str());
    rtdb::GetRenamedVariableName(scope, renamed);

    // Also keeps size - split - 1 from wrapping when no zero byte was found.
    if (split + 1 >= size) return 0;
    const std::u16string xml =
        plat::FromLatin1(std::string_view(reinterpret_cast<const char*>(data + split + 1), size - split - 1));
    markup::CMarkupArchive ar(0);
    if (!ar.SetDoc(xml.c_str()) || !ar.FindElem(nullptr)) return 0;
    ar.IntoElem();
    CDBVariableObj v(nullptr, enum_VAR_TYPE_WORD, enum_VAR_AREA_FLAG, 0, 0, nullptr);
    v.SerializeXML(ar, FALSE, FALSE);
    // Bound the value's size: the settings may ask for any element count.
    if (v.Bit > 4096) v.Bit = 4096;
    // Set after SerializeXML, so that these values stand whatever the XML said, and before
    // InitValue.
    v.Shared = false;
    v.Retentive = false;
    v.Defined = true;
    if (!v.InitValue()) return 0;
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    // The reference text doubles as the value written. The variant owns this copy until
    // VariantClear frees it.
    text.bstrVal = SysAllocString(reference.c_str());
    v.SetValue(&text, nullptr, TRUE);
    VariantClear(&text);
    v.GetValueText();
    return 0;
}
