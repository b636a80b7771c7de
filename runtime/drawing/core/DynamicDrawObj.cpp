// CDynamicDrawObj: the settings of the animation kinds and their stored forms.
#include "platform/platform.h"

#include "runtime/drawing/core/DynamicDrawObj.h"

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/DrawObjXML.h"
#include "runtime/foundation/FixedHeap.h"
#include "runtime/foundation/GeneralHelpers.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

using namespace drawxml;
using markup::CMarkupArchive;

namespace {
CFixedHeapClass& DynamicsHeap() {
    static CFixedHeapClass heap(u"DrawDynamics", false, 16545);
    return heap;
}
}  // namespace

void* CDynamicDrawObj::operator new(size_t size) {
    CFixedHeapClass& heap = DynamicsHeap();
    if (heap.LiveCount() == 0) heap.SetLimit(GetGlobalData().m_nDrawDynamicHeap);
    return heap.Allocate(size);
}

void CDynamicDrawObj::operator delete(void* p) {
    if (p) DynamicsHeap().Release(p);
}

UINT CDynamicDrawObj::GetLiveCount() { return DynamicsHeap().LiveCount(); }

CDynamicDrawObj::CDynamicDrawObj(CDrawObj* owner) : m_pOwner(owner) { VariantInit(&m_value); }

CDynamicDrawObj::~CDynamicDrawObj() {
    if (m_running) Stop();
    VariantClear(&m_value);
}

CDynamicDrawObj& CDynamicDrawObj::operator=(const CDynamicDrawObj& s) {
    if (this == &s) return *this;
    Visible = s.Visible;
    BG = s.BG;
    EG = s.EG;
    MX = s.MX;
    MY = s.MY;
    SX = s.SX;
    SY = s.SY;
    EX = s.EX;
    EY = s.EY;
    Scale = s.Scale;
    FC = s.FC;
    BList = s.BList;
    LT = s.LT;
    CM = s.CM;
    return *this;
}

namespace {

void ReadEnabled(CMarkupArchive& ar, bool& enabled) {
    const CString text = ar.GetData();
    if (text.IsEmpty()) return;
    enabled = text == u"1" || text.CompareNoCase(u"true") == 0;
}

// The writer of one kind's attributes: defaults are left out unless all are asked for.
struct Writer {
    CMarkupArchive& ar;
    bool all;
    void text(const char16_t* name, const CString& v) {
        if (all || !v.IsEmpty()) ar.SetAttrib(name, v);
    }
    void flag(const char16_t* name, bool v) {
        if (all || v) ar.SetAttrib(name, v ? u"1" : u"0");
    }
    void number(const char16_t* name, int v, int def) {
        if (all || v != def) ar.SetAttrib(name, D(v));
    }
    void unsignedNumber(const char16_t* name, DWORD v, DWORD def) {
        if (all || v != def) ar.SetAttrib(name, U(v));
    }
    void real(const char16_t* name, double v, double def) {
        if (all || v != def) ar.SetDoubleAttrib(name, v);
    }
};

void ReadFlag(CMarkupArchive& ar, const char16_t* name, bool& v) { ReadBool(ar, name, v); }

void WriteMove(Writer& w, const CDynamicDrawObj::MoveKind& k, bool inverse) {
    w.text(u"Var", k.Var);
    w.number(u"Low", k.Low, 0);
    w.number(u"High", k.High, 100);
    w.number(u"LowO", k.LowO, 0);
    w.number(u"HighO", k.HighO, 1);
    if (inverse) w.flag(u"inverse", k.inverse);
}

void ReadMove(CMarkupArchive& ar, CDynamicDrawObj::MoveKind& k, bool inverse) {
    ReadEnabled(ar, k.enabled);
    k.Var = ar.GetAttrib(u"Var");
    Read(ar, u"Low", k.Low);
    Read(ar, u"High", k.High);
    Read(ar, u"LowO", k.LowO);
    Read(ar, u"HighO", k.HighO);
    if (inverse) ReadFlag(ar, u"inverse", k.inverse);
}

void WriteColorList(CMarkupArchive& ar, const char16_t* element, CDynColorList& list) {
    if (list.empty()) return;
    ar.AddElem(element);
    ar.IntoElem();
    for (CDynColorObj& item : list) {
        ar.AddElem(u"dci");
        ar.IntoElem();
        item.SerializeXML(ar);
        ar.OutOfElem();
    }
    ar.OutOfElem();
}

// Found after the kind's element; without it the list stays empty.
void ReadColorList(CMarkupArchive& ar, const char16_t* element, CDynColorList& list) {
    list.clear();
    if (!ar.FindElem(element)) return;
    ar.IntoElem();
    while (ar.FindElem(u"dci")) {
        ar.IntoElem();
        CDynColorObj item(false);
        item.SerializeXML(ar);
        list.push_back(item);
        ar.OutOfElem();
    }
    ar.OutOfElem();
}

void WriteColorKind(Writer& w, const char16_t* element, const char16_t* listElement, CDynamicDrawObj::ColorKind& k) {
    w.ar.AddElem(element, k.enabled ? u"1" : u"0");
    w.text(u"Var", k.Var);
    w.flag(u"FG", k.FG);
    w.flag(u"VisA", k.VisA);
    WriteColorList(w.ar, listElement, k.list);
}

void ReadColorKind(CMarkupArchive& ar, const char16_t* element, const char16_t* listElement,
                   CDynamicDrawObj::ColorKind& k) {
    if (!ar.FindElem(element)) {
        k.list.clear();
        return;
    }
    ReadEnabled(ar, k.enabled);
    k.Var = ar.GetAttrib(u"Var");
    ReadFlag(ar, u"FG", k.FG);
    ReadFlag(ar, u"VisA", k.VisA);
    ReadColorList(ar, listElement, k.list);
}

// ---- binary helpers --------------------------------------------------------

void StoreFlag(CArchive& ar, bool v) { ar << static_cast<BYTE>(v ? 1 : 0); }
bool LoadFlag(CArchive& ar) {
    BYTE b = 0;
    ar >> b;
    return b != 0;
}

void StoreColorList(CArchive& ar, CDynColorList& list) {
    ar << static_cast<DWORD>(list.size());
    for (CDynColorObj& item : list) item.Serialize(ar);
}

// Every item takes at least 24 bytes, so a count the stream cannot hold is
// refused before anything is allocated.
DWORD LoadCount(CArchive& ar, size_t leastItemSize) {
    DWORD count = 0;
    ar >> count;
    if (count && leastItemSize && static_cast<ULONGLONG>(count) * leastItemSize > ar.GetRemainingBytes())
        AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName.GetString());
    return count;
}

void LoadColorList(CArchive& ar, CDynColorList& list) {
    const DWORD count = LoadCount(ar, 24);
    list.clear();
    CDynColorObj scratch(false);
    for (DWORD i = 0; i < count; ++i) {
        scratch.Serialize(ar);
        list.push_back(scratch);
    }
}

void StoreMove(CArchive& ar, const CDynamicDrawObj::MoveKind& k, bool inverse) {
    StoreFlag(ar, k.enabled);
    ar << k.Var << static_cast<int32_t>(k.Low) << static_cast<int32_t>(k.High) << static_cast<int32_t>(k.LowO)
       << static_cast<int32_t>(k.HighO);
    if (inverse) StoreFlag(ar, k.inverse);
}

void LoadMove(CArchive& ar, CDynamicDrawObj::MoveKind& k, bool inverse) {
    k.enabled = LoadFlag(ar);
    int32_t low = 0, high = 0, lowO = 0, highO = 0;
    ar >> k.Var >> low >> high >> lowO >> highO;
    k.Low = low;
    k.High = high;
    k.LowO = lowO;
    k.HighO = highO;
    if (inverse) k.inverse = LoadFlag(ar);
}

}  // namespace

void CDynamicDrawObj::SerializeXML(CMarkupArchive& ar, bool saveAll) {
    if (ar.IsStoring()) {
        Writer w{ar, saveAll};
        ar.AddElem(u"Visible", Visible.enabled ? u"1" : u"0");
        w.text(u"Var", Visible.Var);
        w.unsignedNumber(u"Con", Visible.Con, 2);
        w.real(u"Value", Visible.Value, 1.0);
        w.real(u"Tol", Visible.Tol, 0.0);
        w.unsignedNumber(u"Blink", Visible.Blink, 0);
        WriteColorKind(w, u"BG", u"BGList", BG);
        WriteColorKind(w, u"EG", u"EGList", EG);
        ar.AddElem(u"MX", MX.enabled ? u"1" : u"0");
        WriteMove(w, MX, true);
        ar.AddElem(u"MY", MY.enabled ? u"1" : u"0");
        WriteMove(w, MY, true);
        ar.AddElem(u"Scale", Scale.enabled ? u"1" : u"0");
        w.text(u"Var", Scale.Var);
        w.real(u"Low", Scale.Low, 0.0);
        w.real(u"High", Scale.High, 100.0);
        w.unsignedNumber(u"LowO", Scale.LowO, 0);
        w.unsignedNumber(u"HighO", Scale.HighO, 100);
        w.unsignedNumber(u"Type", Scale.Type, 0);
        const std::pair<const char16_t*, MoveKind*> ends[] = {{u"SX", &SX}, {u"SY", &SY}, {u"EX", &EX}, {u"EY", &EY}};
        for (const auto& [name, kind] : ends) {
            ar.AddElem(name, kind->enabled ? u"1" : u"0");
            WriteMove(w, *kind, false);
        }
        ar.AddElem(u"FC", FC.enabled ? u"1" : u"0");
        w.text(u"Var", FC.Var);
        w.flag(u"FG", FC.FG);
        w.text(u"VarL", FC.VarL);
        w.text(u"VarLL", FC.VarLL);
        w.text(u"VarLH", FC.VarLH);
        w.unsignedNumber(u"Type", FC.Type, 3);
        w.number(u"Low", FC.Low, 0);
        w.number(u"High", FC.High, 100);
        w.number(u"LowO", FC.LowO, 0);
        w.number(u"HighO", FC.HighO, 0);
        WriteColorList(ar, u"FCList", FC.list);
        ar.AddElem(u"BList", BList.enabled ? u"1" : u"0");
        w.text(u"Var", BList.Var);
        if (!BList.list.empty()) {
            ar.AddElem(u"BmpList");
            ar.IntoElem();
            for (CDynBitmapObj& item : BList.list) {
                ar.AddElem(u"dbi");
                ar.IntoElem();
                item.SerializeXML(ar);
                ar.OutOfElem();
            }
            ar.OutOfElem();
        }
        ar.AddElem(u"LT", LT.enabled ? u"1" : u"0");
        w.flag(u"ValST", LT.ValST);
        w.text(u"Var", LT.Var);
        ar.SetAttrib(u"Format", LT.Format);
        w.text(u"fmtvar", LT.fmtvar);
        ar.AddElem(u"CM", CM.enabled ? u"1" : u"0");
        w.text(u"Var", CM.Var);
        w.real(u"Low", CM.Low, 0.0);
        w.real(u"High", CM.High, 100.0);
        if (!CM.points.empty()) WritePointsAttrib(ar, CM.points.data(), static_cast<int>(CM.points.size()));
        return;
    }

    if (ar.FindElem(u"Visible")) {
        ReadEnabled(ar, Visible.enabled);
        Visible.Var = ar.GetAttrib(u"Var");
        Read(ar, u"Con", Visible.Con);
        ar.ReadDoubleAttrib(u"Value", Visible.Value);
        ar.ReadDoubleAttrib(u"Tol", Visible.Tol);
        Read(ar, u"Blink", Visible.Blink);
    }
    ReadColorKind(ar, u"BG", u"BGList", BG);
    ReadColorKind(ar, u"EG", u"EGList", EG);
    if (ar.FindElem(u"MX")) ReadMove(ar, MX, true);
    if (ar.FindElem(u"MY")) ReadMove(ar, MY, true);
    if (ar.FindElem(u"Scale")) {
        ReadEnabled(ar, Scale.enabled);
        Scale.Var = ar.GetAttrib(u"Var");
        ar.ReadDoubleAttrib(u"Low", Scale.Low);
        ar.ReadDoubleAttrib(u"High", Scale.High);
        Read(ar, u"LowO", Scale.LowO);
        Read(ar, u"HighO", Scale.HighO);
        Read(ar, u"Type", Scale.Type);
    }
    if (ar.FindElem(u"SX")) ReadMove(ar, SX, false);
    if (ar.FindElem(u"SY")) ReadMove(ar, SY, false);
    if (ar.FindElem(u"EX")) ReadMove(ar, EX, false);
    if (ar.FindElem(u"EY")) ReadMove(ar, EY, false);
    // Older files name the bottom edge's kind "Fill".
    if (ar.FindElem(u"Fill")) ReadMove(ar, EY, false);
    if (ar.FindElem(u"FC")) {
        ReadEnabled(ar, FC.enabled);
        FC.Var = ar.GetAttrib(u"Var");
        ReadFlag(ar, u"FG", FC.FG);
        FC.VarL = ar.GetAttrib(u"VarL");
        FC.VarLL = ar.GetAttrib(u"VarLL");
        FC.VarLH = ar.GetAttrib(u"VarLH");
        Read(ar, u"Type", FC.Type);
        Read(ar, u"Low", FC.Low);
        Read(ar, u"High", FC.High);
        Read(ar, u"LowO", FC.LowO);
        Read(ar, u"HighO", FC.HighO);
        ReadColorList(ar, u"FCList", FC.list);
    } else {
        FC.list.clear();
    }
    BList.list.clear();
    if (ar.FindElem(u"BList")) {
        ReadEnabled(ar, BList.enabled);
        BList.Var = ar.GetAttrib(u"Var");
        if (ar.FindElem(u"BmpList")) {
            ar.IntoElem();
            while (ar.FindElem(u"dbi")) {
                ar.IntoElem();
                CDynBitmapObj item;
                item.SerializeXML(ar);
                BList.list.push_back(item);
                ar.OutOfElem();
            }
            ar.OutOfElem();
        }
    }
    if (ar.FindElem(u"LT")) {
        ReadEnabled(ar, LT.enabled);
        ReadFlag(ar, u"ValST", LT.ValST);
        LT.Var = ar.GetAttrib(u"Var");
        LT.Format = ar.GetAttrib(u"Format");
        LT.fmtvar = ar.GetAttrib(u"fmtvar");
    }
    CM.lengths.clear();
    if (ar.FindElem(u"CM")) {
        ReadEnabled(ar, CM.enabled);
        CM.Var = ar.GetAttrib(u"Var");
        ar.ReadDoubleAttrib(u"Low", CM.Low);
        ar.ReadDoubleAttrib(u"High", CM.High);
        CM.points.assign(static_cast<size_t>(std::max(0, ReadPointsAttrib(ar, nullptr, 0))), POINT{});
        if (!CM.points.empty()) {
            const int read = ReadPointsAttrib(ar, CM.points.data(), static_cast<int>(CM.points.size()));
            CM.points.resize(static_cast<size_t>(std::max(0, read)));
        }
    } else {
        CM.points.clear();
    }
}

void CDynamicDrawObj::Serialize(CArchive& ar) {
    if (!GetGlobalData().m_bRunning) return;
    if (ar.IsStoring()) {
        StoreFlag(ar, Visible.enabled);
        ar << Visible.Var << Visible.Con << Visible.Value << Visible.Tol;
        StoreFlag(ar, BG.enabled);
        ar << BG.Var;
        StoreFlag(ar, BG.FG);
        StoreColorList(ar, BG.list);
        StoreFlag(ar, BG.VisA);
        StoreFlag(ar, EG.VisA);
        StoreFlag(ar, EG.enabled);
        ar << EG.Var;
        StoreFlag(ar, EG.FG);
        StoreColorList(ar, EG.list);
        StoreMove(ar, MX, true);
        StoreMove(ar, MY, true);
        StoreFlag(ar, Scale.enabled);
        ar << Scale.Var << Scale.Low << Scale.High << Scale.LowO << Scale.HighO << Scale.Type;
        for (MoveKind* kind : {&SX, &SY, &EX, &EY}) StoreMove(ar, *kind, false);
        StoreFlag(ar, FC.enabled);
        ar << FC.Var;
        StoreFlag(ar, FC.FG);
        ar << FC.VarL << FC.VarLL << FC.VarLH << FC.Type << static_cast<int32_t>(FC.Low)
           << static_cast<int32_t>(FC.High) << static_cast<int32_t>(FC.LowO) << static_cast<int32_t>(FC.HighO);
        StoreColorList(ar, FC.list);
        StoreFlag(ar, BList.enabled);
        ar << BList.Var << static_cast<DWORD>(BList.list.size());
        for (CDynBitmapObj& item : BList.list) item.Serialize(ar);
        StoreFlag(ar, LT.enabled);
        StoreFlag(ar, LT.ValST);
        ar << LT.Var << LT.Format;
        StoreFlag(ar, CM.enabled);
        ar << CM.Var << CM.Low << CM.High << static_cast<DWORD>(CM.points.size());
        for (const POINT& p : CM.points) ar << static_cast<int32_t>(p.x) << static_cast<int32_t>(p.y);
        ar << Visible.Blink << LT.fmtvar;
        return;
    }
    Visible.enabled = LoadFlag(ar);
    ar >> Visible.Var >> Visible.Con >> Visible.Value >> Visible.Tol;
    BG.enabled = LoadFlag(ar);
    ar >> BG.Var;
    BG.FG = LoadFlag(ar);
    LoadColorList(ar, BG.list);
    BG.VisA = LoadFlag(ar);
    EG.VisA = LoadFlag(ar);
    EG.enabled = LoadFlag(ar);
    ar >> EG.Var;
    EG.FG = LoadFlag(ar);
    LoadColorList(ar, EG.list);
    LoadMove(ar, MX, true);
    LoadMove(ar, MY, true);
    Scale.enabled = LoadFlag(ar);
    ar >> Scale.Var >> Scale.Low >> Scale.High >> Scale.LowO >> Scale.HighO >> Scale.Type;
    for (MoveKind* kind : {&SX, &SY, &EX, &EY}) LoadMove(ar, *kind, false);
    FC.enabled = LoadFlag(ar);
    ar >> FC.Var;
    FC.FG = LoadFlag(ar);
    int32_t low = 0, high = 0, lowO = 0, highO = 0;
    ar >> FC.VarL >> FC.VarLL >> FC.VarLH >> FC.Type >> low >> high >> lowO >> highO;
    FC.Low = low;
    FC.High = high;
    FC.LowO = lowO;
    FC.HighO = highO;
    LoadColorList(ar, FC.list);
    BList.enabled = LoadFlag(ar);
    ar >> BList.Var;
    const DWORD pictures = LoadCount(ar, 24);
    BList.list.clear();
    CDynBitmapObj scratch;
    for (DWORD i = 0; i < pictures; ++i) {
        scratch.Serialize(ar);
        BList.list.push_back(scratch);
    }
    LT.enabled = LoadFlag(ar);
    LT.ValST = LoadFlag(ar);
    ar >> LT.Var >> LT.Format;
    CM.enabled = LoadFlag(ar);
    ar >> CM.Var >> CM.Low >> CM.High;
    const DWORD points = LoadCount(ar, 8);
    CM.lengths.clear();
    if (points == 0)
        CM.points.clear();
    else {
        std::vector<POINT> path(points);
        for (POINT& p : path) {
            int32_t x = 0, y = 0;
            ar >> x >> y;
            p = POINT{x, y};
        }
        CM.points = std::move(path);
    }
    ar >> Visible.Blink >> LT.fmtvar;
}

// ---- queries ----------------------------------------------------------------

BOOL CDynamicDrawObj::IsEmpty() const {
    const bool anyEnabled = Visible.enabled || BG.enabled || EG.enabled || MX.enabled || MY.enabled || Scale.enabled ||
                            SX.enabled || SY.enabled || EX.enabled || EY.enabled || FC.enabled || BList.enabled ||
                            LT.enabled || CM.enabled;
    if (anyEnabled) return FALSE;
    for (const CString* name :
         {&Visible.Var, &BG.Var, &EG.Var, &MX.Var, &MY.Var, &Scale.Var, &SX.Var, &SY.Var, &EX.Var, &EY.Var, &FC.Var,
          &FC.VarL, &FC.VarLL, &FC.VarLH, &BList.Var, &LT.Var, &LT.fmtvar, &CM.Var})
        if (!name->IsEmpty()) return FALSE;
    return CM.points.empty() && BG.list.empty() && EG.list.empty() && FC.list.empty() && BList.list.empty();
}

BOOL CDynamicDrawObj::HasAnimationKinds(DWORD mask) const {
    auto on = [&](DWORD bit, bool enabled, const CString& var) { return (mask & bit) && enabled && !var.IsEmpty(); };
    return on(0x1, Visible.enabled, Visible.Var) || on(0x2, BG.enabled, BG.Var) || on(0x4, EG.enabled, EG.Var) ||
           on(0x8, MX.enabled, MX.Var) || on(0x10, MY.enabled, MY.Var) || on(0x20, CM.enabled, CM.Var) ||
           on(0x40, Scale.enabled, Scale.Var) || on(0x80, FC.enabled, FC.Var) || on(0x100, FC.enabled, FC.VarL) ||
           on(0x200, FC.enabled, FC.VarLL) || on(0x400, FC.enabled, FC.VarLH) || on(0x4000, SX.enabled, SX.Var) ||
           on(0x8000, SY.enabled, SY.Var) || on(0x10000, EX.enabled, EX.Var) || on(0x20000, EY.enabled, EY.Var) ||
           on(0x40000, BList.enabled, BList.Var) || on(0x80000, LT.enabled, LT.Var) ||
           on(0x4000000, LT.enabled, LT.fmtvar);
}

namespace {
template <class Self, class Fn>
void ForEachVariableName(Self& self, Fn fn) {
    for (auto* name : {&self.Visible.Var, &self.BG.Var, &self.EG.Var, &self.MX.Var, &self.MY.Var, &self.Scale.Var,
                       &self.SX.Var, &self.SY.Var, &self.EX.Var, &self.EY.Var, &self.FC.Var, &self.FC.VarL,
                       &self.FC.VarLL, &self.FC.VarLH, &self.BList.Var, &self.LT.Var, &self.LT.fmtvar, &self.CM.Var})
        fn(*name);
    for (auto* list : {&self.BG.list, &self.EG.list, &self.FC.list})
        for (auto& item : *list) fn(item.Var);
    for (auto& item : self.BList.list) {
        fn(item.Var);
        fn(item.VarSlice);
    }
}

void Replace(const CMapStringToString& map, CString& name) {
    CString value;
    if (!name.IsEmpty() && map.Lookup(name, value) && !value.IsEmpty()) name = value;
}
}  // namespace

void CDynamicDrawObj::GetVariableNames(CMapStringToString& map) const {
    ForEachVariableName(*this, [&](const CString& name) {
        if (!name.IsEmpty()) map.SetAt(name, CString());
    });
}

void CDynamicDrawObj::ReplaceVariableNames(const CMapStringToString& map) {
    ForEachVariableName(*this, [&](CString& name) { Replace(map, name); });
}

void CDynamicDrawObj::GetTextStrings(CMapStringToString& map) const {
    auto add = [&](const CString& text) {
        if (!text.IsEmpty()) map.SetAt(text, CString());
    };
    for (const CDynColorList* list : {&BG.list, &EG.list, &FC.list})
        for (const CDynColorObj& item : *list) add(item.Text);
    for (const CDynBitmapObj& item : BList.list)
        for (const CString& name : item.BmpList) add(name);
    for (const CString* text : {&m_egRun.savedText, &m_savedImage, &m_lastTextImage, &m_ltText}) add(*text);
}

void CDynamicDrawObj::ReplaceTextStrings(const CMapStringToString& map) {
    for (CDynColorList* list : {&BG.list, &EG.list, &FC.list})
        for (CDynColorObj& item : *list) Replace(map, item.Text);
    for (CDynBitmapObj& item : BList.list)
        for (CString& name : item.BmpList) Replace(map, name);
    for (CString* text : {&m_egRun.savedText, &m_savedImage, &m_lastTextImage, &m_ltText}) Replace(map, *text);
}

void CDynamicDrawObj::GetUsedVariables(CStringList& list) const {
    auto add = [&](const CString& name) {
        if (!name.IsEmpty() && !list.Find(name)) list.AddTail(name);
    };
    for (const CDynColorList* items : {&BG.list, &EG.list, &FC.list})
        for (const CDynColorObj& item : *items) add(item.Var);
    for (const CDynBitmapObj& item : BList.list) {
        add(item.Var);
        add(item.VarSlice);
    }
    for (const CString* name :
         {&Visible.Var, &BG.Var, &EG.Var, &LT.Var, &LT.fmtvar, &FC.Var, &FC.VarL, &FC.VarLL, &FC.VarLH, &MX.Var,
          &MY.Var, &CM.Var, &SX.Var, &SY.Var, &EX.Var, &EY.Var, &Scale.Var, &BList.Var})
        add(*name);
}

void CDynamicDrawObj::CopyColorList(CDynColorList& target, const CDynColorList* source) {
    if (!source)
        target.clear();
    else if (&target != source)
        target = *source;
}

void CDynamicDrawObj::CreateDefaultColorList(CDynColorList& list, bool argb) {
    static const std::pair<double, DWORD> kSteps[] = {{0.0, 0x000000FF},  {1.0, 0x0000FF00},  {10.0, 0x00FF0000},
                                                      {20.0, 0x00808000}, {80.0, 0x00008000}, {90.0, 0x00FFFF00},
                                                      {100.0, 0x0000FFFF}};
    list.clear();
    for (const auto& [value, colour] : kSteps) {
        CDynColorObj item(argb);
        item.Value = value;
        item.Color = argb ? (colour | 0xFF000000) : colour;
        list.push_back(item);
    }
}
