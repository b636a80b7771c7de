// The Windows services of the original platform, implemented on POSIX.
#pragma once

#include "platform/win32/Types.h"
#include "platform/win32/Error.h"
#include "platform/win32/Handle.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Interlocked.h"
#include "platform/win32/Time.h"
#include "platform/win32/Thread.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Unicode.h"
#include "platform/win32/Printf.h"
#include "platform/win32/Crt.h"
#include "platform/win32/Locale.h"
#include "platform/win32/File.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/Module.h"
#include "platform/win32/FileMapping.h"
