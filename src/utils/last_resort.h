#pragma once
// The last resort of a boundary that nothing may leave (a destructor, a thread body, a callback from the system
// or from C code, a slot): the exception it stops is reported, never dropped in silence.
//
// Light on purpose: the hooks' system callbacks include it without the logger's headers.

#include <source_location>

namespace corvane {

// Call inside a catch block only.  Logs "<where>: <the error's text>" at ERROR with the caller's file, function
// and line; when even that fails, writes the line to standard error.  Never throws, so the catch block keeps
// its neutral return.
void report_unhandled(const char* where, std::source_location caller = std::source_location::current()) noexcept;

} // namespace corvane
