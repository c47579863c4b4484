// Processor faults on Windows: placeholder until the exception-filter layer
// lands. The floating-point set-up is already the real one.
#include "process/fault.h"

namespace {
const uint16_t fpuControlWord = 0x1332;
#if defined(__x86_64__)
// The 64-bit build computes on SSE: the same three exceptions unmasked there.
const uint32_t startupMxcsr = 0x1900;
#endif
} // namespace

void installFaultFilter() {}
void recordStartupStack() {}

void resetFloatingPoint()
{
    asm volatile("fninit\n\tfldcw %0" : : "m"(fpuControlWord));
#if defined(__x86_64__)
    asm volatile("ldmxcsr %0" : : "m"(startupMxcsr));
#endif
}

void removeFaultFilter() {}
