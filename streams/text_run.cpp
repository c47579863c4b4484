#include "streams/text_run.h"

bool singleStepsOnly = false;
bool wideRunsAllowed = true;
TextWindow windowOpened;

namespace {

// Where each side stands on its stream now. A stream's buffer may move at a
// refill or a write-out (into a file's block and back), so each side's
// limit follows it: the output side's is the buffer's last byte.
[[gnu::always_inline]] inline void placeInputSide(TextWindow& window)
{
    const TextStream& input = *window.input;
    uint8_t* data = input.bufferData;
    window.in = data + input.position;
    window.inLimit = data + input.fillLevel;
}

[[gnu::always_inline]] inline void placeOutputSide(TextWindow& window)
{
    const TextStream& output = *window.output;
    uint8_t* data = output.bufferData;
    window.out = data + output.position;
    window.outLimit = data + output.capacity - 1;
}

// closeWindow's work for each side, inline in the slow paths below.
[[gnu::always_inline]] inline void giveInputItsPlace(const uint8_t* in)
{
    TextStream& input = *windowOpened.input;
    if (windowOpened.inLimit != nullptr) input.position = static_cast<int32_t>(in - input.bufferData);
}

[[gnu::always_inline]] inline void giveOutputItsPlace(uint8_t* out)
{
    TextStream& output = *windowOpened.output;
    if (windowOpened.outLimit != nullptr) output.position = static_cast<int32_t>(out - output.bufferData);
}

// The slow paths below work on one side. The other side, which nothing
// touches, stays where the caller had it: it is stored in windowOpened
// first, so that nothing is held across the stream operation. An error
// pending after the operation closes the window, and the other side's
// stream then takes its place too.
[[gnu::always_inline]] inline void closeWindowOnError()
{
    TextWindow& window = windowOpened;
    window.in = window.inLimit = nullptr;
    window.out = window.outLimit = nullptr;
}

[[gnu::always_inline]] inline bool closedAfterRead()
{
    if (pendingIoError == 0) return false;
    giveOutputItsPlace(windowOpened.out);
    closeWindowOnError();
    return true;
}

[[gnu::always_inline]] inline bool closedAfterWrite()
{
    if (pendingIoError == 0) return false;
    giveInputItsPlace(windowOpened.in);
    closeWindowOnError();
    return true;
}

// A side that is open and has run out, or is full: the transfer that a
// stream operation's general form makes there first, made at once, as the
// side being open says that its stream is open that way with no error
// pending. The stream is found again after the transfer, so that nothing
// is held across the call; the side then opens at its stream's new place.
[[gnu::always_inline]] inline void refillInputSide(const uint8_t* in)
{
    TextStream& input = *windowOpened.input;
    input.position = static_cast<int32_t>(in - input.bufferData);
    input.transferHook(input);
}

[[gnu::always_inline]] inline void writeOutOutputSide(uint8_t* out)
{
    TextStream& output = *windowOpened.output;
    output.position = static_cast<int32_t>(out - output.bufferData);
    output.transferHook(output);
}

[[gnu::always_inline]] inline void reopenInputSide()
{
    if (!closedAfterRead()) placeInputSide(windowOpened);
}

[[gnu::always_inline]] inline void reopenOutputSide()
{
    if (!closedAfterWrite()) placeOutputSide(windowOpened);
}

// Whether the input stream holds a byte after its refill, as the general
// forms test it, and that byte.
[[gnu::always_inline]] inline bool inputHoldsByte()
{
    const TextStream& input = *windowOpened.input;
    return input.position < input.fillLevel;
}

[[gnu::always_inline]] inline uint8_t nextInputByte()
{
    const TextStream& input = *windowOpened.input;
    return input.bufferData[input.position];
}

// The bytes that writeChar's and endLine's general forms put in the buffer
// after writing it out.
[[gnu::always_inline]] inline void putAfterWriteOut(const uint8_t* bytes, int32_t count)
{
    TextStream& output = *windowOpened.output;
    uint8_t* data = output.bufferData;
    int32_t position = output.position;
    for (int32_t i = 0; i < count; i++) data[position + i] = bytes[i];
    output.position = position + count;
}

} // namespace

void openWindow(TextStream& input, TextStream& output)
{
    TextWindow& window = windowOpened;
    window = {&input, &output, nullptr, nullptr, nullptr, nullptr};
    if (singleStepsOnly || pendingIoError != 0) return;
    // A statement on a console must reach it at once, through its flush.
    if (input.modeCode == ModeInput && input.flushHook == nullptr) placeInputSide(window);
    if (output.modeCode == ModeOutput && output.flushHook == nullptr) placeOutputSide(window);
}

void closeWindow(const uint8_t* in, uint8_t* out)
{
    giveInputItsPlace(in);
    giveOutputItsPlace(out);
}

// The window's side has run out, or is closed: the transfer an open side
// needs, else the stream operations' general forms, which also serve what
// their inline parts would have.
uint8_t readCharThroughStream(const uint8_t* in, uint8_t* out)
{
    windowOpened.out = out;
    if (windowOpened.inLimit == nullptr) {
        uint8_t byte = readCharSlow(*windowOpened.input);
        closedAfterRead();
        return byte;
    }
    refillInputSide(in);
    uint8_t byte = endOfText;
    if (inputHoldsByte()) {
        byte = nextInputByte();
        windowOpened.input->position++;
    }
    reopenInputSide();
    return byte;
}

uint8_t peekCharThroughStream(const uint8_t* in, uint8_t* out)
{
    windowOpened.out = out;
    if (windowOpened.inLimit == nullptr) {
        uint8_t byte = peekCharSlow(*windowOpened.input);
        closedAfterRead();
        return byte;
    }
    refillInputSide(in);
    uint8_t byte = inputHoldsByte() ? nextInputByte() : endOfText;
    reopenInputSide();
    return byte;
}

bool atLineEndThroughStream(const uint8_t* in, uint8_t* out)
{
    windowOpened.out = out;
    if (windowOpened.inLimit == nullptr) {
        bool lineEnds = atLineEndSlow(*windowOpened.input);
        closedAfterRead();
        return lineEnds;
    }
    refillInputSide(in);
    bool lineEnds = !inputHoldsByte() || isLineEnd(nextInputByte());
    reopenInputSide();
    return lineEnds;
}

bool atFileEndThroughStream(const uint8_t* in, uint8_t* out)
{
    windowOpened.out = out;
    if (windowOpened.inLimit == nullptr) {
        bool fileEnds = atFileEndSlow(*windowOpened.input);
        closedAfterRead();
        return fileEnds;
    }
    refillInputSide(in);
    bool fileEnds = !inputHoldsByte() || nextInputByte() == endOfText;
    reopenInputSide();
    return fileEnds;
}

void skipLineThroughStream(const uint8_t* in, uint8_t* out)
{
    giveInputItsPlace(in);
    windowOpened.out = out;
    skipLine(*windowOpened.input);
    if (!closedAfterRead() && windowOpened.inLimit != nullptr) placeInputSide(windowOpened);
}

void writeCharThroughStream(const uint8_t* in, uint8_t* out, uint8_t byte)
{
    windowOpened.in = in;
    if (windowOpened.outLimit == nullptr) {
        writeCharSlow(0, *windowOpened.output, byte);
        closedAfterWrite();
        return;
    }
    writeOutOutputSide(out);
    putAfterWriteOut(&byte, 1);
    reopenOutputSide();
}

void endLineThroughStream(const uint8_t* in, uint8_t* out)
{
    windowOpened.in = in;
    if (windowOpened.outLimit == nullptr) {
        endLineSlow(*windowOpened.output);
        closedAfterWrite();
        return;
    }
    // As the general form puts them: what the buffer has room for before
    // the write-out, the rest after it. The side stands at the buffer's last
    // byte, or past it.
    const uint8_t* rest = lineEndWritten;
    if (out == windowOpened.outLimit) *out++ = *rest++;
    writeOutOutputSide(out);
    putAfterWriteOut(rest, static_cast<int32_t>(lineEndWritten + 2 - rest));
    reopenOutputSide();
}
