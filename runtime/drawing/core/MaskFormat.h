// Display text of a numeric value with an object's format: a digit mask
// written with the letter x ("xxx", "x,xxx.xx", "xx.x unit"), a text format
// with "%s", or a printf-style format for one value. The edit box, the gauge
// labels and the trend pens share it, each with its own parameters.
//
// The format comes from the project or from a variable, so it is read by this
// formatter and never handed to printf: only its first conversion takes the
// value, through a directive rebuilt from the checked flags, width and
// precision; a second conversion, "%n", "*" widths and unknown directives are
// shown as they are written.
#pragma once

#include "platform/com/Variant.h"
#include "platform/mfc/String.h"

// How a printf-style format receives the value (the gauge's and the pen's
// conversion kind).
enum eMaskArgKind : BYTE {
    MASK_ARG_DOUBLE = 0,
    MASK_ARG_UNSIGNED = 1,  // truncated to an unsigned 32-bit integer
    MASK_ARG_SIGNED = 2,  // truncated to a signed 32-bit integer
};

struct MaskFormatParams {
    // The bound variable is an 8, 16 or 32-bit integer: a mask with decimals
    // shows it divided by ten to the power of the decimals.
    bool integerVariable = false;
    // For printf-style formats; a kind above 2 gives an empty text.
    BYTE argKind = MASK_ARG_DOUBLE;
    // 0: the configured separators.
    char16_t decimalSeparator = 0;
    char16_t thousandsSeparator = 0;
};

CString FormatMaskValue(double value, const CString& format, const MaskFormatParams& params = {});

// A message text of the project with numbers: each conversion shows the
// next value, conversions beyond them are shown as written. The points stay
// as they are.
CString FormatTextWithValues(const CString& format, const double* values, size_t count);

// The conversion kind a printf-style format asks for: 2 when it holds "d",
// else 1 when it holds "u", else 0.
BYTE MaskArgKindOf(const CString& format);

// The format that a format variable's value selects: a boolean "x" or "x.x",
// a text itself, an array the fallback, any number n the mask "x." with |n|
// decimals ("x" for 0). A value that is no number gives the fallback.
CString FormatFromVariableValue(const VARIANT& value, const CString& fallback);
