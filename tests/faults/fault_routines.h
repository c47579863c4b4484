// The part of the fault programs shared by Linux and Windows (x86-64, and
// i686 for Windows): faults made with inline assembly or with operands the
// compiler cannot see, the routines that make them, the probe and the
// allocation counter. Each fault program is one source file that includes
// this once and adds its own system's parts: how a probe line is written,
// its own routines and its entry.
//
// Each time a report line is written out, a probe line goes to standard
// error: the floating-point state and the allocations since the routine began.
#pragma once
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "process/runtime.h"

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
}

// Writes one probe line to standard error; ends the program with 125 if it
// cannot.
void writeProbeLine(const char* line, size_t length);

namespace {

int allocations;

volatile uintptr_t nullAddress = 0;
#if defined(__x86_64__)
volatile uintptr_t nonCanonicalAddress = 0x0000800000000000;
#else
// The i686 build has no such address: it reads the top page, in the
// system's half of the address space.
volatile uintptr_t nonCanonicalAddress = 0xFFFFF000;
#endif
const int readOnly = 0;
volatile uintptr_t readOnlyAddress = reinterpret_cast<uintptr_t>(&readOnly);
volatile int intZero = 0;
volatile int intOne = 1;
volatile int intMin = INT_MIN;
volatile int intMinusOne = -1;
volatile int intSink;
volatile double one = 1.0;
volatile double three = 3.0;
volatile double zero = 0.0;
volatile double huge = DBL_MAX;
volatile double tiny = DBL_MIN;
volatile double sink;
volatile long double oneX87 = 1.0L;
volatile long double threeX87 = 3.0L;
volatile long double zeroX87 = 0.0L;
volatile long double hugeX87 = LDBL_MAX;
volatile long double tinyX87 = LDBL_MIN;
volatile long double sinkX87;

// Makes the next report line fault once while it is written out.
bool faultInReport;

char* putText(char* out, const char* text)
{
    size_t length = strlen(text);
    memcpy(out, text, length);
    return out + length;
}

char* putHex(char* out, uint32_t value, int digits)
{
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        *out++ = "0123456789abcdef"[(value >> shift) & 15];
    return out;
}

[[gnu::noipa]] void writeThroughNull() { *reinterpret_cast<int*>(nullAddress) = 1; }

void probeFlush(TextStream& stream)
{
    if (faultInReport) {
        faultInReport = false;
        writeThroughNull();
    }
    uint16_t controlWord, statusWord;
    uint32_t mxcsr;
    asm volatile("fnstcw %0\n\tfnstsw %1\n\tstmxcsr %2"
                 : "=m"(controlWord), "=m"(statusWord), "=m"(mxcsr));
    char line[80];
    char* end = putHex(putText(line, "probe cw="), controlWord, 4);
    end = putHex(putText(end, " sw="), statusWord, 4);
    end = putHex(putText(end, " mxcsr="), mxcsr, 8);
    end = putHex(putText(end, " allocations="), static_cast<uint32_t>(allocations), 4);
    *end++ = '\n';
    writeProbeLine(line, static_cast<size_t>(end - line));
    writeOutBuffer(stream);
}

// Every routine starts here. The inexact results set a flag in both
// floating-point units, which only the reset after a floating-point fault
// clears.
void begin()
{
    startModules();
    reportOutput.flushHook = probeFlush;
    sink = one / three;
    sinkX87 = oneX87 / threeX87;
    allocations = 0;
}

// An x87 fault is delivered at the next waiting instruction. The i686
// build computes doubles on x87 too, and the store to a double may be what
// overflows, so every floating-point routine ends with a wait.
#define WAIT_FOR_FLOAT() asm volatile("fwait" ::: "memory")

// The faults. The program is built without optimisation, so each of these
// keeps its own frame record.
[[gnu::noipa]] void writeReadOnly() { *reinterpret_cast<int*>(readOnlyAddress) = 1; }
[[gnu::noipa]] void readNonCanonical() { intSink = *reinterpret_cast<int*>(nonCanonicalAddress); }
[[gnu::noipa]] void divideIntByZero() { intSink = intOne / intZero; }
[[gnu::noipa]] void divideIntMinByMinusOne() { intSink = intMin / intMinusOne; }
[[gnu::noipa]] void divideByZero() { sink = one / zero; WAIT_FOR_FLOAT(); }
[[gnu::noipa]] void overflow() { sink = huge * huge; WAIT_FOR_FLOAT(); }
[[gnu::noipa]] void invalidOperation() { sink = zero / zero; WAIT_FOR_FLOAT(); }
[[gnu::noipa]] void underflow() { sink = tiny * tiny; WAIT_FOR_FLOAT(); }
[[gnu::noipa]] void inexact() { sink = one / three; WAIT_FOR_FLOAT(); }
[[gnu::noipa]] void divideByZeroX87() { sinkX87 = oneX87 / zeroX87; WAIT_FOR_FLOAT(); }
[[gnu::noipa]] void overflowX87() { sinkX87 = hugeX87 * hugeX87; WAIT_FOR_FLOAT(); }
[[gnu::noipa]] void invalidOperationX87() { sinkX87 = zeroX87 / zeroX87; WAIT_FOR_FLOAT(); }
[[gnu::noipa]] void underflowX87() { sinkX87 = tinyX87 * tinyX87; WAIT_FOR_FLOAT(); }
[[gnu::noipa]] void inexactX87() { sinkX87 = oneX87 / threeX87; WAIT_FOR_FLOAT(); }
[[gnu::noipa]] void loadMxcsr(uint32_t value) { asm volatile("ldmxcsr %0" : : "m"(value)); }
[[gnu::noipa]] void illegalInstruction() { asm volatile("ud2"); }
[[gnu::noipa]] void halt() { asm volatile("hlt"); }
#if defined(__x86_64__)
[[gnu::noipa]] void readControlRegister() { asm volatile("mov %%cr0, %%rax" : : : "rax"); }
#else
[[gnu::noipa]] void readControlRegister() { asm volatile("mov %%cr0, %%eax" : : : "eax"); }
#endif
[[gnu::noipa]] void breakpoint() { asm volatile("int3"); }

// The trap comes after the instruction that follows popf.
[[gnu::noipa]] void singleStep()
{
#if defined(__x86_64__)
    asm volatile("pushfq\n\torq $0x100, (%%rsp)\n\tpopfq\n\tnop\n\tnop" : : : "cc", "memory");
#else
    asm volatile("pushfl\n\torl $0x100, (%%esp)\n\tpopfl\n\tnop\n\tnop" : : : "cc", "memory");
#endif
}

volatile int recursionLimit = INT_MAX;

[[gnu::noipa]] int recurse(int depth)
{
    volatile char frame[64];
    frame[0] = static_cast<char>(depth);
    if (depth == recursionLimit) return 0;
    return recurse(depth + 1) + frame[0];
}

// The routines, one per argument.

[[gnu::noipa]] void runNullWrite() { begin(); writeThroughNull(); endProgram(); }
[[gnu::noipa]] void runReadOnlyWrite() { begin(); writeReadOnly(); endProgram(); }
[[gnu::noipa]] void runNonCanonical() { begin(); readNonCanonical(); endProgram(); }
[[gnu::noipa]] void runIntDivide() { begin(); divideIntByZero(); endProgram(); }
[[gnu::noipa]] void runIntMinDivide() { begin(); divideIntMinByMinusOne(); endProgram(); }
[[gnu::noipa]] void runSseDivide() { begin(); divideByZero(); endProgram(); }
[[gnu::noipa]] void runSseOverflow() { begin(); overflow(); endProgram(); }
[[gnu::noipa]] void runSseInvalid() { begin(); invalidOperation(); endProgram(); }
[[gnu::noipa]] void runSseUnderflow() { begin(); underflow(); endProgram(); }
[[gnu::noipa]] void runSseInexact() { begin(); inexact(); endProgram(); }
[[gnu::noipa]] void runX87Divide() { begin(); divideByZeroX87(); endProgram(); }
[[gnu::noipa]] void runX87Overflow() { begin(); overflowX87(); endProgram(); }
[[gnu::noipa]] void runX87Invalid() { begin(); invalidOperationX87(); endProgram(); }
[[gnu::noipa]] void runX87Underflow() { begin(); underflowX87(); endProgram(); }
[[gnu::noipa]] void runX87Inexact() { begin(); inexactX87(); endProgram(); }
[[gnu::noipa]] void runIllegalInstruction() { begin(); illegalInstruction(); endProgram(); }
[[gnu::noipa]] void runHalt() { begin(); halt(); endProgram(); }
[[gnu::noipa]] void runControlRegister() { begin(); readControlRegister(); endProgram(); }
[[gnu::noipa]] void runSingleStep() { begin(); singleStep(); endProgram(); }
[[gnu::noipa]] void runBreakpoint() { begin(); breakpoint(); endProgram(); }
[[gnu::noipa]] void runStackOverflow() { begin(); recurse(0); endProgram(); }

// Conditions that start-up masks, unmasked here.
[[gnu::noipa]] void runSseUnderflowUnmasked()
{
    begin();
    loadMxcsr(0x1100);
    underflow();
    endProgram();
}

[[gnu::noipa]] void runSseInexactUnmasked()
{
    begin();
    loadMxcsr(0x0900);
    inexact();
    endProgram();
}

// The report's trace walk hits a record that cannot be read.
[[gnu::noipa]] void runBrokenTrace()
{
    begin();
    haltWithError(101, reinterpret_cast<CodeLocation>(&runBrokenTrace),
                  reinterpret_cast<FrameRecord*>(0x10));
}

[[gnu::noipa]] void runFaultInReport()
{
    begin();
    faultInReport = true;
    writeThroughNull();
    endProgram();
}

// Shows that the probe sees an allocation.
[[gnu::noipa]] void runAllocation()
{
    begin();
    void* (*volatile allocate)(size_t) = malloc;
    allocate(16);
    haltWithError(1, reinterpret_cast<CodeLocation>(&runAllocation), nullptr);
}

struct Routine {
    const char* name;
    MainRoutine routine;
};

const Routine sharedRoutines[] = {
    {"null-write", runNullWrite},
    {"read-only-write", runReadOnlyWrite},
    {"non-canonical", runNonCanonical},
    {"int-divide", runIntDivide},
    {"int-min-divide", runIntMinDivide},
    {"sse-divide", runSseDivide},
    {"sse-overflow", runSseOverflow},
    {"sse-invalid", runSseInvalid},
    {"sse-underflow", runSseUnderflow},
    {"sse-inexact", runSseInexact},
    {"sse-underflow-unmasked", runSseUnderflowUnmasked},
    {"sse-inexact-unmasked", runSseInexactUnmasked},
    {"x87-divide", runX87Divide},
    {"x87-overflow", runX87Overflow},
    {"x87-invalid", runX87Invalid},
    {"x87-underflow", runX87Underflow},
    {"x87-inexact", runX87Inexact},
    {"illegal-instruction", runIllegalInstruction},
    {"halt", runHalt},
    {"control-register", runControlRegister},
    {"single-step", runSingleStep},
    {"breakpoint", runBreakpoint},
    {"stack-overflow", runStackOverflow},
    {"broken-trace", runBrokenTrace},
    {"fault-in-report", runFaultInReport},
    {"allocation", runAllocation},
};

// Enters the named routine from either table; returns if there is none.
template <size_t count>
void enterRoutine(const char* name, const Routine (&ownRoutines)[count])
{
    for (const Routine& routine : sharedRoutines)
        if (strcmp(name, routine.name) == 0) programEntry(routine.routine);
    for (const Routine& routine : ownRoutines)
        if (strcmp(name, routine.name) == 0) programEntry(routine.routine);
}

} // namespace

// Counts every allocation; the fault path must make none.
extern "C" {
void* __wrap_malloc(size_t size)
{
    allocations++;
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size)
{
    allocations++;
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size)
{
    allocations++;
    return __real_realloc(block, size);
}
}
