// What the fault layer of every platform shares: the pending-fault slots,
// the deferral that sends a faulting thread on to raiseDeferredFault, the
// row lookup and the start-up values. Each platform adds its table of rows,
// its filter and a few accessors for its saved thread context.
#pragma once
#include <cstddef>
#include <cstdint>

#include "process/runtime.h"

// What a filter returns: the platform's own values for "resume the thread"
// and "leave the fault to the system" (EXCEPTION_CONTINUE_EXECUTION and
// EXCEPTION_CONTINUE_SEARCH on Windows).
constexpr int32_t FaultDeferred = -1;
constexpr int32_t FaultDeclined = 0;

// What a row gives a fault.
struct FaultRow {
    uint8_t errorNumber;
    bool isFloatFault;
};

// Signal-safe. The first row that the fault matches, or null.
template <typename Row, size_t count, typename Matches>
const Row* findFaultRow(const Row (&rows)[count], Matches matches)
{
    for (const Row& row : rows)
        if (matches(row)) return &row;
    return nullptr;
}

// The registers of the faulting thread's saved context that the deferral
// reads and rewrites, copied out and back by the platform's accessors.
struct FaultRegisters {
    CodeLocation instructionPointer;
    uintptr_t framePointer;
    uintptr_t flags;
    uint32_t threadKey; // compared with startupStackSegment
};

// Signal-safe. Records the fault and rewrites the registers so that the
// thread resumes in raiseDeferredFault (FaultDeferred). Declines, leaving
// everything as it was, a fault on another thread, one with no frame to
// start the trace at, and one that finds all slots taken.
int32_t deferFault(FaultRegisters& registers, uint16_t number, bool isFloatFault);

constexpr int pendingFaultSlots = 16;

// One slot number indexes all three arrays.
struct PendingFaults {
    CodeLocation faultAddress[pendingFaultSlots];
    uint8_t errorNumber[pendingFaultSlots];
    uint8_t isFloatFault[pendingFaultSlots];
};

extern PendingFaults pendingFaults;
extern uint8_t pendingFaultCount;

// The thread that ran start-up, in the platform's own terms (the stack
// segment on Windows, the thread id on Linux); faults on any other thread
// are declined.
extern uint32_t startupStackSegment;
// Loaded at start-up and again by the fault routine after a floating-point
// fault, which reads them by these unmangled names.
extern "C" const uint16_t fpuControlWord;
extern "C" const uint32_t startupMxcsr;

// The fault routine reaches haltWithError through this unmangled name.
extern "C" void (*const haltWithErrorEntry)(uint16_t, CodeLocation, FrameRecord*);

// The taken fault, as the fault routine of each architecture reads it; each
// checks the layout it relies on.
struct TakenFault {
    CodeLocation faultAddress;
    uint8_t errorNumber;
    uint8_t isFloatFault;
};

// The newest pending fault, which leaves its slot. Called by the fault
// routine before it has a stack of its own.
extern "C" TakenFault takeNewestPendingFault();

// Loads startupMxcsr where the build computes on SSE; one per architecture.
void loadStartupMxcsr();
