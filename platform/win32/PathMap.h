// The mapping between the Windows paths that projects use and the host's file
// system: a drive or the root maps into the data root, both separators are
// accepted, and names that do not match exactly are found ignoring case.
#pragma once

#include "platform/win32/Types.h"

#include <string>
#include <string_view>

namespace plat {

// The host folder that stands for the root ("\" and every drive). Set by the
// environment variable SHMI_ROOT, otherwise the program's folder.
std::string DataRoot();
// Replaces the data root (tests, embedding programs). An empty text returns to
// the default.
void SetDataRoot(std::string_view hostFolder);
// The folder of the running program (the folder of /proc/self/exe).
std::string ProgramFolder();

// Maps a Windows path to a host path. Returns false with the last error set
// for a path that cannot name a local file: empty (ERROR_PATH_NOT_FOUND) or a
// network path "\\server\share" (ERROR_BAD_PATHNAME). ".." never climbs above
// the root of a rooted path, as on the platform. Components missing on disk
// are kept as written, so the result can name a file still to be created.
bool MapPath(std::u16string_view windowsPath, std::string* hostPath);
// The same, for callers that report failures themselves: empty on failure.
std::string MapPath(std::u16string_view windowsPath);

// Whether a host path lies inside the data root once links and ".." are
// resolved (a path that does not exist yet is judged by the folder it would
// be in). Callers that delete or overwrite a file a command line names check
// this first.
bool IsBelowDataRoot(std::string_view hostPath);

// The Windows form of a host path for display: "\folder\name" below the data
// root, otherwise the host path unchanged.
std::u16string ToWindowsPath(std::string_view hostPath);

}  // namespace plat
