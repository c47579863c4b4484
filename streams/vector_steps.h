// The small vector interface that runs are written over: a step's bytes as
// one vector of 16 or 32, the masks of one bit a byte that compares give,
// a byte shuffle by the bytes' low four bits, and the groups of bytes that
// such a shuffle finds at once. The 32-byte forms are built only into code
// for processors that have the instructions.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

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

// Puts byteAt(j) in byte j of a vector, byte by byte: code built without
// 32-byte vectors may set them too.
template <int32_t width, class ByteAt> void setBytes(Bytes<width>& vector, ByteAt byteAt)
{
    uint8_t bytes[width];
    for (int32_t j = 0; j < width; j++) bytes[j] = byteAt(j);
    memcpy(&vector, bytes, width);
}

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


// Returns the bits of the first count bytes of a step, count 0 to 32: the
// shift is taken in 64 bits, where one by 32 is still defined.
[[gnu::always_inline]] inline uint32_t lowBits(int32_t count)
{
    return static_cast<uint32_t>((uint64_t{1} << count) - 1);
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

// Returns where the first byte of value stands among the count bytes at
// from, or -1 if none does. Reads a step's bytes at a time, into the slack
// after them.
template <int32_t width> [[gnu::always_inline]] inline int32_t findByte(const uint8_t* from, int32_t count,
                                                                      uint8_t value)
{
    for (int32_t at = 0; at < count; at += width) {
        Bytes<width> bytes;
        memcpy(&bytes, from + at, width);
        uint32_t found = markedBits(reinterpret_cast<Bytes<width>>(bytes == value));
        if (found != 0) {
            int32_t first = at + __builtin_ctz(found);
            return first < count ? first : -1;
        }
    }
    return -1;
}

// Copies count bytes from from to to a step's bytes at a time: it may read
// and write up to a step's bytes past them, into the slack after them.
template <int32_t width> [[gnu::always_inline]] inline void copyBySteps(uint8_t* to, const uint8_t* from, int32_t count)
{
    for (int32_t at = 0; at < count; at += width) {
        Bytes<width> bytes;
        memcpy(&bytes, from + at, width);
        memcpy(to + at, &bytes, width);
    }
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
