// The Windows kernel's process calls.
#include <windows.h>

#include "process/process_os.h"

// The platform's own process start has done all there is to do.
uint32_t osPrepareProcess() { return 0; }

void osExitProcess(uint32_t status) { ExitProcess(status); }
