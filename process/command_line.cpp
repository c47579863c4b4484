#include "process/command_line.h"

#include <cstring>

namespace {

CommandLine only(CommandAction action) { return {action, UsageProblem::None, nullptr, nullptr, nullptr}; }

bool is(const char* word, const char* spelling) { return strcmp(word, spelling) == 0; }

CommandLine usageError(CommandLine line, UsageProblem problem, const char* word)
{
    line.action = CommandAction::UsageError;
    line.problem = problem;
    line.problemWord = word;
    return line;
}

// The name's own problem, if any. "-" stands for a standard handle.
UsageProblem nameProblem(const char* name)
{
    if (name[0] == 0) return UsageProblem::EmptyName;
    if (strlen(name) > static_cast<size_t>(longestFileName)) return UsageProblem::LongName;
    return UsageProblem::None;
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
