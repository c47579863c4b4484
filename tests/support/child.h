// Child processes for the tests: a run to completion, and a child kept
// running until the test releases it. Both start the program in a folder
// and give up on it after a timeout.
#pragma once
#include <string>
#include <sys/resource.h>
#include <vector>

struct RunResult {
    int exitCode = -1; // -1 if ended by a signal
    int signal = 0;
    std::string output; // standard output
    std::string errors; // standard error
};

struct RunOptions {
    bool closeStandardInput = false;
    bool closeStandardOutput = false;
    bool closeStandardError = false;
    rlim_t stackLimit = 0; // 0 leaves the limit as it is
    int timeoutSeconds = 60;
    std::vector<std::string> environment; // NAME=VALUE, set in the child
    std::string standardInput;            // a file to read; empty means /dev/null
    std::string standardOutput;           // a file to append to; empty means output
};

// Runs argv[0] with the given arguments in folder, standard input empty
// (or the named file) and no core file. Standard output and error go to
// files, so a report is not written to a character device and its trace
// walk may print up to 257 lines. A child that cannot enter the folder
// exits 120, one that cannot be started 121. A run under NOTAVERO_LAUNCHER
// or FAULT_LAUNCHER that ends with 1 and prints nothing, which only the
// launcher does, is made once more.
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
// Closes the child's standard input and waits for its exit code (-1 if
// ended by a signal).
int releaseHeldChild(HeldChild& child);
