// Turns processor faults into run-time errors: the steps taken at start-up
// and at the end of a run. Each platform implements them in its own file;
// the shared part is in deferred_faults.h.
#pragma once
#include <cstdint>

// Called at entry, in this order.
void installFaultFilter();
// The native error number if a step of installFaultFilter failed, or 0.
// Start-up turns it into a halt at the first check, before any file is
// touched: a run that could not report its faults must not start.
extern uint32_t faultSetupError;
void recordStartupStack();
void resetFloatingPoint();
// Starts the routine with a null frame link; it must never return.
extern "C" [[noreturn]] void callWithNullFrame(void (*routine)());

// Returns true if the processor has 32-byte vector instructions (AVX2) and
// the system saves their registers.
extern "C" bool processorHasWideVectors();

// The last step before the process exits.
void removeFaultFilter();

// Never called: a faulting thread is resumed here with its stack and frame
// pointer as they were at the fault, and it halts with the newest pending
// fault as if the faulting instruction had called haltWithError.
extern "C" [[noreturn]] void raiseDeferredFault();
