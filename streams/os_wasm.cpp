// The browser's stand-in for the Windows file and handle calls. The page
// holds the files: the game file's bytes come in chunks from it, and the
// listing's bytes go out to it in chunks, so the module's memory stays the
// same whatever the files' size. There are no folders, locks or devices.
#include "streams/os.h"

// The page's side, imported by the module (web/worker.js).
extern "C" {
// Copies up to count bytes of the game file into buffer. Returns the count
// copied, 0 at its end, or minus a run-time error number if reading failed.
__attribute__((import_module("env"), import_name("readGameFile")))
int32_t pageReadGameFile(uint8_t* buffer, int32_t count);
// Takes count bytes for one of the handles below. Returns the count taken,
// or minus a run-time error number.
__attribute__((import_module("env"), import_name("writeOut")))
int32_t pageWriteOut(int32_t handle, const uint8_t* buffer, int32_t count);
}

namespace {

// The standard handles are 0, 1 and 2, as on POSIX; output there is the
// run's messages.
constexpr OsHandle gameFileHandle = 3;
constexpr OsHandle listingHandle = 4;

// The page's errors are already run-time error numbers.
int32_t failWith(int32_t negatedError)
{
    lastOsError = static_cast<uint32_t>(-negatedError);
    return 0;
}

} // namespace

OsHandle osStandardHandle(StandardHandle which) { return static_cast<OsHandle>(which); }

void osProtectFromWriting(const char*) {}

bool osIsFolderSeparator(char c) { return c == '/'; }

bool osMayWriteTo(OsHandle) { return true; }

bool osStandardHandleIsOpen(OsHandle) { return true; }

// Whatever the name, reading opens the page's game file and writing its
// listing: the names are only for the messages.
OsHandle osOpenFile(char*, bool forWriting) { return forWriting ? listingHandle : gameFileHandle; }

int32_t osReadFile(OsHandle handle, uint8_t* buffer, int32_t count)
{
    if (handle != gameFileHandle) return count > 0 ? failWith(-6) : 0; // invalid handle
    int32_t done = pageReadGameFile(buffer, count);
    return done >= 0 ? done : failWith(done);
}

int32_t osWriteFile(OsHandle handle, const uint8_t* buffer, int32_t count)
{
    if (count == 0) return 0;
    int32_t done = pageWriteOut(static_cast<int32_t>(handle), buffer, count);
    return done >= 0 ? done : failWith(done);
}

void osCloseFile(OsHandle) {}

bool osIsCharDevice(OsHandle) { return false; }

bool osIsTerminal(OsHandle) { return false; }

// The page's files take blocks, so that each call to the page moves 64 KiB.
bool osIsDiskFile(OsHandle handle) { return handle == gameFileHandle || handle == listingHandle; }

uint16_t osRuntimeErrorNumber(uint32_t nativeError)
{
    return nativeError > 0 && nativeError < 65536 ? static_cast<uint16_t>(nativeError) : 162;
}

// The page's errors are run-time numbers already; the messages say them as numbers.
OsCause osCauseOf(uint32_t) { return OsCause::Other; }
