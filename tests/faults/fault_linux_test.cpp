// Real processor faults, each made by the fault program in a child process
// and handled by the real fault layer: the exit, the report, the trace walk
// (resolved with addr2line on the fault program) and the floating-point
// state and allocations the program's probe saw while reporting.
#include <cstring>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "fault_checks.h"

namespace {

const FaultProgram program = {{FAULT_PROGRAM}, FAULT_PROGRAM, "addr2line", "callWithNullFrame"};

class ReportedFaultTest : public testing::TestWithParam<ReportedFault> {};

TEST_P(ReportedFaultTest, EndsWithItsReportAndExitCode)
{
    expectReportedFault(program, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Faults, ReportedFaultTest,
                         testing::ValuesIn(reportedFaultsWith({
                             {"bus-error", 217, false, "readPastMappedFile", "runBusError"},
                             // The kernel sends FPE_INTDIV for it.
                             {"int-min-divide", 200, false, "divideIntMinByMinusOne",
                              "runIntMinDivide"},
                         })),
                         [](const auto& info) { return testName(info.param.routine); });

TEST(FaultMessageTest, InItalianForAnItalianUser) { expectItalianFaultMessage(program); }

// Underflow and inexact results are masked at start-up: no fault.
class MaskedConditionTest : public testing::TestWithParam<const char*> {};

TEST_P(MaskedConditionTest, EndsNormally) { expectEndsNormally(program, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Faults, MaskedConditionTest, testing::ValuesIn(maskedConditionsWith({})),
                         [](const auto& info) { return testName(info.param); });

// Declined: the system's default handling, killed by the signal, no report.
struct DeclinedFault {
    const char* routine;
    int signal;
};

void PrintTo(const DeclinedFault& fault, std::ostream* out) { *out << fault.routine; }

class DeclinedFaultTest : public testing::TestWithParam<DeclinedFault> {};

TEST_P(DeclinedFaultTest, DiesByItsSignalWithoutReport)
{
    RunResult run = program.run(GetParam().routine);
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
        expectStackOverflowReport(program, program.run("stack-overflow", limit));
    }
}

// A fault while writing a report is raised as a new run-time error.
TEST(FaultInReportTest, StartsANewReportThatWalksThroughTheFirstHalt)
{
    expectFaultInReport(program);
}

// After a stack overflow the halt runs on a reserve stack; a fault in its
// report walks from there back into the overflowed stack.
TEST(FaultInReportTest, AfterStackOverflowWalksBackIntoTheOverflowedStack)
{
    RunResult run = program.run("stack-overflow-fault-in-report", rlim_t{1} << 20);
    std::vector<Report> reports;
    ASSERT_NO_FATAL_FAILURE(expectSecondReport(run, 202, reports));
    const Report& second = reports[1];
    ASSERT_EQ(second.trace.size(), 257u);
    size_t first = 0;
    while (first < second.trace.size() && second.trace[first] != reports[0].location) first++;
    ASSERT_LT(first + 1, second.trace.size()) << "the overflow's location is in the walk";
    EXPECT_IN_FUNCTION(program, second.trace[first - 1], true, "haltWithError");
    EXPECT_IN_FUNCTION(program, second.trace[first + 1], true, "recurse");
    expectCleanProbes(parseProbes(run.errors));
}

// The walk itself faults on a record that cannot be read.
TEST(FaultInReportTest, BrokenTraceEndsWithReport216FromTheWalk) { expectBrokenTrace(program); }

// The probe does see an allocation, so the zero counts above are meaningful.
TEST(AllocationProbeTest, CountsAnAllocationBeforeTheReport) { expectAllocationCounted(program); }

// The listing a fault program writes before it halts: since the halt
// pushes its block, it holds all that its stream wrote.
std::string listingOfFaultProgram()
{
    std::string listing;
    for (int i = 0; i < 500; i++) listing += std::string(200, char('a' + i % 26));
    return listing;
}

RunResult runInScratch(const ScratchDir& dir, const char* routine)
{
    std::vector<std::string> argv = program.command;
    argv.push_back(routine);
    RunOptions options;
    options.timeoutSeconds = 30;
    return runIn(dir.path, argv, options);
}

TEST(HaltedListingTest, AFaultLeavesAllTheStreamWroteOut)
{
    ScratchDir dir;
    RunResult run = runInScratch(dir, "listing-then-fault");
    EXPECT_EQ(run.exitCode, 216);
    EXPECT_EQ(parseReports(run.output).size(), 1u);
    EXPECT_EQ(readFile(dir.file("Notavero.txt")), listingOfFaultProgram().substr(0, 100000 - 160));
}

TEST(HaltedListingTest, AFaultInThePushStillEndsWithItsReport)
{
    ScratchDir dir;
    RunResult run = runInScratch(dir, "fault-in-block-push");
    EXPECT_EQ(run.exitCode, 216);
    std::vector<Report> reports = parseReports(run.output);
    ASSERT_EQ(reports.size(), 1u) << "the first halt's report comes after the push";
    EXPECT_TRUE(reports[0].complete);
    EXPECT_IN_FUNCTION(program, reports[0].location, false, "writeThroughNull");
    bool throughPush = false;
    for (const std::string& location : reports[0].trace)
        throughPush |= describeLocation(program.addr2line, program.path, location, true)
                           .find("pushFileBlocksAtHalt") != std::string::npos;
    EXPECT_TRUE(throughPush) << "the second fault came from the push";
    EXPECT_EQ(readFile(dir.file("Notavero.txt")), listingOfFaultProgram().substr(0, 64 * 1024))
        << "the block that went out before the halt stays";
}

} // namespace
