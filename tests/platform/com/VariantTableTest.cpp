// VariantChangeTypeEx, VarCmp and VarDateFromStr against the reference
// tables of the platform's behaviour.
#include "platform/platform.h"

#include "tests/common/FakeDispatch.h"

#include "tests/platform/com/RefTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Replays recorded tables through VariantChangeTypeEx, VarCmp and VarDateFromStr. Type names in a
// row are looked up in kTypes, MakeValue turns a text cell into an input VARIANT, and ExpectValue
// compares an output with its cell. Lookups use at(), so an unknown type name or a missing column
// throws and fails the test. Rows with an object take its default value from the note column,
// through NoteValue and a ValueObject.
const std::map<std::string, VARTYPE> kTypes = {
    {"VT_EMPTY", VT_EMPTY},     {"VT_NULL", VT_NULL},         {"VT_I1", VT_I1},     {"VT_UI1", VT_UI1},
    {"VT_I2", VT_I2},           {"VT_UI2", VT_UI2},           {"VT_I4", VT_I4},     {"VT_UI4", VT_UI4},
    {"VT_I8", VT_I8},           {"VT_UI8", VT_UI8},           {"VT_R4", VT_R4},     {"VT_R8", VT_R8},
    {"VT_CY", VT_CY},           {"VT_DATE", VT_DATE},         {"VT_BSTR", VT_BSTR}, {"VT_BOOL", VT_BOOL},
    {"VT_DECIMAL", VT_DECIMAL}, {"VT_DISPATCH", VT_DISPATCH}, {"VT_INT", VT_INT},   {"VT_UINT", VT_UINT},
};

// An object whose default property (DISPID_VALUE) is a fixed value.
class ValueObject final : public testutil::FakeDispatch {
public:
    explicit ValueObject(const VARIANT& value) { VariantCopy(&m_value, &value); }
    ~ValueObject() override { VariantClear(&m_value); }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
        // The property-get flag is required as well, so a plain method call on the default member
        // is refused.
        if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        ++invokes;
        // The caller gets its own copy and may clear it without touching m_value; a null result is
        // accepted.
        return result ? VariantCopy(result, &m_value) : S_OK;
    }
    int invokes = 0;

private:
    // Zeroed means VT_EMPTY. VariantCopy in the constructor clears its destination first, so it
    // must not find garbage here.
    VARIANT m_value{};
};

// CY from exact decimal text ("-12345.6789").
LONGLONG CyUnits(const std::string& text) {
    const size_t dot = text.find('.');
    std::string digits = text.substr(0, dot);
    std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
    // CY has four decimals, so the fraction is padded or cut to four digits: "5" becomes "5000"
    // and a missing fraction "0000".
    frac.resize(4, '0');
    // The sign is taken from the text, because the whole part of "-0.5" is 0 and would lose it;
    // the result there is -5000.
    const bool neg = !digits.empty() && digits[0] == '-';
    const LONGLONG whole = std::llabs(std::stoll(digits));
    const LONGLONG units = whole * 10000 + std::stoll(frac);
    return neg ? -units : units;
}

// Drops zeros only after a decimal point: "1.50" becomes "1.5", "2.00" becomes "2", and "100"
// stays as it is.
std::string TrimDecimal(std::string s) {
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s;
}

// A VARIANT from a table cell; the caller clears it.
VARIANT MakeValue(VARTYPE vt, const std::string& cell) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_I1: v.cVal = static_cast<CHAR>(std::stoll(cell)); break;
    case VT_UI1: v.bVal = static_cast<BYTE>(std::stoull(cell)); break;
    case VT_I2:
    // VT_BOOL shares the SHORT storage, so the cell's number is kept raw, with -1 for true.
    case VT_BOOL: v.iVal = static_cast<SHORT>(std::stoll(cell)); break;
    case VT_UI2: v.uiVal = static_cast<USHORT>(std::stoull(cell)); break;
    case VT_I4: v.lVal = static_cast<LONG>(std::stoll(cell)); break;
    case VT_UI4: v.ulVal = static_cast<ULONG>(std::stoull(cell)); break;
    case VT_I8: v.llVal = std::stoll(cell); break;
    case VT_UI8: v.ullVal = std::stoull(cell); break;
    // strtof rounds the text once, straight to float; going through double could round twice.
    case VT_R4: v.fltVal = std::strtof(cell.c_str(), nullptr); break;
    case VT_R8:
    // A DATE is a double in the same union storage, so both types share this line.
    case VT_DATE: v.dblVal = reftable::Double(cell); break;
    case VT_CY: v.cyVal.int64 = CyUnits(cell); break;
    case VT_DECIMAL: {
        DECIMAL d;
        EXPECT_TRUE(plat::DecimalFromText(cell, d)) << cell;
        v.decVal = d;
        // decVal covers the whole VARIANT, including the bytes of vt, so the type has to be set
        // again after the assignment.
        v.vt = VT_DECIMAL;
        break;
    }
    // The cell must be a quoted JSON string, as JsonString throws on anything else.
    case VT_BSTR: v.bstrVal = plat::AllocBstr(reftable::JsonString(cell)); break;
    default: ADD_FAILURE() << "no test value for type " << vt;
    }
    return v;
}

// The value of the note "IDispatch DISPID_VALUE -> VT_I4 42".
VARIANT NoteValue(const std::string& note) {
    // For the note above, rest is "VT_I4 42"; the text before its first space names the type and
    // the text after it is the cell for MakeValue.
    const size_t arrow = note.find("-> ");
    const std::string rest = note.substr(arrow + 3);
    const size_t space = rest.find(' ');
    return MakeValue(kTypes.at(rest.substr(0, space)), rest.substr(space + 1));
}

void ExpectValue(const VARIANT& got, VARTYPE vt, const std::string& cell) {
    // A wrong type leaves only this function, so no wrong union member is read and the caller
    // still reaches its cleanup.
    ASSERT_EQ(got.vt, vt);
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_I1: EXPECT_EQ(got.cVal, std::stoll(cell)); break;
    case VT_UI1: EXPECT_EQ(got.bVal, std::stoull(cell)); break;
    case VT_I2:
    case VT_BOOL: EXPECT_EQ(got.iVal, std::stoll(cell)); break;
    case VT_UI2: EXPECT_EQ(got.uiVal, std::stoull(cell)); break;
    case VT_I4: EXPECT_EQ(got.lVal, std::stoll(cell)); break;
    case VT_UI4: EXPECT_EQ(got.ulVal, std::stoull(cell)); break;
    case VT_I8: EXPECT_EQ(got.llVal, std::stoll(cell)); break;
    case VT_UI8: EXPECT_EQ(got.ullVal, std::stoull(cell)); break;
    case VT_R4: EXPECT_EQ(got.fltVal, std::strtof(cell.c_str(), nullptr)); break;
    // Doubles are compared exactly, while dates below may differ by 1e-9 of a day, about 0.09 ms.
    case VT_R8: EXPECT_EQ(got.dblVal, reftable::Double(cell)); break;
    case VT_DATE: EXPECT_NEAR(got.date, reftable::Double(cell), 1e-9); break;
    case VT_CY: EXPECT_EQ(got.cyVal.int64, CyUnits(cell)); break;
    // Both sides are trimmed because the same value can be written with different scales, such as
    // 1.5 and 1.50.
    case VT_DECIMAL: EXPECT_EQ(TrimDecimal(plat::DecimalToText(got.decVal)), TrimDecimal(cell)); break;
    case VT_BSTR: EXPECT_EQ(plat::ToUtf8(plat::BstrView(got.bstrVal)), plat::ToUtf8(reftable::JsonString(cell))); break;
    default: ADD_FAILURE() << "no comparison for type " << vt;
    }
}

TEST(VariantChangeTypeEx, FollowsReferenceTable) {
    const auto rows = reftable::Load("b_variantchangetypeex.tsv");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at("id") + " " + row.at("in_vt") + " " + row.at("in_value") + " -> " + row.at("to_vt"));
        const VARTYPE inVt = kTypes.at(row.at("in_vt"));
        VARIANT src;
        ValueObject* object = nullptr;
        if (inVt == VT_DISPATCH) {
            VARIANT value = NoteValue(row.at("note"));
            // The object copies the value, so the temporary can be cleared at once.
            object = new ValueObject(value);
            VariantClear(&value);
            VariantInit(&src);
            src.vt = VT_DISPATCH;
            src.pdispVal = object;
            // This reference belongs to src; VariantClear gives it back and leaves the one the
            // test holds.
            object->AddRef();
        } else {
            src = MakeValue(inVt, row.at("in_value"));
        }
        VARIANT dst;
        VariantInit(&dst);
        const HRESULT hr =
            VariantChangeTypeEx(&dst, &src, reftable::HexOrInt(row.at("lcid")),
                                static_cast<USHORT>(reftable::HexOrInt(row.at("flags"))), kTypes.at(row.at("to_vt")));
        EXPECT_EQ(static_cast<ULONG>(hr), static_cast<ULONG>(reftable::Hr(row.at("hr"))));
        // After a failed conversion dst must still be VT_EMPTY, as it was initialised.
        if (SUCCEEDED(hr))
            ExpectValue(dst, kTypes.at(row.at("out_vt")), row.at("out_value"));
        else
            EXPECT_EQ(dst.vt, VT_EMPTY);
        VariantClear(&dst);
        VariantClear(&src);
        if (object) {
            // Checked after both VARIANTs are cleared, since dst may hold a reference too; another
            // count means the conversion kept or dropped one.
            EXPECT_EQ(object->refs, 1u);
            delete object;
        }
    }
}

TEST(VarCmp, FollowsReferenceTable) {
    const auto rows = reftable::Load("c_varcmp.tsv");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at("id") + " " + row.at("left_value") + " vs " + row.at("right_value"));
        VARIANT l = MakeValue(kTypes.at(row.at("left_vt")), row.at("left_value"));
        VARIANT r = MakeValue(kTypes.at(row.at("right_vt")), row.at("right_value"));
        // Only this exact name sets the flag; other text in the column means 0.
        const ULONG flags = row.at("flags") == "NORM_IGNORECASE" ? NORM_IGNORECASE : 0;
        // The hr column holds the order as well as errors, because VarCmp returns both in its
        // HRESULT.
        EXPECT_EQ(VarCmp(&l, &r, reftable::HexOrInt(row.at("lcid")), flags), reftable::Hr(row.at("hr")));
        VariantClear(&l);
        VariantClear(&r);
    }
}

TEST(VarDateFromStr, FollowsReferenceTable) {
    const auto rows = reftable::Load("e3_vardatefromstr.tsv");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at("id") + " " + row.at("input"));
        // A starting value that must survive when the text is refused, as the last branch checks.
        DATE d = -12345;
        const std::u16string text = reftable::JsonString(row.at("input"));
        const HRESULT hr =
            VarDateFromStr(text.c_str(), reftable::HexOrInt(row.at("lcid")), reftable::HexOrInt(row.at("flags")), &d);
        EXPECT_EQ(static_cast<ULONG>(hr), static_cast<ULONG>(reftable::Hr(row.at("hr"))));
        // The date column is read only for rows that succeed.
        if (SUCCEEDED(hr))
            EXPECT_NEAR(d, reftable::Double(row.at("date")), 1e-9);
        else
            EXPECT_EQ(d, -12345);
    }
}

}  // namespace
