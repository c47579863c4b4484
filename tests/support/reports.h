// The run-time error reports a run writes to standard output, and what
// addr2line prints for the code locations in them.
#pragma once
#include <string>
#include <vector>

struct Report {
    int number = -1;
    std::string location;           // eight hex digits
    std::string repeatedLocation;   // the first trace line's digits
    std::vector<std::string> trace; // the walk's lines, digits only
    bool complete = false;          // ends with the empty line
};

// Returns the reports in the output, in order; a report cut short by a fault
// that started a new one ends at the next "Runtime error" line. Any line not
// in report form, or not ending with CR LF, fails the test.
std::vector<Report> parseReports(const std::string& output);

// Returns what addr2line (the given tool) prints for a code location of the
// program: the functions, inlined ones included, each followed by its source
// file and line. A return location is looked up one byte back, in its call.
std::string describeLocation(const std::string& addr2line, const std::string& program,
                             const std::string& location, bool isReturnLocation);
