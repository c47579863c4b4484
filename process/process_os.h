// The operating system's process services under start-up and the end of a
// run. One implementation file per platform; the build picks it.
#pragma once
#include <cstdint>

// Prepares the standard handles so that files cannot land on them, and
// makes a write to a closed pipe or past the file-size limit fail with an
// error number instead of ending the process. Returns the native error
// number of a step that failed, or 0.
uint32_t osPrepareProcess();
[[noreturn]] void osExitProcess(uint32_t status);

// Whether the user's language is Italian: the messages' language.
bool osUserWantsItalian();

// What ends a line of a message or of the help: the platform's own.
extern const char osMessageLineEnd[];
// Whether "/?" asks for the help, as with the platform's own programs.
extern const bool osTakesSlashQuestion;

struct ConsoleFacts {
    uint32_t processCount; // processes on the program's console; 0 without one
    bool inputIsConsole;   // standard input reads that console
};
ConsoleFacts osConsoleFacts();
// Returns once Enter is pressed on the console, or its input fails.
void osWaitForEnter();
