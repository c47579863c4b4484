// Processor faults on Linux x86-64: placeholder until the signal layer lands.
#include "process/fault.h"

namespace {
const uint16_t fpuControlWord = 0x1332;
const uint32_t startupMxcsr = 0x1900;
} // namespace

void installFaultFilter() {}
void recordStartupStack() {}

void resetFloatingPoint()
{
    asm volatile("fninit\n\tfldcw %0" : : "m"(fpuControlWord));
    asm volatile("ldmxcsr %0" : : "m"(startupMxcsr));
}

void removeFaultFilter() {}
