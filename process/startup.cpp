#include "process/fault.h"
#include "process/messages.h"
#include "process/process_os.h"
#include "process/runtime.h"
#include "streams/file_blocks.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

TextStream standardInput;
TextStream standardOutput;
TextStream reportOutput;
TextStream standardError;

uint32_t faultSetupError;
bool reportOnStandardError;

uint16_t haltNumber;
uint16_t exitStatus;
CodeLocation haltLocation;
FrameRecord* haltFrame;

namespace {

// True if the current halt came from a stream check rather than a processor
// fault: on Windows the number alone cannot tell.
bool ioCheckHalting;
bool haltIsIoError;

// The files of runForEach: how many, the one running, and the first
// failure's number. Zero files when the program runs once.
struct EachFile {
    int32_t count;
    int32_t current;
    uint16_t firstFailure;
    const char* const* names;
    void (*prepare)(int32_t file);
    MainRoutine routine;
    void* next[5]; // where the loop goes on, for __builtin_longjmp
};
EachFile eachFile;

void startProcess()
{
    uint32_t failure = osPrepareProcess();
    standardInputHandle = osStandardHandle(StandardHandle::Input);
    standardOutputHandle = osStandardHandle(StandardHandle::Output);
    standardErrorHandle = osStandardHandle(StandardHandle::Error);
    openStandardStream(standardInput, ModeInput, standardInputHandle);
    openStandardStream(standardOutput, ModeOutput, standardOutputHandle);
    openStandardStream(reportOutput, ModeOutput,
                       reportOnStandardError ? standardErrorHandle : standardOutputHandle);
    openStandardStream(standardError, ModeOutput, standardErrorHandle);
    pendingIoError = 0;
    lastOsError = 0;
    streamFailure = {};
    messageLanguage = osUserWantsItalian() ? Italian : English;
    // Left pending, so the first check halts before any file is opened.
    if (failure == 0) failure = faultSetupError;
    if (failure != 0) {
        lastOsError = failure;
        mapOsError();
    }
}

struct Module {
    void (*start)();
    void (*finish)();
};

struct ModuleTable {
    int32_t moduleCount;
    int32_t modulesStarted;
    Module modules[1];
};

ModuleTable moduleTable = {1, 0, {{startProcess, nullptr}}};

void finishModules()
{
    while (moduleTable.modulesStarted > 0) {
        const Module& module = moduleTable.modules[--moduleTable.modulesStarted];
        if (module.finish != nullptr) module.finish();
    }
}

} // namespace

void programEntry(MainRoutine mainRoutine)
{
    installFaultFilter();
    recordStartupStack();
    resetFloatingPoint();
    callWithNullFrame(mainRoutine);
}

void startModules()
{
    // If a start routine halts, its module's finish routine is not run.
    for (int32_t i = 0; i < moduleTable.moduleCount; i++) {
        if (moduleTable.modules[i].start != nullptr) moduleTable.modules[i].start();
        moduleTable.modulesStarted = i + 1;
    }
}

void openStandardStream(TextStream& stream, int32_t mode, OsHandle handle)
{
    bindName(stream, "");
    stream.osHandle = handle;
    stream.modeCode = mode;
    stream.closeHook = closeFileHandle;
    if (mode == ModeInput) {
        stream.transferHook = refillBuffer;
    } else {
        // Every statement and line is written out at once.
        stream.transferHook = writeOutBuffer;
        stream.flushHook = writeOutBuffer;
    }
}

void checkIoFailed()
{
    uint16_t number = pendingIoError;
    pendingIoError = 0;
    auto* own = static_cast<FrameRecord*>(__builtin_frame_address(0));
    ioCheckHalting = true;
    haltWithError(number, reinterpret_cast<CodeLocation>(__builtin_return_address(0)), own->link);
}

void haltWithError(uint16_t number, CodeLocation location, FrameRecord* frame)
{
    haltNumber = number;
    exitStatus = number;
    haltLocation = location;
    haltFrame = frame;
    haltIsIoError = ioCheckHalting;
    ioCheckHalting = false;
    endProgram();
}

namespace {

// Returns true if the halt is the reader of the listing on standard
// output going away, which ends a filter quietly.
bool readerWentAway(const StreamFailure& failure)
{
    return haltIsIoError && failure.stream != nullptr && failure.writing &&
           failure.stream->fileName[0] == 0 && failure.stream->osHandle == standardOutputHandle &&
           osCauseOf(failure.osError) == OsCause::ReaderWentAway;
}

#if defined(__wasm__)
// The browser's page hands its module one game file a run, and WebAssembly
// has no jump back up the stack.
#define markNextFile(buffer) 0
#define jumpToNextFile(buffer) __builtin_trap()
#else
#define markNextFile(buffer) __builtin_setjmp(buffer)
#define jumpToNextFile(buffer) __builtin_longjmp(buffer, 1)
#endif

// After a file of runForEach: goes on with the next one unless a fault
// ended the run or none is left. The exit status is the first failure's.
void goOnWithNextFile()
{
    if (eachFile.count == 0) return;
    if (eachFile.firstFailure == 0) eachFile.firstFailure = exitStatus;
    bool fault = haltLocation != 0 && !haltIsIoError;
    exitStatus = eachFile.firstFailure;
    if (eachFile.current + 1 >= eachFile.count) return;
    if (fault) {
        writeFilesLeft(eachFile.names + eachFile.current + 1, eachFile.count - eachFile.current - 1);
        return;
    }
    closeFilesAfterHalt();
    haltNumber = 0;
    exitStatus = 0;
    haltLocation = 0;
    haltFrame = nullptr;
#if defined(__SANITIZE_ADDRESS__)
    // The frames jumped over are left: their poisoned stack goes with them.
    __asan_handle_no_return();
#endif
    jumpToNextFile(eachFile.next);
}

} // namespace

void runForEach(int32_t count, void (*prepare)(int32_t file), MainRoutine routine, const char* const* names)
{
    eachFile = {count, 0, 0, names, prepare, routine, {}};
    // Back here after each file: no variable of this frame is used after
    // the jump, only the record above.
    if (markNextFile(eachFile.next) != 0) eachFile.current++;
    eachFile.prepare(eachFile.current);
    callWithNullFrame(eachFile.routine);
}

void endProgram()
{
    finishModules();
    if (haltLocation != 0) {
        // So the listing holds all its stream wrote, as it would without blocks.
        pushFileBlocksAtHalt();
        // Copied first: a failed write of the report would overwrite it.
        StreamFailure failure = streamFailure;
        if (readerWentAway(failure)) {
            exitStatus = osReaderGoneStatus;
        } else {
            writeErrorReport();
            writeHaltMessage(failure, haltIsIoError);
        }
    }
    goOnWithNextFile();
    holdConsoleIfFailed(exitStatus);
    removeFaultFilter();
    osExitProcess(exitStatus);
}
