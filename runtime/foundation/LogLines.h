// The path of every output-window line: the cut of lines that would carry a
// huge text (a damaged file's name), and the lines logged before the output
// window exists, which go to standard error at once and to the window once
// it is installed.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"

class IOutputWindow;

// A run of more than kLongRun characters without a blank keeps its head and
// tail around a mark that says how many characters were left out; a line
// still longer than kLongLine keeps its head and tail the same way.
constexpr int kLongRun = 1024;
constexpr int kLongLine = 8192;
CString CutLongLogText(const CString& text);

// Makes the window the settings object's output window (null: none). The
// first window gets the lines kept before it, in their order, ahead of any
// later line.
void InstallOutputWindow(IOutputWindow* window);

// The settings object's route for a line while no window is installed: the
// line goes to standard error now and, before the first window, is kept for
// it (the latest kMaxEarlyLines). FALSE when the line was not handed to a
// window after all: one installed meanwhile takes it instead.
constexpr size_t kMaxEarlyLines = 1000;
BOOL KeepEarlyLine(UINT pageId, const CString& text, int colour);
// A new start in the same process (tests): the next window installed is a
// first one again, for the lines kept from now on.
void RestartEarlyLines();
