// The fault layer of the 32-bit x86 Linux build, which exists only so that
// the 32-bit code's listings can be compared with the model where the
// 32-bit Windows program costs a whole emulated PC: it handles no fault. A
// fault ends the program by its signal, which the comparison sees as a
// failed run; the fault rows are checked on the Windows program itself.
#include <cpuid.h>

#include "process/deferred_faults.h"
#include "process/fault.h"

void installFaultFilter() {}
void recordStartupStack() {}
void removeFaultFilter() {}
// Like the 32-bit Windows build, this one's arithmetic is all x87.
void loadStartupMxcsr() {}

extern "C" void raiseDeferredFault() { __builtin_trap(); }

// The 32-bit Windows program's test: AVX2, and the system saving the SSE
// and AVX state (XCR0 bits 1 and 2).
extern "C" bool processorHasWideVectors()
{
    unsigned a, b, c, d;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid(1, a, b, c, d);
    constexpr unsigned osxsaveAndAvx = 0x18000000;
    if ((c & osxsaveAndAvx) != osxsaveAndAvx) return false;
    unsigned low, high;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6) != 6) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b >> 5 & 1) != 0;
}
