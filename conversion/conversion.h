#pragma once
#include <cstdint>

#include "conversion/notation.h"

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
