// The program compared with its build without runs, in which every byte goes
// through readChar and writeChar, on generated game files: catches a run of
// bytes handled differently at a buffer edge, a tag, a note or a line end.
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>

#include "support.h"

namespace {

// Small pieces of game files, rich in what the conversion reacts to.
const char* const pieces[] = {
    "[Event \"x\"]", "[%clk 0:03:00]", "{ ", " }", "\r\n", "\n", "\r", "\r\n\r\n", "1. e4 ", "Nf3 ",
    "Kxd1 ", "e8=Q", "O-O ", "\x1a", "]", "[", "  ", "\t", "\xEF\xBB\xBF", "abc", "(1... c5) ", "%",
    "BQRNK", "{ [%eval 0.3] [%clk 1:00:00] } ", "bqrnk ", "\xEF", "{ Good [%clk 0:01:00] } ", "{}", "{ [%cal Bd2d4] }",
    "Cxd1 ", "exd8T ", "Dh4xe1", "RDTAC ", "e1R ",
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

// NOTAVERO_MODEL_GAMES, if set, asks for fewer (or more) than 300 game
// files: a run under an emulator takes up to a second.
uint64_t generatedGameCount()
{
    const char* count = getenv("NOTAVERO_MODEL_GAMES");
    return count != nullptr && count[0] != 0 ? strtoull(count, nullptr, 10) : 300;
}

// The notations whose runs differ, one per game file in turn: letters of one
// byte and of several (with a lead of two bytes or one that they share, or
// none), notes kept, inline and dropped, and game files in Italian. The
// shared lead of one byte is ASCII: the emulated PC's harness changes other
// bytes of an argument.
const std::vector<std::string> notations[] = {
    {}, {"--figurines", "--notes", "drop"}, {"-l", "de", "--notes", "inline"}, {"-l", "ru"}, {"--notes", "drop"},
    {"--letters", "xK,xQ,xR,xB,xN"}, {"--from", "it", "-l", "en"}, {"--from", "it", "--figurines", "--notes", "drop"},
};

std::vector<std::string> withOptions(std::vector<std::string> command, const std::vector<std::string>& options)
{
    command.insert(command.end(), options.begin(), options.end());
    return command;
}

TEST(ConversionModel, GeneratedGameFilesMatchTheSingleSteps)
{
    for (uint64_t seed = 1, count = generatedGameCount(); seed <= count; seed++) {
        std::string game = generatedGame(seed);
        const std::vector<std::string>& options = notations[seed % std::size(notations)];
        ScratchDir dir;
        writeFile(dir.file("Partite.pgn"), game);
        RunResult run = runIn(dir.path, withOptions(programCommand(), options));
        ASSERT_EQ(run.exitCode, 0) << "seed " << seed << ": " << run.errors;
        std::string listing = readFile(dir.file("Notavero.txt"));
        RunResult oracle = runIn(dir.path, withOptions({NOTAVERO_SINGLE_STEP_PROGRAM}, options));
        ASSERT_EQ(oracle.exitCode, 0) << "seed " << seed;
        ASSERT_EQ(listing, readFile(dir.file("Notavero.txt"))) << "seed " << seed;
    }
}

// Several blocks of game file and listing, so that the blocks under the
// streams meet the streams' buffers at every offset.
TEST(ConversionModel, ALargeGameFileMatchesTheSingleSteps)
{
    std::string game;
    for (uint64_t seed = 1000; game.size() < 400000; seed++) game += generatedGame(seed);
    // A byte 26 at a line's start would end the data early.
    for (char& byte : game)
        if (byte == 26) byte = 'x';
    for (const std::vector<std::string>& options : {notations[0], notations[1]}) {
        ScratchDir dir;
        writeFile(dir.file("Partite.pgn"), game);
        RunResult run = runIn(dir.path, withOptions(programCommand(), options));
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        std::string listing = readFile(dir.file("Notavero.txt"));
        ASSERT_EQ(runIn(dir.path, withOptions({NOTAVERO_SINGLE_STEP_PROGRAM}, options)).exitCode, 0);
        EXPECT_GT(listing.size(), 300000u);
        EXPECT_TRUE(listing == readFile(dir.file("Notavero.txt"))) << "the listings differ";
    }
}

// The piece rule written simply, token by token: a token is a run of ASCII
// letters and digits and bytes above 127. Its first letter is translated if
// the token is a piece move or the letter alone, its last if the token is a
// promotion without "=".
std::string translatedTokens(const std::string& line)
{
    static const std::regex pieceMove("[KQRBN]([a-h]?[1-8]?x?[a-h][1-8])?");
    static const std::regex promotion("[a-h](x[a-h])?[18][QRBN]");
    auto italian = [](char letter) { return "RDTAC"[std::string("KQRBN").find(letter)]; };
    auto inToken = [](unsigned char byte) { return isalnum(byte) || byte >= 128; };
    std::string result = line;
    for (size_t start = 0; start < line.size();) {
        size_t end = start;
        while (end < line.size() && inToken(line[end])) end++;
        std::string token = line.substr(start, end - start);
        if (std::regex_match(token, pieceMove))
            result[start] = italian(token[0]);
        else if (std::regex_match(token, promotion))
            result[end - 1] = italian(token.back());
        start = end == start ? end + 1 : end;
    }
    return result;
}

// Movetext of words, names, links and moves, joined with and without
// blanks, in lines of every length: its tokens straddle the streams'
// buffers and the blocks under them at every offset.
const char* const movetextWords[] = {
    "Nf3", "Nxf3", "Nbd2", "N1f3", "Qh4e1", "Qh4xe1", "Kxe2", "Rfe1", "Ng1-f3", "e8=Q", "e8Q",
    "exd8Q", "O-O", "K", "Q", "R", "B", "N", "Kb9", "Ba1c", "Rb7s", "e8K", "KQkq", "NB", "QGD",
    "Nimzo", "Black", "Queen's", "Karpov", "R\xc3\xa9ti", "\xc3\xa9", "1.", "23...", "+", "#", "{",
    "}", "(", ")", "x", "8", "a", "Bxc3+", "Qxh7#", "https://lichess.org/study/ByFy31hm", "\t",
};

TEST(ConversionModel, PieceLettersMatchTheRuleAtEveryOffset)
{
    for (const char* lineEnd : {"\r\n", "\n", "\r"}) {
        std::string game, expected = listingBanner;
        uint64_t state = 0x2545F4914F6CDD1DULL + lineEnd[0];
        auto next = [&state](uint64_t below) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state % below;
        };
        while (game.size() < 150000) {
            std::string line;
            size_t length = 1 + next(next(8) == 0 ? 3000 : 200);
            while (line.size() < length) {
                line += movetextWords[next(std::size(movetextWords))];
                if (next(4) != 0) line += " ";
            }
            game += line + lineEnd;
            expected += translatedTokens(line) + " ";
        }
        ScratchDir dir;
        writeFile(dir.file("Partite.pgn"), game);
        RunResult run = runIn(dir.path, programCommand());
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        std::string listing = readFile(dir.file("Notavero.txt"));
        size_t differ = std::mismatch(listing.begin(), listing.end(), expected.begin(), expected.end()).first -
                        listing.begin();
        EXPECT_EQ(differ, expected.size()) << "line end " << int(lineEnd[0]) << ": from "
                                           << listing.substr(differ > 40 ? differ - 40 : 0, 80) << "\nwanted "
                                           << expected.substr(differ > 40 ? differ - 40 : 0, 80);
        EXPECT_EQ(listing.size(), expected.size());
    }
}

} // namespace
