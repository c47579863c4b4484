// Processor faults on Linux x86-64: signal handlers replace the
// unhandled-exception filter, and the signal and its si_code choose the row.
#include "process/fault_linux.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include "process/deferred_faults.h"
#include "process/fault.h"

// raiseDeferredFault gets the fault back in rax and rdx: the
// address in rax, the number in dl and the flag in dh.
static_assert(sizeof(TakenFault) == 16 && offsetof(TakenFault, faultAddress) == 0
              && offsetof(TakenFault, errorNumber) == 8 && offsetof(TakenFault, isFloatFault) == 9);

uintptr_t startupStackTop;
uintptr_t startupStackLimit;

namespace {

constexpr uint8_t stackOverflowError = 202;
constexpr uint8_t accessViolationError = 216;
constexpr uint8_t privilegedInstructionError = 217;

// How to choose between two numbers for one signal and code.
enum class Refinement : uint8_t {
    None,
    StackOverflow,         // 202 instead of the row's number
    PrivilegedInstruction, // 217 instead of the row's number
};

// Matches every code the kernel sends; those sent by a process (SI_USER,
// SI_QUEUE, SI_TKILL) are 0 or below and match no row.
constexpr int anyKernelCode = INT_MIN;

struct SignalRow {
    int signal;
    int code;
    FaultRow fault;
    Refinement refinement;
};

constexpr SignalRow signalRows[] = {
    {SIGSEGV, SEGV_MAPERR, {accessViolationError, false}, Refinement::StackOverflow},
    {SIGSEGV, SEGV_ACCERR, {accessViolationError, false}, Refinement::StackOverflow},
    // A general-protection fault: a privileged instruction or a
    // non-canonical address.
    {SIGSEGV, SI_KERNEL, {accessViolationError, false}, Refinement::PrivilegedInstruction},
    {SIGBUS, BUS_ADRERR, {217, false}, Refinement::None}, // in-page error
    {SIGBUS, BUS_OBJERR, {217, false}, Refinement::None},
    {SIGILL, anyKernelCode, {217, false}, Refinement::None},
    {SIGFPE, FPE_INTDIV, {200, false}, Refinement::None}, // INT_MIN / -1 as well
    {SIGFPE, FPE_INTOVF, {215, false}, Refinement::None}, // not raised on x86-64
    {SIGFPE, FPE_FLTDIV, {200, true}, Refinement::None},
    {SIGFPE, FPE_FLTOVF, {205, true}, Refinement::None},
    {SIGFPE, FPE_FLTUND, {206, true}, Refinement::None},
    {SIGFPE, FPE_FLTINV, {207, true}, Refinement::None},
    {SIGFPE, FPE_FLTSUB, {201, false}, Refinement::None}, // not raised on x86-64
    {SIGTRAP, TRAP_TRACE, {217, false}, Refinement::None}, // single step
};

constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

// The signal handlers run here, so that a stack overflow can be handled.
alignas(16) uint8_t alternateStack[64 * 1024];

uintptr_t pageSize = 4096;

// Signal-safe.
const SignalRow* findRow(int signal, int code)
{
    return findFaultRow(signalRows, [&](const SignalRow& row) {
        return row.signal == signal && (row.code == code || (row.code == anyKernelCode && code > 0));
    });
}

// Signal-safe. Copies out the registers the deferral works on; the thread
// key is the thread id, as recordStartupStack stores it.
FaultRegisters readRegisters(const ucontext_t& context)
{
    const greg_t* registers = context.uc_mcontext.gregs;
    return {static_cast<CodeLocation>(registers[REG_RIP]),
            static_cast<uintptr_t>(registers[REG_RBP]), static_cast<uintptr_t>(registers[REG_EFL]),
            static_cast<uint32_t>(gettid())};
}

// Signal-safe.
void writeRegisters(ucontext_t& context, const FaultRegisters& saved)
{
    greg_t* registers = context.uc_mcontext.gregs;
    registers[REG_RIP] = static_cast<greg_t>(saved.instructionPointer);
    registers[REG_EFL] = static_cast<greg_t>(saved.flags);
}

// Signal-safe. The start-up stack grows on demand down to its limit and has
// no fixed guard area: a fault close to the stack pointer, at that limit,
// is the stack running out.
bool isStackOverflow(uintptr_t address, uintptr_t stackPointer)
{
    constexpr uintptr_t reach = 64 * 1024; // pushes, a frame's own stores, probes
    if (address + reach < stackPointer || address > stackPointer + reach) return false;
    if (startupStackLimit == 0) return address < startupStackTop;
    return address < startupStackLimit + pageSize;
}

// Signal-safe.
bool isInstructionPrefix(uint8_t byte)
{
    switch (byte) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:
    case 0x66: case 0x67: case 0xF0: case 0xF2: case 0xF3:
        return true;
    default:
        return byte >= 0x40 && byte <= 0x4F; // REX
    }
}

// Signal-safe.
void restoreDefaultAction(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Signal-safe.
void onFaultSignal(int signal, siginfo_t* info, void* context)
{
    if (faultFilter(signal, info, static_cast<ucontext_t*>(context)) == FaultDeferred) return;
    // Let the system handle it as if there were no handler. Raised again
    // because a trap does not recur by itself when the thread resumes.
    restoreDefaultAction(signal);
    raise(signal);
}

} // namespace

// Signal-safe. Reads no further than the end of the instruction, which the
// processor has just fetched.
bool isPrivilegedInstruction(const uint8_t* bytes)
{
    int at = 0;
    while (at < 14 && isInstructionPrefix(bytes[at])) at++;
    uint8_t opcode = bytes[at];
    if (opcode != 0x0F) {
        return opcode == 0xF4                        // hlt
               || opcode == 0xFA || opcode == 0xFB   // cli, sti
               || (opcode >= 0x6C && opcode <= 0x6F) // ins, outs
               || (opcode >= 0xE4 && opcode <= 0xE7) // in, out with a port number
               || (opcode >= 0xEC && opcode <= 0xEF); // in, out through dx
    }
    uint8_t second = bytes[at + 1];
    switch (second) {
    case 0x06: // clts
    case 0x07: // sysret
    case 0x08: // invd
    case 0x09: // wbinvd
    case 0x20: case 0x21: case 0x22: case 0x23: // mov from / to control and debug registers
    case 0x30: // wrmsr
    case 0x31: // rdtsc, when the kernel forbids it
    case 0x32: // rdmsr
    case 0x33: // rdpmc
    case 0x35: // sysexit
        return true;
    case 0x00: { // sldt, str, lldt, ltr
        int reg = (bytes[at + 2] >> 3) & 7;
        return reg <= 3;
    }
    case 0x01: {
        uint8_t modrm = bytes[at + 2];
        int reg = (modrm >> 3) & 7;
        bool isMemory = (modrm >> 6) != 3;
        if (reg == 4 || reg == 6) return true; // smsw, lmsw
        if (isMemory) return reg != 5;         // sgdt, sidt, lgdt, lidt, invlpg
        return modrm == 0xD1                   // xsetbv
               || modrm == 0xF8                // swapgs
               || modrm == 0xF9;               // rdtscp, when the kernel forbids it
    }
    default:
        return false;
    }
}

// Signal-safe.
int32_t faultFilter(int signal, const siginfo_t* info, ucontext_t* context)
{
    const SignalRow* row = findRow(signal, info->si_code);
    if (row == nullptr) return FaultDeclined;
    const greg_t* registers = context->uc_mcontext.gregs;
    uint16_t number = row->fault.errorNumber;
    if (row->refinement == Refinement::StackOverflow
        && isStackOverflow(reinterpret_cast<uintptr_t>(info->si_addr),
                           static_cast<uintptr_t>(registers[REG_RSP])))
        number = stackOverflowError;
    if (row->refinement == Refinement::PrivilegedInstruction
        && isPrivilegedInstruction(reinterpret_cast<const uint8_t*>(registers[REG_RIP])))
        number = privilegedInstructionError;
    FaultRegisters saved = readRegisters(*context);
    int32_t result = deferFault(saved, number, row->fault.isFloatFault);
    if (result == FaultDeferred) writeRegisters(*context, saved);
    return result;
}

// Not signal-safe; entry only.
void installFaultFilter()
{
    stack_t stack = {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    if (sigaltstack(&stack, nullptr) != 0) faultSetupError = static_cast<uint32_t>(errno);

    struct sigaction action = {};
    action.sa_sigaction = onFaultSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A second fault inside the handler then kills the process the usual way.
    sigemptyset(&action.sa_mask);
    for (int signal : faultSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : faultSignals)
        if (sigaction(signal, &action, nullptr) != 0 && faultSetupError == 0)
            faultSetupError = static_cast<uint32_t>(errno);
}

// Not signal-safe; entry only.
void recordStartupStack()
{
    startupStackSegment = static_cast<uint32_t>(gettid());
    pageSize = static_cast<uintptr_t>(getauxval(AT_PAGESZ));
    // The program's file name is the string at the very top of the stack.
    uintptr_t fileName = static_cast<uintptr_t>(getauxval(AT_EXECFN));
    startupStackTop = (fileName + pageSize - 1) & ~(pageSize - 1);
    struct rlimit limit;
    startupStackLimit = 0;
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && limit.rlim_cur < startupStackTop)
        startupStackLimit = startupStackTop - limit.rlim_cur;
}

// Signal-safe. C++ arithmetic runs on SSE.
void loadStartupMxcsr() { asm volatile("ldmxcsr %0" : : "m"(startupMxcsr)); }

// Signal-safe; runs at the end of every halt, including after a fault.
void removeFaultFilter()
{
    for (int signal : faultSignals) restoreDefaultAction(signal);
}
