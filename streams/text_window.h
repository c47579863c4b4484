// A window on an input stream's buffer and an output stream's buffer: the
// stream operations for a loop that takes and writes many bytes, with the
// streams' positions held in registers. Each operation does on the window
// what the stream operation does while its buffer holds what it needs;
// anything else (a refill, a write-out, a pending error, a console, a stream
// not open that way) goes to the stream operation itself, which then runs
// exactly where it would have run, and the window opens again after it.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "streams/file_blocks.h"
#include "streams/text_stream.h"

// When set, no window opens: every operation is the stream's own, and every
// byte takes readChar and writeChar.
extern bool singleStepsOnly;

// When clear, runs take 16 bytes a step even if the processor could take
// 32 (see runConversion).
extern bool wideRunsAllowed;

struct TextWindow {
    TextStream* input;
    TextStream* output;
    const uint8_t* in;      // the next input byte
    const uint8_t* inLimit; // the end of the buffered input; null with in while closed
    uint8_t* out;           // where the next byte goes
    uint8_t* outLimit;      // the buffer's last byte, which writeChar never fills;
                            // null with out while closed
    // How far a run may go on each side: past the buffer's end over the
    // records its file's block holds after it, which the stream would take
    // and write out there with no call to the system (settleWindow).
    const uint8_t* inRunLimit;
    uint8_t* outRunLimit;
};

// The window last opened, which the operations below copy into their own:
// the streams, and where each side stood then.
extern TextWindow windowOpened;

// How many bytes a record of the output holds when writeChar writes it out:
// all but its last.
[[gnu::always_inline]] inline int32_t recordBytesWritten(const TextStream& output) { return output.capacity - 1; }

// After a run that went past a side's buffer into the records after it:
// the stream takes those it entered, or writes out those it filled, as
// readChar and writeChar would have at each of its bytes; the side's limit
// is then its new buffer's. None of this reaches the system.
[[gnu::always_inline]] inline void settleInputSide(TextWindow& window)
{
    if (window.in > window.inLimit) [[unlikely]] {
        TextStream& input = *windowOpened.input;
        int32_t past = static_cast<int32_t>(window.in - window.inLimit);
        int32_t records = (past + input.capacity - 1) / input.capacity;
        takeRecordsInBlock(input.osHandle, records, input.capacity);
        input.bufferData += records * input.capacity;
        window.inLimit += records * input.capacity;
        windowOpened.inLimit = window.inLimit;
    }
}

// Both sides, after a run: a run begins no further than the output
// buffer's last byte, so an output past it was written by the run (endLine
// alone may leave it one byte past, which settleInputSide leaves as it is).
[[gnu::always_inline]] inline void settleWindow(TextWindow& window)
{
    settleInputSide(window);
    if (window.out > window.outLimit) [[unlikely]] {
        TextStream& output = *windowOpened.output;
        int32_t written = recordBytesWritten(output);
        int32_t past = static_cast<int32_t>(window.out - window.outLimit);
        int32_t writeOuts = (past + written - 1) / written;
        gatherWriteOutsInBlock(output.osHandle, writeOuts, written);
        output.bufferData += writeOuts * written;
        window.outLimit += writeOuts * written;
        windowOpened.outLimit = window.outLimit;
    }
}

// Opens the window on two streams, at their positions, into windowOpened.
// Each side opens only while no error is pending, its stream is open that
// way and has no flush hook, and singleStepsOnly is clear.
void openWindow(TextStream& input, TextStream& output);

// Gives the streams back their positions, the window's sides standing at in
// and out: what was taken and written counts as if readChar and writeChar
// had taken and written it.
void closeWindow(const uint8_t* in, uint8_t* out);

// The stream operations' slow paths: the window closed at in and out, the
// stream operation, and the window opened again. Given plain values, so
// that the caller's window can stay in registers; marked cold, so that the
// compiler keeps the caller's loops, not these calls, in registers.
#define THROUGH_STREAM [[gnu::noinline, gnu::cold]]
THROUGH_STREAM uint8_t readCharThroughStream(const uint8_t* in, uint8_t* out);
THROUGH_STREAM uint8_t peekCharThroughStream(const uint8_t* in, uint8_t* out);
THROUGH_STREAM bool atLineEndThroughStream(const uint8_t* in, uint8_t* out);
THROUGH_STREAM bool atFileEndThroughStream(const uint8_t* in, uint8_t* out);
THROUGH_STREAM void skipLineThroughStream(const uint8_t* in, uint8_t* out);
THROUGH_STREAM void writeCharThroughStream(const uint8_t* in, uint8_t* out, uint8_t byte);
THROUGH_STREAM void endLineThroughStream(const uint8_t* in, uint8_t* out);
#undef THROUGH_STREAM

// Promises the compiler that no error is pending: a side opens only then,
// and nothing done on the window sets one. Each operation on the window
// makes the promise (after a byte store above all, which might otherwise
// have changed it), so that the check after the operation costs nothing.
[[gnu::always_inline]] inline void assumeNoErrorPending()
{
    if (pendingIoError != 0) __builtin_unreachable();
}

[[gnu::always_inline]] inline void takeOpenedWindow(TextWindow& window)
{
    window.in = windowOpened.in;
    window.inLimit = windowOpened.inLimit;
    window.out = windowOpened.out;
    window.outLimit = windowOpened.outLimit;
    window.inRunLimit = windowOpened.inRunLimit;
    window.outRunLimit = windowOpened.outRunLimit;
}

[[gnu::always_inline]] inline uint8_t readChar(TextWindow& window)
{
    if (window.in < window.inLimit) [[likely]] {
        assumeNoErrorPending();
        return *window.in++;
    }
    uint8_t byte = readCharThroughStream(window.in, window.out);
    takeOpenedWindow(window);
    return byte;
}

[[gnu::always_inline]] inline uint8_t peekChar(TextWindow& window)
{
    if (window.in < window.inLimit) [[likely]] {
        assumeNoErrorPending();
        return *window.in;
    }
    uint8_t byte = peekCharThroughStream(window.in, window.out);
    takeOpenedWindow(window);
    return byte;
}

[[gnu::always_inline]] inline bool atLineEnd(TextWindow& window)
{
    if (window.in < window.inLimit) [[likely]] {
        assumeNoErrorPending();
        return isLineEnd(*window.in);
    }
    bool lineEnds = atLineEndThroughStream(window.in, window.out);
    takeOpenedWindow(window);
    return lineEnds;
}

[[gnu::always_inline]] inline bool atFileEnd(TextWindow& window)
{
    if (window.in < window.inLimit) [[likely]] {
        assumeNoErrorPending();
        return *window.in == endOfText;
    }
    bool fileEnds = atFileEndThroughStream(window.in, window.out);
    takeOpenedWindow(window);
    return fileEnds;
}

// The bytes of the line are taken on the window while the byte after each
// is buffered too, so that no refill falls between them; the stream takes
// the rest.
[[gnu::always_inline]] inline void skipLine(TextWindow& window)
{
    // The first test stands apart, so that a caller that knows its outcome
    // can drop it.
    if (window.inLimit - window.in > 1) {
        do {
            uint8_t byte = *window.in++;
            if (isLineEnd(byte)) {
                if (lineEndGoesOn(byte, *window.in)) window.in++;
                assumeNoErrorPending();
                return;
            }
        } while (window.inLimit - window.in > 1);
    }
    skipLineThroughStream(window.in, window.out);
    takeOpenedWindow(window);
}

// A width of 0.
[[gnu::always_inline]] inline void writeChar(TextWindow& window, uint8_t byte)
{
    if (window.out < window.outLimit) [[likely]] {
        *window.out++ = byte;
        assumeNoErrorPending();
        return;
    }
    writeCharThroughStream(window.in, window.out, byte);
    takeOpenedWindow(window);
}

[[gnu::always_inline]] inline void endLine(TextWindow& window)
{
    if (window.out < window.outLimit) [[likely]] {
        // One store of both bytes, in memory order.
        static_assert(std::endian::native == std::endian::little);
        constexpr uint16_t both = lineEndWritten[0] | lineEndWritten[1] << 8;
        memcpy(window.out, &both, 2);
        window.out += 2;
        assumeNoErrorPending();
        return;
    }
    endLineThroughStream(window.in, window.out);
    takeOpenedWindow(window);
}

// An open side has no flush hook.
[[gnu::always_inline]] inline void finishRead(TextWindow& window)
{
    if (window.inLimit == nullptr) finishRead(*windowOpened.input);
}

[[gnu::always_inline]] inline void finishWrite(TextWindow& window)
{
    if (window.outLimit == nullptr) finishWrite(*windowOpened.output);
}

// The window after a run that ended at StopWithRoom, for the single bytes
// up to the next run: the window's own operations, told that each side holds
// what they need, so that the compiler drops their tests on the buffers'
// ends. Those single bytes stay within the stop's place and the run's
// roomAfterStop bytes after it, on each side (text_run.h).
struct WindowWithRoom {
    TextWindow& window;
};

[[gnu::always_inline]] inline void assumeInputHeld(const TextWindow& window)
{
    if (window.in >= window.inLimit) __builtin_unreachable();
}

[[gnu::always_inline]] inline void assumeOutputRoom(const TextWindow& window)
{
    if (window.out >= window.outLimit) __builtin_unreachable();
}

[[gnu::always_inline]] inline uint8_t readChar(WindowWithRoom& io)
{
    assumeInputHeld(io.window);
    return readChar(io.window);
}

[[gnu::always_inline]] inline uint8_t peekChar(WindowWithRoom& io)
{
    assumeInputHeld(io.window);
    return peekChar(io.window);
}

[[gnu::always_inline]] inline bool atLineEnd(WindowWithRoom& io)
{
    assumeInputHeld(io.window);
    return atLineEnd(io.window);
}

[[gnu::always_inline]] inline bool atFileEnd(WindowWithRoom& io)
{
    assumeInputHeld(io.window);
    return atFileEnd(io.window);
}

// The line end and the byte after it.
[[gnu::always_inline]] inline void skipLine(WindowWithRoom& io)
{
    if (io.window.inLimit - io.window.in <= 1) __builtin_unreachable();
    skipLine(io.window);
}

[[gnu::always_inline]] inline void writeChar(WindowWithRoom& io, uint8_t byte)
{
    assumeOutputRoom(io.window);
    writeChar(io.window, byte);
}

[[gnu::always_inline]] inline void endLine(WindowWithRoom& io)
{
    assumeOutputRoom(io.window);
    endLine(io.window);
}

[[gnu::always_inline]] inline void finishRead(WindowWithRoom& io) { finishRead(io.window); }
[[gnu::always_inline]] inline void finishWrite(WindowWithRoom& io) { finishWrite(io.window); }
