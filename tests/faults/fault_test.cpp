// Real processor faults, each made by the fault program in a child process
// and ended by the real fault layer: the exit, the report, the trace walk
// (resolved with addr2line on the fault program) and the floating-point
// state and allocations that the program's probe saw while reporting.
#include <cstring>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "fault_runs.h"

namespace {

ChildRun runFaultProgram(const std::string& routine, rlim_t stackLimit = 0)
{
    return ::runFaultProgram({FAULT_PROGRAM}, routine, stackLimit);
}

#define EXPECT_IN_FUNCTION(location, isReturnLocation, function)                                   \
    EXPECT_LOCATION_IN("addr2line", FAULT_PROGRAM, location, isReturnLocation, function)

// A fault raised in a function that its routine called.
struct ReportedFault {
    const char* routine;
    int number;
    bool isFloatFault;
    const char* faultingFunction;
    const char* routineFunction;
};

void PrintTo(const ReportedFault& fault, std::ostream* out) { *out << fault.routine; }

class ReportedFaultTest : public testing::TestWithParam<ReportedFault> {};

TEST_P(ReportedFaultTest, EndsWithItsReportAndExitCode)
{
    const ReportedFault& fault = GetParam();
    ChildRun run = runFaultProgram(fault.routine);
    EXPECT_EQ(run.exitCode, fault.number);
    std::vector<Report> reports = parseReports(run.output);
    ASSERT_EQ(reports.size(), 1u) << run.output;
    const Report& report = reports[0];
    EXPECT_TRUE(report.complete);
    EXPECT_EQ(report.number, fault.number);
    EXPECT_EQ(report.repeatedLocation, report.location);
    EXPECT_IN_FUNCTION(report.location, false, fault.faultingFunction);
    // Out through the caller to the main routine's caller, where the walk
    // ends at the null link.
    ASSERT_EQ(report.trace.size(), 2u) << run.output;
    EXPECT_IN_FUNCTION(report.trace[0], true, fault.routineFunction);
    EXPECT_IN_FUNCTION(report.trace[1], true, "callWithNullFrame");

    std::vector<Probe> probes = parseProbes(run.errors);
    expectCleanProbes(probes);
    expectFloatingPointState(probes, fault.isFloatFault);
}

const ReportedFault reportedFaults[] = {
    {"null-write", 216, false, "writeThroughNull", "runNullWrite"},
    {"read-only-write", 216, false, "writeReadOnly", "runReadOnlyWrite"},
    {"non-canonical", 216, false, "readNonCanonical", "runNonCanonical"},
    {"int-divide", 200, false, "divideIntByZero", "runIntDivide"},
    {"int-min-divide", 200, false, "divideIntMinByMinusOne", "runIntMinDivide"},
    {"sse-divide", 200, true, "divideByZero", "runSseDivide"},
    {"sse-overflow", 205, true, "overflow", "runSseOverflow"},
    {"sse-invalid", 207, true, "invalidOperation", "runSseInvalid"},
    {"sse-underflow-unmasked", 206, true, "underflow", "runSseUnderflowUnmasked"},
    {"x87-divide", 200, true, "divideByZeroX87", "runX87Divide"},
    {"x87-overflow", 205, true, "overflowX87", "runX87Overflow"},
    {"x87-invalid", 207, true, "invalidOperationX87", "runX87Invalid"},
    {"illegal-instruction", 217, false, "illegalInstruction", "runIllegalInstruction"},
    {"halt", 217, false, "halt", "runHalt"},
    {"control-register", 217, false, "readControlRegister", "runControlRegister"},
    {"single-step", 217, false, "singleStep", "runSingleStep"},
    {"bus-error", 217, false, "readPastMappedFile", "runBusError"},
};

INSTANTIATE_TEST_SUITE_P(Faults, ReportedFaultTest, testing::ValuesIn(reportedFaults),
                         [](const auto& info) { return testName(info.param.routine); });

// Underflow and inexact results are masked at start-up: no fault.
class MaskedConditionTest : public testing::TestWithParam<const char*> {};

TEST_P(MaskedConditionTest, EndsNormally)
{
    ChildRun run = runFaultProgram(GetParam());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Faults, MaskedConditionTest,
                         testing::Values("sse-underflow", "sse-inexact", "x87-underflow",
                                         "x87-inexact"),
                         [](const auto& info) { return testName(info.param); });

// Declined: the system's own handling, death by the signal, no report.
struct DeclinedFault {
    const char* routine;
    int signal;
};

void PrintTo(const DeclinedFault& fault, std::ostream* out) { *out << fault.routine; }

class DeclinedFaultTest : public testing::TestWithParam<DeclinedFault> {};

TEST_P(DeclinedFaultTest, DiesByItsSignalWithoutReport)
{
    ChildRun run = runFaultProgram(GetParam().routine);
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_EQ(run.signal, GetParam().signal) << strsignal(run.signal);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
}

const DeclinedFault declinedFaults[] = {
    {"breakpoint", SIGTRAP},             // int3 has no row
    {"sse-inexact-unmasked", SIGFPE},    // nor an inexact result
    {"kill", SIGSEGV},                   // sent, not raised by the processor
    {"sigqueue", SIGFPE},
    {"tgkill", SIGILL},
    {"no-frame", SIGSEGV},               // frame pointer 0
    {"other-thread", SIGSEGV},           // not the start-up thread
};

INSTANTIATE_TEST_SUITE_P(Faults, DeclinedFaultTest, testing::ValuesIn(declinedFaults),
                         [](const auto& info) { return testName(info.param.routine); });

TEST(StackOverflowTest, EndsWithReport202UnderAStackLimit)
{
    for (rlim_t limit : {rlim_t{1} << 20, rlim_t{8} << 20}) {
        SCOPED_TRACE(limit);
        ChildRun run = runFaultProgram("stack-overflow", limit);
        EXPECT_EQ(run.exitCode, 202);
        std::vector<Report> reports = parseReports(run.output);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(reports[0].complete);
        EXPECT_EQ(reports[0].number, 202);
        EXPECT_EQ(reports[0].repeatedLocation, reports[0].location);
        EXPECT_IN_FUNCTION(reports[0].location, false, "recurse");
        // Output to a file: the walk stops after 257 records, all of them
        // the recursion's.
        ASSERT_EQ(reports[0].trace.size(), 257u);
        for (const std::string& location : {reports[0].trace.front(), reports[0].trace.back()})
            EXPECT_IN_FUNCTION(location, true, "recurse");
        expectCleanProbes(parseProbes(run.errors));
    }
}

// A fault while a report is written is raised as a new run-time error. The
// new report's walk goes out through the first halt, whose record holds
// the first fault's address as return location and the faulting routine's
// record as link.
TEST(FaultInReportTest, StartsANewReportThatWalksThroughTheFirstHalt)
{
    ChildRun run = runFaultProgram("fault-in-report");
    EXPECT_EQ(run.exitCode, 216);
    std::vector<Report> reports = parseReports(run.output);
    ASSERT_EQ(reports.size(), 2u) << run.output;
    EXPECT_FALSE(reports[0].complete); // the probe faults at the first line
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
    EXPECT_IN_FUNCTION(second.trace[size - 1], true, "callWithNullFrame");
    expectCleanProbes(parseProbes(run.errors));
}

// After a stack overflow the halt runs on a reserve stack; a fault in its
// report walks from there back into the overflowed stack.
TEST(FaultInReportTest, AfterStackOverflowWalksBackIntoTheOverflowedStack)
{
    ChildRun run = runFaultProgram("stack-overflow-fault-in-report", rlim_t{1} << 20);
    EXPECT_EQ(run.exitCode, 216);
    std::vector<Report> reports = parseReports(run.output);
    ASSERT_EQ(reports.size(), 2u) << run.output;
    EXPECT_EQ(reports[0].number, 202);
    const Report& second = reports[1];
    EXPECT_TRUE(second.complete);
    EXPECT_EQ(second.number, 216);
    ASSERT_EQ(second.trace.size(), 257u);
    size_t first = 0;
    while (first < second.trace.size() && second.trace[first] != reports[0].location) first++;
    ASSERT_LT(first + 1, second.trace.size()) << "the overflow's location is in the walk";
    EXPECT_IN_FUNCTION(second.trace[first - 1], true, "haltWithError");
    EXPECT_IN_FUNCTION(second.trace[first + 1], true, "recurse");
    expectCleanProbes(parseProbes(run.errors));
}

// The walk itself faults on a record that cannot be read.
TEST(FaultInReportTest, BrokenTraceEndsWithReport216FromTheWalk)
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
    EXPECT_IN_FUNCTION(second.trace[size - 1], true, "callWithNullFrame");
}

// The probe does see an allocation, so its zero counts above mean something.
TEST(AllocationProbeTest, CountsAnAllocationBeforeTheReport)
{
    ChildRun run = runFaultProgram("allocation");
    EXPECT_EQ(run.exitCode, 1);
    std::vector<Probe> probes = parseProbes(run.errors);
    ASSERT_FALSE(probes.empty());
    EXPECT_EQ(probes.back().allocations, 1u);
}

} // namespace
