#include "streams/text_stream.h"

#include <cstring>

#include "streams/file_blocks.h"

static_assert(sizeof(TextStream::wideSlack) == fileBlockSlack);

uint16_t pendingIoError;
uint32_t lastOsError;
StreamFailure streamFailure;
bool devicesByKind;

namespace {

// The native error that mapOsError last took, until a failure records it.
uint32_t failedOsError;

// An output stream on a terminal, in a run with named files or standard
// handles: it gathers in a block like a file, and what it holds goes out
// before each read that may wait and when the block is full.
TextStream* terminalOutput;

// The handles opened by name and not yet closed: the game file and the
// listing.
OsHandle openByName[2] = {noHandle, noHandle};

void keepOpenHandle(OsHandle from, OsHandle to)
{
    for (OsHandle& handle : openByName)
        if (handle == from) {
            handle = to;
            return;
        }
}

// Called after an operation on the stream that may have recorded an error.
// The first failure stays until start-up forgets it: later operations of a
// halted run only meet the error already pending.
void noteFailure(const TextStream& stream, bool writing)
{
    if (pendingIoError == 0 || streamFailure.stream != nullptr) return;
    streamFailure = {&stream, writing, failedOsError};
    failedOsError = 0;
}

bool isKnownMode(int32_t mode) { return mode >= ModeClosed && mode <= ModeAppend; }

// Mode checks: true when the operation may go on, else the error is stored.
bool mayRead(TextStream& stream)
{
    if (pendingIoError != 0) return false;
    if (stream.modeCode == ModeInput) return true;
    pendingIoError = stream.modeCode == ModeOutput ? 104 : 103;
    noteFailure(stream, false);
    return false;
}

bool mayWrite(TextStream& stream, uint16_t unboundError)
{
    if (pendingIoError != 0) return false;
    if (stream.modeCode == ModeOutput) return true;
    if (stream.modeCode == ModeInput) pendingIoError = 105;
    else pendingIoError = isKnownMode(stream.modeCode) ? 103 : unboundError;
    noteFailure(stream, true);
    return false;
}

// Puts count bytes from source, or blanks when source is null, writing out
// each full buffer before the next byte. Data that exactly fills the room
// stays in the buffer. A byte at a time: what goes through here is short.
void putBytes(TextStream& stream, const uint8_t* source, int32_t count)
{
    for (int32_t i = 0; i < count; i++) {
        if (stream.position >= stream.capacity) stream.transferHook(stream);
        stream.bufferData[stream.position++] = source != nullptr ? source[i] : ' ';
    }
}

// A disk file's write-outs gather in its block where it has room for a
// whole buffer.
void placeNextWriteOut(TextStream& stream)
{
    uint8_t* room = roomInBlock(stream.osHandle, stream.capacity);
    stream.bufferData = room != nullptr ? room : stream.inlineBuffer;
}

bool isStandardHandle(OsHandle handle)
{
    return handle == standardInputHandle || handle == standardOutputHandle ||
           handle == standardErrorHandle;
}

void osOpen(TextStream& stream, char* name, int32_t mode)
{
    stream.osHandle = noHandle;
    stream.modeCode = mode;
    if (name[0] == 0) {
        OsHandle handle = mode == ModeInput ? standardInputHandle : standardOutputHandle;
        if (!osStandardHandleIsOpen(handle) || (mode == ModeOutput && !osMayWriteTo(handle))) {
            mapOsError();
            return;
        }
        stream.osHandle = handle;
        // A terminal read from gives what the user typed, line by line.
        if (mode == ModeOutput || !osIsTerminal(handle)) attachBlock(handle, mode == ModeOutput);
        return;
    }
    stream.osHandle = osOpenFile(name, mode == ModeOutput);
    if (stream.osHandle == noHandle) {
        mapOsError();
        return;
    }
    keepOpenHandle(noHandle, stream.osHandle);
    if (osIsDiskFile(stream.osHandle) || (devicesByKind && isCharDevice(stream.osHandle) &&
                                          (mode == ModeOutput || !osIsTerminal(stream.osHandle))))
        attachBlock(stream.osHandle, mode == ModeOutput);
}

int32_t osRead(OsHandle handle, uint8_t* buffer, int32_t count)
{
    int32_t done = readThroughBlock(handle, buffer, count);
    if (lastOsError != 0) mapOsError();
    return done;
}

int32_t osWrite(OsHandle handle, const uint8_t* buffer, int32_t count)
{
    int32_t done = writeThroughBlock(handle, buffer, count);
    if (lastOsError != 0) mapOsError();
    return done;
}

// The transfers of a stream whose buffer is its own, not in a block.
[[gnu::noinline]] void refillOwnBuffer(TextStream& stream)
{
    // The terminal shows all the listing so far before the system is asked
    // for more input, which may keep the run waiting.
    if (terminalOutput != nullptr) showTerminalOutput();
    stream.bufferData = stream.inlineBuffer;
    stream.fillLevel = osRead(stream.osHandle, stream.bufferData, stream.capacity);
    noteFailure(stream, false);
}

[[gnu::noinline]] void writeOutOwnBuffer(TextStream& stream)
{
    int32_t written = osWrite(stream.osHandle, stream.bufferData, stream.position);
    if (written != stream.position) pendingIoError = 101;
    noteFailure(stream, true);
    stream.position = 0; // what failed to go out is dropped
    placeNextWriteOut(stream);
}

// A block's last data goes out here: a full disk can show at the close,
// as a short write-out.
void releaseBlockOf(TextStream& stream)
{
    if (!releaseFileBlock(stream.osHandle)) {
        failedOsError = lastOsError;
        lastOsError = 0;
        pendingIoError = 101;
    }
    noteFailure(stream, stream.modeCode == ModeOutput);
}

void osClose(OsHandle handle)
{
    // A console is never closed.
    if (!isCharDevice(handle)) osCloseFile(handle);
}

void openNamedFile(TextStream& stream)
{
    osOpen(stream, stream.fileName, stream.modeCode);
    stream.closeHook = closeFileHandle;
    stream.flushHook = nullptr;
    if (stream.modeCode == ModeInput) {
        stream.transferHook = refillBuffer;
    } else {
        stream.transferHook = writeOutBuffer;
        bool named = stream.fileName[0] != 0;
        if (pendingIoError == 0 && named && !devicesByKind && isCharDevice(stream.osHandle))
            stream.flushHook = writeOutBuffer;
        else if (pendingIoError == 0 && (!named || devicesByKind) && osIsTerminal(stream.osHandle)) {
            terminalOutput = &stream;
            stream.flushHook = holdForReads;
        }
        placeNextWriteOut(stream);
    }
}

void openStream(TextStream& stream, int32_t mode)
{
    if (stream.modeCode == ModeInput || stream.modeCode == ModeOutput) {
        closeStream(stream);
    } else if (!isKnownMode(stream.modeCode)) {
        pendingIoError = 102;
        noteFailure(stream, mode == ModeOutput);
        return;
    }
    stream.modeCode = mode;
    stream.position = 0;
    stream.fillLevel = 0;
    // A buffer left in the block of a file closed since is no longer ours.
    stream.bufferData = stream.inlineBuffer;
    stream.openHook(stream);
    noteFailure(stream, mode == ModeOutput);
    if (pendingIoError != 0) stream.modeCode = ModeClosed;
}

} // namespace

void mapOsError()
{
    pendingIoError = osRuntimeErrorNumber(lastOsError);
    failedOsError = lastOsError;
    lastOsError = 0;
}

void bindName(TextStream& stream, const char* name)
{
    memset(&stream, 0, sizeof stream);
    stream.osHandle = noHandle;
    stream.modeCode = ModeClosed;
    stream.capacity = streamBufferSize;
    stream.bufferData = stream.inlineBuffer;
    stream.openHook = openNamedFile;
    size_t length = strnlen(name, maxNameLength);
    memcpy(stream.fileName, name, length);
}

void openForReading(TextStream& stream)
{
    if (pendingIoError == 0) openStream(stream, ModeInput);
}

void openForWriting(TextStream& stream)
{
    if (pendingIoError == 0) openStream(stream, ModeOutput);
}

void closeStream(TextStream& stream)
{
    if (pendingIoError != 0) return;
    if (stream.modeCode != ModeInput && stream.modeCode != ModeOutput) {
        pendingIoError = 103;
        noteFailure(stream, false);
        return;
    }
    if (stream.modeCode == ModeOutput) stream.transferHook(stream);
    if (&stream == terminalOutput) terminalOutput = nullptr;
    // The handle is released even when the write-out failed. A standard
    // handle stays open; only its block goes.
    if (!isStandardHandle(stream.osHandle)) stream.closeHook(stream);
    else if (pendingIoError == 0) releaseBlockOf(stream);
    stream.modeCode = ModeClosed;
    stream.position = 0;
    stream.fillLevel = 0;
}

void refillBuffer(TextStream& stream)
{
    stream.position = 0;
    // A disk file's records are read where its block holds them.
    uint8_t* record = takeRecordInBlock(stream.osHandle, stream.capacity);
    if (record == nullptr) [[unlikely]] {
        refillOwnBuffer(stream);
        return;
    }
    stream.bufferData = record;
    stream.fillLevel = stream.capacity;
}

void writeOutBuffer(TextStream& stream)
{
    if (stream.bufferData == stream.inlineBuffer) [[unlikely]] {
        writeOutOwnBuffer(stream);
        return;
    }
    // Gathered in its block, which had room for a whole buffer.
    uint8_t* room = gatherInBlock(stream.osHandle, stream.position, stream.capacity);
    stream.bufferData = room != nullptr ? room : stream.inlineBuffer;
    stream.position = 0;
}

void closeFileHandle(TextStream& stream)
{
    releaseBlockOf(stream);
    keepOpenHandle(stream.osHandle, noHandle);
    osClose(stream.osHandle);
    stream.osHandle = noHandle;
}

void holdForReads(TextStream&) {}

void showTerminalOutput()
{
    TextStream& shown = *terminalOutput;
    if (pendingIoError != 0 || shown.modeCode != ModeOutput) return;
    writeOutBuffer(shown);
    bool allOut = pushFileBlock(shown.osHandle);
    // The block is empty again: the next write-out gathers from its start.
    placeNextWriteOut(shown);
    if (!allOut) {
        failedOsError = lastOsError;
        lastOsError = 0;
        pendingIoError = 101;
        noteFailure(shown, true);
    }
}

uint8_t readCharSlow(TextStream& stream)
{
    if (!mayRead(stream)) return 0;
    return readCharOpen(stream);
}

uint8_t peekCharSlow(TextStream& stream)
{
    if (!mayRead(stream)) return 0;
    return peekCharOpen(stream);
}

bool atLineEndSlow(TextStream& stream) { return !mayRead(stream) || atLineEndOpen(stream); }

bool atFileEndSlow(TextStream& stream) { return !mayRead(stream) || atFileEndOpen(stream); }

void skipLine(TextStream& stream)
{
    if (!mayRead(stream) || dataEnded(stream)) return;
    for (;;) {
        uint8_t byte = stream.bufferData[stream.position++];
        if (isLineEnd(byte) && !lineEndMayGoOn(byte)) return;
        // Refill before looking past a 13, so a 13 10 split across two
        // buffer loads is still one line end.
        if (dataEnded(stream)) return;
        if (isLineEnd(byte)) {
            if (lineEndGoesOn(byte, stream.bufferData[stream.position])) stream.position++;
            return;
        }
    }
}

void writeCharSlow(int32_t width, TextStream& stream, uint8_t byte)
{
    if (!mayWrite(stream, 105)) return;
    if (width > 1) putBytes(stream, nullptr, width - 1);
    writeCharOpen(stream, byte);
}

void writeText(int32_t width, TextStream& stream, const char* text)
{
    if (!mayWrite(stream, 103)) return;
    int32_t length = static_cast<int32_t>(strnlen(text, maxNameLength));
    if (length < width) putBytes(stream, nullptr, width - length);
    putBytes(stream, reinterpret_cast<const uint8_t*>(text), length);
}

void endLineSlow(TextStream& stream)
{
    if (mayWrite(stream, 103)) endLineOpen(stream);
}

void endLineOpen(TextStream& stream)
{
    putBytes(stream, lineEndWritten, 2);
    if (stream.flushHook != nullptr) stream.flushHook(stream);
}

void closeFilesAfterHalt()
{
    terminalOutput = nullptr;
    resetFileBlocks();
    for (OsHandle& handle : openByName) {
        if (handle != noHandle) osClose(handle);
        handle = noHandle;
    }
}
