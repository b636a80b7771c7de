// Bit access in the byte areas of the variable database, and the element
// type conversions of one-dimensional SAFEARRAYs held in a VARIANT.
#pragma once

#include "platform/com/Variant.h"
#include "platform/win32/Types.h"

// Bit n lies in byte n / 8 at position n % 8 from the least significant bit.
void SetBitInBuffer(BYTE* buffer, WORD bit);
void ClearBitInBuffer(BYTE* buffer, WORD bit);
BOOL IsBitSetInBuffer(const BYTE* buffer, WORD bit);

// Reinterprets the array's bytes as elements of the new type (count = bytes
// / new size). Types other than I1, UI1, I2, UI2, BOOL, I4, UI4, R4, R8, and
// anything but a one-dimensional array, leave the VARIANT unchanged.
void ChangeSafeArrayType(VARIANT& value, VARTYPE newType);
// Same element count in the new type; each element keeps its first
// min(old, new) bytes, so narrowing keeps the low-order bytes.
void ChangeSafeArrayElementType(VARIANT& value, VARTYPE newType);
