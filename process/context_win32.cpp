// The 32-bit Windows context and floating-point set-up for the fault layer.
#include "process/fault_windows.h"

// raiseDeferredFault takes the fault in edx:eax, which holds 8 bytes: the
// address in eax, the number in dl and the flag in dh.
static_assert(sizeof(TakenFault) == 8);

// Fault-safe.
FaultRegisters readFaultRegisters(const CONTEXT& context)
{
    return {context.Eip, context.Ebp, context.EFlags, context.SegSs};
}

// Fault-safe.
void writeFaultRegisters(CONTEXT& context, const FaultRegisters& registers)
{
    context.Eip = registers.instructionPointer;
    context.EFlags = registers.flags;
}

// This build's arithmetic is all x87: nothing to load.
void loadStartupMxcsr() {}
