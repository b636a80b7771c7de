// CDynamicDrawObj: stored forms of the animation kinds, and the filling run time.
#include "platform/platform.h"

#include "runtime/drawing/core/DynamicDrawObj.h"

#include "platform/com/ComPtr.h"
#include "platform/mfc/Archive.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"
#include "runtime/rtdb/Dbvarobj.h"

#include <cmath>

using namespace drawxml;

namespace {
// The kinds' elements in their stored order; "FC" is the only one read.
const char16_t* const kKinds[] = {u"Visible", u"BG", u"EG", u"MX", u"MY", u"Scale", u"SX",
                                  u"SY",      u"EX", u"EY", u"FC", u"BList", u"LT", u"CM"};

void ReadEnabled(markup::CMarkupArchive& ar, bool& enabled) {
    const CString text = ar.GetData();
    if (text.IsEmpty()) return;
    enabled = text == u"1" || text.CompareNoCase(u"true") == 0;
}

void StoreFlag(CArchive& ar, bool v) { ar << static_cast<BYTE>(v ? 1 : 0); }
bool LoadFlag(CArchive& ar) {
    BYTE b = 0;
    ar >> b;
    return b != 0;
}

// A list of items this build cannot read yet is refused rather than dropped.
void LoadEmptyList(CArchive& ar) {
    DWORD count = 0;
    ar >> count;
    if (count) AfxThrowArchiveException(CArchiveException::badSchema, ar.m_strFileName.GetString());
}

// The settings of a kind that does not run yet: read over, written as defaults.
void SkipKind(CArchive& ar, int numbers, bool inverse) {
    LoadFlag(ar);
    CString var;
    ar >> var;
    for (int i = 0; i < numbers; ++i) {
        int32_t v = 0;
        ar >> v;
    }
    if (inverse) LoadFlag(ar);
}
void StoreDefaultKind(CArchive& ar, std::initializer_list<int32_t> numbers, bool inverse) {
    StoreFlag(ar, false);
    ar << CString();
    for (int32_t v : numbers) ar << v;
    if (inverse) StoreFlag(ar, false);
}

bool ValueAsDouble(CDBVariablePlusBit& link, double& out) {
    if (!link.Variable) return false;
    VARIANT value, number;
    VariantInit(&value);
    VariantInit(&number);
    link.Variable->GetValueOfBit(&value, link.Bit);
    const bool ok = SUCCEEDED(VariantChangeType(&number, &value, 0, VT_R8));
    if (ok) out = number.dblVal;
    VariantClear(&value);
    VariantClear(&number);
    return ok;
}
}  // namespace

CDynamicDrawObj& CDynamicDrawObj::operator=(const CDynamicDrawObj& source) {
    if (this != &source) FC = source.FC;
    return *this;
}

void CDynamicDrawObj::SerializeXML(markup::CMarkupArchive& ar, bool saveAll) {
    if (ar.IsStoring()) {
        for (const char16_t* kind : kKinds) {
            const bool fc = CString(kind) == u"FC";
            ar.AddElem(kind, fc && FC.enabled ? u"1" : u"0");
            if (CString(kind) == u"LT") ar.SetAttrib(u"Format", u"x");
            if (!fc) continue;
            auto text = [&](const char16_t* name, const CString& v) {
                if (saveAll || !v.IsEmpty()) ar.SetAttrib(name, v);
            };
            auto number = [&](const char16_t* name, int v, int def) {
                if (saveAll || v != def) ar.SetAttrib(name, D(v));
            };
            text(u"Var", FC.var);
            if (saveAll || FC.interpolate) ar.SetAttrib(u"FG", FC.interpolate ? u"1" : u"0");
            text(u"VarL", FC.level);
            text(u"VarLL", FC.levelMin);
            text(u"VarLH", FC.levelMax);
            if (saveAll || FC.type != 3) ar.SetAttrib(u"Type", U(FC.type));
            number(u"Low", FC.low, 0);
            number(u"High", FC.high, 100);
            number(u"LowO", FC.lowO, 0);
            number(u"HighO", FC.highO, 0);
        }
        return;
    }
    // Each element is looked for after the one found before it.
    if (!ar.FindElem(u"Visible")) return;
    if (ar.FindElem(u"FC")) {
        ReadEnabled(ar, FC.enabled);
        FC.var = ar.GetAttrib(u"Var");
        ReadBool(ar, u"FG", FC.interpolate);
        FC.level = ar.GetAttrib(u"VarL");
        FC.levelMin = ar.GetAttrib(u"VarLL");
        FC.levelMax = ar.GetAttrib(u"VarLH");
        Read(ar, u"Type", FC.type);
        if (FC.type > 4) FC.type = 3;
        Read(ar, u"Low", FC.low);
        Read(ar, u"High", FC.high);
        Read(ar, u"LowO", FC.lowO);
        Read(ar, u"HighO", FC.highO);
    }
}

void CDynamicDrawObj::Serialize(CArchive& ar) {
    if (!GetGlobalData().m_bRunning) return;
    if (ar.IsStoring()) {
        // Visible
        StoreFlag(ar, false);
        ar << CString() << static_cast<BYTE>(2) << 1.0 << 0.0;
        // BG with its list, the two VisA flags, EG with its list
        StoreFlag(ar, false);
        ar << CString();
        StoreFlag(ar, false);
        ar << static_cast<DWORD>(0);
        StoreFlag(ar, false);
        StoreFlag(ar, false);
        StoreFlag(ar, false);
        ar << CString();
        StoreFlag(ar, false);
        ar << static_cast<DWORD>(0);
        StoreDefaultKind(ar, {0, 100, 0, 1}, true);  // MX
        StoreDefaultKind(ar, {0, 100, 0, 1}, true);  // MY
        StoreFlag(ar, false);                         // Scale
        ar << CString() << 0.0 << 100.0 << static_cast<WORD>(0) << static_cast<WORD>(100) << static_cast<WORD>(0);
        for (int i = 0; i < 4; ++i) StoreDefaultKind(ar, {0, 100, 0, 1}, false);  // SX, SY, EX, EY
        StoreFlag(ar, FC.enabled);
        ar << FC.var;
        StoreFlag(ar, FC.interpolate);
        ar << FC.level << FC.levelMin << FC.levelMax << FC.type;
        ar << static_cast<int32_t>(FC.low) << static_cast<int32_t>(FC.high) << static_cast<int32_t>(FC.lowO)
           << static_cast<int32_t>(FC.highO) << static_cast<DWORD>(0);
        StoreFlag(ar, false);  // BList
        ar << CString() << static_cast<DWORD>(0);
        StoreFlag(ar, false);  // LT
        StoreFlag(ar, false);
        ar << CString() << CString(u"x");
        StoreFlag(ar, false);  // CM
        ar << CString() << 0.0 << 100.0 << static_cast<DWORD>(0);
        ar << static_cast<BYTE>(0) << CString();  // Visible Blink, fmtvar
        return;
    }
    CString text;
    double d = 0;
    BYTE b = 0;
    WORD w = 0;
    LoadFlag(ar);
    ar >> text >> b >> d >> d;
    LoadFlag(ar);
    ar >> text;
    LoadFlag(ar);
    LoadEmptyList(ar);
    LoadFlag(ar);
    LoadFlag(ar);
    LoadFlag(ar);
    ar >> text;
    LoadFlag(ar);
    LoadEmptyList(ar);
    SkipKind(ar, 4, true);
    SkipKind(ar, 4, true);
    LoadFlag(ar);
    ar >> text >> d >> d >> w >> w >> w;
    for (int i = 0; i < 4; ++i) SkipKind(ar, 4, false);
    FC.enabled = LoadFlag(ar);
    ar >> FC.var;
    FC.interpolate = LoadFlag(ar);
    ar >> FC.level >> FC.levelMin >> FC.levelMax >> FC.type;
    int32_t low = 0, high = 0, lowO = 0, highO = 0;
    ar >> low >> high >> lowO >> highO;
    FC.low = low;
    FC.high = high;
    FC.lowO = lowO;
    FC.highO = highO;
    LoadEmptyList(ar);
    LoadFlag(ar);
    ar >> text;
    LoadEmptyList(ar);
    LoadFlag(ar);
    LoadFlag(ar);
    ar >> text >> text;
    LoadFlag(ar);
    ar >> text >> d >> d;
    LoadEmptyList(ar);
    ar >> b >> text;
}

BOOL CDynamicDrawObj::IsEmpty() const {
    return !FC.enabled && FC.var.IsEmpty() && FC.level.IsEmpty() && FC.levelMin.IsEmpty() && FC.levelMax.IsEmpty();
}

BOOL CDynamicDrawObj::HasAnimationKinds(DWORD mask) const {
    if (!FC.enabled) return FALSE;
    if ((mask & 0x80) && !(FC.var.IsEmpty() && FC.level.IsEmpty())) return TRUE;
    if ((mask & 0x100) && !FC.level.IsEmpty()) return TRUE;
    if ((mask & 0x200) && !FC.levelMin.IsEmpty()) return TRUE;
    if ((mask & 0x400) && !FC.levelMax.IsEmpty()) return TRUE;
    return FALSE;
}

void CDynamicDrawObj::GetVariableNames(CMapStringToString& map) const {
    for (const CString* name : {&FC.var, &FC.level, &FC.levelMin, &FC.levelMax})
        if (!name->IsEmpty()) map.SetAt(*name, CString());
}

void CDynamicDrawObj::ReplaceVariableNames(const CMapStringToString& map) {
    for (CString* name : {&FC.var, &FC.level, &FC.levelMin, &FC.levelMax}) {
        CString value;
        if (!name->IsEmpty() && map.Lookup(*name, value) && !value.IsEmpty()) *name = value;
    }
}

bool CDynamicDrawObj::Attach() {
    Detach();
    if (!m_pOwner || !FC.enabled || FC.level.IsEmpty()) return false;
    m_pOwner->ExtFill = FC.type;
    auto link = [&](CDBVariablePlusBit& target, const CString& name, UINT action) {
        if (name.IsEmpty()) return;
        target.Variable = m_pOwner->GetVariable(name, target.Bit);
        if (!target.Variable) {
            m_pOwner->ReportVariableNotFound(action, name);
            return;
        }
        target.AcquireInUse(m_pOwner);
    };
    link(m_levelMin, FC.levelMin, 4720);
    link(m_levelMax, FC.levelMax, 4721);
    link(m_level, FC.level, 4711);
    if (!m_level.Variable) return m_levelMin.Variable || m_levelMax.Variable;
    ApplyFilling();
    return true;
}

void CDynamicDrawObj::Detach() {
    for (CDBVariablePlusBit* link : {&m_level, &m_levelMin, &m_levelMax}) {
        link->ReleaseInUse();
        link->Variable = nullptr;
    }
}

void CDynamicDrawObj::SetLinksSuspended(BOOL suspend) {
    for (CDBVariablePlusBit* link : {&m_level, &m_levelMin, &m_levelMax}) link->SetInUseCounted(suspend);
}

void CDynamicDrawObj::OnVariableChanged(CDBVariableObj* variable) {
    if (!m_level.Variable) return;
    if (variable == reinterpret_cast<CDBVariableObj*>(-1) || variable == m_level.Variable ||
        variable == m_levelMin.Variable || variable == m_levelMax.Variable)
        ApplyFilling();
}

void CDynamicDrawObj::ApplyFilling() {
    double minimum = FC.low, maximum = FC.high, v = 0;
    ValueAsDouble(m_levelMin, minimum);
    ValueAsDouble(m_levelMax, maximum);
    if (minimum >= maximum) maximum = minimum + 0.1;
    if (!ValueAsDouble(m_level, v)) return;
    long percent = 0;
    if (v < minimum) percent = 0;
    else if (v > maximum) percent = 100;
    else percent = std::lround((v - minimum) / ((maximum - minimum) * 0.01));
    if (m_pOwner->ExtFillValue == static_cast<SHORT>(percent)) return;
    m_pOwner->ExtFillValue = static_cast<SHORT>(percent);
    m_pOwner->Invalidate();
}
