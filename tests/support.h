// Scratch folders, files and child runs for the tests.
#pragma once
#include <string>
#include <vector>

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

struct RunResult {
    int exitCode = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string output; // standard output
};

struct RunOptions {
    bool closeStandardOutput = false;
    int timeoutSeconds = 60;
};

// Runs argv[0] with the given arguments in folder, standard input empty.
RunResult runIn(const std::string& folder, const std::vector<std::string>& argv,
                const RunOptions& options = {});

// A child started with a pipe on its standard input, still running.
struct HeldChild {
    int pid = -1;
    int input = -1;        // the pipe to its standard input
    std::string firstLine; // its first line of standard output, without the line end
};

// Starts argv[0] with the given arguments in folder and waits until it has
// written its first line (or ended, or the timeout passed).
HeldChild startHeldChild(const std::string& folder, const std::vector<std::string>& argv,
                         int timeoutSeconds = 60);
// Closes the child's standard input and waits for its exit code (-1 when
// ended by a signal).
int releaseHeldChild(HeldChild& child);

// The program under test: NOTAVERO_PROGRAM, with NOTAVERO_LAUNCHER in front
// when set (a Windows build under wine, for instance).
std::vector<std::string> programCommand();
bool programRunsUnderLauncher();

// Splits a report into its lines; each must end with CR LF.
std::vector<std::string> reportLines(const std::string& output, bool* allEndCrLf);
