// Processor faults as run-time errors: the steps that start-up and the end
// of a run take. Each platform has its own file for them; what the platforms
// share is in deferred_faults.h.
#pragma once
#include <cstdint>

// Entry steps, in this order.
void installFaultFilter();
// The native error number of a step of installFaultFilter that failed, or 0.
// Start-up turns it into a halt at the first check, before any file is
// touched: a run whose faults could not be reported does not start.
extern uint32_t faultSetupError;
void recordStartupStack();
void resetFloatingPoint();
// Starts the routine with a null frame link; it must never return.
extern "C" [[noreturn]] void callWithNullFrame(void (*routine)());

// Whether the processor has 32-byte vector instructions (AVX2) and the
// system keeps their registers.
extern "C" bool processorHasWideVectors();

// The last step before the process exits.
void removeFaultFilter();

// Never called: a faulting thread is resumed here with its stack and frame
// pointer as they were at the fault, and it halts with the newest pending
// fault as if the faulting instruction had called haltWithError.
extern "C" [[noreturn]] void raiseDeferredFault();
