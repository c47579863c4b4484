// The narrow operating-system interface under the streams. One
// implementation file per platform; the build picks it.
#pragma once
#include <cstdint>

using OsHandle = intptr_t;
constexpr OsHandle noHandle = -1;

enum class StandardHandle { Input, Output, Error };

// Native error number of the last failed call, until mapOsError takes it.
extern uint32_t lastOsError;

OsHandle osStandardHandle(StandardHandle which);

// Names the file that no writing open may empty: the program's input, or
// with the empty name whatever standard input reads. A writing open that
// reaches that same file, by any name or link, fails as access denied and
// leaves it as it was.
void osProtectFromWriting(const char* name);

// Returns true if the character ends a folder's name in a path.
bool osIsFolderSeparator(char c);

// Returns true if a standard handle may take the listing; false, with
// lastOsError set, if it reaches the protected file (the shell may have
// sent it there) or if that cannot be told.
bool osMayWriteTo(OsHandle handle);

// Returns false, with lastOsError set, if the standard handle was missing
// or closed when the process started.
bool osStandardHandleIsOpen(OsHandle handle);

// Opens an existing file for reading, shared with other readers only, or
// creates / empties one for writing, without sharing. May rewrite the name
// into the platform's own form.
// Returns noHandle and sets lastOsError on failure.
OsHandle osOpenFile(char* name, bool forWriting);
// Return the count moved; on failure the count so far, with lastOsError set.
int32_t osReadFile(OsHandle handle, uint8_t* buffer, int32_t count);
int32_t osWriteFile(OsHandle handle, const uint8_t* buffer, int32_t count);
void osCloseFile(OsHandle handle);
bool osIsCharDevice(OsHandle handle);
// Returns true if the handle is a terminal or console that a user reads.
bool osIsTerminal(OsHandle handle);
// Returns true if the handle is a file on disk, which reads and writes the
// same data in large blocks as in small pieces.
bool osIsDiskFile(OsHandle handle);
// The run-time error number for a native error number.
uint16_t osRuntimeErrorNumber(uint32_t nativeError);

// The native error a writing open gives when the listing would be the
// game file: an application's number on both platforms, access denied (5)
// as a run-time error.
constexpr uint32_t osSameFileError = 0x20000001;

// What a native error means to the user, for the messages.
enum class OsCause : uint8_t {
    Other,
    NoSuchFile,
    NoSuchFolder,
    NotAFolder,
    PermissionDenied,
    IsAFolder,
    SameFile,
    HeldElsewhere,
    DiskFull,
    FileTooLarge,
    ReaderWentAway,
    ReadOnly,
    TooManyOpen,
    NameTooLong,
    InvalidName,
    LinkLoop,
    HandleClosed,
    NoMemory,
    DeviceError,
    NotReady,
};
OsCause osCauseOf(uint32_t nativeError);
