#include "process/deferred_faults.h"

#include "process/fault.h"

PendingFaults pendingFaults;
uint8_t pendingFaultCount;
uint32_t startupStackSegment;
extern "C" const uint16_t fpuControlWord = 0x1332;
// The same three exceptions unmasked on SSE as on the x87 unit.
extern "C" const uint32_t startupMxcsr = 0x1900;
extern "C" void (*const haltWithErrorEntry)(uint16_t, CodeLocation, FrameRecord*) = haltWithError;

namespace {

constexpr uintptr_t trapFlag = 0x100;

} // namespace

// Signal-safe: runs inside the fault filter.
int32_t deferFault(FaultRegisters& registers, uint16_t number, bool isFloatFault)
{
    // A fault on another thread has none of our frame records.
    uintptr_t frame = registers.threadKey == startupStackSegment ? registers.framePointer : 0;
    if (frame == 0 || pendingFaultCount >= pendingFaultSlots) return FaultDeclined;
    int slot = pendingFaultCount;
    pendingFaults.faultAddress[slot] = registers.instructionPointer;
    pendingFaults.errorNumber[slot] = static_cast<uint8_t>(number);
    pendingFaults.isFloatFault[slot] = isFloatFault ? 1 : 0;
    pendingFaultCount++;
    registers.instructionPointer = reinterpret_cast<CodeLocation>(raiseDeferredFault);
    // Otherwise a single-step fault would trap again at the first instruction.
    registers.flags &= ~trapFlag;
    return FaultDeferred;
}

// Signal-safe: runs in the fault routine on a scratch stack, so it must stay
// small and touch nothing but the slots.
TakenFault takeNewestPendingFault()
{
    // With none pending, slot 0 still holds the last fault.
    if (pendingFaultCount > 0) pendingFaultCount--;
    int slot = pendingFaultCount;
    return {pendingFaults.faultAddress[slot], pendingFaults.errorNumber[slot],
            pendingFaults.isFloatFault[slot]};
}

// Not signal-safe; entry only. The fault routine repeats these steps itself.
void resetFloatingPoint()
{
    asm volatile("fninit\n\tfldcw %0" : : "m"(fpuControlWord));
    loadStartupMxcsr();
}
