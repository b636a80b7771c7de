// The variable database's texts in the program's string table: its own
// messages, and the default names of the trace table's columns (7200-7212),
// which the trace writer shows too.
#pragma once

// Adds the database's messages and the column names (once).
void RegisterDatabaseStrings();
// Adds the column names alone (once).
void RegisterTraceColumnStrings();
