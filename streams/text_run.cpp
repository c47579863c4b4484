#include "streams/text_run.h"

bool singleStepsOnly = false;

bool openWindow(TextStream& input, TextStream& output, TextWindow& window)
{
    // A statement on a console must reach it at once, through its flush.
    if (singleStepsOnly || pendingIoError != 0 || input.modeCode != ModeInput ||
        output.modeCode != ModeOutput || input.flushHook != nullptr || output.flushHook != nullptr ||
        input.position >= input.fillLevel)
        return false;
    window.in = input.bufferData + input.position;
    window.inEnd = input.bufferData + input.fillLevel - 1;
    window.out = output.bufferData + output.position;
    window.outEnd = output.bufferData + output.capacity - 1;
    return true;
}

void closeWindow(TextStream& input, TextStream& output, const TextWindow& window)
{
    input.position = static_cast<int32_t>(window.in - input.bufferData);
    output.position = static_cast<int32_t>(window.out - output.bufferData);
}
