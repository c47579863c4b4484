// Real processor faults made by the Windows fault program, run through a
// launcher (wine64) and ended by the real exception filter: the exit, the
// report, the trace walk (resolved with the mingw addr2line on the .exe) and
// what the program's probe saw while reporting.
//
// FAULT_PROGRAM names the .exe, FAULT_LAUNCHER the loader in front of it and
// FAULT_ADDR2LINE the addr2line for it; without FAULT_PROGRAM every test
// skips. The rows state what Windows reports; where wine 8 raises another
// exception code, the wine table gives the number it reports instead, and
// a stack overflow it does not deliver at all.
#include <cstdlib>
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

FaultProgram windowsProgram()
{
    FaultProgram program;
    std::string launcher = environment("FAULT_LAUNCHER");
    if (!launcher.empty()) program.command.push_back(launcher);
    program.path = environment("FAULT_PROGRAM");
    program.command.push_back(program.path);
    program.addr2line = environment("FAULT_ADDR2LINE", "x86_64-w64-mingw32-addr2line");
    // callWithNullFrame is assembly: addr2line names its source file only.
    program.outermostFunction = "arch_win64.S";
    return program;
}

const FaultProgram program = windowsProgram();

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

// Where wine 8 raises another code than Windows: EXCEPTION_INT_DIVIDE_BY_ZERO
// for INT_MIN / -1 (Windows: EXCEPTION_INT_OVERFLOW), and
// EXCEPTION_FLT_UNDERFLOW for an x87 denormal operand (Windows:
// EXCEPTION_FLT_DENORMAL_OPERAND).
struct WineNumber {
    const char* routine;
    int number;
};

const WineNumber wineNumbers[] = {
    {"int-min-divide", 200},
    {"x87-denormal-unmasked", 206},
};

bool runsUnderWine() { return program.command.front().find("wine") != std::string::npos; }

std::vector<ReportedFault> expectedFaults()
{
    std::vector<ReportedFault> faults = reportedFaultsWith(
        std::vector<ReportedFault>(std::begin(windowsFaults), std::end(windowsFaults)));
    if (!runsUnderWine()) return faults;
    for (ReportedFault& fault : faults)
        for (const WineNumber& wine : wineNumbers)
            if (std::string(fault.routine) == wine.routine) fault.number = wine.number;
    return faults;
}

INSTANTIATE_TEST_SUITE_P(Faults, ReportedFaultTest, testing::ValuesIn(expectedFaults()),
                         [](const auto& info) { return testName(info.param.routine); });

// Underflow, inexact results and denormal operands are masked at start-up:
// no fault.
class MaskedConditionTest : public WindowsFaultTest,
                            public testing::WithParamInterface<const char*> {};

TEST_P(MaskedConditionTest, EndsNormally) { expectEndsNormally(program, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Faults, MaskedConditionTest,
                         testing::ValuesIn(maskedConditionsWith({"x87-denormal"})),
                         [](const auto& info) { return testName(info.param); });

// Declined: the system's own handling, which ends the process with the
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
    RunResult run = program.run(GetParam().routine);
    EXPECT_EQ(run.exitCode, static_cast<int>(GetParam().code & 0xFF));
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

INSTANTIATE_TEST_SUITE_P(Faults, DeclinedFaultTest, testing::ValuesIn(declinedFaults),
                         [](const auto& info) { return testName(info.param.routine); });

TEST_F(WindowsFaultTest, StackOverflowEndsWithReport202)
{
    RunResult run = program.run("stack-overflow");
    if (parseReports(run.output).empty() && run.exitCode != 202)
        GTEST_SKIP() << "not delivered: wine 8 never calls the filter after a stack overflow "
                        "(exit " << run.exitCode << ", no report)";
    expectStackOverflowReport(program, run);
}

// A fault while a report is written is raised as a new run-time error.
TEST_F(WindowsFaultTest, FaultInReportStartsANewReportThatWalksThroughTheFirstHalt)
{
    expectFaultInReport(program);
}

// After a stack overflow the halt runs on the reserve stack at the top of
// the thread's stack, where the dispatcher still delivers a fault in the
// report. The walk from there ends at the first halt's record: the
// overflowed stack lies below it.
TEST_F(WindowsFaultTest, FaultInReportAfterStackOverflowIsDelivered)
{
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
TEST_F(WindowsFaultTest, BrokenTraceEndsWithReport216FromTheWalk) { expectBrokenTrace(program); }

// The probe does see an allocation, so its zero counts above mean something.
TEST_F(WindowsFaultTest, ProbeCountsAnAllocationBeforeTheReport)
{
    expectAllocationCounted(program);
}

} // namespace
