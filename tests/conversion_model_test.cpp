// The program against a plain model of the conversion, one byte at a time,
// on generated game files: catches a run of bytes handled differently at a
// buffer edge, a tag, a note or a line end.
#include <gtest/gtest.h>

#include "support.h"

namespace {

// Reading as the streams do, from a string.
struct Input {
    const std::string& data;
    size_t at = 0;
    bool ended() const { return at >= data.size(); }
    uint8_t next() const { return uint8_t(data[at]); }
    uint8_t read() { return ended() ? 26 : uint8_t(data[at++]); }
    bool atLineEnd() const { return ended() || next() == 13 || next() == 10; }
    bool atFileEnd() const { return ended() || next() == 26; }
    void skipLine()
    {
        while (!ended()) {
            uint8_t byte = uint8_t(data[at++]);
            if (byte == 10) return;
            if (byte == 13) {
                if (!ended() && next() == 10) at++;
                return;
            }
        }
    }
};

char italian(uint8_t byte)
{
    switch (byte) {
    case 'K': return 'R';
    case 'Q': return 'D';
    case 'R': return 'T';
    case 'B': return 'A';
    case 'N': return 'C';
    default: return 0;
    }
}

std::string modelListing(const std::string& game)
{
    Input in{game};
    std::string out = listingBanner;
    bool afterTag = false;
    bool leadIsBlank = true; // only blanks, tabs or the leading BOM so far
    size_t bomSeen = 0;
    const char bom[] = "\xEF\xBB\xBF";
    while (!in.atFileEnd()) {
        while (!in.atLineEnd()) {
            uint8_t c = in.read();
            if (italian(c) != 0) {
                out += italian(c);
                leadIsBlank = false;
                continue;
            }
            if (c == '[') {
                bool leads = leadIsBlank;
                leadIsBlank = false;
                if (!afterTag) out += "\r\n\r\n";
                bool first = true, unfinished = false;
                do {
                    out += char(c);
                    if (in.atFileEnd() && in.atLineEnd()) {
                        unfinished = true;
                        break;
                    }
                    c = in.read();
                    if (first && c == '%') leads = false;
                    first = false;
                } while (c != ']');
                if (unfinished) break;
                afterTag = true;
                out += "]\r\n";
                if (leads || in.atLineEnd()) {
                    in.skipLine();
                    leadIsBlank = true;
                    bomSeen = 3;
                }
                continue;
            }
            if (afterTag) out += "\r\n";
            out += char(c);
            if (leadIsBlank) {
                if (bomSeen < 3 && c == uint8_t(bom[bomSeen])) bomSeen++;
                else {
                    bomSeen = 3;
                    leadIsBlank = c == ' ' || c == '\t';
                }
            }
            if (in.atLineEnd()) out += ' ';
            afterTag = false;
        }
        in.skipLine();
        leadIsBlank = true;
        bomSeen = 3;
    }
    return out;
}

// Small pieces of game files, heavy in what the conversion reacts to.
const char* const pieces[] = {
    "[Event \"x\"]", "[%clk 0:03:00]", "{ ", " }", "\r\n", "\n", "\r", "\r\n\r\n", "1. e4 ", "Nf3 ",
    "Kxd1 ", "e8=Q", "O-O ", "\x1a", "]", "[", "  ", "\t", "\xEF\xBB\xBF", "abc", "(1... c5) ", "%",
    "BQRNK", "{ [%eval 0.3] [%clk 1:00:00] } ", "bqrnk ",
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

TEST(ConversionModel, GeneratedGameFilesMatchTheModel)
{
    for (uint64_t seed = 1; seed <= 300; seed++) {
        std::string game = generatedGame(seed);
        ScratchDir dir;
        writeFile(dir.file("Partite.pgn"), game);
        RunResult run = runIn(dir.path, programCommand());
        ASSERT_EQ(run.exitCode, 0) << "seed " << seed;
        ASSERT_EQ(readFile(dir.file("Notavero.txt")), modelListing(game)) << "seed " << seed;
    }
}

TEST(ConversionModel, ExampleAndFixturesMatchTheModel)
{
    for (const char* name : {"example", "worked-example", "bracketed-notes"}) {
        std::string folder = std::string(NOTAVERO_SOURCE_DIR) + "/tests/fixtures/" + name;
        std::string game = readFile(folder + "/Partite.pgn");
        EXPECT_EQ(modelListing(game), readFile(folder + "/Notavero.txt")) << name;
    }
}

} // namespace
