// The trend's external settings file (".tsxml"): the trend's complete
// settings inside "ExtTrendSettings", loaded and saved at run time.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"

#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <vector>

namespace {

// The file inside the project's DATA folder, ".tsxml" added when the name
// has no extension. Names that leave the folder are refused, as for every
// drawing object's settings file.
bool TrendSettingsPath(CDrawTrendObj& t, CString& path) {
    if (t.ExtFile.IsEmpty() || !t.GetScreen()) return false;
    IDrawScreen* screen = t.Parent && t.Parent->GetScreen() ? t.Parent->GetScreen() : t.GetScreen();
    const CString base = screen->GetDataPath();
    const std::u16string& name = t.ExtFile.Str();
    const bool absolute =
        (!name.empty() && (name[0] == u'\\' || name[0] == u'/')) || (name.size() > 1 && name[1] == u':');
    std::vector<std::u16string> parts;
    std::u16string part;
    bool outside = absolute || base.IsEmpty();
    for (size_t i = 0; i <= name.size() && !outside; ++i) {
        if (i < name.size() && name[i] != u'\\' && name[i] != u'/') {
            part += name[i];
            continue;
        }
        if (part == u"..") {
            if (parts.empty())
                outside = true;
            else
                parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        part.clear();
    }
    if (outside || parts.empty()) {
        CString objectName;
        t.GetName(objectName);
        GetGlobalData().LogSystemText(u"The settings file '" + t.ExtFile + u"' of the object '" + objectName +
                                          u"' is outside the project's data folder and is not used",
                                      1);
        return false;
    }
    path = base;
    if (path.Right(1) != u"\\") path += u"\\";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) path += u"\\";
        path += CString(parts[i]);
    }
    if (parts.back().find(u'.') == std::u16string::npos) path += u".tsxml";
    return true;
}

}  // namespace

BOOL CDrawTrendObj::LoadExtSettings() {
    if (!Screen || SamplingThread) return FALSE;
    const CString extFile = ExtFile;
    CString path;
    if (!TrendSettingsPath(*this, path)) return FALSE;
    markup::CMarkupArchive ar(4);
    if (!ar.Open(path.GetString(), !Screen->IsClientCopy())) return FALSE;
    const BYTE keepCode = KeepCode;
    KeepCode = 1;
    const bool restart = GetGlobalData().m_bRunning && Running;
    if (restart) {
        LiveUpdates = 0;
        StopRuntime();
    }
    Invalidate();
    const RECT rects[6] = {LogicalRect, StartRect, DesignStartRect, RefRect, ZoomedRect, DrawRect};
    const CString name = Name;
    const CString oldLogger = logger;
    WaitForWorker();
    {
        std::lock_guard guard(PensLock);
        for (CTrendObj& p : Pens) p.VariableLink.ReleaseInUse();
        Pens.clear();
    }
    TimeStamps.clear();
    PausedTimeStamps.clear();
    BreakFlags.clear();
    if (ar.FindElem(u"ExtTrendSettings")) {
        ar.IntoElem();
        SerializeXML(ar);
        ar.OutOfElem();
    }
    LogicalRect = rects[0];
    StartRect = rects[1];
    DesignStartRect = rects[2];
    RefRect = rects[3];
    ZoomedRect = rects[4];
    DrawRect = rects[5];
    Name = name;
    ExtFile = extFile;
    if (logger != oldLogger) LinkToDataLogger(FALSE);
    CalcLayout(FALSE);
    Invalidate();
    KeepCode = keepCode;
    if (restart) (Container ? Container : this)->StartRuntime(FALSE);
    return ar.Close();
}

BOOL CDrawTrendObj::SaveExtSettings() {
    if (!Screen || ExtFile.IsEmpty()) return FALSE;
    CString path;
    if (!TrendSettingsPath(*this, path)) return FALSE;
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    if (!ar.Open(path.GetString(), !Screen->IsClientCopy())) return FALSE;
    ar.AddElem(u"ExtTrendSettings");
    ar.IntoElem();
    const BYTE saveAll = SaveAll, keepCode = KeepCode;
    SaveAll = 1;
    KeepCode = 1;
    SerializeXML(ar);
    SaveAll = saveAll;
    KeepCode = keepCode;
    ar.OutOfElem();
    return ar.Close();
}
