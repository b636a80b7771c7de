// The IL interpreter: one instruction on a program's machine state, and one
// bounded slice of a program's scan.
#pragma once

class CILCode;

// Executes the record at the instruction index; only jumps move the index.
// A run-time error is logged and stops the program.
void ExecuteILInstruction(CILCode& program);
// Runs at most the instruction budget less one of the program, starting or
// continuing its scan; an exception raised by an instruction stops it.
void RunILSlice(CILCode& program);
