#pragma once
#include <cstdint>

struct PieceLetter {
    uint8_t english;
    uint8_t italian;
};

// Only these five uppercase letters are translated.
inline constexpr PieceLetter pieceLetters[5] = {
    {'K', 'R'}, {'Q', 'D'}, {'R', 'T'}, {'B', 'A'}, {'N', 'C'},
};
extern const char bannerRule[];
extern const char bannerTitle[];

// The program's main routine: converts "Partite.pgn" into "Notavero.txt".
// Never returns.
[[noreturn]] void runConversion();
