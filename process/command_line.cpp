#include "process/command_line.h"

#include <cstring>

namespace {

CommandLine only(CommandAction action) { return {action, UsageProblem::None, nullptr, nullptr, nullptr, {}, {}, {}, {}, {}}; }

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
    if (strlen(name) > static_cast<size_t>(longestFileName)) return UsageProblem::LongName;
    return UsageProblem::None;
}

// An option that takes a value: "-l VALUE", "-lVALUE", "--language VALUE" or
// "--language=VALUE". Returns true if the word is the option; value is then
// its value, or null if none follows.
bool takesValue(const char* shortForm, const char* longForm, int32_t count, const char* const* arguments,
                int32_t& i, const char*& value)
{
    const char* word = arguments[i];
    size_t longLength = strlen(longForm);
    value = nullptr;
    if (is(word, longForm) || (shortForm != nullptr && is(word, shortForm))) {
        if (i + 1 < count) value = arguments[++i];
        return true;
    }
    if (strncmp(word, longForm, longLength) == 0 && word[longLength] == '=') {
        value = word + longLength + 1;
        return true;
    }
    if (shortForm != nullptr && strncmp(word, shortForm, 2) == 0) {
        value = word + 2;
        return true;
    }
    return false;
}

// The notation options. Returns true if the word is one; problem is then
// set if it was misused.
bool takeNotationOption(CommandLine& line, int32_t count, const char* const* arguments, int32_t& i,
                        UsageProblem& problem, const char*& problemWord)
{
    const char* word = arguments[i];
    const char* value;
    problem = UsageProblem::None;
    problemWord = word;
    bool lettersGiven = line.language != nullptr || line.letters != nullptr || line.figurines;
    if (is(word, "--figurines")) {
        if (lettersGiven) problem = UsageProblem::SecondLetters;
        line.figurines = true;
        return true;
    }
    const char** target = nullptr;
    if (takesValue("-l", "--language", count, arguments, i, value)) target = &line.language;
    else if (takesValue(nullptr, "--letters", count, arguments, i, value)) target = &line.letters;
    else if (takesValue(nullptr, "--from", count, arguments, i, value)) target = &line.source;
    else if (takesValue(nullptr, "--notes", count, arguments, i, value)) target = &line.notes;
    else return false;
    if (value == nullptr) {
        problem = UsageProblem::MissingValue;
    } else if (lettersGiven && (target == &line.language || target == &line.letters)) {
        problem = UsageProblem::SecondLetters;
    } else if (*target != nullptr) {
        problem = UsageProblem::RepeatedOption;
    }
    *target = value;
    return true;
}

} // namespace

CommandLine parseCommandLine(int32_t count, const char* const* arguments, bool slashQuestionIsHelp)
{
    CommandLine line = only(CommandAction::Convert);
    bool optionsEnded = false;
    for (int32_t i = 0; i < count; i++) {
        const char* word = arguments[i];
        bool isOption = !optionsEnded && word[0] == '-' && word[1] != 0;
        if (isOption && is(word, "--")) {
            optionsEnded = true;
            continue;
        }
        if (isOption && (is(word, "-h") || is(word, "--help"))) return only(CommandAction::Help);
        if (!optionsEnded && slashQuestionIsHelp && is(word, "/?")) return only(CommandAction::Help);
        if (isOption && (is(word, "-V") || is(word, "--version"))) return only(CommandAction::Version);
        if (isOption) {
            UsageProblem notationProblem;
            const char* problemWord;
            if (takeNotationOption(line, count, arguments, i, notationProblem, problemWord)) {
                if (notationProblem != UsageProblem::None) return usageError(line, notationProblem, problemWord);
                continue;
            }
            // -o NAME, -oNAME, --output NAME, --output=NAME
            const char* name = nullptr;
            if (is(word, "-o") || is(word, "--output")) {
                if (i + 1 >= count) return usageError(line, UsageProblem::MissingName, word);
                name = arguments[++i];
            } else if (word[1] == 'o') {
                name = word + 2;
            } else if (strncmp(word, "--output=", 9) == 0) {
                name = word + 9;
            } else {
                return usageError(line, UsageProblem::UnknownOption, word);
            }
            if (line.listing != nullptr) return usageError(line, UsageProblem::SecondListing, name);
            UsageProblem problem = nameProblem(name);
            if (problem != UsageProblem::None) return usageError(line, problem, name);
            line.listing = name;
            continue;
        }
        if (line.gameFile != nullptr) return usageError(line, UsageProblem::SecondGameFile, word);
        UsageProblem problem = nameProblem(word);
        if (problem != UsageProblem::None) return usageError(line, problem, word);
        line.gameFile = word;
    }
    return line;
}
