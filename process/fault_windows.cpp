// Processor faults on Windows: the unhandled-exception filter sends the
// faulting thread on to raiseDeferredFault, which halts.
#include "process/fault_windows.h"

#include "process/fault.h"

static_assert(FaultDeferred == EXCEPTION_CONTINUE_EXECUTION
              && FaultDeclined == EXCEPTION_CONTINUE_SEARCH);

namespace {

struct ExceptionRow {
    DWORD code;
    FaultRow fault;
};

// EXCEPTION_FLT_INEXACT_RESULT, EXCEPTION_BREAKPOINT and software
// exceptions have no row.
constexpr ExceptionRow exceptionRows[] = {
    {EXCEPTION_SINGLE_STEP, {217, false}},
    {EXCEPTION_ACCESS_VIOLATION, {216, false}},
    {EXCEPTION_IN_PAGE_ERROR, {217, false}},
    {EXCEPTION_ILLEGAL_INSTRUCTION, {217, false}},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, {201, false}},
    {EXCEPTION_FLT_DENORMAL_OPERAND, {216, true}},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, {200, true}},
    {EXCEPTION_FLT_INVALID_OPERATION, {207, true}},
    {EXCEPTION_FLT_OVERFLOW, {205, true}},
    {EXCEPTION_FLT_STACK_CHECK, {207, true}},
    {EXCEPTION_FLT_UNDERFLOW, {206, true}},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, {200, false}},
    {EXCEPTION_INT_OVERFLOW, {215, false}},
    {EXCEPTION_PRIV_INSTRUCTION, {217, false}},
    {EXCEPTION_STACK_OVERFLOW, {202, false}},
};

} // namespace

// Fault-safe.
LONG WINAPI faultFilter(EXCEPTION_POINTERS* exception)
{
    DWORD code = exception->ExceptionRecord->ExceptionCode;
    const ExceptionRow* row =
        findFaultRow(exceptionRows, [&](const ExceptionRow& candidate) { return candidate.code == code; });
    if (row == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT& context = *exception->ContextRecord;
    FaultRegisters registers = readFaultRegisters(context);
    LONG result = deferFault(registers, row->fault.errorNumber, row->fault.isFloatFault);
    if (result == EXCEPTION_CONTINUE_EXECUTION) writeFaultRegisters(context, registers);
    return result;
}

// Not fault-safe; entry only.
void installFaultFilter() { SetUnhandledExceptionFilter(faultFilter); }

// Not fault-safe; entry only. A fault on another stack segment has none of
// our frame records.
void recordStartupStack()
{
    uint16_t segment;
    asm volatile("mov %%ss, %0" : "=r"(segment));
    startupStackSegment = segment;
}

// Fault-safe; runs at the end of every halt, including after a fault.
void removeFaultFilter() { SetUnhandledExceptionFilter(nullptr); }
