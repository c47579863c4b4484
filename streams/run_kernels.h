// The kernels of a run's step: what a step of 16 or 32 bytes finds among
// its bytes (the run's stops, and its swap bytes with what each is written
// as), by compares for 16 and by look-ups by the bytes' low four bits for
// 32, with the tables each reads.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>

#include "streams/vector_steps.h"

// A run: bytes moved from the window's input to its output as they are,
// except a few written as others, up to the first of a few stop bytes.
struct ByteRun {
    uint8_t stopCount;  // how many of the stops below are used
    uint8_t stops[4];   // the bytes a run leaves to its caller
    uint8_t swapCount;  // how many of the pairs below are used
    uint8_t from[5];    // each of these bytes
    uint8_t written[5]; // is written as this one
    // The bytes each side must hold from a stop on, past the one the stop
    // stands at, for a run to end at StopWithRoom: what the caller takes and
    // writes there before its next run.
    uint8_t roomAfterStop;
};

namespace window_detail {

template <const ByteRun& run> inline constexpr NibbleGroups stopGroups =
    groupByLowBits(run.stops, run.stops, run.stopCount);
template <const ByteRun& run> inline constexpr NibbleGroups swapGroups =
    groupByLowBits(run.from, run.written, run.swapCount);

// Returns what a 32-byte step finds in a group's table for byte: the byte at
// its low four bits, 0 for a byte of 128 or more; for a group of one, which
// a compare finds, the one byte spread.
constexpr uint8_t foundByLowBits(const NibbleGroup& group, const std::array<uint8_t, 16>& table, int byte)
{
    if (group.count == 1)
        for (int slot = 0; slot < 16; slot++)
            if (group.member[slot] != 0xFF) return table[slot];
    return byte >= 128 ? 0 : table[byte & 15];
}

// Returns true if, for every byte, the 32-byte steps' look-ups find what
// the 16-byte steps' compares find: whether it is a stop, and what it is
// written as. Checked when the program is built, wherever it is built.
template <const ByteRun& run> constexpr bool lookUpsAgree()
{
    // A look-up finds no byte of 128 or more.
    if (!belowHalf(run.stops, run.stopCount) || !belowHalf(run.from, run.swapCount)) return false;
    const NibbleGroups& stopSets = stopGroups<run>;
    const NibbleGroups& swapSets = swapGroups<run>;
    for (int byte = 0; byte < 256; byte++) {
        bool stopFound = false, isStop = false;
        uint8_t writtenFound = static_cast<uint8_t>(byte), written = static_cast<uint8_t>(byte);
        for (int k = 0; k < stopSets.count; k++)
            stopFound |= byte == foundByLowBits(stopSets.group[k], stopSets.group[k].member, byte);
        for (int k = 0; k < swapSets.count; k++)
            if (byte == foundByLowBits(swapSets.group[k], swapSets.group[k].member, byte))
                writtenFound = foundByLowBits(swapSets.group[k], swapSets.group[k].written, byte);
        for (int i = 0; i < run.stopCount; i++) isStop |= byte == run.stops[i];
        for (int i = 0; i < run.swapCount; i++)
            if (byte == run.from[i]) written = run.written[i];
        if (stopFound != isStop || writtenFound != written) return false;
    }
    return true;
}

// The run's bytes spread over whole vectors, made by the compiler; what the
// swap bytes are written as may be set again before a run (setRunWritten).
template <int32_t width> struct RunVectors {
    Bytes<width> stops[4];
    Bytes<width> from[5];
    Bytes<width> flip[5];
    Bytes<width> stopMembers[4];
    Bytes<width> swapMembers[5];
    Bytes<width> swapWritten[5];
    // The swap bytes are others than the run's, set at start-up
    // (setRunSwaps): a 32-byte step finds them by compares too.
    bool swapsByCompares;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <int32_t width> constexpr RunVectors<width> vectorsOf(const ByteRun& run, const uint8_t (&written)[5])
{
    RunVectors<width> v{};
    NibbleGroups stopSets = groupByLowBits(run.stops, run.stops, run.stopCount);
    NibbleGroups swapSets = groupByLowBits(run.from, written, run.swapCount);
    for (int i = 0; i < 4; i++) {
        v.stops[i] = spread<width>(run.stops[i]);
        v.stopMembers[i] = membersOf<width>(stopSets.group[i]);
    }
    for (int i = 0; i < 5; i++) {
        v.from[i] = spread<width>(run.from[i]);
        v.flip[i] = spread<width>(run.from[i] ^ written[i]);
        v.swapMembers[i] = membersOf<width>(swapSets.group[i]);
        v.swapWritten[i] = writtenOf<width>(swapSets.group[i]);
    }
    return v;
}
#pragma GCC diagnostic pop

template <const ByteRun& run, int32_t width>
constinit inline RunVectors<width> runVectors = vectorsOf<width>(run, run.written);

template <int32_t width> void setWritten(RunVectors<width>& v, const ByteRun& run, const uint8_t (&written)[5])
{
    NibbleGroups swapSets = groupByLowBits(run.from, written, run.swapCount);
    for (int i = 0; i < 5; i++) {
        setBytes<width>(v.flip[i], [&](int32_t) { return static_cast<uint8_t>(run.from[i] ^ written[i]); });
        const NibbleGroup& group = swapSets.group[i];
        int32_t single = 0;
        while (single < 15 && group.member[single] == 0xFF) single++;
        // As writtenOf: a group of one is found by a compare.
        setBytes<width>(v.swapWritten[i], [&](int32_t j) {
            return group.count == 1 ? group.written[single] : group.written[j % 16];
        });
    }
}

// Has the run write written[i] for its swap byte run.from[i] from now on.
template <const ByteRun& run> void setRunWritten(const uint8_t (&written)[5])
{
    setWritten(runVectors<run, 16>, run, written);
    setWritten(runVectors<run, 32>, run, written);
}

// Has the run swap from[i] for written[i] from now on: the letters a game
// file in another language has. Where they are others than the run's own,
// a 32-byte step finds them by compares.
template <int32_t width>
void setSwaps(RunVectors<width>& v, const ByteRun& run, const uint8_t (&from)[5], const uint8_t (&written)[5])
{
    v.swapsByCompares = memcmp(from, run.from, sizeof from) != 0;
    for (int i = 0; i < 5; i++) {
        setBytes<width>(v.from[i], [&](int32_t) { return from[i]; });
        setBytes<width>(v.flip[i], [&](int32_t) { return static_cast<uint8_t>(from[i] ^ written[i]); });
    }
}
template <const ByteRun& run> void setRunSwaps(const uint8_t (&from)[5], const uint8_t (&written)[5])
{
    setSwaps(runVectors<run, 16>, run, from, written);
    setSwaps(runVectors<run, 32>, run, from, written);
}

// The run's stops as a table, for the byte a run would begin with.
struct StopTable {
    bool at[256];
};
template <const ByteRun& run> inline constexpr StopTable runStops = [] {
    StopTable table{};
    for (int i = 0; i < run.stopCount; i++) table.at[run.stops[i]] = true;
    return table;
}();

} // namespace window_detail

namespace window_detail {

// What a step found: one byte of 0xFF a marked byte.
template <int32_t width> struct StepMarks {
    Bytes<width> stops;   // the run's stops
    Bytes<width> swaps;   // its swap bytes, if asked for
    Bytes<width> written; // the bytes, each swap byte as the table writes it
};

// The 16-byte kernel, and the 32-byte one for swap bytes set at start-up:
// a compare for each. Without a blend instruction a mask and an exclusive
// or cost less than a blend made of three operations.
template <const ByteRun& run, bool marksSwaps, int32_t width>
[[gnu::always_inline]] inline void markByCompares(const Bytes<width>& bytes, const RunVectors<width>& V,
                                                  StepMarks<width>& marks)
{
    using Vector = Bytes<width>;
    marks.written = bytes;
    marks.swaps = Vector{};
    marks.stops = reinterpret_cast<Vector>(bytes == V.stops[0]);
#pragma GCC unroll 3
    for (int i = 1; i < run.stopCount; i++) marks.stops |= reinterpret_cast<Vector>(bytes == V.stops[i]);
#pragma GCC unroll 5
    for (int i = 0; i < run.swapCount; i++) {
        Vector hit = reinterpret_cast<Vector>(bytes == V.from[i]);
        marks.written ^= hit & V.flip[i];
        if constexpr (marksSwaps) marks.swaps |= hit;
    }
}

template <const ByteRun& run, bool marksSwaps>
[[gnu::always_inline]] inline void markStep(const Bytes<16>& bytes, const RunVectors<16>& V, StepMarks<16>& marks)
{
    markByCompares<run, marksSwaps, 16>(bytes, V, marks);
}

// The 32-byte kernel: by groups of the bytes' low four bits, and a blend
// instruction; the swap bytes by compares if they are set at start-up.
template <const ByteRun& run, bool marksSwaps>
[[gnu::always_inline]] inline void markStep(const Bytes<32>& bytes, const RunVectors<32>& V,
                                                                 StepMarks<32>& marks)
{
    if constexpr (marksSwaps) {
        if (V.swapsByCompares) [[unlikely]] {
            markByCompares<run, marksSwaps, 32>(bytes, V, marks);
            return;
        }
    }
    using Vector = Bytes<32>;
    constexpr const NibbleGroups& stopSets = stopGroups<run>;
    constexpr const NibbleGroups& swapSets = swapGroups<run>;
    marks.written = bytes;
    marks.swaps = Vector{};
    marks.stops = Vector{};
#pragma GCC unroll 4
    for (int k = 0; k < stopSets.count; k++) {
        Vector members = V.stopMembers[k];
        if (stopSets.group[k].count > 1) lookUpByLowBits(members, bytes);
        marks.stops |= reinterpret_cast<Vector>(bytes == members);
    }
#pragma GCC unroll 5
    for (int k = 0; k < swapSets.count; k++) {
        Vector members = V.swapMembers[k];
        Vector swapped = V.swapWritten[k];
        if (swapSets.group[k].count > 1) {
            lookUpByLowBits(members, bytes);
            lookUpByLowBits(swapped, bytes);
        }
        marks.written = bytes == members ? swapped : marks.written;
        if constexpr (marksSwaps) marks.swaps |= reinterpret_cast<Vector>(bytes == members);
    }
}

} // namespace window_detail
