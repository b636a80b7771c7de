// The one form in which a project file that is there but cannot be used is
// reported: its name and what was done instead. A missing file is not
// damaged (a first start has none), so callers ask `IsFilePresent` first.
// A FIFO, device or folder in the file's place is said to be one: "damaged"
// would send the engineer looking for a fault in its content.
#pragma once

#include "platform/win32/PathMap.h"
#include "platform/win32/RegularFile.h"
#include "runtime/foundation/GlobalData.h"

#include <algorithm>
#include <ctime>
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

// The free name a damaged file is kept under beside it:
// "<name>.damaged-<UTC time><.extension>", a number after the time when a
// second damage falls within the same second, so that none is written over.
inline CString DamagedAsideName(const CString& file) {
    const time_t now = ::time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    const int dot = file.ReverseFind(u'.'), slash = std::max(file.ReverseFind(u'\\'), file.ReverseFind(u'/'));
    const CString stem = (dot > slash ? file.Left(dot) : file) + u".damaged-" + CString(plat::FromUtf8(stamp).c_str());
    const CString extension = dot > slash ? file.Mid(dot) : CString();
    CString aside = stem + extension;
    for (int n = 2; IsFilePresent(aside) && n < 100; ++n) {
        CString numbered;
        numbered.Format(u"-%d", n);
        aside = stem + numbered + extension;
    }
    return aside;
}
