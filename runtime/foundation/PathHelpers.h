// Path helpers shared by the runtime: folder and name parts of a path,
// project-relative paths on the panel, folder writability, byte-wise file
// comparison, and the wildcard match of names.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win32/Types.h"

// The folder part including the last '\' (or, without one, the last '/');
// the path itself when it has neither.
CString GetPathFolder(const CString& path);
// Returns the folder part (with its final separator, empty without one) and
// gives the extension (after the last '.') and the name between them.
CString SplitFilePath(const CString& path, CString& extension, CString& name);
// Makes a path written on the desktop usable on the panel, relative to the
// project file `base`: a drive is replaced by the base's first folder, a
// relative path gets the base's folder in front; device-absolute and
// network paths stay.
void ResolveProjectPath(const CString& base, CString& path);
BOOL IsFolderWritable(const CString& folder);
// The path itself when nothing is there, else the first of its name with
// "_2", "_3" ... before the extension that is free: a file named by the
// time to the second is not written over by the next one of that second.
CString FreeFileName(const CString& path);
// FALSE only when both files can be read and hold the same bytes.
BOOL FilesDiffer(const CString& first, const CString& second);
// '*' any run, '?' one character, "[a-z]" sets; letters compared upper-cased,
// except that set characters are compared as written.
BOOL WildcardMatch(const CString& text, const CString& pattern);
// A name that a peer gives for a resource of the project (a screen, a
// script): relative, without a drive or device, without "." or ".." parts and
// without characters a file name cannot hold. folders: it may name a
// subfolder ("Folder\Screen"); otherwise no separator at all.
bool IsProjectResourceName(const CString& name, bool folders);
