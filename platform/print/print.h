// Printing: printers that write PDF files, their device contexts and print
// jobs, and the page-setup dialog. Not part of the precompiled header;
// include it where used.
#pragma once

#include "platform/print/PageSetupDialog.h"
#include "platform/print/PrintTypes.h"
#include "platform/print/PrinterDC.h"
#include "platform/print/Printers.h"
