// What the program says to a person: the help, the version, a wrong command
// line, and the one line in plain words that follows every halt's report.
// English and Italian, from one table with a column a language.
#pragma once
#include <cstdint>

#include "process/command_line.h"
#include "streams/text_stream.h"

enum Language : uint8_t { English, Italian, languageCount };

// Chosen at start-up from the user's settings.
extern Language messageLanguage;

// The command line as given, which the routines below read.
extern CommandLine givenCommandLine;

// Main routines for a command line that asks for no conversion. Each starts
// the modules itself and opens no file. The help and the version go to
// standard output and end with 0; a wrong command line gets one line on
// standard error and ends with usageErrorStatus.
[[noreturn]] void showHelp();
[[noreturn]] void showVersion();
[[noreturn]] void showUsageError();

// An exit status that no run-time error has.
constexpr uint16_t usageErrorStatus = 64;

// The halt's line, on standard error: the failed file and why, or the
// processor fault. Written after the report, whatever either stream's state.
// No heap and no library output: it runs after a fault too.
void writeHaltMessage(const StreamFailure& failure, bool isIoHalt);

// Whether a run that ended with this status keeps its console open until
// Enter is pressed: only a failed run whose console was made for it alone
// (no other process on it) and reads its input there. A run from a console
// window, a script, a pipe or a test never waits.
bool waitsBeforeClosing(uint16_t exitStatus, uint32_t consoleProcesses, bool inputIsConsole);
// The wait itself, with its prompt on standard error, when it applies.
void holdConsoleIfFailed(uint16_t exitStatus);
