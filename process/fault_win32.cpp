// Processor faults on Windows: the unhandled-exception filter sends the
// faulting thread on to raiseDeferredFault, which halts.
#include "process/fault_win32.h"

#include <cstddef>

#include "process/fault.h"
#include "process/pending_faults.h"

// Read by raiseDeferredFault, which reaches haltWithError through this
// unmangled name.
extern "C" void (*const haltWithErrorEntry)(uint16_t, CodeLocation, FrameRecord*) = haltWithError;

#if defined(__x86_64__)
// raiseDeferredFault reads the taken fault at these offsets.
static_assert(offsetof(TakenFault, errorNumber) == 8 && offsetof(TakenFault, isFloatFault) == 9);
// The 64-bit build computes on SSE: the same three exceptions unmasked there.
extern "C" const uint32_t startupMxcsr = 0x1900;
#else
// raiseDeferredFault takes the fault in edx:eax, which holds 8 bytes.
static_assert(sizeof(TakenFault) == 8);
#endif

namespace {

// Fault-safe: the context's registers and the floating-point set-up, by
// their names in each build.
#if defined(__x86_64__)
DWORD64& instructionPointer(CONTEXT& context) { return context.Rip; }
uintptr_t framePointer(const CONTEXT& context) { return context.Rbp; }
void loadStartupMxcsr() { asm volatile("ldmxcsr %0" : : "m"(startupMxcsr)); }
#else
DWORD& instructionPointer(CONTEXT& context) { return context.Eip; }
uintptr_t framePointer(const CONTEXT& context) { return context.Ebp; }
// This build's arithmetic is all x87.
void loadStartupMxcsr() {}
#endif

struct ExceptionRow {
    DWORD code;
    uint8_t errorNumber;
    bool isFloatFault;
};

// EXCEPTION_FLT_INEXACT_RESULT, EXCEPTION_BREAKPOINT and software
// exceptions have no row.
constexpr ExceptionRow exceptionRows[] = {
    {EXCEPTION_SINGLE_STEP, 217, false},
    {EXCEPTION_ACCESS_VIOLATION, 216, false},
    {EXCEPTION_IN_PAGE_ERROR, 217, false},
    {EXCEPTION_ILLEGAL_INSTRUCTION, 217, false},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, 201, false},
    {EXCEPTION_FLT_DENORMAL_OPERAND, 216, true},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, 200, true},
    {EXCEPTION_FLT_INVALID_OPERATION, 207, true},
    {EXCEPTION_FLT_OVERFLOW, 205, true},
    {EXCEPTION_FLT_STACK_CHECK, 207, true},
    {EXCEPTION_FLT_UNDERFLOW, 206, true},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, 200, false},
    {EXCEPTION_INT_OVERFLOW, 215, false},
    {EXCEPTION_PRIV_INSTRUCTION, 217, false},
    {EXCEPTION_STACK_OVERFLOW, 202, false},
};

constexpr DWORD trapFlag = 0x100;

// Fault-safe.
const ExceptionRow* findRow(DWORD code)
{
    for (const ExceptionRow& row : exceptionRows)
        if (row.code == code) return &row;
    return nullptr;
}

} // namespace

// Fault-safe.
LONG WINAPI faultFilter(EXCEPTION_POINTERS* exception)
{
    const CONTEXT& context = *exception->ContextRecord;
    // Faults met on another stack segment have no frame record of ours.
    uintptr_t frame = static_cast<uint32_t>(context.SegSs) == startupStackSegment
                          ? framePointer(context)
                          : 0;
    const ExceptionRow* row = findRow(exception->ExceptionRecord->ExceptionCode);
    if (row == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    return deferFault(exception, row->errorNumber, frame, row->isFloatFault);
}

// Fault-safe.
LONG deferFault(EXCEPTION_POINTERS* exception, uint16_t number, uintptr_t frame,
                bool isFloatFault)
{
    CONTEXT& context = *exception->ContextRecord;
    if (!recordPendingFault(frame, static_cast<CodeLocation>(instructionPointer(context)), number,
                            isFloatFault))
        return EXCEPTION_CONTINUE_SEARCH;
    instructionPointer(context) = reinterpret_cast<uintptr_t>(raiseDeferredFault);
    // Or a single-step fault would trap again at the first instruction.
    context.EFlags &= ~trapFlag;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Not fault-safe; entry only.
void installFaultFilter() { SetUnhandledExceptionFilter(faultFilter); }

// Not fault-safe; entry only.
void recordStartupStack()
{
    uint16_t segment;
    asm volatile("mov %%ss, %0" : "=r"(segment));
    startupStackSegment = segment;
}

// Not fault-safe; entry only. The fault routine repeats these steps itself.
void resetFloatingPoint()
{
    asm volatile("fninit\n\tfldcw %0" : : "m"(fpuControlWord));
    loadStartupMxcsr();
}

// Fault-safe; runs at the end of a halt, after a fault too.
void removeFaultFilter() { SetUnhandledExceptionFilter(nullptr); }
