// The trend's texts and variable names for translation, alias and variable
// renaming and the used-variable list.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"

#include <functional>

namespace {

// Every trend text in its fixed order: the pens' names, formats, units and
// columns, the time format, the twelve paging captions, the servers, the
// file and the logger, the query texts.
void ForEachText(CDrawTrendObj& t, const std::function<void(CString&)>& visit) {
    for (CTrendObj& p : t.Pens) {
        visit(p.name);
        visit(p.fmt);
        visit(p.eng);
        visit(p.DLCol);
    }
    visit(t.formatTime);
    for (int i = 0; i < 12; ++i) visit(t.ButtonTexts[i]);
    visit(t.NetworkServer);
    visit(t.BackupServer);
    visit(t.file);
    visit(t.logger);
    visit(t.query);
    visit(t.filter);
    visit(t.sort);
}

void ForEachVariable(CDrawTrendObj& t, const std::function<void(CString&)>& visit) {
    for (CTrendObj& p : t.Pens) visit(p.var);
    for (CString& name : t.CommandVariables) visit(name);
}

void Collect(CMapStringToString& map, CString& text) {
    if (!text.IsEmpty()) map.SetAt(text, CString());
}

}  // namespace

void CDrawTrendObj::GetTextStrings(CMapStringToString& map) {
    CDrawObj::GetTextStrings(map);
    ForEachText(*this, [&](CString& s) { Collect(map, s); });
}

void CDrawTrendObj::ReplaceTextStrings(const CMapStringToString& map) {
    CDrawObj::ReplaceTextStrings(map);
    ForEachText(*this, [&](CString& s) { ReplaceFromMap(map, s); });
}

void CDrawTrendObj::GetVariableNames(CMapStringToString& map) {
    CDrawObj::GetVariableNames(map);
    ForEachVariable(*this, [&](CString& s) { Collect(map, s); });
}

void CDrawTrendObj::ReplaceVariableNames(const CMapStringToString& map) {
    CDrawObj::ReplaceVariableNames(map);
    ForEachVariable(*this, [&](CString& s) { ReplaceFromMap(map, s); });
}

BOOL CDrawTrendObj::GetUsedVariables(CStringList& list) {
    auto add = [&](const CString& name) {
        if (!name.IsEmpty() && !list.Find(name)) list.AddTail(name);
    };
    for (const CString& name : CommandVariables) add(name);
    for (const CTrendObj& p : Pens) add(p.var);
    return CDrawObj::GetUsedVariables(list);
}

BOOL CDrawTrendObj::UsesLinks(DWORD mask) {
    if (CDrawObj::UsesLinks(mask)) return TRUE;
    if (!(mask & 0x1000000)) return FALSE;
    for (const CTrendObj& p : Pens)
        if (!p.var.IsEmpty()) return TRUE;
    for (const CString& name : CommandVariables)
        if (!name.IsEmpty()) return TRUE;
    return FALSE;
}
