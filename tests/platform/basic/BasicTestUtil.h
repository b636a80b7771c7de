// Helpers of the Basic engine tests: run a script or one expression and
// describe the outcome as "<type> <value>" or "Error <number>".
#pragma once

#include "platform/platform.h"

#include "platform/basic/Engine.h"
#include "platform/win32/Unicode.h"

#include <string>

namespace basictest {

using plat::basic::Engine;
using plat::basic::Value;

inline std::string Describe(const Value& v) {
    switch (v.vt()) {
    case VT_EMPTY: return "Empty";
    case VT_NULL: return "Null";
    case VT_DISPATCH: return v.raw().pdispVal ? "Object" : "Nothing";
    default: break;
    }
    if (v.IsArray()) return "Array";
    const char* type = "?";
    switch (v.vt()) {
    case VT_I2: type = "Integer"; break;
    case VT_I4: type = "Long"; break;
    case VT_R4: type = "Single"; break;
    case VT_R8: type = "Double"; break;
    case VT_CY: type = "Currency"; break;
    case VT_DATE: type = "Date"; break;
    case VT_BSTR: type = "String"; break;
    case VT_BOOL: return v.raw().boolVal ? "Boolean True" : "Boolean False";
    case VT_UI1: type = "Byte"; break;
    default: break;
    }
    return std::string(type) + " " + plat::ToUtf8(v.ToString());
}

// Compiles the module and runs its function Main; the result or the error.
inline std::string RunMain(Engine& e, const std::string& module, const char* entry = "Main") {
    if (!e.Compile(plat::FromUtf8(module))) return "Error " + std::to_string(e.LastError().number) + " (compile)";
    Value r;
    if (!e.Run(plat::FromUtf8(entry), &r)) return "Error " + std::to_string(e.LastError().number);
    return Describe(r);
}

inline std::string RunMain(const std::string& module) {
    Engine e;
    return RunMain(e, module);
}

inline std::string Eval(const std::string& expr) {
    return RunMain("Function Main()\nMain = " + expr + "\nEnd Function\n");
}

}  // namespace basictest
