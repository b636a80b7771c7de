// Fuzz target: a Basic module text is compiled and, when it compiles, its
// Main is run with a small instruction budget; the text is also evaluated
// as one expression. Any text must end in a result or an error, never in a
// crash or a hang.
#include "platform/platform.h"

#include "platform/basic/Engine.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Bytes as Latin-1: every input is some text, and every character the
    // lexer may meet is reachable.
    std::u16string text(data, data + size);
    using plat::basic::Engine;
    using plat::basic::Value;
    {
        Engine e;
        e.SetInstructionBudget(20000);
        e.SetStackBudget(128 * 1024);
        if (e.Compile(text) && e.HasProcedure(u"Main")) {
            std::vector<Value> args;
            Value r;
            e.Run(u"Main", args, &r);
        }
    }
    {
        Engine e;
        e.SetInstructionBudget(20000);
        Value r;
        e.Evaluate(text.substr(0, text.find(u'\n')), r);
    }
    return 0;
}
