#include "process/pending_faults.h"

PendingFaults pendingFaults;
uint8_t pendingFaultCount;
uint32_t startupStackSegment;
extern "C" const uint16_t fpuControlWord = 0x1332;

// Signal-safe: runs inside the fault filter.
bool recordPendingFault(uintptr_t frame, CodeLocation faultAddress, uint16_t number,
                        bool isFloatFault)
{
    if (frame == 0 || pendingFaultCount >= pendingFaultSlots) return false;
    int slot = pendingFaultCount;
    pendingFaults.faultAddress[slot] = faultAddress;
    pendingFaults.errorNumber[slot] = static_cast<uint8_t>(number);
    pendingFaults.isFloatFault[slot] = isFloatFault ? 1 : 0;
    pendingFaultCount++;
    return true;
}

// Signal-safe: runs in the fault routine on a scratch stack, so it must stay
// small and touch nothing but the slots.
TakenFault takeNewestPendingFault()
{
    // With none pending, slot 0 is what is left of the last fault.
    if (pendingFaultCount > 0) pendingFaultCount--;
    int slot = pendingFaultCount;
    return {pendingFaults.faultAddress[slot], pendingFaults.errorNumber[slot],
            pendingFaults.isFloatFault[slot]};
}
