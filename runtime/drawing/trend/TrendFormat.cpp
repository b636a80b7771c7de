// The trend's number texts: the shortest double that reads back (the stored
// settings), the double settings of the settings tables, and pen values
// through the pen's digit mask or printf conversion.
#include "platform/platform.h"

#include "runtime/drawing/trend/TrendFormat.h"

#include "runtime/drawing/core/MaskFormat.h"
#include "runtime/drawing/core/SettingsTable.h"
#include "runtime/foundation/GlobalData.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace trendfmt {

namespace {

std::string Shortest(double value) {
    char buf[40];
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, value);
        if (std::strtod(buf, nullptr) == value) break;
    }
    return buf;
}

CString WithSeparator(CString text) {
    const char16_t sep = GetGlobalData().m_chDecimalSep.load();
    if (sep && sep != u'.') text.Replace(u'.', sep);
    return text;
}

}  // namespace

CString FormatDouble(double value) { return WithSeparator(CString(Shortest(value))); }

settings::Value RealSetting(double value, double byDefault, bool all) {
    settings::Value v;
    v.real = value;
    if (all || value != byDefault) v.text = FormatDouble(value);
    return v;
}

void SetRealSetting(const settings::Value& v, double& value) {
    if (v.text.IsEmpty())
        value = v.real;
    else
        markup::CMarkupArchive::ScanDouble(v.text, value);
}

void FormatPenValue(CString& text, const CString& format, double value, BYTE kind, bool integerVariable) {
    MaskFormatParams params;
    params.integerVariable = integerVariable;
    params.argKind = kind;
    text = FormatMaskValue(value, format, params);
}

}  // namespace trendfmt
