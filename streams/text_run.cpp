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
    window.in = input.bufferData + input.position;
    window.inLimit = input.bufferData + input.fillLevel;
}

[[gnu::always_inline]] inline void placeOutputSide(TextWindow& window)
{
    const TextStream& output = *window.output;
    window.out = output.bufferData + output.position;
    window.outLimit = output.bufferData + output.capacity - 1;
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

// The window again after a stream operation on one side, with the streams
// it was opened on. The other side, which nothing touched, stays where the
// caller had it: it is stored before the operation, so that nothing is held
// across it. The side operated on opens at its stream's new place if it was
// open: what else decides whether a side opens stays as it was. An error
// now pending closes the window, and the other side's stream then takes
// its place too.
[[gnu::always_inline]] inline void closeOnError()
{
    TextWindow& window = windowOpened;
    window.in = window.inLimit = nullptr;
    window.out = window.outLimit = nullptr;
}

[[gnu::always_inline]] inline void reopenAfterRead()
{
    TextWindow& window = windowOpened;
    if (pendingIoError != 0) {
        giveOutputItsPlace(window.out);
        closeOnError();
        return;
    }
    if (window.inLimit != nullptr) placeInputSide(window);
}

[[gnu::always_inline]] inline void reopenAfterWrite()
{
    TextWindow& window = windowOpened;
    if (pendingIoError != 0) {
        giveInputItsPlace(window.in);
        closeOnError();
        return;
    }
    if (window.outLimit != nullptr) placeOutputSide(window);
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

// The window's side has run out, or is closed: the stream operations'
// general forms, which also serve what their inline parts would have.
uint8_t readCharThroughStream(const uint8_t* in, uint8_t* out)
{
    giveInputItsPlace(in);
    windowOpened.out = out;
    uint8_t byte = readCharSlow(*windowOpened.input);
    reopenAfterRead();
    return byte;
}

uint8_t peekCharThroughStream(const uint8_t* in, uint8_t* out)
{
    giveInputItsPlace(in);
    windowOpened.out = out;
    uint8_t byte = peekCharSlow(*windowOpened.input);
    reopenAfterRead();
    return byte;
}

bool atLineEndThroughStream(const uint8_t* in, uint8_t* out)
{
    giveInputItsPlace(in);
    windowOpened.out = out;
    bool lineEnds = atLineEndSlow(*windowOpened.input);
    reopenAfterRead();
    return lineEnds;
}

bool atFileEndThroughStream(const uint8_t* in, uint8_t* out)
{
    giveInputItsPlace(in);
    windowOpened.out = out;
    bool fileEnds = atFileEndSlow(*windowOpened.input);
    reopenAfterRead();
    return fileEnds;
}

void skipLineThroughStream(const uint8_t* in, uint8_t* out)
{
    giveInputItsPlace(in);
    windowOpened.out = out;
    skipLine(*windowOpened.input);
    reopenAfterRead();
}

void writeCharThroughStream(const uint8_t* in, uint8_t* out, uint8_t byte)
{
    giveOutputItsPlace(out);
    windowOpened.in = in;
    writeCharSlow(0, *windowOpened.output, byte);
    reopenAfterWrite();
}

void endLineThroughStream(const uint8_t* in, uint8_t* out)
{
    giveOutputItsPlace(out);
    windowOpened.in = in;
    endLineSlow(*windowOpened.output);
    reopenAfterWrite();
}
