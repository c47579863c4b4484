// Faults recorded by the fault filter and taken by the fault routine. Shared
// by every platform; each platform's filter decides which faults have a row.
#pragma once
#include <cstdint>

#include "process/runtime.h"

constexpr int pendingFaultSlots = 16;

// One slot number indexes all three arrays.
struct PendingFaults {
    CodeLocation faultAddress[pendingFaultSlots];
    uint8_t errorNumber[pendingFaultSlots];
    uint8_t isFloatFault[pendingFaultSlots];
};

extern PendingFaults pendingFaults;
extern uint8_t pendingFaultCount;

// The thread that ran start-up, in the platform's own terms; faults on any
// other thread are declined.
extern uint32_t startupStackSegment;
extern "C" const uint16_t fpuControlWord;

// Fills the next slot. Declines (false) a fault with no frame to start the
// trace at, or one that finds all slots taken; nothing changes then.
bool recordPendingFault(uintptr_t frame, CodeLocation faultAddress, uint16_t number,
                        bool isFloatFault);

struct TakenFault {
    CodeLocation faultAddress;
    uint8_t errorNumber;
    uint8_t isFloatFault;
};

// The newest pending fault, which leaves its slot. Called by the fault
// routine before it has a stack of its own.
extern "C" TakenFault takeNewestPendingFault();
