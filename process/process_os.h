// The operating system's process calls used at start-up and at the end of a
// run. One implementation file per platform; the build picks it.
#pragma once
#include <cstdint>

// Makes sure no opened file can take a standard handle's place, and makes a
// write to a closed pipe or past the file-size limit fail with an error
// number instead of ending the process. Returns the native error number of
// a step that failed, or 0.
uint32_t osPrepareProcess();
[[noreturn]] void osExitProcess(uint32_t status);

// The exit status of a run whose reader went away while the listing went
// to standard output: no report and no message, as a filter ends there.
extern const uint16_t osReaderGoneStatus;

// Returns true if the user's language is Italian, for the messages.
bool osUserWantsItalian();

// The platform's own line end, for the messages and the help.
extern const char osMessageLineEnd[];
// True if "/?" asks for the help, as with the platform's own programs.
extern const bool osTakesSlashQuestion;

struct ConsoleFacts {
    uint32_t processCount; // processes on the program's console; 0 without one
    bool inputIsConsole;   // standard input is that console
};
ConsoleFacts osConsoleFacts();
// Returns once Enter is pressed on the console, or its input fails.
void osWaitForEnter();
