// Fault handling shared by all platforms: the pending-fault slots, the
// deferral that redirects a faulting thread to raiseDeferredFault, the row
// lookup and the start-up values. Each platform adds its table of rows, its
// filter and a few accessors for its saved thread context.
#pragma once
#include <cstddef>
#include <cstdint>

#include "process/runtime.h"

// Filter results: the platform's own values for "resume the thread"
// and "leave the fault to the system" (EXCEPTION_CONTINUE_EXECUTION and
// EXCEPTION_CONTINUE_SEARCH on Windows).
constexpr int32_t FaultDeferred = -1;
constexpr int32_t FaultDeclined = 0;

// The run-time error a fault maps to.
struct FaultRow {
    uint8_t errorNumber;
    bool isFloatFault;
};

// Signal-safe. Returns the first row the fault matches, or null.
template <typename Row, size_t count, typename Matches>
const Row* findFaultRow(const Row (&rows)[count], Matches matches)
{
    for (const Row& row : rows)
        if (matches(row)) return &row;
    return nullptr;
}

// The saved-context registers the deferral reads and rewrites; the
// platform's accessors copy them out and back.
struct FaultRegisters {
    CodeLocation instructionPointer;
    uintptr_t framePointer;
    uintptr_t flags;
    uint32_t threadKey; // compared with startupStackSegment
};

// Signal-safe. Records the fault and rewrites the registers so that the
// thread resumes in raiseDeferredFault (FaultDeferred). Returns FaultDeclined,
// changing nothing, for a fault on another thread, one with no frame to
// start the trace from, or when all slots are taken.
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
// Loaded at start-up, and again by the fault routine after a floating-point
// fault; unmangled so that the assembly can name them.
extern "C" const uint16_t fpuControlWord;
extern "C" const uint32_t startupMxcsr;

// The fault routine reaches haltWithError through this unmangled name.
extern "C" void (*const haltWithErrorEntry)(uint16_t, CodeLocation, FrameRecord*);

// The fault handed to the fault routine. Each architecture's file checks
// the layout its routine relies on.
struct TakenFault {
    CodeLocation faultAddress;
    uint8_t errorNumber;
    uint8_t isFloatFault;
};

// Removes and returns the newest pending fault. Called by the fault routine
// before it has a stack of its own.
extern "C" TakenFault takeNewestPendingFault();

// Loads startupMxcsr if the build does its arithmetic on SSE; one per
// architecture.
void loadStartupMxcsr();
