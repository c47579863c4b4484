// Real processor faults made by the Windows fault program, run through a
// launcher (wine64) and ended by the real exception filter: the exit, the
// report, the trace walk (resolved with the mingw addr2line on the .exe) and
// what the program's probe saw while reporting.
//
// FAULT_PROGRAM names the .exe, FAULT_LAUNCHER the loader in front of it and
// FAULT_ADDR2LINE the addr2line for it; without FAULT_PROGRAM every test
// skips. Some rows reach the filter under another code under wine 8 than on
// Windows, and one not at all: the tables say which.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fault_runs.h"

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
INSTANTIATE_TEST_SUITE_P(
    Faults, ReportedFaultTest,
    testing::ValuesIn(reportedFaultsWith({
        {"x87-underflow-unmasked", 206, true, "underflowX87", "runX87UnderflowUnmasked"},
        // Wine 8 raises EXCEPTION_FLT_UNDERFLOW here; Windows raises
        // EXCEPTION_FLT_DENORMAL_OPERAND, 216.
        {"x87-denormal-unmasked", 206, true, "denormalOperandX87", "runX87DenormalUnmasked"},
        {"x87-stack-check", 207, true, "overfillX87Stack", "runX87StackCheck"},
        {"raised-in-page-error", 217, false, "raiseException", "runRaisedInPageError"},
        {"raised-array-bounds", 201, false, "raiseException", "runRaisedArrayBounds"},
        {"raised-int-overflow", 215, false, "raiseException", "runRaisedIntOverflow"},
        {"raised-denormal-operand", 216, true, "raiseException", "runRaisedDenormalOperand"},
        {"raised-stack-overflow", 202, false, "raiseException", "runRaisedStackOverflow"},
    })),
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
    ChildRun run = program.run(GetParam().routine);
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
    ChildRun run = program.run("stack-overflow");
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
    ChildRun run = program.run("raised-stack-overflow-fault-in-report");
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
