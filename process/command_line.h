// Parses the program's arguments. The result points into the caller's
// strings; nothing is copied.
#pragma once
#include <cstdint>

enum class CommandAction : uint8_t { Convert, Help, Version, UsageError };

enum class UsageProblem : uint8_t {
    None,
    UnknownOption,  // the word is the option
    MissingName,    // -o came last
    SecondGameFile, // the word is the second name
    SecondListing,  // -o came twice; the word is the second name
    EmptyName,
    LongName, // longer than a stream can hold
    MissingValue,    // the word is the option that came last
    UnknownLanguage, // the word is the code
    UnknownSource,   // --from: the word is the code, a language or not
    BadLetters,      // the word is the letters
    UnknownNotes,    // the word is the value
    SecondLetters,   // --language, --letters, --figurines: the word is the second
    RepeatedOption,  // the word is the option
};

struct CommandLine {
    CommandAction action;
    UsageProblem problem;
    const char* problemWord; // the argument at fault, or null
    const char* gameFile;    // as given ("-" for standard input), or null
    const char* listing;     // as given ("-" for standard output), or null
    const char* language;    // the listing's letters: a language's code, or null
    const char* letters;     // or five letters the user chose, or null
    bool figurines;          // or the figurines
    const char* source;      // the game file's language, or null for English
    const char* notes;       // keep, inline or drop, or null
};

// The longest file name accepted, in bytes.
constexpr int32_t longestFileName = 255;

// Parses count arguments. The first help, version or bad argument wins;
// "/?" means help only if slashQuestionIsHelp (the Windows spelling).
CommandLine parseCommandLine(int32_t count, const char* const* arguments, bool slashQuestionIsHelp);
