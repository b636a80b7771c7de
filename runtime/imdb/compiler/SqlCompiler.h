// The statement compiler of a connection: analysis and code building behind
// the core's compiler seam, over the core's catalog.
#pragma once

class CImdbConnection;
class IImdbCompiler;

namespace Imdb {

// Installs the SQL compiler as the engine's compiler. Call once at start-up,
// before the first statement (the engine runs without one, failing every
// statement with 17). It also lets the SQL layer's name quoting bracket the
// engine's reserved words.
void RegisterSqlCompiler();

// A compiler for one connection (what the registered factory returns).
IImdbCompiler* NewSqlCompiler(CImdbConnection* connection);

}  // namespace Imdb
