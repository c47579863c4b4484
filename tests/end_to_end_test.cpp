// The program run for real in scratch folders: fixture folders, the edge
// cases of the conversion as one table, and real system failures.
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "support.h"

namespace {

std::string fixturePath(const std::string& name)
{
    return std::string(NOTAVERO_SOURCE_DIR) + "/tests/fixtures/" + name;
}

// Adds no arguments, so this is the bare run: the program finds its files by their fixed names,
// Partite.pgn and Notavero.txt, in the scratch folder. Nothing is asserted here; the caller checks
// the exit code, the output and the files.
RunResult convert(const ScratchDir& dir, const RunOptions& options = {})
{
    return runIn(dir.path, programCommand(), options);
}

// CR LF line ends converted to another form.
std::string withLineEnds(const std::string& text, const std::string& lineEnd)
{
    std::string result;
    for (size_t i = 0; i < text.size(); i++) {
        // The pair CR LF is replaced, while a CR or LF on its own is copied as it stands. The
        // bound on i + 1 covers a CR that is the last byte of the text.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            result += lineEnd;
            // Steps over the LF of the pair, which would otherwise be copied after the new line
            // end: "a\r\nb" with "\n" matches at i = 1, goes on at i = 3 and gives "a\nb".
            i++;
        } else {
            result += text[i];
        }
    }
    return result;
}

// The parameter is the name of a folder under tests/fixtures that holds a game file and the
// listing expected from it.
class FixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureTest, ConvertsInEveryLineEndForm)
{
    std::string folder = fixturePath(GetParam());
    std::string game = readFile(folder + "/Partite.pgn");
    std::string expected = readFile(folder + "/Notavero.txt");
    // Stops at a fixture without a listing, before an empty text could serve as the expected
    // result.
    ASSERT_FALSE(expected.empty());
    // The fixtures' games need CR LF line ends for this loop to mean anything, since
    // withLineEnds() converts just that pair. One expected listing serves the three forms, because
    // the listing must not depend on how the game file ends its lines.
    for (const char* lineEnd : {"\r\n", "\n", "\r"}) {
        ScratchDir dir;
        writeFile(dir.file("Partite.pgn"), withLineEnds(game, lineEnd));
        RunResult run = convert(dir);
        EXPECT_EQ(run.exitCode, 0) << GetParam();
        EXPECT_EQ(run.output, "");
        // For the line ends of one byte, lineEnd[1] is the literal's closing 0, so a failure reads
        // "13,10", "10,0" or "13,0".
        EXPECT_EQ(readFile(dir.file("Notavero.txt")), expected)
            << GetParam() << " with line end " << int(lineEnd[0]) << "," << int(lineEnd[1]);
        // The run has to leave its input byte for byte as it was.
        EXPECT_EQ(readFile(dir.file("Partite.pgn")), withLineEnds(game, lineEnd));
    }
}

// A new fixture needs its name here and a folder of that name with both Partite.pgn and
// Notavero.txt.
INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTest,
                         ::testing::Values("worked-example", "bracketed-notes", "example"));

struct EdgeCase {
    const char* name;
    // Built from a string literal, so a byte 0 inside would cut the text short. A hex escape takes
    // in as many hex digits as follow it: a letter such as b after \x1a has to stand in a literal
    // of its own, as in "a\x1a" "b".
    std::string game;
    std::string listing; // after the banner
};

// What the conversion makes of the cases that matter.
const EdgeCase edgeCases[] = {
    {"empty game file", "", ""},
    {"only a byte 26", "\x1a", ""},
    {"26 at a line start ends the data", "1. e4\r\n\x1a[Event \"x\"]\r\n2. d4\r\n", "1. e4 "},
    {"26 inside a line is copied", "a\x1a" "b\r\n", "a\x1a" "b "},
    {"26 inside a tag is copied", "[A\x1a" "B]\r\n", "\r\n\r\n[A\x1a" "B]\r\n"},
    {"26 after a tag line is ordinary", "[T]\r\n\x1a\r\n", "\r\n\r\n[T]\r\n\r\n\x1a "},
    {"last line without a line end", "[T]\r\n\r\n1. e4", "\r\n\r\n[T]\r\n\r\n1. e4 "},
    {"lone CR inside a line ends it", "1. e4\re5\r\n", "1. e4 e5 "},
    {"text after a tag line's ] is dropped", "[T] junk\r\n1. e4\r\n", "\r\n\r\n[T]\r\n\r\n1. e4 "},
    {"] inside a tag value ends the tag", "[T \"a]b\"]\r\n", "\r\n\r\n[T \"a]\r\n"},
    {"a tag across lines keeps its line ends", "[T\r\nU]x\r\n1\r\n", "\r\n\r\n[T\r\nU]\r\n\r\n1 "},
    {"a note at a line end keeps the next line", "1. e4 {[%clk 1]\r\n} e5\r\n",
     "1. e4 {\r\n\r\n[%clk 1]\r\n\r\n} e5 "},
    {"a note leading a line keeps the rest", "1. e4 {\r\n[%clk 0:01] } e5\r\n",
     "1. e4 { \r\n\r\n[%clk 0:01]\r\n\r\n } e5 "},
    {"piece letter at a line end gets its blank", "1. e8=Q\r\n3. e4\r\n", "1. e8=D 3. e4 "},
    {"piece letter starting movetext after tags", "[T]\r\n\r\nNf3 e5\r\n", "\r\n\r\n[T]\r\n\r\nCf3 e5 "},
    {"moves in comments translate, lowercase stays", "{Kb2 kqrbn}\r\n", "{Rb2 kqrbn} "},
    {"each letter translates once", "K Q R B N\r\n", "R D T A C "},
    {"several tags on one line", "[W \"Rossi\"] \t[B \"Bianchi\"]\r\n1. e4\r\n",
     "\r\n\r\n[W \"Rossi\"]\r\n[B \"Bianchi\"]\r\n\r\n1. e4 "},
    {"a note after a tag line is dropped with the rest", "[A] [%clk 1] [B]\r\n1. e4\r\n",
     "\r\n\r\n[A]\r\n\r\n1. e4 "},
    {"text between tags drops the rest", "[A] x [B]\r\n1. e4\r\n", "\r\n\r\n[A]\r\n\r\n1. e4 "},
    {"a second tag open at the end of the data", "[A] [B", "\r\n\r\n[A]\r\n[B"},
    {"a token before a note, and after it", "Nf3[%clk 1]Bb5 Black\r\n",
     "Cf3\r\n\r\n[%clk 1]\r\n\r\nAb5 Black "},
    {"a cal note keeps its letters", "1. e4 { [%cal Bd2d4] } Nf3\r\n",
     "1. e4 { \r\n\r\n[%cal Bd2d4]\r\n\r\n } Cf3 "},
    {"movetext without tags", "\r\n\r\n1. e4\r\n", "1. e4 "},
    {"two tag blocks with blank lines between", "[A]\r\n\r\n[B]\r\n", "\r\n\r\n[A]\r\n[B]\r\n"},
    {"blanks before a tag after a tag", "[A]\r\n  [B]\r\n", "\r\n\r\n[A]\r\n\r\n  \r\n\r\n[B]\r\n"},
    {"byte-order mark before the first tag", "\xEF\xBB\xBF[A] x\r\n1. e4\r\n",
     "\xEF\xBB\xBF\r\n\r\n[A]\r\n\r\n1. e4 "},
    {"a partial byte-order mark ends the lead", "\xEF[T] 1. e4\r\n", "\xEF\r\n\r\n[T]\r\n\r\n 1. e4 "},
    {"two bytes of the mark end the lead too", "\xEF\xBB[T] 1\r\n", "\xEF\xBB\r\n\r\n[T]\r\n\r\n 1 "},
    {"a mark byte and a tab end the lead", "\xEF\t[T] 1\r\n", "\xEF\t\r\n\r\n[T]\r\n\r\n 1 "},
    {"trailing blanks and one more", "e4  \r\n", "e4   "},
    {"high bytes and tabs pass", "\xe8\tx\r\n", "\xe8\tx "},
    {"a tag open at the end of the data", "1. e4\r\n[Event \"x", "1. e4 \r\n\r\n[Event \"x"},
};

TEST(EndToEnd, EdgeCases)
{
    // A fresh folder for each row keeps one row's listing from passing for the next one's. The
    // checks are EXPECTs, so a failing row does not hide those after it.
    for (const EdgeCase& c : edgeCases) {
        ScratchDir dir;
        writeFile(dir.file("Partite.pgn"), c.game);
        RunResult run = convert(dir);
        EXPECT_EQ(run.exitCode, 0) << c.name;
        EXPECT_EQ(run.output, "") << c.name;
        EXPECT_EQ(readFile(dir.file("Notavero.txt")), listingBanner + c.listing) << c.name;
    }
}

// Piece letters: translated if they stand for pieces, kept in words, names
// and links. Each case is a movetext line of its own; the game file holds
// them all, so the listing joins them one blank apart.
struct PieceCase {
    // Has no line end of its own; the test adds one, or leaves it out after the last row.
    const char* line;
    // The blank that the conversion writes in place of the line end is left out here and added by
    // the test.
    const char* written;
};

// The order matters at the end: the last row gets no line end, so its token is ended by the end of
// the data. A row has to be plain movetext, because a tag or an empty line would not come out as
// its own text and one blank, which is what the test's arithmetic rests on.
const PieceCase pieceCases[] = {
    // A letter alone, and piece moves.
    {"K+R vs K", "R+T vs R"},
    {"1. e8=Q (Q) B pair", "1. e8=D (D) A pair"},
    {"Nf3 Nxf3 Nbd2 N1f3 Qh4e1 Qh4xe1", "Cf3 Cxf3 Cbd2 C1f3 Dh4e1 Dh4xe1"},
    {"Kxe2 Rfe1 Ng1-f3 Bxc3+ Rd8# Qxh7!?", "Rxe2 Tfe1 Cg1-f3 Axc3+ Td8# Dxh7!?"},
    // Promotions without "=", the letter last.
    {"e8Q exd8Q bxa1N g1R", "e8D exd8D bxa1C g1T"},
    // Words, names and links keep their letters.
    {"Black Queen's Karpov KQkq NB QGD Nimzo", "Black Queen's Karpov KQkq NB QGD Nimzo"},
    {"Kb9 Ba1c Rb7s e8K e5Q xQ Nf Nfx Qh4x N1 NN", "Kb9 Ba1c Rb7s e8K e5Q xQ Nf Nfx Qh4x N1 NN"},
    {"https://lichess.org/study/ByFy31hm", "https://lichess.org/study/ByFy31hm"},
    // In comments: a word at the start, a move after a word, a name after a move.
    {"{Blunder. Nf3 was best.} Nc3 {Korchnoi}", "{Blunder. Cf3 was best.} Cc3 {Korchnoi}"},
    {"{ Black to move: Qd2 } Bb5 Karpov", "{ Black to move: Dd2 } Ab5 Karpov"},
    // UTF-8 letters are letters, on either side.
    {"R\xc3\xa9ti \xc3\xa9Nf3 Nf3\xc3\xa9 \xc2\xbb Nf3\xc2\xab", "R\xc3\xa9ti \xc3\xa9Nf3 Nf3\xc3\xa9 \xc2\xbb Nf3\xc2\xab"},
    // A token that ends at the line end, and one at the end of the data.
    {"1. Nf3", "1. Cf3"},
    {"Black", "Black"},
    {"2. Bb5", "2. Ab5"},
};

TEST(EndToEnd, PieceLettersOnlyWhereTheyStandForPieces)
{
    for (const char* lineEnd : {"\r\n", "\n", "\r"}) {
        std::string game, expected = listingBanner;
        for (const PieceCase& c : pieceCases) {
            // The last row is recognised by its address, which works because c is a reference into
            // the table; a copy would compare unequal and the last line would get a line end too.
            game += std::string(c.line) + (&c == std::end(pieceCases) - 1 ? "" : lineEnd);
            expected += std::string(c.written) + " ";
        }
        ScratchDir dir;
        writeFile(dir.file("Partite.pgn"), game);
        ASSERT_EQ(convert(dir).exitCode, 0);
        std::string listing = readFile(dir.file("Notavero.txt"));
        EXPECT_EQ(listing, expected) << "line end " << int(lineEnd[0]);
        // Which case differs first.
        size_t at = listingBanner.size();
        // The row at hand starts where the rows before it end: the first writes "R+T vs R", 8
        // bytes and a blank, so the second is looked for 9 bytes after the banner. ASSERT stops at
        // the first difference, since later offsets would mean nothing; it also keeps at within
        // the listing, so substr() cannot throw.
        for (const PieceCase& c : pieceCases) {
            std::string written = std::string(c.written) + " ";
            ASSERT_EQ(listing.substr(at, written.size()), written) << c.line;
            at += written.size();
        }
    }
}

TEST(EndToEnd, LineEndFormsGiveTheSameListing)
{
    std::string game = "[A]\r\n\r\n1. e4\r\n2. Nf3\r\n\r\n[B]\r\n[C]\r\n\r\n1. d4\r\n";
    std::string expected;
    for (const char* lineEnd : {"\r\n", "\n", "\r"}) {
        ScratchDir dir;
        writeFile(dir.file("Partite.pgn"), withLineEnds(game, lineEnd));
        ASSERT_EQ(convert(dir).exitCode, 0);
        std::string listing = readFile(dir.file("Notavero.txt"));
        // The CR LF form comes first and sets the listing that the other two have to equal.
        if (expected.empty()) expected = listing;
        EXPECT_EQ(listing, expected);
    }
    // Equal listings could still be equally wrong, so the common one is also compared with the
    // literal text.
    EXPECT_EQ(expected, listingBanner + "\r\n\r\n[A]\r\n\r\n1. e4 2. Cf3 \r\n\r\n[B]\r\n[C]\r\n\r\n1. d4 ");
}

// The report of a halt in the conversion: the error line, the repeated
// location, the main routine's return location, an empty line.
void expectFourLineReport(const RunResult& run, int number)
{
    std::vector<Report> reports = parseReports(run.output);
    // An ASSERT in a helper leaves the helper, not the test that called it, so the caller's later
    // checks still run. It is needed here because reports[0] is used next.
    ASSERT_EQ(reports.size(), 1u) << run.output;
    const Report& report = reports[0];
    EXPECT_EQ(report.number, number);
    EXPECT_EQ(report.repeatedLocation, report.location);
    ASSERT_EQ(report.trace.size(), 1u) << run.output;
    // The two locations come from different places, the halt itself and the main routine's return,
    // so equal values would mean that one was printed twice.
    EXPECT_NE(report.trace[0], report.location);
    EXPECT_TRUE(report.complete) << run.output;
}

// The bare run empties an older listing even when there is no game file. Runs with named files
// behave the other way round: the rows of namedRunCases expect older files to keep their text.
TEST(Failures, MissingGameFileLeavesAnEmptyListing)
{
    ScratchDir dir;
    writeFile(dir.file("Notavero.txt"), "an older listing");
    RunResult run = convert(dir);
    EXPECT_EQ(run.exitCode, 2);
    expectFourLineReport(run, 2);
    EXPECT_EQ(readFile(dir.file("Notavero.txt")), "");
}

TEST(Failures, ListingIsAFolder)
{
    ScratchDir dir;
    mkdir(dir.file("Notavero.txt").c_str(), 0777);
    // Opening this game file would block, so a prompt exit shows it was left alone.
    if (!programRunsUnderLauncher()) mkfifo(dir.file("Partite.pgn").c_str(), 0666);
    // Nobody opens the FIFO for writing, so a run that opened it for reading would wait without an
    // end of its own; hence the limit on its time.
    RunOptions options;
    options.timeoutSeconds = 20;
    RunResult run = convert(dir, options);
    EXPECT_EQ(run.exitCode, 5);
    expectFourLineReport(run, 5);
}

// Under Linux a folder can be opened for reading without an error, so a failed open alone would
// not bring about the 5 expected here. The listing is there and empty, as with a missing game
// file.
TEST(Failures, GameFileIsAFolder)
{
    ScratchDir dir;
    mkdir(dir.file("Partite.pgn").c_str(), 0777);
    RunResult run = convert(dir);
    EXPECT_EQ(run.exitCode, 5);
    expectFourLineReport(run, 5);
    EXPECT_EQ(readFile(dir.file("Notavero.txt")), "");
}

TEST(Failures, FullDevice)
{
    if (programRunsUnderLauncher()) GTEST_SKIP() << "no /dev/full behind the launcher";
    ScratchDir dir;
    writeFile(dir.file("Partite.pgn"), readFile(fixturePath("worked-example/Partite.pgn")));
    // The bare run writes to a fixed name, so a symlink leads it to the device. Writes to
    // /dev/full fail as they would on a full disk.
    ASSERT_EQ(symlink("/dev/full", dir.file("Notavero.txt").c_str()), 0);
    RunResult run = convert(dir);
    EXPECT_EQ(run.exitCode, 101);
    expectFourLineReport(run, 101);
}

TEST(Failures, ListingHeldByAnotherRun)
{
    if (programRunsUnderLauncher()) GTEST_SKIP() << "locks of this system do not reach the launcher";
    ScratchDir dir;
    writeFile(dir.file("Partite.pgn"), "1. e4\r\n");
    writeFile(dir.file("Notavero.txt"), "held listing");
    int holder = open(dir.file("Notavero.txt").c_str(), O_RDONLY);
    // An flock belongs to the open file, not to the process, so the program's own open of the
    // listing conflicts with this one although the test started it. A descriptor opened for
    // reading is enough for an exclusive lock.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    RunResult run = convert(dir);
    close(holder);
    EXPECT_EQ(run.exitCode, 5);
    expectFourLineReport(run, 5);
    // The old text survives only if the run finds the lock before it empties the file: truncating
    // as part of the open would lose it.
    EXPECT_EQ(readFile(dir.file("Notavero.txt")), "held listing");
}

TEST(Failures, GameFileThatIsAlsoTheListingIsLeftAlone)
{
    const std::string game = readFile(fixturePath("example/Partite.pgn"));
    // Where the game itself lies, and how the other name reaches it.
    const struct {
        const char* name;
        const char* realFile;
        // symlink() and link() take the same parameters, so one pointer type serves both kinds of
        // link.
        int (*link)(const char* target, const char* path);
        // A symlink's relative target is looked up from the link's own folder, so the bare name is
        // enough there. Null stands for the full path of realFile.
        const char* target;
        const char* linkName;
    } cases[] = {
        {"listing is a symlink to the game file", "Partite.pgn", symlink, "Partite.pgn", "Notavero.txt"},
        {"game file is a symlink to the listing", "Notavero.txt", symlink, "Notavero.txt", "Partite.pgn"},
        {"hard link", "Partite.pgn", link, nullptr, "Notavero.txt"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeFile(dir.file(c.realFile), game);
        // link() looks its first path up from the test's working directory, not from the scratch
        // folder, so the hard link needs the full path.
        std::string target = c.target != nullptr ? c.target : dir.file(c.realFile);
        ASSERT_EQ(c.link(target.c_str(), dir.file(c.linkName).c_str()), 0) << c.name;
        RunResult run = convert(dir);
        EXPECT_EQ(run.exitCode, 5) << c.name;
        expectFourLineReport(run, 5);
        // Opening the listing for writing with truncation would have emptied the game through its
        // other name, so the run must find out that both names are one file before it changes
        // anything.
        EXPECT_EQ(readFile(dir.file(c.realFile)), game) << c.name;
    }
}

TEST(Failures, MissingFolderOfTheListingIsPathNotFound)
{
    ScratchDir dir;
    writeFile(dir.file("Partite.pgn"), "1. e4\r\n");
    // The link points into a folder that does not exist, so creating the listing fails with
    // ENOENT, the same system error that a missing game file gives. The exit codes have to tell
    // them apart: 3 here, 2 there.
    ASSERT_EQ(symlink("no-such-folder/Notavero.txt", dir.file("Notavero.txt").c_str()), 0);
    RunResult run = convert(dir);
    EXPECT_EQ(run.exitCode, 3);
    expectFourLineReport(run, 3);
    EXPECT_EQ(readFile(dir.file("Partite.pgn")), "1. e4\r\n");
}

// Another program holds a record lock (fcntl or lockf) on one of the files.
TEST(Failures, RecordLockHeldElsewhere)
{
    if (programRunsUnderLauncher()) GTEST_SKIP() << "locks of this system do not reach the launcher";
    const struct {
        const char* heldFile;
        // A read lock on the listing already stands in the way, because the run wants to write
        // that file. For the game file the table has a write lock alone.
        short lockType;
    } cases[] = {{"Notavero.txt", F_WRLCK}, {"Notavero.txt", F_RDLCK}, {"Partite.pgn", F_WRLCK}};
    for (const auto& c : cases) {
        ScratchDir dir;
        writeFile(dir.file("Partite.pgn"), "1. e4\r\n");
        writeFile(dir.file("Notavero.txt"), "held listing");
        // fcntl() grants a write lock only on a descriptor open for writing and a read lock only
        // on one open for reading; O_RDWR suits both.
        int holder = open(dir.file(c.heldFile).c_str(), O_RDWR);
        struct flock lock = {};
        lock.l_type = c.lockType;
        lock.l_whence = SEEK_SET;
        // The zeroed l_start and l_len make the lock cover the whole file, however long. Record
        // locks belong to a process and are not passed on by fork(), so the program meets this one
        // as a stranger's. The test must not open and close the held file before the run ends:
        // closing any descriptor of it would drop the lock.
        ASSERT_EQ(fcntl(holder, F_SETLK, &lock), 0);
        RunResult run = convert(dir);
        close(holder);
        EXPECT_EQ(run.exitCode, 5) << c.heldFile;
        expectFourLineReport(run, 5);
        EXPECT_EQ(readFile(dir.file("Partite.pgn")), "1. e4\r\n");
        // The held listing must keep its text. In the row where the game file is held, the state
        // of the listing is left unchecked.
        if (std::string(c.heldFile) == "Notavero.txt") {
            EXPECT_EQ(readFile(dir.file("Notavero.txt")), "held listing");
        }
    }
}

// Runs the program with its standard output on the given descriptor, after
// prepare() in the child; returns the exit code, or -signal.
int runWithOutputOn(const ScratchDir& dir, int output, void (*prepare)())
{
    pid_t child = fork();
    if (child == 0) {
        // From here to execv() the code runs in the child alone, so the test's own standard
        // handles stay as they are.
        dup2(output, 1);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        // Comes after the descriptors are in place and before execv(); a resource limit set here
        // carries over into the program.
        if (prepare != nullptr) prepare();
        // The codes 120 and 121 mark a failed chdir() or execv(), apart from the exit codes the
        // tests expect of the program.
        if (chdir(dir.path.c_str()) != 0) _exit(120);
        std::vector<std::string> command = programCommand();
        std::vector<char*> args;
        // execv() wants writable char pointers and a null at the end. They point into the strings
        // of command, which therefore must not change from here on.
        for (std::string& arg : command) args.push_back(arg.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(121);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Exit codes run from 0 to 255, so a negative result can only mean a signal: a run killed by
    // SIGPIPE, number 13 on Linux, gives -13.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(Failures, ReportToAClosedPipeKeepsTheExitCode)
{
    if (programRunsUnderLauncher()) GTEST_SKIP() << "the launcher needs its standard output";
    ScratchDir dir;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // With the reading end closed before the run starts, the program's report meets a pipe without
    // a reader. By default that raises SIGPIPE and ends the process, and the result would be -13
    // instead of the 2 of a missing game file.
    close(ends[0]);
    EXPECT_EQ(runWithOutputOn(dir, ends[1], nullptr), 2);
    close(ends[1]);
    EXPECT_EQ(readFile(dir.file("Notavero.txt")), "");
}

TEST(Failures, ListingPipeWhoseReaderLeaves)
{
    if (programRunsUnderLauncher()) GTEST_SKIP() << "no FIFO behind the launcher";
    // The report goes to a second folder, so that the run's own folder holds just the two FIFOs.
    ScratchDir dir, out;
    ASSERT_EQ(mkfifo(dir.file("Notavero.txt").c_str(), 0666), 0);
    ASSERT_EQ(mkfifo(dir.file("Partite.pgn").c_str(), 0666), 0);
    int report = open(out.file("report").c_str(), O_WRONLY | O_CREAT, 0666);
    pid_t child = fork();
    // runWithOutputOn() waits for the program, so it needs a process of its own while the test
    // works the FIFOs. The mask fits its result into an exit code: a death by SIGPIPE, -13,
    // arrives as 243 and cannot be taken for 101.
    if (child == 0) _exit(runWithOutputOn(dir, report, nullptr) & 0xFF);
    // The reader goes away as soon as the listing is open; only then does the
    // run get its game file, and every write-out finds no reader.
    close(open(dir.file("Notavero.txt").c_str(), O_RDONLY));
    // Opening a FIFO for writing waits until someone opens it for reading. The test thus gets past
    // this line once the run has reached its game file, and by then the listing's reader is gone.
    int game = open(dir.file("Partite.pgn").c_str(), O_WRONLY);
    std::string moves = readFile(fixturePath("example/Partite.pgn"));
    EXPECT_EQ(write(game, moves.data(), moves.size()), ssize_t(moves.size()));
    close(game);
    int status = 0;
    waitpid(child, &status, 0);
    close(report);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);
    RunResult run;
    // The program's output went to a file, so a RunResult is filled in by hand;
    // expectFourLineReport() looks at its output alone.
    run.output = readFile(out.file("report"));
    expectFourLineReport(run, 101);
}

TEST(Failures, FileSizeLimitEndsWithAReport)
{
    if (programRunsUnderLauncher()) GTEST_SKIP() << "limits of this system do not reach the launcher";
    ScratchDir dir, out;
    const std::string game = readFile(fixturePath("example/Partite.pgn"));
    writeFile(dir.file("Partite.pgn"), game);
    int report = open(out.file("report").c_str(), O_WRONLY | O_CREAT, 0666);
    int status = runWithOutputOn(dir, report, [] {
        // A write past the limit raises SIGXFSZ, which by default kills the process. An exit code
        // of 101 therefore shows that the run outlived the signal and reported the failed write.
        // The limit holds for the report's file too, so the report has to stay within 1024 bytes.
        struct rlimit limit = {1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    close(report);
    EXPECT_EQ(status, 101);
    RunResult run;
    run.output = readFile(out.file("report"));
    expectFourLineReport(run, 101);
    std::string full = readFile(fixturePath("example/Notavero.txt"));
    std::string listing = readFile(dir.file("Notavero.txt"));
    EXPECT_LE(listing.size(), 1024u);
    // What did reach the file has to be the beginning of the true listing, without gaps or
    // repeated bytes.
    EXPECT_EQ(full.substr(0, listing.size()), listing);
    EXPECT_EQ(readFile(dir.file("Partite.pgn")), game);
}

// Runs the program while another Windows program, NOTAVERO_HOLD_FILE, holds
// the named file open without sharing; the holder runs through the same
// launcher as the program.
RunResult convertWhileHeld(const ScratchDir& dir, const std::string& name, const char* holder,
                           bool reading = false)
{
    std::vector<std::string> holdCommand = programCommand();
    // Relies on the program being the last word of programCommand(): the launcher's words before
    // it stay, and the holder takes the program's place.
    holdCommand.back() = holder;
    if (reading) holdCommand.push_back("--read");
    holdCommand.push_back(name);
    HeldChild held = startHeldChild(dir.path, holdCommand);
    RunResult run;
    // The conversion starts only after the holder has said that it has the file; otherwise the run
    // could get there first. If that line does not come, run stays as constructed and the EXPECT
    // below fails.
    if (held.firstLine == "holding") run = convert(dir);
    // The holder is let go in either case, and before the caller reads the files, which its hold
    // might otherwise prevent.
    EXPECT_EQ(releaseHeldChild(held), 0);
    EXPECT_EQ(held.firstLine, "holding");
    return run;
}

TEST(Failures, GameFileHeldByAnotherProgram)
{
    const char* holder = getenv("NOTAVERO_HOLD_FILE");
    if (holder == nullptr || holder[0] == 0) GTEST_SKIP() << "NOTAVERO_HOLD_FILE names no holder";
    ScratchDir dir;
    writeFile(dir.file("Partite.pgn"), "1. e4\r\n");
    RunResult run = convertWhileHeld(dir, "Partite.pgn", holder);
    EXPECT_EQ(run.exitCode, 5);
    expectFourLineReport(run, 5);
    // The listing is opened before the game file, so it exists, empty, although the run failed.
    EXPECT_EQ(readFile(dir.file("Notavero.txt")), "");
    EXPECT_EQ(readFile(dir.file("Partite.pgn")), "1. e4\r\n");
}

// A viewer reading the game file shares it: the run reads it too.
TEST(Failures, GameFileReadByAnotherProgram)
{
    const char* holder = getenv("NOTAVERO_HOLD_FILE");
    if (holder == nullptr || holder[0] == 0) GTEST_SKIP() << "NOTAVERO_HOLD_FILE names no holder";
    ScratchDir dir;
    writeFile(dir.file("Partite.pgn"), "1. e4\r\n");
    RunResult run = convertWhileHeld(dir, "Partite.pgn", holder, true);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(readFile(dir.file("Notavero.txt")), listingBanner + "1. e4 ");
}

TEST(Failures, ListingHeldByAnotherProgram)
{
    const char* holder = getenv("NOTAVERO_HOLD_FILE");
    if (holder == nullptr || holder[0] == 0) GTEST_SKIP() << "NOTAVERO_HOLD_FILE names no holder";
    ScratchDir dir;
    writeFile(dir.file("Partite.pgn"), "1. e4\r\n");
    writeFile(dir.file("Notavero.txt"), "held listing");
    RunResult run = convertWhileHeld(dir, "Notavero.txt", holder);
    EXPECT_EQ(run.exitCode, 5);
    expectFourLineReport(run, 5);
    EXPECT_EQ(readFile(dir.file("Notavero.txt")), "held listing");
}

TEST(Failures, FirstRunBlockedOnAFifoHoldsTheListing)
{
    if (programRunsUnderLauncher()) GTEST_SKIP() << "no FIFO behind the launcher";
    ScratchDir first, second;
    ASSERT_EQ(mkfifo(first.file("Partite.pgn").c_str(), 0666), 0);
    pid_t child = fork();
    if (child == 0) {
        // The first run waits on the FIFO with the listing open and locked.
        RunResult run = runIn(first.path, programCommand());
        _exit(run.exitCode);
    }
    // Waits up to 200 times 10 ms, 2 seconds, for the first run to create its listing.
    for (int i = 0; i < 200 && !fileExists(first.file("Notavero.txt")); i++) usleep(10000);
    // The file appears a moment before it is locked, so its existence alone does not show that the
    // lock is held; the further 100 ms are for that.
    usleep(100000);
    // Two folders, one listing: through the symlink the second run meets the very file that the
    // first has open.
    ASSERT_EQ(symlink(first.file("Notavero.txt").c_str(), second.file("Notavero.txt").c_str()), 0);
    writeFile(second.file("Partite.pgn"), "1. e4\r\n");
    RunResult run = convert(second);
    EXPECT_EQ(run.exitCode, 5);
    // Gives the FIFO its writer, and the first run goes on from its wait. This comes after the
    // second run has been refused, so the lock was held throughout that run.
    int writer = open(first.file("Partite.pgn").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "1. Nf3\r\n", 8), 8);
    close(writer);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The first run's listing is whole, so the refused run did not disturb it.
    EXPECT_EQ(readFile(first.file("Notavero.txt")), listingBanner + "1. Cf3 ");
}

TEST(Failures, ClosedStandardOutput)
{
    if (programRunsUnderLauncher()) GTEST_SKIP() << "the launcher needs its standard output";
    ScratchDir dir;
    writeFile(dir.file("Partite.pgn"), "1. Nf3\r\n");
    RunOptions closed;
    // An open takes the lowest free descriptor. With standard output closed, the listing itself
    // could become descriptor 1, and whatever the program prints would then go into it. The second
    // half of the test, where there is a report to print, depends on this.
    closed.closeStandardOutput = true;
    EXPECT_EQ(convert(dir, closed).exitCode, 0);
    EXPECT_EQ(readFile(dir.file("Notavero.txt")), listingBanner + "1. Cf3 ");

    unlink(dir.file("Partite.pgn").c_str());
    EXPECT_EQ(convert(dir, closed).exitCode, 2);
    EXPECT_EQ(readFile(dir.file("Notavero.txt")), "") << "the report must not land in the listing";
}

// The lines of conversion.cpp, to look report locations up in.
std::vector<std::string> conversionSource()
{
    std::vector<std::string> source;
    std::istringstream sourceFile(
        readFile(std::string(NOTAVERO_SOURCE_DIR) + "/conversion/conversion.cpp"));
    // Line n of the file lands at index n - 1, which the callers allow for.
    for (std::string line; std::getline(sourceFile, line);) source.push_back(line);
    return source;
}

// addr2line, given a reported location minus one, names the check after
// the statement that failed: a checkIo line of the main routine, one for
// each statement.
TEST(Failures, LocationsNameTheCheckThatHalted)
{
    if (programRunsUnderLauncher()) GTEST_SKIP() << "checked with the native program";
    // Two different halts: in the empty folder the game file cannot be opened, in the other the
    // listing cannot.
    ScratchDir missing, folder;
    mkdir(folder.file("Notavero.txt").c_str(), 0777);
    std::vector<std::string> source = conversionSource();
    std::vector<std::string> lines;
    for (const ScratchDir* dir : {&missing, &folder}) {
        std::vector<Report> reports = parseReports(convert(*dir).output);
        ASSERT_EQ(reports.size(), 1u);
        std::string found =
            describeLocation("addr2line", programCommand().back(), reports[0].location, true);
        // The match holds iterators into found, so found has to live, unchanged, as long as the
        // match is used.
        std::smatch match;
        ASSERT_TRUE(std::regex_search(found, match, std::regex("/conversion\\.cpp:([0-9]+)")))
            << found;
        EXPECT_NE(found.find("runConversion"), std::string::npos) << found;
        size_t line = std::stoul(match[1].str());
        ASSERT_LE(line, source.size());
        // addr2line counts lines from 1 and the vector from 0, hence line - 1.
        EXPECT_NE(source[line - 1].find("checkIo()"), std::string::npos) << source[line - 1];
        lines.push_back(match[1].str());
    }
    EXPECT_NE(lines[0], lines[1]) << "each failed statement has its own check";
}

// A small file system of its own, for the listing to fill.
struct SmallFileSystem {
    ScratchDir dir;
    // False if the mount failed, for instance for lack of privileges; the tests then skip. The
    // destructor unmounts only what was mounted.
    bool mounted;
    explicit SmallFileSystem(const char* size)
    {
        mounted = mount("tmpfs", dir.path.c_str(), "tmpfs", 0, size) == 0;
    }
    ~SmallFileSystem()
    {
        // Runs before the member dir is destroyed, so the scratch folder is no longer a mount
        // point when its own clean-up comes.
        if (mounted) umount(dir.path.c_str());
    }
};

std::string manyGames(size_t size)
{
    // Appends whole games, so the result is at least size bytes long and overshoots by less than
    // one game. The fixture must not be empty, or the loop would not end.
    std::string games, one = readFile(fixturePath("example/Partite.pgn"));
    while (games.size() < size) games += one;
    return games;
}

TEST(Failures, FullDiskKeepsAPrefixOfTheListing)
{
    if (programRunsUnderLauncher()) GTEST_SKIP() << "checked with the native program";
    ScratchDir elsewhere;
    // 1 << 20 bytes are 1 MiB of games, against the 256 KiB of the small disk. The first run, with
    // room enough, gives the complete listing to compare with.
    writeFile(elsewhere.file("Partite.pgn"), manyGames(1 << 20));
    ASSERT_EQ(convert(elsewhere).exitCode, 0);
    std::string complete = readFile(elsewhere.file("Notavero.txt"));

    SmallFileSystem small("size=256k");
    if (!small.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    // The game file stays outside and is reached by a symlink, so that the listing has the small
    // disk to itself.
    ASSERT_EQ(symlink(elsewhere.file("Partite.pgn").c_str(), small.dir.file("Partite.pgn").c_str()), 0);
    RunResult run = convert(small.dir);
    EXPECT_EQ(run.exitCode, 101);
    expectFourLineReport(run, 101);
    std::string listing = readFile(small.dir.file("Notavero.txt"));
    // Half of the 256 KiB at least must have been filled. Without this an empty listing would pass
    // as a prefix.
    EXPECT_GT(listing.size(), 128u * 1024) << "the disk's room is used";
    EXPECT_EQ(listing, complete.substr(0, listing.size()));
}

// A listing that fits in one block reaches the disk only when it is closed.
TEST(Failures, FullDiskShowsAtTheListingsClose)
{
    if (programRunsUnderLauncher()) GTEST_SKIP() << "checked with the native program";
    SmallFileSystem small("size=64k");
    if (!small.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    // 64 * 1024 bytes take up the whole of the 64 KiB file system. The listing can still be
    // created, but there is no room for its data.
    writeFile(small.dir.file("filler"), std::string(64 * 1024, 'x'));
    ScratchDir elsewhere;
    writeFile(elsewhere.file("Partite.pgn"), readFile(fixturePath("example/Partite.pgn")));
    ASSERT_EQ(symlink(elsewhere.file("Partite.pgn").c_str(), small.dir.file("Partite.pgn").c_str()), 0);
    RunResult run = convert(small.dir);
    EXPECT_EQ(run.exitCode, 101);
    std::vector<Report> reports = parseReports(run.output);
    ASSERT_EQ(reports.size(), 1u);
    std::string found =
        describeLocation("addr2line", programCommand().back(), reports[0].location, true);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(found, match, std::regex("/conversion\\.cpp:([0-9]+)"))) << found;
    std::vector<std::string> source = conversionSource();
    size_t line = std::stoul(match[1].str());
    // The lower bound is 2 because the next check reads the line above the reported one.
    ASSERT_TRUE(line >= 2 && line <= source.size());
    EXPECT_NE(source[line - 2].find("closeStream(outputFile);"), std::string::npos) << found;
    EXPECT_EQ(readFile(small.dir.file("Notavero.txt")), "");
}


// A listing on a terminal: in the bare run every statement at once, through
// the streams' own operations, while the game file is still read through a
// window on its buffer; with named files gathered in a block that goes out
// before each read that may wait. Either way, while the run waits for more
// games the terminal shows the listing so far, and in the end the same
// listing a disk file gets.
class TerminalTest : public ::testing::TestWithParam<std::vector<std::string>> {};

// The named run gets the same two names that the bare run uses by itself, so the test sets up both
// in the same way.
INSTANTIATE_TEST_SUITE_P(BareAndNamed, TerminalTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"Partite.pgn", "-o", "Notavero.txt"}));

TEST_P(TerminalTest, ListingShownWhileTheRunWaits)
{
    if (programRunsUnderLauncher()) GTEST_SKIP() << "no terminal behind the launcher";
    std::vector<std::string> command = programCommand();
    command.insert(command.end(), GetParam().begin(), GetParam().end());
    const std::string first = "[Event \"x\"]\r\n\r\n1. Nf3 e5\r\n";
    const std::string rest = manyGames(20000);
    ScratchDir disk, terminal;
    writeFile(disk.file("Partite.pgn"), first);
    ASSERT_EQ(convert(disk).exitCode, 0);
    // Two runs onto a disk file supply the expected texts: the listing of the first part alone, to
    // be seen while the run waits, and below it the listing of both parts, to be seen at the end.
    const std::string soFar = readFile(disk.file("Notavero.txt"));
    writeFile(disk.file("Partite.pgn"), first + rest);
    ASSERT_EQ(convert(disk).exitCode, 0);
    const std::string expected = readFile(disk.file("Notavero.txt"));

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The terminal's other side cannot be opened until grantpt() and unlockpt() have been called
    // on the master.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string side = ptsname(master);
    // Raw, so that the terminal passes every byte through unchanged.
    int held = open(side.c_str(), O_RDWR | O_NOCTTY);
    // This descriptor stays open until the reader thread has ended. On Linux a read from the
    // master fails once the last descriptor of the other side is closed, and the reader would take
    // that for the end.
    ASSERT_GE(held, 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(held, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(held, TCSANOW, &raw), 0);
    ASSERT_EQ(symlink(side.c_str(), terminal.file("Notavero.txt").c_str()), 0);
    ASSERT_EQ(mkfifo(terminal.file("Partite.pgn").c_str(), 0666), 0);

    // Guards shown while the reader thread appends and the test looks on. After reader.join()
    // there is one thread left, and the final comparison needs no lock.
    std::mutex shownLock;
    std::string shown;
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        char chunk[4096];
        for (;;) {
            pollfd ready = {master, POLLIN, 0};
            // The flag is looked at only when 100 ms have brought nothing, so bytes still in the
            // terminal after the program's end are collected first.
            if (poll(&ready, 1, 100) <= 0) {
                if (ended) return;
                continue;
            }
            ssize_t got = read(master, chunk, sizeof chunk);
            if (got <= 0) return;
            std::lock_guard<std::mutex> guard(shownLock);
            shown.append(chunk, static_cast<size_t>(got));
        }
    });
    RunResult run;
    // runIn() returns when the program ends, and the program waits for games that this thread has
    // yet to write. The result is read after join().
    std::thread program([&] { run = runIn(terminal.path, command); });
    int games = open(terminal.file("Partite.pgn").c_str(), O_WRONLY);
    ASSERT_GE(games, 0);
    ASSERT_EQ(write(games, first.data(), first.size()), ssize_t(first.size()));
    std::string whileWaiting;
    // Looks up to 500 times, 10 ms apart, so about 5 seconds at most, and stops as soon as the
    // text matches. The sleep lies outside the lock, or the reader could hardly append.
    for (int i = 0; i < 500 && whileWaiting != soFar; i++) {
        usleep(10000);
        std::lock_guard<std::mutex> guard(shownLock);
        whileWaiting = shown;
    }
    ASSERT_EQ(write(games, rest.data(), rest.size()), ssize_t(rest.size()));
    // Closing the last writer is what ends the game file for the run; without it program.join()
    // would wait for good.
    close(games);
    program.join();
    // Set after the program has ended, so the reader cannot stop while more output may come.
    ended = true;
    reader.join();
    close(held);
    close(master);
    EXPECT_EQ(whileWaiting, soFar) << "the listing so far, shown while the run waits";
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Compared inside EXPECT_TRUE, so that a failure prints the two sizes and not thousands of
    // bytes of listing.
    EXPECT_TRUE(shown == expected) << "the terminal showed " << shown.size() << " bytes of "
                                   << expected.size();
}

// A run with named files or standard handles, against real failures: what
// each leaves behind, its exit status and its message. One row a behaviour.
struct NamedRunCase {
    const char* what;
    std::vector<std::string> arguments;
    // Called after the folder's files are written, so it may replace or lock them, and before the
    // run, so it may still change the options.
    void (*prepare)(const ScratchDir& dir, RunOptions& options); // may be null
    int exitCode;
    // The folder afterwards, beside the game files a.pgn and b.pgn and an
    // older Notavero.txt and report.txt, which stay as they were.
    std::vector<std::string> created;
    // Compared with the last line alone: a run that fails on several files prints more than this.
    const char* message; // the last line on standard error, or "" for none
};

// 26 bytes long: 11 for the tag, 4 for two line ends, 9 for the moves and 2 for the last line end.
// The row with two joined files names this number in its message, so the text and that row have to
// change together.
const std::string someGame = "[Event \"x\"]\r\n\r\n1. Nf3 d5\r\n";

// Exit code and message can belong to different files. With a.pgn, aa.pgn, b.pgn and sub, the code
// is 2, from aa.pgn, which failed first, while the last line tells of sub and its error 5.
const NamedRunCase namedRunCases[] = {
    {"a mistyped game file touches nothing", {"aa.pgn"}, nullptr, 2, {},
     "notavero: cannot read the game file \"aa.pgn\": there is no such file in this folder (run-time error 2)"},
    {"nor with -o", {"aa.pgn", "-o", "report.txt"}, nullptr, 2, {},
     "notavero: cannot read the game file \"aa.pgn\": there is no such file in this folder (run-time error 2)"},
    {"a folder given as game file", {"sub/"}, nullptr, 5, {},
     "notavero: cannot read the game file \"sub/\": a folder stands there (run-time error 5)"},
    {"a game file in a folder that is not there", {"none/a.pgn"}, nullptr, 2, {},
     "notavero: cannot read the game file \"none/a.pgn\": there is no such file (run-time error 2)"},
    {"one listing for each game file", {"a.pgn", "b.pgn"}, nullptr, 0, {"a.txt", "b.txt"}, ""},
    {"a failed one among several: the others go on, the first failure's number",
     {"a.pgn", "aa.pgn", "b.pgn", "sub"}, nullptr, 2, {"a.txt", "b.txt"},
     "notavero: cannot read the game file \"sub\": a folder stands there (run-time error 5)"},
    {"readers share the game file",
     {"a.pgn"},
     [](const ScratchDir& dir, RunOptions&) {
         // Held as flock -s holds it, for the rest of the test process.
         int reader = open(dir.file("a.pgn").c_str(), O_RDONLY | O_CLOEXEC);
         // The descriptor is left open on purpose, as closing it would drop the lock. O_CLOEXEC
         // keeps it from passing to the program, which has to get along with a reader's shared
         // lock.
         flock(reader, LOCK_SH | LOCK_NB);
     },
     0, {"a.txt"}, ""},
    {"a listing held by another run", {"a.pgn", "-o", "report.txt"},
     [](const ScratchDir& dir, RunOptions&) {
         int holder = open(dir.file("report.txt").c_str(), O_RDONLY | O_CLOEXEC);
         // Lasts beyond this function because the descriptor stays open. Later rows are not
         // affected: each works in a new folder with a report.txt of its own.
         flock(holder, LOCK_EX | LOCK_NB);
     },
     5, {},
     "notavero: cannot write the listing \"report.txt\": another program or run holds the file (run-time error 5)"},
    {"a closed standard output", {"-", "-o", "-"},
     [](const ScratchDir& dir, RunOptions& options) {
         // A readable game on standard input leaves the closed output as the one thing that can
         // fail.
         options.standardInput = dir.file("a.pgn");
         options.closeStandardOutput = true;
     },
     6, {}, "notavero: cannot write the listing to standard output: it is closed (run-time error 6)"},
    {"a closed standard input", {"-", "-o", "out.txt"},
     [](const ScratchDir&, RunOptions& options) { options.closeStandardInput = true; }, 6, {},
     "notavero: cannot read the game file from standard input: it is closed (run-time error 6)"},
    {"a full device", {"a.pgn", "-o", "/dev/full"}, nullptr, 101, {},
     "notavero: cannot write the listing \"/dev/full\": the disk is full (run-time error 101)"},
    {"/dev/null costs nothing", {"a.pgn", "-o", "/dev/null"}, nullptr, 0, {}, ""},
    {"two DOS files joined: the byte 26 between them ends the data, not silently", {"a.pgn"},
     [](const ScratchDir& dir, RunOptions&) { writeFile(dir.file("a.pgn"), someGame + "\x1a" + someGame); }, 0,
     {"a.txt"},
     "notavero: \"a.pgn\": a byte 26 (end of text) at a line's start ended the data; 26 bytes after it were "
     "left out of the listing"},
};

TEST(NamedRuns, WhatUsersMeet)
{
    if (programRunsUnderLauncher()) GTEST_SKIP() << "checked with the native program";
    for (const NamedRunCase& c : namedRunCases) {
        ScratchDir dir;
        mkdir(dir.file("sub").c_str(), 0777);
        writeFile(dir.file("a.pgn"), someGame);
        writeFile(dir.file("b.pgn"), someGame);
        writeFile(dir.file("Notavero.txt"), "an older listing");
        writeFile(dir.file("report.txt"), "an older report");
        RunOptions options;
        // The messages are compared word for word, so the locale is fixed here and not taken from
        // the machine.
        options.environment = {"LC_ALL=C.UTF-8"};
        if (c.prepare != nullptr) c.prepare(dir, options);
        std::vector<std::string> command = programCommand();
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        RunResult run = runIn(dir.path, command, options);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.errors;
        // Takes off the final line end; an empty text stays empty. The next line keeps what
        // follows the last line end left: "x\ny\n" becomes "x\ny" and then "y". With a single line
        // rfind() gives npos, and npos + 1 is 0, so the whole text stays.
        std::string lastLine = run.errors.substr(0, run.errors.size() - (run.errors.empty() ? 0 : 1));
        lastLine = lastLine.substr(lastLine.rfind('\n') + 1);
        EXPECT_EQ(lastLine, c.message) << c.what;
        EXPECT_EQ(readFile(dir.file("Notavero.txt")), "an older listing") << c.what;
        EXPECT_EQ(readFile(dir.file("report.txt")), "an older report") << c.what;
        std::vector<std::string> found;
        // The comparison with created includes the order, so a row has to name its files in the
        // order of this list. A file that a row might create by mistake is noticed only if its
        // name stands here.
        for (const char* name : {"a.txt", "b.txt", "aa.txt", "out.txt", "sub/Notavero.txt", "sub.txt"})
            if (fileExists(dir.file(name))) found.push_back(name);
        EXPECT_EQ(found, c.created) << c.what;
        // One text fits the listings of every row, because a.pgn and b.pgn hold the same game and
        // the byte 26 in the joined file ends the data after its first copy.
        for (const std::string& name : found)
            EXPECT_EQ(readFile(dir.file(name)), listingBanner + "\r\n\r\n[Event \"x\"]\r\n\r\n1. Cf3 d5 ") << c.what;
    }
}

// Two runs on one game file at once: the first waits, holding it, until its
// listing (a FIFO) is read; the second reads the game file meanwhile.
TEST(NamedRuns, TwoRunsReadOneGameFileAtOnce)
{
    if (programRunsUnderLauncher()) GTEST_SKIP() << "no FIFO behind the launcher";
    ScratchDir dir;
    writeFile(dir.file("club.pgn"), someGame);
    ASSERT_EQ(mkfifo(dir.file("de.txt").c_str(), 0666), 0);
    std::vector<std::string> first = programCommand(), second = programCommand();
    for (const char* word : {"club.pgn", "-l", "de", "-o", "de.txt"}) first.push_back(word);
    for (const char* word : {"club.pgn", "-l", "fr", "-o", "fr.txt"}) second.push_back(word);
    RunResult firstRun;
    std::thread waiting([&] { firstRun = runIn(dir.path, first); });
    usleep(200000); // the first run has its game file and waits for a reader
    RunResult secondRun = runIn(dir.path, second);
    // Opening the FIFO for reading lets the first run go on, and reading to its end collects the
    // whole listing. It has to come before the join, since the first run cannot finish without a
    // reader.
    std::string shown = readFile(dir.file("de.txt"));
    waiting.join();
    EXPECT_EQ(secondRun.exitCode, 0) << secondRun.errors;
    EXPECT_EQ(readFile(dir.file("fr.txt")), listingBanner + "\r\n\r\n[Event \"x\"]\r\n\r\n1. Cf3 d5 ");
    EXPECT_EQ(firstRun.exitCode, 0) << firstRun.errors;
    // The knight tells the two runs apart, S in German and C in French, so each has kept to its
    // own options while sharing the game file.
    EXPECT_EQ(shown, listingBanner + "\r\n\r\n[Event \"x\"]\r\n\r\n1. Sf3 d5 ");
}

} // namespace

