// Which piece letters stand for pieces. A letter's token is the run of bytes
// around it that are ASCII letters, ASCII digits or bytes above 127 (so a
// UTF-8 letter is a letter). A piece letter stands for a piece, and is
// written in Italian, if
//   - it begins its token, and the token is the letter alone ("=Q", "B pair")
//     or a piece move: the letter, an optional file, an optional rank, an
//     optional "x", then a square (Nf3, Nxf3, Nbd2, N1f3, Qh4xe1); or
//   - it ends its token, and the token is a promotion written without "=":
//     a file, optionally "x" and a file, rank 1 or 8, then Q R B or N (e8Q,
//     exd8Q).
// Every other piece letter is a letter of a word, a name or a link
// (Black, Karpov, KQkq, .../study/ByFy31hm) and is copied as it is.
//
// Both ways of taking bytes decide alike: single bytes through the state
// below, runs of bytes through bit masks of the same classes (the same
// conditions, for all bytes of a step at once).
#pragma once
#include <cstdint>
#include <cstring>

#include "conversion/conversion.h"
#include "streams/text_run.h"

namespace piece_rule {

// The classes of the last eight bytes taken, a lane of 8 bits each; bit 7
// of a lane is the last byte, bit 6 the one before, and so on.
enum : uint32_t {
    gapLane = 0,       // no token's byte
    fileLane = 8,      // a to h
    captureLane = 16,  // x
    edgeRankLane = 24, // 1 or 8
};

// What the bytes before a line's first byte look like: gaps.
constexpr uint32_t recentAtLineStart = 0xFFu << gapLane;

// Where the bytes after a letter that begins its token stand in the shape of
// a piece move. noShape: no piece move has them.
enum Shape : uint8_t {
    noShape,
    afterLetter,        // accepted: the letter alone
    afterFile,          // Nb
    afterRank,          // N1
    afterCapture,       // Nx
    afterFileRank,      // Nf3, accepted; or Qh4 of Qh4e1
    afterFileFile,      // Nbd
    afterFileCapture,   // Nbx
    afterRankFile,      // N1f
    afterRankCapture,   // N1x
    afterCaptureFile,   // Nxf
    afterFileRankFile,  // Qh4e
    afterFileRankCapture, // Qh4x
    afterFileCaptureFile, // Nbxd
    afterRankCaptureFile, // N1xd
    afterFileRankCaptureFile, // Qh4xe
    afterSquare,        // accepted: the square that ends a longer move
    afterPromotion,     // accepted: the letter that ends e8Q, held for the gap after it
    shapeCount,
};

// How a token byte goes on a shape; a gap ends it.
enum ShapeClass : uint8_t { fileByte, rankByte, captureByte, otherTokenByte, gapByte };

struct ShapeTable {
    uint8_t next[shapeCount][4];
    bool accepted[shapeCount];
};

inline constexpr ShapeTable shapes = [] {
    ShapeTable table{};
    auto link = [&](Shape from, ShapeClass by, Shape to) { table.next[from][by] = to; };
    link(afterLetter, fileByte, afterFile);
    link(afterLetter, rankByte, afterRank);
    link(afterLetter, captureByte, afterCapture);
    link(afterFile, rankByte, afterFileRank);
    link(afterFile, fileByte, afterFileFile);
    link(afterFile, captureByte, afterFileCapture);
    link(afterRank, fileByte, afterRankFile);
    link(afterRank, captureByte, afterRankCapture);
    link(afterCapture, fileByte, afterCaptureFile);
    link(afterFileRank, fileByte, afterFileRankFile);
    link(afterFileRank, captureByte, afterFileRankCapture);
    link(afterFileFile, rankByte, afterSquare);
    link(afterFileCapture, fileByte, afterFileCaptureFile);
    link(afterRankFile, rankByte, afterSquare);
    link(afterRankCapture, fileByte, afterRankCaptureFile);
    link(afterCaptureFile, rankByte, afterSquare);
    link(afterFileRankFile, rankByte, afterSquare);
    link(afterFileRankCapture, fileByte, afterFileRankCaptureFile);
    link(afterFileCaptureFile, rankByte, afterSquare);
    link(afterRankCaptureFile, rankByte, afterSquare);
    link(afterFileRankCaptureFile, rankByte, afterSquare);
    table.accepted[afterLetter] = table.accepted[afterFileRank] = true;
    table.accepted[afterSquare] = table.accepted[afterPromotion] = true;
    return table;
}();

struct ByteClass {
    uint32_t recent;   // the byte's bits in each lane, at bit 7
    ShapeClass shape;
    uint8_t piece;     // 0, or 1 + the piece's place in K Q R B N where the byte is its letter
    uint8_t written;   // what a piece letter is written as, where that is one byte
    uint8_t extra;     // how many bytes more than one a piece letter is written in
};

struct ByteClasses {
    ByteClass of[256];
};

inline constexpr bool isTokenByte(int byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= 'a' && byte <= 'z') || byte >= 128;
}

// The classes with English letters in the game file, written in Italian.
inline constexpr ByteClasses defaultByteClasses = [] {
    ByteClasses classes{};
    for (int byte = 0; byte < 256; byte++) {
        ByteClass& k = classes.of[byte];
        bool file = byte >= 'a' && byte <= 'h';
        bool rank = byte >= '1' && byte <= '8';
        k.written = static_cast<uint8_t>(byte);
        k.shape = !isTokenByte(byte) ? gapByte
                  : file             ? fileByte
                  : rank             ? rankByte
                  : byte == 'x'      ? captureByte
                                     : otherTokenByte;
        k.recent = (!isTokenByte(byte) ? 0x80u << gapLane : 0) | (file ? 0x80u << fileLane : 0) |
                   (byte == 'x' ? 0x80u << captureLane : 0) |
                   (byte == '1' || byte == '8' ? 0x80u << edgeRankLane : 0);
    }
    for (int place = 0; place < 5; place++) {
        ByteClass& k = classes.of[static_cast<uint8_t>(englishLetters[place])];
        k.piece = static_cast<uint8_t>(place + 1);
        k.written = static_cast<uint8_t>(italianLetters[place]);
    }
    return classes;
}();

// The classes of this run: the game file's piece letters may be others, and
// written otherwise (takeNotation in conversion.cpp).
constinit inline ByteClasses byteClasses = defaultByteClasses;

// The most bytes more than one that a piece letter is written in, this run.
constinit inline int32_t mostExtra = 0;

// What each piece letter is written as, this run, where that is several
// bytes: its text, padded with zeros to 8 bytes, in the order they are
// written.
struct LetterTexts {
    uint64_t of[256];
};
constinit inline LetterTexts letterTexts = {};

// If the five letters are written in the same 2 or 3 bytes and share all
// but their last (as the figurines do), a 32-byte step widens in 8-byte
// pieces, each by one byte shuffle, with no loop over its letters: the step
// holds each letter's last byte, and for each set of letters a piece may
// hold (its bits), the shuffle makes room for the lead in front of each and
// lead puts the lead there. Letters stand at least two bytes apart, so a
// piece holds at most four and widens to at most 16 bytes.
struct LeadPieces {
    int32_t extra; // the lead's length; 0 if the letters take the loop
    window_detail::Bytes<16> shuffle[256];
    window_detail::Bytes<16> lead[256];
    uint8_t written[256]; // how many bytes the piece is written in
};
constinit inline LeadPieces leadPieces = {};


[[gnu::always_inline]] inline void noteRecent(uint32_t& recent, uint8_t byte)
{
    recent = ((recent >> 1) & 0x7F7F7F7Fu) | byteClasses.of[byte].recent;
}

// Returns true if byte, taken after the recent bytes, begins a token as a
// piece letter: it may stand for a piece, decided by the bytes after it.
[[gnu::always_inline]] inline bool beginsPieceToken(uint32_t recent, uint8_t byte)
{
    return byteClasses.of[byte].piece != 0 && (recent & 0x80u << gapLane) != 0;
}

// Returns true if byte, taken after the recent bytes, ends e8Q or exd8Q:
// it stands for a piece if a gap follows.
[[gnu::always_inline]] inline bool endsPromotion(uint32_t recent, uint8_t byte)
{
    auto was = [recent](uint32_t lane, int back) { return (recent >> lane & 0x100u >> back) != 0; };
    return byteClasses.of[byte].piece > 1 && was(edgeRankLane, 1) && was(fileLane, 2) &&
           (was(gapLane, 3) || (was(captureLane, 3) && was(fileLane, 4) && was(gapLane, 5)));
}

// A piece letter held back with the bytes after it until its token shows
// whether it stands for a piece. The longest token that can hold a
// translated letter is Qh4xe1.
struct HeldLetter {
    uint8_t count; // 0 when nothing is held
    uint8_t shape;
    uint8_t bytes[6];
};

// One bit a byte of a step: where the byte is of each class.
struct StepClasses {
    uint32_t gap, file, rank, capture, edgeRank;
};

using window_detail::Bytes;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// The classes by compares: for 16-byte steps, which may lack a byte shuffle.
[[gnu::always_inline]] inline StepClasses classify(const Bytes<16>& bytes)
{
    using window_detail::markedBits;
    using Vector = Bytes<16>;
    Vector letter = reinterpret_cast<Vector>((bytes | 0x20) - 'a' < 26);
    Vector digit = reinterpret_cast<Vector>(bytes - '0' < 10);
    Vector high = reinterpret_cast<Vector>(bytes >= 128);
    return {~markedBits(letter | digit | high) & 0xFFFFu,
            markedBits(reinterpret_cast<Vector>(bytes - 'a' < 8)),
            markedBits(reinterpret_cast<Vector>(bytes - '1' < 8)),
            markedBits(reinterpret_cast<Vector>(bytes == 'x')),
            markedBits(reinterpret_cast<Vector>((bytes == '1') | (bytes == '8')))};
}

// For 32-byte steps by the bytes' two halves: a shuffle of each half into a
// table gives bits that are both set only for a class's bytes. Bits 0 to 3
// together say token, 4 file, 5 rank, 6 x, 7 rank 1 or 8.
struct NibbleTables {
    uint8_t low[16], high[16];
};

inline constexpr NibbleTables nibbleTables = [] {
    NibbleTables t{};
    for (int n = 0; n < 16; n++) {
        // Tokens: 0-9 (high 3), A-O a-o (4 6, low 1-F), P-Z p-z (5 7, low 0-A), 128 up.
        t.low[n] = static_cast<uint8_t>((n <= 9 ? 1 : 0) | (n == 10 ? 2 : 0) | (n >= 1 ? 4 : 0) | 8 |
                                        (n >= 1 && n <= 8 ? 16 | 32 : 0) | (n == 8 ? 64 : 0) |
                                        (n == 1 || n == 8 ? 128 : 0));
        t.high[n] = static_cast<uint8_t>((n == 3 || n == 5 || n == 7 ? 1 : 0) | (n == 5 || n == 7 ? 2 : 0) |
                                         (n == 4 || n == 6 ? 4 : 0) | (n >= 8 ? 8 : 0) | (n == 6 ? 16 : 0) |
                                         (n == 3 ? 32 | 128 : 0) | (n == 7 ? 64 : 0));
    }
    return t;
}();

// The tables are the classes of the single steps, for every byte.
inline constexpr bool nibbleTablesAgree = [] {
    for (int byte = 0; byte < 256; byte++) {
        int bits = nibbleTables.low[byte & 15] & nibbleTables.high[byte >> 4];
        const ByteClass& k = defaultByteClasses.of[byte];
        if (((bits & 15) == 0) != (k.shape == gapByte)) return false;
        if (((bits & 16) != 0) != (k.shape == fileByte)) return false;
        if (((bits & 32) != 0) != (byte >= '1' && byte <= '8')) return false;
        if (((bits & 64) != 0) != (k.shape == captureByte)) return false;
        if (((bits & 128) != 0) != (byte == '1' || byte == '8')) return false;
    }
    return true;
}();
static_assert(nibbleTablesAgree);

template <size_t... i> constexpr Bytes<32> repeated(const uint8_t (&table)[16], std::index_sequence<i...>)
{
    return Bytes<32>{table[i % 16]...};
}
inline constexpr Bytes<32> lowNibbleTable = repeated(nibbleTables.low, std::make_index_sequence<32>());
inline constexpr Bytes<32> highNibbleTable = repeated(nibbleTables.high, std::make_index_sequence<32>());

// The bytes whose bit 7 - shift is set.
[[gnu::target("avx2")]] inline uint32_t bitSetIn(const Bytes<32>& bits, int shift)
{
    using Words = uint16_t __attribute__((vector_size(32)));
    return window_detail::markedBits(reinterpret_cast<Bytes<32>>(reinterpret_cast<Words>(bits) << shift));
}

[[gnu::target("avx2")]] inline StepClasses classify(const Bytes<32>& bytes)
{
    using window_detail::lookUpByLowBits;
    using window_detail::markedBits;
    using Vector = Bytes<32>;
    Vector low = lowNibbleTable, high = highNibbleTable;
    lookUpByLowBits(low, bytes & 15);
    lookUpByLowBits(high, (bytes >> 4) & 15);
    Vector bits = low & high;
    // Each class's bit moved to the top of its byte, where the mask takes it.
    return {markedBits(reinterpret_cast<Vector>((bits & 15) == 0)), bitSetIn(bits, 3), bitSetIn(bits, 2),
            bitSetIn(bits, 1), markedBits(bits)};
}

#pragma GCC diagnostic pop

// Returns the bytes of bytes in the order order gives, 0 where its byte has
// bit 7 set. Only code built for 32-byte steps calls it.
[[gnu::target("avx2")]] inline Bytes<16> shuffleBytes(const Bytes<16>& bytes, const Bytes<16>& order)
{
    using Chars16 = char __attribute__((vector_size(16)));
    return reinterpret_cast<Bytes<16>>(
        __builtin_ia32_pshufb128(reinterpret_cast<Chars16>(bytes), reinterpret_cast<Chars16>(order)));
}

// The run's rule for movetext: which bytes of a step are written in
// another language, and how many bytes the step may take. Bit i of a mask
// is the step's byte i.
//   moves:      a piece letter after a gap, then [file] [rank] [x] square
//               and a gap, or a gap at once; found from the gap back:
//               rank, file, then the optional x, rank and file.
//   promotions: Q R B N after file [x file] rank 1 or 8, before a gap.
// A step looks back at most to the byte before it, which it must know to be
// a gap or not: so a run begins only after a gap, and a step that holds no
// stop ends in front of its last token when that token is short enough to
// hold a translated letter (6 bytes, Qh4xe1), and the next step begins
// there. A longer token that goes on into the next step has no letter to
// translate, whatever comes. With longLetters (a letter written in more than
// one byte) the step widens: its bytes after each translated letter move
// along.
template <bool longLetters, bool dropsNotes> struct MovetextRule {
    using State = uint32_t; // the single steps' recent bytes

    // Set if the byte before the next step is a gap.
    using Carry = uint32_t;

    [[gnu::always_inline]] static bool mayBegin(uint32_t recent) { return (recent & 0x80u << gapLane) != 0; }
    [[gnu::always_inline]] static Carry carryOf(uint32_t) { return 1; }

    // The recent bytes after a run that ends inside a line: a gap last, or
    // a long token's bytes, which show no class. Those are all that a single
    // step looks at; after a stop, the stop resets them.
    [[gnu::always_inline]] static uint32_t stateOf(Carry afterGap, uint32_t)
    {
        return afterGap != 0 ? recentAtLineStart : 0;
    }

    template <int32_t width>
    [[gnu::always_inline]] static uint32_t decide(const Bytes<width>& bytes, uint32_t pieces, int32_t end,
                                                  bool stopped, Carry& afterGapNext, int32_t& taken)
    {
        StepClasses k = classify(bytes);
        uint32_t afterGap = afterGapNext;
        taken = end;
        if (!stopped) {
            uint32_t gaps = k.gap & (end >= 32 ? ~0u : (1u << end) - 1);
            int32_t tokenStart = gaps != 0 ? 32 - __builtin_clz(gaps) : 0;
            if (end - tokenStart >= 7) {
                afterGapNext = 0;
            } else if (tokenStart != 0) {
                taken = tokenStart;
                afterGapNext = 1;
            } else {
                taken = 0;
            }
        }
        if (pieces == 0) return 0;
        uint32_t square = ((k.gap >> 1) & k.rank) >> 1 & k.file;
        uint32_t body = square | ((square >> 1) & k.capture);
        body |= (body >> 1) & k.rank;
        body |= (body >> 1) & k.file;
        uint32_t gapBefore = k.gap << 1 | afterGap;
        uint32_t translated = pieces & gapBefore & ((body | k.gap) >> 1);
        uint32_t promotions = pieces & (k.edgeRank << 1) & (k.file << 2);
        if (promotions != 0) [[unlikely]] {
            uint32_t kings = window_detail::markedBits(reinterpret_cast<Bytes<width>>(bytes == 'K'));
            promotions &= ~kings & (k.gap >> 1) &
                          ((gapBefore << 2) | ((k.capture << 3) & (k.file << 4) & (gapBefore << 4)));
            translated |= promotions;
        }
        return translated;
    }

    // Fits a decided step of bytes (read at from) to the room the output
    // holds from where it is written, the letters written in several bytes:
    // where its output would not fit, the step ends in front of the first
    // token that does not, and so does the run. afterGap is the carry the
    // step began with. Returns true if the run ends after the step.
    template <int32_t width>
    [[gnu::always_inline]] static bool fit(const Bytes<width>& bytes, const uint8_t* from, uint32_t& translated,
                                           int32_t& taken, Carry& afterGapNext, Carry afterGap, int32_t room)
    {
        translated &= below(taken);
        // Most often even the longest letters would fit.
        if (taken + __builtin_popcount(translated) * mostExtra <= room) [[likely]]
            return false;
        int32_t fits = fitting(translated, from, room);
        if (fits >= taken) return false;
        uint32_t gaps = classify(bytes).gap & below(fits);
        taken = gaps != 0 ? 32 - __builtin_clz(gaps) : 0;
        afterGapNext = gaps != 0 ? 1 : afterGap;
        translated &= below(taken);
        return true;
    }

    static constexpr bool grows = longLetters;
    // A rule that grows may cut a step where its output fills the buffer,
    // which could fall between a "{" and its text: only those of letters of
    // one byte pass.
    static constexpr bool passesStops = dropsNotes && !longLetters;

    // Where notes are dropped, a "{" is a stop, held back by single steps
    // while its comment might hold nothing but notes and blanks. A comment
    // whose first byte after the blanks is plainly text (no line end, "["
    // or "}") is kept whatever comes: its "{" is moved as any byte. Only the
    // step's first "{" is looked at; the stops of the step's bytes are
    // stopBits, of which the first known bytes are held.
    template <int32_t width>
    [[gnu::always_inline]] static uint32_t passedStops(const Bytes<width>& bytes, uint32_t stopBits, int32_t known)
    {
        using window_detail::markedBits;
        using Vector = Bytes<width>;
        uint32_t opens = stopBits & markedBits(reinterpret_cast<Vector>(bytes == '{'));
        if (opens == 0) return stopBits;
        uint32_t open = opens & -opens;
        uint32_t blanks = markedBits(reinterpret_cast<Vector>((bytes == ' ') | (bytes == '\t')));
        uint32_t after = ~blanks & ~(open | (open - 1)) & below(known);
        uint32_t first = after & -after;
        uint32_t notText = markedBits(reinterpret_cast<Vector>((bytes == 13) | (bytes == 10) | (bytes == '[') |
                                                               (bytes == '}')));
        if (first == 0 || (first & notText) != 0) return stopBits;
        return stopBits & ~open;
    }

    // The bits of the first count bytes.
    [[gnu::always_inline]] static uint32_t below(int32_t count) { return window_detail::lowBits(count); }

    // Returns how many of a step's first bytes (read at from) fit in room
    // bytes of output, the translated letters written in several.
    [[gnu::noinline]] static int32_t fitting(uint32_t translated, const uint8_t* from, int32_t room)
    {
        int32_t grown = 0;
        for (; translated != 0; translated &= translated - 1) {
            int32_t at = __builtin_ctz(translated);
            if (at + grown >= room) break;
            int32_t extra = byteClasses.of[from[at]].extra;
            if (at + grown + 1 + extra > room) return at;
            grown += extra;
        }
        return std::max(room - grown, 0);
    }

    // Writes, over the step written at to, each translated letter (read at
    // from) as its text, with the bytes after it moved along; returns to,
    // moved on by how many bytes more than the step's it wrote. Each copy
    // reads a step's bytes from past the letter, and writes as far past
    // them, within the buffers' slack; room is what the output holds from
    // to.
    template <int32_t width>
    [[gnu::always_inline]] static uint8_t* widen(uint8_t* to, const uint8_t* from, const Bytes<width>& written,
                                                 uint32_t translated, int32_t room)
    {
        if constexpr (width == 32) {
            // The pieces are written whole: up to 40 bytes and the leads
            // of 16 letters from to, of which the output's slack after its
            // last byte takes 32.
            if (leadPieces.extra != 0 && room >= 16 + 16 * leadPieces.extra) [[likely]]
                return widenByPieces(to, written, translated);
        }
        // The bytes after a letter come from the input, not from the output
        // just stored: a load from bytes a store has only partly written
        // waits for that store to land.
        for (uint64_t marks = translated; marks != 0; marks &= marks - 1) {
            size_t at = static_cast<uint32_t>(__builtin_ctzll(marks));
            uint8_t letter = from[at];
            uint64_t text = letterTexts.of[letter];
            memcpy(to + at, &text, sizeof text);
            to += byteClasses.of[letter].extra;
            Bytes<width> rest;
            memcpy(&rest, from + at + 1, width);
            memcpy(to + at + 1, &rest, width);
        }
        return to;
    }

    // The same by pieces (LeadPieces), for letters that share their lead:
    // written holds each translated letter's last byte.
    [[gnu::always_inline]] static uint8_t* widenByPieces(uint8_t* to, const Bytes<32>& written, uint32_t translated)
    {
        // Two pieces a half: the second's shuffle takes the half's bytes 8
        // to 15.
        Bytes<16> halves[2] = {__builtin_shufflevector(written, written, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                                       13, 14, 15),
                               __builtin_shufflevector(written, written, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                                                       27, 28, 29, 30, 31)};
        uint8_t* at = to;
#pragma GCC unroll 4
        for (int i = 0; i < 4; i++) {
            uint32_t letters = translated >> (8 * i) & 0xFF;
            Bytes<16> order = leadPieces.shuffle[letters];
            if (i % 2 == 1) order |= 8;
            Bytes<16> piece = shuffleBytes(halves[i / 2], order) | leadPieces.lead[letters];
            memcpy(at, &piece, sizeof piece);
            at += leadPieces.written[letters];
        }
        return at - 32;
    }
};

} // namespace piece_rule
