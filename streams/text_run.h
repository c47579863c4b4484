// Runs: the bytes between two stops moved from a window's input to its
// output a vector step at a time, a few of them written as others. A step
//   loads width bytes;
//   marks its stops and its swap bytes (compares, or a shuffle by the low
//   four bits for 32-byte steps);
//   lets the run's rule decide which swap bytes are written otherwise and
//   how many bytes it takes;
//   stores width bytes, swapped, and counts those it took.
// The run ends at the first stop, or where either buffer ends.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "streams/text_window.h"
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

// How a run ended: where a side's buffer ends, or in front of one of its
// stops, which the window then holds; there, most often, with room on both
// sides for the few single bytes that come before the next run (the run's
// roomAfterStop).
enum class RunEnd : uint8_t { SideEnd, Stop, StopWithRoom };

// The rule of a run that writes every byte as the run's table says.
struct EveryByte {
    using State = int;
    using Carry = int;
    static constexpr bool grows = false;
    static constexpr bool passesStops = false; // some stops may be moved as any byte (passedStops)
};

// Moves the bytes of a run that both buffers hold, leaving the output
// buffer's last byte to writeChar, and returns their count; moved then
// points at them, as they were read, and ended tells how the run ended. A step
// takes width bytes, searched and translated at once by compares: it may
// read and write past the run, into the rest of the buffers and their
// slack, and nothing past the run's end is counted. With a Rule other than
// EveryByte, the rule decides which of a step's swap bytes are swapped and how
// many of its bytes the step takes, and keeps its state in state; a rule
// that grows may write a swapped byte as several (widen), cutting a step
// where the output room ends (fit), and a rule may move a stop byte that
// needs no single step (passedStops). A run that can take none of its bytes
// returns 0.
template <const ByteRun& run, int32_t width, class Rule = EveryByte>
[[gnu::always_inline]] inline int32_t moveRun(TextWindow& window, const uint8_t*& moved, RunEnd& ended,
                                              typename Rule::State& state)
{
    using namespace window_detail;
    constexpr bool ruled = !std::is_same_v<Rule, EveryByte>;
    static_assert(belowHalf(run.stops, run.stopCount) && belowHalf(run.from, run.swapCount));
    static_assert(lookUpsAgree<run>());
    ended = RunEnd::SideEnd;
    // A run that would stop at once is not begun: the byte after a run is
    // often a stop. A side that is closed, or full, ends it too.
    if (window.in >= window.inLimit) [[unlikely]]
        return 0;
    if (window.out >= window.outLimit) [[unlikely]]
        return 0;
    if (runStops<run>.at[*window.in]) return 0;
    if constexpr (ruled)
        if (!Rule::mayBegin(state)) return 0;
    const uint8_t* in = window.in;
    uint8_t* out = window.out;
    // Read where they lie at each step, not held in registers: most runs
    // take a step or two, and loading every vector first would cost more.
    const RunVectors<width>* vectors = nullptr;
    asm("" : "=r"(vectors) : "0"(&runVectors<run, width>));
    const RunVectors<width>& V = *vectors;
    using Vector = Bytes<width>;
    // How many bytes both sides hold, where a run ends at the latest, is
    // worked out only at a run's last step when that ends at a side's end:
    // most runs end inside the window. A rule needs it at every step.
    const uint8_t* inLimit = window.inLimit;
    const uint8_t* outLimit = window.outLimit;
    // With a rule that writes more than it reads, the input side's; the
    // output side is then filled up to to.
    int32_t room = 0;
    [[maybe_unused]] uint8_t* to = out;
    [[maybe_unused]] typename Rule::Carry carry{};
    if constexpr (ruled) {
        room = static_cast<int32_t>(Rule::grows ? inLimit - in : std::min(inLimit - in, outLimit - out));
        carry = Rule::carryOf(state);
    }
    int32_t count = 0;
    for (;;) {
        Vector bytes;
        memcpy(&bytes, in + count, width);
        Vector stops;
        Vector written = bytes;
        Vector swaps = Vector{};
        if constexpr (width == 32) {
            // By groups of the bytes' low four bits, and a blend instruction.

            constexpr const NibbleGroups& stopSets = stopGroups<run>;
            constexpr const NibbleGroups& swapSets = swapGroups<run>;
            stops = Vector{};
#pragma GCC unroll 4
            for (int k = 0; k < stopSets.count; k++) {
                Vector members = V.stopMembers[k];
                if (stopSets.group[k].count > 1) lookUpByLowBits(members, bytes);
                stops |= reinterpret_cast<Vector>(bytes == members);
            }
#pragma GCC unroll 5
            for (int k = 0; k < swapSets.count; k++) {
                Vector members = V.swapMembers[k];
                Vector swapped = V.swapWritten[k];
                if (swapSets.group[k].count > 1) {
                    lookUpByLowBits(members, bytes);
                    lookUpByLowBits(swapped, bytes);
                }
                written = bytes == members ? swapped : written;
                if constexpr (ruled) swaps |= reinterpret_cast<Vector>(bytes == members);
            }
        } else {
            // Without a blend instruction a mask and an exclusive or cost
            // less than a blend made of three operations.
            stops = reinterpret_cast<Vector>(bytes == V.stops[0]);
#pragma GCC unroll 3
            for (int i = 1; i < run.stopCount; i++) stops |= reinterpret_cast<Vector>(bytes == V.stops[i]);
#pragma GCC unroll 5
            for (int i = 0; i < run.swapCount; i++) {
                Vector hit = reinterpret_cast<Vector>(bytes == V.from[i]);
                written ^= hit & V.flip[i];
                if constexpr (ruled) swaps |= hit;
            }
        }
        if constexpr (ruled) {
            // The step's bytes that both sides hold; a stop past them is not
            // yet the run's.
            int32_t known = std::min(width, room - count);
            uint32_t stopBits = markedBits(stops) & lowBits(known);
            if constexpr (Rule::passesStops) stopBits = Rule::template passedStops<width>(bytes, stopBits, known);
            bool stopped = stopBits != 0;
            int32_t taken;
            uint32_t swapBits = markedBits(swaps);
            [[maybe_unused]] typename Rule::Carry carryBefore = carry;
            uint32_t swapped = Rule::template decide<width>(bytes, swapBits, stopped ? __builtin_ctz(stopBits) : known,
                                                            stopped, carry, taken);
            [[maybe_unused]] bool cut = false;
            if constexpr (Rule::grows)
                cut = Rule::template fit<width>(bytes, in + count, swapped, taken, carry, carryBefore,
                                                static_cast<int32_t>(outLimit - to));
            // Most often every piece letter of a step is a piece.
            if (swapped != swapBits) {
                Vector chosen;
                markBytes(chosen, swapped);
                written = bytes ^ ((written ^ bytes) & chosen);
            }
            uint8_t* stepOut = Rule::grows ? to : out + count;
            memcpy(stepOut, &written, width);
            if constexpr (Rule::grows) to = Rule::template widen<width>(stepOut, in + count, swapped) + taken;
            count += taken;
            if constexpr (Rule::grows)
                if (cut) break;
            if (stopped) {
                bool roomy = count + run.roomAfterStop < room;
                if constexpr (Rule::grows) roomy = roomy && to + run.roomAfterStop < outLimit;
                ended = roomy ? RunEnd::StopWithRoom : RunEnd::Stop;
                break;
            }
            if (known < width) break;
            continue;
        } else {
            memcpy(out + count, &written, width);
        }
        // Where the run ends if this step ends it: at the step's first stop,
        // or at the step's end when it holds none. A run that reaches a
        // side's end stops there.
        int32_t end = count + firstMarked(stops);
        if (end == count + width) {
            if (in + end < inLimit && out + end < outLimit) {
                count = end;
                continue;
            }
            count = static_cast<int32_t>(std::min(inLimit - in, outLimit - out));
            break;
        }
        // Most stops lie well inside both buffers, and one test shows it.
        if (in + end + run.roomAfterStop < inLimit && out + end + run.roomAfterStop < outLimit) [[likely]] {
            ended = RunEnd::StopWithRoom;
            count = end;
        } else if (in + end < inLimit && out + end < outLimit) {
            ended = RunEnd::Stop;
            count = end;
        } else {
            count = static_cast<int32_t>(std::min(inLimit - in, outLimit - out));
        }
        break;
    }
    if constexpr (ruled) {
        state = Rule::stateOf(carry, state);
        if (count == 0) return 0;
    } else {
        // The first byte is no stop and both sides hold it, so at least it
        // was moved.
        if (count <= 0) __builtin_unreachable();
    }
    moved = in;
    window.in = in + count;
    window.out = Rule::grows ? to : out + count;
    assumeNoErrorPending();
    return count;
}

// A run that writes every byte as the run's table says.
template <const ByteRun& run, int32_t width>
[[gnu::always_inline]] inline int32_t moveRun(TextWindow& window, const uint8_t*& moved, RunEnd& ended)
{
    int noState = 0;
    return moveRun<run, width, EveryByte>(window, moved, ended, noState);
}

// Passes over the input bytes the window holds in front of the next stop
// byte, or over all of them: a run that writes nothing. Reads a step's bytes
// at a time, into the input's slack.
template <int32_t width> [[gnu::always_inline]] inline void skipUntil(TextWindow& window, uint8_t stop)
{
    using namespace window_detail;
    const uint8_t* at = window.in;
    const Bytes<width> stops = Bytes<width>{} + stop;
    while (at < window.inLimit) {
        Bytes<width> bytes;
        memcpy(&bytes, at, width);
        uint32_t found = markedBits(reinterpret_cast<Bytes<width>>(bytes == stops));
        if (found != 0) {
            at += __builtin_ctz(found);
            break;
        }
        at += width;
    }
    window.in = std::min(at, window.inLimit);
}

// Promises the compiler what a run that stopped leaves: the window holds
// one of the run's stops next. Code that follows may then drop its tests on
// it.
template <const ByteRun& run>
[[gnu::always_inline]] inline void assumeStopNext(const TextWindow& window)
{
    if (window.in >= window.inLimit) __builtin_unreachable();
    bool isStop = false;
#pragma GCC unroll 4
    for (int i = 0; i < run.stopCount; i++) isStop |= *window.in == run.stops[i];
    if (!isStop) __builtin_unreachable();
}

template <const ByteRun& run> [[gnu::always_inline]] inline void assumeStopNext(const WindowWithRoom& io)
{
    assumeStopNext<run>(io.window);
}
