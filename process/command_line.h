// Parses the program's arguments with the platform's getopt_long. The
// result points into the caller's strings; nothing is copied, but the
// arguments' order may change: the operands are gathered after the options.
#pragma once
#include <cstdint>

enum class CommandAction : uint8_t { Convert, Help, Version, UsageError };

enum class UsageProblem : uint8_t {
    None,
    UnknownOption,  // the word is the option
    MissingName,    // -o came last
    EmptyName,
    LongName,        // longer than a stream can hold
    LongListingName, // the listing's name made from the word, a game file, would be
    MissingValue,    // the word is the option that came last
    UnknownLanguage, // the word is the code
    UnknownSource,   // --from: the word is a language whose letters are not Latin
    BadLetters,      // the word is the letters
    UnknownNotes,    // the word is the value
    SecondLetters,   // --language, --letters, --figurines: the word is the second
    RepeatedOption,  // the word is the option's long name
    ListingOfSeveral,    // -o with several game files
    StandardInputAmongOthers, // "-" with other game files
};

struct CommandLine {
    CommandAction action;
    UsageProblem problem;
    const char* problemWord;      // the argument at fault, or null
    const char* const* gameFiles; // as given ("-" for standard input)
    int32_t gameFileCount;        // 0: Partite.pgn, the bare run
    const char* listing;          // as given ("-" for standard output), or null
    const char* language;         // the listing's letters: a language's code, or null
    const char* letters;          // or five letters the user chose, or null
    bool figurines;               // or the figurines
    const char* source;           // the game file's language, or null for English
    const char* notes;            // keep, inline or drop, or null
};

// The longest file name accepted, in bytes.
constexpr int32_t longestFileName = 255;

// Parses count arguments. The first help, version or bad argument wins;
// "/?" before any "--" means help only if slashQuestionIsHelp (the Windows
// spelling). May be called more than once.
CommandLine parseCommandLine(int32_t count, char** arguments, bool slashQuestionIsHelp);
