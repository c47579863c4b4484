#include "streams/text_run.h"

bool singleStepsOnly = false;
bool wideRunsAllowed = true;
TextWindow windowOpened;

namespace {

// Where each side stands on its stream now. The output side's limit, the
// buffer's last byte, stays where the window opened.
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
}

// The window again after a stream operation, with the streams it was
// opened on: a side that was open opens at its stream's new place, unless
// an error is now pending. What else decides whether a side opens stays as
// it was.
[[gnu::always_inline]] inline void reopenWindow()
{
    TextWindow& window = windowOpened;
    if (pendingIoError != 0) {
        window.in = window.inLimit = nullptr;
        window.out = window.outLimit = nullptr;
        return;
    }
    if (window.inLimit != nullptr) placeInputSide(window);
    if (window.outLimit != nullptr) placeOutputSide(window);
}

// closeWindow's work, inline in the slow paths below.
[[gnu::always_inline]] inline void giveStreamsTheirPlaces(const uint8_t* in, uint8_t* out)
{
    TextStream& input = *windowOpened.input;
    TextStream& output = *windowOpened.output;
    if (windowOpened.inLimit != nullptr) input.position = static_cast<int32_t>(in - input.bufferData);
    if (windowOpened.outLimit != nullptr)
        output.position = static_cast<int32_t>(out - output.bufferData);
}

} // namespace

void openWindow(TextStream& input, TextStream& output)
{
    TextWindow& window = windowOpened;
    window = {&input, &output, nullptr, nullptr, nullptr, nullptr};
    if (singleStepsOnly || pendingIoError != 0) return;
    // A statement on a console must reach it at once, through its flush.
    if (input.modeCode == ModeInput && input.flushHook == nullptr) placeInputSide(window);
    if (output.modeCode == ModeOutput && output.flushHook == nullptr) {
        placeOutputSide(window);
        window.outLimit = output.bufferData + output.capacity - 1;
    }
}

void closeWindow(const uint8_t* in, uint8_t* out) { giveStreamsTheirPlaces(in, out); }

// The window's side has run out, or is closed: the stream operations'
// general forms, which also serve what their inline parts would have.
uint8_t readCharThroughStream(const uint8_t* in, uint8_t* out)
{
    giveStreamsTheirPlaces(in, out);
    uint8_t byte = readCharSlow(*windowOpened.input);
    reopenWindow();
    return byte;
}

uint8_t peekCharThroughStream(const uint8_t* in, uint8_t* out)
{
    giveStreamsTheirPlaces(in, out);
    uint8_t byte = peekCharSlow(*windowOpened.input);
    reopenWindow();
    return byte;
}

bool atLineEndThroughStream(const uint8_t* in, uint8_t* out)
{
    giveStreamsTheirPlaces(in, out);
    bool lineEnds = atLineEndSlow(*windowOpened.input);
    reopenWindow();
    return lineEnds;
}

bool atFileEndThroughStream(const uint8_t* in, uint8_t* out)
{
    giveStreamsTheirPlaces(in, out);
    bool fileEnds = atFileEndSlow(*windowOpened.input);
    reopenWindow();
    return fileEnds;
}

void skipLineThroughStream(const uint8_t* in, uint8_t* out)
{
    giveStreamsTheirPlaces(in, out);
    skipLine(*windowOpened.input);
    reopenWindow();
}

void writeCharThroughStream(const uint8_t* in, uint8_t* out, uint8_t byte)
{
    giveStreamsTheirPlaces(in, out);
    writeCharSlow(0, *windowOpened.output, byte);
    reopenWindow();
}

void endLineThroughStream(const uint8_t* in, uint8_t* out)
{
    giveStreamsTheirPlaces(in, out);
    endLineSlow(*windowOpened.output);
    reopenWindow();
}
