// Process calls for a harness that runs the program many times in one
// process: nothing to prepare, the exit returns to the harness with its
// status instead of ending the process, and messages are in English.
#include "process_harness.h"

#include "process/process_os.h"

jmp_buf* harnessExitJump;
uint32_t harnessExitStatus;

uint32_t osPrepareProcess() { return 0; }

void osExitProcess(uint32_t status)
{
    harnessExitStatus = status;
    longjmp(*harnessExitJump, 1);
}

// English, and never a console of its own to keep open.
bool osUserWantsItalian() { return false; }
const char osMessageLineEnd[] = "\n";
const bool osTakesSlashQuestion = false;
// The harness keeps standard output in memory, so its reader never goes away.
const uint16_t osReaderGoneStatus = 141;
ConsoleFacts osConsoleFacts() { return {0, false}; }
void osWaitForEnter() {}
