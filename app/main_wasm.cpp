// The module's entry for the browser page (web/), and the process calls
// that the browser stands in for. A run is a call of convert with the words
// of a command line; it ends by calling the page's exitRun, which never
// returns, so the page starts a fresh module for each run. Processor faults
// have no report here: a trap in the module ends it, and the page says so.
#include <cstring>
#include <wasi/api.h>

#include "conversion/command.h"
#include "process/fault.h"
#include "process/process_os.h"
#include "process/runtime.h"

extern "C" {
__attribute__((import_module("env"), import_name("exitRun"))) void pageExitRun(int32_t status);
__attribute__((import_module("env"), import_name("wantsItalian"))) int32_t pageWantsItalian();
}

namespace {

// The command line's words, each ended by a zero byte, as the page writes them.
char commandText[4096];
constexpr int32_t mostWords = 32;

} // namespace

// getopt_long brings in the C library's stdio for messages it never writes
// here (the parser turns them off), and the module has no descriptors:
// defined here, those calls fail as on a closed one instead of becoming
// imports that the page would have to give.
extern "C" __wasi_errno_t __wasi_fd_write(__wasi_fd_t, const __wasi_ciovec_t*, size_t, __wasi_size_t*)
{
    return __WASI_ERRNO_BADF;
}
extern "C" __wasi_errno_t __wasi_fd_close(__wasi_fd_t) { return __WASI_ERRNO_BADF; }
extern "C" __wasi_errno_t __wasi_fd_seek(__wasi_fd_t, __wasi_filedelta_t, __wasi_whence_t, __wasi_filesize_t*)
{
    return __WASI_ERRNO_BADF;
}

// The process calls.
uint32_t osPrepareProcess() { return 0; }
void osExitProcess(uint32_t status)
{
    pageExitRun(static_cast<int32_t>(status));
    __builtin_unreachable();
}
bool osUserWantsItalian() { return pageWantsItalian() != 0; }
const char osMessageLineEnd[] = "\n";
// The page takes the listing whole: its reader never goes away.
const uint16_t osReaderGoneStatus = 101;
const bool osTakesSlashQuestion = false;
ConsoleFacts osConsoleFacts() { return {0, false}; }
void osWaitForEnter() {}

// The module traps on a fault of its own; there is no filter to set up.
void installFaultFilter() {}
void recordStartupStack() {}
void resetFloatingPoint() {}
void removeFaultFilter() {}
extern "C" void callWithNullFrame(void (*routine)())
{
    routine();
    __builtin_unreachable();
}
extern "C" bool processorHasWideVectors() { return false; }

// WebAssembly keeps its return locations out of reach of the code, so a
// halt has no location to report: any value but 0 marks a halt.
extern "C" void* emscripten_return_address(int) { return reinterpret_cast<void*>(1); }

// The report without locations: its first line and the empty line that ends it.
void writeErrorReport()
{
    char line[24] = "Runtime error ";
    *formatDecimal(line + strlen(line), haltNumber) = 0;
    writeText(0, reportOutput, line);
    endLine(reportOutput);
    writeText(0, reportOutput, "");
    endLine(reportOutput);
}

// Where the page writes the command line's words, and how much room it has.
extern "C" __attribute__((export_name("commandText"))) char* exportedCommandText() { return commandText; }
extern "C" __attribute__((export_name("commandTextSize"))) int32_t exportedCommandTextSize() { return sizeof commandText; }

// Runs the command line of count words in commandText, as the program
// would run it. Never returns.
extern "C" __attribute__((export_name("convert"))) void convert(int32_t count)
{
    char* words[mostWords];
    char* at = commandText;
    if (count > mostWords) count = mostWords;
    for (int32_t i = 0; i < count; i++) {
        words[i] = at;
        at += strnlen(at, commandText + sizeof commandText - at) + 1;
    }
    programEntry(prepareRun(parseCommandLine(count, words, osTakesSlashQuestion)));
}
