// Start-up, I/O checking, halting and the run-time error report.
#pragma once
#include <cstdint>

#include "streams/text_stream.h"

using CodeLocation = uintptr_t;

// The processor's frame-pointer record of an active routine.
struct FrameRecord {
    FrameRecord* link; // the caller's record; null in the outermost one
    CodeLocation returnLocation;
};

extern TextStream standardInput;
extern TextStream standardOutput;
extern TextStream reportOutput;
extern TextStream standardError;

// Set before start-up when the listing is standard output: the report
// then goes to standard error, apart from the listing.
extern bool reportOnStandardError;

extern uint16_t haltNumber;
extern uint16_t exitStatus;
extern CodeLocation haltLocation;
extern FrameRecord* haltFrame;

using MainRoutine = void (*)();

// Entry: fault filter, start-up stack, floating point, then the main routine
// with a null frame link.
[[noreturn]] void programEntry(MainRoutine mainRoutine);

void startModules();
void openStandardStream(TextStream& stream, int32_t mode, OsHandle handle);
[[noreturn]] void haltWithError(uint16_t number, CodeLocation location, FrameRecord* frame);
[[noreturn]] void endProgram();

// Halts with pendingIoError at the caller's location; returns only when none
// is pending. Never inlined, so the location is a real place in the routine
// that checked. Not declared noreturn: that would let the compiler merge the
// calls of all checks into one, and every halt would show one location.
__attribute__((noinline)) void checkIoFailed();

// A macro, so that each check is a call site of its own on its own line.
#define checkIo()                                                                                  \
    do {                                                                                           \
        if (pendingIoError != 0) [[unlikely]]                                                      \
            checkIoFailed();                                                                       \
    } while (0)

struct TraceText {
    char text[13];
};

void writeErrorReport();
TraceText formatTraceLine(CodeLocation location);
void writeFrameTrace(TextStream& stream, FrameRecord* frame);
