// The values of a recipe's variables in the recipe window: as the list
// shows them, as a number at the width of the variable (doubles and 32-bit
// integers keep every digit; no single-precision reading), and as the table
// or a server's request takes them.
#pragma once

#include "platform/mfc/String.h"

class CDBVariableObj;

namespace recipevalue {

bool IsText(const CDBVariableObj& v);
// A stored value text (a point for decimals) as the list shows it: through
// the variable's display format when it has one, else as stored.
CString Shown(const CDBVariableObj& v, const CString& stored);
// The number of a value text (the configured decimal separator or a
// point); with an integer type and a digit mask with decimals, scaled to
// the raw value the variable holds. false when the text is no number.
bool Number(const CDBVariableObj& v, const CString& text, double& value);
// The number as a value text with every digit (a point for decimals).
CString NumberText(double value, int variableType);
// A shown value as the table takes it: false when it reads as no number.
bool Stored(const CDBVariableObj& v, const CString& shown, CString& stored);
// True when the operator could not type the value (a number beyond the
// variable's range, a text longer than its limit, a bit neither 0 nor 1);
// minimum and maximum then hold the limits as the list shows them.
bool OutsideLimits(const CDBVariableObj& v, const CString& text, CString& minimum, CString& maximum);

}  // namespace recipevalue
