// Real processor faults, each made by the fault program in a child process
// and ended by the real fault layer: the exit, the report, the trace walk
// (resolved with addr2line on the fault program) and the floating-point
// state and allocations that the program's probe saw while reporting.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <signal.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

struct ChildRun {
    int exitCode = -1; // -1 when ended by a signal
    int signal = 0;
    std::string output;
    std::string errors;
};

std::string readAll(int file)
{
    std::string text;
    char buffer[4096];
    lseek(file, 0, SEEK_SET);
    for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    close(file);
    return text;
}

// Standard output and error go to files, so the report is not written to a
// character device and the trace walk may print up to 257 lines.
ChildRun runFaultProgram(const std::string& routine, rlim_t stackLimit = 0)
{
    int output = memfd_create("output", 0);
    int errors = memfd_create("errors", 0);
    pid_t child = fork();
    if (child == 0) {
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (stackLimit != 0) {
            struct rlimit stack = {stackLimit, stackLimit};
            setrlimit(RLIMIT_STACK, &stack);
        }
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(output, 1);
        dup2(errors, 2);
        execl(FAULT_PROGRAM, FAULT_PROGRAM, routine.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; waited++) {
        if (waited == 3000) { // 30 s
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        struct timespec pause = {0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
    ChildRun run;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.output = readAll(output);
    run.errors = readAll(errors);
    return run;
}

struct Report {
    int number = -1;
    std::string location;            // eight hex digits
    std::string repeatedLocation;    // the first trace line's digits
    std::vector<std::string> trace;  // the walk's lines, digits only
    bool complete = false;           // ends with the empty line
};

// The reports in the output, in order; a report cut short by a fault that
// started a new one ends at the next "Runtime error" line.
std::vector<Report> parseReports(const std::string& output)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(output.substr(start, end - start));
    EXPECT_EQ(start, output.size()) << "every report line ends with CR LF";
    std::vector<Report> reports;
    for (const std::string& line : lines) {
        unsigned number;
        char location[9];
        if (sscanf(line.c_str(), "Runtime error %u at 0x%8[0-9A-F]", &number, location) == 2) {
            reports.emplace_back();
            reports.back().number = static_cast<int>(number);
            reports.back().location = location;
            EXPECT_EQ(line, "Runtime error " + std::to_string(number) + " at 0x" + location);
        } else if (reports.empty() || reports.back().complete) {
            ADD_FAILURE() << "line outside a report: " << line;
        } else if (line.empty()) {
            reports.back().complete = true;
        } else {
            EXPECT_EQ(line.substr(0, 4), "  0x") << line;
            EXPECT_EQ(line.size(), 12u) << line;
            Report& report = reports.back();
            if (report.repeatedLocation.empty()) report.repeatedLocation = line.substr(4);
            else report.trace.push_back(line.substr(4));
        }
    }
    return reports;
}

// The functions, inlined ones included, at each code location of the fault
// program. A return location is looked up one byte back, in its call.
std::vector<std::string> functionsAt(const std::string& location, bool isReturnLocation)
{
    unsigned long address = std::stoul(location, nullptr, 16) - (isReturnLocation ? 1 : 0);
    char hex[32];
    snprintf(hex, sizeof hex, "%lx", address);
    std::string command = std::string("addr2line -f -i -C -e " FAULT_PROGRAM " ") + hex;
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::string> names;
    char line[4096];
    for (int i = 0; fgets(line, sizeof line, pipe) != nullptr; i++)
        if (i % 2 == 0) names.push_back(std::string(line, strcspn(line, "\n")));
    pclose(pipe);
    return names;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) text += name + "; ";
    return text;
}

#define EXPECT_IN_FUNCTION(location, isReturnLocation, function)                                   \
    do {                                                                                           \
        std::string names = joined(functionsAt(location, isReturnLocation));                       \
        EXPECT_NE(names.find(function), std::string::npos)                                         \
            << "0x" << (location) << " is in " << names << "not in " << (function);               \
    } while (0)

// The probe lines that the fault program wrote while its report went out.
struct Probe {
    unsigned controlWord, statusWord, mxcsr, allocations;
};

std::vector<Probe> parseProbes(const std::string& errors)
{
    std::vector<Probe> probes;
    size_t start = 0;
    for (size_t end; (end = errors.find('\n', start)) != std::string::npos; start = end + 1) {
        Probe probe;
        std::string line = errors.substr(start, end - start);
        if (sscanf(line.c_str(), "probe cw=%x sw=%x mxcsr=%x allocations=%x", &probe.controlWord,
                   &probe.statusWord, &probe.mxcsr, &probe.allocations) == 4)
            probes.push_back(probe);
        else
            ADD_FAILURE() << "unexpected on standard error: " << line;
    }
    return probes;
}

// Nothing on the fault path allocates; the x87 control word is the start-up
// one throughout (reading back with reserved bit 6 set).
void expectCleanProbes(const std::vector<Probe>& probes)
{
    ASSERT_FALSE(probes.empty());
    for (const Probe& probe : probes) {
        EXPECT_EQ(probe.allocations, 0u);
        EXPECT_EQ(probe.controlWord & ~0x40u, 0x1332u);
    }
}

std::string testName(const std::string& routine)
{
    std::string name = routine;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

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
    for (const Probe& probe : probes) {
        // The routine left an inexact flag in both units: only the reset
        // after a floating-point fault clears it.
        if (fault.isFloatFault) {
            EXPECT_EQ(probe.statusWord, 0u);
            EXPECT_EQ(probe.mxcsr, 0x1900u);
        } else {
            EXPECT_NE(probe.statusWord & 0x20, 0u);
            EXPECT_EQ(probe.mxcsr, 0x1920u);
        }
    }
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
