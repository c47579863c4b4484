#include "conversion/command.h"

#include <cstring>

#include "conversion/conversion.h"
#include "process/messages.h"

namespace {

char listingBeside[longestFileName + 1];

// The standard handle's name for "-".
const char* streamName(const char* given) { return strcmp(given, "-") == 0 ? "" : given; }

// The default listing's name in the game file's folder, or null when that
// would not fit a stream.
const char* listingBesideGameFile(const char* gameFile)
{
    size_t folderLength = 0;
    for (size_t i = 0; gameFile[i] != 0; i++)
        if (osIsFolderSeparator(gameFile[i])) folderLength = i + 1;
    size_t nameLength = strlen(defaultRunFiles.listing);
    if (folderLength + nameLength > sizeof listingBeside - 1) return nullptr;
    memcpy(listingBeside, gameFile, folderLength);
    memcpy(listingBeside + folderLength, defaultRunFiles.listing, nameLength + 1);
    return listingBeside;
}

MainRoutine usageError(UsageProblem problem, const char* word)
{
    givenCommandLine.action = CommandAction::UsageError;
    givenCommandLine.problem = problem;
    givenCommandLine.problemWord = word;
    return showUsageError;
}

// The notation the command line asks for, into chosen. Returns the main
// routine of a usage error if a value is wrong, else null.
MainRoutine chooseNotation(const CommandLine& line, Notation& chosen)
{
    chosen = defaultNotation;
    if (line.language != nullptr) {
        const LanguageLetters* language = findLanguage(line.language);
        if (language == nullptr) return usageError(UsageProblem::UnknownLanguage, line.language);
        takeLetters(*language, chosen.written);
    }
    if (line.letters != nullptr && !readLetters(line.letters, chosen.written))
        return usageError(UsageProblem::BadLetters, line.letters);
    if (line.figurines) takeLetters(figurines(), chosen.written);
    if (line.source != nullptr) {
        // The piece rule reads letters of one byte.
        const LanguageLetters* source = findLanguage(line.source);
        if (source == nullptr) return usageError(UsageProblem::UnknownSource, line.source);
        WrittenLetter letters[5];
        takeLetters(*source, letters);
        for (int place = 0; place < 5; place++) {
            if (letters[place].length != 1) return usageError(UsageProblem::UnknownSource, line.source);
            chosen.source[place] = letters[place].bytes[0];
        }
    }
    if (line.notes != nullptr) {
        if (strcmp(line.notes, "keep") == 0) chosen.notes = NotesKept::Keep;
        else if (strcmp(line.notes, "inline") == 0) chosen.notes = NotesKept::Inline;
        else if (strcmp(line.notes, "drop") == 0) chosen.notes = NotesKept::Drop;
        else return usageError(UsageProblem::UnknownNotes, line.notes);
    }
    return nullptr;
}

} // namespace

MainRoutine prepareRun(const CommandLine& line)
{
    givenCommandLine = line;
    switch (line.action) {
    case CommandAction::Help:
        return showHelp;
    case CommandAction::Version:
        return showVersion;
    case CommandAction::UsageError:
        return showUsageError;
    case CommandAction::Convert:
        break;
    }
    if (MainRoutine wrong = chooseNotation(line, notation)) return wrong;
    runFiles = defaultRunFiles;
    if (line.gameFile != nullptr) runFiles.gameFile = streamName(line.gameFile);
    if (line.listing != nullptr) {
        runFiles.listing = streamName(line.listing);
    } else if (runFiles.gameFile[0] == 0) {
        runFiles.listing = "";
    } else if (line.gameFile != nullptr) {
        runFiles.listing = listingBesideGameFile(line.gameFile);
        if (runFiles.listing == nullptr) return usageError(UsageProblem::LongName, nullptr);
    }
    reportOnStandardError = runFiles.listing[0] == 0;
    return runConversion;
}
