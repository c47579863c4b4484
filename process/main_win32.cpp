// Windows starts the process here, not in the C runtime's start-up: that one
// runs main inside a frame-based exception handler of its own, which takes
// some processor faults (and resumes at the faulting instruction) before
// the fault filter sees them. Nothing here needs the runtime's start-up.
#include "conversion/conversion.h"
#include "process/runtime.h"

extern "C" [[noreturn]] void processStart() asm("processStart");

// The loader may leave the stack 4-aligned on i686.
[[gnu::force_align_arg_pointer]] void processStart() { programEntry(runConversion); }
