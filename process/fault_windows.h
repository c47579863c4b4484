// The Windows fault filter: the process's unhandled-exception filter, keyed
// by the exception codes that the system raises for processor faults.
#pragma once
#include <cstdint>
#include <windows.h>

#include "process/deferred_faults.h"

// Chooses the row for an exception and defers the fault
// (EXCEPTION_CONTINUE_EXECUTION), or declines it (EXCEPTION_CONTINUE_SEARCH).
LONG WINAPI faultFilter(EXCEPTION_POINTERS* exception);

// Fault-safe. The context's registers that the deferral works on, and the
// write-back of the two it rewrites; one pair per architecture, since the
// instruction and frame pointers have their own names in each.
FaultRegisters readFaultRegisters(const CONTEXT& context);
void writeFaultRegisters(CONTEXT& context, const FaultRegisters& registers);
