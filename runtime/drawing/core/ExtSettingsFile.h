// The external settings file a drawing object loads and saves at run time:
// its path, the complete settings written under the file's root element,
// and what a load must leave as it was.
#pragma once

#include "platform/gdi/GdiTypes.h"
#include "platform/mfc/String.h"

class CDrawObj;
namespace markup {
class CMarkupArchive;
}

// ExtFile inside the project's DATA folder, the extension added when the
// name has none; false for no file or a name that leaves the folder.
bool ExtSettingsFilePath(CDrawObj& object, const char16_t* extension, CString& path);

// Every setting, defaults included, under the root element; false when the
// file cannot be written.
BOOL SaveExtSettingsFile(CDrawObj& object, const char16_t* extension, const char16_t* root);

// The settings under the root element, where the file has it.
void ReadExtSettingsRoot(CDrawObj& object, markup::CMarkupArchive& ar, const char16_t* root);

// The object's place and name, taken when made, and its file name as the
// load began, put back by Restore: a settings file read in never moves,
// renames or relinks the object.
class ExtSettingsKept {
public:
    ExtSettingsKept(CDrawObj& object, const CString& extFile);
    void Restore();

private:
    CDrawObj& m_object;
    RECT m_rects[6];
    CString m_name;
    CString m_extFile;
};
