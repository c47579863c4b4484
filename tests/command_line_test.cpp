// The command line, run for real in scratch folders: help and version,
// named files, the standard handles as game file and listing, bad command
// lines, and the plain-language line after a halt, in both languages.
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "process/messages.h"
#include "process/windows_words.h"
#include "support.h"

namespace {

const std::string game = "[Event \"x\"]\r\n\r\n1. Nf3 d5 2. Bg5 Kd7\r\n";
// A function, since the banner is a global in another file.
std::string listing() { return listingBanner + "\r\n\r\n[Event \"x\"]\r\n\r\n1. Cf3 d5 2. Ag5 Rd7 "; }
const std::string ownNotes = "notes of my own\n";

bool programIsWindows()
{
    std::string program = programCommand().back();
    return program.size() > 4 && program.substr(program.size() - 4) == ".exe";
}

// Returns true if every argument is well-formed UTF-8, without overlong forms.
bool isUtf8(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments)
        for (size_t i = 0; i < argument.size();) {
            unsigned char lead = static_cast<unsigned char>(argument[i]);
            size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
            if (length == 0 || i + length > argument.size()) return false;
            for (size_t k = 1; k < length; k++)
                if ((static_cast<unsigned char>(argument[i + k]) & 0xC0) != 0x80) return false;
            i += length;
        }
    return true;
}

// The emulated PC runs the program with empty standard input, in its own
// locales: no pipes, no Italian.
bool runsOnEmulator()
{
    const char* emulator = getenv("NOTAVERO_EMULATOR");
    return emulator != nullptr && emulator[0] != 0;
}

#define SKIP_ON_EMULATOR(what)                                                                     \
    if (runsOnEmulator()) GTEST_SKIP() << "the emulated PC has " what

// A name as the program shows it: Windows writes it with backslashes.
std::string shownName(std::string name)
{
    if (programIsWindows())
        for (char& c : name)
            if (c == '/') c = '\\';
    return name;
}

std::vector<std::string> withArguments(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = programCommand();
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

RunOptions inLanguage(const std::string& locale)
{
    RunOptions options;
    options.environment = {"LC_ALL=" + locale, "LANG=" + locale};
    return options;
}

RunResult runWith(const ScratchDir& dir, const std::vector<std::string>& arguments,
                  const RunOptions& options = inLanguage("C.UTF-8"))
{
    return runIn(dir.path, withArguments(arguments), options);
}

// Every name in and below the folder, with its bytes.
std::set<std::pair<std::string, std::string>> folderContents(const std::string& path)
{
    std::set<std::pair<std::string, std::string>> contents;
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) return contents;
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat status;
        std::string full = path + "/" + name;
        lstat(full.c_str(), &status);
        if (S_ISDIR(status.st_mode)) {
            for (const auto& inner : folderContents(full))
                contents.insert({name + "/" + inner.first, inner.second});
            contents.insert({name + "/", ""});
        } else {
            contents.insert({name, readFile(full)});
        }
    }
    closedir(folder);
    return contents;
}

// The lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The halt's line: the last one on standard error.
std::string haltLine(const RunResult& run)
{
    std::vector<std::string> lines = linesOf(run.errors);
    return lines.empty() ? "" : lines.back();
}

TEST(CommandLine, HelpAndVersionTouchNoFile)
{
    std::vector<std::vector<std::string>> lines = {{"-h"}, {"--help"}, {"-V"}, {"--version"},
                                                   {"--help", "-x"}, {"a.pgn", "-V"}, {"--he"},
                                                   {"-hV"}, {"a.pgn", "--vers"}};
    if (programIsWindows()) lines.push_back({"/?"});
    for (const auto& arguments : lines) {
        ScratchDir dir;
        writeFile(dir.file("Notavero.txt"), ownNotes);
        RunResult run = runWith(dir, arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments[0];
        EXPECT_EQ(run.errors, "") << arguments[0];
        bool isVersion = arguments.back().find('V') != std::string::npos && arguments.back() != "-hV";
        isVersion = isVersion || arguments.back().substr(0, 5) == "--ver";
        std::string first = linesOf(run.output).empty() ? "" : linesOf(run.output)[0];
        EXPECT_EQ(first, isVersion ? "notavero 1.0" : "Usage: notavero [GAMEFILE...] [-o LISTING] [OPTIONS]")
            << arguments[0];
        EXPECT_EQ(folderContents(dir.path), (std::set<std::pair<std::string, std::string>>{
                                                {"Notavero.txt", ownNotes}}))
            << arguments[0];
    }
}

TEST(CommandLine, HelpInItalian)
{
    SKIP_ON_EMULATOR("no Italian locale");
    ScratchDir dir;
    RunResult run = runWith(dir, {"--help"}, inLanguage("it_IT.UTF-8"));
    // Standard error shows what a launcher that failed said.
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_FALSE(run.output.empty()) << run.errors;
    EXPECT_EQ(linesOf(run.output).at(0), "Uso: notavero [FILEPARTITE...] [-o ELENCO] [OPZIONI]");
    // Lines end the way the platform's own programs end them.
    EXPECT_EQ(run.output.find('\r') != std::string::npos, programIsWindows());
}

// The messages' language as GNU programs choose it: LANGUAGE first, unless
// the locale is C.
TEST(CommandLine, MessageLanguageFromTheEnvironment)
{
    if (programIsWindows()) GTEST_SKIP() << "Windows takes the display language";
    const struct {
        std::vector<std::string> environment;
        bool italian;
    } cases[] = {
        {{"LANGUAGE=it", "LC_ALL=", "LC_MESSAGES=", "LANG=en_US.UTF-8"}, true},
        {{"LANGUAGE=it:en", "LC_ALL=", "LC_MESSAGES=", "LANG=C"}, false},
        {{"LANGUAGE=en", "LC_ALL=it_IT.UTF-8", "LANG=it_IT.UTF-8"}, false},
        {{"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=it_IT.UTF-8", "LANG=en_US.UTF-8"}, true},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        RunOptions options;
        options.environment = c.environment;
        RunResult run = runWith(dir, {"-x"}, options);
        EXPECT_EQ(haltLine(run).find("opzione") != std::string::npos, c.italian) << c.environment[0];
    }
}

// Every line of the help and the version fits a terminal of 80 columns, in
// both languages, and the help lists the languages -l takes.
TEST(CommandLine, HelpFitsEightyColumns)
{
    SKIP_ON_EMULATOR("no Italian locale");
    for (const char* locale : {"C.UTF-8", "it_IT.UTF-8"}) {
        for (const char* option : {"--help", "--version"}) {
            ScratchDir dir;
            RunResult run = runWith(dir, {option}, inLanguage(locale));
            EXPECT_EQ(run.exitCode, 0);
            for (const std::string& line : linesOf(run.output)) {
                size_t columns = 0;
                for (char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                EXPECT_LT(columns, 80u) << locale << ": " << line;
            }
            if (option[2] == 'h') {
                EXPECT_NE(run.output.find(" de en "), std::string::npos) << run.output;
            }
        }
    }
}

// The help and the version to a full disk: an error and its number.
TEST(CommandLine, HelpToAFullDevice)
{
    if (programRunsUnderLauncher()) GTEST_SKIP() << "no /dev/full behind the launcher";
    for (const char* option : {"--help", "-V"}) {
        ScratchDir dir;
        RunOptions options = inLanguage("C.UTF-8");
        options.standardOutput = "/dev/full";
        RunResult run = runWith(dir, {option}, options);
        EXPECT_EQ(run.exitCode, 101) << option;
        EXPECT_EQ(haltLine(run),
                  "notavero: cannot write to standard output: the disk is full (run-time error 101)");
    }
}

// Named files: the listing beside the game file unless -o names another;
// names with blanks and letters outside ASCII.
TEST(CommandLine, NamedFiles)
{
    const struct {
        const char* gameFile; // written with the game
        std::vector<std::string> arguments;
        const char* listing; // where the listing must end up
    } cases[] = {
        {"Partite.pgn", {}, "Notavero.txt"},
        {"club games.pgn", {"club games.pgn"}, "club games.txt"},
        {"sub folder/partite \xC3\xA8 \xC4\x8C.pgn", {"sub folder/partite \xC3\xA8 \xC4\x8C.pgn"},
         "sub folder/partite \xC3\xA8 \xC4\x8C.txt"},
        {"games", {"games"}, "games.txt"},
        {"games.txt", {"games.txt"}, "games.txt.txt"},
        {".pgn", {".pgn"}, ".pgn.txt"},
        {"sub/a.b.pgn", {"sub/a.b.pgn"}, "sub/a.b.txt"},
        {"a.pgn", {"a.pgn", "-o", "out put.txt"}, "out put.txt"},
        {"a.pgn", {"-o", "sub/l\xC3\xAC.txt", "a.pgn"}, "sub/l\xC3\xAC.txt"},
        {"a.pgn", {"-oout.txt", "a.pgn"}, "out.txt"},
        {"a.pgn", {"--output=out.txt", "a.pgn"}, "out.txt"},
        {"a.pgn", {"--output", "out.txt", "a.pgn"}, "out.txt"},
        {"-a.pgn", {"--", "-a.pgn"}, "-a.txt"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        mkdir(dir.file("sub folder").c_str(), 0777);
        mkdir(dir.file("sub").c_str(), 0777);
        writeFile(dir.file(c.gameFile), game);
        RunResult run = runWith(dir, c.arguments);
        EXPECT_EQ(run.exitCode, 0) << c.gameFile << run.output << run.errors;
        EXPECT_EQ(run.output, "") << c.gameFile;
        EXPECT_EQ(run.errors, "") << c.gameFile;
        EXPECT_EQ(readFile(dir.file(c.listing)), listing()) << c.listing;
        EXPECT_EQ(readFile(dir.file(c.gameFile)), game);
    }
}

// The same-file guard holds for named files and for the standard handles:
// standard input read from the game file, standard output appending to it.
TEST(CommandLine, ListingThatIsTheGameFileIsLeftAlone)
{
    const struct {
        std::vector<std::string> arguments;
        bool inputIsTheGame, outputIsTheGame;
    } cases[] = {
        {{"g.pgn", "-o", "g.pgn"}, false, false},
        {{"g.pgn", "-o", "./g.pgn"}, false, false},
        {{"-", "-o", "g.pgn"}, true, false},
        {{"g.pgn", "-o", "-"}, false, true},
        {{"-"}, true, true},
    };
    for (const auto& c : cases) {
        // The emulated PC gives the program no standard input and keeps its output.
        if (runsOnEmulator() && (c.inputIsTheGame || c.outputIsTheGame)) continue;
        ScratchDir dir;
        writeFile(dir.file("g.pgn"), game);
        RunOptions options = inLanguage("C.UTF-8");
        if (c.inputIsTheGame) options.standardInput = dir.file("g.pgn");
        if (c.outputIsTheGame) options.standardOutput = dir.file("g.pgn");
        RunResult run = runWith(dir, c.arguments, options);
        EXPECT_EQ(run.exitCode, 5) << &c - cases;
        EXPECT_EQ(readFile(dir.file("g.pgn")), game) << &c - cases;
    }
}

// A bad command line: one line naming the problem and --help, exit 64,
// and nothing opened or created.
TEST(CommandLine, UsageErrors)
{
    const struct {
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {{"-x"}, "notavero: unknown option \"-x\"; see notavero --help"},
        {{"--games", "a.pgn"}, "notavero: unknown option \"--games\"; see notavero --help"},
        {{"--f"}, "notavero: unknown option \"--f\"; see notavero --help"}, // --figurines or --from
        {{"a.pgn", "-o"}, "notavero: no file name after \"-o\"; see notavero --help"},
        {{"a.pgn", "b.pgn", "-o", "x"},
         "notavero: -o names the listing of one game file, and several are given: \"x\"; see notavero --help"},
        {{"a.pgn", "-"},
         "notavero: standard input cannot be one of several game files: \"-\"; see notavero --help"},
        {{"-o", "x", "-o", "y"}, "notavero: an option given twice: \"--output\"; see notavero --help"},
        {{""}, "notavero: an empty file name; see notavero --help"},
        {{"-o", ""}, "notavero: an empty file name; see notavero --help"},
        {{std::string(256, 'g')},
         "notavero: a file name is longer than 255 bytes: \"" + std::string(256, 'g') + "\"; see notavero --help"},
        {{std::string(253, 'd')},
         "notavero: the listing's name made from this game file would be longer than 255 bytes (name it "
         "with -o): \"" + std::string(253, 'd') + "\"; see notavero --help"},
        {{"a.pgn", "--language", "xx"},
         "notavero: no piece letters are known for the language \"xx\"; see notavero --help"},
        {{"--from", "xx"}, "notavero: no piece letters are known for the language \"xx\"; see notavero --help"},
        {{"-l", "d"}, "notavero: no piece letters are known for the language \"d\"; see notavero --help"},
        {{"-l", "de_"}, "notavero: no piece letters are known for the language \"de_\"; see notavero --help"},
        {{"a.pgn", "--letters", "K,D,T,L"},
         "notavero: --letters takes five letters K,Q,R,B,N in UTF-8, of 1 to 8 bytes each, not \"K,D,T,L\"; "
         "see notavero --help"},
        {{"--letters=K,D,T,L,S,X"},
         "notavero: --letters takes five letters K,Q,R,B,N in UTF-8, of 1 to 8 bytes each, not "
         "\"K,D,T,L,S,X\"; see notavero --help"},
        {{"--letters", "\xFF,\xFE,B,C,D"},
         "notavero: --letters takes five letters K,Q,R,B,N in UTF-8, of 1 to 8 bytes each, not "
         "\"\xFF,\xFE,B,C,D\"; see notavero --help"},
        {{"--letters", "\xC0\x80,Q,R,B,N"}, // an overlong form
         "notavero: --letters takes five letters K,Q,R,B,N in UTF-8, of 1 to 8 bytes each, not "
         "\"\xC0\x80,Q,R,B,N\"; see notavero --help"},
        {{"--from", "ru"},
         "notavero: --from takes a language whose piece letters are Latin letters, not \"ru\"; see "
         "notavero --help"},
        {{"--notes=all"}, "notavero: --notes takes keep, inline or drop, not \"all\"; see notavero --help"},
        {{"a.pgn", "-l"}, "notavero: no value after \"-l\"; see notavero --help"},
        {{"a.pgn", "--language"}, "notavero: no value after \"--language\"; see notavero --help"},
        {{"-l", "de", "--fig"},
         "notavero: --language, --letters and --figurines each choose the letters; only one may be "
         "given: \"--figurines\"; see notavero --help"},
        {{"-l", "de", "-l", "fr"}, "notavero: an option given twice: \"--language\"; see notavero --help"},
        {{"--notes", "drop", "--notes=keep"}, "notavero: an option given twice: \"--notes\"; see notavero --help"},
        {{"a\nb.pgn", "c.pgn", "-o", "\"x\"\t"},
         "notavero: -o names the listing of one game file, and several are given: \"\\\"x\\\"\\t\"; see "
         "notavero --help"},
    };
    for (const auto& c : cases) {
        // A Windows command line is UTF-16: bytes that are not UTF-8 cannot reach the program there.
        if (programIsWindows() && !isUtf8(c.arguments)) continue;
        ScratchDir dir;
        writeFile(dir.file("a.pgn"), game);
        writeFile(dir.file("Notavero.txt"), ownNotes);
        auto before = folderContents(dir.path);
        RunResult run = runWith(dir, c.arguments);
        EXPECT_EQ(run.exitCode, 64) << c.line;
        EXPECT_EQ(run.output, "") << c.line;
        EXPECT_EQ(linesOf(run.errors), std::vector<std::string>{c.line});
        EXPECT_EQ(folderContents(dir.path), before) << c.line;
    }
    if (runsOnEmulator()) return;
    ScratchDir dir;
    RunResult run = runWith(dir, {"-x"}, inLanguage("it_IT.UTF-8"));
    EXPECT_EQ(run.exitCode, 64);
    EXPECT_EQ(haltLine(run), "notavero: opzione sconosciuta \"-x\"; vedi notavero --help");
}

// One game in every notation: a comment naming players and quoting a move,
// promotions, a comment of only notes, one of text and notes, and a note
// that ends its line.
TEST(CommandLine, Notations)
{
    const std::string game =
        "[White \"Karpov\"]\n\n1. Nf3 { Black: Nc6 [%clk 0:04:59] } Nc6 2. e8Q { [%clk 0:04:58] }\n"
        "2... exd1=Q+ { [%eval 0.3] [%clk 1:00:00] } 3. Kxd1 [%cal Bd2d4]\n1-0\n";
    const std::string notes = "\r\n\r\n[%clk 0:04:59]\r\n\r\n";
    const struct {
        std::vector<std::string> arguments;
        std::string moves; // the listing after its tag
    } cases[] = {
        {{}, "1. Cf3 { Black: Cc6 " + notes + " } Cc6 2. e8D { \r\n\r\n[%clk 0:04:58]\r\n\r\n } 2... exd1=D+ "
             "{ \r\n\r\n[%eval 0.3]\r\n\r\n \r\n\r\n[%clk 1:00:00]\r\n\r\n } 3. Rxd1 \r\n\r\n[%cal Bd2d4]"
             "\r\n\r\n1-0 "},
        {{"--notes", "inline"}, "1. Cf3 { Black: Cc6 [%clk 0:04:59] } Cc6 2. e8D { [%clk 0:04:58] } 2... exd1=D+ "
                                "{ [%eval 0.3] [%clk 1:00:00] } 3. Rxd1 [%cal Bd2d4] 1-0 "},
        {{"--notes=drop"}, "1. Cf3 { Black: Cc6 } Cc6 2. e8D 2... exd1=D+ 3. Rxd1 1-0 "},
        {{"-l", "de", "--notes", "drop"}, "1. Sf3 { Black: Sc6 } Sc6 2. e8D 2... exd1=D+ 3. Kxd1 1-0 "},
        {{"--lang", "DE", "--no=drop"}, "1. Sf3 { Black: Sc6 } Sc6 2. e8D 2... exd1=D+ 3. Kxd1 1-0 "},
        {{"-lde_AT", "--notes", "drop"}, "1. Sf3 { Black: Sc6 } Sc6 2. e8D 2... exd1=D+ 3. Kxd1 1-0 "},
        {{"--notes", "drop", "-l", "pt-BR"}, "1. Cf3 { Black: Cc6 } Cc6 2. e8D 2... exd1=D+ 3. Rxd1 1-0 "},
        {{"-len", "--notes", "drop"}, "1. Nf3 { Black: Nc6 } Nc6 2. e8Q 2... exd1=Q+ 3. Kxd1 1-0 "},
        {{"--language=pl", "--notes", "drop"}, "1. Sf3 { Black: Sc6 } Sc6 2. e8H 2... exd1=H+ 3. Kxd1 1-0 "},
        {{"--figurines", "--notes", "drop"},
         "1. \u2658f3 { Black: \u2658c6 } \u2658c6 2. e8\u2655 2... exd1=\u2655+ 3. \u2654xd1 1-0 "},
        {{"-l", "ru", "--notes", "drop"},
         "1. \u041Af3 { Black: \u041Ac6 } \u041Ac6 2. e8\u0424 2... exd1=\u0424+ 3. \u041A\u0440xd1 1-0 "},
        {{"--letters", "k,q,r,b,n", "--notes", "drop"}, "1. nf3 { Black: nc6 } nc6 2. e8q 2... exd1=q+ 3. kxd1 1-0 "},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeFile(dir.file("Partite.pgn"), game);
        std::string arguments;
        for (const std::string& word : c.arguments) arguments += word + " ";
        RunResult run = runWith(dir, c.arguments);
        ASSERT_EQ(run.exitCode, 0) << arguments << run.errors;
        EXPECT_EQ(readFile(dir.file("Notavero.txt")),
                  listingBanner + "\r\n\r\n[White \"Karpov\"]\r\n\r\n" + c.moves)
            << arguments;
    }
}

// What --notes drop leaves of notes and comments around the moves: a note
// goes with one blank after it, a comment of only notes with one blank
// after it; everything else stays, including a comment that lost nothing.
TEST(CommandLine, NotesDropped)
{
    const struct {
        const char* moves;
        const char* listing;
    } cases[] = {
        {"1. e4 [%clk 1] e5", "1. e4 e5 "},
        {"1. e4 {[%clk 1]} e5", "1. e4 e5 "},
        {"1. e4\t{\t[%clk 1]\t}\te5", "1. e4\te5 "},
        {"1. e4 { [%clk 1]\n[%eval 0.2] } e5", "1. e4 e5 "},
        {"1. e4 { [%clk 1] }\n2. d4", "1. e4 2. d4 "},
        {"1. e4 { [%clk 1] Good } e5", "1. e4 { Good } e5 "},
        {"1. e4 { Good [%clk 1]} e5", "1. e4 { Good } e5 "},
        {"1. e4 {} e5 { } e6", "1. e4 {} e5 { } e6 "},
        // At most a "{" and 8 blanks are held: the ninth keeps the comment.
        {"1. e4 {         [%clk 1] } e5", "1. e4 {         } e5 "},
        // A comment cut off by the end of the data keeps what came before its notes.
        {"1. e4 { [%clk 1]", "1. e4 { "},
        {"1. e4 { [%clk 1] [Event \"x\"]", "1. e4 { \r\n\r\n[Event \"x\"]\r\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeFile(dir.file("Partite.pgn"), std::string(c.moves) + "\n");
        ASSERT_EQ(runWith(dir, {"--notes", "drop"}).exitCode, 0) << c.moves;
        EXPECT_EQ(readFile(dir.file("Notavero.txt")), listingBanner + c.listing) << c.moves;
    }
}

// A game file in another language's letters, read and written back in
// English, yields its own moves again.
TEST(CommandLine, FromAnotherLanguageBackToEnglish)
{
    const std::string moves = "1. Nf3 Nc6 2. Bb5 a6 3. Ba4 Nf6 4. O-O Be7 5. Re1 b5 6. Qe2 Kf8 7. e8Q exd1=Q+";
    for (const char* language : {"it", "de", "fr", "cs", "hu"}) {
        ScratchDir dir;
        writeFile(dir.file("Partite.pgn"), moves + "\n");
        ASSERT_EQ(runWith(dir, {"-o", "there.txt", "-l", language}).exitCode, 0);
        // The listing's line: the moves and the blank of their line end.
        std::string translated = readFile(dir.file("there.txt")).substr(listingBanner.size());
        EXPECT_NE(translated, moves + " ") << language;
        writeFile(dir.file("Partite.pgn"), translated + "\n");
        ASSERT_EQ(runWith(dir, {"--from", language, "--language", "en"}).exitCode, 0);
        EXPECT_EQ(readFile(dir.file("Notavero.txt")), listingBanner + moves + "  ") << language;
    }
}

// The halt's line, after the unchanged report, in both languages.
TEST(CommandLine, HaltMessages)
{
    const struct {
        int number;
        std::vector<std::string> arguments;
        const char* english;
        const char* italian;
        // Where Windows gives another number and cause.
        int windowsNumber = 0;
        const char* windowsEnglish = nullptr;
        const char* windowsItalian = nullptr;
    } cases[] = {
        {2, {}, "cannot read the game file \"Partite.pgn\": there is no such file in this folder",
         "impossibile leggere il file delle partite \"Partite.pgn\": il file non esiste in questa "
         "cartella"},
        {2, {"sub/g.pgn"}, "cannot read the game file \"sub/g.pgn\": there is no such file",
         "impossibile leggere il file delle partite \"sub/g.pgn\": il file non esiste"},
        {3, {"a.pgn", "-o", "none/l.txt"},
         "cannot write the listing \"none/l.txt\": a folder of its path does not exist",
         "impossibile scrivere l'elenco \"none/l.txt\": una cartella del percorso non esiste"},
        {5, {"sub"}, "cannot read the game file \"sub\": a folder stands there",
         "impossibile leggere il file delle partite \"sub\": al suo posto c'\xC3\xA8 una cartella"},
        {5, {"a.pgn", "-o", "sub"}, "cannot write the listing \"sub\": a folder stands there",
         "impossibile scrivere l'elenco \"sub\": al suo posto c'\xC3\xA8 una cartella"},
        {5, {"a.pgn", "-o", "./a.pgn"},
         "cannot write the listing \"./a.pgn\": the listing would be the game file itself",
         "impossibile scrivere l'elenco \"./a.pgn\": l'elenco sarebbe lo stesso file delle partite"},
        {2, {"new\nline \"q\".pgn"},
         "cannot read the game file \"new\\nline \\\"q\\\".pgn\": there is no such file in this folder",
         "impossibile leggere il file delle partite \"new\\nline \\\"q\\\".pgn\": il file non esiste in "
         "questa cartella",
         // Windows allows neither a line end nor a quote in a name.
         123, "cannot read the game file \"new\\nline \\\"q\\\".pgn\": the system allows no such name",
         "impossibile leggere il file delle partite \"new\\nline \\\"q\\\".pgn\": il sistema non ammette un "
         "nome cos\xC3\xAC"},
    };
    for (const auto& c : cases) {
        bool windows = programIsWindows() && c.windowsNumber != 0;
        int number = windows ? c.windowsNumber : c.number;
        for (const char* locale : {"C.UTF-8", "it_IT.UTF-8"}) {
            if (runsOnEmulator() && locale[0] == 'i') continue;
            ScratchDir dir;
            mkdir(dir.file("sub").c_str(), 0777);
            writeFile(dir.file("a.pgn"), game);
            RunResult run = runWith(dir, c.arguments, inLanguage(locale));
            EXPECT_EQ(run.exitCode, number);
            std::vector<Report> reports = parseReports(run.output);
            ASSERT_EQ(reports.size(), 1u) << run.output;
            EXPECT_EQ(reports[0].number, number);
            bool italian = locale[0] == 'i';
            std::string expected = shownName(std::string("notavero: ") +
                                             (italian ? (windows ? c.windowsItalian : c.italian) : (windows ? c.windowsEnglish : c.english))) +
                                   (italian ? " (errore di esecuzione " : " (run-time error ") +
                                   std::to_string(number) + ")";
            EXPECT_EQ(linesOf(run.errors), std::vector<std::string>{expected});
        }
    }
}

// The halt's line comes after the report, so a closed standard error
// changes neither the report nor the exit.
TEST(CommandLine, HaltWithStandardErrorClosed)
{
    if (programRunsUnderLauncher()) GTEST_SKIP() << "the launcher needs its standard error";
    ScratchDir dir;
    RunOptions options = inLanguage("C.UTF-8");
    options.closeStandardError = true;
    RunResult run = runWith(dir, {}, options);
    EXPECT_EQ(run.exitCode, 2);
    std::vector<Report> reports = parseReports(run.output);
    ASSERT_EQ(reports.size(), 1u) << run.output;
    EXPECT_TRUE(reports[0].complete);
    EXPECT_EQ(readFile(dir.file("Notavero.txt")), "") << "nothing landed in the listing";
}

// A run with its standard handles on pipes, as a filter in a pipeline.
struct PipeRun {
    int exitCode = -1;
    size_t outputSize = 0;     // bytes read from standard output
    bool outputIsPrefix = true; // of the expected listing
    std::string errors;
    // The child's resident memory when a tenth and when nine tenths of the
    // expected listing had come out.
    long earlyKilobytes = 0, lateKilobytes = 0;
};

// The process's current resident memory, as the system counts it.
long residentKilobytes(pid_t process)
{
    std::string status = readFile("/proc/" + std::to_string(process) + "/status");
    size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// Runs the program with the input file written to its standard input
// through a pipe, and reads at most readLimit bytes of its standard output
// before closing the pipe, comparing them with the expected file as they
// come.
PipeRun runThroughPipes(const ScratchDir& dir, const std::vector<std::string>& arguments,
                        const std::string& inputFile, const std::string& expectedFile,
                        size_t readLimit, const std::string& locale)
{
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    FILE* errors = tmpfile();
    std::vector<std::string> command = withArguments(arguments);
    std::string lcAll = "LC_ALL=" + locale, lang = "LANG=" + locale;
    pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(fileno(errors), 2);
        putenv(lcAll.data());
        putenv(lang.data());
        if (chdir(dir.path.c_str()) != 0) _exit(120);
        std::vector<char*> args;
        for (std::string& arg : command) args.push_back(arg.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(121);
    }
    close(in[0]);
    close(out[1]);
    std::thread writer([&] {
        int input = open(inputFile.c_str(), O_RDONLY);
        char chunk[65536];
        ssize_t got;
        while ((got = read(input, chunk, sizeof chunk)) > 0)
            if (write(in[1], chunk, size_t(got)) != got) break;
        close(input);
        close(in[1]);
    });
    PipeRun run;
    int expected = open(expectedFile.c_str(), O_RDONLY);
    struct stat expectedStatus;
    fstat(expected, &expectedStatus);
    const size_t early = size_t(expectedStatus.st_size) / 10, late = early * 9;
    static char chunk[65536], wanted[65536];
    while (run.outputSize < readLimit) {
        if (run.earlyKilobytes == 0 && run.outputSize >= early) run.earlyKilobytes = residentKilobytes(child);
        if (run.lateKilobytes == 0 && run.outputSize >= late) run.lateKilobytes = residentKilobytes(child);
        ssize_t got = read(out[0], chunk, std::min(sizeof chunk, readLimit - run.outputSize));
        if (got <= 0) break;
        ssize_t have = pread(expected, wanted, size_t(got), off_t(run.outputSize));
        if (have != got || memcmp(chunk, wanted, size_t(got)) != 0) run.outputIsPrefix = false;
        run.outputSize += size_t(got);
    }
    close(expected);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    writer.join();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = readFile("/proc/self/fd/" + std::to_string(fileno(errors)));
    fclose(errors);
    return run;
}

// A game file of about that size: the example's games, repeated.
void writeManyGames(const std::string& path, size_t size)
{
    std::string one = readFile(std::string(NOTAVERO_SOURCE_DIR) + "/tests/fixtures/example/Partite.pgn");
    FILE* file = fopen(path.c_str(), "wb");
    for (size_t written = 0; written < size; written += one.size()) fwrite(one.data(), 1, one.size(), file);
    fclose(file);
}

// "-" reads standard input and writes the listing to standard output, the
// same listing as with files, in the same memory whatever the size.
TEST(CommandLine, PipeToPipe)
{
    SKIP_ON_EMULATOR("no standard input");
    ScratchDir dir, data;
    PipeRun runs[2];
    const size_t sizes[2] = {1'000'000, 100'000'000};
    for (int i = 0; i < 2; i++) {
        writeManyGames(data.file("games.pgn"), sizes[i]);
        ASSERT_EQ(runWith(data, {"games.pgn", "-o", "expected.txt"}).exitCode, 0);
        // Without -o the listing of "-" is standard output too.
        std::vector<std::string> arguments = {"-"};
        if (i == 1) arguments = {"-", "-o", "-"};
        runs[i] = runThroughPipes(dir, arguments, data.file("games.pgn"), data.file("expected.txt"),
                                  SIZE_MAX, "C.UTF-8");
        EXPECT_EQ(runs[i].exitCode, 0) << runs[i].errors;
        EXPECT_EQ(runs[i].errors, "");
        EXPECT_TRUE(runs[i].outputIsPrefix);
        EXPECT_EQ(runs[i].outputSize, readFile(data.file("expected.txt")).size());
    }
    EXPECT_EQ(folderContents(dir.path).size(), 0u) << "nothing written beside";
    // Under a launcher the memory is the launcher's with the program in it,
    // which must not grow either.
    std::cout << "resident memory through pipes, 100 MB: " << runs[1].earlyKilobytes
              << " KiB after 10 MB out, " << runs[1].lateKilobytes << " KiB after 90 MB\n";
    EXPECT_GT(runs[1].earlyKilobytes, 0);
    EXPECT_LE(runs[1].lateKilobytes, runs[1].earlyKilobytes + 64) << "fixed memory";
}

// A reader that goes away ends the listing on standard output quietly, as
// a filter killed by SIGPIPE ends: what came out is a prefix of the listing.
// Any other halt there has its report and line on standard error.
TEST(CommandLine, HaltWithTheListingOnStandardOutput)
{
    SKIP_ON_EMULATOR("no standard input");
    ScratchDir dir;
    writeManyGames(dir.file("g.pgn"), 2'000'000);
    ASSERT_EQ(runWith(dir, {"g.pgn", "-o", "full.txt"}).exitCode, 0);
    for (const char* locale : {"C.UTF-8", "it_IT.UTF-8"}) {
        // The reader goes away after 100000 bytes.
        PipeRun run = runThroughPipes(dir, {"-"}, dir.file("g.pgn"), dir.file("full.txt"), 100'000, locale);
        EXPECT_EQ(run.exitCode, programIsWindows() ? 101 : 141);
        EXPECT_EQ(run.outputSize, 100'000u);
        EXPECT_TRUE(run.outputIsPrefix);
        // Wine reports a write to a pipe whose reader left as a short write,
        // where Windows gives the pipe's own error.
        if (!programIsWindows()) {
            EXPECT_EQ(run.errors, "");
        }
    }
    // A game file that cannot be opened: nothing has reached the listing yet.
    mkdir(dir.file("folder").c_str(), 0777);
    RunResult run = runWith(dir, {"folder", "-o", "-"});
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(parseReports(run.errors.substr(0, run.errors.rfind("notavero: "))).size(), 1u);
}

// A failed run keeps its console open only if the console was created for
// it alone and its input comes from there: a double-click or a drop.
TEST(CommandLine, WaitsBeforeClosingOnlyAFailedRunsOwnConsole)
{
    const struct {
        uint16_t status;
        uint32_t processes;
        bool inputIsConsole;
        bool waits;
    } cases[] = {
        {2, 1, true, true},    // double-click without a game file
        {64, 1, true, true},   // two files dropped at once
        {0, 1, true, false},   // a complete run
        {2, 2, true, false},   // from a console window: the shell shares it
        {2, 0, false, false},  // no console: a pipe, a service, a test
        {2, 1, false, false},  // own console but input from a file or pipe
    };
    for (const auto& c : cases)
        EXPECT_EQ(waitsBeforeClosing(c.status, c.processes, c.inputIsConsole), c.waits)
            << c.status << " " << c.processes << " " << c.inputIsConsole;
}

// A Windows program gets one string and splits it itself; Explorer quotes
// a dropped file's name.
TEST(CommandLine, WindowsWords)
{
    const struct {
        std::u16string line;
        std::vector<std::u16string> words;
    } cases[] = {
        {u"notavero.exe", {u"notavero.exe"}},
        {u"\"C:\\Program Files\\notavero.exe\" \"C:\\My Games\\club \u00E8.pgn\"",
         {u"C:\\Program Files\\notavero.exe", u"C:\\My Games\\club \u00E8.pgn"}},
        {u"n  a\tb  ", {u"n", u"a", u"b"}},
        {u"n a\\b c\\\\", {u"n", u"a\\b", u"c\\\\"}},
        {u"n a\\\"b", {u"n", u"a\"b"}},         // odd backslashes: the quote is escaped
        {u"n \"a\\\\\" b", {u"n", u"a\\", u"b"}}, // a pair is one backslash, the quote closes
        {u"n \"a\"\"b\" c", {u"n", u"a\"b", u"c"}}, // "" inside quotes
        {u"n \"\" x", {u"n", u"", u"x"}},
        {u"n a\"b c\"d", {u"n", u"ab cd"}},
        {u"\"my app\"x y", {u"my appx", u"y"}},
    };
    for (const auto& c : cases) {
        std::vector<char16_t> text(c.line.size() * 2 + 2);
        char16_t* starts[8];
        int32_t count = splitWindowsWords(c.line.c_str(), text.data(), starts, 8);
        std::vector<std::u16string> words(starts, starts + count);
        EXPECT_TRUE(words == c.words) << "case " << &c - cases;
    }
}

} // namespace
