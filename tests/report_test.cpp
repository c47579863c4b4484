// The run-time error report and its trace walk, on synthetic frame chains.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "process/runtime.h"
#include "streams/os_posix.h"
#include "support.h"

namespace {

// Records in one array, each caller's record above its callee's, as on a
// stack that grows down.
struct FrameChain {
    // The constructor fills the first length records and checks no bound, so length must not
    // exceed 300.
    FrameRecord records[300];
    explicit FrameChain(size_t length)
    {
        // The last record's link is null, which ends the walk. Return locations count up from
        // 0x401000, so a trace line tells its record: index 256 prints as 0x00401100.
        for (size_t i = 0; i < length; i++) {
            records[i].link = i + 1 < length ? &records[i + 1] : nullptr;
            records[i].returnLocation = 0x401000 + i;
        }
    }
};

// Reads until the end of the data or an error, so a descriptor whose writer is still open must be
// non-blocking, or the last read would wait.
std::string drain(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
    return text;
}

size_t countLines(const std::string& text)
{
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A number left in pendingIoError by another test would keep the report from being
        // written.
        startModules();
        pendingIoError = 0;
    }
    TextStream stream;
};

TEST_F(ReportTest, TraceToAPipeStopsAfter257Lines)
{
    // The trace is written in full before anything is read: 257 lines of 14 bytes are 3598 bytes,
    // which a Linux pipe holds without making the writer wait.
    FrameChain chain(300);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    openStandardStream(stream, ModeOutput, ends[1]);
    writeFrameTrace(stream, &chain.records[0]);
    close(ends[1]);
    std::string text = drain(ends[0]);
    close(ends[0]);
    EXPECT_EQ(countLines(text), 257u);
    EXPECT_EQ(text.substr(0, 14), "  0x00401000\r\n");
    EXPECT_EQ(text.substr(text.size() - 14), "  0x00401100\r\n");
}

TEST_F(ReportTest, TraceToATerminalStopsAfter9Lines)
{
    FrameChain chain(300);
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct termios raw;
    tcgetattr(slave, &raw);
    // Raw mode turns off the terminal's output processing, so the master sees the bytes as they
    // were written.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    openStandardStream(stream, ModeOutput, slave);
    writeFrameTrace(stream, &chain.records[0]);
    // With the last slave descriptor closed, the master's read fails on Linux once its data is
    // taken, which ends the loop below.
    close(slave);
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(master, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
    close(master);
    EXPECT_EQ(countLines(text), 9u);
}

TEST_F(ReportTest, TraceEndsAtNullLinkAndSkipsEmptyLocations)
{
    FrameChain chain(3);
    // A location of 0 gives no line, but its link is still followed, so the trace goes from record
    // 0 to record 2.
    chain.records[1].returnLocation = 0;
    ScratchDir dir;
    int fd = open(dir.file("trace").c_str(), O_WRONLY | O_CREAT, 0666);
    openStandardStream(stream, ModeOutput, fd);
    writeFrameTrace(stream, &chain.records[0]);
    writeFrameTrace(stream, nullptr); // writes nothing
    // A link that points below its record ends the walk.
    chain.records[0].link = reinterpret_cast<FrameRecord*>(reinterpret_cast<uintptr_t>(&chain.records[0]) - 16);
    writeFrameTrace(stream, &chain.records[0]);
    close(fd);
    // The third line comes from the walk with the bad link: the record's own location is written
    // even though its link is refused.
    EXPECT_EQ(readFile(dir.file("trace")), "  0x00401000\r\n  0x00401002\r\n  0x00401000\r\n");
}

// Each write call the report makes, as the descriptor receives it.
std::vector<std::string> writes;
ssize_t recordingWrite(int, const void* buffer, size_t count)
{
    writes.emplace_back(static_cast<const char*>(buffer), count);
    return ssize_t(count);
}

TEST_F(ReportTest, ReportIsWrittenLineByLine)
{
    FrameChain chain(2);
    ScopedPosixCalls calls;
    calls->write = recordingWrite;
    // The vector is shared by the tests, so it must be emptied before a report is recorded.
    writes.clear();
    haltNumber = 216;
    haltLocation = 0xABC;
    haltFrame = &chain.records[0];
    writeErrorReport();
    // Without a frame only the halt's own location is traced, between the heading and the empty
    // line.
    haltFrame = nullptr;
    writeErrorReport();
    std::vector<std::string> expected = {
        "Runtime error 216 at 0x00000ABC\r\n", "  0x00000ABC\r\n", "  0x00401000\r\n",
        "  0x00401001\r\n", "\r\n",
        "Runtime error 216 at 0x00000ABC\r\n", "  0x00000ABC\r\n", "\r\n",
    };
    EXPECT_EQ(writes, expected);
}

TEST_F(ReportTest, NothingIsWrittenWhileAnErrorIsPending)
{
    ScopedPosixCalls calls;
    calls->write = recordingWrite;
    writes.clear();
    haltNumber = 2;
    haltLocation = 0x401234;
    haltFrame = nullptr;
    pendingIoError = 5;
    writeErrorReport();
    pendingIoError = 0;
    EXPECT_TRUE(writes.empty());
}

TEST_F(ReportTest, NumbersAndLocationsFormat)
{
    EXPECT_STREQ(formatTraceLine(0x401A2B).text, "  0x00401A2B");
    EXPECT_STREQ(formatTraceLine(0xFFFFFFFF).text, "  0xFFFFFFFF");
    ScopedPosixCalls calls;
    calls->write = recordingWrite;
    for (uint16_t number : {0, 7, 65535}) {
        writes.clear();
        haltNumber = number;
        haltLocation = 1;
        haltFrame = nullptr;
        writeErrorReport();
        EXPECT_EQ(writes.at(0), "Runtime error " + std::to_string(number) + " at 0x00000001\r\n");
    }
}

} // namespace
