// Host-path file access for layers that read and write with POSIX or stdio
// calls (or hand the path to a library): only regular files are opened, so
// a FIFO, device or folder in a file's place is refused with its cause
// instead of blocking or reading without end, and a write never goes
// through a link in the file's place.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace plat {

// Why a host path cannot be opened as a file: empty when it is a regular
// file (links followed) or, with `missingIsFine`, when nothing is there; else
// a short text such as "is a FIFO" or "is a folder". For libraries that open
// the file themselves (SQLite), checked just before they do.
std::string NotARegularFile(const std::string& hostPath, bool missingIsFine = true);

// Reads a whole regular file of at most `maxBytes`: a FIFO, device or folder
// in its place, or a larger file, is refused with the cause in `cause`
// (e.g. "is a FIFO", "is larger than 16777216 bytes") and never read.
bool ReadRegularFile(const std::string& hostPath, size_t maxBytes, std::string* bytes, std::string* cause);

// Opens a host file for writing (O_WRONLY plus `flags`, such as O_CREAT |
// O_TRUNC or O_APPEND) without writing through a link or into a FIFO: a
// link in its place is removed first when the open creates, so a new file
// takes its place; anything but a regular file is refused (-1, cause set).
int OpenRegularFileForWrite(const std::string& hostPath, int flags, mode_t mode, std::string* cause);

}  // namespace plat
