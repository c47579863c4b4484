#include "streams/text_window.h"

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
    window.inRunLimit = window.inLimit;
    if (input.fillLevel == input.capacity)
        window.inRunLimit += input.capacity * recordsAfterInBlock(input.osHandle, data, input.capacity);
}

[[gnu::always_inline]] inline void placeOutputSide(TextWindow& window)
{
    const TextStream& output = *window.output;
    uint8_t* data = output.bufferData;
    window.out = data + output.position;
    window.outLimit = data + output.capacity - 1;
    window.outRunLimit = window.outLimit;
    if (data != output.inlineBuffer) {
        int32_t written = recordBytesWritten(output);
        window.outRunLimit += written * writeOutsInBlock(output.osHandle, data, written, output.capacity);
    }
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
    window.in = window.inLimit = window.inRunLimit = nullptr;
    window.out = window.outLimit = window.outRunLimit = nullptr;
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

// After a stream operation on an open side: an error now pending closes the
// window, else the side opens again at its stream's place.
[[gnu::always_inline]] inline void reopenInputSide()
{
    if (!closedAfterRead()) placeInputSide(windowOpened);
}

[[gnu::always_inline]] inline void reopenOutputSide()
{
    if (!closedAfterWrite()) placeOutputSide(windowOpened);
}

} // namespace

void openWindow(TextStream& input, TextStream& output)
{
    TextWindow& window = windowOpened;
    window = {&input, &output, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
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
// general forms, which also serve what their inline parts would have. An
// open side means that its stream is open that way with no error pending, so
// that the operation goes on past its mode checks; a closed one goes
// through them, and stays closed. The other side stays as the caller had
// it.
template <class General, class Open>
[[gnu::always_inline]] inline auto throughInputSide(const uint8_t* in, uint8_t* out, General general,
                                                    Open open)
{
    windowOpened.out = out;
    TextStream& input = *windowOpened.input;
    if (windowOpened.inLimit == nullptr) {
        auto result = general(input);
        closedAfterRead();
        return result;
    }
    giveInputItsPlace(in);
    auto result = open(input);
    reopenInputSide();
    return result;
}

template <class General, class Open>
[[gnu::always_inline]] inline void throughOutputSide(const uint8_t* in, uint8_t* out, General general, Open open)
{
    windowOpened.in = in;
    TextStream& output = *windowOpened.output;
    if (windowOpened.outLimit == nullptr) {
        general(output);
        closedAfterWrite();
        return;
    }
    giveOutputItsPlace(out);
    open(output);
    reopenOutputSide();
}

uint8_t readCharThroughStream(const uint8_t* in, uint8_t* out)
{
    return throughInputSide(
        in, out, [](TextStream& input) { return readCharSlow(input); },
        [](TextStream& input) { return readCharOpen(input); });
}

uint8_t peekCharThroughStream(const uint8_t* in, uint8_t* out)
{
    return throughInputSide(
        in, out, [](TextStream& input) { return peekCharSlow(input); },
        [](TextStream& input) { return peekCharOpen(input); });
}

bool atLineEndThroughStream(const uint8_t* in, uint8_t* out)
{
    return throughInputSide(
        in, out, [](TextStream& input) { return atLineEndSlow(input); },
        [](TextStream& input) { return atLineEndOpen(input); });
}

bool atFileEndThroughStream(const uint8_t* in, uint8_t* out)
{
    return throughInputSide(
        in, out, [](TextStream& input) { return atFileEndSlow(input); },
        [](TextStream& input) { return atFileEndOpen(input); });
}

void skipLineThroughStream(const uint8_t* in, uint8_t* out)
{
    windowOpened.out = out;
    giveInputItsPlace(in);
    skipLine(*windowOpened.input);
    if (windowOpened.inLimit == nullptr) closedAfterRead();
    else reopenInputSide();
}

void writeCharThroughStream(const uint8_t* in, uint8_t* out, uint8_t byte)
{
    throughOutputSide(
        in, out, [byte](TextStream& output) { writeCharSlow(0, output, byte); },
        [byte](TextStream& output) { writeCharOpen(output, byte); });
}

void endLineThroughStream(const uint8_t* in, uint8_t* out)
{
    throughOutputSide(
        in, out, [](TextStream& output) { endLineSlow(output); },
        [](TextStream& output) { endLineOpen(output); });
}
