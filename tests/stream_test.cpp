// Text streams on real files.
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "streams/os_posix.h"
#include "streams/text_stream.h"
#include "support.h"

namespace {

// Gives a test its own folder and one stream, bound to a disk file or to a pipe. The open helpers
// go through bindName and the real open calls, so a test that swaps the call table does so after
// them; the table is back before TearDown closes what the test left open.
class StreamTest : public ::testing::Test {
protected:
    ScratchDir dir;
    TextStream stream;

    // The pending number is global, and while it is not 0 the stream operations do nothing, so one
    // test's error would silence the next.
    void SetUp() override { pendingIoError = 0; }
    void TearDown() override
    {
        // Closing a closed stream stores 103, hence the test of the mode. The number is cleared
        // first because closeStream does nothing while an error is pending, and again afterwards
        // because the close may store one itself.
        if (stream.modeCode == ModeInput || stream.modeCode == ModeOutput) {
            pendingIoError = 0;
            closeStream(stream);
        }
        pendingIoError = 0;
        // The reader goes last: the close above may still write out bytes, and a write to a pipe
        // without a reader raises SIGPIPE.
        if (pipeReader != -1) close(pipeReader);
    }

    void openInput(const std::string& bytes)
    {
        writeFile(dir.file("in"), bytes);
        bindName(stream, dir.file("in").c_str());
        openForReading(stream);
        // A failed ASSERT leaves only this helper; the test that called it runs on.
        ASSERT_EQ(pendingIoError, 0);
    }
    void openOutput()
    {
        bindName(stream, dir.file("out").c_str());
        openForWriting(stream);
        ASSERT_EQ(pendingIoError, 0);
    }
    std::string output() { return readFile(dir.file("out")); }

    // The record's write-outs, watched on a pipe, which gets each at once:
    // a disk file collects them in blocks.
    int pipeReader = -1;
    std::string piped;
    void openOutputOnPipe()
    {
        ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
        // The reader must be open before the stream is, since opening a pipe for writing waits for
        // a reader. O_NONBLOCK lets this open succeed without a writer and lets pipeOutput stop at
        // an empty pipe.
        pipeReader = open(dir.file("pipe").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_NE(pipeReader, -1);
        bindName(stream, dir.file("pipe").c_str());
        openForWriting(stream);
        ASSERT_EQ(pendingIoError, 0);
    }
    // Returns everything received since the pipe was opened, not just what is new, because the
    // bytes are gathered in piped. The loop ends on an empty pipe (-1) as well as on a closed one
    // (0).
    std::string pipeOutput()
    {
        char chunk[4096];
        for (ssize_t got; (got = read(pipeReader, chunk, sizeof chunk)) > 0;) piped.append(chunk, got);
        return piped;
    }
};

// Unbound stands for a record that bindName has not set up, made here by filling it with 0x5A.
enum class Mode { Closed, Input, Output, Unbound };

struct ModeCase {
    const char* operation;
    std::function<void(TextStream&)> run;
    uint16_t closed, input, output, unbound; // 0: the operation succeeds
};

TEST_F(StreamTest, ModeChecksStoreTheirNumbers)
{
    // The columns are closed, input, output and unbound. Reading from an output stream gives 104
    // and writing to an input stream 105. On an unbound record writeChar differs from writeText
    // and endLine: 105 instead of 103. Both opens accept a stream that is already open.
    const ModeCase cases[] = {
        {"readChar", [](TextStream& s) { readChar(s); }, 103, 0, 104, 103},
        {"peekChar", [](TextStream& s) { peekChar(s); }, 103, 0, 104, 103},
        {"skipLine", [](TextStream& s) { skipLine(s); }, 103, 0, 104, 103},
        {"atLineEnd", [](TextStream& s) { atLineEnd(s); }, 103, 0, 104, 103},
        {"atFileEnd", [](TextStream& s) { atFileEnd(s); }, 103, 0, 104, 103},
        {"writeChar", [](TextStream& s) { writeChar(0, s, 'x'); }, 103, 105, 0, 105},
        {"writeText", [](TextStream& s) { writeText(0, s, "x"); }, 103, 105, 0, 103},
        {"endLine", [](TextStream& s) { endLine(s); }, 103, 105, 0, 103},
        {"closeStream", [](TextStream& s) { closeStream(s); }, 103, 0, 0, 103},
        {"openForReading", [](TextStream& s) { openForReading(s); }, 0, 0, 0, 102},
        {"openForWriting", [](TextStream& s) { openForWriting(s); }, 0, 0, 0, 102},
    };
    for (const ModeCase& c : cases) {
        for (Mode mode : {Mode::Closed, Mode::Input, Mode::Output, Mode::Unbound}) {
            // The file is written afresh each time, because opening it for writing empties it.
            // bindName also makes the record usable again after the unbound case has overwritten
            // it.
            writeFile(dir.file("in"), "ab\r\n");
            bindName(stream, dir.file("in").c_str());
            if (mode == Mode::Input) openForReading(stream);
            if (mode == Mode::Output) openForWriting(stream);
            if (mode == Mode::Unbound) memset(&stream, 0x5A, sizeof stream);
            ASSERT_EQ(pendingIoError, 0);
            c.run(stream);
            uint16_t expected = mode == Mode::Closed  ? c.closed
                                : mode == Mode::Input ? c.input
                                : mode == Mode::Output ? c.output
                                                       : c.unbound;
            EXPECT_EQ(pendingIoError, expected) << c.operation << " in mode " << int(mode);
            // Cleared before the close, which would otherwise do nothing and leave the file open.
            pendingIoError = 0;
            if (stream.modeCode == ModeInput || stream.modeCode == ModeOutput) closeStream(stream);
            pendingIoError = 0;
        }
    }
}

TEST_F(StreamTest, PendingErrorMakesOperationsDoNothing)
{
    openInput("ab\r\n");
    pendingIoError = 7;
    // Under a pending error a read gives 0, not the 26 of the end of the data, while both end
    // tests answer true, so a loop that waits for either of them still ends.
    EXPECT_EQ(readChar(stream), 0);
    EXPECT_EQ(peekChar(stream), 0);
    EXPECT_TRUE(atLineEnd(stream));
    EXPECT_TRUE(atFileEnd(stream));
    skipLine(stream);
    closeStream(stream);
    EXPECT_EQ(stream.modeCode, ModeInput);
    pendingIoError = 0;
    EXPECT_EQ(readChar(stream), 'a'); // nothing was consumed

    TextStream out;
    bindName(out, dir.file("out").c_str());
    openForWriting(out);
    pendingIoError = 7;
    writeChar(0, out, 'x');
    writeText(0, out, "yz");
    endLine(out);
    EXPECT_EQ(out.position, 0);
    openForReading(out);
    EXPECT_EQ(out.modeCode, ModeOutput);
    bindName(stream, "other"); // binding still works
    EXPECT_STREQ(stream.fileName, "other");
    EXPECT_EQ(stream.modeCode, ModeClosed);
    EXPECT_EQ(pendingIoError, 7);
    pendingIoError = 0;
    // TearDown knows only the fixture's stream, so this one is closed here, once the error is
    // cleared.
    closeStream(out);
}

// The buffer holds 256 bytes, but writeChar writes it out when 255 are in it. The 256th character
// therefore sends the 255 before it and becomes the first byte of the emptied buffer, which leaves
// position at 1.
TEST_F(StreamTest, WriteCharNeverUsesTheLastByte)
{
    openOutputOnPipe();
    for (int i = 0; i < 255; i++) writeChar(0, stream, 'a');
    EXPECT_EQ(stream.position, 255);
    EXPECT_EQ(pipeOutput().size(), 0u);
    writeChar(0, stream, 'b');
    EXPECT_EQ(pipeOutput(), std::string(255, 'a'));
    EXPECT_EQ(stream.position, 1);
    closeStream(stream);
    EXPECT_EQ(pipeOutput(), std::string(255, 'a') + "b");
}

// Unlike writeChar, writeText uses the last byte too: 200 and 56 bytes bring position to 256 and
// nothing is sent. A full buffer goes out only when the next write needs room.
TEST_F(StreamTest, TextThatFillsTheBufferWaitsForTheNextWrite)
{
    openOutputOnPipe();
    std::string first(200, 'a'), rest(56, 'b');
    writeText(0, stream, first.c_str());
    writeText(0, stream, rest.c_str());
    EXPECT_EQ(stream.position, 256);
    EXPECT_EQ(pipeOutput().size(), 0u);
    writeText(0, stream, "c");
    EXPECT_EQ(pipeOutput(), first + rest);
    closeStream(stream);
    EXPECT_EQ(pipeOutput(), first + rest + "c");
}

TEST_F(StreamTest, EndLineSplitsAcrossWriteOuts)
{
    openOutputOnPipe();
    std::string text(255, 'a');
    writeText(0, stream, text.c_str());
    // The 13 takes the last free byte, number 256. The 10 finds no room, so the buffer is written
    // out between the two and position ends at 1.
    endLine(stream);
    EXPECT_EQ(pipeOutput(), text + "\r");
    EXPECT_EQ(stream.position, 1);
    closeStream(stream);
    EXPECT_EQ(pipeOutput(), text + "\r\n");
}

TEST_F(StreamTest, WidthsPadWithBlanks)
{
    openOutput();
    // A width is a minimum: 5 puts three blanks before "ab", while 1 does not cut "cd", and a
    // negative width pads nothing. Eleven bytes precede the 299 blanks, so the padding passes byte
    // 256 of the buffer.
    writeText(5, stream, "ab");
    writeText(1, stream, "cd");
    writeChar(3, stream, 'x');
    writeChar(-2, stream, 'y');
    writeText(300, stream, "z"); // padding runs across write-outs
    closeStream(stream);
    EXPECT_EQ(output(), "   abcd  xy" + std::string(299, ' ') + "z");
}

// Reads a script of operations: r readChar, p peekChar, s skipLine, l atLineEnd,
// f atFileEnd.
std::string trace(TextStream& stream, const char* script)
{
    // Bytes appear as decimal numbers, each result followed by a blank. A capital L or F means the
    // test answered true; skipLine leaves no mark.
    std::string seen;
    for (const char* op = script; *op != 0; op++) {
        switch (*op) {
        case 'r': seen += std::to_string(readChar(stream)) + " "; break;
        case 'p': seen += "p" + std::to_string(peekChar(stream)) + " "; break;
        case 's': skipLine(stream); break;
        case 'l': seen += atLineEnd(stream) ? "L " : "l "; break;
        case 'f': seen += atFileEnd(stream) ? "F " : "f "; break;
        }
    }
    return seen;
}

TEST_F(StreamTest, ReadingRules)
{
    // Some literals are split after \x1a because a hex escape takes in all the hex digits that
    // follow, and b is one.
    const struct {
        const char* name;
        std::string input;
        const char* script;
        const char* expected;
    } cases[] = {
        {"CR LF ends one line", "a\r\nb", "rlsr", "97 L 98 "},
        {"LF ends one line", "a\nb", "rlsr", "97 L 98 "},
        {"CR ends one line", "a\rb", "rlsr", "97 L 98 "},
        {"LF CR is a line end and an empty line", "a\n\rb", "rslslr", "97 L l 98 "},
        {"26 is data, not a line end", "a\x1a" "b", "rflrfr", "97 F l 26 f 98 "},
        {"skipLine skips over 26", "\x1a" "b\nc", "sr", "99 "},
        {"empty file", "", "flrrs", "F L 26 26 "},
        {"end of data repeats 26", "a", "rrrf", "97 26 26 F "},
        {"peekChar leaves the byte to readChar", "ab", "pprpr", "p97 p97 97 p98 98 "},
        {"peekChar past the end gives 26", "a", "rpf", "97 p26 F "},
        {"skipLine at a last line without line end", "abc", "sfr", "F 26 "},
    };
    for (const auto& c : cases) {
        openInput(c.input);
        // With a, 26, b and the script rflrfr, atFileEnd is true in front of the 26, yet readChar
        // still delivers it and then the b. At the real end atLineEnd is true as well, and
        // readChar gives 26 as often as it is called.
        EXPECT_EQ(trace(stream, c.script), c.expected) << c.name;
        closeStream(stream);
        EXPECT_EQ(pendingIoError, 0);
    }
}

TEST_F(StreamTest, LineEndAcrossBufferLoads)
{
    // 13 is byte 256 and 10 byte 257 of the file.
    std::string input = std::string(255, 'x') + "\r\ny";
    openInput(input);
    for (int i = 0; i < 255; i++) readChar(stream);
    // The first load ends with the 13, which alone is enough for a line end. skipLine then has to
    // fetch the next load to take the 10 along; left there, it would count as an empty line.
    EXPECT_TRUE(atLineEnd(stream));
    skipLine(stream);
    EXPECT_EQ(readChar(stream), 'y');
    closeStream(stream);

    openInput(input);
    for (int i = 0; i < 256; i++) readChar(stream); // takes the 13 too
    skipLine(stream);                               // the 10 alone
    EXPECT_EQ(readChar(stream), 'y');
    closeStream(stream);

    openInput(input);
    for (int i = 0; i < 256; i++) readChar(stream);
    EXPECT_EQ(peekChar(stream), 10); // from the next load, left there
    EXPECT_EQ(readChar(stream), 10);
}

TEST_F(StreamTest, LongLinesReadWithoutBreaks)
{
    // A line of 1000 bytes spans four loads of 256, and none of their borders may look like a line
    // end.
    std::string line(1000, 'q');
    openInput(line + "\r\nz");
    std::string seen;
    while (!atLineEnd(stream)) seen += static_cast<char>(readChar(stream));
    EXPECT_EQ(seen, line);
    skipLine(stream);
    EXPECT_EQ(readChar(stream), 'z');
}

TEST_F(StreamTest, OpeningFailsWithRunTimeNumbers)
{
    mkdir(dir.file("folder").c_str(), 0777);
    // A missing file gives 2 when read, and a path whose folder is missing or is a file gives 3
    // when written. POSIX lets a folder be opened read-only, so the 5 for reading one cannot come
    // from a plain open.
    const struct {
        const char* name;
        bool forWriting;
        uint16_t expected;
    } cases[] = {
        {"missing", false, 2},
        {"missing/inside", true, 3}, // a folder of the path is missing
        {"in/inside", true, 3}, // a file in place of a folder
        {"folder", false, 5},
        {"folder", true, 5},
    };
    writeFile(dir.file("in"), "x");
    for (const auto& c : cases) {
        bindName(stream, dir.file(c.name).c_str());
        if (c.forWriting) openForWriting(stream);
        else openForReading(stream);
        EXPECT_EQ(pendingIoError, c.expected) << c.name;
        EXPECT_EQ(stream.modeCode, ModeClosed);
        // With the number of the failed open still pending, closeStream would do nothing and the
        // 103 below would not be seen.
        pendingIoError = 0;
        closeStream(stream);
        EXPECT_EQ(pendingIoError, 103) << "a failed open leaves the stream closed";
        pendingIoError = 0;
    }
}

TEST_F(StreamTest, WritingEmptiesAnOlderFileButNotAHeldOne)
{
    writeFile(dir.file("out"), "older listing");
    openOutput();
    EXPECT_EQ(output(), "");
    closeStream(stream);

    writeFile(dir.file("out"), "held listing");
    int holder = open(dir.file("out").c_str(), O_RDONLY);
    // A flock lock belongs to the open file, not to the process, so it also conflicts with the
    // stream's own open in this process.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    bindName(stream, dir.file("out").c_str());
    openForWriting(stream);
    EXPECT_EQ(pendingIoError, 5);
    // The old text survives, so the file may be emptied only after the lock has been obtained;
    // truncating it in the open call would break this.
    EXPECT_EQ(output(), "held listing");
    pendingIoError = 0;
    openForReading(stream);
    EXPECT_EQ(pendingIoError, 5);
    pendingIoError = 0;
    close(holder);
}

TEST_F(StreamTest, FullDeviceGives101AndStillCloses)
{
    // Writes to /dev/full fail for lack of space. The link gives it the name that openOutput
    // opens.
    ASSERT_EQ(symlink("/dev/full", dir.file("out").c_str()), 0);
    openOutput();
    EXPECT_EQ(stream.flushHook, writeOutBuffer) << "a device writes at every statement";
    // The character only reaches the buffer, so there is no error yet; finishWrite makes the write
    // call that fails.
    writeChar(0, stream, 'x');
    EXPECT_EQ(pendingIoError, 0);
    finishWrite(stream);
    EXPECT_EQ(pendingIoError, 101);
    pendingIoError = 0;
    closeStream(stream); // an empty write-out makes no call and succeeds
    EXPECT_EQ(pendingIoError, 0);
    EXPECT_EQ(stream.modeCode, ModeClosed);
}

TEST_F(StreamTest, SlashesNameTheSameFile)
{
    mkdir(dir.file("sub").c_str(), 0777);
    writeFile(dir.file("sub/in"), "k");
    bindName(stream, (dir.path + "/sub/in").c_str());
    openForReading(stream);
    EXPECT_EQ(readChar(stream), 'k');
}

// System calls the real system cannot be made to fail on demand.
int callsLeft;
ssize_t failingRead(int, void*, size_t)
{
    errno = EIO;
    return -1;
}
ssize_t interruptedThenOneByteWrite(int fd, const void* buffer, size_t count)
{
    // Even values fail with EINTR and odd ones write a single byte. Starting from 1000 the first
    // call is interrupted, so a byte costs two calls and the test's 300 bytes cost 600.
    if (callsLeft-- % 2 == 0) {
        errno = EINTR;
        return -1;
    }
    return write(fd, buffer, count > 0 ? 1 : 0);
}
ssize_t failingWrite(int, const void*, size_t)
{
    errno = EIO;
    return -1;
}

TEST_F(StreamTest, ReadFailureLeavesTheBufferEmpty)
{
    openInput("abc");
    ScopedPosixCalls calls;
    calls->read = failingRead;
    // A failed read gives the same 26 as the end of the data; only the pending number tells them
    // apart. Position and fill level are both 0 afterwards, so no stale byte can be read.
    EXPECT_EQ(readChar(stream), 26);
    EXPECT_EQ(pendingIoError, 162);
    EXPECT_EQ(stream.position, 0);
    EXPECT_EQ(stream.fillLevel, 0);
}

TEST_F(StreamTest, WritesRetryInterruptsAndShortCounts)
{
    openOutput();
    ScopedPosixCalls calls;
    calls->write = interruptedThenOneByteWrite;
    callsLeft = 1000;
    std::string text(150, 'w');
    writeText(0, stream, text.c_str());
    writeText(0, stream, text.c_str());
    closeStream(stream);
    EXPECT_EQ(pendingIoError, 0);
    EXPECT_EQ(output(), text + text);
}

TEST_F(StreamTest, FailedWriteOutDropsTheBufferAndReports101)
{
    openOutputOnPipe();
    {
        ScopedPosixCalls calls;
        // The failing call is in place only inside these braces, so the close further down writes
        // the b through the real one.
        calls->write = failingWrite;
        std::string text(256, 'a');
        writeText(0, stream, text.c_str());
        writeChar(0, stream, 'b'); // writes out the full buffer, which fails
    }
    EXPECT_EQ(pendingIoError, 101);
    EXPECT_EQ(stream.position, 1) << "the 256 bytes are dropped, the b kept";
    // While the 101 is pending closeStream would do nothing, and the b would never be written.
    pendingIoError = 0;
    closeStream(stream);
    EXPECT_EQ(pipeOutput(), "b");
}

// Disk files reach the system a block at a time; the call table counts the
// calls.
int readCalls, writeCalls;
ssize_t countedRead(int fd, void* buffer, size_t count)
{
    readCalls++;
    return read(fd, buffer, count);
}
ssize_t countedWrite(int fd, const void* buffer, size_t count)
{
    writeCalls++;
    return write(fd, buffer, count);
}

TEST_F(StreamTest, DiskFilesAreWrittenABlockAtATime)
{
    openOutput();
    ScopedPosixCalls calls;
    calls->write = countedWrite;
    writeCalls = 0;
    std::string text(200, 'w'), expected;
    while (expected.size() < 200000) {
        writeText(0, stream, text.c_str());
        expected += text;
        // The listing grows only in whole blocks while it is written.
        struct stat status;
        ASSERT_EQ(stat(dir.file("out").c_str(), &status), 0);
        ASSERT_EQ(status.st_size % (64 * 1024), 0);
    }
    // 200000 bytes are three blocks of 65536 and a rest of 3392. The rest stays in memory until
    // the close, which makes the fourth write call.
    EXPECT_EQ(output().size(), 3u * 64 * 1024);
    closeStream(stream);
    EXPECT_EQ(pendingIoError, 0);
    EXPECT_EQ(output(), expected);
    EXPECT_EQ(writeCalls, 4);
}

TEST_F(StreamTest, DiskFilesAreReadABlockAtATime)
{
    std::string bytes;
    // The letters repeat after 23 bytes. Since 256 leaves a rest of 3 when divided by 23, a load
    // lost or delivered twice would shift the letters and show in the comparison.
    for (int i = 0; i < 200000; i++) bytes += char('a' + i % 23);
    openInput(bytes);
    ScopedPosixCalls calls;
    calls->read = countedRead;
    readCalls = 0;
    // One byte is read on its own so that the fill level can be checked right after the first
    // load.
    std::string seen(1, char(readChar(stream)));
    EXPECT_EQ(stream.fillLevel, 256) << "the stream's own loads stay 256 bytes";
    while (!atFileEnd(stream)) seen += char(readChar(stream));
    EXPECT_EQ(seen, bytes);
    // Four blocks, the end of the data inside the last load, and once more
    // at the end, since every end-of-file test asks the system again.
    EXPECT_EQ(readCalls, 6);
}

// Fetches shorter than a block: a load that spans two of them is copied
// together, and the loads after it lie at other offsets in the block.
ssize_t readOf1000(int fd, void* buffer, size_t count)
{
    // A fetch of 1000 bytes is three loads of 256 and 232 bytes more, so the fourth load needs 24
    // bytes from the next fetch.
    return read(fd, buffer, count < 1000 ? count : 1000);
}

TEST_F(StreamTest, ShortFetchesGiveEveryByteOnce)
{
    std::string bytes;
    for (int i = 0; i < 5000; i++) bytes += char('a' + i % 23);
    openInput(bytes);
    ScopedPosixCalls calls;
    calls->read = readOf1000;
    std::string seen;
    while (!atFileEnd(stream)) seen += char(readChar(stream));
    EXPECT_EQ(seen, bytes);
    EXPECT_EQ(pendingIoError, 0);
}

TEST_F(StreamTest, AFailedBlockGives101AtTheWriteThatPushesIt)
{
    openOutput();
    std::string text(256, 'a');
    // 257 buffers, of which 256 are written out: one full block.
    for (int i = 0; i < 257; i++) writeText(0, stream, text.c_str());
    // Swapped in while the full block still waits in memory, so its push is the call that fails.
    ScopedPosixCalls calls;
    calls->write = failingWrite;
    writeText(0, stream, text.c_str());
    EXPECT_EQ(pendingIoError, 0) << "the block is full, and waits";
    writeText(0, stream, text.c_str());
    // The error appears at a later write than the one that filled the block, so a write that
    // succeeds does not prove that its bytes have reached the file.
    EXPECT_EQ(pendingIoError, 101);
    EXPECT_EQ(output(), "");
}

TEST_F(StreamTest, ALastBlockThatFailsGives101AtTheClose)
{
    openOutput();
    writeText(0, stream, "a short listing");
    endLine(stream);
    ScopedPosixCalls calls;
    calls->write = failingWrite;
    // The text is far shorter than a block, so this close makes the first write call. A caller
    // must look at pendingIoError after closing to learn that the listing was lost; the stream
    // ends up closed either way.
    closeStream(stream);
    EXPECT_EQ(pendingIoError, 101);
    EXPECT_EQ(stream.modeCode, ModeClosed);
    EXPECT_EQ(output(), "");
}

} // namespace
