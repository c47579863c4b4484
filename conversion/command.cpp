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
