// Small helpers shared across the runtime: waiting without freezing the
// caller's messages, rounding and angles, HLS colours, serial-port setting
// texts, VARIANT arrays as bytes, file attribute helpers, string lists,
// string maps and point lists in XML archives, program starts, the clipboard
// and object names.
#pragma once

#include "platform/com/Variant.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"

namespace markup {
class CMarkupArchive;
}
class CObject;

// Waits for the handle while the calling thread keeps handling its messages
// (at most 100 at a time; WM_QUIT is left for the thread's own loop).
bool WaitForObjectPumpingMessages(HANDLE handle, DWORD timeout);

// x + 0.5 for positive x, else x - 0.5: truncated, halves round away from 0.
inline double RoundHalfAway(double x) { return x > 0 ? x + 0.5 : x - 0.5; }
// Degrees in 0..360 of the vector (x, y).
double AngleOfVector(double x, double y);

// A colour word resolved to a colour. Mode 1: the colour with its high byte
// cleared. Otherwise a system-colour reference (top bit set, not 0xFFFFFFFF)
// is looked up in the process-wide system-colour table; every other value
// passes unchanged.
COLORREF TranslateColor(COLORREF colour, int mode = 0);

// The integer HLS model with 240 steps per component.
void RGBToHLS(BYTE red, BYTE green, BYTE blue, WORD& hue, WORD& lightness, WORD& saturation);
COLORREF HLSToRGB(WORD hue, WORD lightness, WORD saturation);
int HueToRGB(int first, int second, int hue);

// Parity and stop-bit codes of the platform's serial settings.
enum : BYTE {
    SERIAL_NOPARITY = 0,
    SERIAL_ODDPARITY = 1,
    SERIAL_EVENPARITY = 2,
    SERIAL_MARKPARITY = 3,
    SERIAL_SPACEPARITY = 4
};
enum : BYTE { SERIAL_ONESTOPBIT = 0, SERIAL_ONE5STOPBITS = 1, SERIAL_TWOSTOPBITS = 2 };
struct SerialPortSettings {
    DWORD baudRate = 0;
    BYTE parity = SERIAL_NOPARITY;
    BYTE dataBits = 0;
    BYTE stopBits = SERIAL_ONESTOPBIT;
};
// "COM<port>:<baud>,<parity letter>,<data bits>,<stop code>"; FALSE, with
// settings unchanged, when a field is missing or out of range.
BOOL ParseSerialPortSettings(const CString& text, SerialPortSettings& settings);

// The data of a one-dimensional array; other dimension counts give an empty
// byte array.
void VariantArrayToBytes(const VARIANT& value, CByteArray& bytes);

void ClearReadOnlyAttribute(const CString& path);
// Never fails visibly.
void ForceRemoveFile(const CString& path);
// Empties a file that is not empty already; FALSE when that fails.
BOOL TruncateFileToEmpty(const CString& path);
// A leading "<CSIDL_PERSONAL>" is cut, leaving a path from the root folder.
void ExpandPersonalFolderToken(CString& path);

// The project's files below folder (ending in a backslash), lower-cased,
// without compiled files, source-control files, archives, refactoring logs
// and screen thumbnails; relative paths are given after root (default:
// folder).
void CollectProjectFiles(const CString& folder, CStringList& files, BOOL recurse, BOOL relative,
                         const CString& root = CString(), BOOL skipCompiledImages = FALSE, BOOL skipDynamic = FALSE);

// The soft input panel functions, looked up once by name; FALSE when the
// library or the function is missing.
BOOL DynSipShowIM(DWORD flags);
BOOL DynSipGetInfo(void* info);
// Under the ShowSIP setting, brings the panel up for an entry and notes in
// wasShown whether the operator had it up already; false when the setting
// keeps it down. CloseSip takes it down again unless it was up before.
bool OpenSip(BOOL& wasShown);
void CloseSip(BOOL wasShown);

// ---- Lists and maps in XML archives; the element is added at the current
// level. A list is one element with the attributes "n0", "n1", ...; older
// files name them "0", "1", ... .
void WriteStringList(markup::CMarkupArchive& ar, const char16_t* element, const CStringList& list);
void ReadStringList(markup::CMarkupArchive& ar, const char16_t* element, CStringList& list);
void WriteColumnList(markup::CMarkupArchive& ar, const CStringArray& columns);
void ReadColumnList(markup::CMarkupArchive& ar, CStringArray& columns);
// A map is one element holding an "item" child with "key" and "value" per
// entry; older files have the items at the outer level.
void WriteStringMap(markup::CMarkupArchive& ar, const char16_t* element, const CMapStringToString& map);
void ReadStringMap(markup::CMarkupArchive& ar, const char16_t* element, CMapStringToString& map);
// Attribute "points" of the current element: "x,y" pairs joined by blanks.
void WritePointsAttrib(markup::CMarkupArchive& ar, const POINT* points, int count);
// Without an output array: the number of points the attribute holds (its
// comma count). With one: the pairs parsed into it, at most that count and
// at most capacity.
int ReadPointsAttrib(markup::CMarkupArchive& ar, POINT* points, int capacity);

// ---- Starting programs. The line is split at its ".exe" (any case): the
// module up to it, the arguments after the blank that follows. error gets
// the last error of the start; a start failure is logged on the System page.
// The wait result is false only when the time-out passed.
bool ExecuteProgramAndWait(const CString& commandLine, DWORD& error, DWORD timeout, bool pump);
// Starts the program and lets it run; true when it was created.
bool ExecuteProgram(const CString& commandLine, DWORD& error);

// ---- The clipboard (text only). SetClipboardText is false for an empty text
// or when the memory or the clipboard cannot be had. GetClipboardText takes the
// blocks of GetClipboardData: the wide one first, else the narrow one in the
// system code page; with neither, or an empty block, text stays as it was.
bool SetClipboardText(const CString& text);
bool GetClipboardText(CString& text, HANDLE wideBlock, HANDLE narrowBlock);

// ---- Names of alarm and network objects. Those families keep their name in
// this base, so one helper reads it for any of them.
class CObjectNameHolder {
public:
    CString m_strName;
    virtual ~CObjectNameHolder() = default;
};
// An object of another kind has no such name: the result is empty.
CString GetObjectName(const CObject* object);
