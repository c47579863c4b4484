/*
 * Runs a fault program as a child process, once per routine name, and turns what it leaves behind
 * into values that tests can check. Standard output is split into error reports and standard error
 * into probe lines, so one run shows both what was reported and the processor state while it was
 * written. The expect functions combine the two for one outcome each, such as a single report, a
 * normal end or a second fault during a report. Code addresses are checked by function name
 * through addr2line, which keeps the expectations independent of where the code is loaded in the
 * program file.
 */
#include "fault_runs.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// Takes over the descriptor and closes it. The seek is needed because the child's copies share the
// file offset, which its writes have left at the end.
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

} // namespace

// A stackLimit of 0 keeps the inherited limit. An exit code of 127 in the result means that the
// program could not be started.
ChildRun runFaultProgram(const std::vector<std::string>& command, const std::string& routine,
                         rlim_t stackLimit)
{
    std::vector<std::string> arguments = command;
    arguments.push_back(routine);
    // These pointers lead into the strings of arguments, which must not change or go away before
    // execv.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Files in memory, unlike pipes, never fill up and block the child, so the parent can wait for
    // its end first and read afterwards.
    int output = memfd_create("output", 0);
    int errors = memfd_create("errors", 0);
    pid_t child = fork();
    if (child == 0) {
        // Many runs may end by a signal on purpose; this keeps them from leaving core files.
        // Limits set here survive execv.
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // Set before execv, so that the new program's stack grows under this limit from the start.
        if (stackLimit != 0) {
            struct rlimit stack = {stackLimit, stackLimit};
            setrlimit(RLIMIT_STACK, &stack);
        }
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(output, 1);
        dup2(errors, 2);
        execv(argv[0], argv.data());
        // Skips the exit handlers and stdio buffers copied from the parent, which would otherwise
        // run or be written twice.
        _exit(127);
    }
    int status = 0;
    // Polls every 10 ms while waitpid returns 0, so 3000 rounds make the 30 seconds. A child that
    // hangs is killed and reaped, and then shows up with SIGKILL as its signal.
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

// A report is a heading, the same location again on a line of its own, the trace lines, and an
// empty line that completes it. A heading starts a new report even when the one before is
// incomplete, which is how a fault during a report appears.
std::vector<Report> parseReports(const std::string& output)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(output.substr(start, end - start));
    // After the loop, start is just past the last CR LF, so any difference is an unfinished last
    // line.
    EXPECT_EQ(start, output.size()) << "every report line ends with CR LF";
    std::vector<Report> reports;
    for (const std::string& line : lines) {
        unsigned number;
        char location[9];
        if (sscanf(line.c_str(), "Runtime error %u at 0x%8[0-9A-F]", &number, location) == 2) {
            reports.emplace_back();
            reports.back().number = static_cast<int>(number);
            reports.back().location = location;
            // sscanf ignores text after the location and accepts extra spaces or leading zeros in
            // the number; comparing with the rebuilt line catches these.
            EXPECT_EQ(line, "Runtime error " + std::to_string(number) + " at 0x" + location);
        } else if (reports.empty() || reports.back().complete) {
            ADD_FAILURE() << "line outside a report: " << line;
        } else if (line.empty()) {
            reports.back().complete = true;
        } else {
            EXPECT_EQ(line.substr(0, 4), "  0x") << line;
            // Two spaces, 0x and eight digits make 12; the location kept is what follows the first
            // four characters.
            EXPECT_EQ(line.size(), 12u) << line;
            Report& report = reports.back();
            if (report.repeatedLocation.empty()) report.repeatedLocation = line.substr(4);
            else report.trace.push_back(line.substr(4));
        }
    }
    return reports;
}

// A return location is the instruction after the call, which may belong to another line or even
// another function. One byte less falls inside the call: 00401005 is looked up as 401004. The
// lines of the answer, with any inlined callers, are joined with "; ".
std::string describeLocation(const std::string& addr2line, const std::string& program,
                             const std::string& location, bool isReturnLocation)
{
    unsigned long address = std::stoul(location, nullptr, 16) - (isReturnLocation ? 1 : 0);
    char hex[32];
    snprintf(hex, sizeof hex, "%lx", address);
    std::string command = addr2line + " -f -i -C -e " + program + " " + hex;
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char line[4096];
    while (fgets(line, sizeof line, pipe) != nullptr)
        text += std::string(line, strcspn(line, "\n")) + "; ";
    pclose(pipe);
    return text;
}

// Anything on standard error that is not a full probe line fails the test, so stray messages
// cannot go unnoticed.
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

void expectCleanProbes(const std::vector<Probe>& probes)
{
    // Without this, a run that wrote no probes would pass the loop unchecked.
    ASSERT_FALSE(probes.empty());
    for (const Probe& probe : probes) {
        EXPECT_EQ(probe.allocations, 0u);
        // Bit 6 is left out of the comparison, so both 0x1332 and 0x1372 pass.
        EXPECT_EQ(probe.controlWord & ~0x40u, 0x1332u);
    }
}

// The inexact divisions in begin() leave flag 0x20 set in both units. Only the reset after a
// floating-point fault clears it, hence 0x1900 after such a fault and 0x1920 after others. An
// empty list passes here; expectCleanProbes rejects it.
void expectFloatingPointState(const std::vector<Probe>& probes, bool isFloatFault)
{
    for (const Probe& probe : probes) {
        if (isFloatFault) {
            EXPECT_EQ(probe.statusWord, 0u);
            EXPECT_EQ(probe.mxcsr, 0x1900u);
        } else {
            EXPECT_NE(probe.statusWord & 0x20, 0u);
            EXPECT_EQ(probe.mxcsr, 0x1920u);
        }
    }
}

// GoogleTest does not accept hyphens in parameter names: "sse-divide" becomes "sse_divide".
std::string testName(const std::string& routine)
{
    std::string name = routine;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

// GoogleTest finds this by its name and argument type, and shows the routine instead of the bytes
// of the struct.
void PrintTo(const ReportedFault& fault, std::ostream* out) { *out << fault.routine; }

// Each entry gives the argument, the expected error number, whether floating-point state is reset,
// the function that faults and the routine that calls it. The number is also the expected exit
// code.
std::vector<ReportedFault> reportedFaultsWith(const std::vector<ReportedFault>& own)
{
    std::vector<ReportedFault> faults = {
        {"null-write", 216, false, "writeThroughNull", "runNullWrite"},
        {"read-only-write", 216, false, "writeReadOnly", "runReadOnlyWrite"},
        {"non-canonical", 216, false, "readNonCanonical", "runNonCanonical"},
        {"int-divide", 200, false, "divideIntByZero", "runIntDivide"},
        // Also under wine 8, which raises EXCEPTION_INT_DIVIDE_BY_ZERO here;
        // Windows raises EXCEPTION_INT_OVERFLOW, 215.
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
    };
    faults.insert(faults.end(), own.begin(), own.end());
    return faults;
}

// Here the arithmetic simply delivers a result, because start-up masks the condition, and the
// routine goes on to endProgram.
std::vector<const char*> maskedConditionsWith(const std::vector<const char*>& own)
{
    std::vector<const char*> routines = {"sse-underflow", "sse-inexact", "x87-underflow",
                                         "x87-inexact"};
    routines.insert(routines.end(), own.begin(), own.end());
    return routines;
}

void expectReportedFault(const FaultProgram& program, const ReportedFault& fault)
{
    ChildRun run = program.run(fault.routine);
    EXPECT_EQ(run.exitCode, fault.number);
    std::vector<Report> reports = parseReports(run.output);
    ASSERT_EQ(reports.size(), 1u) << run.output << run.errors;
    const Report& report = reports[0];
    EXPECT_TRUE(report.complete);
    EXPECT_EQ(report.number, fault.number);
    EXPECT_EQ(report.repeatedLocation, report.location);
    // The fault's location is the faulting instruction itself, so it is looked up unchanged; the
    // trace holds return locations. For null-write these lead from writeThroughNull to
    // runNullWrite and then the outermost function.
    EXPECT_IN_FUNCTION(program, report.location, false, fault.faultingFunction);
    // Out through the caller to the main routine's caller, where the walk
    // ends at the null link.
    ASSERT_EQ(report.trace.size(), 2u) << run.output;
    EXPECT_IN_FUNCTION(program, report.trace[0], true, fault.routineFunction);
    EXPECT_IN_FUNCTION(program, report.trace[1], true, program.outermostFunction);

    std::vector<Probe> probes = parseProbes(run.errors);
    expectCleanProbes(probes);
    expectFloatingPointState(probes, fault.isFloatFault);
}

void expectEndsNormally(const FaultProgram& program, const char* routine)
{
    ChildRun run = program.run(routine);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    // An empty standard error also shows that no report line was flushed, since each flush writes
    // a probe line.
    EXPECT_EQ(run.errors, "");
}

// Takes a finished run, so the caller decides the routine and the stack limit.
void expectStackOverflowReport(const FaultProgram& program, const ChildRun& run)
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
    // The two ends are enough: recurse calls only itself, so the records between them are its own
    // too.
    for (const std::string& location : {reports[0].trace.front(), reports[0].trace.back()})
        EXPECT_IN_FUNCTION(program, location, true, "recurse");
    expectCleanProbes(parseProbes(run.errors));
}

// Returns the reports through a parameter because ASSERT macros need a void function. Callers wrap
// it in ASSERT_NO_FATAL_FAILURE before they index the two reports. The exit code is the second
// error's, even where the first number is 101.
void expectSecondReport(const ChildRun& run, int firstNumber, std::vector<Report>& reports)
{
    EXPECT_EQ(run.exitCode, 216);
    reports = parseReports(run.output);
    ASSERT_EQ(reports.size(), 2u) << run.output;
    EXPECT_EQ(reports[0].number, firstNumber);
    EXPECT_TRUE(reports[1].complete);
    EXPECT_EQ(reports[1].number, 216);
}

// The new report's walk goes out through the first halt, whose record holds
// the first fault's address as return location and the faulting routine's
// record as link.
void expectFaultInReport(const FaultProgram& program)
{
    ChildRun run = program.run("fault-in-report");
    std::vector<Report> reports;
    ASSERT_NO_FATAL_FAILURE(expectSecondReport(run, 216, reports));
    EXPECT_FALSE(reports[0].complete); // the probe faults at the first line
    const Report& second = reports[1];
    EXPECT_EQ(second.repeatedLocation, second.location);
    EXPECT_IN_FUNCTION(program, second.location, false, "writeThroughNull");
    // The number of records between probeFlush and the first halt is not fixed, so the outer four
    // are counted from the end. With six records, only index 1 goes unchecked.
    ASSERT_GE(second.trace.size(), 6u) << run.output;
    EXPECT_IN_FUNCTION(program, second.trace[0], true, "probeFlush");
    size_t size = second.trace.size();
    EXPECT_IN_FUNCTION(program, second.trace[size - 4], true, "haltWithError");
    EXPECT_EQ(second.trace[size - 3], reports[0].location);
    EXPECT_IN_FUNCTION(program, second.trace[size - 2], true, "runFaultInReport");
    EXPECT_IN_FUNCTION(program, second.trace[size - 1], true, program.outermostFunction);
    expectCleanProbes(parseProbes(run.errors));
}

// The routine passes an unreadable frame record to haltWithError. The first report therefore gets
// as far as its repeated location, and the walk faults before it writes any trace line.
void expectBrokenTrace(const FaultProgram& program)
{
    ChildRun run = program.run("broken-trace");
    std::vector<Report> reports;
    ASSERT_NO_FATAL_FAILURE(expectSecondReport(run, 101, reports));
    EXPECT_EQ(reports[0].repeatedLocation, reports[0].location);
    EXPECT_TRUE(reports[0].trace.empty());
    const Report& second = reports[1];
    EXPECT_IN_FUNCTION(program, second.location, false, "writeFrameTrace");
    ASSERT_GE(second.trace.size(), 4u);
    size_t size = second.trace.size();
    EXPECT_IN_FUNCTION(program, second.trace[size - 3], true, "haltWithError");
    EXPECT_IN_FUNCTION(program, second.trace[size - 2], true, "runBrokenTrace");
    EXPECT_IN_FUNCTION(program, second.trace[size - 1], true, program.outermostFunction);
}

// Guards the zero checks in expectCleanProbes, which would also pass if the counter never moved.
// begin() clears it and the routine's one malloc must bring it to 1.
void expectAllocationCounted(const FaultProgram& program)
{
    ChildRun run = program.run("allocation");
    EXPECT_EQ(run.exitCode, 1);
    std::vector<Probe> probes = parseProbes(run.errors);
    ASSERT_FALSE(probes.empty());
    EXPECT_EQ(probes.back().allocations, 1u);
}
