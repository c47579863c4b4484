// What the fault tests read from a fault program's run besides its reports
// (the probe lines on standard error and the functions at the reported
// locations), and the checks shared by the fault programs of both systems.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support.h"

#define EXPECT_LOCATION_IN(addr2line, program, location, isReturnLocation, where)                  \
    do {                                                                                           \
        std::string found = describeLocation(addr2line, program, location, isReturnLocation);      \
        EXPECT_NE(found.find(where), std::string::npos)                                            \
            << "0x" << (location) << " is in " << found << "not in " << (where);                   \
    } while (0)

// The probe lines the fault program wrote while writing its report.
struct Probe {
    unsigned controlWord, statusWord, mxcsr, allocations;
};

// Skips the halt's plain-language lines, which haltMessages returns.
std::vector<Probe> parseProbes(const std::string& errors);
// The lines on standard error that start with "notavero: ", without their
// line ends.
std::vector<std::string> haltMessages(const std::string& errors);

// Nothing on the fault path allocates; the x87 control word is the start-up
// one throughout (reading back with reserved bit 6 set).
void expectCleanProbes(const std::vector<Probe>& probes);

// After a floating-point fault both units are reset, which clears the
// inexact flag that every routine sets; other faults leave it. A program
// whose start-up does not load MXCSR computes on x87 only and leaves MXCSR
// as the system set it.
void expectFloatingPointState(const std::vector<Probe>& probes, bool isFloatFault,
                              bool loadsMxcsr);

// A routine's name as a test name.
std::string testName(const std::string& routine);

// A fault program and the tool that resolves its code locations.
struct FaultProgram {
    std::vector<std::string> command; // the launcher, if any, then the program
    std::string path;
    std::string addr2line;
    std::string outermostFunction;    // where every walk ends
    bool loadsMxcsr = true;           // false for the i686 build, all x87

    // Runs the named routine with its report going to a file, in English
    // unless another locale is given.
    RunResult run(const std::string& routine, rlim_t stackLimit = 0,
                  const std::string& locale = "C.UTF-8") const;
};

#define EXPECT_IN_FUNCTION(program, location, isReturnLocation, function)                          \
    EXPECT_LOCATION_IN((program).addr2line, (program).path, location, isReturnLocation, function)

// A fault raised in a function called by its routine.
struct ReportedFault {
    const char* routine;
    int number;
    bool isFloatFault;
    const char* faultingFunction;
    const char* routineFunction;
};

void PrintTo(const ReportedFault& fault, std::ostream* out);

// The rows both systems report the same way, plus each system's own.
// INT_MIN / -1 is not among them: Linux reports it as a division by zero,
// Windows as an integer overflow.
std::vector<ReportedFault> reportedFaultsWith(const std::vector<ReportedFault>& own);

// Conditions that start-up masks on both systems, plus each system's own.
std::vector<const char*> maskedConditionsWith(const std::vector<const char*>& own);

// Checks for one complete report whose walk goes out through the routine,
// and a clean probe.
void expectReportedFault(const FaultProgram& program, const ReportedFault& fault);

// The halt's line for an access violation is in Italian for an Italian user.
void expectItalianFaultMessage(const FaultProgram& program);

// A masked condition: no fault, no report, no probe.
void expectEndsNormally(const FaultProgram& program, const char* routine);

// The stack-overflow report, its walk cut off after 257 recursion records.
void expectStackOverflowReport(const FaultProgram& program, const RunResult& run);

// A fault while writing a report: a second report, 216, after a first one
// with the given number.
void expectSecondReport(const RunResult& run, int firstNumber, std::vector<Report>& reports);

// The fault in the report of a null write, walked through the first halt.
void expectFaultInReport(const FaultProgram& program);

// A report whose walk faults on a record that cannot be read.
void expectBrokenTrace(const FaultProgram& program);

// The probe counts an allocation made before the report.
void expectAllocationCounted(const FaultProgram& program);
