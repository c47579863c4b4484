// Writes a large, deterministic game file for benchmarking.
// The moves only have to look like real notation, not be legal: what matters
// is a realistic mix of tags, wrapped movetext, comments and variations.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// splitmix64: fixed seed, so every run writes the same bytes.
struct Rng {
    std::uint64_t s = 0x5eed0f0bada55ULL;
    // One call moves the state on by one step and mixes a copy of it. Adding, removing or
    // reordering a draw therefore shifts the later ones and changes the file from that point on.
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Scales the upper 32 bits of a draw to 0 through n - 1 without a division: an upper half of
    // 0x80000000 with n = 8 gives 4. The product fits 64 bits, and n = 0 gives 0.
    unsigned below(unsigned n) { return unsigned(((next() >> 32) * n) >> 32); }
    // Percentages are tested in thousandths, the same scale as permille: chance(30) holds for
    // draws 0 to 299.
    bool chance(unsigned percent) { return below(1000) < percent * 10; }
    bool permille(unsigned p) { return below(1000) < p; }
    template <class T, std::size_t N> const T& pick(const T (&a)[N]) { return a[below(N)]; }
};

// In these name tables, adding or moving an entry changes which text a draw picks, but not how
// many draws are used.
const char* const kEvents[] = {
    "Tata Steel Masters", "Casual Game", "Rated Blitz game", "Rated Rapid game",
    "Chess Olympiad", "Open Championship", "Bundesliga 2018-19", "Club Championship",
    "Campionato Italiano Assoluto", "Reykjavik Open", "Memorial Rubinstein",
    "Queenstown Classic", "Bundesliga Nord", "Knockout Cup", "Team Match",
};
const char* const kSites[] = {
    "Wijk aan Zee NED", "Reykjavik ISL", "Milano ITA", "Roma ITA", "Torino ITA",
    "Budapest HUN", "Novi Sad SRB", "Krakow POL", "Berlin GER", "Bergamo ITA",
    "Queenstown NZL", "Barcelona ESP", "Kolkata IND", "Baden-Baden GER", "?",
};
// Letters outside ASCII are deliberate content here: they take more than one byte in UTF-8.
const char* const kSurnames[] = {
    "Rossi", "Bianchi", "Kowalski", "Nguyen", "Petrov", "Kramer", "Novak", "Berg",
    "Quinn", "Romano", "Bauer", "Nakamura", "Brandt", "Kovacs", "Ricci", "Moreno",
    "Müller", "Šimić", "Øster", "Nielsen", "Bruno", "Karlsson", "Rinaldi", "Quaranta",
    "Baker", "Kaur", "Nardi", "Björk", "Ramírez", "Lopez", "Vitale", "Esposito",
};
const char* const kNames[] = {
    "Anna", "Marco", "Kateryna", "Nikolai", "Quentin", "Rosa", "Bruno", "Giulia",
    "Karl", "Nina", "Robert", "Beatrice", "Luca", "Sofia", "Ivan", "José",
};
const char* const kOpenings[] = {
    "Ruy Lopez", "Sicilian Defense", "Queen's Gambit Declined", "King's Indian Defense",
    "French Defense", "Caro-Kann Defense", "English Opening", "Nimzo-Indian Defense",
    "Benoni Defense", "Italian Game", "Scandinavian Defense", "Reti Opening",
};
// Annotators' prose: names, words and links that begin with or hold the
// piece letters K Q R B N, and now and then a move, as in real annotated
// games. In a template %m is a move, %n a player, %s a side, %p a piece,
// %q a square, %y a year and %l a study link.
const char* const kProse[] = {
    "Black should play %m here; %n preferred %m.",
    "The King's Indian: Bishop pair for White.",
    "Blunder. %m was best.",
    "Mistake. %m was best.",
    "Inaccuracy. %m was best.",
    "Now %s threatens %m.",
    "Note the %p on %q.",
    "Best was %m, as in %n - %n, %y.",
    "Better is %m!",
    "Risky. %n would have played %m.",
    "Kingside attack: Queen and Rook against the King.",
    "Queenside majority for %s.",
    "Knight outpost on %q, %n's favourite idea.",
    "%n's plan: %m followed by %m.",
    "See %l for the whole study.",
    "Book move; %n - %n, %y went on %m.",
    "%s is better.",
    "Bishop for Knight, as %n liked it.",
    "The Queen's Gambit Declined, as %n played it in %y.",
    "Only move.",
    "Zugzwang: the King must leave %q.",
    "Nimzowitsch would call this overprotection.",
    "Rook on the seventh rank.",
    "%s must watch the back rank: %m and mate.",
    "Novelty! %n and %n both chose %m.",
    "Best. Now %m loses to %m.",
    "Note: the %p is better than the %p here.",
    "A typical Karpov squeeze.",
};
const char* const kPlayers[] = {
    "Karpov", "Korchnoi", "Nimzowitsch", "Botvinnik", "Réti", "Rubinstein", "Kasparov",
    "Bronstein", "Nakamura", "Kramnik", "Keres", "Bogoljubow", "Reshevsky", "Nunn",
    "Larsen", "Tal", "Fischer", "Carlsen", "Anand", "Capablanca", "Alekhine", "Petrosian",
    "Spassky", "Smyslov", "Najdorf", "Breyer", "Benko", "Grünfeld", "Ljubojević", "Nepomniachtchi",
};
const char* const kSides[] = {"White", "Black"};
const char* const kPieces[] = {"King", "Queen", "Rook", "Bishop", "Knight", "Queen's Knight", "King's Bishop"};
const char* const kVerdicts[] = {"Blunder.", "Mistake.", "Inaccuracy."};
// Real games mostly start from a handful of main lines.
const char* const kOpeningLines[] = {
    "e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6 O-O Be7", "e4 c5 Nf3 d6 d4 cxd4 Nxd4 Nf6 Nc3 a6",
    "d4 d5 c4 e6 Nc3 Nf6 Bg5 Be7", "d4 Nf6 c4 g6 Nc3 Bg7 e4 d6 Nf3 O-O",
    "e4 e6 d4 d5 Nc3 Bb4 e5 c5", "e4 c6 d4 d5 Nc3 dxe4 Nxe4 Bf5",
    "c4 e5 Nc3 Nf6 g3 d5 cxd5 Nxd5", "d4 Nf6 c4 e6 Nc3 Bb4 Qc2 O-O",
    "e4 e5 Nf3 Nc6 Bc4 Bc5 c3 Nf6 d3", "Nf3 d5 g3 Nf6 Bg2 e6 O-O Be7",
};
const char* const kTimeControls[] = {"180+2", "300", "600+5", "40/7200:3600", "900+10"};
// At most two characters each, because move copies them into its caller's small buffer without
// checking for room.
const char* const kAnnotations[] = {"!", "?", "!?", "?!", "!!", "??"};

// Off for games as older databases hold them: no clock notes, no comments.
bool withComments = true;

// Movetext goes out word by word so lines wrap near 80 columns, as exporters do.
struct Movetext {
    std::string& out;
    // Counted in bytes, so a line with accented letters wraps at fewer visible characters.
    int col = 0;
    // Set by variation and cleared by the next word, which writes the bracket directly before
    // itself, so a line can't break between the two.
    bool open_paren = false;

    void word(const char* s, std::size_t n) {
        std::size_t extra = open_paren ? 1 : 0;
        // The sum counts the separating space and a pending bracket. At column 70 a word of 8
        // bytes ends at 79 and stays; one of 9 starts a new line. A word too long for any line
        // goes out whole.
        if (col > 0 && col + 1 + n + extra > 79) {
            out += "\r\n";
            col = 0;
        } else if (col > 0) {
            out += ' ';
            ++col;
        }
        if (open_paren) {
            out += '(';
            open_paren = false;
        }
        out.append(s, n);
        col += int(n + extra);
    }
    void word(const char* s) { word(s, std::strlen(s)); }
    // Joins the bracket to the last word without a wrap check. Three nested variations ending
    // together can thus take a full line from 79 to 82 columns.
    void close_paren() {
        out += ')';
        ++col;
    }
};

// The state of one game while its movetext is drawn. It keeps references to the generator and the
// writer, so both must outlive it, and each game needs a fresh one to reset castling, clocks and
// the opening line.
struct Game {
    Rng& rng;
    Movetext& mt;
    bool online = false;  // clock comment after every move
    bool evals = false;
    // Seconds left, White at index 0 and Black at 1, the same order as ply % 2.
    int clock[2] = {0, 0};
    int increment = 0;
    bool castled[2] = {false, false};
    const char* book = nullptr;  // remaining opening moves, space separated

    void square(char*& p, bool white, bool promotion_rank) {
        *p++ = char('a' + rng.below(8));
        if (promotion_rank) {
            *p++ = white ? '8' : '1';
        } else {
            *p++ = char('1' + rng.below(8));
        }
    }

    // One SAN-looking move into buf; returns its length.
    std::size_t move(char* buf, int ply, bool variation) {
        // Plies count from 0, so White has the even ones.
        bool white = ply % 2 == 0;
        char* p = buf;
        int side = white ? 0 : 1;
        // Book moves use no draws. Variations leave the book alone, so the main line resumes it
        // where it stopped: from "e4 e5 Nf3" the first call takes "e4" and leaves "e5 Nf3".
        if (!variation && book && *book) {
            while (*book && *book != ' ') *p++ = *book++;
            // After the last move the pointer rests on the ending zero, which sends later calls to
            // the random moves.
            if (*book) ++book;
            // Castling is the only notation starting with O; noting it here keeps the side from
            // castling again later.
            if (buf[0] == 'O') castled[side] = true;
            return std::size_t(p - buf);
        }
        // Plies 6 to 39 are moves 4 to 20. Castling inside a variation doesn't mark the side,
        // since the main line may still castle.
        if (!castled[side] && ply >= 6 && ply < 40 && rng.chance(12)) {
            if (!variation) castled[side] = true;
            const char* c = rng.chance(75) ? "O-O" : "O-O-O";
            std::size_t n = std::strlen(c);
            std::memcpy(p, c, n);
            p += n;
        } else {
            unsigned r = rng.below(100);
            if (r < 38) {  // pawn
                char file = char('a' + rng.below(8));
                bool promote = ply > 50 && rng.chance(3);
                if (rng.chance(22)) {
                    *p++ = file;
                    *p++ = 'x';
                    // The edge files have a single neighbour, so only the inner files use a draw
                    // to choose a direction.
                    char to = file == 'a' ? 'b' : file == 'h' ? 'g' : char(file + (rng.chance(50) ? 1 : -1));
                    *p++ = to;
                } else {
                    *p++ = file;
                }
                // A last rank appears only with a promotion: other pawn moves end on ranks 3 to 7
                // for White and 2 to 6 for Black.
                if (promote) {
                    *p++ = white ? '8' : '1';
                    *p++ = '=';
                    *p++ = "QQQQRNB"[rng.below(7)];
                } else {
                    *p++ = char((white ? '3' : '2') + rng.below(5));
                }
            } else {
                // Repeated letters set the odds: of 16, knights and bishops have 4 each, rooks and
                // queens 3, kings 2. The - 1 leaves out the string's ending zero.
                static const char pieces[] = "NNNNBBBBRRRQQQKK";
                *p++ = pieces[rng.below(sizeof pieces - 1)];
                // A file or rank that tells two like pieces apart, as in "Nbd2" or "R1e3".
                if (rng.chance(5)) *p++ = rng.chance(70) ? char('a' + rng.below(8)) : char('1' + rng.below(8));
                if (rng.chance(24)) *p++ = 'x';
                square(p, white, false);
            }
        }
        if (rng.chance(7)) *p++ = '+';
        // Testing online first means that online games spend no draw here.
        if (!online && rng.permille(15)) {
            const char* a = rng.pick(kAnnotations);
            while (*a) *p++ = *a++;
        }
        return std::size_t(p - buf);
    }

    // Black's move gets a number only when something came between it and White's: ply 6 gives
    // "4.", ply 7 gives "4..." if forced and nothing otherwise.
    void number(int ply, bool force_black) {
        char buf[16];
        int n = ply / 2 + 1;
        if (ply % 2 == 0) {
            mt.word(buf, std::size_t(std::snprintf(buf, sizeof buf, "%d.", n)));
        } else if (force_black) {
            mt.word(buf, std::size_t(std::snprintf(buf, sizeof buf, "%d...", n)));
        }
    }

    // A move as an annotator quotes it: piece moves, pawn moves, a capture,
    // a promotion, castling.
    std::string quoted_move() {
        char buf[8];
        char* p = buf;
        // Of 20 values, 0 castles, 1 to 13 move a piece, 14 to 18 move a pawn and 19 promotes one.
        unsigned r = rng.below(20);
        if (r == 0) return rng.chance(70) ? "O-O" : "O-O-O";
        if (r < 14) {
            *p++ = "NNNBBBRRQK"[rng.below(10)];
            if (rng.chance(20)) *p++ = 'x';
        } else if (r < 19 && rng.chance(30)) {
            *p++ = char('a' + rng.below(8));
            *p++ = 'x';
        }
        *p++ = char('a' + rng.below(8));
        if (r == 19) {
            *p++ = rng.chance(50) ? '8' : '1';
            *p++ = '=';
            *p++ = "QQQRNB"[rng.below(6)];
        } else {
            *p++ = char('1' + rng.below(8));
        }
        return std::string(buf, p);
    }

    // An eight-letter id as the study links carry, mixed case and digits.
    std::string link() {
        static const char kId[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::string s = "https://lichess.org/study/";
        for (int i = 0; i < 8; ++i) s += kId[rng.below(sizeof kId - 1)];
        return s;
    }

    // Expands the whole template first and splits it into words afterwards, so that inserted names
    // with spaces, such as "Queen's Knight", can wrap too.
    void prose(const char* t) {
        std::string text;
        for (; *t; ++t) {
            if (*t != '%') {
                text += *t;
                continue;
            }
            char buf[8];
            // Steps onto the letter after the %, and the loop then steps past it, so a % needs a
            // letter behind it. A letter without a case adds nothing.
            switch (*++t) {
            case 'm': text += quoted_move(); break;
            case 'n': text += rng.pick(kPlayers); break;
            case 's': text += rng.pick(kSides); break;
            case 'p': text += rng.pick(kPieces); break;
            case 'q':
                text += char('a' + rng.below(8));
                text += char('1' + rng.below(8));
                break;
            case 'y':
                std::snprintf(buf, sizeof buf, "%u", 1900 + rng.below(125));
                text += buf;
                break;
            case 'l': text += link(); break;
            }
        }
        // Word by word, so a long comment wraps like the moves around it.
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find(' ', start);
            if (end == std::string::npos) end = text.size();
            mt.word(text.data() + start, end - start);
            // Skips the space. After the last word this passes the text's size, which ends the
            // loop.
            start = end + 1;
        }
    }

    // With comments off this returns before drawing anything, though the callers still force the
    // next move number.
    void text_comment() {
        if (!withComments) return;
        mt.word("{");
        prose(rng.pick(kProse));
        // A second template goes into the same braces, giving a longer comment.
        if (rng.chance(30)) prose(rng.pick(kProse));
        mt.word("}");
    }

    // What a server's computer analysis adds after a bad move.
    void analysis_comment() {
        char buf[48];
        // Both are in hundredths of a pawn. The second is 50 to 449 lower: 120 with a draw of 30
        // becomes 40, written as 1.20 and 0.40.
        int before = int(rng.below(300)) - 100, after = before - 50 - int(rng.below(400));
        mt.word("{");
        mt.word(buf, std::size_t(std::snprintf(buf, sizeof buf, "(%.2f → %.2f)", before / 100.0, after / 100.0)));
        mt.word(rng.pick(kVerdicts));
        prose("%m was best.");
        mt.word("}");
    }

    // Annotated games get about one comment in ten moves. Games without
    // comments keep the odds they always had: the draw decides their move
    // numbers, and their bytes stay those of earlier figures.
    bool comment_here() { return rng.chance(online ? 1 : withComments ? 10 : 5); }

    void clock_comment(int side) {
        // With an increment of 2 a move takes 0 to 17 seconds. From 180, a draw of 10 leaves 170,
        // and the increment makes it 172, shown as 0:02:52.
        clock[side] -= int(rng.below(12 + 3 * unsigned(increment)));
        // A clock that has run out is set to a few seconds instead, so the game can go on to its
        // planned length.
        if (clock[side] < 1) clock[side] = 1 + int(rng.below(20));
        clock[side] += increment;
        char buf[32];
        mt.word("{");
        if (evals && rng.chance(60)) {
            int cp = int(rng.below(600)) - 300;
            // The sign is written apart because the whole part of -45 is 0, which would lose it:
            // the result must be -0.45.
            mt.word(buf, std::size_t(std::snprintf(buf, sizeof buf, "[%%eval %s%d.%02d]", cp < 0 ? "-" : "",
                                                   (cp < 0 ? -cp : cp) / 100, (cp < 0 ? -cp : cp) % 100)));
        }
        int t = clock[side];
        mt.word(buf, std::size_t(std::snprintf(buf, sizeof buf, "[%%clk %d:%02d:%02d]", t / 3600, t / 60 % 60, t % 60)));
        mt.word("}");
    }

    // Writes an alternative line starting at ply. Both arguments are copies, so the caller's count
    // stays where it was.
    void variation(int ply, int depth) {
        mt.open_paren = true;
        int len = 1 + int(rng.below(8));
        // The first move needs its number even for Black, and that number is the word that takes
        // the opening bracket.
        bool need_number = true;
        for (int i = 0; i < len; ++i, ++ply) {
            number(ply, need_number);
            need_number = false;
            char buf[32];
            mt.word(buf, move(buf, ply, true));
            if (rng.chance(4)) {
                char nag[8];
                mt.word(nag, std::size_t(std::snprintf(nag, sizeof nag, "$%u", 1 + rng.below(19))));
            }
            if (rng.chance(5)) {
                text_comment();
                need_number = true;
            }
            // Depths 0 to 2 give at most three levels, which bounds the recursion. A nested line
            // waits until this one has at least one earlier move.
            if (depth < 2 && i > 0 && rng.chance(6)) {
                variation(ply, depth + 1);
                need_number = true;
            }
        }
        mt.close_paren();
    }

    // Writes the main line. After each move come, in this order, its glyph, clock, analysis,
    // comment and variation; all but the glyph make the next move repeat its number.
    void body(int plies, const char* result) {
        bool need_number = false;
        for (int ply = 0; ply < plies; ++ply) {
            number(ply, need_number);
            need_number = false;
            char buf[32];
            std::size_t n = move(buf, ply, false);
            // The second character tells a win from the rest: it is '-' in "1-0" and "0-1", but
            // '/' in a draw and the ending zero in "*".
            if (ply == plies - 1 && result[1] == '-' && rng.chance(30)) {
                // Mate replaces the check sign instead of following it.
                if (n && buf[n - 1] == '+') --n;
                buf[n++] = '#';
            }
            mt.word(buf, n);
            if (rng.chance(3)) {
                char nag[8];
                mt.word(nag, std::size_t(std::snprintf(nag, sizeof nag, "$%u", 1 + rng.below(19))));
            }
            if (online) {
                clock_comment(ply % 2);
                need_number = true;
            }
            if (online && rng.chance(3)) {
                analysis_comment();
                need_number = true;
            }
            if (comment_here()) {
                text_comment();
                need_number = true;
            }
            // The variation gets the ply of the move just written, since it replaces that move:
            // after "3. Bb5" it opens with "(3." and another move.
            if (ply > 0 && rng.chance(online ? 1 : 4)) {
                variation(ply, 0);
                need_number = true;
            }
        }
        // PGN ends the movetext with the result, here the same string as in the Result tag.
        mt.word(result);
    }
};

// The value is written as it is, so it must hold no double quote or backslash, which PGN would
// want escaped.
void tag(std::string& out, const char* name, const char* value) {
    out += '[';
    out += name;
    out += " \"";
    out += value;
    out += "\"]\r\n";
}

void one_game(Rng& rng, std::string& out) {
    char buf[128];
    const char* result;
    unsigned r = rng.below(100);
    // Gives 38 percent White wins, 30 percent Black wins, 30 percent draws and 2 percent
    // unfinished games.
    result = r < 38 ? "1-0" : r < 68 ? "0-1" : r < 98 ? "1/2-1/2" : "*";
    // The draw stands before the switch so that it is used up with comments off as well.
    bool online = rng.chance(30) && withComments;

    const char* event = rng.pick(kEvents);
    tag(out, "Event", event);
    tag(out, "Site", rng.pick(kSites));
    // Days stop at 28, which exists in every month.
    std::snprintf(buf, sizeof buf, "%u.%02u.%02u", 1990 + rng.below(35), 1 + rng.below(12), 1 + rng.below(28));
    tag(out, "Date", buf);
    if (online) {
        tag(out, "Round", "-");
    } else if (rng.chance(40)) {
        std::snprintf(buf, sizeof buf, "%u.%u", 1 + rng.below(11), 1 + rng.below(8));
        tag(out, "Round", buf);
    } else {
        std::snprintf(buf, sizeof buf, "%u", 1 + rng.below(13));
        tag(out, "Round", buf);
    }
    std::snprintf(buf, sizeof buf, "%s, %s", rng.pick(kSurnames), rng.pick(kNames));
    tag(out, "White", buf);
    std::snprintf(buf, sizeof buf, "%s, %s", rng.pick(kSurnames), rng.pick(kNames));
    tag(out, "Black", buf);
    tag(out, "Result", result);
    std::snprintf(buf, sizeof buf, "%u", 1400 + rng.below(1400));
    tag(out, "WhiteElo", buf);
    std::snprintf(buf, sizeof buf, "%u", 1400 + rng.below(1400));
    tag(out, "BlackElo", buf);
    std::snprintf(buf, sizeof buf, "%c%02u", char('A' + rng.below(5)), rng.below(100));
    tag(out, "ECO", buf);
    if (rng.chance(50)) tag(out, "Opening", rng.pick(kOpenings));
    // Drawn for all games, because the clocks below are set from it even where no tag shows it.
    const char* tc = rng.pick(kTimeControls);
    if (online) tag(out, "TimeControl", tc);
    // From 12 to 169 plies. Adding three draws makes middling lengths, around 90, more common than
    // the extremes.
    int plies = 12 + int(rng.below(60)) + int(rng.below(60)) + int(rng.below(40));
    std::snprintf(buf, sizeof buf, "%d", plies);
    if (rng.chance(60)) tag(out, "PlyCount", buf);
    if (!online && rng.chance(15)) {
        std::snprintf(buf, sizeof buf, "%s, %s", rng.pick(kSurnames), rng.pick(kNames));
        tag(out, "Annotator", buf);
    }
    // The empty line that separates tags from movetext in PGN. It also leaves the output at a line
    // start, as the new Movetext's column 0 assumes.
    out += "\r\n";

    Movetext mt{out};
    Game g{rng, mt};
    g.online = online;
    // The remaining games use random moves from the first ply.
    if (rng.chance(85)) g.book = rng.pick(kOpeningLines);
    g.evals = online && rng.chance(30);
    // atoi stops at the first character that isn't a digit: "180+2" gives 180 seconds, while
    // "40/7200:3600" gives 40, a move count, and falls back to 5400.
    g.clock[0] = g.clock[1] = std::atoi(tc) > 100 ? std::atoi(tc) : 5400;
    if (const char* plus = std::strchr(tc, '+')) g.increment = std::atoi(plus + 1);
    g.body(plies, result);
    // Ends the result's line and leaves an empty one before the next game's tags.
    out += "\r\n\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    // The option is accepted only as the last of three arguments; any other fourth word falls
    // through to the usage message.
    if (argc == 4 && std::strcmp(argv[3], "--no-comments") == 0) {
        withComments = false;
    } else if (argc != 3) {
        std::fprintf(stderr, "usage: %s SIZE_IN_MB OUTPUT_FILE [--no-comments]   (1 MB = 1000000 bytes)\n",
                     argv[0]);
        return 2;
    }
    char* end = nullptr;
    double mb = std::strtod(argv[1], &end);
    // Rejects text without a number, trailing characters as in "10x", and, by the negated test,
    // NaN along with zero and negative sizes.
    if (end == argv[1] || *end != '\0' || !(mb > 0)) {
        std::fprintf(stderr, "%s: bad size '%s'\n", argv[0], argv[1]);
        return 2;
    }
    // The fraction of a byte is cut off, so a size below one byte gives 0 and an empty file.
    auto target = static_cast<unsigned long long>(mb * 1e6);
    // Binary mode keeps the line ends as written on systems that would translate them.
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f) {
        std::perror(argv[2]);
        return 1;
    }
    Rng rng;
    std::string chunk;
    // Twice the size at which the chunk is written out, so the game that crosses that mark
    // normally fits without a reallocation.
    chunk.reserve(1 << 21);
    unsigned long long written = 0;
    bool ok = true;
    while (ok && written < target) {
        one_game(rng, chunk);
        // Buffered bytes count too, so small sizes stop at the right game.
        if (chunk.size() >= (1u << 20) || written + chunk.size() >= target) {
            // Only whole games are written, so the file usually ends somewhat past the target. A
            // short write clears ok and stops the loop.
            ok = std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
            written += chunk.size();
            chunk.clear();
        }
    }
    ok = !std::ferror(f) && ok;
    // fclose is tested first so that the file is closed even after an error, and because flushing
    // the last buffered bytes can itself fail.
    if (std::fclose(f) != 0 || !ok) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
