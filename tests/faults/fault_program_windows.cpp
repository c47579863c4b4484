// The Windows fault program, i686 and x86-64: runs the real entry and
// start-up with a main routine that makes one real processor fault, chosen
// by the argument. Besides the shared faults it makes the x87 ones that only
// its start-up masks, and raises through the system's exception dispatch
// the codes that no instruction raises under wine.
#include <windows.h>

#include "fault_routines.h"

extern "C" {
// Raises in the caller: the exception's address and context are those of
// the instruction after the call.
__declspec(dllimport) void WINAPI RtlRaiseException(EXCEPTION_RECORD* record);
// Clears the frame pointer and writes through a null pointer. On x86-64
// its unwind data does not use rbp, so the exception still reaches the
// filter.
void faultWithoutFrame();
}

#if defined(__x86_64__)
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
#else
asm(R"(
    .text
    .globl _faultWithoutFrame
    .def _faultWithoutFrame; .scl 2; .type 32; .endef
_faultWithoutFrame:
    push %ebp
    xor %ebp, %ebp
    movl $1, 0
    pop %ebp
    ret
)");
#endif

void writeProbeLine(const char* line, size_t length)
{
    DWORD written;
    if (!WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &written,
                   nullptr))
        ExitProcess(125);
}

namespace {

volatile long double denormalX87 = LDBL_MIN / 4;

[[gnu::noipa]] void denormalOperandX87() { sinkX87 = denormalX87 * oneX87; WAIT_FOR_FLOAT(); }
// Nine loads into the eight registers.
[[gnu::noipa]] void overfillX87Stack()
{
    asm volatile("fld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\tfld1\n\t"
                 "fwait" ::: "memory");
}
[[gnu::noipa]] void loadControlWord(uint16_t value) { asm volatile("fldcw %0" : : "m"(value)); }

[[gnu::noipa]] void raiseException(DWORD code)
{
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = code;
    RtlRaiseException(&record);
}

[[gnu::noipa]] void runX87Denormal() { begin(); denormalOperandX87(); endProgram(); }
[[gnu::noipa]] void runX87StackCheck() { begin(); overfillX87Stack(); endProgram(); }
[[gnu::noipa]] void runNoFrame() { begin(); faultWithoutFrame(); endProgram(); }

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

[[gnu::noipa]] void runRaisedStackOverflowFaultInReport()
{
    begin();
    faultInReport = true;
    raiseException(EXCEPTION_STACK_OVERFLOW);
    endProgram();
}

const Routine windowsRoutines[] = {
    {"x87-denormal", runX87Denormal},
    {"x87-denormal-unmasked", runX87DenormalUnmasked},
    {"x87-underflow-unmasked", runX87UnderflowUnmasked},
    {"x87-inexact-unmasked", runX87InexactUnmasked},
    {"x87-stack-check", runX87StackCheck},
    {"no-frame", runNoFrame},
    {"raised-in-page-error", runRaisedInPageError},
    {"raised-array-bounds", runRaisedArrayBounds},
    {"raised-int-overflow", runRaisedIntOverflow},
    {"raised-stack-overflow", runRaisedStackOverflow},
    {"raised-denormal-operand", runRaisedDenormalOperand},
    {"raised-inexact", runRaisedInexact},
    {"raised-software", runRaisedSoftware},
    {"raised-stack-overflow-fault-in-report", runRaisedStackOverflowFaultInReport},
};

} // namespace

// Entered like the program itself, without the C runtime's start-up. The
// routine's name is the last word on the command line.
extern "C" [[noreturn]] void processStart() asm("processStart");

[[gnu::force_align_arg_pointer]] void processStart()
{
    const char* name = GetCommandLineA();
    for (const char* c = name; *c != 0; c++)
        if (*c == ' ' && c[1] != ' ' && c[1] != 0) name = c + 1;
    enterRoutine(name, windowsRoutines);
    ExitProcess(126);
}
