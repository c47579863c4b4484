// Moving a run of bytes from an input stream to an output stream through a
// table, for loops that would otherwise take them one readChar and one
// writeChar at a time.
#pragma once
#include <cstdint>

#include "streams/text_stream.h"

// When set, moveRun moves nothing and every byte takes readChar and writeChar.
extern bool singleStepsOnly;

struct ByteRunTable {
    uint8_t written[256]; // what each byte is written as
    uint8_t stops[3];     // the bytes a run leaves to its caller; repeat one for fewer
};

// Moves bytes up to the first stop byte and gives their count; lastMoved
// then holds the last of them. It moves only what both buffers hold, and
// leaves the last buffered input byte and the output buffer's last byte to
// readChar and writeChar, so every refill and write-out still falls at the
// operation that makes it, and a run never reaches the operating system.
// Moves nothing while an error is pending, when the streams are not open
// that way, or when every statement must reach the device.
int32_t moveRun(TextStream& input, TextStream& output, const ByteRunTable& table,
                uint8_t& lastMoved);
