// Command-line splitting for the runtime: the platform layer's splitter,
// which CreateProcessW shares.
#pragma once

#include "platform/win32/CommandLine.h"
