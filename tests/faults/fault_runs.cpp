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

ChildRun runFaultProgram(const std::vector<std::string>& command, const std::string& routine,
                         rlim_t stackLimit)
{
    std::vector<std::string> arguments = command;
    arguments.push_back(routine);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int output = memfd_create("output", 0);
    int errors = memfd_create("errors", 0);
    pid_t child = fork();
    if (child == 0) {
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (stackLimit != 0) {
            struct rlimit stack = {stackLimit, stackLimit};
            setrlimit(RLIMIT_STACK, &stack);
        }
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(output, 1);
        dup2(errors, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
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

std::vector<Report> parseReports(const std::string& output)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(output.substr(start, end - start));
    EXPECT_EQ(start, output.size()) << "every report line ends with CR LF";
    std::vector<Report> reports;
    for (const std::string& line : lines) {
        unsigned number;
        char location[9];
        if (sscanf(line.c_str(), "Runtime error %u at 0x%8[0-9A-F]", &number, location) == 2) {
            reports.emplace_back();
            reports.back().number = static_cast<int>(number);
            reports.back().location = location;
            EXPECT_EQ(line, "Runtime error " + std::to_string(number) + " at 0x" + location);
        } else if (reports.empty() || reports.back().complete) {
            ADD_FAILURE() << "line outside a report: " << line;
        } else if (line.empty()) {
            reports.back().complete = true;
        } else {
            EXPECT_EQ(line.substr(0, 4), "  0x") << line;
            EXPECT_EQ(line.size(), 12u) << line;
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
    ASSERT_FALSE(probes.empty());
    for (const Probe& probe : probes) {
        EXPECT_EQ(probe.allocations, 0u);
        EXPECT_EQ(probe.controlWord & ~0x40u, 0x1332u);
    }
}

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

std::string testName(const std::string& routine)
{
    std::string name = routine;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}
