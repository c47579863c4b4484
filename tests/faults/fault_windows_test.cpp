// Real processor faults made by the Windows fault program, 32-bit or
// 64-bit, run through a launcher (wine) and handled by the real exception
// filter: the exit, the report, the trace walk (resolved with the mingw
// addr2line on the .exe) and what the program's probe saw while reporting.
//
// FAULT_PROGRAM names the .exe, FAULT_LAUNCHER the loader in front of it,
// FAULT_ADDR2LINE the addr2line for it and FAULT_EMULATOR the emulator that
// runs the loader, if any; without FAULT_PROGRAM every test skips. The rows
// state what Windows reports; if wine 8 raises another exception code, the
// wine table lists the number it reports instead, and wine64 does not
// deliver a stack overflow at all. On the emulated 32-bit PC two x87 rows
// come out wrong: the table of emulator limits skips them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fault_checks.h"

namespace {

std::string environment(const char* name, const char* fallback = "")
{
    const char* value = getenv(name);
    return value != nullptr && value[0] != 0 ? value : fallback;
}

// The machine in the .exe's PE header is i386.
bool isI686Program(const std::string& path)
{
    std::string image = readFile(path);
    uint32_t header = 0;
    uint16_t machine = 0;
    if (image.size() >= 0x40) memcpy(&header, image.data() + 0x3C, sizeof header);
    if (header != 0 && header + 6 <= image.size())
        memcpy(&machine, image.data() + header + 4, sizeof machine);
    return machine == 0x14C;
}

const bool isI686 = isI686Program(environment("FAULT_PROGRAM"));
const std::string emulator = environment("FAULT_EMULATOR");

FaultProgram windowsProgram()
{
    FaultProgram program;
    std::string launcher = environment("FAULT_LAUNCHER");
    if (!launcher.empty()) program.command.push_back(launcher);
    program.path = environment("FAULT_PROGRAM");
    program.command.push_back(program.path);
    program.addr2line = environment("FAULT_ADDR2LINE", "x86_64-w64-mingw32-addr2line");
    // callWithNullFrame is assembly: addr2line names its source file only.
    program.outermostFunction = isI686 ? "arch_win32.S" : "arch_win64.S";
    // The i686 build computes on x87 alone.
    program.loadsMxcsr = !isI686;
    return program;
}

const FaultProgram program = windowsProgram();

// The emulated x87 of qemu-system-i386 checks neither for a denormal
// operand nor for an overfilled register stack, so these two rows never
// trap there and are skipped, with what the 32-bit program does instead;
// the 64-bit program under wine64 and the Linux program still cover them.
struct EmulatorLimit {
    const char* routine;
    const char* givesInstead;
};

const EmulatorLimit emulatorLimits[] = {
    {"x87-denormal-unmasked", "exit 0, no report: the denormal operand is not checked"},
    {"x87-stack-check", "exit 0, no report: the load into a full register stack is not checked"},
};

// What the emulator does for the routine if it gets it wrong, or null.
const char* emulatorGivesInstead(const std::string& routine)
{
    if (emulator.empty()) return nullptr;
    for (const EmulatorLimit& limit : emulatorLimits)
        if (routine == limit.routine) return limit.givesInstead;
    return nullptr;
}

// The i686 build computes its doubles on x87 as well, which MXCSR does not
// control: unmasking underflow or inexact results there changes nothing.
bool maskedOnI686(const std::string& routine)
{
    return isI686 && (routine == "sse-underflow-unmasked" || routine == "sse-inexact-unmasked");
}

class WindowsFaultTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (program.path.empty()) GTEST_SKIP() << "FAULT_PROGRAM names no Windows fault program";
    }
};

class ReportedFaultTest : public WindowsFaultTest,
                          public testing::WithParamInterface<ReportedFault> {};

TEST_P(ReportedFaultTest, EndsWithItsReportAndExitCode)
{
    if (const char* instead = emulatorGivesInstead(GetParam().routine))
        GTEST_SKIP() << emulator << " gives " << instead;
    expectReportedFault(program, GetParam());
}

// Every row of the table is reached at least once. The codes that no
// x86-64 instruction raises under wine (in-page error, array bounds, integer
// overflow, denormal operand, and stack overflow, see below) are raised
// through the system's dispatch in the caller of RtlRaiseException.
const ReportedFault windowsFaults[] = {
    {"int-min-divide", 215, false, "divideIntMinByMinusOne", "runIntMinDivide"},
    {"x87-underflow-unmasked", 206, true, "underflowX87", "runX87UnderflowUnmasked"},
    {"x87-denormal-unmasked", 216, true, "denormalOperandX87", "runX87DenormalUnmasked"},
    {"x87-stack-check", 207, true, "overfillX87Stack", "runX87StackCheck"},
    {"raised-in-page-error", 217, false, "raiseException", "runRaisedInPageError"},
    {"raised-array-bounds", 201, false, "raiseException", "runRaisedArrayBounds"},
    {"raised-int-overflow", 215, false, "raiseException", "runRaisedIntOverflow"},
    {"raised-denormal-operand", 216, true, "raiseException", "runRaisedDenormalOperand"},
    {"raised-stack-overflow", 202, false, "raiseException", "runRaisedStackOverflow"},
};

// When wine 8 raises another code than Windows: EXCEPTION_INT_DIVIDE_BY_ZERO
// for INT_MIN / -1 (Windows: EXCEPTION_INT_OVERFLOW), and, in wine64 only,
// EXCEPTION_FLT_UNDERFLOW for an x87 denormal operand (Windows:
// EXCEPTION_FLT_DENORMAL_OPERAND, which 32-bit wine raises too).
struct WineNumber {
    const char* routine;
    int number;
    bool wine64Only;
};

const WineNumber wineNumbers[] = {
    {"int-min-divide", 200, false},
    {"x87-denormal-unmasked", 206, true},
};

// Every launcher here runs wine: wine64, 32-bit wine, or the emulated PC's.
bool runsUnderWine() { return program.command.size() > 1; }

std::vector<ReportedFault> expectedFaults()
{
    std::vector<ReportedFault> faults = reportedFaultsWith(
        std::vector<ReportedFault>(std::begin(windowsFaults), std::end(windowsFaults)));
    std::erase_if(faults, [](const ReportedFault& fault) { return maskedOnI686(fault.routine); });
    if (!runsUnderWine()) return faults;
    for (ReportedFault& fault : faults)
        for (const WineNumber& wine : wineNumbers)
            if (std::string(fault.routine) == wine.routine && !(wine.wine64Only && isI686))
                fault.number = wine.number;
    return faults;
}

INSTANTIATE_TEST_SUITE_P(Faults, ReportedFaultTest, testing::ValuesIn(expectedFaults()),
                         [](const auto& info) { return testName(info.param.routine); });

// Underflow, inexact results and denormal operands are masked at start-up:
// no fault.
class MaskedConditionTest : public WindowsFaultTest,
                            public testing::WithParamInterface<const char*> {};

TEST_P(MaskedConditionTest, EndsNormally) { expectEndsNormally(program, GetParam()); }

std::vector<const char*> maskedConditions()
{
    if (isI686)
        return maskedConditionsWith(
            {"x87-denormal", "sse-underflow-unmasked", "sse-inexact-unmasked"});
    return maskedConditionsWith({"x87-denormal"});
}

INSTANTIATE_TEST_SUITE_P(Faults, MaskedConditionTest, testing::ValuesIn(maskedConditions()),
                         [](const auto& info) { return testName(info.param); });

// Declined: the system's default handling, which ends the process with the
// exception code as exit code (under wine its low byte), and no report.
struct DeclinedFault {
    const char* routine;
    unsigned code;
};

void PrintTo(const DeclinedFault& fault, std::ostream* out) { *out << fault.routine; }

class DeclinedFaultTest : public WindowsFaultTest,
                          public testing::WithParamInterface<DeclinedFault> {};

TEST_P(DeclinedFaultTest, EndsWithTheSystemsExitCodeWithoutReport)
{
    if (const char* instead = emulatorGivesInstead(GetParam().routine))
        GTEST_SKIP() << emulator << " gives " << instead;
    unsigned code = GetParam().code;
    RunResult run = program.run(GetParam().routine);
    EXPECT_EQ(run.exitCode, static_cast<int>(code & 0xFF));
    EXPECT_EQ(run.output.find("Runtime error"), std::string::npos) << run.output;
    EXPECT_EQ(run.errors.find("probe"), std::string::npos) << run.errors;
}

const DeclinedFault declinedFaults[] = {
    {"breakpoint", 0x80000003},           // int3 has no row
    {"sse-inexact-unmasked", 0xC000008F}, // nor an inexact result
    {"x87-inexact-unmasked", 0xC000008F},
    {"raised-inexact", 0xC000008F},
    {"raised-software", 0xE0001234},
    {"no-frame", 0xC0000005},             // frame pointer 0
};

std::vector<DeclinedFault> expectedDeclines()
{
    std::vector<DeclinedFault> faults(std::begin(declinedFaults), std::end(declinedFaults));
    std::erase_if(faults, [](const DeclinedFault& fault) { return maskedOnI686(fault.routine); });
    return faults;
}

INSTANTIATE_TEST_SUITE_P(Faults, DeclinedFaultTest, testing::ValuesIn(expectedDeclines()),
                         [](const auto& info) { return testName(info.param.routine); });

TEST_F(WindowsFaultTest, StackOverflowEndsWithReport202)
{
    RunResult run = program.run("stack-overflow");
    if (parseReports(run.output).empty() && run.exitCode != 202)
        GTEST_SKIP() << "not delivered: wine64 8 never calls the filter after a stack overflow "
                        "(exit " << run.exitCode << ", no report)";
    expectStackOverflowReport(program, run);
}

// A fault while writing a report is raised as a new run-time error.
TEST_F(WindowsFaultTest, FaultInReportStartsANewReportThatWalksThroughTheFirstHalt)
{
    if (const char* instead = emulatorGivesInstead("fault-in-report"))
        GTEST_SKIP() << emulator << " gives " << instead;
    expectFaultInReport(program);
}

// After a stack overflow the halt runs on the reserve stack at the top of
// the thread's stack, so the dispatcher still delivers a fault in the
// report. The walk from there ends at the first halt's record: the
// overflowed stack lies below it.
TEST_F(WindowsFaultTest, FaultInReportAfterStackOverflowIsDelivered)
{
    if (const char* instead = emulatorGivesInstead("raised-stack-overflow-fault-in-report"))
        GTEST_SKIP() << emulator << " gives " << instead;
    RunResult run = program.run("raised-stack-overflow-fault-in-report");
    std::vector<Report> reports;
    ASSERT_NO_FATAL_FAILURE(expectSecondReport(run, 202, reports));
    const Report& second = reports[1];
    EXPECT_IN_FUNCTION(program, second.location, false, "writeThroughNull");
    ASSERT_GE(second.trace.size(), 3u) << run.output;
    EXPECT_IN_FUNCTION(program, second.trace[0], true, "probeFlush");
    size_t size = second.trace.size();
    EXPECT_IN_FUNCTION(program, second.trace[size - 2], true, "haltWithError");
    EXPECT_EQ(second.trace[size - 1], reports[0].location);
    expectCleanProbes(parseProbes(run.errors));
}

// The walk itself faults on a record that cannot be read.
TEST_F(WindowsFaultTest, BrokenTraceEndsWithReport216FromTheWalk)
{
    if (const char* instead = emulatorGivesInstead("broken-trace"))
        GTEST_SKIP() << emulator << " gives " << instead;
    expectBrokenTrace(program);
}

// Wine takes the user's language from LANG if that locale exists.
TEST_F(WindowsFaultTest, FaultMessageInItalianForAnItalianUser)
{
    if (!emulator.empty()) GTEST_SKIP() << emulator << " runs wine in its own locales";
    expectItalianFaultMessage(program);
}

// The probe does see an allocation, so the zero counts above are meaningful.
TEST_F(WindowsFaultTest, ProbeCountsAnAllocationBeforeTheReport)
{
    expectAllocationCounted(program);
}

} // namespace
