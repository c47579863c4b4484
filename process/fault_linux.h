// The Linux x86-64 fault filter: signals instead of exceptions.
#pragma once
#include <csignal>
#include <cstdint>
#include <ucontext.h>

// Chooses the row for a fault signal and defers the fault (FaultDeferred),
// or declines it (FaultDeclined).
int32_t faultFilter(int signal, const siginfo_t* info, ucontext_t* context);

// Returns true if the instruction at bytes may only be run by the kernel.
bool isPrivilegedInstruction(const uint8_t* bytes);

// The start-up thread's stack: its top and the lowest address it may grow
// to (0 if it has no limit).
extern uintptr_t startupStackTop;
extern uintptr_t startupStackLimit;
