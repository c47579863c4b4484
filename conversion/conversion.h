#pragma once
#include <cstdint>

struct PieceLetter {
    uint8_t english;
    uint8_t italian;
};

extern const PieceLetter pieceLetters[5];
extern const char bannerRule[];
extern const char bannerTitle[];

// The program's main routine: converts "Partite.pgn" into "Notavero.txt".
// Never returns.
[[noreturn]] void runConversion();
