// The seam between the engine and its statement compiler. The compiler
// library registers a factory here; a connection makes its compiler on its
// first statement and keeps it, so the engine's core never links the
// compiler and runs without one (statements then fail with error 17).
#pragma once

#include "runtime/imdb/core/OpCodes.h"

#include <cstddef>
#include <cstdint>

class CImdbConnection;

// What one compilation reports back to the connection.
struct ImdbCompileOutcome {
    int32_t errorCode;  // 0, or the engine's error code
    int32_t errorPosition;  // index of the failing token
    int32_t writeFlag;  // 1: the statement changes data (exclusive locks)
    int32_t empty;  // 1: carried out during analysis (CREATE, DROP ...): nothing to run
    int32_t analysed;  // 1 once the analysis succeeded (a later failure is the builder's)
    size_t programWords;  // words of the program area written, from the start; 0: not known
    void* tables[32];  // the tables of the first block, for locking; null-terminated
};

// The compiler of one connection. It lives as long as the connection.
class IImdbCompiler {
public:
    virtual ~IImdbCompiler() = default;

    // Analyses and builds `text`, a NUL-terminated copy that the connection
    // keeps (and the compiler may write into) until the program has run;
    // token texts may point into it. The program goes to `program`, at most
    // `capacity` words, header first. Returns 1, or 0 with outcome.errorCode.
    virtual int32_t CompileSql(char16_t* text, ImdbWord* program, size_t capacity, ImdbCompileOutcome& outcome) = 0;

    // The same for an XQuery statement; `patterns` is a second buffer of the
    // text's length plus one for compiled path patterns and document texts.
    virtual int32_t CompileXql(char16_t* text, char16_t* patterns, ImdbWord* program, size_t capacity,
                               ImdbCompileOutcome& outcome) = 0;

    // After an XQuery statement ran (or failed to compile or run): the
    // tables the compiler made for it are dropped.
    virtual void StatementEnded(bool failed) {}
};

using ImdbCompilerFactory = IImdbCompiler* (*)(CImdbConnection* connection);

namespace Imdb {

// Installs the factory (null removes it). The compiler library calls this
// once, before the first connection runs a statement.
void RegisterCompiler(ImdbCompilerFactory factory);
ImdbCompilerFactory RegisteredCompiler();

}  // namespace Imdb
