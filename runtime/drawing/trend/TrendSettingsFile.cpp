// The trend's external settings file (".tsxml"): the trend's complete
// settings inside "ExtTrendSettings", loaded and saved at run time.
#include "platform/platform.h"

#include "runtime/drawing/trend/DrawTrend.h"

#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/drawing/core/ExtSettingsFile.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

// Loading replaces the pens and settings of a live trend, so it stops a running trend first and
// starts it again afterwards; saving hands the same extension and root name to the shared helper.
// Loading is refused without a screen or while SamplingThread is set.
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
    ExtSettingsKept kept(*this, extFile);
    const CString oldLogger = logger;
    // The wait must come before ClearPens, which removes the pens that the file's contents then
    // replace.
    WaitForWorker();
    ClearPens();
    ReadExtSettingsRoot(*this, ar, u"ExtTrendSettings");
    kept.Restore();
    if (logger != oldLogger) LinkToDataLogger(FALSE);
    CalcLayout(FALSE);
    Invalidate();
    KeepCode = keepCode;
    // A trend inside a container is restarted through that container, not by itself.
    if (restart) (Container ? Container : this)->StartRuntime(FALSE);
    return ar.Close();
}

BOOL CDrawTrendObj::SaveExtSettings() { return SaveExtSettingsFile(*this, u".tsxml", u"ExtTrendSettings"); }
