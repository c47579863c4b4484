// The Linux fault table, the deferral and the pending-fault slots, driven
// with made-up signal information and contexts; no signal is raised here.
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "process/fault.h"
#include "process/fault_linux.h"
#include "process/deferred_faults.h"

namespace {

// Calls the fault filter directly on filled-in structures and checks what it decides and what it
// changes. MadeUpFault holds one signal's information and registers; its filter call either
// declines, or stores the fault in pendingFaults and redirects the context, and the tests then
// read both. The FaultTableTest cases share the process-wide slots and start-up stack variables,
// so loops call SetUp again before a fault that is expected in an empty table. The last two tests
// run the real set-up code and compare its results with what the kernel reports.
constexpr greg_t trapFlag = 0x100;

struct MadeUpFault {
    siginfo_t info;
    ucontext_t context;

    // The zeroed info leaves si_addr null, far from the stack pointer set here, so a plain SIGSEGV
    // counts as an access violation (216) and not as a stack overflow (202).
    MadeUpFault(int signal, int code, greg_t instruction = 0x401234)
    {
        memset(&info, 0, sizeof info);
        memset(&context, 0, sizeof context);
        info.si_signo = signal;
        info.si_code = code;
        greg_t* registers = context.uc_mcontext.gregs;
        registers[REG_RIP] = instruction;
        // The frame pointer must not be 0, because the filter declines a fault without a frame.
        registers[REG_RBP] = 0x7ffd0000f000;
        registers[REG_RSP] = 0x7ffd0000e000;
        registers[REG_RAX] = 0x1111;
        // Sets the trap flag, bit 8, on top of ordinary flags: 0x246 becomes 0x346, so a test can
        // see whether the deferral clears it.
        registers[REG_EFL] = 0x246 | trapFlag;
    }

    greg_t& reg(int index) { return context.uc_mcontext.gregs[index]; }
    // The filter gets pointers to this object's own members, so its changes to the registers can
    // be read back through reg afterwards.
    int32_t filter() { return faultFilter(info.si_signo, &info, &context); }
};

class FaultTableTest : public testing::Test {
protected:
    void SetUp() override
    {
        pendingFaultCount = 0;
        memset(&pendingFaults, 0, sizeof pendingFaults);
        // The filter accepts faults only on the thread recorded here, so the thread that runs the
        // test has to be the recorded one.
        startupStackSegment = static_cast<uint32_t>(gettid());
        savedTop = startupStackTop;
        savedLimit = startupStackLimit;
    }
    void TearDown() override
    {
        pendingFaultCount = 0;
        startupStackTop = savedTop;
        startupStackLimit = savedLimit;
    }
    uintptr_t savedTop = 0;
    uintptr_t savedLimit = 0;
};

// A (signal, si_code) pair and the row it should match, if any.
struct RowCase {
    int signal;
    int code;
    int number; // 0: declined
    bool isFloatFault;
};

const RowCase rowCases[] = {
    {SIGSEGV, SEGV_MAPERR, 216, false},
    {SIGSEGV, SEGV_ACCERR, 216, false},
    {SIGBUS, BUS_ADRERR, 217, false},
    {SIGBUS, BUS_OBJERR, 217, false},
    {SIGBUS, BUS_ADRALN, 0, false},
    {SIGILL, ILL_ILLOPC, 217, false},
    {SIGILL, ILL_ILLOPN, 217, false},
    {SIGILL, ILL_PRVOPC, 217, false},
    {SIGILL, ILL_BADSTK, 217, false},
    {SIGFPE, FPE_INTDIV, 200, false},
    {SIGFPE, FPE_INTOVF, 215, false},
    {SIGFPE, FPE_FLTDIV, 200, true},
    {SIGFPE, FPE_FLTOVF, 205, true},
    {SIGFPE, FPE_FLTUND, 206, true},
    {SIGFPE, FPE_FLTINV, 207, true},
    {SIGFPE, FPE_FLTSUB, 201, false},
    {SIGFPE, FPE_FLTRES, 0, false},
    {SIGTRAP, TRAP_TRACE, 217, false},
    {SIGTRAP, TRAP_BRKPT, 0, false},
    {SIGTRAP, SI_KERNEL, 0, false}, // int3
    {SIGABRT, SI_KERNEL, 0, false},
    // Sent by a process: no processor fault.
    {SIGSEGV, SI_USER, 0, false},
    {SIGFPE, SI_QUEUE, 0, false},
    {SIGILL, SI_TKILL, 0, false},
    {SIGTRAP, SI_USER, 0, false},
};

TEST_F(FaultTableTest, EachSignalAndCodeFindsItsRowOrNone)
{
    for (const RowCase& row : rowCases) {
        SCOPED_TRACE(testing::Message() << "signal " << row.signal << " code " << row.code);
        // Empties the slots for each row; otherwise the count would grow past 1 and slot 0 would
        // still describe an earlier row.
        SetUp();
        MadeUpFault fault(row.signal, row.code);
        int32_t result = fault.filter();
        if (row.number == 0) {
            EXPECT_EQ(result, FaultDeclined);
            EXPECT_EQ(pendingFaultCount, 0);
            // A declined fault stores nothing, so there is no slot to compare.
            continue;
        }
        EXPECT_EQ(result, FaultDeferred);
        ASSERT_EQ(pendingFaultCount, 1);
        EXPECT_EQ(pendingFaults.errorNumber[0], row.number);
        EXPECT_EQ(pendingFaults.isFloatFault[0], row.isFloatFault ? 1 : 0);
        EXPECT_EQ(pendingFaults.faultAddress[0], 0x401234u);
    }
}

TEST_F(FaultTableTest, GeneralProtectionFaultIs217OnlyForAPrivilegedInstruction)
{
    const uint8_t halt[] = {0xF4};
    const uint8_t load[] = {0x8B, 0x00}; // at a non-canonical address
    // Both arrays decay to pointers, which gives the two pairs the same type despite their
    // different lengths, as a braced list in a range for requires.
    for (auto [bytes, number] : {std::pair{halt, 217}, std::pair{load, 216}}) {
        SetUp();
        // Signal and code are the same for both cases, so only the bytes at the instruction
        // pointer can tell 217 from 216. It therefore has to point at real, readable memory.
        MadeUpFault fault(SIGSEGV, SI_KERNEL, reinterpret_cast<greg_t>(bytes));
        EXPECT_EQ(fault.filter(), FaultDeferred);
        EXPECT_EQ(pendingFaults.errorNumber[0], number);
    }
}

struct InstructionCase {
    std::vector<uint8_t> bytes;
    bool isPrivileged;
    const char* name;
};

TEST(PrivilegedInstructionTest, TellsPrivilegedInstructionsFromOthers)
{
    // Several cases differ only in the byte after the opcode. After 0F 00, D0 has 2 in its middle
    // three bits (lldt, privileged) and E0 has 4 (verr, not privileged); after 0F 01, D1 is xsetbv
    // but D0 is xgetbv. Others put a prefix such as 66, F3 or 44 before the opcode.
    const InstructionCase cases[] = {
        {{0xF4}, true, "hlt"},
        {{0xFA}, true, "cli"},
        {{0xFB}, true, "sti"},
        {{0xE4, 0x60}, true, "in al, 0x60"},
        {{0xEE}, true, "out dx, al"},
        {{0x66, 0xED}, true, "in ax, dx"},
        {{0xF3, 0x6E}, true, "rep outsb"},
        {{0x0F, 0x20, 0xC0}, true, "mov rax, cr0"},
        {{0x44, 0x0F, 0x22, 0xC0}, true, "mov cr8, rax"},
        {{0x0F, 0x23, 0xF8}, true, "mov dr7, rax"},
        {{0x0F, 0x30}, true, "wrmsr"},
        {{0x0F, 0x32}, true, "rdmsr"},
        {{0x0F, 0x06}, true, "clts"},
        {{0x0F, 0x09}, true, "wbinvd"},
        {{0x0F, 0x01, 0x10}, true, "lgdt [rax]"},
        {{0x0F, 0x01, 0x18}, true, "lidt [rax]"},
        {{0x0F, 0x01, 0x38}, true, "invlpg [rax]"},
        {{0x0F, 0x01, 0xF0}, true, "lmsw ax"},
        {{0x0F, 0x01, 0xF8}, true, "swapgs"},
        {{0x0F, 0x01, 0xD1}, true, "xsetbv"},
        {{0x0F, 0x00, 0xD0}, true, "lldt ax"},
        {{0x0F, 0x00, 0xD8}, true, "ltr ax"},
        {{0x8B, 0x00}, false, "mov eax, [rax]"},
        {{0x48, 0x8B, 0x00}, false, "mov rax, [rax]"},
        {{0x0F, 0x0B}, false, "ud2"},
        {{0x0F, 0x05}, false, "syscall"},
        {{0x0F, 0xA2}, false, "cpuid"},
        {{0x0F, 0x01, 0xD0}, false, "xgetbv"},
        {{0x0F, 0x00, 0xE0}, false, "verr ax"},
        {{0xCD, 0x0D}, false, "int 0x0d"},
        {{0xCC}, false, "int3"},
        {{0x90}, false, "nop"},
    };
    for (const InstructionCase& instruction : cases) {
        std::vector<uint8_t> bytes = instruction.bytes;
        // Fills up with nop to 16 bytes, more than the 15 an x86 instruction can have, so looking
        // past a one-byte case such as F4 stays inside the vector.
        bytes.resize(16, 0x90);
        EXPECT_EQ(isPrivilegedInstruction(bytes.data()), instruction.isPrivileged)
            << instruction.name;
    }
}

// A fault near the stack pointer at the limit of the start-up stack is an
// overflow; elsewhere it is an access violation.
TEST_F(FaultTableTest, StackOverflowIsAFaultAtTheStackPointerAndTheLimit)
{
    const uintptr_t top = 0x7ffd00100000;
    // 1 MiB below the top, which gives 0x7ffd00000000.
    const uintptr_t limit = top - 0x100000;
    // An overflow needs both conditions. An address at limit - 8 with the stack pointer at the
    // limit meets them; top - 0x8000 is at the stack pointer but 0xF8000 above the limit, and
    // limit - 0x200000 is past the limit but 2 MiB below the stack pointer.
    struct Case {
        uintptr_t limit;
        uintptr_t address;
        uintptr_t stackPointer;
        int number;
    } cases[] = {
        {limit, limit - 8, limit, 202},             // a push or call
        {limit, limit - 0x80, limit - 0x40, 202},   // below the stack pointer
        {limit, limit - 0x1000, limit - 0x3000, 202}, // a frame's own store
        {limit, 0x10, limit, 216},                  // a null record
        {limit, limit - 0x200000, limit, 216},      // far below the stack pointer
        {limit, top - 0x8000, top - 0x8000, 216},   // mid-stack, e.g. a guard page
        {0, top - 0x800000 - 8, top - 0x800000, 202}, // no limit: the stack pointer decides
    };
    for (const Case& c : cases) {
        SetUp();
        startupStackTop = top;
        startupStackLimit = c.limit;
        MadeUpFault fault(SIGSEGV, SEGV_MAPERR);
        // The constructor leaves the address null, so each case has to supply its own before the
        // filter runs.
        fault.info.si_addr = reinterpret_cast<void*>(c.address);
        fault.reg(REG_RSP) = static_cast<greg_t>(c.stackPointer);
        EXPECT_EQ(fault.filter(), FaultDeferred);
        EXPECT_EQ(pendingFaults.errorNumber[0], c.number)
            << std::hex << c.address << " sp " << c.stackPointer;
    }
}

TEST_F(FaultTableTest, DeferralResumesInTheFaultRoutineWithTheTrapFlagCleared)
{
    MadeUpFault fault(SIGTRAP, TRAP_TRACE);
    // Copied before the call because the filter edits the context in place.
    ucontext_t before = fault.context;
    EXPECT_EQ(fault.filter(), FaultDeferred);
    EXPECT_EQ(fault.reg(REG_RIP), reinterpret_cast<greg_t>(raiseDeferredFault));
    // 0x346 went in. With the trap flag still set, the processor would trap again after an
    // instruction of the fault routine.
    EXPECT_EQ(fault.reg(REG_EFL), 0x246);
    for (int index = 0; index < NGREG; index++) {
        // These two registers are meant to change; the others, stack and frame pointer included,
        // must still be those of the faulting code.
        if (index == REG_RIP || index == REG_EFL) continue;
        EXPECT_EQ(fault.context.uc_mcontext.gregs[index], before.uc_mcontext.gregs[index])
            << index;
    }
    // The instruction pointer now leads to raiseDeferredFault, so the original address has to be
    // found in the slot.
    EXPECT_EQ(pendingFaults.faultAddress[0], 0x401234u);
}

TEST_F(FaultTableTest, DeclinesWithoutFrameOrOnAnotherThreadAndLeavesTheContext)
{
    for (bool otherThread : {false, true}) {
        SetUp();
        MadeUpFault fault(SIGSEGV, SEGV_MAPERR);
        // Changing the recorded thread id makes the calling thread a foreign one without starting
        // a second thread.
        if (otherThread) startupStackSegment++;
        else fault.reg(REG_RBP) = 0;
        ucontext_t before = fault.context;
        EXPECT_EQ(fault.filter(), FaultDeclined);
        EXPECT_EQ(memcmp(&before, &fault.context, sizeof before), 0);
        EXPECT_EQ(pendingFaultCount, 0);
    }
}

TEST_F(FaultTableTest, SixteenPendingDeclineTheSeventeenthAndTheNewestIsTakenFirst)
{
    for (int i = 0; i < pendingFaultSlots; i++) {
        // Alternates an integer and a floating-point fault, each with its own address, so that a
        // mixed-up slot or field shows: i = 3 gives 0x401003, 207 and the float mark.
        MadeUpFault fault(SIGFPE, i % 2 == 0 ? FPE_INTDIV : FPE_FLTINV, 0x401000 + i);
        ASSERT_EQ(fault.filter(), FaultDeferred) << i;
    }
    EXPECT_EQ(pendingFaultCount, 16);
    PendingFaults full = pendingFaults;

    MadeUpFault seventeenth(SIGSEGV, SEGV_MAPERR, 0x402000);
    EXPECT_EQ(seventeenth.filter(), FaultDeclined);
    EXPECT_EQ(seventeenth.reg(REG_RIP), 0x402000);
    EXPECT_EQ(pendingFaultCount, 16);
    // A full table must not lose or overwrite an older fault to make room for the new one.
    EXPECT_EQ(memcmp(&full, &pendingFaults, sizeof full), 0);

    // Newest first: the first pass expects address 0x40100F, number 207 and 15 faults left.
    for (int i = pendingFaultSlots - 1; i >= 0; i--) {
        TakenFault taken = takeNewestPendingFault();
        EXPECT_EQ(taken.faultAddress, static_cast<CodeLocation>(0x401000 + i));
        EXPECT_EQ(taken.errorNumber, i % 2 == 0 ? 200 : 207);
        EXPECT_EQ(taken.isFloatFault, i % 2 == 0 ? 0 : 1);
        EXPECT_EQ(pendingFaultCount, i);
    }
    // Taken with none pending: slot 0 again, and the count stays 0.
    EXPECT_EQ(takeNewestPendingFault().faultAddress, 0x401000u);
    EXPECT_EQ(pendingFaultCount, 0);
}

// A fault after an earlier one was taken, such as a fault in its report.
TEST_F(FaultTableTest, AFaultAfterTheTakenOneReusesSlotZero)
{
    MadeUpFault first(SIGFPE, FPE_FLTDIV, 0x401000);
    ASSERT_EQ(first.filter(), FaultDeferred);
    // Only the drop of the count from 1 to 0 matters here, so the result is ignored.
    takeNewestPendingFault();
    MadeUpFault second(SIGSEGV, SEGV_MAPERR, 0x403000);
    ASSERT_EQ(second.filter(), FaultDeferred);
    EXPECT_EQ(pendingFaultCount, 1);
    EXPECT_EQ(pendingFaults.faultAddress[0], 0x403000u);
    EXPECT_EQ(pendingFaults.errorNumber[0], 216);
    // The first fault left 200 and a float mark of 1 in this slot, so each field has to be written
    // anew, zeros included.
    EXPECT_EQ(pendingFaults.isFloatFault[0], 0);
}

// The recorded top is the end of the stack mapping, which the limit counts
// from.
TEST(StartupStackTest, RecordsThreadStackTopAndLimit)
{
    recordStartupStack();
    EXPECT_EQ(startupStackSegment, static_cast<uint32_t>(gettid()));
    std::ifstream maps("/proc/self/maps");
    uintptr_t stackEnd = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("[stack]") == std::string::npos) continue;
        // A line begins with start-end in hexadecimal. Reading starts after the dash and stops at
        // the space, so 7ffc1000-7ffc3000 rw-p yields 0x7ffc3000.
        std::istringstream(line.substr(line.find('-') + 1)) >> std::hex >> stackEnd;
    }
    EXPECT_EQ(startupStackTop, stackEnd);
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &limit), 0);
    // A limit of 0 stands for an unlimited stack; otherwise an 8 MiB limit, for example, puts it
    // 0x800000 below the end.
    if (limit.rlim_cur == RLIM_INFINITY) EXPECT_EQ(startupStackLimit, 0u);
    else EXPECT_EQ(startupStackLimit, stackEnd - limit.rlim_cur);
}

TEST(FaultFilterTest, InstallsOnTheAlternateStackAndRemovesToDefaults)
{
    const int signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
    installFaultFilter();
    stack_t stack;
    // With a null first argument the call only reports the current alternate stack and changes
    // nothing.
    ASSERT_EQ(sigaltstack(nullptr, &stack), 0);
    EXPECT_EQ(stack.ss_size, 64u * 1024);
    for (int signal : signals) {
        struct sigaction action;
        sigaction(signal, nullptr, &action);
        // SA_ONSTACK matters for stack overflow, where the normal stack has no room left for the
        // handler's frame; SA_SIGINFO passes the handler the information and context that the
        // filter reads.
        EXPECT_EQ(action.sa_flags & (SA_SIGINFO | SA_ONSTACK), SA_SIGINFO | SA_ONSTACK) << signal;
    }
    removeFaultFilter();
    for (int signal : signals) {
        struct sigaction action;
        sigaction(signal, nullptr, &action);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
    }
}

} // namespace
