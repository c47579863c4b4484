// Run when the program is built: proves that the single steps and the runs'
// steps, both made from the shapes in piece_rule.h, translate the same
// letters as the shapes themselves say, on every sequence of classes up to
// 8 bytes long between two gaps, and that every way of classifying a byte
// finds its class. Prints what failed and exits with 1, which fails the
// build.
#include <cstdio>

#include "conversion/piece_rule.h"

namespace {

using namespace piece_rule;

constexpr int longest = 8;

// The letters the shapes themselves make pieces of: bit p for byte p.
uint32_t bySpeltShapes(const TokenClass* k, int n)
{
    auto at = [&](int p) { return p < 0 || p >= n ? gapClass : k[p]; };
    uint32_t pieces = 0;
    for (int p = 0; p < n; p++)
        for (int s = 0; s < speltShapes.count; s++) {
            const Spelt& shape = speltShapes.shape[s];
            int first = p - shape.letterAt;
            bool fits = at(first - 1) == gapClass && at(first + shape.length) == gapClass;
            for (int i = 0; fits && i < shape.length; i++)
                fits = first + i >= 0 && first + i < n && (shape.element[i] >> at(first + i) & 1) != 0;
            if (fits) pieces |= 1u << p;
        }
    return pieces;
}

// The letters the single steps make pieces of, taking the bytes one by one
// as the conversion does after a line's start.
uint32_t bySingleSteps(const TokenClass* k, int n)
{
    uint32_t pieces = 0;
    Recent recent = recentAtLineStart;
    HeldLetter held{};
    int heldAt = 0;
    auto endHeld = [&](bool asPiece) {
        if (asPiece) pieces |= 1u << heldAt;
        held.count = 0;
    };
    for (int p = 0; p <= n; p++) {
        TokenClass kind = p < n ? k[p] : gapClass;
        if (held.count != 0) {
            if (kind == gapClass) {
                endHeld(endsAsPiece(held));
            } else if (Alive alive = goesOnWith(held, kind); alive != 0) {
                held.count++;
                held.alive = alive;
                recent = afterClass(recent, kind);
                continue;
            } else {
                endHeld(false);
            }
        }
        if (kind == kingClass || kind == letterClass) {
            if (Alive alive = shapesFrom(recent, kind); alive != 0) {
                held = {1, alive, {}};
                heldAt = p;
            }
        }
        recent = afterClass(recent, kind);
    }
    return pieces;
}

// The letters a run's step makes pieces of, with the step's first byte
// after a gap.
uint32_t byMasks(const TokenClass* k, int n)
{
    StepClasses masks{};
    uint32_t letters = 0, kings = 0;
    for (int p = 0; p < 32; p++) {
        TokenClass kind = p < n ? k[p] : gapClass;
        uint32_t bit = 1u << p;
        if (kind == gapClass) masks.gap |= bit;
        if (kind == fileClass) masks.file |= bit;
        if (kind == edgeRankClass || kind == rankClass) masks.rank |= bit;
        if (kind == edgeRankClass) masks.edgeRank |= bit;
        if (kind == captureClass) masks.capture |= bit;
        if (kind == kingClass || kind == letterClass) letters |= bit;
        if (kind == kingClass) kings |= bit;
    }
    uint32_t notKing;
    uint32_t pieces = decideShapes(masks, letters, masks.gap << 1 | 1, notKing);
    return pieces | (notKing & ~kings);
}

bool provedOnSequences()
{
    TokenClass k[longest];
    long sequences = 0;
    for (int n = 1; n <= longest; n++) {
        long count = 1;
        for (int i = 0; i < n; i++) count *= classCount;
        for (long code = 0; code < count; code++, sequences++) {
            long rest = code;
            for (int i = 0; i < n; i++, rest /= classCount) k[i] = static_cast<TokenClass>(rest % classCount);
            uint32_t meant = bySpeltShapes(k, n);
            uint32_t single = bySingleSteps(k, n), masked = byMasks(k, n);
            if (single != meant || masked != meant) {
                std::printf("piece rule: classes");
                for (int i = 0; i < n; i++) std::printf(" %d", k[i]);
                std::printf(": shapes %#x, single steps %#x, masks %#x\n", meant, single, masked);
                return false;
            }
        }
    }
    std::printf("piece rule: %ld sequences of classes alike\n", sequences);
    return true;
}

[[gnu::target("avx2")]] StepClasses classifyWhole(const uint8_t* row)
{
    window_detail::Bytes<32> whole;
    memcpy(&whole, row, 32);
    return classify(whole);
}

// Every byte, classified by compares and, where the processor has them, by
// the tables of its halves, is of its class.
bool provedOnBytes()
{
    using window_detail::Bytes;
    for (int base = 0; base < 256; base += 32) {
        uint8_t row[32];
        for (int i = 0; i < 32; i++) row[i] = static_cast<uint8_t>(base + i);
        StepClasses found[2];
        Bytes<16> half[2];
        memcpy(&half[0], row, 16);
        memcpy(&half[1], row + 16, 16);
        StepClasses low = classify(half[0]), high = classify(half[1]);
        found[0] = {low.gap | high.gap << 16, low.file | high.file << 16, low.rank | high.rank << 16,
                    low.capture | high.capture << 16, low.edgeRank | high.edgeRank << 16};
        int ways = 1;
        if (__builtin_cpu_supports("avx2")) found[ways++] = classifyWhole(row);
        for (int w = 0; w < ways; w++)
            for (int i = 0; i < 32; i++) {
                TokenClass kind = fixedClassOf(base + i);
                auto has = [&](uint32_t mask) { return (mask >> i & 1) != 0; };
                const StepClasses& m = found[w];
                if (has(m.gap) != (kind == gapClass) || has(m.file) != (kind == fileClass) ||
                    has(m.rank) != (kind == rankClass || kind == edgeRankClass) ||
                    has(m.edgeRank) != (kind == edgeRankClass) || has(m.capture) != (kind == captureClass)) {
                    std::printf("piece rule: byte %d classified wrongly by %s\n", base + i,
                                w == 0 ? "compares" : "tables");
                    return false;
                }
            }
    }
    return true;
}

} // namespace

int main()
{
    bool proved = provedOnBytes() && provedOnSequences();
    return proved ? 0 : 1;
}
