// The trend's external settings file (".tsxml"): the trend's complete
// settings inside "ExtTrendSettings", loaded and saved at run time.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"

#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

// The settings-file path of a drawing object (DrawObjExtFile.cpp): inside
// the project's DATA folder, the extension added when the name has none;
// names that leave the folder are refused.
bool ExtSettingsFilePath(CDrawObj& object, const char16_t* extension, CString& path);

BOOL CDrawTrendObj::LoadExtSettings() {
    if (!Screen || SamplingThread) return FALSE;
    const CString extFile = ExtFile;
    CString path;
    if (!ExtSettingsFilePath(*this, u".tsxml", path)) return FALSE;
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
    ClearPens();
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
    if (!ExtSettingsFilePath(*this, u".tsxml", path)) return FALSE;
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
