// The built-in functions of the Basic engine: strings, conversions, maths,
// type tests and array bounds. Each takes its evaluated arguments; an
// omitted optional argument arrives as a Missing value.
#include "platform/platform.h"

#include "platform/basic/Runtime.h"

#include "platform/basic/Engine.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/SafeArray.h"
#include "platform/win32/Unicode.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

namespace plat::basic {

namespace {

// False both for an argument past the end of the list and for one left out in the middle, as the
// start in Replace(s, f, w, , 1).
bool Given(Args a, size_t i) { return i < a.size() && !a[i].IsMissing(); }

// Null raises here, so a function that answers Null with Null has to test for it before calling.
std::u16string Text(const Value& v) {
    if (v.IsNull()) Raise(kErrInvalidNull);
    if (v.IsEmpty()) return u"";
    return v.ToString();
}

// For lengths and repeat counts. The result is never negative, so callers can cast it to size_t
// without wrapping.
LONG Count(const Value& v) {
    if (v.IsNull()) Raise(kErrInvalidNull);
    LONG n = v.ToLong();
    if (n < 0) Raise(kErrInvalidCall);
    return n;
}

Value Len(Args a) {
    if (a[0].IsNull()) return Value::Null();
    // A number is measured by its text: Len(123) is 3. The unit is the UTF-16 code unit.
    return Value::Long(static_cast<LONG>(Text(a[0]).size()));
}

Value Left(Args a) {
    if (a[0].IsNull()) return Value::Null();
    std::u16string s = Text(a[0]);
    // The count is read after the Null test, so Left(Null, -1) is Null and not an error. A count
    // beyond the text gives the whole of it.
    return Value::Str(s.substr(0, std::min<size_t>(s.size(), static_cast<size_t>(Count(a[1])))));
}

Value Right(Args a) {
    if (a[0].IsNull()) return Value::Null();
    std::u16string s = Text(a[0]);
    size_t n = std::min<size_t>(s.size(), static_cast<size_t>(Count(a[1])));
    return Value::Str(s.substr(s.size() - n));
}

Value Mid(Args a) {
    if (a[0].IsNull()) return Value::Null();
    std::u16string s = Text(a[0]);
    LONG start = a[1].ToLong();
    if (start < 1) Raise(kErrInvalidCall);
    // A start past the end gives an empty text before the length is looked at. Without this test
    // substr would throw for a start further out.
    if (static_cast<size_t>(start) > s.size()) return Value::Str(u"");
    size_t n = Given(a, 2) ? static_cast<size_t>(Count(a[2])) : s.size();
    // Positions count from 1: Mid("abcdef", 3, 2) takes 2 units from index 2, "cd". A length that
    // runs past the end is cut by substr.
    return Value::Str(s.substr(static_cast<size_t>(start - 1), n));
}

// The compare argument at i: Text (1, and 2 as the language reads it) or
// Binary (0); omitted or -1 (vbUseCompareOption): the module's Option Compare.
bool TextMode(Args a, size_t i) {
    // An index past the argument list counts as omitted, so callers can pass the fixed position of
    // compare without checking the count.
    if (!Given(a, i)) return a.textCompare;
    if (a[i].IsNull()) Raise(kErrInvalidNull);
    LONG c = a[i].ToLong();
    if (c == -1) return a.textCompare;
    if (c < 0 || c > 2) Raise(kErrInvalidCall);
    return c != 0;
}

// Folding goes unit by unit and keeps the length, so a position found in the folded copy is also
// right for the original text. Replace and Split rely on this.
std::u16string Folded(std::u16string s, bool text) {
    if (text)
        for (auto& c : s) c = plat::ToUpper(c);
    return s;
}

// InStr([start,] text, find[, compare]): the start is there when three or
// more arguments are.
Value InStr(Args a) {
    size_t i = 0;
    LONG start = 1;
    if (a.size() >= 3) {
        if (a[0].IsNull()) Raise(kErrInvalidNull);
        start = a[0].ToLong();
        i = 1;
    }
    if (start < 1) Raise(kErrInvalidCall);
    if (a.size() < i + 2) Raise(kErrArgNotOptional);
    // The compare argument is checked before the Nulls, so a bad one raises even when a text is
    // Null. With two arguments i + 2 is past the list and the module's option applies.
    bool text = TextMode(a, i + 2);
    if (a[i].IsNull() || a[i + 1].IsNull()) return Value::Null();
    std::u16string s = Folded(Text(a[i]), text), f = Folded(Text(a[i + 1]), text);
    // As start is at least 1, this also covers an empty text: InStr("", "") is 0, while
    // InStr("abc", "") is 1 by the next line.
    if (static_cast<size_t>(start) > s.size()) return Value::Long(0);
    if (f.empty()) return Value::Long(start);
    // InStr(3, "banana", "an") searches from index 2, finds index 3 and returns 4.
    size_t p = s.find(f, static_cast<size_t>(start - 1));
    return Value::Long(p == std::u16string::npos ? 0 : static_cast<LONG>(p + 1));
}

Value UCase(Args a) {
    if (a[0].IsNull()) return Value::Null();
    std::u16string s = Text(a[0]);
    for (auto& c : s) c = plat::ToUpper(c);
    return Value::Str(s);
}

Value LCase(Args a) {
    if (a[0].IsNull()) return Value::Null();
    std::u16string s = Text(a[0]);
    for (auto& c : s) c = plat::ToLower(c);
    return Value::Str(s);
}

Value TrimSides(Args a, bool left, bool right) {
    if (a[0].IsNull()) return Value::Null();
    // The view kept points into s, so s must live until the result has been built.
    const std::u16string s = Text(a[0]);
    std::u16string_view kept = s;
    if (left) kept = plat::TrimLeft(kept, u" ");
    if (right) kept = plat::TrimRight(kept, u" ");
    return Value::Str(kept);
}
Value Trim(Args a) { return TrimSides(a, true, true); }
Value LTrim(Args a) { return TrimSides(a, true, false); }
Value RTrim(Args a) { return TrimSides(a, false, true); }

Value Space(Args a) {
    LONG n = Count(a[0]);
    // Checked before the string is built, so a huge count ends in a Basic error and not in a huge
    // allocation.
    if (static_cast<size_t>(n) > kMaxStringLength) Raise(kErrOutOfMemory);
    return Value::Str(std::u16string(static_cast<size_t>(n), u' '));
}

Value Convert(const Value& v, VARTYPE t) {
    if (v.IsNull()) Raise(kErrInvalidNull);
    return v.To(t);
}
// Empty is answered here as an empty string and does not reach the conversion.
Value CStr(Args a) { return a[0].IsEmpty() ? Value::Str(u"") : Convert(a[0], VT_BSTR); }
Value CInt(Args a) { return Convert(a[0], VT_I2); }
Value CLng(Args a) { return Convert(a[0], VT_I4); }
Value CDbl(Args a) { return Convert(a[0], VT_R8); }
Value CBool(Args a) { return Convert(a[0], VT_BOOL); }
Value CSng(Args a) { return Convert(a[0], VT_R4); }
Value CCur(Args a) { return Convert(a[0], VT_CY); }
Value CByte(Args a) { return Convert(a[0], VT_UI1); }
Value CVar(Args a) { return a[0]; }

// Array(a, b, ...): a Variant array of the arguments from the Option Base.
Value ArrayOf(Args a) {
    // The lower bound is the Option Base: three arguments give bounds 0 to 2, or 1 to 3 under
    // Option Base 1. No arguments give an array without elements.
    SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, a.optionBase, static_cast<ULONG>(a.size()));
    if (!sa) Raise(kErrOutOfMemory);
    Value r;
    r.raw().vt = VT_ARRAY | VT_VARIANT;
    r.raw().parray = sa;
    VARIANT* data = nullptr;
    SafeArrayAccessData(sa, reinterpret_cast<void**>(&data));
    for (size_t i = 0; i < a.size(); ++i) {
        // The new array's elements start out zeroed, which is VT_EMPTY, so an omitted argument
        // leaves an Empty element.
        if (a[i].IsMissing()) continue;
        // The VARIANT is moved bit by bit, without a new string or reference. The argument on the
        // operand stack must then be marked empty, or two places would own the same data.
        data[i] = a[i].raw();
        a[i].raw().vt = VT_EMPTY;  // moved into the array
    }
    SafeArrayUnaccessData(sa);
    return r;
}

// CreateObject(ProgID): an object of a class registered with the COM layer;
// 429 when there is none.
Value CreateObject(Args a) {
    std::u16string progId = Text(a[0]);
    CLSID clsid{};
    IDispatch* d = nullptr;
    // The tests run in order, so the object is created just when the ProgID has resolved to a
    // class. A success that yields no object counts as a failure too.
    if (FAILED(CLSIDFromProgID(progId.c_str(), &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&d))) ||
        !d)
        Raise(kErrCannotCreateObject);
    return Value::Object(d);
}

// IIf evaluates both parts, as the language does; a Null condition is False.
Value IIf(Args a) { return !a[0].IsNull() && a[0].ToBool() ? a[1] : a[2]; }

// Choose(i, a, b, ...): the i-th choice, Null when i is outside them.
Value Choose(Args a) {
    // The fraction is cut off, so 2.9 picks the second choice. The range is tested as a Double,
    // before the cast, so a huge index cannot wrap into the list.
    double i = std::trunc(a[0].ToDouble());
    // a[0] is the index itself, so there are size - 1 choices, and choice i is simply a[i].
    if (i < 1 || i > static_cast<double>(a.size() - 1)) return Value::Null();
    return a[static_cast<size_t>(i)];
}

Value StrReverse(Args a) {
    // Text is called without a Null test, so Null raises here where UCase or Trim would return
    // Null.
    std::u16string s = Text(a[0]);
    return Value::Str(std::u16string(s.rbegin(), s.rend()));
}

// Val reads the longest leading number, skipping blanks, tabs and line
// feeds anywhere in it; &H and &O prefixes read hexadecimal and octal.
Value Val(Args a) {
    // Blanks are dropped before anything is read, so "1 2 3abc" gives 123 and a prefix may be
    // split by a blank.
    std::u16string s;
    for (char16_t c : Text(a[0]))
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') s.push_back(c);
    if (s.size() >= 2 && s[0] == u'&' && (s[1] == u'H' || s[1] == u'h' || s[1] == u'O' || s[1] == u'o')) {
        int base = (s[1] == u'H' || s[1] == u'h') ? 16 : 8;
        uint64_t v = 0;
        size_t i = 2;
        for (; i < s.size(); ++i) {
            char16_t c = s[i];
            // Anything that is no digit gets 99, above either base, and ends the number. "&O178"
            // stops at the 8, as 8 is no octal digit, and gives 15.
            int d = c >= u'0' && c <= u'9'   ? c - u'0'
                    : c >= u'A' && c <= u'F' ? c - u'A' + 10
                    : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                             : 99;
            if (d >= base) break;
            v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
            // Tested after each digit, so v stays within 32 bits before the next multiplication
            // and the 64-bit product cannot wrap.
            if (v > 0xffffffffull) Raise(kErrOverflow);
        }
        // Up to 16 bits the result is an Integer with the same bit pattern, so "&HFFFF" is -1,
        // while "&H10000" is the Long 65536. A 32-bit pattern wraps in the same way in the next
        // line.
        if (v <= 0xffff) return Value::Int(static_cast<SHORT>(static_cast<uint16_t>(v)));
        return Value::Long(static_cast<LONG>(static_cast<uint32_t>(v)));
    }
    // The accepted characters are gathered as narrow text for strtod, which thus sees just a sign,
    // digits, one point and an exponent.
    std::string n;
    size_t i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) n.push_back(static_cast<char>(s[i++]));
    bool dot = false, digits = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= u'0' && s[i] <= u'9') {
            n.push_back(static_cast<char>(s[i]));
            digits = true;
        } else if (s[i] == u'.' && !dot) {
            dot = true;
            n.push_back('.');
        } else
            break;
    }
    // An exponent counts after at least one digit. The letter D is accepted as well, but written
    // as e, which is the form strtod reads.
    if (digits && i < s.size() && (s[i] == u'E' || s[i] == u'e' || s[i] == u'D' || s[i] == u'd')) {
        std::string e = "e";
        size_t j = i + 1;
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-')) e.push_back(static_cast<char>(s[j++]));
        size_t k = j;
        while (k < s.size() && s[k] >= u'0' && s[k] <= u'9') e.push_back(static_cast<char>(s[k++]));
        // Without digits the exponent is dropped whole, so "12e+" gives 12.
        if (k > j) n += e;
    }
    // With no digit at all, as in "abc", "-" or ".", the result is 0.
    double d = digits ? std::strtod(n.c_str(), nullptr) : 0.0;
    // A number too large for a Double, such as "1e999", comes back from strtod as infinity.
    if (!std::isfinite(d)) Raise(kErrOverflow);
    return Value::Dbl(d);
}

// Str gives a leading blank for a number that is not negative.
Value Str(Args a) {
    if (a[0].IsNull()) return Value::Null();
    if (!a[0].IsNumeric() && !a[0].IsEmpty()) {
        // Text and other non-numeric values go through Double. The argument is overwritten in
        // place on the operand stack.
        Value n = a[0].To(VT_R8);
        a[0] = n;
    }
    Value v = a[0].IsEmpty() ? Value::Int(0) : a[0];
    std::u16string s = v.ToString();
    // Str(5) is " 5" and Str(-5) is "-5"; Empty counts as 0 and gives " 0".
    if (s.empty() || s[0] != u'-') s.insert(s.begin(), u' ');
    return Value::Str(s);
}

Value Chr(Args a) {
    LONG c = Convert(a[0], VT_I4).raw().lVal;
    // The code becomes the UTF-16 unit of the same number, without a code page.
    if (c < 0 || c > 255) Raise(kErrInvalidCall);
    return Value::Str(std::u16string(1, static_cast<char16_t>(c)));
}

Value ChrW(Args a) {
    LONG c = Convert(a[0], VT_I4).raw().lVal;
    // Negative codes are taken because AscW returns a signed Integer: for the unit 0x8000 it gives
    // -32768, and the mask below turns that back into 0x8000.
    if (c < -32768 || c > 65535) Raise(kErrInvalidCall);
    return Value::Str(std::u16string(1, static_cast<char16_t>(c & 0xffff)));
}

Value Asc(Args a) {
    std::u16string s = Text(a[0]);
    if (s.empty()) Raise(kErrInvalidCall);
    // A character above 0xFF has no code in this range and gives that of the question mark, 63.
    return Value::Int(static_cast<SHORT>(s[0] <= 0xff ? s[0] : u'?'));
}

Value AscW(Args a) {
    std::u16string s = Text(a[0]);
    if (s.empty()) Raise(kErrInvalidCall);
    // Units from 0x8000 up come out negative, as the result is a 16-bit Integer; ChrW accepts
    // them.
    return Value::Int(static_cast<SHORT>(s[0]));
}

// Brings an operand of the maths functions to a number and keeps its type where it can. Empty
// becomes 0, text a Double, and a Boolean an Integer, so that True counts as -1.
Value Number(const Value& v) {
    if (v.IsEmpty()) return Value::Int(0);
    if (v.IsString()) return v.To(VT_R8);
    if (!v.IsNumeric()) Raise(kErrTypeMismatch);
    return v.vt() == VT_BOOL ? v.To(VT_I2) : v;
}

Value Abs(Args a) {
    if (a[0].IsNull()) return Value::Null();
    Value n = Number(a[0]);
    Value zero = Value::Int(0);
    // VarCmp compares in the value's own type, so a Currency or Decimal is not sent through
    // Double. A value that is not negative returns with its type unchanged.
    if (VarCmp(&n.raw(), &zero.raw(), 0, 0) == VARCMP_LT) return Negate(n);
    return n;
}

// Int rounds toward minus infinity, Fix toward zero; both keep the type.
Value Round(const Value& v, bool floorIt) {
    if (v.IsNull()) return Value::Null();
    Value n = Number(v);
    // Whole-number types have nothing to round and return as they are, without the detour through
    // Double.
    switch (n.vt()) {
    case VT_UI1:
    case VT_I2:
    case VT_I4:
    case VT_I8: return n;
    default: break;
    }
    double d = n.ToDouble();
    // Int(-2.5) is -3 and Fix(-2.5) is -2; for positive numbers both agree.
    double r = floorIt ? std::floor(d) : std::trunc(d);
    Value out = Value::Dbl(r);
    // Other types, such as Single or Currency, are computed as Double and converted back.
    return n.vt() == VT_R8 ? out : out.To(n.vt());
}
Value Int(Args a) { return Round(a[0], true); }
Value Fix(Args a) { return Round(a[0], false); }

Value Sqr(Args a) {
    double d = Number(a[0]).ToDouble();
    // Tested first, because sqrt of a negative number would give a NaN and no error.
    if (d < 0) Raise(kErrInvalidCall);
    return Value::Dbl(std::sqrt(d));
}

Value Sgn(Args a) {
    double d = Number(a[0]).ToDouble();
    return Value::Int(static_cast<SHORT>(d > 0 ? 1 : d < 0 ? -1 : 0));
}

Value IsNumeric(Args a) {
    const Value& v = a[0];
    if (v.IsEmpty()) return Value::Bool(true);
    // A date is ruled out before the general test, so it never counts as numeric here.
    if (v.vt() == VT_DATE) return Value::Bool(false);
    if (v.IsNumeric()) return Value::Bool(true);
    if (!v.IsString()) return Value::Bool(false);
    // Text is judged by a trial conversion to Double into a scratch VARIANT; the argument stays as
    // it was.
    VARIANT d;
    VariantInit(&d);
    bool ok = SUCCEEDED(VariantChangeType(&d, &v.raw(), 0, VT_R8));
    VariantClear(&d);
    return Value::Bool(ok);
}

Value IsEmpty(Args a) { return Value::Bool(a[0].IsEmpty()); }
Value IsNull(Args a) { return Value::Bool(a[0].IsNull()); }
Value IsMissing(Args a) { return Value::Bool(a[0].IsMissing()); }
Value IsArray(Args a) { return Value::Bool(a[0].IsArray()); }
Value IsObject(Args a) { return Value::Bool(a[0].IsObject()); }

Value Bound(Args a, bool upper) {
    // An array is required before V_ARRAY is read, since the union holds something else for other
    // types.
    if (!a[0].IsArray()) Raise(kErrTypeMismatch);
    SAFEARRAY* sa = V_ARRAY(&a[0].raw());
    // A dynamic array before its ReDim (or after Erase) has no bounds.
    if (!sa) Raise(kErrSubscript);
    LONG dim = Given(a, 1) ? a[1].ToLong() : 1;
    // Dimensions count from 1. The lower limit is tested first, so the cast to UINT cannot turn a
    // negative number into a large one.
    if (dim < 1 || static_cast<UINT>(dim) > SafeArrayGetDim(sa)) Raise(kErrSubscript);
    LONG b = 0;
    HRESULT hr =
        upper ? SafeArrayGetUBound(sa, static_cast<UINT>(dim), &b) : SafeArrayGetLBound(sa, static_cast<UINT>(dim), &b);
    if (FAILED(hr)) Raise(kErrSubscript);
    return Value::Long(b);
}
Value UBound(Args a) { return Bound(a, true); }
Value LBound(Args a) { return Bound(a, false); }

Value TypeName(Args a) {
    const Value& v = a[0];
    const char16_t* base = u"Unknown";
    // The mask takes off the array and by-reference flags, leaving the element type. An array of
    // strings is thus named from VT_BSTR and ends as "String()".
    switch (v.vt() & VT_TYPEMASK) {
    case VT_EMPTY: base = u"Empty"; break;
    case VT_NULL: base = u"Null"; break;
    case VT_I2: base = u"Integer"; break;
    case VT_I4: base = u"Long"; break;
    case VT_R4: base = u"Single"; break;
    case VT_R8: base = u"Double"; break;
    case VT_CY: base = u"Currency"; break;
    case VT_DATE: base = u"Date"; break;
    case VT_BSTR: base = u"String"; break;
    case VT_BOOL: base = u"Boolean"; break;
    case VT_UI1: base = u"Byte"; break;
    case VT_DECIMAL: base = u"Decimal"; break;
    case VT_ERROR: base = u"Error"; break;
    case VT_VARIANT: base = u"Variant"; break;
    // The array test comes first, because in an array the union holds the array pointer and not an
    // object.
    case VT_DISPATCH: base = v.IsArray() ? u"Object" : (v.raw().pdispVal ? u"Object" : u"Nothing"); break;
    default: break;
    }
    std::u16string s(base);
    if (v.IsArray()) s += u"()";
    return Value::Str(s);
}

// The array flag stays in: an array of Variants gives 8192 + 12 = 8204.
Value VarType(Args a) { return Value::Int(static_cast<SHORT>(a[0].vt() & ~VT_BYREF)); }

// Replace(text, find, with[, start[, count[, compare]]]): the text from
// start on, with at most count replacements (-1: all).
Value Replace(Args a) {
    if (a[0].IsNull() || a[1].IsNull() || a[2].IsNull()) Raise(kErrInvalidNull);
    std::u16string s = Text(a[0]), find = Text(a[1]), with = Text(a[2]);
    LONG start = Given(a, 3) ? a[3].ToLong() : 1;
    LONG count = Given(a, 4) ? a[4].ToLong() : -1;
    // A count of -1 means no limit; anything lower is an error.
    if (start < 1 || count < -1) Raise(kErrInvalidCall);
    bool text = TextMode(a, 5);
    if (static_cast<size_t>(start) > s.size()) return Value::Str(u"");
    // Text before start is not part of the result: Replace("abcabc", "b", "x", 4) works on "abc"
    // and returns "axc".
    s.erase(0, static_cast<size_t>(start - 1));
    // An empty find text must leave here. It would match at each position without moving pos, and
    // the loop below would not end when count is -1.
    if (find.empty() || count == 0) return Value::Str(s);
    // Matches are looked up in the folded copies, but the pieces are cut from s, so the result
    // keeps its original case.
    const std::u16string hay = Folded(s, text), needle = Folded(find, text);
    std::u16string out;
    size_t pos = 0;
    for (LONG n = 0; count < 0 || n < count; ++n) {
        size_t hit = hay.find(needle, pos);
        if (hit == std::u16string::npos) break;
        // Concat applies the engine's limit on string length, so a result that grows with each
        // replacement raises an error in time.
        out = Concat(out, s.substr(pos, hit - pos));
        out = Concat(out, with);
        // The search goes on behind the match in the old text, so inserted text is not searched
        // again: replacing "a" by "aa" ends.
        pos = hit + find.size();
    }
    return Value::Str(Concat(out, s.substr(pos)));
}

// InStrRev(text, find[, start[, compare]])
Value InStrRev(Args a) {
    bool text = TextMode(a, 3);
    if (a[0].IsNull() || a[1].IsNull()) return Value::Null();
    std::u16string s = Folded(Text(a[0]), text), f = Folded(Text(a[1]), text);
    LONG start = Given(a, 2) ? a[2].ToLong() : -1;
    if (start == 0 || start < -1) Raise(kErrInvalidCall);
    // start is the last position a match may cover, not the place where it has to begin; omitted
    // or -1 means the end of the text.
    size_t from = start == -1 ? s.size() : static_cast<size_t>(start);
    if (from > s.size()) return Value::Long(0);
    if (f.empty()) return Value::Long(static_cast<LONG>(from));
    // A find text longer than the part searched cannot match. The subtraction below would wrap if
    // this were let through.
    if (f.size() > from) return Value::Long(0);
    // InStrRev("banana", "an", 4) looks for a match at index 2 or before, finds index 1 and
    // returns 2. The later match at index 3 would reach position 5.
    size_t p = s.rfind(f, from - f.size());
    return Value::Long(p == std::u16string::npos ? 0 : static_cast<LONG>(p + 1));
}

Value StrComp(Args a) {
    bool text = TextMode(a, 2);
    if (a[0].IsNull() || a[1].IsNull()) return Value::Null();
    std::u16string x = Folded(Text(a[0]), text), y = Folded(Text(a[1]), text);
    // Strings are ordered by their UTF-16 units, after folding in text mode, and not by the rules
    // of a locale. The result is brought to -1, 0 or 1.
    int c = x.compare(y);
    return Value::Int(static_cast<SHORT>(c < 0 ? -1 : c > 0 ? 1 : 0));
}

Value StringOf(Args a) {
    LONG n = Count(a[0]);
    if (static_cast<size_t>(n) > kMaxStringLength) Raise(kErrOutOfMemory);
    char16_t c;
    // Text gives its first character, and an empty one is an error. A number gives the character
    // of its low byte: 321 is 0x141, so 0x41, "A".
    if (a[1].IsString()) {
        std::u16string s = a[1].ToString();
        if (s.empty()) Raise(kErrInvalidCall);
        c = s[0];
    } else {
        c = static_cast<char16_t>(Convert(a[1], VT_I4).raw().lVal & 0xff);
    }
    return Value::Str(std::u16string(static_cast<size_t>(n), c));
}

// Writes a number in base 2 to the power of bits: 4 for Hex, 3 for Oct.
Value Radix(const Value& v, int bits) {
    if (v.IsNull()) return Value::Null();
    Value n = Number(v);
    // Byte and Integer are taken as 16 bits, other types as a 32-bit Long. Hex of the Integer -1
    // is therefore "FFFF", and of the Long -1 "FFFFFFFF".
    uint32_t x =
        static_cast<uint32_t>(n.vt() == VT_I2 || n.vt() == VT_UI1 ? static_cast<uint16_t>(n.To(VT_I2).raw().iVal)
                                                                  : static_cast<uint32_t>(n.To(VT_I4).raw().lVal));
    std::u16string s;
    // The body runs at least once, so that 0 gives "0". The lowest digit comes first, hence the
    // insertion at the front: Oct(8) yields 0, then 1, and reads "10".
    do {
        uint32_t d = x & ((1u << bits) - 1);
        s.insert(s.begin(), static_cast<char16_t>(d < 10 ? u'0' + d : u'A' + d - 10));
        x >>= bits;
    } while (x);
    return Value::Str(s);
}
Value Hex(Args a) { return Radix(a[0], 4); }
Value Oct(Args a) { return Radix(a[0], 3); }

// Round to a number of decimals with banker's rounding (2.5 -> 2).
Value RoundTo(Args a) {
    if (a[0].IsNull()) return Value::Null();
    Value n = Number(a[0]);
    LONG places = Given(a, 1) ? a[1].ToLong() : 0;
    if (places < 0 || places > 22) Raise(kErrInvalidCall);
    double scale = std::pow(10.0, places);
    // nearbyint follows the current rounding mode, by default to nearest with ties to even. For
    // 0.125 and 2 places, 12.5 becomes 12 and the result is 0.12.
    double r = std::nearbyint(n.ToDouble() * scale) / scale;
    // Byte, Integer and Long have no decimals, so they return unchanged and the computed r is not
    // used.
    if (n.vt() == VT_I2 || n.vt() == VT_I4 || n.vt() == VT_UI1) return n;
    Value out = Value::Dbl(r);
    return n.vt() == VT_R8 ? out : out.To(n.vt());
}

// A String() array from 0 of the texts.
Value StringArray(const std::vector<std::u16string>& parts) {
    SAFEARRAY* sa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(parts.size()));
    if (!sa) Raise(kErrOutOfMemory);
    Value r;
    r.raw().vt = VT_ARRAY | VT_BSTR;
    r.raw().parray = sa;
    // The array is new and not yet shared, so its data is written directly, without locking. The
    // BSTRs belong to the array, which frees them when it is destroyed.
    BSTR* data = static_cast<BSTR*>(sa->pvData);
    for (size_t i = 0; i < parts.size(); ++i) {
        data[i] = plat::AllocBstr(parts[i]);
        if (!data[i]) Raise(kErrOutOfMemory);
    }
    return r;
}

// The texts of a one-dimensional array's elements (Join, Filter).
std::vector<std::u16string> Texts(const Value& v) {
    // Null gets its own error; other values that are not arrays are a type mismatch.
    if (!v.IsArray()) Raise(v.IsNull() ? kErrInvalidNull : kErrTypeMismatch);
    SAFEARRAY* sa = V_ARRAY(&v.raw());
    std::vector<std::u16string> out;
    // A dynamic array without storage counts as an empty list, so Join of it gives an empty text.
    if (!sa) return out;
    if (SafeArrayGetDim(sa) != 1) Raise(kErrInvalidCall);
    VARTYPE vt = VT_EMPTY;
    SafeArrayGetVartype(sa, &vt);
    // Elements are read by their place in storage, so the array's lower bound does not matter.
    const ULONG n = sa->rgsabound[0].cElements;
    for (ULONG i = 0; i < n; ++i) {
        // Variant elements are turned into text one by one, and a Null among them raises. Apart
        // from those, String elements alone are accepted; an array of Long is a type mismatch.
        if (vt == VT_VARIANT)
            out.push_back(Text(Value(static_cast<VARIANT*>(sa->pvData)[i])));
        else if (vt == VT_BSTR)
            out.emplace_back(BstrView(static_cast<BSTR*>(sa->pvData)[i]));
        else
            Raise(kErrTypeMismatch);
    }
    return out;
}

// Split(text[, delimiter[, limit[, compare]]]): a String() array; at most
// limit parts (-1: all), the last holding the rest of the text.
Value Split(Args a) {
    if (a[0].IsNull()) Raise(kErrInvalidNull);
    std::u16string s = Text(a[0]);
    std::u16string sep = Given(a, 1) ? Text(a[1]) : u" ";
    LONG limit = Given(a, 2) ? a[2].ToLong() : -1;
    if (limit < -1) Raise(kErrInvalidCall);
    bool text = TextMode(a, 3);
    std::vector<std::u16string> parts;
    // An empty text or a limit of 0 leaves parts empty.
    if (!s.empty() && limit != 0) {
        // With no delimiter or room for a single part, the text stays in one piece. An empty
        // delimiter must not reach the loop, where pos would not advance.
        if (sep.empty() || limit == 1) {
            parts.push_back(s);
        } else {
            const std::u16string hay = Folded(s, text), needle = Folded(sep, text);
            size_t pos = 0;
            for (;;) {
                size_t hit = hay.find(needle, pos);
                // With limit 2, "a,b,c" first gives "a"; one part is then there, so the rest,
                // "b,c", becomes the last part uncut. A delimiter at the very end gives a last
                // part that is empty.
                if (hit == std::u16string::npos || (limit > 0 && static_cast<LONG>(parts.size()) == limit - 1)) {
                    parts.push_back(s.substr(pos));
                    break;
                }
                parts.push_back(s.substr(pos, hit - pos));
                pos = hit + sep.size();
            }
        }
    }
    // An empty text gives an empty array, with bounds 0 to -1.
    return StringArray(parts);
}

Value Join(Args a) {
    std::vector<std::u16string> parts = Texts(a[0]);
    std::u16string sep = Given(a, 1) ? Text(a[1]) : u" ";
    std::u16string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        // The separator goes before each part but the first. Concat keeps the growing text within
        // the engine's length limit.
        if (i > 0) out = Concat(out, sep);
        out = Concat(out, parts[i]);
    }
    return Value::Str(out);
}

// Filter(array, match[, include[, compare]]): the elements that hold match
// (include False: that do not), as a String() array.
Value Filter(Args a) {
    std::vector<std::u16string> parts = Texts(a[0]);
    if (a[1].IsNull()) Raise(kErrInvalidNull);
    bool include = Given(a, 2) ? a[2].ToBool() : true;
    bool text = TextMode(a, 3);
    const std::u16string match = Folded(Text(a[1]), text);
    std::vector<std::u16string> out;
    // The folded copy serves the comparison alone; the element itself is moved out with its case
    // kept. An empty match is found in each element, so it keeps all of them, or none when include
    // is False.
    for (auto& p : parts)
        if ((Folded(p, text).find(match) != std::u16string::npos) == include) out.push_back(std::move(p));
    return StringArray(out);
}

// Switch(condition, value, ...): the value of the first true condition,
// Null when none is.
Value Switch(Args a) {
    // Conditions and values come in pairs, so the count must be even; this also lets a[i + 1] be
    // read without a test.
    if (a.size() % 2 != 0) Raise(kErrInvalidCall);
    for (size_t i = 0; i < a.size(); i += 2)
        if (!a[i].IsNull() && a[i].ToBool()) return a[i + 1];
    return Value::Null();
}

// Tests Null before Number, so that Null raises the error for an invalid use of Null.
double Real(const Value& v) {
    if (v.IsNull()) Raise(kErrInvalidNull);
    return Number(v).ToDouble();
}
// Turns an infinity or NaN into the overflow error, so Exp(710), beyond the range of a Double,
// raises 6 and does not return infinity.
Value Checked(double r) {
    if (!std::isfinite(r)) Raise(kErrOverflow);
    return Value::Dbl(r);
}
Value Atn(Args a) { return Checked(std::atan(Real(a[0]))); }
Value Cos(Args a) { return Checked(std::cos(Real(a[0]))); }
Value Sin(Args a) { return Checked(std::sin(Real(a[0]))); }
Value Tan(Args a) { return Checked(std::tan(Real(a[0]))); }
Value Exp(Args a) { return Checked(std::exp(Real(a[0]))); }
Value Log(Args a) {
    double d = Real(a[0]);
    // Zero and negative numbers have no real logarithm and are an invalid call, not the overflow
    // that Checked would report.
    if (d <= 0) Raise(kErrInvalidCall);
    return Checked(std::log(d));
}

// Rnd and Randomize: the language's 24-bit generator, one per thread (an
// engine belongs to one thread).
thread_local uint32_t t_rndSeed = 0x50000;

// The seed stays below 2^24 = 16777216, so the result is at least 0 and below 1. A float holds 24
// significant bits, so the division loses nothing.
float RndStep() { return static_cast<float>(t_rndSeed) / 16777216.0f; }

Value Rnd(Args a) {
    // A positive or omitted argument steps the generator, 0 repeats the last number, and a
    // negative one sets the seed.
    double n = Given(a, 0) ? Real(a[0]) : 1.0;
    if (n < 0) {
        // The same negative number always gives the same number.
        float f = static_cast<float>(n);
        // The seed comes from the bits of the Single, with the top byte added in before it is
        // masked off. Rnd(-1) has the bits 0xBF800000 and gives the seed 0x8000BF.
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        t_rndSeed = (bits + (bits >> 24)) & 0xFFFFFF;
    } else if (n > 0) {
        // The 32-bit product may wrap, which leaves the low 24 bits right. From the initial
        // 0x50000 the first step gives 0xB49EC3, and Rnd returns about 0.7055.
        t_rndSeed = (t_rndSeed * 1140671485u + 12820163u) & 0xFFFFFF;
    }
    Value r;
    // Written straight into the VARIANT, so that the result has the type Single.
    r.raw().vt = VT_R4;
    r.raw().fltVal = RndStep();
    return r;
}

Value Randomize(Args a) {
    double n;
    if (Given(a, 0)) {
        n = Real(a[0]);
    } else {
        // Without an argument the seed comes from the steady clock, in seconds with their
        // fraction.
        auto now = std::chrono::steady_clock::now().time_since_epoch();
        n = std::chrono::duration<double>(now).count();
    }
    uint64_t bits;
    std::memcpy(&bits, &n, 8);
    // The upper half of the Double holds its sign, exponent and leading digits. Its two 16-bit
    // halves are combined by XOR into one.
    uint32_t hi = static_cast<uint32_t>(bits >> 32);
    uint32_t mix = (hi ^ (hi >> 16)) & 0xFFFF;
    // Just the upper 16 of the seed's 24 bits are replaced; the low byte stays. The same number
    // therefore gives the same sequence only from the same low byte, which a preceding Rnd with a
    // fixed negative argument provides.
    t_rndSeed = (t_rndSeed & 0xFF0000FF) | (mix << 8);
    t_rndSeed &= 0xFFFFFF;
    return Value();
}

// Error(n): the text of an error number; without n the text of no error.
Value ErrorTextOf(Args a) {
    LONG n = Given(a, 0) ? a[0].ToLong() : 0;
    if (n < 0 || n > 65535) Raise(kErrOverflow);
    return Value::Str(n == 0 ? std::u16string() : plat::FromUtf8(ErrorText(n)));
}

// Functions read their required arguments without a test, so minArgs and maxArgs must be enforced
// before a call. A row's position is its index for GetBuiltin; ERR must stay first to match
// kBuiltinErr. Names are in upper case, as FindBuiltin compares them exactly. A row without a
// function is not to be called through fn.
const Builtin kBuiltins[] = {
    {u"ERR", 0, 0, nullptr},
    {u"LEN", 1, 1, Len},
    {u"LEFT", 2, 2, Left},
    {u"RIGHT", 2, 2, Right},
    {u"MID", 2, 3, Mid},
    {u"INSTR", 2, 4, InStr},
    {u"UCASE", 1, 1, UCase},
    {u"LCASE", 1, 1, LCase},
    {u"TRIM", 1, 1, Trim},
    {u"LTRIM", 1, 1, LTrim},
    {u"RTRIM", 1, 1, RTrim},
    {u"SPACE", 1, 1, Space},
    {u"CSTR", 1, 1, CStr},
    {u"CINT", 1, 1, CInt, false, VT_I2},
    {u"CLNG", 1, 1, CLng, false, VT_I4},
    {u"CDBL", 1, 1, CDbl},
    {u"CBOOL", 1, 1, CBool},
    {u"VAL", 1, 1, Val},
    {u"STR", 1, 1, Str},
    {u"CHR", 1, 1, Chr},
    {u"CHRW", 1, 1, ChrW},
    {u"ASC", 1, 1, Asc},
    {u"ASCW", 1, 1, AscW},
    {u"ABS", 1, 1, Abs},
    {u"INT", 1, 1, Int},
    {u"FIX", 1, 1, Fix},
    {u"SQR", 1, 1, Sqr},
    {u"SGN", 1, 1, Sgn},
    {u"ISNUMERIC", 1, 1, IsNumeric},
    {u"ISEMPTY", 1, 1, IsEmpty},
    {u"ISNULL", 1, 1, IsNull},
    {u"ISMISSING", 1, 1, IsMissing, true},
    {u"ISARRAY", 1, 1, IsArray, true},
    {u"ISOBJECT", 1, 1, IsObject, true},
    {u"UBOUND", 1, 2, UBound},
    {u"LBOUND", 1, 2, LBound},
    {u"TYPENAME", 1, 1, TypeName, true},
    {u"VARTYPE", 1, 1, VarType, true},
    {u"REPLACE", 3, 6, Replace},
    {u"INSTRREV", 2, 4, InStrRev},
    {u"STRCOMP", 2, 3, StrComp},
    {u"STRING", 2, 2, StringOf},
    {u"HEX", 1, 1, Hex},
    {u"OCT", 1, 1, Oct},
    {u"ROUND", 1, 2, RoundTo},
    {u"SPLIT", 1, 4, Split},
    {u"FILTER", 2, 4, Filter},
    {u"SWITCH", 2, 64, Switch, true},
    {u"ATN", 1, 1, Atn},
    {u"COS", 1, 1, Cos},
    {u"SIN", 1, 1, Sin},
    {u"TAN", 1, 1, Tan},
    {u"EXP", 1, 1, Exp},
    {u"LOG", 1, 1, Log},
    {u"RND", 0, 1, Rnd},
    {u"RANDOMIZE", 0, 1, Randomize},
    {u"JOIN", 1, 2, Join},
    {u"ERROR", 0, 1, ErrorTextOf},
    {u"CSNG", 1, 1, CSng},
    {u"CCUR", 1, 1, CCur},
    {u"CBYTE", 1, 1, CByte, false, VT_UI1},
    {u"CVAR", 1, 1, CVar, true},
    {u"IIF", 3, 3, IIf, true},
    {u"ARRAY", 0, 64, ArrayOf, true},
    {u"CREATEOBJECT", 1, 2, CreateObject},
    {u"CHOOSE", 2, 64, Choose, true},
    {u"STRREVERSE", 1, 1, StrReverse},
    // Served by the interpreter: they need the host or the module.
    {u"DOEVENTS", 0, 0, nullptr},
    {u"EVAL", 1, 1, nullptr},
    {u"MSGBOX", 1, 5, nullptr},
};

}  // namespace

// The position of the ERR row in kBuiltins; the two must change together.
const int kBuiltinErr = 0;

namespace {
// Atomic, so that one thread may set the lookup while another is resolving a name.
std::atomic<HostConstantLookup> g_hostConstants{nullptr};
}  // namespace

// Replaces the previous lookup for the whole process; a null one turns host constants off.
void SetHostConstants(HostConstantLookup lookup) { g_hostConstants = lookup; }

bool FindHostConstant(const std::u16string& upperName, Value& value) {
    // Read once, so that the null test and the call see the same function even if it is replaced
    // in between.
    const HostConstantLookup lookup = g_hostConstants.load();
    LONG n = 0;
    if (!lookup || !lookup(upperName, n)) return false;
    value = Value::Long(n);
    return true;
}

// Searches the numbers, then the texts, then vbNullChar. The name must already be in upper case,
// and value is left alone when nothing matches.
bool FindConstant(const std::u16string& upperName, Value& value) {
    struct Named {
        const char16_t* name;
        LONG value;
    };
    // Numbers are returned as Long. vbObjectError needs its cast, as 0x80040000 does not fit a
    // signed Long and becomes -2147221504. Colours hold red in the lowest byte: vbRed is 0xFF and
    // vbBlue 0xFF0000.
    static const Named numbers[] = {
        {u"VBBINARYCOMPARE", 0},
        {u"VBTEXTCOMPARE", 1},
        {u"VBDATABASECOMPARE", 2},
        {u"VBOBJECTERROR", static_cast<LONG>(0x80040000)},
        {u"VBSUNDAY", 1},
        {u"VBMONDAY", 2},
        {u"VBTUESDAY", 3},
        {u"VBWEDNESDAY", 4},
        {u"VBTHURSDAY", 5},
        {u"VBFRIDAY", 6},
        {u"VBSATURDAY", 7},
        {u"VBUSESYSTEMDAYOFWEEK", 0},
        {u"VBUSESYSTEM", 0},
        {u"VBFIRSTJAN1", 1},
        {u"VBFIRSTFOURDAYS", 2},
        {u"VBFIRSTFULLWEEK", 3},
        {u"VBEMPTY", 0},
        {u"VBNULL", 1},
        {u"VBINTEGER", 2},
        {u"VBLONG", 3},
        {u"VBSINGLE", 4},
        {u"VBDOUBLE", 5},
        {u"VBCURRENCY", 6},
        {u"VBDATE", 7},
        {u"VBSTRING", 8},
        {u"VBOBJECT", 9},
        {u"VBERROR", 10},
        {u"VBBOOLEAN", 11},
        {u"VBVARIANT", 12},
        {u"VBDATAOBJECT", 13},
        {u"VBDECIMAL", 14},
        {u"VBBYTE", 17},
        {u"VBUSERDEFINEDTYPE", 36},
        {u"VBARRAY", 8192},
        {u"VBOKONLY", 0},
        {u"VBOKCANCEL", 1},
        {u"VBABORTRETRYIGNORE", 2},
        {u"VBYESNOCANCEL", 3},
        {u"VBYESNO", 4},
        {u"VBRETRYCANCEL", 5},
        {u"VBCRITICAL", 16},
        {u"VBQUESTION", 32},
        {u"VBEXCLAMATION", 48},
        {u"VBINFORMATION", 64},
        {u"VBDEFAULTBUTTON1", 0},
        {u"VBDEFAULTBUTTON2", 256},
        {u"VBDEFAULTBUTTON3", 512},
        {u"VBDEFAULTBUTTON4", 768},
        {u"VBAPPLICATIONMODAL", 0},
        {u"VBSYSTEMMODAL", 4096},
        {u"VBMSGBOXHELPBUTTON", 16384},
        {u"VBMSGBOXSETFOREGROUND", 65536},
        {u"VBMSGBOXRIGHT", 524288},
        {u"VBMSGBOXRTLREADING", 1048576},
        {u"VBOK", 1},
        {u"VBCANCEL", 2},
        {u"VBABORT", 3},
        {u"VBRETRY", 4},
        {u"VBIGNORE", 5},
        {u"VBYES", 6},
        {u"VBNO", 7},
        {u"VBGENERALDATE", 0},
        {u"VBLONGDATE", 1},
        {u"VBSHORTDATE", 2},
        {u"VBLONGTIME", 3},
        {u"VBSHORTTIME", 4},
        {u"VBTRUE", -1},
        {u"VBFALSE", 0},
        {u"VBUSEDEFAULT", -2},
        {u"VBBLACK", 0},
        {u"VBRED", 0xFF},
        {u"VBGREEN", 0xFF00},
        {u"VBYELLOW", 0xFFFF},
        {u"VBBLUE", 0xFF0000},
        {u"VBMAGENTA", 0xFF00FF},
        {u"VBCYAN", 0xFFFF00},
        {u"VBWHITE", 0xFFFFFF},
    };
    struct Text {
        const char16_t* name;
        const char16_t* value;
    };
    static const Text texts[] = {
        {u"VBCRLF", u"\r\n"}, {u"VBNEWLINE", u"\r\n"}, {u"VBCR", u"\r"},
        {u"VBLF", u"\n"},     {u"VBTAB", u"\t"},       {u"VBNULLSTRING", u""},
        {u"VBBACK", u"\b"},   {u"VBFORMFEED", u"\f"},  {u"VBVERTICALTAB", u"\v"},
    };
    for (const auto& n : numbers)
        if (upperName == n.name) {
            value = Value::Long(n.value);
            return true;
        }
    for (const auto& t : texts)
        if (upperName == t.name) {
            value = Value::Str(t.value);
            return true;
        }
    // Kept out of the table, whose texts end at their first zero character: this one would read as
    // empty there. The explicit length of 1 keeps the character.
    if (upperName == u"VBNULLCHAR") {
        value = Value::Str(std::u16string(1, u'\0'));
        return true;
    }
    return false;
}

// Both tables share one range of indexes: those of kBuiltins come first, and the date functions
// follow from its size on. A name found in both would give the row of kBuiltins.
int FindBuiltin(const std::u16string& upperName) {
    for (size_t i = 0; i < std::size(kBuiltins); ++i)
        if (upperName == kBuiltins[i].name) return static_cast<int>(i);
    for (size_t i = 0; i < kDateBuiltinCount; ++i)
        if (upperName == kDateBuiltins[i].name) return static_cast<int>(std::size(kBuiltins) + i);
    return -1;
}

// Undoes the numbering of FindBuiltin. The index must be one that it returned and not -1, which
// would become a huge number and read outside the date table.
const Builtin& GetBuiltin(int index) {
    size_t i = static_cast<size_t>(index);
    return i < std::size(kBuiltins) ? kBuiltins[i] : kDateBuiltins[i - std::size(kBuiltins)];
}

}  // namespace plat::basic
