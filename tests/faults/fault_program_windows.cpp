// The Windows x86-64 fault program: runs the real entry and start-up with a
// main routine that makes one real processor fault, chosen by the argument.
// The faults are made with inline assembly or with operands the compiler
// cannot see; the exception codes that no x86-64 instruction raises under
// wine are raised through the system's exception dispatch.
//
// Standard error carries one probe line each time a report line is written
// out: the floating-point state and the allocations since the routine began.
#include <windows.h>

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
// Raises in the caller: the exception's address and context are those of
// the instruction after the call.
__declspec(dllimport) void WINAPI RtlRaiseException(EXCEPTION_RECORD* record);
// Clears rbp and writes through a null pointer. Its unwind data does not
// use rbp, so the exception still reaches the filter.
void faultWithoutFrame();
}

asm(R"(
    .text
    .globl faultWithoutFrame
    .def faultWithoutFrame; .scl 2; .type 32; .endef
    .seh_proc faultWithoutFrame
faultWithoutFrame:
    push %rbp
    .seh_pushreg %rbp
    .seh_endprologue
    xor %ebp, %ebp
    movl $1, 0
    pop %rbp
    ret
    .seh_endproc
)");

namespace {

int allocations;

volatile uintptr_t nullAddress = 0;
volatile uintptr_t nonCanonicalAddress = 0x0000800000000000;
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
volatile long double denormalX87 = LDBL_MIN / 4;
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
    DWORD written;
    if (!WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(end - line), &written,
                   nullptr))
        ExitProcess(125);
    writeOutBuffer(stream);
}

// Every routine starts here. The inexact results leave a flag in both
// floating-point units, which only a reset after a floating-point fault
// clears.
void begin()
{
    startModules();
    reportOutput.flushHook = probeFlush;
    sink = one / three;
    sinkX87 = oneX87 / threeX87;
    allocations = 0;
}

// The faults. The program is built without optimisation, so each of these
// keeps its own frame record.
[[gnu::noipa]] void writeReadOnly() { *reinterpret_cast<int*>(readOnlyAddress) = 1; }
[[gnu::noipa]] void readNonCanonical() { intSink = *reinterpret_cast<int*>(nonCanonicalAddress); }
[[gnu::noipa]] void divideIntByZero() { intSink = intOne / intZero; }
[[gnu::noipa]] void divideIntMinByMinusOne() { intSink = intMin / intMinusOne; }
[[gnu::noipa]] void divideByZero() { sink = one / zero; }
[[gnu::noipa]] void overflow() { sink = huge * huge; }
[[gnu::noipa]] void invalidOperation() { sink = zero / zero; }
[[gnu::noipa]] void underflow() { sink = tiny * tiny; }
[[gnu::noipa]] void inexact() { sink = one / three; }
// An x87 fault is raised at the next x87 instruction, the store.
[[gnu::noipa]] void divideByZeroX87() { sinkX87 = oneX87 / zeroX87; }
[[gnu::noipa]] void overflowX87() { sinkX87 = hugeX87 * hugeX87; }
[[gnu::noipa]] void invalidOperationX87() { sinkX87 = zeroX87 / zeroX87; }
[[gnu::noipa]] void underflowX87() { sinkX87 = tinyX87 * tinyX87; }
[[gnu::noipa]] void inexactX87() { sinkX87 = oneX87 / threeX87; }
[[gnu::noipa]] void denormalOperandX87() { sinkX87 = denormalX87 * oneX87; }
// Nine loads into the eight registers.
[[gnu::noipa]] void overfillX87Stack()
{
    asm volatile("fld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\t"
                 "fwait" ::: "memory");
}
[[gnu::noipa]] void loadMxcsr(uint32_t value) { asm volatile("ldmxcsr %0" : : "m"(value)); }
[[gnu::noipa]] void loadControlWord(uint16_t value) { asm volatile("fldcw %0" : : "m"(value)); }
[[gnu::noipa]] void illegalInstruction() { asm volatile("ud2"); }
[[gnu::noipa]] void halt() { asm volatile("hlt"); }
[[gnu::noipa]] void readControlRegister() { asm volatile("mov %%cr0, %%rax" : : : "rax"); }
[[gnu::noipa]] void breakpoint() { asm volatile("int3"); }

// The trap comes after the instruction that follows popfq.
[[gnu::noipa]] void singleStep()
{
    asm volatile("pushfq\n\torq $0x100, (%%rsp)\n\tpopfq\n\tnop\n\tnop" : : : "cc", "memory");
}

[[gnu::noipa]] void raiseException(DWORD code)
{
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = code;
    RtlRaiseException(&record);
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
[[gnu::noipa]] void runX87Denormal() { begin(); denormalOperandX87(); endProgram(); }
[[gnu::noipa]] void runX87StackCheck() { begin(); overfillX87Stack(); endProgram(); }
[[gnu::noipa]] void runIllegalInstruction() { begin(); illegalInstruction(); endProgram(); }
[[gnu::noipa]] void runHalt() { begin(); halt(); endProgram(); }
[[gnu::noipa]] void runControlRegister() { begin(); readControlRegister(); endProgram(); }
[[gnu::noipa]] void runSingleStep() { begin(); singleStep(); endProgram(); }
[[gnu::noipa]] void runBreakpoint() { begin(); breakpoint(); endProgram(); }
[[gnu::noipa]] void runStackOverflow() { begin(); recurse(0); endProgram(); }
[[gnu::noipa]] void runNoFrame() { begin(); faultWithoutFrame(); endProgram(); }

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

[[gnu::noipa]] void runX87DenormalUnmasked()
{
    begin();
    loadControlWord(0x1330);
    denormalOperandX87();
    endProgram();
}

[[gnu::noipa]] void runX87UnderflowUnmasked()
{
    begin();
    loadControlWord(0x1322);
    underflowX87();
    endProgram();
}

[[gnu::noipa]] void runX87InexactUnmasked()
{
    begin();
    loadControlWord(0x1312);
    inexactX87();
    endProgram();
}

// Exception codes raised through the dispatch, one routine each. After the
// raised stack overflow the halt runs on the reserve stack.
[[gnu::noipa]] void runRaisedInPageError()
{
    begin();
    raiseException(EXCEPTION_IN_PAGE_ERROR);
    endProgram();
}

[[gnu::noipa]] void runRaisedArrayBounds()
{
    begin();
    raiseException(EXCEPTION_ARRAY_BOUNDS_EXCEEDED);
    endProgram();
}

[[gnu::noipa]] void runRaisedIntOverflow()
{
    begin();
    raiseException(EXCEPTION_INT_OVERFLOW);
    endProgram();
}

[[gnu::noipa]] void runRaisedDenormalOperand()
{
    begin();
    raiseException(EXCEPTION_FLT_DENORMAL_OPERAND);
    endProgram();
}

[[gnu::noipa]] void runRaisedStackOverflow()
{
    begin();
    raiseException(EXCEPTION_STACK_OVERFLOW);
    endProgram();
}

[[gnu::noipa]] void runRaisedInexact()
{
    begin();
    raiseException(EXCEPTION_FLT_INEXACT_RESULT);
    endProgram();
}

[[gnu::noipa]] void runRaisedSoftware()
{
    begin();
    raiseException(0xE0001234);
    endProgram();
}

// The report's trace walk meets a record that cannot be read.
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

[[gnu::noipa]] void runRaisedStackOverflowFaultInReport()
{
    begin();
    faultInReport = true;
    raiseException(EXCEPTION_STACK_OVERFLOW);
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

const Routine routines[] = {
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
    {"x87-denormal", runX87Denormal},
    {"x87-denormal-unmasked", runX87DenormalUnmasked},
    {"x87-underflow-unmasked", runX87UnderflowUnmasked},
    {"x87-inexact-unmasked", runX87InexactUnmasked},
    {"x87-stack-check", runX87StackCheck},
    {"illegal-instruction", runIllegalInstruction},
    {"halt", runHalt},
    {"control-register", runControlRegister},
    {"single-step", runSingleStep},
    {"breakpoint", runBreakpoint},
    {"stack-overflow", runStackOverflow},
    {"no-frame", runNoFrame},
    {"raised-in-page-error", runRaisedInPageError},
    {"raised-array-bounds", runRaisedArrayBounds},
    {"raised-int-overflow", runRaisedIntOverflow},
    {"raised-stack-overflow", runRaisedStackOverflow},
    {"raised-denormal-operand", runRaisedDenormalOperand},
    {"raised-inexact", runRaisedInexact},
    {"raised-software", runRaisedSoftware},
    {"broken-trace", runBrokenTrace},
    {"fault-in-report", runFaultInReport},
    {"raised-stack-overflow-fault-in-report", runRaisedStackOverflowFaultInReport},
    {"allocation", runAllocation},
};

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

// Entered like the program itself, without the C runtime's start-up. The
// routine's name is the last word of the command line.
extern "C" [[noreturn]] void processStart() asm("processStart");

[[gnu::force_align_arg_pointer]] void processStart()
{
    const char* name = GetCommandLineA();
    for (const char* c = name; *c != 0; c++)
        if (*c == ' ' && c[1] != ' ' && c[1] != 0) name = c + 1;
    for (const Routine& routine : routines)
        if (strcmp(name, routine.name) == 0) programEntry(routine.routine);
    ExitProcess(126);
}
