// The file that holds an owner's script or IL code, for the lines that
// report a fault in it: the name of a script or a screen object alone does
// not tell the engineer which file to open.
#pragma once

#include "platform/win32/Types.h"
#include "platform/mfc/String.h"
#include "runtime/rtdb/CodeFileOwner.h"

class CPropertyBaseUpdater;

// A script resource's file, a screen's or screen object's screen file, an
// alarm threshold's alarms file, or what an ICodeFileOwner says; empty when
// the owner has none.
CString GetCodeFileOf(CPropertyBaseUpdater* owner);

// The Basic error line (string 365) with the script's file after its name
// when the file is known.
CString FormatScriptErrorText(const CString& caption, const CString& file, LONG line, LONG offset, const CString& text);

// The owner's type text of an IL line with the file after it:
// "Button, file '\...\Main.hmiscr'"; the type alone without a file.
CString WithCodeFile(const CString& typeText, const CString& file);
