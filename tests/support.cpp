/*
 * Gives tests scratch folders, byte-exact file access and child processes run with captured
 * output. Both ways of starting a child fork, wire up pipes and hand over to the same exec step.
 * One drains the output until it ends or time runs out and then reaps the child; the other returns
 * after the first line and leaves the child to be reaped by a later release call. The command to
 * run comes from environment variables, and captured text can be split into lines that are checked
 * for CR LF.
 */
#include "support.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Compared byte for byte, CR LF included: 45 + 38 + 45 = 128 bytes.
const std::string listingBanner = std::string(43, '=') +
                                  "\r\nNotavero v1.0 - the Notavero authors\r\n" +
                                  std::string(43, '=') + "\r\n";

ScratchDir::ScratchDir()
{
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/notavero-test-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable copy with its own
    // terminating zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = buffer.data();
}

ScratchDir::~ScratchDir()
{
    // FTW_DEPTH visits a folder after its contents, so remove() finds it empty. FTW_PHYS keeps the
    // walk from following symbolic links: the link goes, its target stays.
    nftw(
        path.c_str(),
        [](const char* name, const struct stat*, int, struct FTW*) { return remove(name); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // A failed open also ends up here, because it leaves the stream in a failed state.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    text << in.rdbuf();
    return text.str();
}

bool fileExists(const std::string& path)
{
    struct stat status;
    // lstat does not follow links, so a dangling symbolic link counts as existing, and so does a
    // folder.
    return lstat(path.c_str(), &status) == 0;
}

namespace {

// In a forked child: runs the program in the folder, or exits 120 if the
// folder cannot be entered and 121 if the program cannot be started.
[[noreturn]] void execIn(const std::string& folder, const std::vector<std::string>& argv)
{
    // _exit skips the exit handlers and stdio buffers inherited from the test process, which would
    // otherwise run or be flushed twice.
    if (chdir(folder.c_str()) != 0) _exit(120);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, and a relative args[0] is resolved after the chdir above. It
    // returns only on failure.
    execv(args[0], args.data());
    _exit(121);
}

} // namespace

RunResult runIn(const std::string& folder, const std::vector<std::string>& argv,
                const RunOptions& options)
{
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        if (options.closeStandardOutput) close(1);
        else dup2(out[1], 1);
        // The copy on descriptor 1 is enough. With standard output closed, no write end is left in
        // the child, so the parent's read sees the end at once.
        close(out[0]);
        close(out[1]);
        execIn(folder, argv);
    }
    // While the parent held this write end, read would never report the end of the output.
    close(out[1]);
    RunResult result;
    time_t deadline = time(nullptr) + options.timeoutSeconds;
    char buffer[4096];
    for (;;) {
        struct pollfd wait = {out[0], POLLIN, 0};
        // Waking at least once a second lets the deadline be checked even when the child prints
        // nothing.
        int ready = poll(&wait, 1, 1000);
        if (ready > 0) {
            ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got <= 0) break;
            result.output.append(buffer, static_cast<size_t>(got));
        }
        // Whole seconds: started at 100 with a timeout of 60, the child is killed once the clock
        // shows 161.
        if (time(nullptr) > deadline) {
            kill(child, SIGKILL);
            break;
        }
    }
    close(out[0]);
    int status = 0;
    // A child that closed its output may still be running.
    while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
    }
    // Just one of these applies; after the kill above, exitCode stays -1 and signal is SIGKILL.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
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
        // dup2 clears close-on-exec on the copies, so descriptors 0 and 1 survive the exec while
        // the pipe's originals close.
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
    while (text.find('\n') == std::string::npos && time(nullptr) <= deadline) {
        struct pollfd wait = {out[0], POLLIN, 0};
        if (poll(&wait, 1, 1000) <= 0) continue;
        char buffer[256];
        ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(out[0]);
    // Without a line end the search gives npos and the whole text is kept; "ready\r\n" gives
    // "ready".
    child.firstLine = text.substr(0, text.find_first_of("\r\n"));
    return child;
}

int releaseHeldChild(HeldChild& child)
{
    // Closing the pipe is the signal to finish: a child reading its input sees the end. Setting -1
    // keeps a second call from closing a descriptor number reused since.
    if (child.input >= 0) close(child.input);
    child.input = -1;
    int status = 0;
    // WNOHANG returns 0 while the child still runs, so each round is one 10 ms wait.
    for (int waited = 0; waitpid(child.pid, &status, WNOHANG) == 0; waited++) {
        if (waited == 3000) { // 30 s
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> programCommand()
{
    std::vector<std::string> command;
    const char* launcher = getenv("NOTAVERO_LAUNCHER");
    // An empty variable counts as unset; programRunsUnderLauncher must apply the same test.
    if (launcher != nullptr && launcher[0] != 0) command.push_back(launcher);
    const char* program = getenv("NOTAVERO_PROGRAM");
    command.push_back(program != nullptr ? program : NOTAVERO_DEFAULT_PROGRAM);
    return command;
}

bool programRunsUnderLauncher()
{
    const char* launcher = getenv("NOTAVERO_LAUNCHER");
    return launcher != nullptr && launcher[0] != 0;
}

std::vector<std::string> reportLines(const std::string& output, bool* allEndCrLf)
{
    std::vector<std::string> lines;
    *allEndCrLf = true;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            *allEndCrLf = false;
            lines.push_back(output.substr(start));
            break;
        }
        // The end == start test comes first so that output[end - 1] never reaches before the
        // current line. "A\r\nB\n" gives "A" and "B" and clears the flag at "B".
        if (end == start || output[end - 1] != '\r') *allEndCrLf = false;
        size_t textEnd = end > start && output[end - 1] == '\r' ? end - 1 : end;
        lines.push_back(output.substr(start, textEnd - start));
        start = end + 1;
    }
    return lines;
}
