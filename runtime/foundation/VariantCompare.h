// Comparisons of VARIANT values: CompareVariants, the ordering that events,
// expressions and screens use for value equality, and IsVariantEqual, the
// byte-wise test by which variables detect a change.
#pragma once

#include "platform/com/Variant.h"

// VARCMP_LT, VARCMP_EQ, VARCMP_GT or VARCMP_NULL, or a failure code. Unlike
// the platform's VarCmp, a string against a number is read as that number
// first. Right operands are limited to VT_EMPTY..VT_UI1 and VT_I8
// (DISP_E_BADVARTYPE otherwise; DISP_E_TYPEMISMATCH for arrays and records).
HRESULT CompareVariants(const VARIANT* left, const VARIANT* right, LCID lcid, ULONG flags);

// Equal type codes and CompareVariants under the user's locale says equal.
bool AreVariantsEqualValues(const VARIANT* left, const VARIANT* right);

// Same type code and the same stored bytes; strings by their bytes, objects
// by their pointers, arrays by shape and data (lower bounds may differ).
bool IsVariantEqual(const VARIANT& a, const VARIANT& b);
