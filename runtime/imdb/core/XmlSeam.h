// The seam between the engine's interpreter and its XML library. The XML
// tables and XQuery operations live in a library above the core (it links
// the XML parser); it registers their entry points here once at start-up,
// so the core runs without it (those codes then stop the run with 17).
#pragma once

#include "runtime/imdb/core/OpCodes.h"

class CImdbInterpreter;

struct ImdbXmlLibrary {
    // Entry points by code; null for the codes the library does not serve.
    ImdbOperation operations[kOpcodeCount];
    // Called when a run starts and when it ends (the library's per-run
    // state), and when an interpreter that holds library state goes away.
    void (*startRun)(CImdbInterpreter* interpreter);
    void (*endRun)(CImdbInterpreter* interpreter);
    void (*release)(CImdbInterpreter* interpreter);
};

namespace Imdb {

// Installs the library (null removes it).
void RegisterXmlLibrary(const ImdbXmlLibrary* library);
const ImdbXmlLibrary* XmlLibrary();

}  // namespace Imdb
