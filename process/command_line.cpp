/*
 * Turns the argument array into one CommandLine, in a pass of getopt_long over the options
 * followed by a check of the operands it gathered. The result starts as a plain conversion and
 * fills as options arrive; the first help, version or error returns at once. Errors leave through
 * usageError, which keeps what was filled so far and adds the problem and the word at fault. That
 * word may lie in a static buffer of longName or typedOption, so a later failing parse can
 * overwrite it.
 */
#include "process/command_line.h"

#include <cstring>
#include <getopt.h>

namespace {

CommandLine only(CommandAction action)
{
    // The values stand in the field order of CommandLine, so a change of fields there must be
    // matched here.
    return {action, UsageProblem::None, nullptr, nullptr, 0, nullptr, nullptr, nullptr, false, nullptr, nullptr};
}

bool is(const char* word, const char* spelling) { return strcmp(word, spelling) == 0; }

CommandLine usageError(CommandLine line, UsageProblem problem, const char* word)
{
    line.action = CommandAction::UsageError;
    line.problem = problem;
    line.problemWord = word;
    return line;
}

// What is wrong with the name itself, if anything. "-" is a standard handle.
UsageProblem nameProblem(const char* name)
{
    if (name[0] == 0) return UsageProblem::EmptyName;
    // Counts bytes without the closing zero: 255 pass, 256 do not.
    if (strlen(name) > static_cast<size_t>(longestFileName)) return UsageProblem::LongName;
    return UsageProblem::None;
}

// Starting at 256 keeps these clear of the short options' character values. NotesOption must stay
// last, since it sizes the array of options already given.
enum LongOnly : int { LettersOption = 256, FigurinesOption, FromOption, NotesOption };

// The row of zeros ends the table for getopt_long; longName walks over it too and so tests for a
// null name.
const option longOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"output", required_argument, nullptr, 'o'},
    {"language", required_argument, nullptr, 'l'},
    {"letters", required_argument, nullptr, LettersOption},
    {"figurines", no_argument, nullptr, FigurinesOption},
    {"from", required_argument, nullptr, FromOption},
    {"notes", required_argument, nullptr, NotesOption},
    {nullptr, 0, nullptr, 0},
};

// The long name of an option, for "given twice".
const char* longName(int option)
{
    // Static, because the result outlives the call; it must hold the dashes, the longest name in
    // the table and the closing zero.
    static char spelled[32];
    for (const struct option& known : longOptions)
        if (known.name != nullptr && known.val == option) {
            strcpy(spelled, "--");
            strcat(spelled, known.name);
            return spelled;
        }
    return "";
}

// An option as the user typed it: "-x", or a long one without its value.
const char* typedOption(char** arguments, int at, int shortOption)
{
    static char spelled[64];
    if (shortOption != 0) {
        spelled[0] = '-';
        spelled[1] = static_cast<char>(shortOption);
        spelled[2] = 0;
        return spelled;
    }
    const char* word = arguments[at];
    // Drops an attached value: "--from=x" gives "--from".
    size_t length = strcspn(word, "=");
    if (length >= sizeof spelled) length = sizeof spelled - 1;
    memcpy(spelled, word, length);
    spelled[length] = 0;
    return spelled;
}

} // namespace

CommandLine parseCommandLine(int32_t count, char** arguments, bool slashQuestionIsHelp)
{
    // Runs before getopt_long, so "/?" wins even over a bad option or when it stands as an
    // option's value.
    if (slashQuestionIsHelp)
        for (int32_t i = 0; i < count && !is(arguments[i], "--"); i++)
            if (is(arguments[i], "/?")) return only(CommandAction::Help);
    CommandLine line = only(CommandAction::Convert);
    // getopt_long counts from a program name before the arguments.
    char** argv = arguments - 1;
    // The program name's slot is counted but not parsed, so arguments must point just past an
    // earlier element of the same array.
    int argc = count + 1;
    optind = 0; // a full restart, for a second parse in one process
    opterr = 0;
    bool given[NotesOption + 1] = {};
    for (;;) {
        // The leading colon makes a missing value come back as ':' rather than '?', which tells
        // the two errors apart below.
        int option = getopt_long(argc, argv, ":ho:l:V", longOptions, nullptr);
        if (option == -1) break;
        if (option == 'h') return only(CommandAction::Help);
        if (option == 'V') return only(CommandAction::Version);
        if (option == '?' || option == ':') {
            // A long option is the word before optind; a short one may sit in a bundle.
            const char* last = argv[optind - 1];
            bool isLong = optopt == 0 || (last[0] == '-' && last[1] == '-');
            const char* word = isLong ? typedOption(argv, optind - 1, 0) : typedOption(argv, 0, optopt);
            if (option == '?') return usageError(line, UsageProblem::UnknownOption, word);
            // Covers --output as well, whose table row has the value 'o'.
            bool isOutput = optopt == 'o';
            return usageError(line, isOutput ? UsageProblem::MissingName : UsageProblem::MissingValue, word);
        }
        // Tested before the clash of letters: "-l x -l y" is a repeated option, while "-l x
        // --figurines" is a second choice of letters.
        if (given[option]) return usageError(line, UsageProblem::RepeatedOption, longName(option));
        bool choosesLetters = option == 'l' || option == LettersOption || option == FigurinesOption;
        if (choosesLetters && (line.language != nullptr || line.letters != nullptr || line.figurines))
            return usageError(line, UsageProblem::SecondLetters, longName(option));
        given[option] = true;
        switch (option) {
        case 'o': {
            UsageProblem problem = nameProblem(optarg);
            if (problem != UsageProblem::None) return usageError(line, problem, optarg);
            line.listing = optarg;
            break;
        }
        case 'l': line.language = optarg; break;
        case LettersOption: line.letters = optarg; break;
        case FigurinesOption: line.figurines = true; break;
        case FromOption: line.source = optarg; break;
        case NotesOption: line.notes = optarg; break;
        default: break;
        }
    }
    // The operands now stand together from optind on: "a -l x b" becomes "-l x a b", with optind 3
    // and argc 5, so two game files.
    line.gameFiles = argv + optind;
    line.gameFileCount = argc - optind;
    for (int32_t i = 0; i < line.gameFileCount; i++) {
        const char* name = line.gameFiles[i];
        UsageProblem problem = nameProblem(name);
        if (problem != UsageProblem::None) return usageError(line, problem, name);
        if (line.gameFileCount > 1 && is(name, "-"))
            return usageError(line, UsageProblem::StandardInputAmongOthers, name);
    }
    // Comes after the operands' own checks, so a bad game file name is reported first.
    if (line.gameFileCount > 1 && line.listing != nullptr)
        return usageError(line, UsageProblem::ListingOfSeveral, line.listing);
    return line;
}
