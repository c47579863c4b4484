// Start-up, I/O checking, halting and the run-time error report.
#pragma once
#include <cstdint>

#include "streams/text_stream.h"

using CodeLocation = uintptr_t;

// The frame-pointer record of an active routine.
struct FrameRecord {
    FrameRecord* link; // the caller's record; null in the outermost one
    CodeLocation returnLocation;
};

extern TextStream standardInput;
extern TextStream standardOutput;
extern TextStream reportOutput;
extern TextStream standardError;

// Set before start-up if the listing is standard output, so that the report
// goes to standard error and stays out of the listing.
extern bool reportOnStandardError;

extern uint16_t haltNumber;
extern uint16_t exitStatus;
extern CodeLocation haltLocation;
extern FrameRecord* haltFrame;

using MainRoutine = void (*)();

// Installs the fault filter, records the start-up stack, resets floating
// point, then runs the main routine with a null frame link.
[[noreturn]] void programEntry(MainRoutine mainRoutine);

// Runs the routine once for each of count files, each time after
// prepare(file) and with a null frame link, as if it were the program's
// only run. A run that halts on a file's failure has its report and message
// and the next file follows; a processor fault ends them all, naming the
// files left. The exit status is the first failure's number, or 0.
[[noreturn]] void runForEach(int32_t count, void (*prepare)(int32_t file), MainRoutine routine,
                             const char* const* names);

void startModules();
void openStandardStream(TextStream& stream, int32_t mode, OsHandle handle);
[[noreturn]] void haltWithError(uint16_t number, CodeLocation location, FrameRecord* frame);
[[noreturn]] void endProgram();

// Halts with pendingIoError at the caller's location; returns only if none is
// pending. Never inlined, so that the location is inside the routine that
// checked. Not noreturn: the compiler could then merge the calls of all
// checks into one, and every halt would show the same location.
__attribute__((noinline)) void checkIoFailed();

// Keeps the routine's frame record where the report's walk looks for it.
// On 64-bit Windows the compiler points rbp into the middle of a frame
// larger than 240 bytes, away from the record, unless the routine reads its
// own frame address; a routine with a large frame on the report's chain
// starts with this.
#define keepFrameRecord() asm volatile("" ::"r"(__builtin_frame_address(0)))

// A macro, so that each check is its own call site on its own line.
#define checkIo()                                                                                  \
    do {                                                                                           \
        if (pendingIoError != 0) [[unlikely]]                                                      \
            checkIoFailed();                                                                       \
    } while (0)

// Writes the number in decimal at out, without sign or leading zeros.
// Returns the end.
char* formatDecimal(char* out, uint64_t value);

struct TraceText {
    char text[13];
};

void writeErrorReport();
TraceText formatTraceLine(CodeLocation location);
void writeFrameTrace(TextStream& stream, FrameRecord* frame);
