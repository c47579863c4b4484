// The Windows kernel's process calls.
#include <windows.h>

#include "process/process_os.h"

// Windows' own process start-up already does all that is needed.
uint32_t osPrepareProcess() { return 0; }

void osExitProcess(uint32_t status) { ExitProcess(status); }

bool osUserWantsItalian() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_ITALIAN; }

// No signal ends a Windows filter: the short write's number, quietly.
const uint16_t osReaderGoneStatus = 101;
const char osMessageLineEnd[] = "\r\n";
const bool osTakesSlashQuestion = true;

ConsoleFacts osConsoleFacts()
{
    DWORD processes[2];
    DWORD count = GetConsoleProcessList(processes, 2);
    DWORD mode;
    bool inputIsConsole = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
    return {count, inputIsConsole};
}

void osWaitForEnter()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char typed[64];
    DWORD count = 0;
    // The console returns a line at Enter; a long line arrives in parts.
    while (ReadFile(input, typed, sizeof typed, &count, nullptr) && count > 0)
        if (typed[count - 1] == '\n') return;
}
