// The Windows fault filter: the process's unhandled-exception filter, keyed
// by the exception codes that the system raises for processor faults.
#pragma once
#include <cstdint>
#include <windows.h>

#include "process/deferred_faults.h"

// Chooses the row for an exception and defers the fault
// (EXCEPTION_CONTINUE_EXECUTION), or declines it (EXCEPTION_CONTINUE_SEARCH).
LONG WINAPI faultFilter(EXCEPTION_POINTERS* exception);

// Fault-safe. Copy out the registers the deferral works on, and write back
// the two it rewrites; one pair per architecture, since the instruction and
// frame pointers are named differently in each.
FaultRegisters readFaultRegisters(const CONTEXT& context);
void writeFaultRegisters(CONTEXT& context, const FaultRegisters& registers);
