// The x86-64 Windows context and floating-point set-up for the fault layer.
#include <cstddef>

#include "process/fault_windows.h"

// raiseDeferredFault passes a TakenFault to takeNewestPendingFault by
// address and reads it back at these offsets.
static_assert(offsetof(TakenFault, faultAddress) == 0 && offsetof(TakenFault, errorNumber) == 8
              && offsetof(TakenFault, isFloatFault) == 9);

// Fault-safe.
FaultRegisters readFaultRegisters(const CONTEXT& context)
{
    return {context.Rip, context.Rbp, context.EFlags, context.SegSs};
}

// Fault-safe.
void writeFaultRegisters(CONTEXT& context, const FaultRegisters& registers)
{
    context.Rip = registers.instructionPointer;
    context.EFlags = static_cast<DWORD>(registers.flags);
}

// This build does its arithmetic on SSE. Fault-safe.
void loadStartupMxcsr() { asm volatile("ldmxcsr %0" : : "m"(startupMxcsr)); }
