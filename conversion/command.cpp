#include "conversion/command.h"

#include <cstring>

#include "conversion/conversion.h"
#include "process/messages.h"

namespace {

// True in a run with named files or standard handles: the game file is
// opened before the listing, so that one that cannot be read leaves the
// listing as it was. The bare run opens the listing first.
bool gameFileFirst;

char listingName[longestFileName + 1];

// The standard handle's name for "-".
const char* streamName(const char* given) { return strcmp(given, "-") == 0 ? "" : given; }

bool endsWithText(const char* name, size_t length)
{
    const char* suffix = ".txt";
    if (length < 4) return false;
    for (size_t i = 0; i < 4; i++) {
        char c = name[length - 4 + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// The listing of a named game file, beside it: its name with ".txt" in
// place of its last extension ("club.pgn" gives "club.txt"), or with
// ".txt" added if that would be the game file itself ("a.txt" gives
// "a.txt.txt"). Returns null when that would not fit a stream.
const char* listingOf(const char* gameFile)
{
    size_t length = strlen(gameFile);
    size_t nameStart = 0;
    for (size_t i = 0; i < length; i++)
        if (osIsFolderSeparator(gameFile[i])) nameStart = i + 1;
    size_t stem = length;
    if (!endsWithText(gameFile, length)) {
        for (size_t i = length; i > nameStart + 1; i--)
            if (gameFile[i - 1] == '.') {
                stem = i - 1;
                break;
            }
    }
    if (stem + 4 > sizeof listingName - 1) return nullptr;
    memcpy(listingName, gameFile, stem);
    memcpy(listingName + stem, ".txt", 5);
    return listingName;
}

MainRoutine usageError(UsageProblem problem, const char* word)
{
    givenCommandLine.action = CommandAction::UsageError;
    givenCommandLine.problem = problem;
    givenCommandLine.problemWord = word;
    return showUsageError;
}

// Returns true if the text is well-formed UTF-8.
bool isUtf8(const char* text)
{
    const auto* at = reinterpret_cast<const uint8_t*>(text);
    while (*at != 0) {
        uint8_t lead = *at++;
        int more = lead < 0x80 ? 0 : lead >= 0xC2 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2
                                                                 : lead >= 0xF0 && lead < 0xF5 ? 3 : -1;
        if (more < 0) return false;
        uint32_t point = lead & (0x3F >> more);
        for (int i = 0; i < more; i++, at++) {
            if ((*at & 0xC0) != 0x80) return false;
            point = point << 6 | (*at & 0x3F);
        }
        // No long forms, no surrogates, nothing past U+10FFFF.
        if ((more == 2 && (point < 0x800 || (point >= 0xD800 && point < 0xE000))) ||
            (more == 3 && (point < 0x10000 || point > 0x10FFFF)))
            return false;
    }
    return true;
}

// The language of a code in any case, with or without a region: "DE",
// "it_IT", "pt-BR". Null if none has it.
const LanguageLetters* languageOf(const char* code)
{
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isLetter(code[0]) || !isLetter(code[1])) return nullptr;
    if (code[2] != 0) {
        if ((code[2] != '_' && code[2] != '-') || code[3] == 0) return nullptr;
        for (const char* c = code + 3; *c != 0; c++)
            if (!isLetter(*c) && (*c < '0' || *c > '9')) return nullptr;
    }
    char lower[3] = {static_cast<char>(code[0] | 0x20), static_cast<char>(code[1] | 0x20), 0};
    return findLanguage(lower);
}

// The notation the command line asks for, into chosen. Returns the main
// routine of a usage error if a value is wrong, else null.
MainRoutine chooseNotation(const CommandLine& line, Notation& chosen)
{
    chosen = defaultNotation;
    if (line.language != nullptr) {
        const LanguageLetters* language = languageOf(line.language);
        if (language == nullptr) return usageError(UsageProblem::UnknownLanguage, line.language);
        takeLetters(*language, chosen.written);
    }
    if (line.letters != nullptr && (!isUtf8(line.letters) || !readLetters(line.letters, chosen.written)))
        return usageError(UsageProblem::BadLetters, line.letters);
    if (line.figurines) takeLetters(figurines(), chosen.written);
    if (line.source != nullptr) {
        // The piece rule reads letters of one byte.
        const LanguageLetters* source = languageOf(line.source);
        if (source == nullptr) return usageError(UsageProblem::UnknownLanguage, line.source);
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

// Sets the run's files for the game file given as name.
void takeGameFile(const char* name)
{
    runFiles.gameFile = streamName(name);
    if (givenCommandLine.listing != nullptr) runFiles.listing = streamName(givenCommandLine.listing);
    else if (runFiles.gameFile[0] == 0) runFiles.listing = "";
    else runFiles.listing = listingOf(name);
}

void takeGameFileNumber(int32_t file) { takeGameFile(givenCommandLine.gameFiles[file]); }

[[noreturn]] void convertEachGameFile()
{
    runForEach(givenCommandLine.gameFileCount, takeGameFileNumber, runConversion, givenCommandLine.gameFiles);
}

// The codes of the languages' table for the help, read from it by trying
// every pair of letters, so that the help lists what the table holds.
const char* languageCodes()
{
    static char codes[26 * 26 * 3 + 1];
    char* at = codes;
    for (char first = 'a'; first <= 'z'; first++)
        for (char second = 'a'; second <= 'z'; second++) {
            const char code[3] = {first, second, 0};
            if (findLanguage(code) == nullptr) continue;
            *at++ = first;
            *at++ = second;
            *at++ = ' ';
        }
    *at = 0;
    return codes;
}

} // namespace

void openFirstRunFile(TextStream& gameFile, TextStream& listing)
{
    if (gameFileFirst) openForReading(gameFile);
    else openForWriting(listing);
}

void openSecondRunFile(TextStream& gameFile, TextStream& listing)
{
    if (gameFileFirst) openForWriting(listing);
    else openForReading(gameFile);
}

void noteDataLeftOut(TextStream& gameFile)
{
    if (pendingIoError != 0 || gameFile.modeCode != ModeInput || dataEnded(gameFile)) return;
    if (gameFile.bufferData[gameFile.position] != endOfText) return;
    gameFile.position++;
    uint64_t left = 0;
    while (pendingIoError == 0 && !dataEnded(gameFile)) {
        left += static_cast<uint64_t>(gameFile.fillLevel - gameFile.position);
        gameFile.position = gameFile.fillLevel;
    }
    // A read that fails in what is left out changes nothing: the listing
    // was complete without it.
    pendingIoError = 0;
    streamFailure = {};
    if (left > 0) writeDataLeftOut(gameFile.fileName, left);
}

MainRoutine prepareRun(const CommandLine& line)
{
    givenCommandLine = line;
    switch (line.action) {
    case CommandAction::Help:
        knownLanguageCodes = languageCodes();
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
    gameFileFirst = line.gameFileCount > 0 || line.listing != nullptr;
    devicesByKind = gameFileFirst;
    if (line.listing == nullptr)
        for (int32_t i = 0; i < line.gameFileCount; i++)
            if (strcmp(line.gameFiles[i], "-") != 0 && listingOf(line.gameFiles[i]) == nullptr)
                return usageError(UsageProblem::LongListingName, line.gameFiles[i]);
    if (line.gameFileCount == 1) takeGameFile(line.gameFiles[0]);
    else if (line.listing != nullptr) runFiles.listing = streamName(line.listing);
    reportOnStandardError = line.listing != nullptr ? strcmp(line.listing, "-") == 0
                                                    : line.gameFileCount == 1 && runFiles.gameFile[0] == 0;
    return line.gameFileCount > 1 ? convertEachGameFile : runConversion;
}
