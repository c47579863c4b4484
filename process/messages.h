// Messages for the user: the help, the version, a bad command line, and the
// plain-language line after every halt's report. English and Italian, from
// one table with a column per language.
#pragma once
#include <cstdint>

#include "process/command_line.h"
#include "streams/text_stream.h"

enum Language : uint8_t { English, Italian, languageCount };

// Chosen at start-up from the user's settings.
extern Language messageLanguage;

// The codes of the languages -l knows, two letters each, split by blanks;
// set before the help is shown.
extern const char* knownLanguageCodes;

// The parsed command line, read by the routines below.
extern CommandLine givenCommandLine;

// Main routines for command lines that ask for no conversion. Each starts
// the modules itself and opens no file. The help and the version go to
// standard output and exit with 0, or halt if that write failed; a bad
// command line gets one line on
// standard error and exits with usageErrorStatus.
[[noreturn]] void showHelp();
[[noreturn]] void showVersion();
[[noreturn]] void showUsageError();

// An exit status that no run-time error uses.
constexpr uint16_t usageErrorStatus = 64;

// Writes the halt's line to standard error: the failed file and why, or the
// processor fault. Written after the report, whatever state either stream is
// in. No heap and no library output: it also runs after a fault.
void writeHaltMessage(const StreamFailure& failure, bool isIoHalt);

// Says on standard error that a byte 26 ended the game file's data with
// bytesLeft bytes after it.
void writeDataLeftOut(const char* gameFile, uint64_t bytesLeft);

// Names, on standard error, the game files that a fault left unconverted.
void writeFilesLeft(const char* const* names, int32_t count);

// Returns true if the run should keep its console open until Enter is
// pressed: only if it failed, its console was created for it alone (no other
// process on it) and its input is that console. A run from a console window,
// a script, a pipe or a test never waits.
bool waitsBeforeClosing(uint16_t exitStatus, uint32_t consoleProcesses, bool inputIsConsole);
// Waits, with a prompt on standard error, if waitsBeforeClosing is true.
void holdConsoleIfFailed(uint16_t exitStatus);
