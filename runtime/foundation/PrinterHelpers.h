// The printer device context of the general helpers: the default printer,
// or the one the operator chooses in the page-setup dialog.
#pragma once

#include "platform/win32/Types.h"

// Without showDialog: the default printer, its orientation set to landscape
// or portrait. With showDialog: the printer and settings the operator
// chooses (landscape is then left to the operator). 0 when the dialog is
// cancelled or fails, or the DC cannot be created. The caller deletes the
// DC with DeleteDC.
HDC GetPrinterDC(BOOL showDialog, BOOL landscape);
