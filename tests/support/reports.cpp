/*
 * Turns a run's output into report records and looks up their code locations. Parsing first cuts
 * the text at CR LF, then walks the lines with the last record as its state: a header opens a
 * record, address lines fill it and an empty line completes it. Departures from the form are
 * recorded as test failures while parsing goes on.
 */
#include "reports.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

std::vector<Report> parseReports(const std::string& output)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(output.substr(start, end - start));
    // For "A\r\nB" start stops at 3 while the size is 4, so the check fails and "B" is left out.
    EXPECT_EQ(start, output.size()) << "every report line ends with CR LF";
    std::vector<Report> reports;
    for (const std::string& line : lines) {
        unsigned number;
        char location[9];
        if (sscanf(line.c_str(), "Runtime error %u at 0x%8[0-9A-F]", &number, location) == 2) {
            reports.emplace_back();
            reports.back().number = static_cast<int>(number);
            reports.back().location = location;
            // sscanf ignores trailing text and accepts leading zeros in the number; rebuilding the
            // line catches both.
            EXPECT_EQ(line, "Runtime error " + std::to_string(number) + " at 0x" + location);
        } else if (reports.empty() || reports.back().complete) {
            ADD_FAILURE() << "line outside a report: " << line;
        } else if (line.empty()) {
            reports.back().complete = true;
        } else {
            // Four characters of "  0x" plus eight digits.
            EXPECT_EQ(line.size(), 12u) << line;
            EXPECT_EQ(line.substr(0, 4), "  0x") << line;
            EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF", 4), std::string::npos) << line;
            Report& report = reports.back();
            if (report.repeatedLocation.empty()) report.repeatedLocation = line.substr(4);
            else report.trace.push_back(line.substr(4));
        }
    }
    return reports;
}

std::string describeLocation(const std::string& addr2line, const std::string& program,
                             const std::string& location, bool isReturnLocation)
{
    // A return address points just past its call, which may already belong to the next source
    // line: 00401005 is looked up as 401004.
    unsigned long address = std::stoul(location, nullptr, 16) - (isReturnLocation ? 1 : 0);
    char hex[32];
    snprintf(hex, sizeof hex, "%lx", address);
    std::string command = addr2line + " -f -i -C -e " + program + " " + hex;
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char line[4096];
    // Joins the tool's lines, so "main" and "a.c:5" become "main; a.c:5; ". If the tool cannot be
    // started, the text stays empty.
    while (pipe != nullptr && fgets(line, sizeof line, pipe) != nullptr)
        text += std::string(line, strcspn(line, "\n")) + "; ";
    if (pipe != nullptr) pclose(pipe);
    return text;
}
