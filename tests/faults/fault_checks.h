// What the fault tests read from a run of a fault program besides its
// reports (the probe lines on standard error and the functions at the
// reported locations) and the checks that hold for the fault programs of
// both systems.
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

// The probe lines that the fault program wrote while its report went out.
struct Probe {
    unsigned controlWord, statusWord, mxcsr, allocations;
};

// Skips the halt's plain-words lines, which haltMessages gives.
std::vector<Probe> parseProbes(const std::string& errors);
// The lines on standard error that start with "notavero: ", without their
// line ends.
std::vector<std::string> haltMessages(const std::string& errors);

// Nothing on the fault path allocates; the x87 control word is the start-up
// one throughout (reading back with reserved bit 6 set).
void expectCleanProbes(const std::vector<Probe>& probes);

// After a floating-point fault both units are reset, which clears the
// inexact flag that every routine leaves; other faults leave it. A program
// whose start-up does not load MXCSR computes on x87 alone and leaves
// MXCSR as the system set it.
void expectFloatingPointState(const std::vector<Probe>& probes, bool isFloatFault,
                              bool loadsMxcsr);

// A routine's name as a test name.
std::string testName(const std::string& routine);

// A fault program and what resolves its code locations.
struct FaultProgram {
    std::vector<std::string> command; // the launcher, if any, then the program
    std::string path;
    std::string addr2line;
    std::string outermostFunction;    // where every walk ends
    bool loadsMxcsr = true;           // false for the i686 build, all x87

    // Runs the routine of that name, its report going to a file, with the
    // user's language English unless another locale is named.
    RunResult run(const std::string& routine, rlim_t stackLimit = 0,
                  const std::string& locale = "C.UTF-8") const;
};

#define EXPECT_IN_FUNCTION(program, location, isReturnLocation, function)                          \
    EXPECT_LOCATION_IN((program).addr2line, (program).path, location, isReturnLocation, function)

// A fault raised in a function that its routine called.
struct ReportedFault {
    const char* routine;
    int number;
    bool isFloatFault;
    const char* faultingFunction;
    const char* routineFunction;
};

void PrintTo(const ReportedFault& fault, std::ostream* out);

// The rows that both systems report alike, to which each adds its own.
// INT_MIN / -1 is not among them: Linux reports it as a division by zero,
// Windows as an integer overflow.
std::vector<ReportedFault> reportedFaultsWith(const std::vector<ReportedFault>& own);

// Conditions that start-up masks on both systems, with each one's own.
std::vector<const char*> maskedConditionsWith(const std::vector<const char*>& own);

// One complete report, walked out through the routine, and a clean probe.
void expectReportedFault(const FaultProgram& program, const ReportedFault& fault);

// The halt's line for an access violation says so in Italian for an
// Italian user.
void expectItalianFaultMessage(const FaultProgram& program);

// A masked condition: no fault, no report, no probe.
void expectEndsNormally(const FaultProgram& program, const char* routine);

// The stack-overflow report, its walk cut at 257 records of the recursion.
void expectStackOverflowReport(const FaultProgram& program, const RunResult& run);

// A fault while a report was written: a second report, 216, after a first
// report with the given number.
void expectSecondReport(const RunResult& run, int firstNumber, std::vector<Report>& reports);

// The fault in the report of a null write, walked through the first halt.
void expectFaultInReport(const FaultProgram& program);

// The walk of a report faulting on a record that cannot be read.
void expectBrokenTrace(const FaultProgram& program);

// The probe counting an allocation made before the report.
void expectAllocationCounted(const FaultProgram& program);
