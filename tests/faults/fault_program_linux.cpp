// The Linux fault program: runs the real entry and start-up with a main
// routine that makes one real processor fault, chosen by the first argument.
// Besides the shared faults it makes the Linux-only ones: a bus error,
// signals sent rather than raised, and faults the handler declines.
#include <csignal>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include "fault_routines.h"
#include "streams/os_posix.h"

extern "C" {
void* __real_aligned_alloc(size_t alignment, size_t size);
int __real_posix_memalign(void** block, size_t alignment, size_t size);
}

void writeProbeLine(const char* line, size_t length)
{
    if (write(2, line, length) < 0) _exit(125);
}

namespace {

// Beyond the end of an empty file.
[[gnu::noipa]] void readPastMappedFile(volatile int* mapped) { intSink = *mapped; }

// A fault that cannot start a trace.
[[gnu::noipa]] void faultWithoutFrame()
{
    asm volatile("xor %%ebp, %%ebp\n\tmovl $1, 0" : : : "memory");
}

[[gnu::noipa]] void runBusError()
{
    int file = memfd_create("empty", 0);
    void* mapped = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file, 0);
    if (mapped == MAP_FAILED) _exit(124);
    begin();
    readPastMappedFile(static_cast<volatile int*>(mapped));
    endProgram();
}

[[gnu::noipa]] void runKill() { begin(); kill(getpid(), SIGSEGV); endProgram(); }
[[gnu::noipa]] void runSigqueue() { begin(); sigqueue(getpid(), SIGFPE, sigval{}); endProgram(); }
[[gnu::noipa]] void runTgkill() { begin(); tgkill(getpid(), gettid(), SIGILL); endProgram(); }
[[gnu::noipa]] void runNoFrame() { begin(); faultWithoutFrame(); endProgram(); }

[[gnu::noipa]] void runOtherThread()
{
    begin();
    std::thread other(writeThroughNull);
    other.join();
    endProgram();
}

[[gnu::noipa]] void runStackOverflowFaultInReport()
{
    begin();
    faultInReport = true;
    recurse(0);
    endProgram();
}

// A listing of 100,000 bytes in 200-byte pieces, one letter each: the first
// block has gone to the file, the rest waits in the block and the last 160
// bytes in the stream's buffer.
TextStream listing;
[[gnu::noipa]] void writeListing()
{
    bindName(listing, "Notavero.txt");
    openForWriting(listing);
    char piece[201] = {};
    for (int i = 0; i < 500; i++) {
        memset(piece, 'a' + i % 26, 200);
        writeText(0, listing, piece);
    }
}

[[gnu::noipa]] void runListingThenFault()
{
    begin();
    writeListing();
    writeThroughNull();
    endProgram();
}

ssize_t writeFaultingOnListing(int fd, const void* buffer, size_t count)
{
    if (fd == listing.osHandle) writeThroughNull();
    return write(fd, buffer, count);
}

// The fault's halt pushes the listing's block, and that push faults too.
[[gnu::noipa]] void runFaultInBlockPush()
{
    begin();
    writeListing();
    posixCalls.write = writeFaultingOnListing;
    writeThroughNull();
    endProgram();
}

const Routine linuxRoutines[] = {
    {"listing-then-fault", runListingThenFault},
    {"fault-in-block-push", runFaultInBlockPush},
    {"bus-error", runBusError},
    {"kill", runKill},
    {"sigqueue", runSigqueue},
    {"tgkill", runTgkill},
    {"no-frame", runNoFrame},
    {"other-thread", runOtherThread},
    {"stack-overflow-fault-in-report", runStackOverflowFaultInReport},
};

} // namespace

extern "C" {
void* __wrap_aligned_alloc(size_t alignment, size_t size)
{
    allocations++;
    return __real_aligned_alloc(alignment, size);
}
int __wrap_posix_memalign(void** block, size_t alignment, size_t size)
{
    allocations++;
    return __real_posix_memalign(block, alignment, size);
}
}

int main(int argc, char** argv)
{
    if (argc == 2) enterRoutine(argv[1], linuxRoutines);
    return 126;
}
