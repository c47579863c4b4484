#include "streams/text_run.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps the last buffered byte, so that what follows a run can be looked at.
int32_t bufferedInput(const TextStream& stream)
{
    if (stream.modeCode != ModeInput || stream.flushHook != nullptr) return 0;
    return stream.fillLevel - stream.position - 1;
}

// writeChar writes out a buffer before it would fill its last byte.
int32_t outputRoom(const TextStream& stream)
{
    if (stream.modeCode != ModeOutput || stream.flushHook != nullptr) return 0;
    return stream.capacity - 1 - stream.position;
}

bool isStop(const ByteRunTable& table, uint8_t byte)
{
    return byte == table.stops[0] || byte == table.stops[1] || byte == table.stops[2];
}

constexpr uint64_t everyByte = 0x0101010101010101ULL;

// The stop bytes, each spread over a word.
struct StopWords {
    uint64_t first, second, third;
};

// The high bit of each byte of word that equals the spread byte. A borrow
// can mark a byte above a true match too, so only the lowest mark is exact.
uint64_t bytesEqual(uint64_t word, uint64_t spread)
{
    uint64_t x = word ^ spread;
    return (x - everyByte) & ~x & (everyByte << 7);
}

uint64_t stopMarks(uint64_t word, const StopWords& stops)
{
    return bytesEqual(word, stops.first) | bytesEqual(word, stops.second) |
           bytesEqual(word, stops.third);
}

// Translates bytes up to the first stop byte before limit and gives their
// count. Eight bytes a step, searched and translated at once, while a whole
// word lies inside both buffers (span bytes): a step may read and write past
// the run there, and what lies past its end is never counted. The buffers
// are little-endian on every platform we build for.
int32_t translateToStop(const uint8_t* in, uint8_t* out, int32_t limit, int32_t span,
                        const ByteRunTable& table)
{
    const StopWords stops = {everyByte * table.stops[0], everyByte * table.stops[1],
                             everyByte * table.stops[2]};
    const uint8_t* written = table.written;
    int32_t count = 0;
    for (; count < limit && count + 8 <= span; count += 8) {
        uint64_t word;
        memcpy(&word, in + count, 8);
        uint64_t marks = stopMarks(word, stops);
        // Through the table without a branch: piece letters fall at random,
        // and a jump that goes wrong costs more than the lookups.
#pragma GCC unroll 8
        for (int k = 0; k < 8; k++) out[count + k] = written[in[count + k]];
        if (marks != 0) return std::min(count + __builtin_ctzll(marks) / 8, limit);
    }
    for (; count < limit && !isStop(table, in[count]); count++) out[count] = written[in[count]];
    return std::min(count, limit);
}

} // namespace

bool singleStepsOnly = false;

int32_t moveRun(TextStream& input, TextStream& output, const ByteRunTable& table,
                uint8_t& lastMoved)
{
    if (singleStepsOnly || pendingIoError != 0) return 0;
    int32_t limit = std::min(bufferedInput(input), outputRoom(output));
    if (limit <= 0) return 0;
    const uint8_t* in = input.bufferData + input.position;
    uint8_t* out = output.bufferData + output.position;
    int32_t span = std::min(input.capacity - input.position, output.capacity - output.position);
    int32_t count = translateToStop(in, out, limit, span, table);
    if (count == 0) return 0;
    lastMoved = in[count - 1];
    input.position += count;
    output.position += count;
    return count;
}
