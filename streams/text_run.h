// A window on an input stream's buffer and an output stream's buffer, for a
// loop that takes and writes many bytes between two refills or write-outs.
// On the window the stream operations keep their names and their rules; they
// only never refill, write out or fail, because the window holds no more
// than both buffers allow without that.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "streams/text_stream.h"

// When set, no window opens and every byte takes readChar and writeChar.
extern bool singleStepsOnly;

struct TextWindow {
    const uint8_t* in;          // the next input byte
    const uint8_t* inEnd;       // the last buffered byte: bytes before it may be
                                // taken, and it may be looked at
    uint8_t* out;               // where the next byte goes
    uint8_t* outEnd;            // the buffer's last byte, which writeChar never fills
};

// Opens a window at both streams' positions. False, with nothing to take,
// while an error is pending, when the streams are not open that way, when
// every statement must reach the device, or while singleStepsOnly is set.
bool openWindow(TextStream& input, TextStream& output, TextWindow& window);

// Gives the streams their positions back: what was taken and written counts
// as if readChar and writeChar had taken and written it.
void closeWindow(TextStream& input, TextStream& output, const TextWindow& window);

// Bytes that may be taken while the byte after them stays in view.
inline int32_t takeRoom(const TextWindow& window)
{
    return static_cast<int32_t>(window.inEnd - window.in);
}

inline int32_t writeRoom(const TextWindow& window)
{
    return static_cast<int32_t>(window.outEnd - window.out);
}

// The stream operations on a window. Each takes or looks at bytes only
// where takeRoom and writeRoom say it may.
inline uint8_t readChar(TextWindow& window) { return *window.in++; }
inline bool atLineEnd(const TextWindow& window) { return isLineEnd(*window.in); }
inline bool atFileEnd(const TextWindow& window) { return *window.in == endOfText; }
inline void writeChar(TextWindow& window, uint8_t byte) { *window.out++ = byte; }

inline void endLine(TextWindow& window)
{
    window.out[0] = lineEndWritten[0];
    window.out[1] = lineEndWritten[1];
    window.out += 2;
}

// skipLine as far as the window reaches. False when the window ended first:
// skipLine on the input stream takes the rest of the line.
inline bool skipLine(TextWindow& window)
{
    while (window.in < window.inEnd) {
        uint8_t byte = *window.in++;
        if (isLineEnd(byte)) {
            if (lineEndGoesOn(byte, *window.in)) window.in++;
            return true;
        }
    }
    return false;
}

// A run: bytes moved from the window's input to its output as they are,
// except a few written as others, up to the first of a few stop bytes.
struct ByteRun {
    uint8_t stops[3];   // the bytes a run leaves to its caller; repeat one for fewer
    uint8_t swapCount;  // how many of the pairs below are used
    uint8_t from[5];    // each of these bytes
    uint8_t written[5]; // is written as this one
};

namespace window_detail {

using Bytes16 = uint8_t __attribute__((vector_size(16)));

constexpr Bytes16 spread(uint8_t b)
{
    return Bytes16{b, b, b, b, b, b, b, b, b, b, b, b, b, b, b, b};
}

// The run's bytes spread over whole vectors, made once by the compiler.
template <const ByteRun& run> struct RunVectors {
    static constexpr Bytes16 stops[3] = {spread(run.stops[0]), spread(run.stops[1]), spread(run.stops[2])};
    static constexpr Bytes16 from[5] = {spread(run.from[0]), spread(run.from[1]), spread(run.from[2]),
                                        spread(run.from[3]), spread(run.from[4])};
    static constexpr Bytes16 flip[5] = {
        spread(run.from[0] ^ run.written[0]), spread(run.from[1] ^ run.written[1]),
        spread(run.from[2] ^ run.written[2]), spread(run.from[3] ^ run.written[3]),
        spread(run.from[4] ^ run.written[4])};
};

// Where the first marked byte (0xFF) stands, 16 when none is.
inline int32_t firstMarked(Bytes16 marks)
{
#ifdef __SSE2__
    using Chars16 = char __attribute__((vector_size(16)));
    uint32_t bits = static_cast<uint32_t>(__builtin_ia32_pmovmskb128(reinterpret_cast<Chars16>(marks)));
    return bits != 0 ? __builtin_ctz(bits) : 16;
#else
    uint64_t halves[2];
    memcpy(halves, &marks, sizeof halves);
    if (halves[0] != 0) return __builtin_ctzll(halves[0]) / 8;
    if (halves[1] != 0) return 8 + __builtin_ctzll(halves[1]) / 8;
    return 16;
#endif
}

} // namespace window_detail

// Moves at most limit bytes of a run and gives their count; lastMoved then
// holds the last of them. Sixteen bytes a step, searched and translated at
// once by compares: a step may read and write past the run, into the rest of
// the buffers and their slack, and nothing past the run's end is counted.
template <const ByteRun& run>
[[gnu::always_inline]] inline int32_t moveRun(TextWindow& window, int32_t limit, uint8_t& lastMoved)
{
    using namespace window_detail;
    if (limit <= 0) return 0;
    const uint8_t* in = window.in;
    uint8_t* out = window.out;
    using V = RunVectors<run>;
    int32_t count = 0;
    for (;;) {
        Bytes16 bytes;
        memcpy(&bytes, in + count, 16);
        Bytes16 stops = reinterpret_cast<Bytes16>(bytes == V::stops[0]) |
                        reinterpret_cast<Bytes16>(bytes == V::stops[1]) |
                        reinterpret_cast<Bytes16>(bytes == V::stops[2]);
        Bytes16 written = bytes;
#pragma GCC unroll 5
        for (int i = 0; i < run.swapCount; i++)
            written ^= reinterpret_cast<Bytes16>(bytes == V::from[i]) & V::flip[i];
        memcpy(out + count, &written, 16);
        int32_t stop = firstMarked(stops);
        if (stop < 16 || count + 16 >= limit) {
            count = std::min(count + stop, limit);
            break;
        }
        count += 16;
    }
    if (count == 0) return 0;
    lastMoved = in[count - 1];
    window.in = in + count;
    window.out = out + count;
    return count;
}
