// Which piece letters stand for pieces. A letter's token is the run of bytes
// around it that are ASCII letters, ASCII digits or bytes above 127 (so a
// UTF-8 letter is a letter). A piece letter stands for a piece, and is
// written in the listing's language, if its token has one of the shapes
// below with the letter in its place ("=Q", "B pair", Nf3, Nxf3, Nbd2,
// N1f3, Qh4xe1, e8Q, exd8Q). Every other piece letter is a letter of a word,
// a name or a link (Black, Karpov, KQkq, .../study/ByFy31hm) and is copied
// as it is.
//
// The classes and the shapes are written once, as data, below. The single
// steps and the runs' steps are both made from them: the single steps by a
// table of the shapes spelt out in full, the runs by shifting and combining
// one mask a class. tools/piece_rule_proof.cpp proves the two alike on every
// sequence of classes up to 8 bytes when the program is built.
#pragma once
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <utility>

#include "conversion/conversion.h"
#include "streams/text_run.h"

namespace piece_rule {

// Every byte is of one class. The run's piece letters are set at start-up
// over the fixed classes; a letter that is no king is a piece letter.
enum TokenClass : uint8_t {
    gapClass,      // no token's byte
    fileClass,     // a to h
    edgeRankClass, // 1 or 8
    rankClass,     // 2 to 7
    captureClass,  // x
    kingClass,     // the run's letter for the king
    letterClass,   // the run's letters for the other pieces
    otherClass,    // any other token byte
    classCount,
};

// A set of classes, a bit each.
using ClassSet = uint8_t;
constexpr ClassSet anyFile = 1u << fileClass;
constexpr ClassSet edgeRank = 1u << edgeRankClass;
constexpr ClassSet anyRank = 1u << edgeRankClass | 1u << rankClass;
constexpr ClassSet capture = 1u << captureClass;
constexpr ClassSet anyLetter = 1u << kingClass | 1u << letterClass;
constexpr ClassSet promotedLetter = 1u << letterClass;

// The fixed classes, by ranges of bytes: a step classifies its bytes by
// these ranges (compares) or by tables of the bytes' halves made from them.
struct ByteRange {
    uint8_t first, last;
};
struct RangeSet {
    uint8_t count;
    ByteRange range[4];
};
enum StepMask : uint8_t { tokenMask, fileMask, rankMask, captureMask, edgeRankMask, stepMaskCount };
inline constexpr RangeSet stepMaskRanges[stepMaskCount] = {
    {4, {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {128, 255}}},
    {1, {{'a', 'h'}}},
    {1, {{'1', '8'}}},
    {1, {{'x', 'x'}}},
    {2, {{'1', '1'}, {'8', '8'}}},
};

constexpr bool inRanges(const RangeSet& set, int byte)
{
    for (int i = 0; i < set.count; i++)
        if (byte >= set.range[i].first && byte <= set.range[i].last) return true;
    return false;
}

// Returns the fixed class of byte.
constexpr TokenClass fixedClassOf(int byte)
{
    if (!inRanges(stepMaskRanges[tokenMask], byte)) return gapClass;
    if (inRanges(stepMaskRanges[edgeRankMask], byte)) return edgeRankClass;
    if (inRanges(stepMaskRanges[rankMask], byte)) return rankClass;
    if (inRanges(stepMaskRanges[fileMask], byte)) return fileClass;
    if (inRanges(stepMaskRanges[captureMask], byte)) return captureClass;
    return otherClass;
}

// A shape: the classes of a token's bytes in order, with the piece letter's
// place. An optional element may be left out; a gap stands before the first
// byte and after the last.
struct ShapeElement {
    ClassSet classes;
    bool optional;
};
struct PieceShape {
    uint8_t length;
    uint8_t letterAt;
    ShapeElement element[6];
};

inline constexpr PieceShape pieceShapes[] = {
    // The letter alone: "=Q", "B pair".
    {1, 0, {{anyLetter, false}}},
    // A piece move: the letter, [file] [rank] [x], the square.
    {6,
     0,
     {{anyLetter, false},
      {anyFile, true},
      {anyRank, true},
      {capture, true},
      {anyFile, false},
      {anyRank, false}}},
    // A promotion without "=": file, rank 1 or 8, a piece but the king (e8Q).
    {3, 2, {{anyFile, false}, {edgeRank, false}, {promotedLetter, false}}},
    // The same after a capture (exd8Q).
    {5, 4, {{anyFile, false}, {capture, false}, {anyFile, false}, {edgeRank, false}, {promotedLetter, false}}},
};
constexpr int shapeCount = sizeof pieceShapes / sizeof pieceShapes[0];

// ---- The single steps: the shapes spelt out, each optional element taken
// or left out, and followed byte by byte.

struct Spelt {
    uint8_t length;
    uint8_t letterAt;
    ClassSet element[8];
};
struct SpeltShapes {
    int count;
    Spelt shape[16];
};

inline constexpr SpeltShapes speltShapes = [] {
    SpeltShapes all{};
    for (const PieceShape& shape : pieceShapes) {
        int optional = 0;
        for (int i = 0; i < shape.length; i++) optional += shape.element[i].optional;
        for (int choice = 0; choice < 1 << optional; choice++) {
            Spelt spelt{};
            int bit = 0;
            for (int i = 0; i < shape.length; i++) {
                if (shape.element[i].optional && (choice >> bit++ & 1) == 0) continue;
                if (i == shape.letterAt) spelt.letterAt = spelt.length;
                spelt.element[spelt.length++] = shape.element[i].classes;
            }
            all.shape[all.count++] = spelt;
        }
    }
    return all;
}();
static_assert(speltShapes.count <= 16);

// The most bytes a letter is held back with: itself and those after it in
// the longest shape.
inline constexpr int mostHeld = [] {
    int most = 0;
    for (int s = 0; s < speltShapes.count; s++)
        most = std::max(most, speltShapes.shape[s].length - speltShapes.shape[s].letterAt);
    return most;
}();

// The spelt shapes a held letter may still make, a bit each.
using Alive = uint16_t;

// What the single steps look up: for the count of bytes held and a byte's
// class, the shapes that go on with it there, and the shapes that end after
// that many bytes.
struct HeldTables {
    Alive goesOn[mostHeld + 1][classCount];
    Alive endsAfter[mostHeld + 1];
    // The classes each shape asks for a byte back from its letter, and how
    // many bytes back it looks.
    ClassSet before[16][8];
    uint8_t looked[16];
    // The shapes a letter of each kind (king, other) may make after a last
    // byte of each class; of them, those that look further back.
    Alive candidates[2][classCount];
    Alive looksFurther;
};

inline constexpr HeldTables heldTables = [] {
    HeldTables t{};
    for (int s = 0; s < speltShapes.count; s++) {
        const Spelt& shape = speltShapes.shape[s];
        Alive bit = static_cast<Alive>(1u << s);
        int held = shape.length - shape.letterAt;
        t.endsAfter[held] |= bit;
        for (int count = 1; count < held; count++)
            for (int k = 0; k < classCount; k++)
                if ((shape.element[shape.letterAt + count] >> k & 1) != 0) t.goesOn[count][k] |= bit;
        for (int back = 1; back <= shape.letterAt + 1; back++) {
            t.before[s][back - 1] = back <= shape.letterAt ? shape.element[shape.letterAt - back] : 1u << gapClass;
            t.looked[s] = static_cast<uint8_t>(back);
        }
        for (int last = 0; last < classCount; last++) {
            if ((t.before[s][0] >> last & 1) == 0) continue;
            if ((shape.element[shape.letterAt] >> kingClass & 1) != 0) t.candidates[1][last] |= bit;
            if ((shape.element[shape.letterAt] >> letterClass & 1) != 0) t.candidates[0][last] |= bit;
        }
        if (shape.letterAt != 0) t.looksFurther |= bit;
    }
    return t;
}();
static_assert(mostHeld <= 8 && mostHeld >= 1);

// The longest token that can hold a letter that stands for a piece.
inline constexpr int longestShape = [] {
    int most = 0;
    for (int s = 0; s < speltShapes.count; s++) most = std::max<int>(most, speltShapes.shape[s].length);
    return most;
}();

// The classes of the last eight bytes taken, four bits each, the last in
// the lowest.
using Recent = uint32_t;
static_assert(gapClass == 0 && classCount <= 16);
// What the bytes before a line's first byte look like: gaps.
constexpr Recent recentAtLineStart = 0;
// What the bytes of a long token look like: no gap.
constexpr Recent recentInLongToken = 0x11111111u * otherClass;

[[gnu::always_inline]] inline TokenClass classBack(Recent recent, int back)
{
    return static_cast<TokenClass>(recent >> 4 * (back - 1) & 15);
}

[[gnu::always_inline]] inline Recent afterClass(Recent recent, TokenClass k) { return recent << 4 | k; }

// Returns the shapes a letter of class k, taken after the recent bytes, may
// make: those whose bytes before the letter the recent bytes are.
[[gnu::always_inline]] inline Alive shapesFrom(Recent recent, TokenClass k)
{
    Alive alive = heldTables.candidates[k == kingClass][classBack(recent, 1)];
    // Only a letter after a file, a rank or an x looks further back (e8Q).
    for (Alive further = alive & heldTables.looksFurther; further != 0; further &= further - 1) [[unlikely]] {
        int s = __builtin_ctz(further);
        for (int back = 2; back <= heldTables.looked[s]; back++)
            if ((heldTables.before[s][back - 1] >> classBack(recent, back) & 1) == 0)
                alive &= static_cast<Alive>(~(1u << s));
    }
    return alive;
}

// A piece letter held back with the bytes after it until its token shows
// whether it stands for a piece.
struct HeldLetter {
    uint8_t count; // 0 when nothing is held
    Alive alive;   // the shapes the bytes held may still make
    uint8_t bytes[mostHeld];
};

// Returns true if a gap after the held bytes makes the letter a piece.
[[gnu::always_inline]] inline bool endsAsPiece(const HeldLetter& held)
{
    return (held.alive & heldTables.endsAfter[held.count]) != 0;
}

// Returns the shapes the held bytes and one more of class k may still make.
[[gnu::always_inline]] inline Alive goesOnWith(const HeldLetter& held, TokenClass k)
{
    return held.count < mostHeld ? held.alive & heldTables.goesOn[held.count][k] : 0;
}

// ---- The run's letters: set at start-up from the notation, over the fixed
// classes.

struct ByteClass {
    TokenClass k;
    uint8_t piece;   // 0, or 1 + the piece's place in K Q R B N where the byte is its letter
    uint8_t written; // what a piece letter is written as, where that is one byte
    uint8_t extra;   // how many bytes more than one a piece letter is written in
};

struct ByteClasses {
    ByteClass of[256];
};

// The classes with English letters in the game file, written in Italian.
inline constexpr ByteClasses defaultByteClasses = [] {
    ByteClasses classes{};
    for (int byte = 0; byte < 256; byte++)
        classes.of[byte] = {fixedClassOf(byte), 0, static_cast<uint8_t>(byte), 0};
    for (int place = 0; place < 5; place++) {
        ByteClass& k = classes.of[static_cast<uint8_t>(englishLetters[place])];
        k.k = place == 0 ? kingClass : letterClass;
        k.piece = static_cast<uint8_t>(place + 1);
        k.written = static_cast<uint8_t>(italianLetters[place]);
    }
    return classes;
}();

// What each piece letter is written as, where that is several bytes: its
// text, padded with zeros to 8 bytes, in the order they are written.
struct LetterTexts {
    uint64_t of[256];
};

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

// What the run's notation makes of the piece letters: built from it in one
// place before the run (takeNotation in conversion.cpp), then only read.
struct RunLetters {
    ByteClasses classes; // the game file's letters may be others, and written otherwise
    uint8_t kingLetter;  // the game file's letter for the king
    int32_t mostExtra;   // the most bytes more than one that a letter is written in
    LetterTexts texts;
    LeadPieces leadPieces;
};
constinit inline RunLetters runLetters = {defaultByteClasses, 'K', 0, {}, {}};

[[gnu::always_inline]] inline void noteRecent(Recent& recent, uint8_t byte)
{
    recent = afterClass(recent, runLetters.classes.of[byte].k);
}

// ---- The runs' steps: one mask a class, bit i for the step's byte i.

struct StepClasses {
    uint32_t gap, file, rank, capture, edgeRank;
};

// Returns the mask of the bytes of a class set, outside the piece letters
// (which the step's swap bytes are).
[[gnu::always_inline]] inline uint32_t maskOf(const StepClasses& k, ClassSet set)
{
    uint32_t mask = 0;
    if ((set & anyRank) == anyRank) mask |= k.rank;
    else if ((set & anyRank) == edgeRank) mask |= k.edgeRank;
    else if ((set & anyRank) != 0) mask |= k.rank & ~k.edgeRank;
    if ((set & anyFile) != 0) mask |= k.file;
    if ((set & capture) != 0) mask |= k.capture;
    if ((set & 1u << gapClass) != 0) mask |= k.gap;
    return mask;
}

// The bytes in front of which the rest of a shape after its letter stands,
// found from the gap after the token back to the letter.
template <int s> [[gnu::always_inline]] inline uint32_t afterLetter(const StepClasses& k)
{
    constexpr const PieceShape& shape = pieceShapes[s];
    uint32_t after = k.gap;
#pragma GCC unroll 8
    for (int i = shape.length - 1; i > shape.letterAt; i--) {
        uint32_t taken = maskOf(k, shape.element[i].classes) & after >> 1;
        after = shape.element[i].optional ? taken | after : taken;
    }
    return after;
}

// The bytes behind which a shape's start before its letter stands, found
// from the gap before the token forward.
template <int s> [[gnu::always_inline]] inline uint32_t beforeLetter(const StepClasses& k, uint32_t gapBefore)
{
    constexpr const PieceShape& shape = pieceShapes[s];
    uint32_t before = gapBefore;
#pragma GCC unroll 8
    for (int i = 0; i < shape.letterAt; i++) {
        uint32_t taken = (maskOf(k, shape.element[i].classes) & before) << 1;
        before = shape.element[i].optional ? taken | before : taken;
    }
    return before;
}

// A shape that begins with the letter of any piece: only a gap before it.
constexpr bool beginsWithAnyLetter(int s)
{
    return pieceShapes[s].letterAt == 0 && pieceShapes[s].element[0].classes == anyLetter;
}

// Returns the letters of a step that stand for pieces, by the shapes:
// letters marks the run's piece letters, gapBefore the bytes after a gap
// (the step's first if the byte before it is one). Sets notKing to the
// letters that stand for pieces only if they are no king's.
template <int... s>
[[gnu::always_inline]] inline uint32_t decideShapes(const StepClasses& k, uint32_t letters, uint32_t gapBefore,
                                                    uint32_t& notKing, std::integer_sequence<int, s...>)
{
    // The shapes that begin with any letter share the test of the letter
    // and the gap in front of it.
    uint32_t afterLetters = ((beginsWithAnyLetter(s) ? afterLetter<s>(k) : 0) | ...);
    uint32_t translated = letters & gapBefore & afterLetters >> 1;
    // The others are rare (e8Q): looked at only where the element next to
    // the letter stands before one.
    uint32_t maybe = 0;
    ((maybe |= beginsWithAnyLetter(s) || pieceShapes[s].letterAt == 0
                   ? 0
                   : maskOf(k, pieceShapes[s].element[pieceShapes[s].letterAt - 1].classes) << 1),
     ...);
    notKing = 0;
    if ((maybe & letters) != 0) [[unlikely]] {
        auto hitOf = [&](auto shapeIndex, bool ofKings) -> uint32_t {
            constexpr int i = decltype(shapeIndex)::value;
            constexpr ClassSet letter = pieceShapes[i].element[pieceShapes[i].letterAt].classes;
            if constexpr (beginsWithAnyLetter(i)) return 0;
            if (ofKings != ((letter & anyLetter) == anyLetter)) return 0;
            return letters & beforeLetter<i>(k, gapBefore) & afterLetter<i>(k) >> 1;
        };
        translated |= (hitOf(std::integral_constant<int, s>{}, true) | ...);
        notKing = (hitOf(std::integral_constant<int, s>{}, false) | ...);
    }
    return translated;
}

[[gnu::always_inline]] inline uint32_t decideShapes(const StepClasses& k, uint32_t letters, uint32_t gapBefore,
                                                    uint32_t& notKing)
{
    return decideShapes(k, letters, gapBefore, notKing, std::make_integer_sequence<int, shapeCount>());
}

using window_detail::Bytes;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// The mask of the bytes in a set of ranges, by compares.
template <int32_t width> [[gnu::always_inline]] inline uint32_t inRanges(const Bytes<width>& bytes, const RangeSet& set)
{
    using Vector = Bytes<width>;
    Vector in{};
#pragma GCC unroll 4
    for (int i = 0; i < set.count; i++) {
        uint8_t first = set.range[i].first, span = static_cast<uint8_t>(set.range[i].last - first);
        if (span == 0) in |= reinterpret_cast<Vector>(bytes == first);
        else in |= reinterpret_cast<Vector>(static_cast<Vector>(bytes - first) <= span);
    }
    return window_detail::markedBits(in);
}

// The classes by compares: for 16-byte steps, which may lack a byte shuffle.
[[gnu::always_inline]] inline StepClasses classify(const Bytes<16>& bytes)
{
    return {~inRanges<16>(bytes, stepMaskRanges[tokenMask]) & 0xFFFFu, inRanges<16>(bytes, stepMaskRanges[fileMask]),
            inRanges<16>(bytes, stepMaskRanges[rankMask]), inRanges<16>(bytes, stepMaskRanges[captureMask]),
            inRanges<16>(bytes, stepMaskRanges[edgeRankMask])};
}

// For 32-byte steps by the bytes' two halves: a shuffle of each half into a
// table gives bits that are both set only where a byte is in one of the
// ranges. Made from the ranges: each set of low halves that some high half
// takes whole gets a bit of its own.
struct NibbleTables {
    uint8_t low[16], high[16];
    uint8_t bits[stepMaskCount]; // the bits of each mask
    int used;
};

inline constexpr NibbleTables nibbleTables = [] {
    NibbleTables t{};
    for (int m = 0; m < stepMaskCount; m++) {
        uint16_t lowsOf[16] = {};
        for (int byte = 0; byte < 256; byte++)
            if (inRanges(stepMaskRanges[m], byte)) lowsOf[byte >> 4] |= static_cast<uint16_t>(1u << (byte & 15));
        for (int h = 0; h < 16; h++) {
            if (lowsOf[h] == 0) continue;
            // The high halves with the same lows share the bit.
            bool seen = false;
            for (int g = 0; g < h; g++) seen |= lowsOf[g] == lowsOf[h];
            if (seen) continue;
            uint8_t bit = static_cast<uint8_t>(1u << t.used++);
            t.bits[m] |= bit;
            for (int n = 0; n < 16; n++) {
                if ((lowsOf[h] >> n & 1) != 0) t.low[n] |= bit;
                if (lowsOf[n] == lowsOf[h]) t.high[n] |= bit;
            }
        }
    }
    return t;
}();
static_assert(nibbleTables.used <= 8, "the classes need more than a byte of bits");

// The tables find each mask's bytes, for every byte.
inline constexpr bool nibbleTablesAgree = [] {
    for (int byte = 0; byte < 256; byte++)
        for (int m = 0; m < stepMaskCount; m++) {
            int bits = nibbleTables.low[byte & 15] & nibbleTables.high[byte >> 4] & nibbleTables.bits[m];
            if ((bits != 0) != inRanges(stepMaskRanges[m], byte)) return false;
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

// The bytes whose bit is set in bits (one bit).
[[gnu::target("avx2")]] inline uint32_t bitSetIn(const Bytes<32>& bits, uint8_t bit)
{
    using Words = uint16_t __attribute__((vector_size(32)));
    int shift = 7 - __builtin_ctz(bit);
    return window_detail::markedBits(reinterpret_cast<Bytes<32>>(reinterpret_cast<Words>(bits) << shift));
}

// The bytes that have any of bits set in bits.
[[gnu::target("avx2")]] inline uint32_t anySetIn(const Bytes<32>& bits, uint8_t mask)
{
    if ((mask & (mask - 1)) == 0) return bitSetIn(bits, mask);
    return ~window_detail::markedBits(reinterpret_cast<Bytes<32>>((bits & mask) == 0));
}

[[gnu::target("avx2")]] inline StepClasses classify(const Bytes<32>& bytes)
{
    using window_detail::lookUpByLowBits;
    using Vector = Bytes<32>;
    Vector low = lowNibbleTable, high = highNibbleTable;
    lookUpByLowBits(low, bytes & 15);
    lookUpByLowBits(high, (bytes >> 4) & 15);
    Vector bits = low & high;
    const uint8_t(&m)[stepMaskCount] = nibbleTables.bits;
    uint32_t gaps = window_detail::markedBits(reinterpret_cast<Vector>((bits & m[tokenMask]) == 0));
    return {gaps, anySetIn(bits, m[fileMask]), anySetIn(bits, m[rankMask]),
            anySetIn(bits, m[captureMask]), anySetIn(bits, m[edgeRankMask])};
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

// The most blanks a comment's "{" is held back with while the comment
// might hold nothing but notes, where notes are dropped.
constexpr int32_t mostHeldBlanks = 8;

// Passes at, just after a line end byte ended, over the rest of the line
// end, if the next line holds a byte that is no line end and no byte 26
// (neither an empty line nor the data's end inside the comment). Returns
// false if not.
inline bool passInnerLineEnd(const uint8_t*& at, const uint8_t* limit, uint8_t ended)
{
    if (at < limit && lineEndGoesOn(ended, *at)) at++;
    return at < limit && !isLineEnd(*at) && *at != endOfText;
}

// If notes are dropped: the bytes after a "{" that make a comment of notes
// and blanks alone, and the blank after it, if the window holds them all;
// the single steps (holdsOrDrops in conversion.cpp) drop the same bytes one
// by one, without writing. Returns where they end, or null if they make no
// such comment there.
inline const uint8_t* passNoteComment(const uint8_t* at, const uint8_t* limit, bool& dropBlank)
{
    // Most are one note between two blanks, "{ [%clk 0:09:40] }": at once.
    if (limit - at > 3 && at[0] == ' ' && at[1] == '[' && at[2] == '%') {
        auto close = static_cast<const uint8_t*>(memchr(at + 3, ']', limit - at - 3));
        if (close != nullptr && limit - close > 2 && close[1] == ' ' && close[2] == '}') {
            at = close + 3;
            dropBlank = true;
            if (at < limit && (*at == ' ' || *at == '\t')) {
                dropBlank = false;
                at++;
            }
            return at;
        }
    }
    int32_t blanks = 0;
    bool noteDropped = false;
    dropBlank = false;
    while (at < limit) {
        uint8_t byte = *at++;
        bool blank = byte == ' ' || byte == '\t';
        // A line end inside is the blank the single steps write for it.
        if (isLineEnd(byte)) {
            if (!passInnerLineEnd(at, limit, byte)) return nullptr;
            blank = true;
        }
        if (dropBlank) {
            dropBlank = false;
            if (blank) continue;
        }
        if (blank) {
            if (++blanks > mostHeldBlanks) return nullptr;
        } else if (byte == '[' && at < limit && *at == '%') {
            at = static_cast<const uint8_t*>(memchr(at, ']', limit - at));
            if (at == nullptr) return nullptr;
            at++;
            dropBlank = noteDropped = true;
        } else if (byte == '}' && noteDropped) {
            dropBlank = true;
            if (at < limit && (*at == ' ' || *at == '\t')) {
                dropBlank = false;
                at++;
            }
            return at;
        } else {
            return nullptr;
        }
    }
    return nullptr;
}

// The run's rule for movetext: which bytes of a step are written in
// another language (by the shapes, decideShapes), and how many bytes the
// step may take. Bit i of a mask is the step's byte i. A step looks back at most to the byte before it, which it must know to be
// a gap or not: so a run begins only after a gap, and a step that holds no
// stop ends in front of its last token when that token is short enough to
// hold a translated letter (longestShape, Qh4xe1), and the next step begins
// there. A longer token that goes on into the next step has no letter to
// translate, whatever comes. With longLetters (a letter written in more than
// one byte) the step widens: its bytes after each translated letter move
// along.
template <bool longLetters, bool dropsNotes, bool inlinesNotes> struct MovetextRule {
    using State = Recent; // the single steps' recent bytes

    // Set if the byte before the next step is a gap.
    using Carry = uint32_t;

    [[gnu::always_inline]] static bool mayBegin(Recent recent) { return classBack(recent, 1) == gapClass; }
    [[gnu::always_inline]] static Carry carryOf(Recent) { return 1; }

    // The recent bytes after a run that ends inside a line: a gap last, or
    // a long token's bytes, which show no class. Those are all that a single
    // step looks at; after a stop, the stop resets them.
    [[gnu::always_inline]] static Recent stateOf(Carry afterGap, Recent)
    {
        return afterGap != 0 ? recentAtLineStart : recentInLongToken;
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
            if (end - tokenStart > longestShape) {
                afterGapNext = 0;
            } else if (tokenStart != 0) {
                taken = tokenStart;
                afterGapNext = 1;
            } else {
                taken = 0;
            }
        }
        if (pieces == 0) return 0;
        uint32_t notKing;
        uint32_t translated = decideShapes(k, pieces, k.gap << 1 | afterGap, notKing);
        if (notKing != 0) [[unlikely]]
            translated |= notKing & ~window_detail::markedBits(reinterpret_cast<Bytes<width>>(bytes == runLetters.kingLetter));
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
        if (taken + __builtin_popcount(translated) * runLetters.mostExtra <= room) [[likely]]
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
    static constexpr bool goesOnAtStops = true;

    // The first bytes of a line in front of which the line end before it
    // is only the blank the single steps write for it: none of the run's
    // stops, no line end (an empty line has no blank) and no byte 26, which
    // ends the data at a line's start.
    struct JoiningBytes {
        bool at[256];
    };
    template <const ByteRun& run> static constexpr JoiningBytes joiningBytes = [] {
        JoiningBytes joins{};
        for (int byte = 0; byte < 256; byte++)
            joins.at[byte] = !lineEndBytes.is[byte] && byte != endOfText;
        for (int i = 0; i < run.stopCount; i++) joins.at[run.stops[i]] = false;
        return joins;
    }();

    // At a stop inside the run's reach, where the bytes after it lie there
    // too: writes what the single steps write for a line end in front of a
    // byte that would begin a run of its own (a blank), or in front of a
    // note or comment that the run passes at its stop, or for a note
    // (copyNote), passes over them and has the run go on. Returns true if
    // it did.
    template <const ByteRun& run, int32_t width>
    [[gnu::always_inline]] static bool goOnAtStop(RunPlace<MovetextRule>& p)
    {
        const uint8_t* at = p.in + p.count;
        uint8_t* to = grows ? p.to : p.out + p.count;
        const uint8_t* next;
        int32_t written = 1;
        if (isLineEnd(at[0])) {
            next = at + (lineEndGoesOn(at[0], at[1]) ? 2 : 1);
            if (next >= p.inLimit || to >= p.outLimit) return false;
            *to = ' ';
            if (!joiningBytes<run>.at[*next]) {
                // A line that begins with a note (a clock's, most often
                // wrapped onto a line of its own), or where notes are
                // dropped with a comment: the blank, then what its stop
                // takes.
                if (*next != '[' && !(dropsNotes && *next == '{')) return false;
                const uint8_t* after;
                int32_t more = 1;
                if constexpr (dropsNotes) {
                    if (!dropNotes<run, width>(p, next, to + 1, after, more)) return false;
                } else if (!copyNote<run, width>(p, next, to + 1, after, more)) {
                    return false;
                }
                next = after;
                written += more;
            }
        } else if constexpr (dropsNotes) {
            if (!dropNotes<run, width>(p, at, to, next, written)) return false;
        } else if (!copyNote<run, width>(p, at, to, next, written)) {
            return false;
        }
        p.in = next;
        if constexpr (grows) p.to = to + written;
        else p.out = to + written;
        p.count = 0;
        p.room = static_cast<int32_t>(grows ? p.inLimit - p.in : bothHold(p));
        p.carry = 1;
        return true;
    }

    // A "[%" note at a "[" stop, with a byte after its "]" that is no "[":
    // copied as it is where notes are inline, else on a line of its own
    // (lineEndsFit). Sets next past the "]" and written to the bytes written
    // at to. Returns false if the note is no such note.
    template <const ByteRun& run, int32_t width>
    [[gnu::always_inline]] static bool copyNote(const RunPlace<MovetextRule>& p, const uint8_t* at, uint8_t* to,
                                                const uint8_t*& next, int32_t& written)
    {
        if (at[1] != '%') return false;
        int32_t close = window_detail::findByte<width>(at, static_cast<int32_t>(p.inLimit - at) - 1, ']');
        if (close < 0 || at[close + 1] == '[') return false;
        next = at + close + 1;
        // A note that ends its line: the line's rest goes with the note's
        // own line ends, or as the line end's blank where notes are inline.
        int32_t lineEnd = 0;
        if (isLineEnd(*next)) {
            if (!passLineEnd<run>(p, next)) return false;
            lineEnd = inlinesNotes ? 1 : 0;
        }
        constexpr int32_t apart = inlinesNotes ? 0 : 4;
        written = close + 1 + 2 * apart + lineEnd;
        if (to + written > p.outLimit) return false;
        if constexpr (apart != 0)
            if (!lineEndsFit(p, to) || !lineEndsFit(p, to + apart + close + 1)) return false;
        if constexpr (apart != 0) {
            memcpy(to, lineEndWritten, 2);
            memcpy(to + 2, lineEndWritten, 2);
        }
        window_detail::copyBySteps<width>(to + apart, at, close + 1);
        if constexpr (apart != 0) {
            memcpy(to + apart + close + 1, lineEndWritten, 2);
            memcpy(to + apart + close + 3, lineEndWritten, 2);
        }
        if (lineEnd != 0) to[close + 1] = ' ';
        return true;
    }

    // Returns true if two line ends written at to fall where the single
    // steps would write them in the same buffers. A run's buffers after the
    // output buffer each hold a byte less than the buffer, as writeChar
    // fills them; but endLine fills the last byte too, and a line end there
    // would make that buffer's write-out a byte longer. So no byte of a line
    // end may fall on a buffer's first byte after the output buffer.
    [[gnu::always_inline]] static bool lineEndsFit(const RunPlace<MovetextRule>& p, const uint8_t* to)
    {
        constexpr int32_t recordBytes = streamBufferSize - 1;
        std::ptrdiff_t last = to + 3 - p.outBufferLimit;
        return last < 0 || last % recordBytes > 3;
    }

    // Moves next past the line end it points at if the next line begins
    // with a byte the run would take as any other; returns false if not.
    template <const ByteRun& run>
    [[gnu::always_inline]] static bool passLineEnd(const RunPlace<MovetextRule>& p, const uint8_t*& next)
    {
        const uint8_t* line = next + (lineEndGoesOn(next[0], next[1]) ? 2 : 1);
        if (line >= p.inLimit || !joiningBytes<run>.at[*line]) return false;
        next = line;
        return true;
    }

    // Where notes are dropped, at a "[" or "{" stop: a "[%" note, or a
    // comment of notes and blanks alone, dropped with a blank after it as
    // the single steps drop them; or the "{" of a comment of plain text,
    // written. Where a blank after the dropped bytes is still to be
    // dropped, the byte there must be one the single steps would take as
    // any other. Sets next past the bytes taken and written to the bytes
    // written at to. Returns false if the bytes are no such bytes.
    template <const ByteRun& run, int32_t width>
    [[gnu::always_inline]] static bool dropNotes(const RunPlace<MovetextRule>& p, const uint8_t* at, uint8_t* to,
                                                 const uint8_t*& next, int32_t& written)
    {
        const uint8_t* limit = p.inLimit;
        const uint8_t* end;
        bool dropBlank = true;
        if (at[0] == '{') {
            end = passNoteComment(at + 1, limit, dropBlank);
            if (end == nullptr) {
                // The single steps hold the "{" and its blanks back until
                // the text byte, and write them then: all in the run's
                // reach, where no write out can halt between them.
                const uint8_t* text = textAfterBlanks(at + 1, limit);
                if (text == nullptr || to + (text - at) >= p.outLimit) return false;
                *to = '{';
                next = at + 1;
                return true;
            }
        } else {
            if (at[1] != '%') return false;
            int32_t close = window_detail::findByte<width>(at, static_cast<int32_t>(limit - at) - 1, ']');
            if (close < 0) return false;
            end = at + close + 1;
            if (*end == ' ' || *end == '\t') {
                end++;
                dropBlank = false;
            }
        }
        if (end >= limit) return false;
        // The blank still to drop may be the one a line end writes.
        if (dropBlank && isLineEnd(*end) && !passLineEnd<run>(p, end)) return false;
        if (dropBlank && window_detail::runStops<run>.at[*end]) return false;
        written = 0;
        next = end;
        return true;
    }

    // Returns the first byte after the blanks and line ends at from, before
    // limit, if it is plainly text: no line end, "[" or "}"; else null.
    [[gnu::always_inline]] static const uint8_t* textAfterBlanks(const uint8_t* from, const uint8_t* limit)
    {
        while (from < limit) {
            uint8_t byte = *from;
            if (!isLineEnd(byte) && byte != ' ' && byte != '\t') break;
            from++;
            if (isLineEnd(byte) && !passInnerLineEnd(from, limit, byte)) return nullptr;
        }
        if (from >= limit || isLineEnd(*from) || *from == '[' || *from == '}') return nullptr;
        return from;
    }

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
            int32_t extra = runLetters.classes.of[from[at]].extra;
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
            if (runLetters.leadPieces.extra != 0 && room >= 16 + 16 * runLetters.leadPieces.extra) [[likely]]
                return widenByPieces(to, written, translated);
        }
        // The bytes after a letter come from the input, not from the output
        // just stored: a load from bytes a store has only partly written
        // waits for that store to land.
        for (uint64_t marks = translated; marks != 0; marks &= marks - 1) {
            size_t at = static_cast<uint32_t>(__builtin_ctzll(marks));
            uint8_t letter = from[at];
            uint64_t text = runLetters.texts.of[letter];
            memcpy(to + at, &text, sizeof text);
            to += runLetters.classes.of[letter].extra;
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
        // A step with no letter stands where it was written.
        if (translated == 0) return to;
        uint8_t* at = to;
#pragma GCC unroll 4
        for (int i = 0; i < 4; i++) {
            uint32_t letters = translated >> (8 * i) & 0xFF;
            Bytes<16> order = runLetters.leadPieces.shuffle[letters];
            if (i % 2 == 1) order |= 8;
            Bytes<16> piece = shuffleBytes(halves[i / 2], order) | runLetters.leadPieces.lead[letters];
            memcpy(at, &piece, sizeof piece);
            at += runLetters.leadPieces.written[letters];
        }
        return at - 32;
    }
};

} // namespace piece_rule
