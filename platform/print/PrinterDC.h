// Printer device contexts: CreateDC for a printer gives a DC of the raster
// whose surface is one page at the printer's resolution, and the job
// functions (StartDoc, StartPage, EndPage, EndDoc, AbortDoc) write each
// ended page into a PDF file. DeleteDC (of the raster) ends an open job as
// AbortDoc does.
#pragma once

#include "platform/print/PrintTypes.h"

// driver: "pdf", "cups" or null; device: a printer's name; output: a port name
// ("PDF:", anything ending in ':') or null, or else the file the job prints
// into when its DOCINFO names none. devMode may be null (the printer's
// defaults). Null with the last error set when the printer is unknown or
// the page cannot be had.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW* devMode);
inline HDC CreateDC(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW* devMode) {
    return CreateDCW(driver, device, output, devMode);
}

// A job number above 0, or SP_ERROR with the last error set (not a printer
// DC, a job already open, the file cannot be created). The file is written
// beside its final name and put in place by EndDoc, so a job that fails
// leaves an older file of that name as it was.
int StartDocW(HDC dc, const DOCINFOW* docInfo);
inline int StartDoc(HDC dc, const DOCINFOW* docInfo) { return StartDocW(dc, docInfo); }
// Clears the page to white.
int StartPage(HDC dc);
// Adds the page to the file.
int EndPage(HDC dc);
// Finishes the file; SP_ERROR when it could not be written whole (the
// partial file is removed).
int EndDoc(HDC dc);
// Drops the job and its partial file.
int AbortDoc(HDC dc);

namespace plat {
// The file the current or last job of a printer DC writes (a Windows path),
// empty when none.
std::u16string PrinterDCOutputFile(HDC dc);
// Why the printer queue of a DC refused its last job (EndDoc gave SP_ERROR),
// in the print server's words; empty when it did not.
std::u16string PrinterDCQueueError(HDC dc);
}  // namespace plat
