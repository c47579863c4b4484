#include "child.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// In a forked child: runs the program in the folder, or exits 120 if the
// folder cannot be entered and 121 if the program cannot be started.
[[noreturn]] void execIn(const std::string& folder, const std::vector<std::string>& argv)
{
    if (chdir(folder.c_str()) != 0) _exit(120);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(121);
}

// Returns the child's wait status once it has ended; kills it if it
// outlives the timeout.
int waitForExit(pid_t child, int timeoutSeconds)
{
    int status = 0;
    // The monotonic clock is unaffected by changes to the system time.
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child || (ended == -1 && errno != EINTR)) return status;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Only whole seconds are compared: with a limit of 60 and a start at 5.9 s, the kill comes
        // once the clock reaches 66 s.
        if (now.tv_sec - start.tv_sec > timeoutSeconds) {
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
            }
            return status;
        }
        struct timespec pause = {0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
}

std::string readAll(int file)
{
    std::string text;
    char buffer[4096];
    // The child wrote through a duplicate of this descriptor, which shares its file offset, so the
    // offset now stands at the end of the output.
    lseek(file, 0, SEEK_SET);
    for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    close(file);
    return text;
}

RunResult runOnce(const std::string& folder, const std::vector<std::string>& argv, const RunOptions& options)
{
    int output = memfd_create("output", MFD_CLOEXEC);
    int errors = memfd_create("errors", MFD_CLOEXEC);
    if (output == -1 || errors == -1) throw std::runtime_error("memfd_create failed");
    pid_t child = fork();
    if (child == 0) {
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (options.stackLimit != 0) {
            struct rlimit stack = {options.stackLimit, options.stackLimit};
            setrlimit(RLIMIT_STACK, &stack);
        }
        const char* input = options.standardInput.empty() ? "/dev/null" : options.standardInput.c_str();
        if (options.closeStandardInput) close(0);
        else dup2(open(input, O_RDONLY), 0);
        for (const std::string& setting : options.environment) putenv(const_cast<char*>(setting.c_str()));
        if (options.closeStandardOutput) close(1);
        else if (!options.standardOutput.empty())
            dup2(open(options.standardOutput.c_str(), O_WRONLY | O_APPEND), 1);
        else dup2(output, 1);
        if (options.closeStandardError) close(2);
        else dup2(errors, 2);
        execIn(folder, argv);
    }
    int status = waitForExit(child, options.timeoutSeconds);
    RunResult run;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.output = readAll(output);
    run.errors = readAll(errors);
    return run;
}

// Returns true if a run under a launcher failed before the program began:
// wine now and then ends with 1 at once, printing nothing (three times in
// the test command's runs so far, each time in another test). The programs
// never end so: any status but 0 comes with a report or a message. Wine
// also ends so where it does not deliver a stack overflow; the run made
// again then ends the same way, and the test sees what it saw before.
bool launcherFailed(const std::vector<std::string>& argv, const RunOptions& options, const RunResult& run)
{
    // The launchers the tests are given: the program's, and the fault programs'.
    bool launched = false;
    for (const char* name : {"NOTAVERO_LAUNCHER", "FAULT_LAUNCHER"}) {
        const char* launcher = getenv(name);
        launched |= launcher != nullptr && launcher[0] != 0 && !argv.empty() && argv[0] == launcher;
    }
    if (!launched) return false;
    bool streamsSeen = !options.closeStandardOutput && !options.closeStandardError && options.standardOutput.empty();
    return streamsSeen && run.exitCode == 1 && run.output.empty() && run.errors.empty();
}

} // namespace

RunResult runIn(const std::string& folder, const std::vector<std::string>& argv, const RunOptions& options)
{
    RunResult run = runOnce(folder, argv, options);
    if (launcherFailed(argv, options, run)) {
        fprintf(stderr, "%s ended with 1 and printed nothing: run once more\n", argv[0].c_str());
        run = runOnce(folder, argv, options);
    }
    return run;
}


HeldChild startHeldChild(const std::string& folder, const std::vector<std::string>& argv,
                         int timeoutSeconds)
{
    // Close-on-exec, so that no other child keeps the held one's input open.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        execIn(folder, argv);
    }
    close(in[0]);
    close(out[1]);
    HeldChild child;
    child.pid = pid;
    child.input = in[1];
    std::string text;
    time_t deadline = time(nullptr) + timeoutSeconds;
    // Ends at the first line end, at the end of the output or at the deadline; the one-second poll
    // keeps the deadline checked.
    while (text.find('\n') == std::string::npos && time(nullptr) <= deadline) {
        struct pollfd wait = {out[0], POLLIN, 0};
        if (poll(&wait, 1, 1000) <= 0) continue;
        char buffer[256];
        ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(out[0]);
    child.firstLine = text.substr(0, text.find_first_of("\r\n"));
    return child;
}

int releaseHeldChild(HeldChild& child)
{
    if (child.input >= 0) close(child.input);
    // Marks the pipe as closed, so a repeated call does not close an unrelated descriptor.
    child.input = -1;
    int status = waitForExit(child.pid, 30);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
