// The one form in which a project file that is there but cannot be used is
// reported: its name and what was done instead. A missing file is not
// damaged (a first start has none), so callers ask `IsFilePresent` first.
// A FIFO, device or folder in the file's place is said to be one: "damaged"
// would send the engineer looking for a fault in its content.
#pragma once

#include "platform/win32/PathMap.h"
#include "platform/win32/RegularFile.h"
#include "runtime/foundation/GlobalData.h"

#include <string>

inline bool IsFilePresent(const CString& path) {
    return !path.IsEmpty() && GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES;
}

// "is a FIFO" and the like for a path that is there but no regular file;
// empty otherwise.
inline CString NotARegularFileKind(const CString& path) {
    std::string host;
    if (path.IsEmpty() || !plat::MapPath(path.Str(), &host)) return CString();
    const std::string kind = plat::NotARegularFile(host);
    return kind.rfind("is ", 0) == 0 ? CString(kind.c_str()) : CString();
}

inline void ReportDamagedFile(const CString& path, const CString& action) {
    CString text;
    const CString kind = NotARegularFileKind(path);
    if (!kind.IsEmpty())
        text.Format(u"The file '%s' %s, not a regular file: %s", path.GetString(), kind.GetString(),
                    action.GetString());
    else
        text.Format(u"The file '%s' is damaged: %s", path.GetString(), action.GetString());
    GetGlobalData().LogSystemText(text, LOG_COLOUR_ALARM);
}
