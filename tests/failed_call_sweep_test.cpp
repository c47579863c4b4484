// Every system call of a whole run made to fail in turn. For each kind of
// call and error number, the Nth call of that kind fails, once, in a child
// that runs the whole program in a scratch folder; N goes up until the run
// makes fewer than N calls of that kind.
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "conversion/conversion.h"
#include "process/fault.h"
#include "process/runtime.h"
#include "streams/os_posix.h"
#include "support.h"

namespace {

enum CallKind { Open, Read, Write, Close, Fstat, Stat, Flock, LockRecord, Ftruncate, KindCount };
const char* const callNames[KindCount] = {"open",  "read",  "write",      "close",    "fstat",
                                          "stat",  "flock", "fcntl lock", "ftruncate"};

// How a run with the failed call must end.
enum class Outcome {
    Halts,     // the report and the number for the error
    Completes, // the complete listing, as if nothing had failed
    Either,    // one of the two: not every call of the kind matters
};

struct SweepCase {
    CallKind kind;
    int error;
    Outcome outcome;
};

const SweepCase sweepCases[] = {
    {Open, EIO, Outcome::Halts},
    {Open, EACCES, Outcome::Halts},
    {Open, ENOSPC, Outcome::Halts},
    {Read, EIO, Outcome::Halts},
    {Write, EIO, Outcome::Halts},
    {Write, ENOSPC, Outcome::Halts},
    {Close, EIO, Outcome::Completes}, // the data went out with the writes
    {Fstat, EIO, Outcome::Either},    // a failed console check means no console
    {Stat, EIO, Outcome::Halts},
    {Stat, EACCES, Outcome::Halts},
    {Flock, EWOULDBLOCK, Outcome::Halts},
    {Flock, ENOLCK, Outcome::Completes}, // no locks here: runs unlocked
    {LockRecord, EAGAIN, Outcome::Halts},
    {LockRecord, EACCES, Outcome::Halts},
    {LockRecord, EINVAL, Outcome::Completes},
    {Ftruncate, EIO, Outcome::Halts},
    {Ftruncate, EACCES, Outcome::Halts},
};

// Shared with the children, so the parent learns how many calls a run made.
struct CallCounts {
    int calls[KindCount];
};
CallCounts* counts;

PosixCalls systemCalls;
CallKind failingKind;
int failingCall;
int failingError;

bool failsNow(CallKind kind)
{
    int n = ++counts->calls[kind];
    if (kind != failingKind || n != failingCall) return false;
    errno = failingError;
    return true;
}

int countedOpen(const char* path, int flags, mode_t mode)
{
    return failsNow(Open) ? -1 : systemCalls.open(path, flags, mode);
}
ssize_t countedRead(int fd, void* buffer, size_t count)
{
    return failsNow(Read) ? -1 : systemCalls.read(fd, buffer, count);
}
ssize_t countedWrite(int fd, const void* buffer, size_t count)
{
    return failsNow(Write) ? -1 : systemCalls.write(fd, buffer, count);
}
int countedClose(int fd)
{
    // A failed close has still released the descriptor.
    if (failsNow(Close)) {
        systemCalls.close(fd);
        errno = failingError;
        return -1;
    }
    return systemCalls.close(fd);
}
int countedFstat(int fd, struct stat* status)
{
    return failsNow(Fstat) ? -1 : systemCalls.fstat(fd, status);
}
int countedStat(const char* path, struct stat* status)
{
    return failsNow(Stat) ? -1 : systemCalls.stat(path, status);
}
int countedFlock(int fd, int operation)
{
    return failsNow(Flock) ? -1 : systemCalls.flock(fd, operation);
}
int countedLockRecord(int fd, struct flock* lock)
{
    return failsNow(LockRecord) ? -1 : systemCalls.lockRecord(fd, lock);
}
int countedFtruncate(int fd, off_t length)
{
    return failsNow(Ftruncate) ? -1 : systemCalls.ftruncate(fd, length);
}

std::string fixture(const std::string& name)
{
    return readFile(std::string(NOTAVERO_SOURCE_DIR) + "/tests/fixtures/" + name + "/Partite.pgn");
}

std::string withLfLineEnds(std::string text)
{
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
}

// A few KB: several buffer loads, tags, notes, CR LF and LF lines.
std::string sweepGame()
{
    return fixture("example") + withLfLineEnds(fixture("bracketed-notes")) +
           fixture("worked-example") + withLfLineEnds(fixture("example"));
}

// Longer than any listing of the game, so that a tail left by a failed
// truncation shows.
const std::string olderListing(8192, 'o');

struct SweptRun {
    int exitCode = -1;
    int callsMade = 0; // of the failing kind
    std::string report;
    std::string listing;
    std::string game;
};

// Runs the whole program in a fresh scratch folder with the Nth call of the
// kind failing (N 0: none fails), after a failed step of the fault set-up
// if setupError is not 0.
SweptRun runWithFailure(CallKind kind, int n, int error, uint32_t setupError = 0)
{
    ScratchDir dir, out;
    writeFile(dir.file("Partite.pgn"), sweepGame());
    writeFile(dir.file("Notavero.txt"), olderListing);
    int report = open(out.file("report").c_str(), O_WRONLY | O_CREAT, 0666);
    *counts = {};
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.path.c_str()) != 0) _exit(120);
        dup2(report, 1);
        close(report);
        systemCalls = posixCalls;
        failingKind = kind;
        failingCall = n;
        failingError = error;
        faultSetupError = setupError;
        ScopedPosixCalls calls({countedOpen, countedRead, countedWrite, countedClose, countedFstat,
                                countedStat, countedFlock, countedLockRecord, countedFtruncate});
        programEntry(runConversion);
    }
    close(report);
    int status = 0;
    waitpid(child, &status, 0);
    SweptRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    run.callsMade = counts->calls[kind];
    run.report = readFile(out.file("report"));
    run.listing = readFile(dir.file("Notavero.txt"));
    run.game = readFile(dir.file("Partite.pgn"));
    return run;
}

bool isLocation(const std::string& text)
{
    return text.size() == 8 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// The error line, the repeated location, the caller's location, an empty line.
bool isWellFormedReport(const std::string& report, int number)
{
    std::string head = "Runtime error " + std::to_string(number) + " at 0x";
    if (report.size() != head.size() + 8 + 32 || report.compare(0, head.size(), head) != 0)
        return false;
    std::string location = report.substr(head.size(), 8);
    std::string rest = report.substr(head.size() + 8);
    return isLocation(location) && rest.compare(0, 6, "\r\n  0x") == 0
           && rest.substr(6, 8) == location && rest.compare(14, 6, "\r\n  0x") == 0
           && isLocation(rest.substr(20, 8)) && rest.substr(28) == "\r\n\r\n";
}

class FailedCallSweep : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        counts = static_cast<CallCounts*>(mmap(nullptr, sizeof(CallCounts), PROT_READ | PROT_WRITE,
                                               MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(counts, MAP_FAILED);
    }
    static void TearDownTestSuite() { munmap(counts, sizeof(CallCounts)); }
};

TEST_F(FailedCallSweep, EveryFailedCallEndsWithItsNumberOrChangesNothing)
{
    SweptRun clean = runWithFailure(Open, 0, 0);
    ASSERT_EQ(clean.exitCode, 0) << clean.report;
    const std::string complete = clean.listing;
    ASSERT_GT(complete.size(), 1024u);
    const std::string game = sweepGame();

    for (const SweepCase& c : sweepCases) {
        // A write that fails is a short write-out.
        int number = c.kind == Write ? 101 : osRuntimeErrorNumber(static_cast<uint32_t>(c.error));
        int halts = 0;
        for (int n = 1;; n++) {
            SweptRun run = runWithFailure(c.kind, n, c.error);
            std::string where = std::string(callNames[c.kind]) + " number " + std::to_string(n) +
                                " failing with " + strerror(c.error);
            EXPECT_EQ(run.game, game) << where;
            bool completed = run.exitCode == 0 && run.report.empty() && run.listing == complete;
            if (run.callsMade < n) { // past the last call of the kind
                EXPECT_TRUE(completed) << where;
                EXPECT_GT(n, 1) << callNames[c.kind] << " is never called";
                break;
            }
            if (completed) {
                EXPECT_NE(c.outcome, Outcome::Halts) << where << ": the failure went unnoticed";
                continue;
            }
            halts++;
            EXPECT_NE(c.outcome, Outcome::Completes) << where;
            EXPECT_EQ(run.exitCode, number) << where;
            EXPECT_TRUE(isWellFormedReport(run.report, number)) << where << "\n" << run.report;
            bool isPrefix = complete.compare(0, run.listing.size(), run.listing) == 0;
            EXPECT_TRUE(isPrefix || run.listing == olderListing)
                << where << ": the listing is neither a prefix of the complete one nor untouched";
        }
        if (c.outcome == Outcome::Either) {
            EXPECT_GT(halts, 0) << callNames[c.kind] << " never mattered";
        }
    }
}

// A signal that interrupts a call is not a failure: the call is retried.
TEST_F(FailedCallSweep, InterruptedCallsAreMadeAgainUnseen)
{
    SweptRun clean = runWithFailure(Open, 0, 0);
    ASSERT_EQ(clean.exitCode, 0);
    for (int k = 0; k < KindCount; k++) {
        CallKind kind = static_cast<CallKind>(k);
        for (int n = 1;; n++) {
            SweptRun run = runWithFailure(kind, n, EINTR);
            if (run.callsMade < n) break;
            EXPECT_EQ(run.exitCode, 0) << callNames[kind] << " number " << n << "\n" << run.report;
            EXPECT_EQ(run.report, "");
            EXPECT_EQ(run.listing, clean.listing) << callNames[kind] << " number " << n;
        }
    }
}

// Such a run could not report a processor fault, so it stops before it
// opens anything.
TEST_F(FailedCallSweep, FailedFaultSetUpTouchesNoFile)
{
    SweptRun run = runWithFailure(Open, 0, 0, EINVAL);
    EXPECT_EQ(run.exitCode, 87);
    EXPECT_TRUE(isWellFormedReport(run.report, 87)) << run.report;
    EXPECT_EQ(counts->calls[Open], 0);
    EXPECT_EQ(run.listing, olderListing);
    EXPECT_EQ(run.game, sweepGame());
}

} // namespace
