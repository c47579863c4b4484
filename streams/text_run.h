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

#include "streams/run_kernels.h"
#include "streams/text_window.h"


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
    static constexpr bool goesOnAtStops = false; // the run may go on past a stop (goOnAtStop)
    static constexpr bool passesStops = false; // some stops may be moved as any byte (passedStops)
};

// Where a run stands: where it began on each side, how many bytes it has
// taken, and where both buffers end; with a rule, how many bytes both sides
// hold (the input side alone if the rule grows), where the next step's
// output goes if it grows, and what the rule carries from step to step.
template <class Rule> struct RunPlace {
    const uint8_t* in;
    uint8_t* out;
    const uint8_t* inLimit;
    uint8_t* outLimit;
    int32_t count;
    int32_t room;
    uint8_t* to;
    typename Rule::Carry carry;
    uint8_t* outBufferLimit; // the output buffer's last byte, within outLimit
};

// Returns true if a run may begin: a side that is closed or full, a run
// that would stop at once (the byte after a run is often a stop) or a rule
// that says no ends it before its first step.
template <const ByteRun& run, class Rule>
[[gnu::always_inline]] inline bool runMayBegin(const TextWindow& window, const typename Rule::State& state)
{
    if (window.in >= window.inRunLimit) [[unlikely]]
        return false;
    // A buffer that endLine filled to its end is written out whole: the
    // records a run writes hold one byte less.
    if (window.out >= window.outRunLimit || window.out > window.outLimit) [[unlikely]]
        return false;
    if (window_detail::runStops<run>.at[*window.in]) return false;
    if constexpr (!std::is_same_v<Rule, EveryByte>)
        if (!Rule::mayBegin(state)) return false;
    return true;
}

// Returns the number of bytes both sides hold from the run's start.
template <class Rule> [[gnu::always_inline]] inline int32_t bothHold(const RunPlace<Rule>& p)
{
    return static_cast<int32_t>(std::min(p.inLimit - p.in, p.outLimit - p.out));
}

// Takes a step that writes every byte as the run's table says. Returns true
// if the run goes on. How many bytes both sides hold is worked out only at
// a run's last step when that ends at a side's end: most runs end inside
// the window.
template <const ByteRun& run, int32_t width, class Rule>
[[gnu::always_inline]] inline bool takeStep(RunPlace<Rule>& p, const window_detail::StepMarks<width>& marks,
                                            RunEnd& ended)
{
    memcpy(p.out + p.count, &marks.written, width);
    // The run ends at the step's first stop, or at the step's end if it
    // holds none and a side's end comes first.
    int32_t end = p.count + window_detail::firstMarked(marks.stops);
    if (end == p.count + width) {
        if (p.in + end < p.inLimit && p.out + end < p.outLimit) {
            p.count = end;
            return true;
        }
        p.count = bothHold(p);
        return false;
    }
    // Most stops lie well inside both buffers, and one test shows it.
    if (p.in + end + run.roomAfterStop < p.inLimit && p.out + end + run.roomAfterStop < p.outLimit) [[likely]] {
        ended = RunEnd::StopWithRoom;
        p.count = end;
    } else if (p.in + end < p.inLimit && p.out + end < p.outLimit) {
        ended = RunEnd::Stop;
        p.count = end;
    } else {
        p.count = bothHold(p);
    }
    return false;
}

// Takes a step whose rule decides which swap bytes are swapped and how many
// bytes the step takes. Returns true if the run goes on.
template <const ByteRun& run, int32_t width, class Rule>
[[gnu::always_inline]] inline bool takeRuledStep(RunPlace<Rule>& p, const window_detail::Bytes<width>& bytes,
                                                 window_detail::StepMarks<width>& marks, RunEnd& ended)
{
    using namespace window_detail;
    // The step's bytes that both sides hold; a stop past them is not yet
    // the run's.
    int32_t known = std::min(width, p.room - p.count);
    uint32_t stopBits = markedBits(marks.stops) & lowBits(known);
    if constexpr (Rule::passesStops) stopBits = Rule::template passedStops<width>(bytes, stopBits, known);
    bool stopped = stopBits != 0;
    int32_t taken;
    uint32_t swapBits = markedBits(marks.swaps);
    [[maybe_unused]] typename Rule::Carry carryBefore = p.carry;
    uint32_t swapped = Rule::template decide<width>(bytes, swapBits, stopped ? __builtin_ctz(stopBits) : known,
                                                    stopped, p.carry, taken);
    [[maybe_unused]] bool cut = false;
    if constexpr (Rule::grows)
        cut = Rule::template fit<width>(bytes, p.in + p.count, swapped, taken, p.carry, carryBefore,
                                        static_cast<int32_t>(p.outLimit - p.to));
    // Written without a branch: whether every piece letter of a step is a
    // piece is the data's, and a processor guesses it wrong often.
    Bytes<width> chosen;
    markBytes(chosen, swapped);
    marks.written = bytes ^ ((marks.written ^ bytes) & chosen);
    uint8_t* stepOut = Rule::grows ? p.to : p.out + p.count;
    memcpy(stepOut, &marks.written, width);
    if constexpr (Rule::grows)
        p.to = Rule::template widen<width>(stepOut, p.in + p.count, marks.written, swapped,
                                           static_cast<int32_t>(p.outLimit - stepOut)) +
               taken;
    p.count += taken;
    if (cut) return false;
    if (stopped) {
        if constexpr (Rule::goesOnAtStops)
            if (Rule::template goOnAtStop<run, width>(p)) return true;
        bool roomy = p.count + run.roomAfterStop < p.room;
        if constexpr (Rule::grows) roomy = roomy && p.to + run.roomAfterStop < p.outLimit;
        ended = roomy ? RunEnd::StopWithRoom : RunEnd::Stop;
        return false;
    }
    return known == width;
}

// Leaves the window where the run ended. Returns the run's count.
template <class Rule>
[[gnu::always_inline]] inline int32_t endRun(TextWindow& window, const RunPlace<Rule>& p, const uint8_t*& moved,
                                             typename Rule::State& state)
{
    if constexpr (!std::is_same_v<Rule, EveryByte>) {
        state = Rule::stateOf(p.carry, state);
        // A run that went on past a stop has moved even if it took no byte
        // after it.
        if (p.count == 0) {
            if constexpr (Rule::goesOnAtStops) {
                window.in = moved = p.in;
                window.out = Rule::grows ? p.to : p.out;
            }
            return 0;
        }
    } else {
        // The first byte is no stop and both sides hold it, so at least it
        // was moved.
        if (p.count <= 0) __builtin_unreachable();
    }
    moved = p.in;
    window.in = p.in + p.count;
    window.out = Rule::grows ? p.to : p.out + p.count;
    assumeNoErrorPending();
    return p.count;
}

// Moves the bytes of a run that both buffers hold, leaving the output
// buffer's last byte to writeChar, and returns their count; moved then
// points at them, as they were read, and ended tells how the run ended. A
// step takes width bytes at once: it may read and write past the run, into
// the rest of the buffers and their slack, and nothing past the run's end
// is counted. With a Rule other than EveryByte, the rule decides which of a
// step's swap bytes are swapped and how many of its bytes the step takes,
// and keeps its state in state; a rule that grows may write a swapped byte
// as several (widen), cutting a step where the output room ends (fit), and
// a rule may move a stop byte that needs no single step (passedStops) or
// write what the single steps write for the bytes at a stop and go on after
// them (goOnAtStop): the count and moved are then those after the last such
// stop. A run that can take none of its bytes returns 0.
template <const ByteRun& run, int32_t width, class Rule = EveryByte>
[[gnu::always_inline]] inline int32_t moveRun(TextWindow& window, const uint8_t*& moved, RunEnd& ended,
                                              typename Rule::State& state)
{
    using namespace window_detail;
    constexpr bool ruled = !std::is_same_v<Rule, EveryByte>;
    static_assert(lookUpsAgree<run>());
    ended = RunEnd::SideEnd;
    moved = window.in;
    if (!runMayBegin<run, Rule>(window, state)) return 0;
    // Read where they lie at each step, not held in registers: most runs
    // take a step or two, and loading every vector first would cost more.
    const RunVectors<width>* vectors = nullptr;
    asm("" : "=r"(vectors) : "0"(&runVectors<run, width>));
    RunPlace<Rule> p = {window.in,  window.out, window.inRunLimit, window.outRunLimit, 0, 0, window.out, {},
                        window.outLimit};
    if constexpr (ruled) {
        p.room = static_cast<int32_t>(Rule::grows ? p.inLimit - p.in : bothHold(p));
        p.carry = Rule::carryOf(state);
    }
    for (;;) {
        Bytes<width> bytes;
        memcpy(&bytes, p.in + p.count, width);
        StepMarks<width> marks;
        markStep<run, ruled>(bytes, *vectors, marks);
        bool goesOn;
        if constexpr (ruled)
            goesOn = takeRuledStep<run, width, Rule>(p, bytes, marks, ended);
        else
            goesOn = takeStep<run, width, Rule>(p, marks, ended);
        if (!goesOn) break;
    }
    int32_t count = endRun<Rule>(window, p, moved, state);
    settleWindow(window);
    // A stop just past the buffers is the next buffer's, not yet taken; and
    // the room after it is the buffers'.
    if (ended != RunEnd::SideEnd) {
        if (window.in >= window.inLimit) ended = RunEnd::SideEnd;
        else if (window.in + run.roomAfterStop >= window.inLimit || window.out + run.roomAfterStop >= window.outLimit)
            ended = RunEnd::Stop;
    }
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
    int32_t found = window_detail::findByte<width>(window.in, static_cast<int32_t>(window.inRunLimit - window.in), stop);
    window.in = found < 0 ? window.inRunLimit : window.in + found;
    settleInputSide(window);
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
