// The one form in which a project file that is there but cannot be used is
// reported: its name and what was done instead. A missing file is not
// damaged (a first start has none), so callers ask `IsFilePresent` first.
#pragma once

#include "runtime/foundation/GlobalData.h"

inline bool IsFilePresent(const CString& path) {
    return !path.IsEmpty() && GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES;
}

inline void ReportDamagedFile(const CString& path, const CString& action) {
    CString text;
    text.Format(u"The file '%s' is damaged: %s", path.GetString(), action.GetString());
    GetGlobalData().LogSystemText(text, LOG_COLOUR_ALARM);
}
