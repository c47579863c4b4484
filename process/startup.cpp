#include "process/fault.h"
#include "process/messages.h"
#include "process/process_os.h"
#include "process/runtime.h"
#include "streams/file_blocks.h"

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

void endProgram()
{
    finishModules();
    if (haltLocation != 0) {
        // So the listing holds all its stream wrote, as it would without blocks.
        pushFileBlocksAtHalt();
        // Copied first: a failed write of the report would overwrite it.
        StreamFailure failure = streamFailure;
        writeErrorReport();
        writeHaltMessage(failure, haltIsIoError);
    }
    holdConsoleIfFailed(exitStatus);
    removeFaultFilter();
    osExitProcess(exitStatus);
}
