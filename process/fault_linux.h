// The Linux x86-64 fault filter: signals in place of exceptions.
#pragma once
#include <csignal>
#include <cstdint>
#include <ucontext.h>

constexpr int32_t FaultDeferred = -1;
constexpr int32_t FaultDeclined = 0;

// Chooses the row for a fault signal and defers the fault, or declines it.
int32_t faultFilter(int signal, const siginfo_t* info, ucontext_t* context);
// Records the fault and resumes the thread in raiseDeferredFault.
int32_t deferFault(ucontext_t* context, uint16_t number, uintptr_t frame, bool isFloatFault);

// Whether the instruction at these bytes is one that only the kernel may run.
bool isPrivilegedInstruction(const uint8_t* bytes);

// The start-up thread's stack: its top and the lowest address it may grow
// to (0 when it has no limit).
extern uintptr_t startupStackTop;
extern uintptr_t startupStackLimit;
