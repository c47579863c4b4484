// The differential fuzz target. One input is converted in this process with
// the runs and with every byte through readChar and writeChar, once with
// runs of 16 bytes a step and, if the processor has them, once with runs
// of 32; each time the exit status, the listing and any report must be
// the same. The program's own code runs both times: only the
// system-call table is swapped, so that "Partite.pgn" is served from the
// input and "Notavero.txt" and the standard handles are collected in memory.
//
// Each input is converted in several notations: letters of one byte and of
// several (with and without a shared lead), from another language, and
// notes kept, inline and dropped.
//
// The input's first two bytes choose how the files are served, the rest is
// the game file:
//   byte 0, bit 0: the game file is a pipe (no block: reads come short)
//   byte 0, bit 1: the listing is a pipe (no block)
//   byte 0, bits 2-7: which read or write of the two files fails, counted
//                     from 1; 0 for none. Both ways must halt the same.
//   byte 1: the most a read of the pipe returns, less one (1 to 256 bytes)
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "conversion/conversion.h"
#include "process/fault.h"
#include "process/runtime.h"
#include "process_harness.h"
#include "streams/file_blocks.h"
#include "streams/os_posix.h"
#include "streams/text_window.h"

namespace {

constexpr int gameFileFd = 100;
constexpr int listingFd = 101;

struct Served {
    const uint8_t* game;
    size_t gameSize;
    size_t gameRead;
    bool gameIsPipe;
    bool listingIsPipe;
    size_t pipeReadSize;
    int failingCall; // 0: none
    int callCount;
    std::string listing;
    std::string report; // what reached standard output and standard error
};

Served served;

int fakeOpen(const char* path, int flags, mode_t)
{
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    if (!writing && strcmp(path, "Partite.pgn") == 0) {
        served.gameRead = 0;
        return gameFileFd;
    }
    if (writing && strcmp(path, "Notavero.txt") == 0) return listingFd;
    errno = ENOENT;
    return -1;
}

bool failsNow()
{
    if (++served.callCount != served.failingCall) return false;
    errno = EIO;
    return true;
}

ssize_t fakeRead(int fd, void* buffer, size_t count)
{
    if (fd != gameFileFd) {
        errno = EBADF;
        return -1;
    }
    if (failsNow()) return -1;
    size_t part = std::min(count, served.gameSize - served.gameRead);
    if (served.gameIsPipe) part = std::min(part, served.pipeReadSize);
    memcpy(buffer, served.game + served.gameRead, part);
    served.gameRead += part;
    return static_cast<ssize_t>(part);
}

ssize_t fakeWrite(int fd, const void* buffer, size_t count)
{
    std::string* target = fd == listingFd ? &served.listing
                          : fd == 1 || fd == 2 ? &served.report
                                               : nullptr;
    if (target == nullptr) {
        errno = EBADF;
        return -1;
    }
    if (fd == listingFd && failsNow()) return -1;
    target->append(static_cast<const char*>(buffer), count);
    return static_cast<ssize_t>(count);
}

int fakeClose(int) { return 0; }

int fakeFstat(int fd, struct stat* status)
{
    *status = {};
    status->st_ino = static_cast<ino_t>(fd);
    bool isPipe = fd == gameFileFd ? served.gameIsPipe : fd == listingFd ? served.listingIsPipe : true;
    status->st_mode = isPipe ? S_IFIFO : S_IFREG;
    return 0;
}

// Only the game file exists by name, and it is never the listing.
int fakeStat(const char* path, struct stat* status)
{
    if (strcmp(path, "Partite.pgn") != 0) {
        errno = ENOENT;
        return -1;
    }
    return fakeFstat(gameFileFd, status);
}

int fakeFlock(int, int) { return 0; }
int fakeLockRecord(int, struct flock*) { return 0; }
int fakeFtruncate(int, off_t) { return 0; }

const PosixCalls servedCalls = {fakeOpen,  fakeRead,  fakeWrite,      fakeClose,   fakeFstat,
                                fakeStat,  fakeFlock, fakeLockRecord, fakeFtruncate};

struct Outcome {
    uint32_t status;
    std::string listing;
    std::string report;
};

// The end of a run resets the fault signals to the system's default, which
// would take them away from the sanitizers; they are restored afterwards.
constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

// The figurines if language is null.
Notation notationOf(const char* language, const char* source, NotesKept notes)
{
    Notation chosen = defaultNotation;
    takeLetters(language != nullptr ? *findLanguage(language) : figurines(), chosen.written);
    WrittenLetter sourceLetters[5];
    takeLetters(*findLanguage(source), sourceLetters);
    for (int place = 0; place < 5; place++) chosen.source[place] = sourceLetters[place].bytes[0];
    chosen.notes = notes;
    return chosen;
}

// Greek capitals, two bytes each with the same first byte.
Notation greekLetters(NotesKept notes)
{
    Notation chosen = defaultNotation;
    readLetters("\u03a1,\u0392,\u03a0,\u0391,\u0399", chosen.written);
    chosen.notes = notes;
    return chosen;
}

const Notation notations[] = {
    defaultNotation,
    notationOf("ru", "en", NotesKept::Drop),
    notationOf(nullptr, "en", NotesKept::Inline),
    notationOf("de", "en", NotesKept::Drop),
    notationOf("en", "it", NotesKept::Keep),
    greekLetters(NotesKept::Drop),
    notationOf(nullptr, "it", NotesKept::Inline),
};

size_t notationIndex; // of the notation being converted to

Outcome convert(bool singleSteps, bool wideRuns)
{
    served.gameRead = 0;
    served.callCount = 0;
    served.listing.clear();
    served.report.clear();
    resetFileBlocks();
    haltNumber = 0;
    exitStatus = 0;
    haltLocation = 0;
    haltFrame = nullptr;
    singleStepsOnly = singleSteps;
    wideRunsAllowed = wideRuns;

    struct sigaction saved[sizeof faultSignals / sizeof faultSignals[0]];
    for (size_t i = 0; i < sizeof faultSignals / sizeof faultSignals[0]; i++)
        sigaction(faultSignals[i], nullptr, &saved[i]);
    jmp_buf exitJump;
    harnessExitJump = &exitJump;
    if (setjmp(exitJump) == 0) callWithNullFrame(runConversion);
    for (size_t i = 0; i < sizeof faultSignals / sizeof faultSignals[0]; i++)
        sigaction(faultSignals[i], &saved[i], nullptr);
    singleStepsOnly = false;
    wideRunsAllowed = true;
    return {harnessExitStatus, served.listing, served.report};
}

// Bytes from..to of a text in hex, sixteen to a line.
void printBytes(const char* title, const std::string& bytes, size_t from, size_t to)
{
    to = std::min(to, bytes.size());
    fprintf(stderr, "%s, %zu bytes, from byte 0x%zx:\n", title, bytes.size(), from);
    for (size_t i = from; i < to; i += 16) {
        fprintf(stderr, "  %06zx ", i);
        for (size_t k = i; k < i + 16 && k < to; k++)
            fprintf(stderr, " %02x", static_cast<uint8_t>(bytes[k]));
        fprintf(stderr, "\n");
    }
}

// Returns the offset of the first byte at which the two differ, or their
// shorter length.
size_t firstDifference(const std::string& a, const std::string& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
    return i;
}

// Prints the two outcomes if they differ, and stops the fuzzer.
[[noreturn]] void reportDifference(int32_t runWidth, const Outcome& single, const Outcome& runs)
{
    fprintf(stderr,
            "\nthe runs and the single steps differ: runs of %d bytes, game file %s, listing %s,"
            " pipe reads of %zu, failing call %d, notation %zu\n",
            runWidth, served.gameIsPipe ? "a pipe" : "on disk", served.listingIsPipe ? "a pipe" : "on disk",
            served.pipeReadSize, served.failingCall, notationIndex);
    fprintf(stderr, "exit status: single steps %u, runs %u\n", single.status, runs.status);
    printBytes("game file", std::string(reinterpret_cast<const char*>(served.game), served.gameSize),
               0, served.gameSize);
    if (single.listing != runs.listing) {
        // Only around the first difference: a listing can be long.
        size_t at = firstDifference(single.listing, runs.listing);
        size_t from = at < 64 ? 0 : (at - 64) & ~size_t{15};
        fprintf(stderr, "the listings differ from byte 0x%zx\n", at);
        printBytes("listing, single steps", single.listing, from, at + 64);
        printBytes("listing, runs", runs.listing, from, at + 64);
    }
    if (single.report != runs.report)
        fprintf(stderr, "report, single steps:\n%s\nreport, runs:\n%s\n", single.report.c_str(),
                runs.report.c_str());
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    served = {};
    served.game = data;
    served.gameSize = size;
    served.pipeReadSize = 256;
    if (size >= 2) {
        served.gameIsPipe = (data[0] & 1) != 0;
        served.listingIsPipe = (data[0] & 2) != 0;
        served.failingCall = data[0] >> 2;
        served.pipeReadSize = static_cast<size_t>(data[1]) + 1;
        served.game = data + 2;
        served.gameSize = size - 2;
    }
    ScopedPosixCalls calls(servedCalls);
    // Runs of 32 bytes only if this processor has them. Each width has its
    // own build of the steps, so each is compared with single steps.
    bool wideToo = processorHasWideVectors();
    for (notationIndex = 0; notationIndex < std::size(notations); notationIndex++) {
        notation = notations[notationIndex];
        for (bool wide : {false, true}) {
            if (wide && !wideToo) break;
            Outcome single = convert(true, wide);
            Outcome runs = convert(false, wide);
            if (single.status != runs.status || single.listing != runs.listing || single.report != runs.report)
                reportDifference(wide ? 32 : 16, single, runs);
        }
    }
    notation = defaultNotation;
    return 0;
}
