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

// The files of a run, set before the main routine starts. The empty name
// stands for a standard handle: input for the game file, output for the
// listing.
struct RunFiles {
    const char* gameFile;
    const char* listing;
};

inline constexpr RunFiles defaultRunFiles = {"Partite.pgn", "Notavero.txt"};
extern RunFiles runFiles;

// The program's main routine: converts runFiles.gameFile into
// runFiles.listing. Never returns.
[[noreturn]] void runConversion();
