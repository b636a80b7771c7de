// Parsing and resolution of variable references.
#include "platform/platform.h"

#include "runtime/rtdb/VariableReference.h"

#include "runtime/rtdb/DBVarObj.h"

#include <string_view>

namespace rtdb {

namespace {

// A dotted text holding one of these skips the early member attempt in GetVariableReference:
// "a+b.c" is never asked for there as "a+b:c".
constexpr std::u16string_view kSpecialCharacters = u"\"[]{}/\\+-()*?><=:|";
constexpr const char16_t* kDynamicPrefixes[] = {u"[OPC]", u"[OPX]", u"[NET]", u"[DRV]", u"[ARV]"};

// Only a text with a backslash can name another project.
bool MayHaveProjectPrefix(const CString& text) {
    // A true answer is only a hint, since "[ARV]Temps\3" has a backslash too. It spares plain
    // names the copy that ResolveProjectScope would cut up.
    return std::u16string_view(text.GetString()).find(u'\\') != std::u16string_view::npos;
}

bool NeedsTrim(const CString& text) {
    std::u16string_view s(text.GetString());
    return !s.empty() && (s.front() == u' ' || s.front() == u'\t' || s.back() == u' ' || s.back() == u'\t');
}

bool StartsWith(const CString& text, std::u16string_view prefix) {
    // The substr clamps at the end of the text, so a text shorter than the prefix simply compares
    // unequal.
    return std::u16string_view(text.GetString()).substr(0, prefix.size()) == prefix;
}

bool IsDynamicReference(const CString& text) {
    for (const char16_t* prefix : kDynamicPrefixes)
        if (StartsWith(text, prefix)) return true;
    return false;
}

bool AllDigits(std::u16string_view s) {
    // An empty run is not a number. "Tag." therefore takes the path of the named suffixes and not
    // that of bit 0.
    if (s.empty()) return false;
    for (char16_t c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

UINT DigitsValue(std::u16string_view s) {
    // The caller must have checked the digits with AllDigits. Values beyond 32 bits wrap round, as
    // unsigned arithmetic does.
    UINT x = 0;
    for (char16_t c : s) x = x * 10 + UINT(c - u'0');
    return x;
}

bool HasSpecialCharacter(std::u16string_view s) {
    return s.find_first_of(kSpecialCharacters) != std::u16string_view::npos;
}

// Texts that the child-project redirection may forward: letters, digits and
// the separators of names.
bool IsForwardableName(std::u16string_view s) {
    for (char16_t c : s) {
        // A dot, a blank and the operators are missing here, so "Tank.3" or "a+b" stays with the
        // local lookup in FindVariable.
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                        c == u'\\' || c == u'_' || c == u':';
        if (!ok) return false;
    }
    return true;
}

// The result is a copy of its own, so a caller may assign it to the very string that s views. The
// start must not lie beyond the end of s, or substr throws.
CString Sub(std::u16string_view s, size_t from, size_t count = std::u16string_view::npos) {
    return CString(std::u16string(s.substr(from, count)).c_str());
}

}  // namespace

CString BuildArrayElementReference(const CString& arrayName, UINT index) {
    // The prefix has to match its entry in kDynamicPrefixes, by which GetVariableReference
    // recognises such a text.
    CString text;
    text.Format(u"[ARV]%s\\%u", arrayName.GetString(), index);
    return text;
}

// Each call strips one level and goes on from the scope it found: "..\Line2\Tank" moves to the
// parent, then to its child "Line2", and leaves "Tank". When a later level fails, text has already
// lost the earlier ones, so callers pass a copy.
CReferenceScope* ResolveProjectScope(CReferenceScope& scope, CString& text) {
    if (StartsWith(text, u"..\\")) {
        CReferenceScope* parent = scope.ParentScope();
        if (!parent) return nullptr;
        text = Sub(text.GetString(), 3);
        return ResolveProjectScope(*parent, text);
    }
    std::u16string_view s(text.GetString());
    size_t slash = s.find(u'\\');
    if (slash != std::u16string_view::npos) {
        // The view s points into text, so the child is looked up before text is assigned below.
        CReferenceScope* child = scope.ChildScope(Sub(s, 0, slash));
        if (!child) return nullptr;
        text = Sub(s, slash + 1);
        return ResolveProjectScope(*child, text);
    }
    return &scope;
}

VariableReference GetVariableReference(CReferenceScope& scope, const CString& given, BOOL allowExpression) {
    VariableReference ref;
    // From here on only the trimmed text counts; a text of nothing but blanks ends as an empty
    // reference.
    const CString text = NeedsTrim(given) ? CString(plat::Trim(given.GetString())) : given;
    if (text.IsEmpty()) return ref;

    if (MayHaveProjectPrefix(text)) {
        CString stripped = text;
        if (CReferenceScope* other = ResolveProjectScope(scope, stripped); other && other != &scope)
            return GetVariableReference(*other, stripped, allowExpression);
        // An unknown child project: the whole text is looked up here.
    }

    // The prefix is tested after the project names, so "Line2\[OPC]x" arrives here as "[OPC]x" in
    // the scope of Line2.
    if (IsDynamicReference(text)) {
        ref.variable = scope.GetDynamicVariable(text, 255, allowExpression, CString());
        return ref;
    }
    std::u16string_view s(text.GetString());
    // The last dot counts: "A.B.3" splits into base "A.B" and suffix "3".
    const size_t dot = s.rfind(u'.');
    if (dot == std::u16string_view::npos) {
        ref.variable = scope.GetDynamicVariable(text, 255, allowExpression, CString());
        if (!ref.variable) ref.variable = FindVariable(scope, text, allowExpression, TRUE, TRUE);
        return ref;
    }
    std::u16string_view suffix = s.substr(dot + 1);
    const CString base = Sub(s, 0, dot);
    // This turns the dotted form into the member form: "Tank.Level" becomes "Tank:Level".
    auto withColon = [&] { return base + u":" + Sub(suffix, 0); };

    if (!AllDigits(suffix)) {
        if (!HasSpecialCharacter(s)) {
            if (CDBVariableObj* v = scope.GetDynamicVariable(withColon(), 255, TRUE, CString())) {
                ref.variable = v;
                return ref;
            }
        }
        // "Tag.e12" goes on as if it were "Tag.12". Any other suffix that is not a number makes
        // the whole text one name or expression.
        if (suffix.size() > 1 && (suffix[0] == u'e' || suffix[0] == u'E') && AllDigits(suffix.substr(1))) {
            suffix = suffix.substr(1);
        } else {
            ref.variable = FindVariable(scope, text, allowExpression, TRUE, TRUE);
            return ref;
        }
    }

    // The base is first searched without expressions, so that a base that names nothing is not
    // registered as one. Only for an array is the search repeated with the caller's permission.
    CDBVariableObj* v = FindVariable(scope, base, FALSE, TRUE, TRUE);
    if (v && v->Type == enum_VAR_TYPE_ARRAY) v = FindVariable(scope, base, allowExpression, TRUE, TRUE);
    if (!v) {
        // The base is unknown, so the dot may belong to the name itself, as in a variable called
        // "Pump.1".
        ref.variable = FindVariable(scope, text, FALSE, TRUE, TRUE);
        return ref;
    }
    // A structure can have a member whose name is a number: "Tank.3" is looked up as "Tank:3".
    if (v->Type == enum_VAR_TYPE_STRUCT) {
        const CString member = withColon();
        ref.variable = scope.GetDynamicVariable(member, 255, TRUE, CString());
        if (!ref.variable) ref.variable = FindVariable(scope, member, allowExpression, TRUE, TRUE);
        return ref;
    }
    if (v->Type == enum_VAR_TYPE_ARRAY) {
        // "Temps.3" becomes "[ARV]Temps\3". The bit stays 255, because the element is a variable
        // of its own.
        const CString element = BuildArrayElementReference(base, DigitsValue(suffix));
        ref.variable = scope.GetDynamicVariable(element, 255, TRUE, CString());
        if (!ref.variable) ref.variable = FindVariable(scope, text, allowExpression, TRUE, TRUE);
        return ref;
    }
    ref.variable = v;
    // For a variable of another type the number is a bit: "Status.5" gives Status and 5. The
    // remainder fits it into the byte, so 260 gives 4.
    ref.bit = static_cast<BYTE>(DigitsValue(suffix) % 256);
    return ref;
}

namespace {

// Here text is the trimmed form that is taken apart, while given is the caller's wording and goes
// only to RegisterExpression.
CDBVariableObj* FindLocal(CReferenceScope& scope, const CString& given, const CString& text, BOOL allowExpression,
                          BOOL allowDynamicNames) {
    // The variable of a base name: the table, a renamed name, a dynamic tag.
    auto lookup = [&](const CString& base) {
        // The rename table is asked only when the name itself is unknown. A dynamic tag of the
        // same name comes last and wins over both, but only in a running project.
        CDBVariableObj* v = scope.LookupVariable(base);
        if (!v) {
            CString renamed;
            if (scope.LookupRenamed(base, renamed)) v = scope.LookupVariable(renamed);
            if (allowDynamicNames && scope.IsProjectRunning())
                if (CDBVariableObj* dynamic = scope.LookupDynamicName(base)) v = dynamic;
        }
        return v;
    };
    std::u16string_view s(text.GetString());
    // Most texts are plain names: they are looked up as they are.
    if (s.find_first_of(u":[") == std::u16string_view::npos) return lookup(text);
    // A system variable's colon is part of its name, not a member separator.
    if (s.starts_with(u"_SysVar_:"))
        if (CDBVariableObj* v = lookup(text)) return v;

    // Without a separator that applies, base stays the whole text and both flags stay false.
    CString base = text, member, index;
    bool hasMember = false, hasIndex = false;
    // The colon is tried before the bracket, so "Tank:Levels[2]" has the member "Levels[2]" and no
    // index.
    if (size_t colon = s.find(u':'); colon != std::u16string_view::npos) {
        base = Sub(s, 0, colon);
        member = Sub(s, colon + 1);
        if (member.IsEmpty()) return nullptr;
        hasMember = true;
    } else if (size_t open = s.find(u'['); open != std::u16string_view::npos && open > 0) {
        size_t close = s.find(u']', open + 1);
        // The bracket must close at the very end. "a[1]+b" is no element: it is looked up whole,
        // and FindVariable may then register it as an expression.
        if (close != std::u16string_view::npos && close + 1 == s.size()) {
            index = Sub(s, open + 1, close - open - 1);
            if (index.IsEmpty()) return nullptr;
            base = Sub(s, 0, open);
            hasIndex = true;
        }
    }

    CDBVariableObj* v = lookup(base);
    if (!hasMember && !hasIndex) return v;
    if (!v) return nullptr;

    const bool running = scope.IsProjectRunning() != FALSE;
    // A failed check is not final: the address is checked again at the next lookup until Defined
    // becomes true.
    if (running && !v->Defined) v->Defined = scope.CheckAreaAddress(v) != FALSE;

    if (hasMember) {
        if (v->Type != enum_VAR_TYPE_STRUCT) return nullptr;
        if (running && !v->Defined) return nullptr;
        // Members are built when first asked for; without StructCopy there is nothing to search.
        if (!v->StructCopy && scope.CreateStructMembers(v)) v->Defined = true;
        if (!v->StructCopy) return nullptr;
        return scope.FindMember(v, member);
    }
    if (v->Type != enum_VAR_TYPE_ARRAY) return nullptr;
    if (running && !v->Defined) return nullptr;
    // The element is named by v->Name and not by the base, so an old name leads to the element
    // under the current one.
    if (AllDigits(index.GetString()))
        return scope.GetDynamicVariable(BuildArrayElementReference(v->Name, DigitsValue(index.GetString())), 255, TRUE,
                                        CString());
    // An index such as "i" in "Temps[i]" needs evaluation. Where that is not allowed, or the
    // project is not running, the array itself is the answer.
    if (!allowExpression || !running) return v;
    return scope.RegisterExpression(given, v);
}

}  // namespace

CDBVariableObj* FindVariable(CReferenceScope& scope, const CString& given, BOOL allowExpression, BOOL allowDynamicNames,
                             BOOL allowChildRedirect) {
    CString trimmed;
    const bool trim = NeedsTrim(given);
    if (trim) trimmed = CString(plat::Trim(given.GetString()));
    // Binding a reference saves a copy in the usual case, where nothing was trimmed.
    const CString& text = trim ? trimmed : given;
    if (text.IsEmpty()) return nullptr;
    if (MayHaveProjectPrefix(text)) {
        CString stripped = text;
        if (CReferenceScope* other = ResolveProjectScope(scope, stripped); other && other != &scope)
            return FindVariable(*other, stripped, TRUE, TRUE, TRUE);
    }

    if (allowChildRedirect && scope.IsDatabaseRunning()) {
        const CString server = scope.ChildNetworkServer();
        std::u16string_view s(text.GetString());
        if (!server.IsEmpty() && text != u"_SysVar_" && s.find(u"_SysVar_:") == std::u16string_view::npos &&
            IsForwardableName(s)) {
            // The local search runs with the redirection off, which ends the recursion. Its result
            // supplies the type and the settings for the network variable.
            CDBVariableObj* local = FindVariable(scope, text, FALSE, FALSE, FALSE);
            if (!local) return nullptr;
            // With server "S1" the text "Tank:Level" is requested as "[NET]\S1\Tank:Level".
            CDBVariableObj* d = scope.GetDynamicVariable(u"[NET]\\" + server + u"\\" + text, local->Type, TRUE, server);
            if (d) {
                d->StructType = local->StructType;
                d->Description = local->Description;
                d->DefaultFormat = local->DefaultFormat;
                d->EU = local->EU;
                d->BGC = local->BGC;
                d->FGC = local->FGC;
                d->CloseStr = local->CloseStr;
                d->OpenStr = local->OpenStr;
                d->EngineeringData = local->EngineeringData;
                d->EUMin = local->EUMin;
                d->EUMax = local->EUMax;
            }
            // There is no return to the local variable: when the network one cannot be had, the
            // result is null.
            return d;
        }
    }

    CDBVariableObj* v = FindLocal(scope, given, text, allowExpression, allowDynamicNames);
    // An expression is the last resort, tried after the whole text has failed as a name, and it
    // has no context variable.
    if (!v && allowExpression && scope.IsProjectRunning()) v = scope.RegisterExpression(given, nullptr);
    return v;
}

void GetRenamedVariableName(CReferenceScope& scope, CString& text) {
    CString stripped = text;
    if (CReferenceScope* other = ResolveProjectScope(scope, stripped); other && other != &scope) {
        std::u16string_view s(text.GetString());
        // The stripped text is the tail of the original, so what precedes it is the prefix:
        // "..\Old:Level" keeps "..\" and only "Old:Level" is rewritten in the other scope.
        size_t at = s.rfind(std::u16string_view(stripped.GetString()));
        CString prefix = at == std::u16string_view::npos ? CString() : Sub(s, 0, at);
        GetRenamedVariableName(*other, stripped);
        text = prefix + stripped;
        return;
    }
    std::u16string_view s(text.GetString());
    // Only the base can be renamed. The suffix keeps its separator, so "Old.3" splits into "Old"
    // and ".3" and becomes "New.3".
    size_t cut = s.find(u':');
    if (cut == std::u16string_view::npos) cut = s.find(u'[');
    if (cut == std::u16string_view::npos) cut = s.rfind(u'.');
    CString base = cut == std::u16string_view::npos ? text : Sub(s, 0, cut);
    CString suffix = cut == std::u16string_view::npos ? CString() : Sub(s, cut);
    CString renamed;
    // Without an entry in the rename table the text stays exactly as it was.
    if (scope.LookupRenamed(base, renamed)) text = renamed + suffix;
}

}  // namespace rtdb
