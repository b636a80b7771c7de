// The object's external settings file: its path kept inside the project's
// DATA folder, and the object's settings loaded from and saved to it.
#include "platform/platform.h"

#include "runtime/drawing/core/DrawObj.h"
#include "runtime/drawing/core/ExtSettingsFile.h"

#include "runtime/drawing/core/DrawScreen.h"
#include "runtime/foundation/GlobalData.h"
#include "runtime/foundation/markuparchive/XMLParser/MarkupArchive.h"

#include <vector>

namespace {

// The folder parts of a path, "." dropped and ".." applied; false when ".."
// climbs above the start.
bool SplitPath(const CString& path, std::vector<std::u16string>& parts) {
    // Worked on text alone, without asking the file system: "a/./b/../c" gives a and c, while
    // "a/../../b" fails at the second "..", when no part is left to drop. Empty parts from doubled
    // or trailing separators are ignored.
    std::u16string part;
    auto flush = [&]() {
        if (part.empty() || part == u".") {
        } else if (part == u"..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else {
            parts.push_back(part);
        }
        part.clear();
        return true;
    };
    for (char16_t c : path.Str()) {
        if (c == u'\\' || c == u'/') {
            if (!flush()) return false;
        } else {
            part += c;
        }
    }
    // The last part has no separator behind it, so it is handled here, and a final ".." is checked
    // as well.
    return flush();
}

bool IsAbsolute(const CString& path) {
    const std::u16string& s = path.Str();
    // A colon in second place also catches drive-relative names such as "C:set", which have no
    // leading separator.
    return (!s.empty() && (s[0] == u'\\' || s[0] == u'/')) || (s.size() > 1 && s[1] == u':');
}

}  // namespace

// A name that leaves the folder (an absolute path, a drive, or ".." above it)
// is refused: the file would be read from or written to a place the project
// does not own.
bool ExtSettingsFilePath(CDrawObj& object, const char16_t* extension, CString& path) {
    if (object.ExtFile.IsEmpty() || !object.Screen) return false;
    // For a child object the parent's screen takes precedence, so its file is looked up in that
    // screen's data folder.
    IDrawScreen* screen = object.Parent && object.Parent->Screen ? object.Parent->Screen : object.Screen;
    const CString base = screen->GetDataPath();
    std::vector<std::u16string> parts;
    // The order matters: SplitPath fills the parts that the last test examines. A name such as
    // "a/.." stays inside the folder but leaves no file name, and is refused too.
    if (base.IsEmpty() || IsAbsolute(object.ExtFile) || !SplitPath(object.ExtFile, parts) || parts.empty()) {
        CString name;
        object.GetName(name);
        GetGlobalData().LogSystemText(u"The settings file '" + object.ExtFile + u"' of the object '" + name +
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
    // Only the last part is searched for a dot: "sub.d/set" gets the extension, "v1.2" is left as
    // it is.
    if (parts.back().find(u'.') == std::u16string::npos) path += extension;
    return true;
}

BOOL SaveExtSettingsFile(CDrawObj& object, const char16_t* extension, const char16_t* root) {
    if (!object.Screen) return FALSE;
    CString path;
    if (!ExtSettingsFilePath(object, extension, path)) return FALSE;
    markup::CMarkupArchive ar(markup::CMarkupArchive::ArchiveWrite);
    if (!ar.Open(path.GetString(), !object.Screen->IsClientCopy())) return FALSE;
    ar.AddElem(root);
    ar.IntoElem();
    // Both flags are forced on only while the object is written, and then get their former values
    // back, whatever those were.
    const BYTE saveAll = object.SaveAll, keepCode = object.KeepCode;
    object.SaveAll = 1;
    object.KeepCode = 1;
    object.SerializeXML(ar);
    object.SaveAll = saveAll;
    object.KeepCode = keepCode;
    ar.OutOfElem();
    return ar.Close();
}

// When the root element is absent the object is left unchanged, and the caller is not told.
void ReadExtSettingsRoot(CDrawObj& object, markup::CMarkupArchive& ar, const char16_t* root) {
    if (!ar.FindElem(root)) return;
    ar.IntoElem();
    object.SerializeXML(ar);
    ar.OutOfElem();
}

// The order of the rectangles here must match the indexes used in Restore. The object is held by
// reference and has to outlive this one.
ExtSettingsKept::ExtSettingsKept(CDrawObj& object, const CString& extFile)
    : m_object(object), m_rects{object.LogicalRect, object.StartRect,  object.DesignStartRect,
                                object.RefRect,     object.ZoomedRect, object.DrawRect},
      m_name(object.Name), m_extFile(extFile) {}

// Place, name and file path belong to the project, so they win over whatever the settings file
// contained.
void ExtSettingsKept::Restore() {
    m_object.LogicalRect = m_rects[0];
    m_object.StartRect = m_rects[1];
    m_object.DesignStartRect = m_rects[2];
    m_object.RefRect = m_rects[3];
    m_object.ZoomedRect = m_rects[4];
    m_object.DrawRect = m_rects[5];
    m_object.Name = m_name;
    m_object.ExtFile = m_extFile;
}

BOOL CDrawObj::LoadExtSettings() {
    if (!Screen || KeepCode) return FALSE;
    const CString extFile = ExtFile;
    CString path;
    if (!ExtSettingsFilePath(*this, u".sxml", path)) return FALSE;
    markup::CMarkupArchive ar(4);
    if (!ar.Open(path.GetString(), !Screen->IsClientCopy())) return FALSE;
    // While this is set, a nested call returns at the first check, so loading cannot start itself
    // again. It was 0 on entry, hence the plain reset to 0 below.
    KeepCode = 1;
    const bool restart = GetGlobalData().m_bRunning && Running;
    if (restart) {
        LiveUpdates = 0;
        StopRuntime();
    }
    // Invalidated once with the old look and again after the new layout, so that both areas are
    // redrawn.
    Invalidate();
    ExtSettingsKept kept(*this, extFile);
    ReadExtSettingsRoot(*this, ar, u"RuntimeSettings");
    kept.Restore();
    // Must follow Restore, so that the layout is worked out from the kept rectangles and not from
    // those in the file.
    RecalcLayout(TRUE);
    Invalidate();
    KeepCode = 0;
    // An object inside a container is restarted through the container, although only the object
    // itself was stopped.
    if (restart) (Container ? Container : this)->StartRuntime(FALSE);
    return ar.Close();
}

BOOL CDrawObj::SaveExtSettings() { return SaveExtSettingsFile(*this, u".sxml", u"RuntimeSettings"); }
