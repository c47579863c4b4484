#include "streams/text_run.h"

#include <cstring>

namespace {

int32_t bufferedInput(const TextStream& stream)
{
    if (stream.modeCode != ModeInput || stream.flushHook != nullptr) return 0;
    return stream.fillLevel - stream.position;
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

// The high bit of each byte of word that equals byte. A borrow can mark a
// byte above a true match too, so only the lowest mark is exact.
uint64_t bytesEqual(uint64_t word, uint8_t byte)
{
    uint64_t x = word ^ (everyByte * byte);
    return (x - everyByte) & ~x & (everyByte << 7);
}

// Eight bytes through the table without a branch: piece letters fall at
// random, and a jump that goes wrong costs more than the lookups.
void translate(const uint8_t* in, uint8_t* out, int32_t count, const uint8_t* written)
{
    for (int32_t k = 0; k < count; k++) out[k] = written[in[k]];
}

} // namespace

int32_t moveRun(TextStream& input, TextStream& output, const ByteRunTable& table)
{
    if (pendingIoError != 0) return 0;
    // Byte i may move only when byte i + 1 is buffered, to be looked at.
    int32_t available = bufferedInput(input) - 1;
    int32_t room = outputRoom(output);
    int32_t limit = available < room ? available : room;
    const uint8_t* in = input.bufferData + input.position;
    uint8_t* out = output.bufferData + output.position;
    if (limit <= 0 || isStop(table, in[0])) return 0;
    int32_t count = 0;
    // Eight bytes a step: the eight after them are searched for a stop at
    // once. The buffer is little-endian on every platform we build for.
    while (count + 8 <= limit) {
        uint64_t next;
        memcpy(&next, in + count + 1, 8);
        uint64_t marks = bytesEqual(next, table.stops[0]) | bytesEqual(next, table.stops[1]) |
                         bytesEqual(next, table.stops[2]);
        if (marks != 0) {
            int32_t moving = __builtin_ctzll(marks) / 8;
            translate(in + count, out + count, moving, table.written);
            count += moving;
            input.position += count;
            output.position += count;
            return count;
        }
#pragma GCC unroll 8
        for (int k = 0; k < 8; k++) out[count + k] = table.written[in[count + k]];
        count += 8;
    }
    while (count < limit && !isStop(table, in[count + 1])) {
        out[count] = table.written[in[count]];
        count++;
    }
    input.position += count;
    output.position += count;
    return count;
}
