// The listing on disk after a halt: once its blocks are pushed, the same as
// the streams leave it when every write-out reaches the system at once. The
// conversion runs in a forked child; the call table fails a read at the same
// place in the game file with blocks and without.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "conversion/conversion.h"
#include "streams/os_posix.h"
#include "support.h"

namespace {

int readsLeft;
ssize_t readFailingAtCall(int fd, void* buffer, size_t count)
{
    if (--readsLeft == 0) {
        errno = EIO;
        return -1;
    }
    return read(fd, buffer, count);
}

// Files seen as pipes, which use no blocks.
int fstatWithoutDiskFiles(int fd, struct stat* status)
{
    int result = fstat(fd, status);
    if (result == 0 && S_ISREG(status->st_mode)) status->st_mode = (status->st_mode & ~S_IFMT) | S_IFIFO;
    return result;
}

struct HaltedRun {
    int exitCode;
    std::string report;
    std::string listing;
};

HaltedRun convertFailingRead(const std::string& games, int failingRead, bool withBlocks)
{
    ScratchDir dir;
    writeFile(dir.file("Partite.pgn"), games);
    int reportPipe[2];
    EXPECT_EQ(pipe(reportPipe), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(reportPipe[1], 1);
        if (chdir(dir.path.c_str()) != 0) _exit(99);
        readsLeft = failingRead;
        posixCalls.read = readFailingAtCall;
        if (!withBlocks) posixCalls.fstat = fstatWithoutDiskFiles;
        runConversion();
    }
    close(reportPipe[1]);
    std::string report;
    char chunk[4096];
    for (ssize_t got; (got = read(reportPipe[0], chunk, sizeof chunk)) > 0;) report.append(chunk, got);
    close(reportPipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, report, readFile(dir.file("Notavero.txt"))};
}

TEST(HaltedListing, BlocksLeaveWhatTheStreamsWroteOut)
{
    std::string games, one = readFile(std::string(NOTAVERO_SOURCE_DIR) + "/tests/fixtures/example/Partite.pgn");
    while (games.size() < 300000) games += one;
    // The read of each block, and the 256-byte read at the same offset.
    for (int block = 1; block <= 4; block++) {
        HaltedRun blocked = convertFailingRead(games, block + 1, true);
        HaltedRun direct = convertFailingRead(games, block * 256 + 1, false);
        EXPECT_EQ(blocked.exitCode, 162) << "block " << block;
        EXPECT_EQ(direct.exitCode, 162);
        // The same check halts; the callers past the conversion are this test's.
        EXPECT_EQ(blocked.report.substr(0, 60), direct.report.substr(0, 60));
        EXPECT_GT(blocked.listing.size(), size_t(block) * 60000);
        EXPECT_EQ(blocked.listing, direct.listing) << "block " << block;
    }
}

} // namespace
