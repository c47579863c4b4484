// Shared by the tests: scratch folders and files, the program under test and
// how to run it, and parsing its reports.
#pragma once
#include <string>
#include <vector>

#include "child.h"
#include "reports.h"

struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// The three lines every listing starts with.
extern const std::string listingBanner;

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// The program under test: NOTAVERO_PROGRAM, with NOTAVERO_LAUNCHER in front
// if set (a Windows build under wine, for instance).
std::vector<std::string> programCommand();
bool programRunsUnderLauncher();
