/*
 * Runs a fault program in a child process and checks what it left behind: the exit code, the
 * reports on standard output, and the probe and message lines on standard error. FaultProgram::run
 * yields a RunResult; the expect functions pass its output to parseReports and its errors to
 * parseProbes and haltMessages, then resolve the reported locations to function names. Nothing is
 * kept between calls, so the checks can run in any order. The two list builders supply the
 * parameters for the tests of reported faults and of masked conditions.
 */
#include "fault_checks.h"

#include <cstdio>

RunResult FaultProgram::run(const std::string& routine, rlim_t stackLimit,
                            const std::string& locale) const
{
    std::vector<std::string> argv = command;
    argv.push_back(routine);
    RunOptions options;
    options.stackLimit = stackLimit;
    // LC_ALL outranks LANG and the other locale variables, so the language of the messages does
    // not depend on the machine that runs the tests.
    options.environment = {"LC_ALL=" + locale, "LANG=" + locale};
    options.timeoutSeconds = 30;
    return runIn(".", argv, options);
}

// Reads the same text as haltMessages but is the strict one of the two: a line that is neither a
// probe nor a halt message fails the test, while haltMessages passes over it. Only text ended by a
// line feed counts as a line.
std::vector<Probe> parseProbes(const std::string& errors)
{
    std::vector<Probe> probes;
    size_t start = 0;
    for (size_t end; (end = errors.find('\n', start)) != std::string::npos; start = end + 1) {
        Probe probe;
        std::string line = errors.substr(start, end - start);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (line.rfind("notavero: ", 0) == 0) continue;
        // All four numbers must convert: "probe cw=1332 sw=20 mxcsr=1920 allocations=0" gives 4
        // and is kept, but a line cut off after sw gives 2 and is a failure. The failure is not
        // fatal, so the remaining lines are still read.
        if (sscanf(line.c_str(), "probe cw=%x sw=%x mxcsr=%x allocations=%x", &probe.controlWord,
                   &probe.statusWord, &probe.mxcsr, &probe.allocations) == 4)
            probes.push_back(probe);
        else
            ADD_FAILURE() << "unexpected on standard error: " << line;
    }
    return probes;
}

std::vector<std::string> haltMessages(const std::string& errors)
{
    std::vector<std::string> messages;
    size_t start = 0;
    for (size_t end; (end = errors.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = errors.substr(start, end - start);
        // Messages may end in CR LF; without the CR they can be compared with exact text, as
        // expectItalianFaultMessage does.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("notavero: ", 0) == 0) messages.push_back(line);
    }
    return messages;
}

void expectCleanProbes(const std::vector<Probe>& probes)
{
    // An empty list would pass the loop with nothing checked.
    ASSERT_FALSE(probes.empty());
    for (const Probe& probe : probes) {
        EXPECT_EQ(probe.allocations, 0u);
        EXPECT_EQ(probe.controlWord & ~0x40u, 0x1332u);
    }
}

// An empty list passes unchecked here, so expectReportedFault calls expectCleanProbes on the same
// probes first.
void expectFloatingPointState(const std::vector<Probe>& probes, bool isFloatFault,
                              bool loadsMxcsr)
{
    // The system's MXCSR, every exception masked and no flag raised.
    unsigned mxcsr = 0x1F80;
    // Both values mask denormal, underflow and inexact results and let invalid, divide and
    // overflow trap. They differ by 0x20, the inexact flag, which is the same bit tested in the
    // x87 status word below.
    if (loadsMxcsr) mxcsr = isFloatFault ? 0x1900 : 0x1920;
    for (const Probe& probe : probes) {
        if (isFloatFault)
            EXPECT_EQ(probe.statusWord, 0u);
        else
            EXPECT_NE(probe.statusWord & 0x20, 0u);
        EXPECT_EQ(probe.mxcsr, mxcsr);
    }
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name: "null-write"
// becomes "null_write". The results must also differ from each other within a suite.
std::string testName(const std::string& routine)
{
    std::string name = routine;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReportedFault.
void PrintTo(const ReportedFault& fault, std::ostream* out) { *out << fault.routine; }

std::vector<ReportedFault> reportedFaultsWith(const std::vector<ReportedFault>& own)
{
    std::vector<ReportedFault> faults = {
        {"null-write", 216, false, "writeThroughNull", "runNullWrite"},
        {"read-only-write", 216, false, "writeReadOnly", "runReadOnlyWrite"},
        {"non-canonical", 216, false, "readNonCanonical", "runNonCanonical"},
        {"int-divide", 200, false, "divideIntByZero", "runIntDivide"},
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
    };
    // The rows hold bare pointers, so the strings in them must outlive the tests, as literals do.
    faults.insert(faults.end(), own.begin(), own.end());
    return faults;
}

std::vector<const char*> maskedConditionsWith(const std::vector<const char*>& own)
{
    // "sse-underflow" must end normally, while "sse-underflow-unmasked" in reportedFaultsWith must
    // report 206.
    std::vector<const char*> routines = {"sse-underflow", "sse-inexact", "x87-underflow",
                                         "x87-inexact"};
    routines.insert(routines.end(), own.begin(), own.end());
    return routines;
}

void expectReportedFault(const FaultProgram& program, const ReportedFault& fault)
{
    RunResult run = program.run(fault.routine);
    EXPECT_EQ(run.exitCode, fault.number);
    std::vector<Report> reports = parseReports(run.output);
    ASSERT_EQ(reports.size(), 1u) << run.output << run.errors;
    const Report& report = reports[0];
    EXPECT_TRUE(report.complete);
    EXPECT_EQ(report.number, fault.number);
    EXPECT_EQ(report.repeatedLocation, report.location);
    // False marks the address of the faulting instruction itself; true, used for the trace, marks
    // a return address, which lies just after its call.
    EXPECT_IN_FUNCTION(program, report.location, false, fault.faultingFunction);
    // Out through the caller to the main routine's caller, at whose null
    // link the walk ends.
    ASSERT_EQ(report.trace.size(), 2u) << run.output;
    EXPECT_IN_FUNCTION(program, report.trace[0], true, fault.routineFunction);
    EXPECT_IN_FUNCTION(program, report.trace[1], true, program.outermostFunction);

    std::vector<Probe> probes = parseProbes(run.errors);
    expectCleanProbes(probes);
    expectFloatingPointState(probes, fault.isFloatFault, program.loadsMxcsr);

    // After the report, one plain-language line naming the fault's number.
    std::vector<std::string> messages = haltMessages(run.errors);
    ASSERT_EQ(messages.size(), 1u) << run.errors;
    std::string expected = "notavero: internal error " + std::to_string(fault.number) + " (";
    EXPECT_EQ(messages[0].substr(0, expected.size()), expected);
    EXPECT_NE(messages[0].find("); please report it with the lines above"), std::string::npos)
        << messages[0];
    // Compares the last probe with the first message, so no probe may follow the message. With no
    // probe at all, rfind gives npos and the check fails too.
    EXPECT_LT(run.errors.rfind("probe"), run.errors.find("notavero: "));
}

void expectItalianFaultMessage(const FaultProgram& program)
{
    // The 0 is the default stack limit, written out only to reach the locale argument.
    RunResult run = program.run("null-write", 0, "it_IT.UTF-8");
    EXPECT_EQ(run.exitCode, 216);
    EXPECT_EQ(haltMessages(run.errors),
              std::vector<std::string>{"notavero: errore interno 216 (violazione di accesso); "
                                       "per favore segnalalo con le righe qui sopra"});
}

void expectEndsNormally(const FaultProgram& program, const char* routine)
{
    RunResult run = program.run(routine);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
}

// Takes a finished run so that the caller can choose the stack limit.
void expectStackOverflowReport(const FaultProgram& program, const RunResult& run)
{
    EXPECT_EQ(run.exitCode, 202);
    std::vector<Report> reports = parseReports(run.output);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].complete);
    EXPECT_EQ(reports[0].number, 202);
    EXPECT_EQ(reports[0].repeatedLocation, reports[0].location);
    EXPECT_IN_FUNCTION(program, reports[0].location, false, "recurse");
    // Output to a file: the walk stops after 257 records, all of them the
    // recursion's.
    ASSERT_EQ(reports[0].trace.size(), 257u);
    for (const std::string& location : {reports[0].trace.front(), reports[0].trace.back()})
        EXPECT_IN_FUNCTION(program, location, true, "recurse");
    expectCleanProbes(parseProbes(run.errors));
}

// A failed ASSERT returns only from this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE
// before they index the two reports. The exit code is that of the second report: a run that first
// reports 202 still ends with 216.
void expectSecondReport(const RunResult& run, int firstNumber, std::vector<Report>& reports)
{
    EXPECT_EQ(run.exitCode, 216);
    reports = parseReports(run.output);
    ASSERT_EQ(reports.size(), 2u) << run.output;
    EXPECT_EQ(reports[0].number, firstNumber);
    EXPECT_TRUE(reports[1].complete);
    EXPECT_EQ(reports[1].number, 216);
}

// The new report's walk goes out through the first halt, whose record has
// the first fault's address as return location and the faulting routine's
// record as link.
void expectFaultInReport(const FaultProgram& program)
{
    RunResult run = program.run("fault-in-report");
    std::vector<Report> reports;
    ASSERT_NO_FATAL_FAILURE(expectSecondReport(run, 216, reports));
    EXPECT_FALSE(reports[0].complete); // the probe faults at the first line
    const Report& second = reports[1];
    EXPECT_EQ(second.repeatedLocation, second.location);
    EXPECT_IN_FUNCTION(program, second.location, false, "writeThroughNull");
    ASSERT_GE(second.trace.size(), 6u) << run.output;
    EXPECT_IN_FUNCTION(program, second.trace[0], true, "probeFlush");
    // The outer records are counted from the end, as the number of inner ones is not fixed. With 6
    // records, haltWithError is at 2, the first fault's address at 3, the routine at 4 and the
    // outermost function at 5.
    size_t size = second.trace.size();
    EXPECT_IN_FUNCTION(program, second.trace[size - 4], true, "haltWithError");
    EXPECT_EQ(second.trace[size - 3], reports[0].location);
    EXPECT_IN_FUNCTION(program, second.trace[size - 2], true, "runFaultInReport");
    EXPECT_IN_FUNCTION(program, second.trace[size - 1], true, program.outermostFunction);
    expectCleanProbes(parseProbes(run.errors));
}

void expectBrokenTrace(const FaultProgram& program)
{
    RunResult run = program.run("broken-trace");
    std::vector<Report> reports;
    ASSERT_NO_FATAL_FAILURE(expectSecondReport(run, 101, reports));
    EXPECT_EQ(reports[0].repeatedLocation, reports[0].location);
    // The first walk faulted before it gave a single record.
    EXPECT_TRUE(reports[0].trace.empty());
    const Report& second = reports[1];
    EXPECT_IN_FUNCTION(program, second.location, false, "writeFrameTrace");
    ASSERT_GE(second.trace.size(), 4u);
    size_t size = second.trace.size();
    // The routine's record follows directly, with no fault address between as in
    // expectFaultInReport.
    EXPECT_IN_FUNCTION(program, second.trace[size - 3], true, "haltWithError");
    EXPECT_IN_FUNCTION(program, second.trace[size - 2], true, "runBrokenTrace");
    EXPECT_IN_FUNCTION(program, second.trace[size - 1], true, program.outermostFunction);
}

void expectAllocationCounted(const FaultProgram& program)
{
    RunResult run = program.run("allocation");
    EXPECT_EQ(run.exitCode, 1);
    std::vector<Probe> probes = parseProbes(run.errors);
    // Calling back() on an empty vector is undefined, so this must stop the check first.
    ASSERT_FALSE(probes.empty());
    EXPECT_EQ(probes.back().allocations, 1u);
}
