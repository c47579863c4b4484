// Buffered byte streams with character and line operations. Failures are
// recorded in pendingIoError; while it is set the operations do nothing.
#pragma once
#include <cstdint>

#include "streams/os.h"

constexpr int32_t ModeClosed = 0xD7B0;
constexpr int32_t ModeInput = 0xD7B1;
constexpr int32_t ModeOutput = 0xD7B2;
constexpr int32_t ModeInOut = 0xD7B3;  // reserved
constexpr int32_t ModeAppend = 0xD7B4; // reserved

constexpr int32_t streamBufferSize = 256;
constexpr int32_t maxNameLength = 255;

// The byte that ends the data for the end-of-file test, and what readChar
// gives past the end.
constexpr uint8_t endOfText = 26;

// A line ends at 13 10, at 10 alone, or at 13 alone.
struct LineEndBytes {
    bool is[256];
};
inline constexpr LineEndBytes lineEndBytes = [] {
    LineEndBytes bytes{};
    bytes.is[13] = bytes.is[10] = true;
    return bytes;
}();
inline bool isLineEnd(uint8_t byte) { return lineEndBytes.is[byte]; }
// Returns true if next belongs to the line end that ended at byte.
inline bool lineEndGoesOn(uint8_t ended, uint8_t next) { return ended == 13 && next == 10; }
// Returns true if a line end at byte may go on: skipLine looks past it.
inline bool lineEndMayGoOn(uint8_t ended) { return ended == 13; }

// What endLine writes.
inline constexpr uint8_t lineEndWritten[2] = {13, 10};

struct TextStream;
using StreamHook = void (*)(TextStream&);

struct TextStream {
    OsHandle osHandle;
    int32_t modeCode;
    int32_t capacity;
    int32_t position;
    int32_t fillLevel;
    uint8_t* bufferData;
    StreamHook openHook;
    StreamHook transferHook;
    StreamHook flushHook;
    StreamHook closeHook;
    char fileName[maxNameLength + 1];
    uint8_t inlineBuffer[streamBufferSize];
    // Room for the wide loads and stores of a window (text_window.h) and its runs (text_run.h) that reach
    // past the buffer's end; nothing there is ever taken or written out.
    uint8_t wideSlack[32];
};

extern uint16_t pendingIoError;

// Which stream's operation recorded pendingIoError, and whether it was
// writing (or opening for writing) then: what a halt's message names. Null
// when the number came from outside the streams.
struct StreamFailure {
    const TextStream* stream;
    bool writing;
    uint32_t osError; // the native error behind it, or 0
};
extern StreamFailure streamFailure;
extern OsHandle standardInputHandle;
extern OsHandle standardOutputHandle;
extern OsHandle standardErrorHandle;

// How a named character device is written. False, as in the bare run:
// every statement reaches it at once. True: it takes blocks as a file does,
// and a terminal also gets all it was given before each read that may wait.
extern bool devicesByKind;

// After a halt, for a run that goes on with its next file: every file a
// stream opened by name and left open is closed, its block dropped (the
// halt has pushed it out).
void closeFilesAfterHalt();

void bindName(TextStream& stream, const char* name);
void openForReading(TextStream& stream);
void openForWriting(TextStream& stream);
void closeStream(TextStream& stream);
void skipLine(TextStream& stream);
void writeText(int32_t width, TextStream& stream, const char* text);

// Hooks, also used by start-up for the standard streams.
void refillBuffer(TextStream& stream);
void writeOutBuffer(TextStream& stream);
// The flush hook of a terminal in a run with named files or standard
// handles: nothing at a statement's end, where a block gathers it, but its
// presence keeps a window (text_window.h) off the stream, so that the
// stream's own position is current when showTerminalOutput runs.
void holdForReads(TextStream& stream);
// Writes out what the terminal's output stream holds, if one is open: run
// before a read that may wait.
void showTerminalOutput();
void closeFileHandle(TextStream& stream);
void mapOsError();
inline bool isCharDevice(OsHandle handle) { return osIsCharDevice(handle); }

// Slow paths of the inline operations below.
uint8_t readCharSlow(TextStream& stream);
uint8_t peekCharSlow(TextStream& stream);
bool atLineEndSlow(TextStream& stream);
bool atFileEndSlow(TextStream& stream);
void writeCharSlow(int32_t width, TextStream& stream, uint8_t byte);
void endLineSlow(TextStream& stream);

// The general forms past their mode checks, for a stream open that way with
// no error pending: the slow paths above, and the window's (text_window.cpp),
// go on through these.

// No end-of-data flag: an empty buffer always asks the OS again.
inline bool dataEnded(TextStream& stream)
{
    if (stream.position >= stream.fillLevel) stream.transferHook(stream);
    return stream.position >= stream.fillLevel;
}

inline uint8_t readCharOpen(TextStream& stream)
{
    if (dataEnded(stream)) return endOfText;
    return stream.bufferData[stream.position++];
}

inline uint8_t peekCharOpen(TextStream& stream)
{
    if (dataEnded(stream)) return endOfText;
    return stream.bufferData[stream.position];
}

inline bool atLineEndOpen(TextStream& stream)
{
    return dataEnded(stream) || isLineEnd(stream.bufferData[stream.position]);
}

inline bool atFileEndOpen(TextStream& stream)
{
    return dataEnded(stream) || stream.bufferData[stream.position] == endOfText;
}

// A width of 0 or 1.
inline void writeCharOpen(TextStream& stream, uint8_t byte)
{
    if (stream.position + 1 >= stream.capacity) stream.transferHook(stream);
    stream.bufferData[stream.position++] = byte;
}

void endLineOpen(TextStream& stream);

inline bool hasBufferedInput(const TextStream& stream)
{
    return pendingIoError == 0 && stream.modeCode == ModeInput && stream.position < stream.fillLevel;
}

inline uint8_t readChar(TextStream& stream)
{
    if (hasBufferedInput(stream)) return stream.bufferData[stream.position++];
    return readCharSlow(stream);
}

// The byte readChar would give next, left to it.
inline uint8_t peekChar(TextStream& stream)
{
    if (hasBufferedInput(stream)) return stream.bufferData[stream.position];
    return peekCharSlow(stream);
}

inline bool atLineEnd(TextStream& stream)
{
    if (hasBufferedInput(stream)) {
        return isLineEnd(stream.bufferData[stream.position]);
    }
    return atLineEndSlow(stream);
}

inline bool atFileEnd(TextStream& stream)
{
    if (hasBufferedInput(stream)) return stream.bufferData[stream.position] == endOfText;
    return atFileEndSlow(stream);
}

inline void writeChar(int32_t width, TextStream& stream, uint8_t byte)
{
    // The last byte of the buffer is never used by writeChar.
    if (pendingIoError == 0 && stream.modeCode == ModeOutput && width <= 1 &&
        stream.position + 1 < stream.capacity) {
        stream.bufferData[stream.position++] = byte;
        return;
    }
    writeCharSlow(width, stream, byte);
}

// Writes 13 10; a console gets the line at once.
inline void endLine(TextStream& stream)
{
    if (pendingIoError == 0 && stream.modeCode == ModeOutput && stream.flushHook == nullptr &&
        stream.position + 2 <= stream.capacity) {
        stream.bufferData[stream.position] = lineEndWritten[0];
        stream.bufferData[stream.position + 1] = lineEndWritten[1];
        stream.position += 2;
        return;
    }
    endLineSlow(stream);
}

inline void finishRead(TextStream& stream)
{
    if (stream.flushHook != nullptr) stream.flushHook(stream);
}

inline void finishWrite(TextStream& stream)
{
    if (stream.flushHook != nullptr) stream.flushHook(stream);
}
