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

const std::string program = environment("FAULT_PROGRAM");
const std::string addr2line = environment("FAULT_ADDR2LINE", "x86_64-w64-mingw32-addr2line");

// callWithNullFrame is assembly: addr2line names its source file only.
const char* const outermostRoutine = "arch_win64.S";

std::vector<std::string> programCommand()
{
    std::vector<std::string> command;
    std::string launcher = environment("FAULT_LAUNCHER");
    if (!launcher.empty()) command.push_back(launcher);
    command.push_back(program);
    return command;
}

ChildRun runFaultProgram(const std::string& routine)
{
    return ::runFaultProgram(programCommand(), routine);
}

#define EXPECT_IN_FUNCTION(location, isReturnLocation, function)                                   \
    EXPECT_LOCATION_IN(addr2line, program, location, isReturnLocation, function)

class WindowsFaultTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (program.empty()) GTEST_SKIP() << "FAULT_PROGRAM names no Windows fault program";
    }
};

// A fault raised in a function that its routine called.
struct ReportedFault {
    const char* routine;
    int number;
    bool isFloatFault;
    const char* faultingFunction;
    const char* routineFunction;
};

void PrintTo(const ReportedFault& fault, std::ostream* out) { *out << fault.routine; }

class ReportedFaultTest : public WindowsFaultTest,
                          public testing::WithParamInterface<ReportedFault> {};

TEST_P(ReportedFaultTest, EndsWithItsReportAndExitCode)
{
    const ReportedFault& fault = GetParam();
    ChildRun run = runFaultProgram(fault.routine);
    EXPECT_EQ(run.exitCode, fault.number);
    std::vector<Report> reports = parseReports(run.output);
    ASSERT_EQ(reports.size(), 1u) << run.output << run.errors;
    const Report& report = reports[0];
    EXPECT_TRUE(report.complete);
    EXPECT_EQ(report.number, fault.number);
    EXPECT_EQ(report.repeatedLocation, report.location);
    EXPECT_IN_FUNCTION(report.location, false, fault.faultingFunction);
    // Out through the caller to the main routine's caller, where the walk
    // ends at the null link.
    ASSERT_EQ(report.trace.size(), 2u) << run.output;
    EXPECT_IN_FUNCTION(report.trace[0], true, fault.routineFunction);
    EXPECT_IN_FUNCTION(report.trace[1], true, outermostRoutine);

    std::vector<Probe> probes = parseProbes(run.errors);
    expectCleanProbes(probes);
    expectFloatingPointState(probes, fault.isFloatFault);
}

// Every row of the table is reached at least once. The codes that no
// x86-64 instruction raises under wine (in-page error, array bounds, integer
// overflow, denormal operand, and stack overflow, see below) are raised
// through the system's dispatch in the caller of RtlRaiseException.
const ReportedFault reportedFaults[] = {
    {"null-write", 216, false, "writeThroughNull", "runNullWrite"},
    {"read-only-write", 216, false, "writeReadOnly", "runReadOnlyWrite"},
    {"non-canonical", 216, false, "readNonCanonical", "runNonCanonical"},
    {"int-divide", 200, false, "divideIntByZero", "runIntDivide"},
    // Wine 8 raises EXCEPTION_INT_DIVIDE_BY_ZERO here; Windows raises
    // EXCEPTION_INT_OVERFLOW, 215.
    {"int-min-divide", 200, false, "divideIntMinByMinusOne", "runIntMinDivide"},
    {"sse-divide", 200, true, "divideByZero", "runSseDivide"},
    {"sse-overflow", 205, true, "overflow", "runSseOverflow"},
    {"sse-invalid", 207, true, "invalidOperation", "runSseInvalid"},
    {"sse-underflow-unmasked", 206, true, "underflow", "runSseUnderflowUnmasked"},
    {"x87-divide", 200, true, "divideByZeroX87", "runX87Divide"},
    {"x87-overflow", 205, true, "overflowX87", "runX87Overflow"},
    {"x87-invalid", 207, true, "invalidOperationX87", "runX87Invalid"},
    {"x87-underflow-unmasked", 206, true, "underflowX87", "runX87UnderflowUnmasked"},
    // Wine 8 raises EXCEPTION_FLT_UNDERFLOW here; Windows raises
    // EXCEPTION_FLT_DENORMAL_OPERAND, 216.
    {"x87-denormal-unmasked", 206, true, "denormalOperandX87", "runX87DenormalUnmasked"},
    {"x87-stack-check", 207, true, "overfillX87Stack", "runX87StackCheck"},
    {"illegal-instruction", 217, false, "illegalInstruction", "runIllegalInstruction"},
    {"halt", 217, false, "halt", "runHalt"},
    {"control-register", 217, false, "readControlRegister", "runControlRegister"},
    {"single-step", 217, false, "singleStep", "runSingleStep"},
    {"raised-in-page-error", 217, false, "raiseException", "runRaisedInPageError"},
    {"raised-array-bounds", 201, false, "raiseException", "runRaisedArrayBounds"},
    {"raised-int-overflow", 215, false, "raiseException", "runRaisedIntOverflow"},
    {"raised-denormal-operand", 216, true, "raiseException", "runRaisedDenormalOperand"},
    {"raised-stack-overflow", 202, false, "raiseException", "runRaisedStackOverflow"},
};

INSTANTIATE_TEST_SUITE_P(Faults, ReportedFaultTest, testing::ValuesIn(reportedFaults),
                         [](const auto& info) { return testName(info.param.routine); });

// Underflow, inexact results and denormal operands are masked at start-up:
// no fault.
class MaskedConditionTest : public WindowsFaultTest,
                            public testing::WithParamInterface<const char*> {};

TEST_P(MaskedConditionTest, EndsNormally)
{
    ChildRun run = runFaultProgram(GetParam());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Faults, MaskedConditionTest,
                         testing::Values("sse-underflow", "sse-inexact", "x87-underflow",
                                         "x87-inexact", "x87-denormal"),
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
    ChildRun run = runFaultProgram(GetParam().routine);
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
    ChildRun run = runFaultProgram("stack-overflow");
    std::vector<Report> reports = parseReports(run.output);
    if (reports.empty() && run.exitCode != 202)
        GTEST_SKIP() << "not delivered: wine 8 never calls the filter after a stack overflow "
                        "(exit " << run.exitCode << ", no report)";
    EXPECT_EQ(run.exitCode, 202);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].complete);
    EXPECT_EQ(reports[0].number, 202);
    EXPECT_IN_FUNCTION(reports[0].location, false, "recurse");
    // Output to a file: the walk stops after 257 records, all of them the
    // recursion's.
    ASSERT_EQ(reports[0].trace.size(), 257u);
    for (const std::string& location : {reports[0].trace.front(), reports[0].trace.back()})
        EXPECT_IN_FUNCTION(location, true, "recurse");
    expectCleanProbes(parseProbes(run.errors));
}

// A fault while a report is written is raised as a new run-time error. The
// new report's walk goes out through the first halt, whose record holds the
// first fault's address as return location and the faulting routine's
// record as link.
TEST_F(WindowsFaultTest, FaultInReportStartsANewReportThatWalksThroughTheFirstHalt)
{
    ChildRun run = runFaultProgram("fault-in-report");
    EXPECT_EQ(run.exitCode, 216);
    std::vector<Report> reports = parseReports(run.output);
    ASSERT_EQ(reports.size(), 2u) << run.output;
    EXPECT_FALSE(reports[0].complete);
    EXPECT_EQ(reports[0].number, 216);
    const Report& second = reports[1];
    EXPECT_TRUE(second.complete);
    EXPECT_EQ(second.number, 216);
    EXPECT_EQ(second.repeatedLocation, second.location);
    EXPECT_IN_FUNCTION(second.location, false, "writeThroughNull");
    ASSERT_GE(second.trace.size(), 6u) << run.output;
    EXPECT_IN_FUNCTION(second.trace[0], true, "probeFlush");
    size_t size = second.trace.size();
    EXPECT_IN_FUNCTION(second.trace[size - 4], true, "haltWithError");
    EXPECT_EQ(second.trace[size - 3], reports[0].location);
    EXPECT_IN_FUNCTION(second.trace[size - 2], true, "runFaultInReport");
    EXPECT_IN_FUNCTION(second.trace[size - 1], true, outermostRoutine);
    expectCleanProbes(parseProbes(run.errors));
}

// After a stack overflow the halt runs on the reserve stack at the top of
// the thread's stack, where the dispatcher still delivers a fault in the
// report. The walk from there ends at the first halt's record: the
// overflowed stack lies below it.
TEST_F(WindowsFaultTest, FaultInReportAfterStackOverflowIsDelivered)
{
    ChildRun run = runFaultProgram("raised-stack-overflow-fault-in-report");
    EXPECT_EQ(run.exitCode, 216);
    std::vector<Report> reports = parseReports(run.output);
    ASSERT_EQ(reports.size(), 2u) << run.output;
    EXPECT_EQ(reports[0].number, 202);
    const Report& second = reports[1];
    EXPECT_TRUE(second.complete);
    EXPECT_EQ(second.number, 216);
    EXPECT_IN_FUNCTION(second.location, false, "writeThroughNull");
    ASSERT_GE(second.trace.size(), 3u) << run.output;
    EXPECT_IN_FUNCTION(second.trace[0], true, "probeFlush");
    size_t size = second.trace.size();
    EXPECT_IN_FUNCTION(second.trace[size - 2], true, "haltWithError");
    EXPECT_EQ(second.trace[size - 1], reports[0].location);
    expectCleanProbes(parseProbes(run.errors));
}

// The walk itself faults on a record that cannot be read.
TEST_F(WindowsFaultTest, BrokenTraceEndsWithReport216FromTheWalk)
{
    ChildRun run = runFaultProgram("broken-trace");
    EXPECT_EQ(run.exitCode, 216);
    std::vector<Report> reports = parseReports(run.output);
    ASSERT_EQ(reports.size(), 2u) << run.output;
    EXPECT_EQ(reports[0].number, 101);
    EXPECT_EQ(reports[0].repeatedLocation, reports[0].location);
    EXPECT_TRUE(reports[0].trace.empty());
    const Report& second = reports[1];
    EXPECT_TRUE(second.complete);
    EXPECT_EQ(second.number, 216);
    EXPECT_IN_FUNCTION(second.location, false, "writeFrameTrace");
    ASSERT_GE(second.trace.size(), 4u);
    size_t size = second.trace.size();
    EXPECT_IN_FUNCTION(second.trace[size - 3], true, "haltWithError");
    EXPECT_IN_FUNCTION(second.trace[size - 2], true, "runBrokenTrace");
    EXPECT_IN_FUNCTION(second.trace[size - 1], true, outermostRoutine);
}

// The probe does see an allocation, so its zero counts above mean something.
TEST_F(WindowsFaultTest, ProbeCountsAnAllocationBeforeTheReport)
{
    ChildRun run = runFaultProgram("allocation");
    EXPECT_EQ(run.exitCode, 1);
    std::vector<Probe> probes = parseProbes(run.errors);
    ASSERT_FALSE(probes.empty());
    EXPECT_EQ(probes.back().allocations, 1u);
}

} // namespace
