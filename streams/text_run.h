// A window on an input stream's buffer and an output stream's buffer: the
// stream operations for a loop that takes and writes many bytes, with the
// streams' positions held in registers. Each operation does on the window
// what the stream operation does while its buffer holds what it needs;
// anything else (a refill, a write-out, a pending error, a console, a stream
// not open that way) goes to the stream operation itself, which then runs
// exactly where it would have run, and the window opens again after it.
#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "streams/text_stream.h"

// When set, no window opens: every operation is the stream's own, and every
// byte takes readChar and writeChar.
extern bool singleStepsOnly;

// When clear, runs take 16 bytes a step even if the processor could take
// 32 (see runConversion).
extern bool wideRunsAllowed;

struct TextWindow {
    TextStream* input;
    TextStream* output;
    const uint8_t* in;      // the next input byte
    const uint8_t* inLimit; // the end of the buffered input; null with in while closed
    uint8_t* out;           // where the next byte goes
    uint8_t* outLimit;      // the buffer's last byte, which writeChar never fills;
                            // null with out while closed
};

// The window last opened, which the operations below copy into their own:
// the streams, and where each side stood then.
extern TextWindow windowOpened;

// Opens the window on two streams, at their positions, into windowOpened.
// Each side opens only while no error is pending, its stream is open that
// way and has no flush hook, and singleStepsOnly is clear.
void openWindow(TextStream& input, TextStream& output);

// Gives the streams back their positions, the window's sides standing at in
// and out: what was taken and written counts as if readChar and writeChar
// had taken and written it.
void closeWindow(const uint8_t* in, uint8_t* out);

// The stream operations' slow paths: the window closed at in and out, the
// stream operation, and the window opened again. Given plain values, so
// that the caller's window can stay in registers; marked cold, so that the
// compiler keeps the caller's loops, not these calls, in registers.
#define THROUGH_STREAM [[gnu::noinline, gnu::cold]]
THROUGH_STREAM uint8_t readCharThroughStream(const uint8_t* in, uint8_t* out);
THROUGH_STREAM uint8_t peekCharThroughStream(const uint8_t* in, uint8_t* out);
THROUGH_STREAM bool atLineEndThroughStream(const uint8_t* in, uint8_t* out);
THROUGH_STREAM bool atFileEndThroughStream(const uint8_t* in, uint8_t* out);
THROUGH_STREAM void skipLineThroughStream(const uint8_t* in, uint8_t* out);
THROUGH_STREAM void writeCharThroughStream(const uint8_t* in, uint8_t* out, uint8_t byte);
THROUGH_STREAM void endLineThroughStream(const uint8_t* in, uint8_t* out);
#undef THROUGH_STREAM

// Promises the compiler that no error is pending: a side opens only then,
// and nothing done on the window sets one. Each operation on the window
// makes the promise (after a byte store above all, which might otherwise
// have changed it), so that the check after the operation costs nothing.
[[gnu::always_inline]] inline void assumeNoErrorPending()
{
    if (pendingIoError != 0) __builtin_unreachable();
}

[[gnu::always_inline]] inline void takeOpenedWindow(TextWindow& window)
{
    window.in = windowOpened.in;
    window.inLimit = windowOpened.inLimit;
    window.out = windowOpened.out;
    window.outLimit = windowOpened.outLimit;
}

[[gnu::always_inline]] inline uint8_t readChar(TextWindow& window)
{
    if (window.in < window.inLimit) [[likely]] {
        assumeNoErrorPending();
        return *window.in++;
    }
    uint8_t byte = readCharThroughStream(window.in, window.out);
    takeOpenedWindow(window);
    return byte;
}

[[gnu::always_inline]] inline uint8_t peekChar(TextWindow& window)
{
    if (window.in < window.inLimit) [[likely]] {
        assumeNoErrorPending();
        return *window.in;
    }
    uint8_t byte = peekCharThroughStream(window.in, window.out);
    takeOpenedWindow(window);
    return byte;
}

[[gnu::always_inline]] inline bool atLineEnd(TextWindow& window)
{
    if (window.in < window.inLimit) [[likely]] {
        assumeNoErrorPending();
        return isLineEnd(*window.in);
    }
    bool lineEnds = atLineEndThroughStream(window.in, window.out);
    takeOpenedWindow(window);
    return lineEnds;
}

[[gnu::always_inline]] inline bool atFileEnd(TextWindow& window)
{
    if (window.in < window.inLimit) [[likely]] {
        assumeNoErrorPending();
        return *window.in == endOfText;
    }
    bool fileEnds = atFileEndThroughStream(window.in, window.out);
    takeOpenedWindow(window);
    return fileEnds;
}

// The bytes of the line are taken on the window while the byte after each
// is buffered too, so that no refill falls between them; the stream takes
// the rest.
[[gnu::always_inline]] inline void skipLine(TextWindow& window)
{
    // The first test stands apart, so that a caller that knows its outcome
    // can drop it.
    if (window.inLimit - window.in > 1) {
        do {
            uint8_t byte = *window.in++;
            if (isLineEnd(byte)) {
                if (lineEndGoesOn(byte, *window.in)) window.in++;
                assumeNoErrorPending();
                return;
            }
        } while (window.inLimit - window.in > 1);
    }
    skipLineThroughStream(window.in, window.out);
    takeOpenedWindow(window);
}

// A width of 0.
[[gnu::always_inline]] inline void writeChar(TextWindow& window, uint8_t byte)
{
    if (window.out < window.outLimit) [[likely]] {
        *window.out++ = byte;
        assumeNoErrorPending();
        return;
    }
    writeCharThroughStream(window.in, window.out, byte);
    takeOpenedWindow(window);
}

[[gnu::always_inline]] inline void endLine(TextWindow& window)
{
    if (window.out < window.outLimit) [[likely]] {
        // One store of both bytes, in memory order.
        static_assert(std::endian::native == std::endian::little);
        constexpr uint16_t both = lineEndWritten[0] | lineEndWritten[1] << 8;
        memcpy(window.out, &both, 2);
        window.out += 2;
        assumeNoErrorPending();
        return;
    }
    endLineThroughStream(window.in, window.out);
    takeOpenedWindow(window);
}

// An open side has no flush hook.
[[gnu::always_inline]] inline void finishRead(TextWindow& window)
{
    if (window.inLimit == nullptr) finishRead(*windowOpened.input);
}

[[gnu::always_inline]] inline void finishWrite(TextWindow& window)
{
    if (window.outLimit == nullptr) finishWrite(*windowOpened.output);
}

// A run: bytes moved from the window's input to its output as they are,
// except a few written as others, up to the first of a few stop bytes.
struct ByteRun {
    uint8_t stopCount;  // how many of the stops below are used
    uint8_t stops[4];   // the bytes a run leaves to its caller
    uint8_t swapCount;  // how many of the pairs below are used
    uint8_t from[5];    // each of these bytes
    uint8_t written[5]; // is written as this one
};

namespace window_detail {

// Runs step 16 bytes at a time, or 32 in code built for processors that
// have the instructions.
template <int32_t width> struct VectorOf;
template <> struct VectorOf<16> {
    using type = uint8_t __attribute__((vector_size(16)));
};
template <> struct VectorOf<32> {
    using type = uint8_t __attribute__((vector_size(32)));
};
template <int32_t width> using Bytes = typename VectorOf<width>::type;

// Only the compiler calls it, for the constants below: the warning about
// returning a vector the caller's processor may lack concerns no real call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <int32_t width> constexpr Bytes<width> spread(uint8_t b) { return Bytes<width>{} + b; }
#pragma GCC diagnostic pop

// A 32-byte step finds a few bytes by their low four bits: a byte shuffle
// gives, for each byte, the one of them with the same low bits (and 0 for a
// byte of 128 or more, which none is), and a compare tells whether the byte
// is that one. So it takes two instructions, not a compare for each. Bytes
// that share their low bits go in groups of their own; a group of one is
// found by a compare alone. With each byte, the byte a swap writes for it.
struct NibbleGroup {
    uint8_t count;
    std::array<uint8_t, 16> member;  // by low four bits; 0xFF where none
    std::array<uint8_t, 16> written; // what a swap writes for that member
};

struct NibbleGroups {
    uint8_t count;
    NibbleGroup group[5];
};

// The groups of count bytes, each with the byte written for it.
constexpr NibbleGroups groupByLowBits(const uint8_t* bytes, const uint8_t* written, int count)
{
    NibbleGroups groups{};
    for (NibbleGroup& group : groups.group) group.member.fill(0xFF);
    for (int i = 0; i < count; i++) {
        int k = 0;
        while (groups.group[k].member[bytes[i] & 15] != 0xFF) k++;
        NibbleGroup& group = groups.group[k];
        group.member[bytes[i] & 15] = bytes[i];
        group.written[bytes[i] & 15] = written[i];
        group.count++;
        if (k + 1 > groups.count) groups.count = static_cast<uint8_t>(k + 1);
    }
    return groups;
}

// The shuffle gives 0 for a byte of 128 or more, so none may be grouped.
constexpr bool belowHalf(const uint8_t* bytes, int count)
{
    for (int i = 0; i < count; i++)
        if (bytes[i] >= 128) return false;
    return true;
}

template <const ByteRun& run> inline constexpr NibbleGroups stopGroups =
    groupByLowBits(run.stops, run.stops, run.stopCount);
template <const ByteRun& run> inline constexpr NibbleGroups swapGroups =
    groupByLowBits(run.from, run.written, run.swapCount);

// A group's table over a whole vector, repeated in each 16-byte half, which
// the shuffle looks up on its own; for a group of one, which a compare
// finds, its byte spread instead. Only the compiler calls these (see
// spread).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <int32_t width, size_t... i>
constexpr Bytes<width> tableOf(const NibbleGroup& group, const std::array<uint8_t, 16>& table,
                               std::index_sequence<i...>)
{
    if (group.count == 1)
        for (int slot = 0; slot < 16; slot++)
            if (group.member[slot] != 0xFF) return spread<width>(table[slot]);
    return Bytes<width>{table[i % 16]...};
}
template <int32_t width> constexpr Bytes<width> membersOf(const NibbleGroup& group)
{
    return tableOf<width>(group, group.member, std::make_index_sequence<width>());
}
template <int32_t width> constexpr Bytes<width> writtenOf(const NibbleGroup& group)
{
    return tableOf<width>(group, group.written, std::make_index_sequence<width>());
}
#pragma GCC diagnostic pop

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

// Puts byteAt(j) in byte j of a vector, byte by byte: code built without
// 32-byte vectors may set them too.
template <int32_t width, class ByteAt> void setBytes(Bytes<width>& vector, ByteAt byteAt)
{
    uint8_t bytes[width];
    for (int32_t j = 0; j < width; j++) bytes[j] = byteAt(j);
    memcpy(&vector, bytes, width);
}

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

// Returns where the first marked byte (0xFF) of 16 stands, or 16 if none is.
inline int32_t firstMarked(const Bytes<16>& marks)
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

// The same for 32, 32 when none is, from the marks of all 32 at once. Only
// code built for 32-byte vectors takes such steps; the compilers inline
// this there, and only there.
[[gnu::target("avx2")]] inline int32_t firstMarked(const Bytes<32>& marks)
{
    using Chars32 = char __attribute__((vector_size(32)));
    uint32_t bits = static_cast<uint32_t>(__builtin_ia32_pmovmskb256(reinterpret_cast<Chars32>(marks)));
    return bits != 0 ? __builtin_ctz(bits) : 32;
}

// Puts in table's place, for each byte of bytes, the byte of table (the
// same in each 16-byte half) at its low four bits, or 0 if it is 128 or
// more. Only 32-byte steps look up; the result comes back in place, as a
// returned vector would be passed differently without the instructions.
[[gnu::target("avx2")]] inline void lookUpByLowBits(Bytes<32>& table, const Bytes<32>& bytes)
{
    using Chars32 = char __attribute__((vector_size(32)));
    table = reinterpret_cast<Bytes<32>>(
        __builtin_ia32_pshufb256(reinterpret_cast<Chars32>(table), reinterpret_cast<Chars32>(bytes)));
}


// One bit a byte, bit i for byte i: whether the byte is marked (0xFF).
[[gnu::always_inline]] inline uint32_t markedBits(const Bytes<16>& marks)
{
#ifdef __SSE2__
    using Chars16 = char __attribute__((vector_size(16)));
    return static_cast<uint32_t>(__builtin_ia32_pmovmskb128(reinterpret_cast<Chars16>(marks)));
#else
    uint32_t bits = 0;
    for (int i = 0; i < 16; i++) bits |= uint32_t(marks[i] >> 7) << i;
    return bits;
#endif
}

[[gnu::target("avx2")]] inline uint32_t markedBits(const Bytes<32>& marks)
{
    using Chars32 = char __attribute__((vector_size(32)));
    return static_cast<uint32_t>(__builtin_ia32_pmovmskb256(reinterpret_cast<Chars32>(marks)));
}

// The reverse: each byte marked whose bit is set. Eight bytes a table entry
// for 16-byte steps; a byte shuffle spreads the bits for 32-byte ones.
struct ByteMasks {
    uint64_t of[256];
};
inline constexpr ByteMasks byteMasks = [] {
    ByteMasks masks{};
    for (int bits = 0; bits < 256; bits++)
        for (int i = 0; i < 8; i++)
            if (bits >> i & 1) masks.of[bits] |= uint64_t(0xFF) << 8 * i;
    return masks;
}();

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
[[gnu::always_inline]] inline void markBytes(Bytes<16>& marks, uint32_t bits)
{
    uint64_t halves[2] = {byteMasks.of[bits & 0xFF], byteMasks.of[bits >> 8 & 0xFF]};
    memcpy(&marks, halves, sizeof halves);
}

template <size_t... i> constexpr Bytes<32> byteOfBit(std::index_sequence<i...>)
{
    return Bytes<32>{static_cast<uint8_t>(i / 8)...};
}
template <size_t... i> constexpr Bytes<32> bitOfByte(std::index_sequence<i...>)
{
    return Bytes<32>{static_cast<uint8_t>(1u << i % 8)...};
}

inline constexpr Bytes<32> byteOfBitTable = byteOfBit(std::make_index_sequence<32>());
inline constexpr Bytes<32> bitOfByteTable = bitOfByte(std::make_index_sequence<32>());

[[gnu::target("avx2")]] inline void markBytes(Bytes<32>& marks, uint32_t bits)
{
    const Bytes<32>& bitOf = bitOfByteTable;
    // Byte i takes the byte of bits that holds bit i, in each 16-byte half.
    uint32_t spread[8] = {bits, bits, bits, bits, bits, bits, bits, bits};
    memcpy(&marks, spread, sizeof spread);
    lookUpByLowBits(marks, byteOfBitTable);
    marks = reinterpret_cast<Bytes<32>>((marks & bitOf) == bitOf);
}
#pragma GCC diagnostic pop

} // namespace window_detail

// How a run ended: where a side's buffer ends, or in front of one of its
// stops, which the window then holds; there, most often, with room on both
// sides for the few single bytes that come before the next run.
enum class RunEnd : uint8_t { SideEnd, Stop, StopWithRoom };

// The bytes each side holds from a stop on, past the one the stop stands at,
// when a run ends at StopWithRoom. Enough for what the conversion does there
// before its next run: it takes a line end (13 10) and looks at the byte
// after it, or writes 13 10 13 10 "[" in front of a tag.
constexpr int32_t roomAfterRun = 4;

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
// that grows may write a swapped byte as several (widen), and a rule may
// move a stop byte that needs no single step (passedStops). A run that can
// take none of its bytes returns 0.
template <const ByteRun& run, int32_t width, class Rule = EveryByte>
[[gnu::always_inline]] inline int32_t moveRun(TextWindow& window, const uint8_t*& moved, RunEnd& ended,
                                              typename Rule::State& state)
{
    using namespace window_detail;
    constexpr bool ruled = !std::is_same_v<Rule, EveryByte>;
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
    // With a rule that writes more than it reads, the input side's, and the
    // output side's apart: outRoom, filled to count + grown.
    int32_t room = 0;
    [[maybe_unused]] int32_t outRoom = 0;
    [[maybe_unused]] int32_t grown = 0;
    [[maybe_unused]] typename Rule::Carry carry{};
    if constexpr (ruled) {
        room = static_cast<int32_t>(Rule::grows ? inLimit - in : std::min(inLimit - in, outLimit - out));
        outRoom = static_cast<int32_t>(outLimit - out);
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
            static_assert(belowHalf(run.stops, run.stopCount) && belowHalf(run.from, run.swapCount));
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
            uint32_t stopBits = markedBits(stops) & (known >= 32 ? ~0u : (1u << known) - 1);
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
                                                outRoom - count - grown);
            // Most often every piece letter of a step is a piece.
            if (swapped != swapBits) {
                Vector chosen;
                markBytes(chosen, swapped);
                written = bytes ^ ((written ^ bytes) & chosen);
            }
            memcpy(out + count + grown, &written, width);
            if constexpr (Rule::grows) grown += Rule::template widen<width>(out + count + grown, in + count, swapped);
            count += taken;
            if constexpr (Rule::grows)
                if (cut) break;
            if (stopped) {
                bool roomy = count + roomAfterRun < room;
                if constexpr (Rule::grows) roomy = roomy && count + grown + roomAfterRun < outRoom;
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
        if (in + end + roomAfterRun < inLimit && out + end + roomAfterRun < outLimit) [[likely]] {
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
    window.out = out + count + grown;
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

// The window after a run that ended at StopWithRoom, for the single bytes
// up to the next run: the window's own operations, told that each side holds
// what they need, so that the compiler drops their tests on the buffers'
// ends. Those single bytes stay within the stop's place and the
// roomAfterRun bytes after it, on each side.
struct WindowWithRoom {
    TextWindow& window;
};

[[gnu::always_inline]] inline void assumeInputHeld(const TextWindow& window)
{
    if (window.in >= window.inLimit) __builtin_unreachable();
}

[[gnu::always_inline]] inline void assumeOutputRoom(const TextWindow& window)
{
    if (window.out >= window.outLimit) __builtin_unreachable();
}

[[gnu::always_inline]] inline uint8_t readChar(WindowWithRoom& io)
{
    assumeInputHeld(io.window);
    return readChar(io.window);
}

[[gnu::always_inline]] inline uint8_t peekChar(WindowWithRoom& io)
{
    assumeInputHeld(io.window);
    return peekChar(io.window);
}

[[gnu::always_inline]] inline bool atLineEnd(WindowWithRoom& io)
{
    assumeInputHeld(io.window);
    return atLineEnd(io.window);
}

[[gnu::always_inline]] inline bool atFileEnd(WindowWithRoom& io)
{
    assumeInputHeld(io.window);
    return atFileEnd(io.window);
}

// The line end and the byte after it.
[[gnu::always_inline]] inline void skipLine(WindowWithRoom& io)
{
    if (io.window.inLimit - io.window.in <= 1) __builtin_unreachable();
    skipLine(io.window);
}

[[gnu::always_inline]] inline void writeChar(WindowWithRoom& io, uint8_t byte)
{
    assumeOutputRoom(io.window);
    writeChar(io.window, byte);
}

[[gnu::always_inline]] inline void endLine(WindowWithRoom& io)
{
    assumeOutputRoom(io.window);
    endLine(io.window);
}

[[gnu::always_inline]] inline void finishRead(WindowWithRoom& io) { finishRead(io.window); }
[[gnu::always_inline]] inline void finishWrite(WindowWithRoom& io) { finishWrite(io.window); }

template <const ByteRun& run> [[gnu::always_inline]] inline void assumeStopNext(const WindowWithRoom& io)
{
    assumeStopNext<run>(io.window);
}
