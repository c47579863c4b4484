// The program against its build without runs, where every byte goes through
// readChar and writeChar, on generated game files: catches a run of bytes
// handled differently at a buffer edge, a tag, a note or a line end.
#include <cstdlib>
#include <gtest/gtest.h>

#include "support.h"

namespace {

// Small pieces of game files, heavy in what the conversion reacts to.
const char* const pieces[] = {
    "[Event \"x\"]", "[%clk 0:03:00]", "{ ", " }", "\r\n", "\n", "\r", "\r\n\r\n", "1. e4 ", "Nf3 ",
    "Kxd1 ", "e8=Q", "O-O ", "\x1a", "]", "[", "  ", "\t", "\xEF\xBB\xBF", "abc", "(1... c5) ", "%",
    "BQRNK", "{ [%eval 0.3] [%clk 1:00:00] } ", "bqrnk ", "\xEF",
};

std::string generatedGame(uint64_t seed)
{
    std::string game;
    uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
    size_t length = 200 + state % 2000;
    while (game.size() < length) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        game += pieces[state % (sizeof pieces / sizeof pieces[0])];
        // Long plain stretches, so that runs meet the buffer edges too.
        if (state % 7 == 0) game += std::string(state % 300, "ab cd"[state % 5]);
    }
    return game;
}

// NOTAVERO_MODEL_GAMES, when set, asks for fewer (or more) than 300 game
// files: a run under an emulator takes up to a second.
uint64_t generatedGameCount()
{
    const char* count = getenv("NOTAVERO_MODEL_GAMES");
    return count != nullptr && count[0] != 0 ? strtoull(count, nullptr, 10) : 300;
}

TEST(ConversionModel, GeneratedGameFilesMatchTheSingleSteps)
{
    for (uint64_t seed = 1, count = generatedGameCount(); seed <= count; seed++) {
        std::string game = generatedGame(seed);
        ScratchDir dir;
        writeFile(dir.file("Partite.pgn"), game);
        RunResult run = runIn(dir.path, programCommand());
        ASSERT_EQ(run.exitCode, 0) << "seed " << seed << ": " << run.errors;
        std::string listing = readFile(dir.file("Notavero.txt"));
        RunResult oracle = runIn(dir.path, {NOTAVERO_SINGLE_STEP_PROGRAM});
        ASSERT_EQ(oracle.exitCode, 0) << "seed " << seed;
        ASSERT_EQ(listing, readFile(dir.file("Notavero.txt"))) << "seed " << seed;
    }
}

// Several blocks of game file and listing, so that the blocks beneath the
// streams meet the streams' buffers at every offset.
TEST(ConversionModel, ALargeGameFileMatchesTheSingleSteps)
{
    std::string game;
    for (uint64_t seed = 1000; game.size() < 400000; seed++) game += generatedGame(seed);
    // A byte 26 at a line's start would end the data early.
    for (char& byte : game)
        if (byte == 26) byte = 'x';
    ScratchDir dir;
    writeFile(dir.file("Partite.pgn"), game);
    RunResult run = runIn(dir.path, programCommand());
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::string listing = readFile(dir.file("Notavero.txt"));
    ASSERT_EQ(runIn(dir.path, {NOTAVERO_SINGLE_STEP_PROGRAM}).exitCode, 0);
    EXPECT_GT(listing.size(), 300000u);
    EXPECT_TRUE(listing == readFile(dir.file("Notavero.txt"))) << "the listings differ";
}

} // namespace
