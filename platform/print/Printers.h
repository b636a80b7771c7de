// The printers this computer knows: the built-in PDF printer and any
// others listed in the registry, the folder where their files go, the
// default device mode of a printer, and the page a device mode describes.
#pragma once

#include "platform/print/PrintTypes.h"

#include <string>
#include <vector>

namespace plat {

// Every printer writes PDF files: "pdf" printers keep them, "cups" printers
// (the system's printer queues) hand each finished file to their queue. A
// printer's output folder is a Windows path; empty means the print folder.
struct PrinterInfo {
    std::u16string name;
    std::u16string driver;
    std::u16string port;
    std::u16string outputFolder;
};

// The built-in printer "PDF" first, then the registry's printers (sub-keys
// of HKEY_LOCAL_MACHINE\Printers whose "Driver" value is "pdf", with an
// optional "Output" folder), in name order.
std::vector<PrinterInfo> EnumPrinters();
// A printer by name, ignoring case: ours first, then the system's queues.
bool FindPrinter(std::u16string_view name, PrinterInfo* out);
// The printer named by the value "DefaultPrinter" of the key
// HKEY_LOCAL_MACHINE\Printers when it is known, else "PDF".
PrinterInfo DefaultPrinter();

// The folder for printed files that name no output file: the environment
// variable SHMI_PRINT_FOLDER when set, else the setting (default "\Print",
// which lies in the data root). Created when a job needs it.
void SetPrintFolder(std::u16string_view windowsPath);
std::u16string PrintFolder();

// The device mode a printer starts with: A4 portrait, 300 dots per inch,
// colour, one copy.
void DefaultDevMode(const PrinterInfo& printer, DEVMODEW* out);

// The page of a device mode in the printer's pixels. Fields whose bit is
// clear in dmFields keep the defaults. Paper: the DMPAPER_ sizes above, or
// dmPaperWidth/dmPaperLength; resolution: dmPrintQuality (72 to 600 dots per
// inch; the DMRES_ levels give 150 to 600) and dmYResolution; landscape
// swaps width and height.
struct PageGeometry {
    int dpiX = 300, dpiY = 300;
    int width = 0, height = 0;  // pixels
    int widthMm = 0, heightMm = 0;  // millimetres
    bool landscape = false;
};
PageGeometry PageGeometryOf(const DEVMODEW* devMode);

}  // namespace plat
